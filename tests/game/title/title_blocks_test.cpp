// The title routines as the recompiler made them: every entry and state has
// its body in the routine table, $C5:4F42 has none, the addresses the
// routines are known by start blocks (mid-routine entries, loop heads,
// return points), and the static cycles of the routines made of few blocks,
// counted from the 65816's cycle table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "support/game_blocks.h"
#include "kit/routine_table.h"
#include "title_support.h"

namespace {

using namespace title;

using Block = GameBlock;

bool has_head(const std::string& routine, uint32_t pc24) {
  for (const Block& b : distinct_blocks(routine))
    if (b.pc24 == pc24) return true;
  return false;
}

const RoutineRow* row_at(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.table_count; ++i)
    if (game_recomp_image.table[i].pc24 == pc24) return &game_recomp_image.table[i];
  return nullptr;
}

struct Entry {
  const char* name;  // label_STATE
  uint32_t pc24;
  int variant;
};

const Entry entries[] = {
    {"any_player_button_pressed_high_TK_M0X0", input_pc, variant_m0x0},
    {"any_player_button_pressed_high_TK_M1X0", input_pc, variant_m1x0},
    {"sub_C5421B_TK_M0X0", bg_setup_pc, variant_m0x0},
    {"bank_C5_4268_M0X0", bg_appear_pc, variant_m0x0},
    {"bank_C5_4295_M0X0", bg_slide_pc, variant_m0x0},
    {"bank_C5_42E8_M0X0", bg_skip_pc, variant_m0x0},
    {"sub_C54307_TK_M0X0", bg_finish_pc, variant_m0x0},
    {"sub_C54323_TK_M0X0", bg_palettes_pc, variant_m0x0},
    {"bank_C5_438C_M0X0", bg_settle_pc, variant_m0x0},
    {"bank_C5_43BA_M0X0", bg_idle_pc, variant_m0x0},
    {"sub_C543CA_TK_M0X0", raster_job_a_pc, variant_m0x0},
    {"sub_C543E6_TK_M0X0", raster_job_b_pc, variant_m0x0},
    {"sub_C54CA2_TK_M0X0", sprite1_setup_pc, variant_m0x0},
    {"bank_C5_4CD4_M0X0", sprite1_step_pc, variant_m0x0},
    {"sub_C54D0E_TK_M0X0", sprite2_setup_pc, variant_m0x0},
    {"bank_C5_4D40_M0X0", sprite2_step_pc, variant_m0x0},
    {"sub_C54D7A_TK_M0X0", sprite3_setup_pc, variant_m0x0},
    {"bank_C5_4DAC_M0X0", sprite3_step_pc, variant_m0x0},
    {"title_text_object_TK_M0X0", text_setup_pc, variant_m0x0},
    {"bank_C5_4E31_M0X0", text_wait_pc, variant_m0x0},
    {"bank_C5_4E45_M0X0", text_draw_pc, variant_m0x0},
    {"bank_C5_4E49_M0X0", text_return_pc, variant_m0x0},
    {"title_selection_cursor_TK_M0X0", cursor_setup_pc, variant_m0x0},
    {"bank_C5_4EDC_M0X0", cursor_slide_wait_pc, variant_m0x0},
    {"bank_C5_4F01_M0X0", cursor_first_show_pc, variant_m0x0},
    {"bank_C5_4F22_M0X0", cursor_menu_pc, variant_m0x0},
    {"bank_C5_4FBD_M0X0", cursor_chosen_pc, variant_m0x0},
    {"enter_sound_test_TK_M0X0", sound_test_pc, variant_m0x0},
    {"handle_title_start_button_TK_M0X0", start_button_pc, variant_m0x0},
    {"enter_demo_screen_TK_M0X0", demo_pc, variant_m0x0},
    {"enter_password_screen_TK_M1X0", password_pc, variant_m1x0},
    {"sub_C550AF_TK_M1X0", players_pc, variant_m1x0},
};

TEST(TitleRoutines, EveryEntryHasItsBodyFirstBlockAtTheEntry) {
  for (const Entry& e : entries) {
    const RoutineRow* row = row_at(e.pc24);
    ASSERT_NE(row, nullptr) << e.name;
    EXPECT_NE(row->variant[e.variant], nullptr) << e.name;
    const std::vector<Block> b = distinct_blocks(e.name);
    ASSERT_FALSE(b.empty()) << e.name;
    EXPECT_TRUE(has_head(e.name, e.pc24)) << e.name;
    for (const Block& k : b) {
      EXPECT_EQ(k.pc24 >> 16, 0xC5u) << e.name;
      EXPECT_GT(k.cycles, 0u) << e.name;
    }
  }
  // Exactly the variants the routines have: the others stay empty.
  for (const Entry& e : entries) {
    const RoutineRow* row = row_at(e.pc24);
    for (int v = 0; v < 4; ++v) {
      bool listed = false;
      for (const Entry& f : entries) listed = listed || (f.pc24 == e.pc24 && f.variant == v);
      if (!listed) {
        EXPECT_EQ(row->variant[v], nullptr) << e.name << " variant " << v;
      }
    }
  }
}

