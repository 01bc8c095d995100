// The any-player button test: the OR of the four players' newly pressed
// high-byte buttons, in both entry widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/wram.h"
#include "support/game_harness.h"
#include "title_support.h"

namespace {

using namespace title;

struct InputCase {
  const char* name;
  uint8_t m;            // width at entry
  uint16_t a;           // A at entry
  uint16_t pressed[4];  // joypad_pressed words of players 1-4
  uint8_t expect;       // A's low byte
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class AnyPlayerButton : public ::testing::TestWithParam<InputCase> {
 protected:
  GameMachine gm;
};

TEST_P(AnyPlayerButton, OrsTheHighBytesOfTheNewPresses) {
  const InputCase& c = GetParam();
  GameCall call = game_call(input_pc, c.m, 0);
  call.a = c.a;
  call.x = 0x2468;
  call.y = 0x1357;
  call.db = 0x7E;  // a bank whose $0000-$1FFF is work RAM, kept by the routine
  for (int p = 0; p < 4; ++p) call.wram.w16(wram::joypad_pressed + 2u * static_cast<uint32_t>(p), c.pressed[p]);
  call.wram.w16(wram::joypad_block, 0xFFFF);  // held buttons play no part
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.A & 0xFF, c.expect);
  EXPECT_EQ(run.cpu.A >> 8, c.a >> 8);  // the high byte stays, whatever the width at entry
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.Z != 0, c.expect == 0);
  EXPECT_EQ(run.cpu.N != 0, (c.expect & 0x80) != 0);
  EXPECT_EQ(run.cpu.Y, 0x0CF9);
  EXPECT_EQ(run.cpu.X, 0x2468);
  EXPECT_EQ(run.cpu.DB, 0x7E);
  EXPECT_EQ(run.cpu.S, 0x01F0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnyPlayerButton,
    ::testing::Values(
        InputCase{"NoPress", 0, 0x0000, {0, 0, 0, 0}, 0x00},
        InputCase{"NoPress8Bit", 1, 0x55AA, {0, 0, 0, 0}, 0x00},
        InputCase{"Player3StartPlayer1Down", 0, 0x0000, {pad_down, 0, pad_start, 0}, 0x14},
        InputCase{"LowByteButtonsAlone", 0, 0x0000, {pad_a | pad_x, pad_l, pad_r, 0x00FF}, 0x00},
        InputCase{"HighByteKeptAt16Bit", 0, 0x1234, {0, 0, 0, 0}, 0x00},
        InputCase{"Player4B", 1, 0x1234, {0, 0, 0, pad_b}, 0x80},
        InputCase{"Player2SelectAndLeft", 0, 0xFFFF, {0, pad_select | pad_left | pad_a, 0, 0}, 0x22},
        InputCase{"AllPlayers", 0, 0x0000, {pad_up, pad_y, pad_right, pad_start | pad_b}, 0xD9}),
    [](const ::testing::TestParamInfo<InputCase>& p) { return std::string(p.param.name); });

}  // namespace
