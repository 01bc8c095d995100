// The score, HUD rebuild, stage clock and HUD sentinel entries: each has its
// body for the entry states the game enters it in and no other, starts its
// blocks at its entry, and the calls and tail jumps the game's code is known
// by lie at their addresses with their targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "game/recomp_image.h"
#include "kit/routine_table.h"
#include "score_hud_support.h"

namespace {

using namespace score_hud;

struct EntryCase {
  const char* name;  // label_STATE
  uint32_t pc24;
  int variants;      // bit v: variant v (M x 2 + Xf) has a body
};

void PrintTo(const EntryCase& e, std::ostream* os) { *os << e.name; }

class ScoreHudEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ScoreHudEntries, HaveTheirBodiesForTheirEntryStatesOnly) {
  const EntryCase& e = GetParam();
  const RoutineRow* row = nullptr;
  for (uint32_t i = 0; i < game_recomp_image.table_count; ++i)
    if (game_recomp_image.table[i].pc24 == e.pc24) row = &game_recomp_image.table[i];
  ASSERT_NE(row, nullptr);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(row->variant[v] != nullptr, ((e.variants >> v) & 1) != 0) << "variant " << v;
  for (int v = 0; v < 4; ++v) {
    if (!((e.variants >> v) & 1)) continue;
    bool entry_block = false;
    for (uint32_t i = 0; i < game_recomp_image.block_count; ++i) {
      const RecompBlock& b = game_recomp_image.blocks[i];
      entry_block |= b.pc24 == e.pc24 && b.m == (v >> 1) && b.x == (v & 1) &&
                     std::string(b.routine).rfind(e.name, 0) == 0;
    }
    EXPECT_TRUE(entry_block) << "no block at the entry for variant " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ScoreHud, ScoreHudEntries,
    ::testing::Values(EntryCase{"hud_related_handler_TK", hud_handler_pc, 1},
                      EntryCase{"bank_C4_06BC", sentinel_frame_pc, 1},
                      EntryCase{"nullsub_C40768_TK", nullsub_pc, 1 | 4},
                      EntryCase{"sub_C40769_TK", time_out_pc, 1},
                      EntryCase{"sub_C407C9_TK", clock_pc, 4},
                      EntryCase{"sub_C40816_TK", redraw_pc, 4},
                      EntryCase{"bank_C4_0887", clock_return_pc, 1 | 4},
                      EntryCase{"hurry_up_TK", hurry_up_pc, 4},
                      EntryCase{"add_to_score_if_allowed_TK", add_to_score_pc, 1},
                      EntryCase{"hud_related_0_TK", hud_rebuild_pc, 1 | 4},
                      EntryCase{"sub_C46FC9_TK", image_copy_pc, 4},
                      EntryCase{"sub_C53B5D_TK", one_minute_creator_pc, 1},
                      EntryCase{"sub_C53BF7_TK", time_out_creator_pc, 4},
                      EntryCase{"sub_C55264_TK", creation_failed_pc, 1},
                      EntryCase{"add_extra_life_TK", add_extra_life_pc, 1}),
    [](const ::testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.name); });

// A byte of the assembled sources (-1 where none lies).
int image_byte(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return s.bytes[pc24 - s.pc24];
  }
  return -1;
}

struct SiteCase {
  const char* what;
  uint32_t site;
  uint8_t opcode;   // $5C JML, $22 JSL
  uint32_t target;
};

void PrintTo(const SiteCase& s, std::ostream* os) { *os << s.what; }

class ScoreHudSites : public ::testing::TestWithParam<SiteCase> {};

TEST_P(ScoreHudSites, LieAtTheirAddressesWithTheirTargets) {
  const SiteCase& s = GetParam();
  ASSERT_EQ(image_byte(s.site), s.opcode);
  const uint32_t target = static_cast<uint32_t>(image_byte(s.site + 1)) | image_byte(s.site + 2) << 8 |
                          image_byte(s.site + 3) << 16;
  EXPECT_EQ(target, s.target);
}

INSTANTIATE_TEST_SUITE_P(
    ScoreHud, ScoreHudSites,
    ::testing::Values(SiteCase{"player_1_bar_full", 0xC40737, 0x5C, hurry_up_pc},
                      SiteCase{"player_2_bar_full", 0xC40752, 0x5C, hurry_up_pc},
                      SiteCase{"time_out_object", 0xC40779, 0x22, time_out_creator_pc},
                      SiteCase{"clock_paused", 0xC407DA, 0x5C, redraw_pc},
                      SiteCase{"clock_held", 0xC407E7, 0x5C, redraw_pc},
                      SiteCase{"clock_not_stepped", 0xC407F8, 0x5C, clock_return_pc},
                      SiteCase{"redraw_paused", 0xC4086F, 0x5C, clock_return_pc},
                      SiteCase{"time_out", 0xC4087A, 0x5C, time_out_pc},
                      SiteCase{"one_minute_object", 0xC40883, 0x22, one_minute_creator_pc}),
    [](const ::testing::TestParamInfo<SiteCase>& p) { return std::string(p.param.what); });

// The addresses the game's code is known by inside the routines: the
// clock's return ends the clock's code, the stopped clock's handler is the
// time-out's last instruction (an RTL), the hurry-up frame follows the
// hurry-up's start, the extra-life loop starts a block, and the score
// routine's last byte lies just before the shared exit.
TEST(ScoreHudAddresses, FallWhereTheGameKeepsThem) {
  EXPECT_EQ(image_byte(clock_return_pc), 0x6B);
  EXPECT_EQ(image_byte(clock_stopped_pc), 0x6B);
  EXPECT_EQ(image_byte(nullsub_pc), 0x6B);
  bool loop_head = false, hurry_frame = false;
  for (uint32_t i = 0; i < game_recomp_image.block_count; ++i) {
    const RecompBlock& b = game_recomp_image.blocks[i];
    loop_head |= std::string(b.routine) == "add_to_score_if_allowed_TK_M0X0" && b.pc24 == extra_life_loop_pc;
    hurry_frame |= std::string(b.routine).rfind("hurry_up_TK", 0) == 0 && b.pc24 == hurry_frame_pc;
  }
  EXPECT_TRUE(loop_head);
  EXPECT_FALSE(hurry_frame) << "the hurry-up runs into its frame without a block of its own";
  EXPECT_NE(image_byte(locret_pc - 1), -1);
  EXPECT_EQ(image_byte(image_copy_pc - 1), 0x6B);  // the rebuild's last RTL
  EXPECT_EQ(image_byte(0xC46FD7), 0x6B);           // the copy's RTL, before $C4:6FD8
  EXPECT_EQ(image_byte(one_minute_object - 1), 0xC5);  // the creators' JMLs end at the handlers
  EXPECT_EQ(image_byte(time_out_object - 1), 0xC5);
}

}  // namespace
