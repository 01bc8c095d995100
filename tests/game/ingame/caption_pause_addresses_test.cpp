// Where the caption, scene set-up and pause routines put the addresses they
// are known by (block heads, call sites and their targets, returns), and the
// scene set-up's handlers on the interpreter floor's doubles: the yield at
// entry while the scheduler runs and the jump to the 16-bit caption drawing,
// which has no routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "caption_pause_support.h"
#include "game/recomp_image.h"
#include "game/routines.h"
#include "game/wram.h"
#include "support/routine_doubles.h"

namespace caption_pause {
namespace {

std::vector<uint32_t> heads_of(const std::string& routine) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < game_recomp_image.block_count; ++i)
    if (routine == game_recomp_image.blocks[i].routine) out.push_back(game_recomp_image.blocks[i].pc24);
  std::sort(out.begin(), out.end());
  return out;
}

uint8_t image_byte(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return s.bytes[pc24 - s.pc24];
  }
  ADD_FAILURE() << "no assembled byte at " << std::hex << pc24;
  return 0;
}

bool has(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(CaptionPauseAddresses, EveryRoutineAndVariantIsMade) {
  for (const char* name :
       {"sub_C46C0B_TK_M0X0", "bank_C4_6C33_M0X0", "sub_C46C61_TK_M0X0", "bank_C4_6C8F_M0X0", "bank_C4_6CBB_M1X0",
        "sub_C46CC0_TK_M0X0", "bank_C4_6CD7_M0X0", "sub_C46FD8_TK_M0X0", "sub_C46FD8_TK_M1X0",
        "write_paused_text_TK_M1X0", "clear_paused_text_TK_M1X0", "handle_pause_TK_M0X0", "bank_C6_0044_M1X0",
        "animate_pause_TK_M1X0", "should_toggle_pause_TK_M1X0"})
    EXPECT_FALSE(heads_of(name).empty()) << name;
  // The drawing's two variants are the same code.
  EXPECT_EQ(heads_of("sub_C46FD8_TK_M0X0"), heads_of("sub_C46FD8_TK_M1X0"));
}

TEST(CaptionPauseAddresses, BlockHeadsWhereTheyAreKnown) {
  // Each state's entry heads its first block.
  const struct {
    const char* routine;
    uint32_t entry;
  } entries[] = {{"sub_C46C0B_TK_M0X0", delay_pc},       {"bank_C4_6C33_M0X0", slide_pc},
                 {"sub_C46C61_TK_M0X0", hold_pc},        {"bank_C4_6C8F_M0X0", ramp_pc},
                 {"bank_C4_6CBB_M1X0", draw_return_pc},  {"sub_C46CC0_TK_M0X0", last_hold_pc},
                 {"bank_C4_6CD7_M0X0", slide_out_pc},    {"sub_C46FD8_TK_M0X0", drawing_pc},
                 {"handle_pause_TK_M0X0", handle_pause_pc}, {"bank_C6_0044_M1X0", pause_return_pc},
                 {"animate_pause_TK_M1X0", animate_pause_pc}, {"should_toggle_pause_TK_M1X0", should_toggle_pc},
                 {"write_paused_text_TK_M1X0", write_text_pc}, {"clear_paused_text_TK_M1X0", clear_text_pc}};
  for (const auto& e : entries) EXPECT_EQ(heads_of(e.routine).front(), e.entry) << e.routine;
  // The ramp's display copy, in the ramp and in the hold that runs into it.
  EXPECT_TRUE(has(heads_of("bank_C4_6C8F_M0X0"), ramp_show_pc));
  EXPECT_TRUE(has(heads_of("sub_C46C61_TK_M0X0"), ramp_show_pc));
  // The slide-out's branch to $C4:6CBB ends the block that starts at
  // $C4:6CCA in the last hold and at $C4:6CD7 in the slide-out; the set-up
  // starts after it.
  const std::vector<uint32_t> hold = heads_of("sub_C46CC0_TK_M0X0");
  const auto after_hold_end = std::upper_bound(hold.begin(), hold.end(), hold_end_pc);
  ASSERT_TRUE(has(hold, hold_end_pc));
  ASSERT_NE(after_hold_end, hold.end());
  EXPECT_EQ(*after_hold_end, setup_pc);
  const std::vector<uint32_t> slide = heads_of("bank_C4_6CD7_M0X0");
  ASSERT_GE(slide.size(), 2u);
  EXPECT_EQ(slide[1], setup_pc);
  // The vblank waits' heads.
  for (const uint32_t head : vblank_wait_heads) {
    EXPECT_TRUE(has(hold, head)) << std::hex << head;
    EXPECT_TRUE(has(slide, head)) << std::hex << head;
  }
}

TEST(CaptionPauseAddresses, CallsAndReturns) {
  const struct {
    uint32_t site;
    uint32_t target;
  } calls[] = {{0xC46C5C, drawing_pc}, {0xC46C6B, 0xC4757D}, {0xC46CBB, drawing_pc}, {0xC46CF6, 0xC3002C},
               {0xC46CFA, 0xC475A1}, {0xC46D0D, 0xC62968}, {0xC46D3D, 0xC40B58}, {0xC46D41, 0xC62968},
               {0xC46D71, 0xC40B58}, {0xC46D75, 0xC62968}, {0xC46DA5, 0xC40B58}, {0xC46DA9, 0xC62968},
               {0xC46DD9, 0xC40B58}, {0xC46DDD, write_text_pc}, {0xC6000D, should_toggle_pc},
               {0xC60022, 0xC30042}};
  for (const auto& c : calls) {
    EXPECT_EQ(image_byte(c.site), 0x22) << std::hex << c.site;  // JSL long
    const uint32_t operand = image_byte(c.site + 1) | image_byte(c.site + 2) << 8 |
                             static_cast<uint32_t>(image_byte(c.site + 3)) << 16;
    EXPECT_EQ(operand, c.target) << std::hex << c.site;
  }
  for (const uint32_t rtl : {setup_return_pc, pause_return_pc, draw_return_pc + 4, write_text_pc + 0x75})
    EXPECT_EQ(image_byte(rtl), 0x6B) << std::hex << rtl;
}

// ---- the scene set-up's handlers on the doubles ----

class SetupOnDoubles : public RoutineFixture {
 protected:
  void enter(uint16_t x_pixel, uint8_t hold) {
    test_wram[wram::scene_record + wram::obj_x_pixel] = static_cast<uint8_t>(x_pixel);
    test_wram[wram::scene_record + wram::obj_x_pixel + 1] = static_cast<uint8_t>(x_pixel >> 8);
    test_wram[wram::scene_record + wram::caption_hold] = hold;
    cpu.X = scene;
    cpu.PB = 0xC4;
    push_return(0xC08000, 3);
  }
};

TEST_F(SetupOnDoubles, UnderTheSchedulerBothYieldAtEntryAndChangeNothing) {
  for (const uint32_t pc : {last_hold_pc, slide_out_pc}) {
    SetUp();
    enter(0x0140, 1);
    interp_double.scheduler_active = true;
    std::vector<uint8_t> before(test_wram, test_wram + sizeof test_wram);
    const int r = pc == last_hold_pc ? sub_C46CC0_TK_M0X0(&cpu) : bank_C4_6CD7_M0X0(&cpu);
    EXPECT_EQ(r, yield_code);
    ASSERT_EQ(interp_double.count, 1);
    EXPECT_EQ(interp_double.calls[0].kind, InterpKind::begin_yield);
    EXPECT_EQ(interp_double.calls[0].pc24, pc);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), test_wram)) << std::hex << pc;
    EXPECT_EQ(cpu.X, scene);
  }
}

TEST_F(SetupOnDoubles, ShortOf150TheDrawingIsLeftToTheInterpreterWithTheBlocksSite) {
  for (const uint32_t pc : {last_hold_pc, slide_out_pc}) {
    SetUp();
    enter(0x0050, 1);
    const uint16_t entry_s = cpu.S;
    interp_double.result = 0;
    const int r = pc == last_hold_pc ? sub_C46CC0_TK_M0X0(&cpu) : bank_C4_6CD7_M0X0(&cpu);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(interp_double.count, 1);
    const InterpCall& c = interp_double.calls[0];
    EXPECT_EQ(c.kind, InterpKind::vector_entry);
    EXPECT_EQ(c.pc24, draw_return_pc);
    EXPECT_EQ(c.site, pc == last_hold_pc ? hold_end_pc : slide_out_pc);
    EXPECT_EQ(c.s_arg, entry_s);
    EXPECT_EQ(c.hrv_arg, 3);
    EXPECT_EQ(test_wram[wram::scene_record + wram::obj_x_pixel], 0x60);
    EXPECT_EQ(cpu.M, 0);
  }
}

}  // namespace
}  // namespace caption_pause
