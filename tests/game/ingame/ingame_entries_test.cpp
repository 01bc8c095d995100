// The in-game flow's routine entries: each has its bodies for the entry
// states the game enters it in and no other, starts its blocks at its entry
// and carries the bytes it was made from; and the addresses inside the
// routines that other code relies on (return points, returns, the scene
// reset) fall where they must.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "game/recomp_image.h"
#include "ingame_support.h"

namespace {

using namespace ingame;

struct EntryCase {
  const char* label;
  uint32_t pc24;
  unsigned variants;  // bit v: a body for variant v (M x 2 + Xf)
};

void PrintTo(const EntryCase& e, std::ostream* os) { *os << e.label; }

constexpr unsigned m0x0 = 1u << 0;
constexpr unsigned m1x0 = 1u << 2;
const char* const state_names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};

class IngameEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(IngameEntries, HaveTheirBodiesForTheirEntryStatesOnly) {
  const EntryCase& e = GetParam();
  const RoutineRow* row = nullptr;
  for (uint32_t i = 0; i < game_recomp_image.table_count; ++i)
    if (game_recomp_image.table[i].pc24 == e.pc24) row = &game_recomp_image.table[i];
  ASSERT_NE(row, nullptr);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(row->variant[v] != nullptr, ((e.variants >> v) & 1) != 0) << "variant " << v;
    if (((e.variants >> v) & 1) == 0) continue;
    const std::string name = std::string(e.label) + "_" + state_names[v];
    bool entry_block = false;
    for (uint32_t i = 0; i < game_recomp_image.block_count; ++i) {
      const RecompBlock& b = game_recomp_image.blocks[i];
      if (name == b.routine) entry_block |= b.pc24 == e.pc24 && b.m == (v >> 1) && b.x == (v & 1);
    }
    EXPECT_TRUE(entry_block) << name << ": no block at the entry in the entry state";
    bool source = false;
    for (uint32_t i = 0; i < game_recomp_image.source_count; ++i) {
      const RoutineSource& s = game_recomp_image.sources[i];
      if (name != s.name) continue;
      source = true;
      EXPECT_EQ(s.pc24, e.pc24);
      EXPECT_EQ(s.variant, v);
      ASSERT_GT(s.range_count, 0u);
      EXPECT_EQ(s.ranges[0].pc24, e.pc24);
    }
    EXPECT_TRUE(source) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ingame, IngameEntries,
    ::testing::Values(EntryCase{"gameover_related_handler_TK", gameover_first_pc, m0x0},
                      EntryCase{"bank_C4_0592", gameover_frame_pc, m0x0},
                      EntryCase{"write_gameover_for_player_if_needed_TK", player_check_pc, m0x0},
                      EntryCase{"write_gameover_TK", write_gameover_pc, m0x0},
                      EntryCase{"nullsub_2_TK", nullsub_2_pc, m0x0 | m1x0},
                      EntryCase{"draw_number_of_lives_TK", lives_digit_pc, m0x0 | m1x0},
                      EntryCase{"locret_TK", locret_pc, m1x0},
                      EntryCase{"sub_C462BA_TK", new_game_players_pc, m1x0},
                      EntryCase{"sub_C4633F_TK", new_game_pc, m0x0},
                      EntryCase{"sub_C46359_TK", watcher_pc, m0x0},
                      EntryCase{"null_versus_initializer_TK", bare_exit_pc, m1x0},
                      EntryCase{"sub_C4669F_TK", living_player_pc, m1x0},
                      EntryCase{"sub_C466C1_TK", fade_step_pc, m1x0},
                      EntryCase{"sub_C466D8_TK", join_check_pc, m1x0},
                      EntryCase{"bank_C4_67DF", join_exit_pc, m1x0},
                      EntryCase{"bank_C4_67EE", bring_in_pc, m1x0},
                      EntryCase{"sub_C46872_TK", fade_out_pc, m0x0},
                      EntryCase{"sub_C472EF_TK", fade_in_pc, m0x0},
                      EntryCase{"sub_C4774A_TK", zone_clear_pc, m0x0 | m1x0}),
    [](const ::testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.label); });

bool has_block(const char* routine, uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.block_count; ++i)
    if (pc24 == game_recomp_image.blocks[i].pc24 && std::string(routine) == game_recomp_image.blocks[i].routine)
      return true;
  return false;
}

TEST(IngameAddresses, ReturnsAndInnerEntries) {
  // The lone returns and the routines' own returns.
  for (const uint32_t rtl : {nullsub_2_pc, bare_exit_pc, fade_out_return_pc, scene_reset_return_pc, locret_pc + 2})
    EXPECT_EQ(image_byte(rtl), 0x6B) << std::hex << rtl;
  // The shared exit: REP #$20 right before the digit table.
  EXPECT_EQ(image_byte(locret_pc), 0xC2);
  EXPECT_EQ(image_byte(locret_pc + 1), 0x20);
  EXPECT_EQ(image_byte(hud_digit_tiles), -1);  // the table is the cartridge's
  // The join check's exit loads X with $0D00 right before the lives table.
  EXPECT_EQ(image_byte(join_exit_pc), 0xA2);
  EXPECT_EQ(image_byte(join_exit_pc + 3), 0x6B);
  EXPECT_EQ(image_byte(join_lives_table), -1);
  // The watcher's return point after the living-player search, where the
  // branch to the lone return is taken with the 16-bit accumulator.
  EXPECT_TRUE(has_block("sub_C46359_TK_M0X0", search_return_pc));
  EXPECT_EQ(image_byte(search_return_pc - 4), 0x22);  // the search's JSL ends at the return point
  // The scene reset: the common tail of the new game and the fade-out.
  EXPECT_TRUE(has_block("sub_C4633F_TK_M0X0", scene_reset_pc));
  EXPECT_TRUE(has_block("sub_C46872_TK_M0X0", scene_reset_pc));
  EXPECT_EQ(image_byte(scene_setup_handler), -1);  // the set-up is the cartridge's
  // The head sentinel's first handler runs on into the per-frame one.
  EXPECT_EQ(image_byte(gameover_frame_pc - 2), 0x95);  // STA dp,X: the count's zero
  // The join check runs on into its exit: its last instruction ends there.
  EXPECT_EQ(image_byte(join_exit_pc - 3), 0xEE);  // INC abs: players_in_play
}

}  // namespace
