// The stage set-up's routine entries: each has its body for the entry state
// the game enters it in and no other, starts its blocks at its entry, and
// carries the bytes it was made from.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "kit/routine_table.h"
#include "game/recomp_image.h"
#include "stage_support.h"

namespace {

using namespace stage;

// Describes one routine entry: its name, entry address and variant. The variant index is M × 2 +
// X; for example, M1X0 gives 2.
struct EntryCase {
  const char* name;  // label_STATE
  uint32_t pc24;
  int variant;       // M x 2 + Xf
};

void PrintTo(const EntryCase& e, std::ostream* os) { *os << e.name; }

class StageEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(StageEntries, HaveTheirBodyForTheirEntryStateOnly) {
  const EntryCase& e = GetParam();
  // If several rows share the address, the loop keeps the last one.
  const RoutineRow* row = nullptr;
  for (uint32_t i = 0; i < game_recomp_image.table_count; ++i)
    if (game_recomp_image.table[i].pc24 == e.pc24) row = &game_recomp_image.table[i];
  ASSERT_NE(row, nullptr);
  // Only the slot for the entry's own M/X state may hold a body; the other three must be null.
  for (int v = 0; v < 4; ++v) EXPECT_EQ(row->variant[v] != nullptr, v == e.variant) << "variant " << v;
  bool entry_block = false;
  for (uint32_t i = 0; i < game_recomp_image.block_count; ++i) {
    const RecompBlock& b = game_recomp_image.blocks[i];
    if (std::string(b.routine) != e.name) continue;
    // No block of the routine may sit in a bank below its entry's bank.
    EXPECT_GE(b.pc24 >> 16, e.pc24 >> 16);
    // The entry block must start at the entry with m and x equal to the variant's high and low
    // bits.
    entry_block |= b.pc24 == e.pc24 && b.m == (e.variant >> 1) && b.x == (e.variant & 1);
  }
  EXPECT_TRUE(entry_block) << "no block at the entry in the entry state";
  bool source = false;
  // Each source record under this name must match the entry's address and variant, and must have
  // at least one byte range.
  for (uint32_t i = 0; i < game_recomp_image.source_count; ++i) {
    const RoutineSource& s = game_recomp_image.sources[i];
    if (std::string(s.name) != e.name) continue;
    source = true;
    EXPECT_EQ(s.pc24, e.pc24);
    EXPECT_EQ(s.variant, e.variant);
    ASSERT_GT(s.range_count, 0u);
    EXPECT_EQ(s.ranges[0].pc24, e.pc24);  // the bytes start at the entry
  }
  EXPECT_TRUE(source);
}

INSTANTIATE_TEST_SUITE_P(
    Stage, StageEntries,
    ::testing::Values(EntryCase{"level_reset_TK_M0X0", level_reset_pc, 0},
                      EntryCase{"sub_C47B33_TK_M0X0", stage_map_pc, 0},
                      EntryCase{"reserve_free_level_tiles_TK_M0X0", reserve_pc, 0},
                      EntryCase{"set_collision_mask_for_tiles_TK_M0X0", set_mask_pc, 0},
                      EntryCase{"bank_C6_1D1F_M0X0", no_marks_pc, 0},
                      EntryCase{"western_zone_reserve_free_level_tiles_TK_M0X0", western_pc, 0},
                      EntryCase{"warp_zone_reserve_free_level_tiles_TK_M0X0", warp_pc, 0},
                      EntryCase{"belt_zone_reserve_free_level_tiles_TK_M0X0", belt_pc, 0},
                      EntryCase{"tunnel_zone_reserve_free_level_tiles_TK_M0X0", tunnel_pc, 0},
                      EntryCase{"generate_hard_blocks_and_exit_TK_M0X0", generator_pc, 0},
                      EntryCase{"generate_random_position_TK_M0X0", random_position_pc, 0},
                      EntryCase{"get_collision_mask_for_position_TK_M0X0", mask_for_position_pc, 0},
                      EntryCase{"is_map_non_continuous_TK_M0X0", is_map_pc, 0},
                      EntryCase{"add_unprocessed_neighbor_tiles_to_stack_TK_M0X0", neighbours_pc, 0},
                      EntryCase{"apply_mask_to_collision_map_TK_M0X0", apply_mask_pc, 0},
                      EntryCase{"level_initialization_related_TK_M1X0", placement_pc, 2},
                      EntryCase{"bank_C4_7968_M0X0", first_pass_pc, 0},
                      EntryCase{"bank_C4_79CC_M1X0", next_record_pc, 2},
                      EntryCase{"bank_C4_79E9_M0X0", second_pass_pc, 0},
                      EntryCase{"bank_C4_7A28_M1X0", placement_end_pc, 2},
                      EntryCase{"sub_C47770_TK_M0X0", zone_values_pc, 0}),
    [](const ::testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.name); });

// The selector's default path runs on into the marking code, and the lone
// RTL ends both: the last bytes of the selector's body are those of the
// marking routine.
TEST(StageEntries, SelectorRunsOnIntoTheMarking) {
  // Passes when some byte range of the selector's source contains no_marks_pc and starts no later
  // than set_mask_pc. The selector's bytes then reach through the marking code to the lone RTL.
  bool covered = false;
  for (uint32_t i = 0; i < game_recomp_image.source_count; ++i) {
    const RoutineSource& s = game_recomp_image.sources[i];
    if (std::string(s.name) != "reserve_free_level_tiles_TK_M0X0") continue;
    for (uint32_t r = 0; r < s.range_count; ++r)
      covered |= s.ranges[r].pc24 <= no_marks_pc && no_marks_pc < s.ranges[r].pc24 + s.ranges[r].length &&
                 s.ranges[r].pc24 <= set_mask_pc;
  }
  EXPECT_TRUE(covered);
}

}  // namespace