// The menu loop proper has no routine of its own: the trampoline hands that
// handler to the interpreter.
TEST(TitleRoutines, MenuLoopProperHasNoRoutine) {
  EXPECT_EQ(row_at(cursor_menu_loop_pc), nullptr);
  for (uint32_t i = 0; i < game_recomp_image.table_count; ++i)
    EXPECT_NE(game_recomp_image.table[i].pc24, cursor_menu_loop_pc);
}

// Addresses the routines are known by, inside the bodies that reach them.
TEST(TitleRoutines, NamedAddressesStartBlocks) {
  const struct {
    const char* routine;
    uint32_t pc24;
  } heads[] = {
      {"bank_C5_4EDC_M0X0", cursor_ready_pc},               // $C5:4F0D, from the slide wait
      {"bank_C5_4F01_M0X0", cursor_ready_pc},               // and from the first-show wait
      {"title_selection_cursor_TK_M0X0", cursor_ready_pc},  // the set-up goes on with the slide wait
      {"bank_C5_4F22_M0X0", cursor_menu_loop_pc},           // the loop proper, reached without a press
      {"enter_demo_screen_TK_M0X0", demo_loop_pc},          // the list walk
      {"bank_C5_4E45_M0X0", text_return_pc},                // the draw's return point
      {"bank_C5_4E31_M0X0", text_return_pc},
      {"title_text_object_TK_M0X0", text_return_pc},
  };
  for (const auto& h : heads) {
    char where[16];
    std::snprintf(where, sizeof where, "$%06X", static_cast<unsigned>(h.pc24));
    EXPECT_TRUE(has_head(h.routine, h.pc24)) << h.routine << " " << where;
  }
}

// Routines of one or two blocks, their cycles from the 65816's table (M and
// X as they stand; a 16-bit operand one more).
struct CycleCase {
  const char* routine;
  std::vector<Block> blocks;
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.routine; }

class TitleCycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(TitleCycles, AsTheCycleTableGives) { EXPECT_EQ(distinct_blocks(GetParam().routine), GetParam().blocks); }

INSTANTIATE_TEST_SUITE_P(
    Routines, TitleCycles,
    ::testing::Values(
        // LDY #16 3, SEP 3, LDA abs,Y 4, three ORA abs,Y 12, RTL 6.
        CycleCase{"any_player_button_pressed_high_TK_M0X0", {{input_pc, 28}}},
        CycleCase{"any_player_button_pressed_high_TK_M1X0", {{input_pc, 28}}},
        // SEP 3, LDA # 2, STA abs 4, LDA # 2, STA abs 4, REP 3, LDA #16 3,
        // STA abs 16-bit 5, SEP 3, LDA # 2, STA abs 4, RTL 6.
        CycleCase{"sub_C543CA_TK_M0X0", {{raster_job_a_pc, 41}}},
        CycleCase{"sub_C543E6_TK_M0X0", {{raster_job_b_pc, 41}}},
        CycleCase{"bank_C5_43BA_M0X0", {{bg_idle_pc, 6}}},
        CycleCase{"bank_C5_4E49_M0X0", {{text_return_pc, 6}}},
        // JSL 8; RTL 6.
        CycleCase{"bank_C5_4E45_M0X0", {{text_draw_pc, 8}, {text_return_pc, 6}}},
        CycleCase{"bank_C5_4FBD_M0X0", {{cursor_chosen_pc, 8}, {cursor_chosen_pc + 4, 6}}},
        // REP 3, LDA #16 3, STA abs 5 twice, LDA #16 3, STA dp,X 16-bit 5,
        // SEP 3, LDA # 2, STA dp,X 4, RTL 6.
        CycleCase{"sub_C54307_TK_M0X0", {{bg_finish_pc, 39}}},
        // SEP 3, LDA # 2, STA abs 4; REP 3, LDA #16 3, STA dp,X 5, SEP 3,
        // LDA # 2, STA dp,X 4, RTL 6.
        CycleCase{"enter_password_screen_TK_M1X0", {{password_pc, 35}}}),
    [](const ::testing::TestParamInfo<CycleCase>& p) { return std::string(p.param.routine); });

}  // namespace
