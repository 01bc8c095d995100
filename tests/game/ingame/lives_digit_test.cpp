// The lives digit: its two tiles by player number and lives, nothing in game
// mode 3, the 16-bit accumulator at the end from either entry width, and
// lives above 9 read through the bus past the ten digit words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/wram.h"
#include "ingame_support.h"

namespace {

using namespace ingame;

class LivesDigit : public ::testing::Test {
 protected:
  void SetUp() override { plant_hud_tables(gm, std::vector<uint8_t>(11, 1)); }
  GameMachine gm;
};

GameCall lives_call(uint8_t m, int record, uint8_t number, uint8_t lives, uint8_t mode = 2) {
  GameCall call = game_call(lives_digit_pc, m, 0);
  call.x = static_cast<uint16_t>(player_record(record));
  call.a = 0x7777;
  call.y = 0x1234;
  call.wram.w8(wram::game_mode, mode);
  call.wram.w8(player_record(record) + wram::player_number, number);
  call.wram.w8(player_record(record) + wram::player_lives, lives);
  call.wram.w8(player_record(record) + wram::player_lives + 1, 0xEE);  // the byte after the lives
  call.wram.fill(wram::bg3_tilemap_buffer, 0x100, 0x11);
  return call;
}

// Lives digit positions: player number 0 at column 3, 1-3 at column 20, of
// HUD rows 1 (upper half) and 2 (lower half).
struct Position {
  uint8_t number;
  uint32_t upper;  // work RAM of the upper half
  uint32_t lower;
};

TEST_F(LivesDigit, PositionsByPlayerNumber) {
  const Position positions[] = {{0, 0x085C, 0x089C}, {1, 0x087E, 0x08BE}, {2, 0x087E, 0x08BE}, {3, 0x087E, 0x08BE},
                                {0x80, 0x087E, 0x08BE}};
  for (const Position& p : positions) {
    for (uint8_t lives = 0; lives <= 9; ++lives) {
      const GameCall call = lives_call(0, p.number & 3, p.number, lives);
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      const uint16_t tile = tile_at(hud_digit_tiles + 2u * lives);
      EXPECT_EQ(run.r16(p.upper), tile) << int(p.number) << " " << int(lives);
      EXPECT_EQ(run.r16(p.lower), tile + 0x10) << int(p.number) << " " << int(lives);
      // Nothing else of the HUD image, and Y = the place.
      const std::vector<uint32_t> changed = changed_outside_stack(call, run);
      for (uint32_t a : changed) EXPECT_TRUE(a == p.upper || a == p.upper + 1 || a == p.lower || a == p.lower + 1) << a;
      EXPECT_EQ(run.cpu.Y, p.upper - wram::bg3_tilemap_buffer);
      EXPECT_EQ(run.cpu.X, call.x);
      if (lives == 9) {
        EXPECT_TRUE(gm.differential(call)) << int(p.number);
        EXPECT_TRUE(gm.yield_at_every_block(call)) << int(p.number);
      }
    }
  }
}

TEST_F(LivesDigit, ZeroLivesIsTheDigitZero) {
  const GameRun run = gm.run_body(lives_call(0, 0, 0, 0));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(0x085C), tile_at(hud_digit_tiles));
}

TEST_F(LivesDigit, BothEntryWidthsEndWithThe16BitAccumulator) {
  for (const uint8_t m : {0, 1}) {
    const GameCall call = lives_call(m, 1, 1, 7);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.r16(0x087E), tile_at(hud_digit_tiles + 14));
    EXPECT_EQ(run.cpu.A, tile_at(hud_digit_tiles + 14) + 0x10);
    EXPECT_EQ(run.cpu.S, call.s);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

TEST_F(LivesDigit, GameMode3DrawsNothing) {
  for (const uint8_t m : {0, 1}) {
    const GameCall call = lives_call(m, 0, 0, 3, 3);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(changed_outside_stack(call, run).empty());
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.Y, call.y);
    EXPECT_EQ(run.cpu.A & 0xFF, 0x03);
    ASSERT_FALSE(run.blocks.empty());
    EXPECT_EQ(run.blocks.back().routine, "locret_TK_M1X0");  // the shared exit
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

TEST_F(LivesDigit, OtherGameModesDraw) {
  for (const uint8_t mode : {0, 1, 2, 4, 0x83}) {
    const GameRun run = gm.run_body(lives_call(0, 0, 0, 5, mode));
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(0x085C), tile_at(hud_digit_tiles + 10)) << int(mode);
  }
}

// Lives above 9 (a join can leave $FF) index past the ten digit words: the
// words that follow the table in the cartridge are drawn.
TEST_F(LivesDigit, LivesAboveNineReadPastTheTable) {
  for (const uint8_t lives : {10, 0x3F, 0xFF}) {
    const GameCall call = lives_call(0, 1, 1, lives);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    const uint32_t word = hud_digit_tiles + 2u * lives;
    EXPECT_EQ(run.r16(0x087E), tile_at(word)) << int(lives);
    EXPECT_EQ(run.r16(0x08BE), tile_at(word) + 0x10) << int(lives);
    EXPECT_TRUE(gm.differential(call));
  }
}

TEST_F(LivesDigit, TheSharedExitAlone) {
  GameCall call = game_call(locret_pc, 1, 0);
  call.a = 0xAB12;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.A, 0xAB12);
  EXPECT_EQ(run.cpu.S, call.s);
  EXPECT_TRUE(gm.differential(call));
}

}  // namespace
