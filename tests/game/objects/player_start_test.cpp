// The players' first handler and the direction change: the two waits, the
// normal set-up (HUD strip, start square and direction by zone, animation,
// next handler) and the game-mode-3 set-up, with the zone tables, the
// direction scripts and the HUD tiles planted in the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objects_support.h"

namespace {

constexpr uint32_t handler_pc = 0xC411BE;
constexpr uint32_t change_direction_pc = 0xC41A69;
constexpr uint32_t next_handler = 0xC412A2;

uint16_t player(int p) { return static_cast<uint16_t>(wram::player_records + 0x40 * p); }

// Work RAM after a run against what it should hold, the stack page aside
// (the call's return address is pushed there).
::testing::AssertionResult wram_outside_stack_is(const GameRun& run, const GameWram& expected) {
  for (uint32_t a = 0; a < 0x20000; ++a) {
    if (a >= 0x0100 && a < 0x0200) continue;
    if (run.wram[a] != expected.bytes()[a])
      return ::testing::AssertionFailure() << "work RAM $" << std::hex << a << " is " << int{run.wram[a]} << ", not "
                                           << int{expected.bytes()[a]};
  }
  return ::testing::AssertionSuccess();
}

class PlayerStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zone tables in bank $C3: per zone offset z (0, 2, ..., $E) a start
    // table at $C3:0A00 + $40 z with 8-byte entries per player, a start
    // direction, and the mode-3 directions.
    for (uint32_t z = 0; z < 16; z += 2) {
      gm.plant_word(0xC308DA + z, static_cast<uint16_t>(0x0A00 + 0x40 * z));
      gm.plant_word(0xC30916 + z, static_cast<uint16_t>(0x0100 + z / 2));  // direction z / 2
      for (uint32_t p = 0; p < 4; ++p) {
        gm.plant_word(0xC30A00 + 0x40 * z + 8 * p, static_cast<uint16_t>(0x1100 + 0x10 * z + p));      // x
        gm.plant_word(0xC30A00 + 0x40 * z + 8 * p + 2, static_cast<uint16_t>(0x2200 + 0x10 * z + p));  // y
      }
    }
    for (uint32_t i = 0; i < 8; ++i) gm.plant_word(0xC30924 + 2 * i, static_cast<uint16_t>(0x0300 + 7 - i));
    // Direction d's script at $C4:3800 + $20 d: d + 1 frames, frame 0
    // lasting 5 + d steps.
    for (uint32_t d = 0; d < 8; ++d) {
      const uint32_t script = 0xC43800 + 0x20 * d;
      gm.plant_word(0xC42901 + 2 * d, static_cast<uint16_t>(script));
      gm.plant(script, {static_cast<uint8_t>(d + 1), 0x00, 0x90, 0xC2, static_cast<uint8_t>(5 + d)});
    }
    std::vector<uint8_t> hud;
    for (int i = 0; i < 28; ++i) hud.push_back(static_cast<uint8_t>(0x30 + i));
    gm.plant(0xC1935A, hud);
  }

  // Player p's record, its companion record and the cells the handler reads
  // or writes, all $AA but for what the case sets.
  GameCall handler_call(int p, uint8_t flags, uint16_t mode_word, uint16_t zone) {
    GameCall call = game_call(handler_pc, 0, 0);
    call.x = player(p);
    call.a = 0x1357;
    call.y = 0x2468;
    call.wram.fill(wram::player_records, 0x200, 0xAA);
    call.wram.fill(wram::hurry_up_state, 8, 0xAA);
    call.wram.fill(wram::bg3_tilemap_buffer, 0x100, 0xAA);
    call.wram.fill(0x0040, 0x20, 0xAA);
    for (int q = 0; q < 4; ++q) call.wram.w8(player(q) + wram::player_number, static_cast<uint8_t>(q));
    call.wram.w8(player(p) + wram::obj_saved_attr, 0x35);
    call.wram.w24(player(p) + wram::obj_handler, handler_pc);
    call.wram.w8(wram::game_state_flags, flags);
    call.wram.w16(wram::game_mode, mode_word);
    call.wram.w16(wram::zone_flags, zone);
    return call;
  }

  GameRun body(const GameCall& call) {
    GameRun run = gm.run_body(call);
    EXPECT_TRUE(run.ok) << run.failure;
    return run;
  }

  GameMachine gm;
};

TEST_F(PlayerStart, DuringASceneSwitchNothingIsWritten) {
  const GameCall call = handler_call(0, 0x80, 0x0002, 0);
  const GameRun run = body(call);
  EXPECT_TRUE(wram_outside_stack_is(run, call.wram));
  EXPECT_EQ(run.cpu.M, 1);
  ASSERT_FALSE(run.blocks.empty());
  EXPECT_EQ(run.blocks.back().routine, "bank_C4_12A1_M1X0");
  EXPECT_EQ(run.cycles, 11u + 4 + 6);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(PlayerStart, InGameModeOneOnlyTheCompanionHitFlagIsCleared) {
  const GameCall call = handler_call(1, 0x41, 0x0001, 0);
  const GameRun run = body(call);
  GameWram expected = call.wram;
  expected.w8(player(1) + wram::aux_hit_flag, 0);
  EXPECT_TRUE(wram_outside_stack_is(run, expected));
  EXPECT_EQ(run_r24(run, player(1)), handler_pc);
  EXPECT_EQ(run.blocks.back().routine, "bank_C4_12A1_M1X0");
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

struct NormalCase {
  const char* name;
  int p;
  uint16_t zone;
  uint16_t mode_word;
  uint32_t hud;  // where the player's HUD strip goes
};

void PrintTo(const NormalCase& c, std::ostream* os) { *os << c.name; }

class PlayerNormalSetUp : public PlayerStart, public ::testing::WithParamInterface<NormalCase> {};

TEST_P(PlayerNormalSetUp, PutsThePlayerOnItsStartSquare) {
  const NormalCase& c = GetParam();
  const GameCall call = handler_call(c.p, 0x00, c.mode_word, c.zone);
  const GameRun run = body(call);
  const uint16_t rec = player(c.p);
  const uint32_t z = c.zone & 0x000E;
  const uint32_t d = z / 2;  // the planted start direction
  // Cleared and copied fields.
  EXPECT_EQ(run_r8(run, rec + wram::obj_attr), 0x35);
  EXPECT_EQ(run_r8(run, rec + wram::player_hit_flag), 0);
  EXPECT_EQ(run_r8(run, rec + wram::aux_hit_flag), 0);
  EXPECT_EQ(run_r16(run, rec + wram::aux_word_3a), 0);
  EXPECT_EQ(run_r16(run, rec + wram::aux_word_3c), 0);
  EXPECT_EQ(run_r16(run, wram::hurry_up_state + 2 * c.p), 0);
  for (int q = 0; q < 4; ++q) {
    if (q != c.p) {
      EXPECT_EQ(run_r16(run, wram::hurry_up_state + 2 * q), 0xAAAA) << q;
    }
  }
  // The HUD strip: 14 words of the planted tiles.
  for (uint32_t i = 0; i < 28; ++i) EXPECT_EQ(run_r8(run, c.hud + i), 0x30 + i) << i;
  EXPECT_EQ(run_r8(run, c.hud - 1), 0xAA);
  EXPECT_EQ(run_r8(run, c.hud + 28), 0xAA);
  // Start square, direction, animation and the next handler.
  EXPECT_EQ(run_r16(run, rec + wram::obj_x_pixel), 0x1100 + 0x10 * z + c.p);
  EXPECT_EQ(run_r16(run, rec + wram::obj_y_pixel), 0x2200 + 0x10 * z + c.p);
  EXPECT_EQ(run_r16(run, rec + wram::player_word_36), 0x02A0);
  EXPECT_EQ(run_r8(run, rec + wram::player_direction), d);
  EXPECT_EQ(run_r24(run, rec + wram::obj_anim_frames), 0xC43801 + 0x20 * d);
  EXPECT_EQ(run_r8(run, rec + wram::obj_anim_count), d + 1);
  EXPECT_EQ(run_r8(run, rec + wram::obj_anim_index), 0);
  EXPECT_EQ(run_r8(run, rec + wram::obj_anim_timer), 5 + d);
  EXPECT_EQ(run_r24(run, wram::far_ptr_53), 0xC30A00 + 0x40 * z);
  EXPECT_EQ(run_r24(run, rec + wram::obj_handler), next_handler);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.X, rec);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerNormalSetUp,
    ::testing::Values(NormalCase{"Player1Zone6", 0, 0x0006, 0x0002, 0x08D8},
                      NormalCase{"Player3Zone6", 2, 0x0006, 0x0002, 0x08F8},
                      NormalCase{"Player2Zone11", 1, 0x0011, 0x0000, 0x08F8},
                      NormalCase{"Player4ZoneE", 3, 0xFFFE, 0x0002, 0x08F8},
                      // game_mode byte 3 with a non-zero byte above it is not the mode-3 set-up.
                      NormalCase{"ModeWord0103", 0, 0x0004, 0x0103, 0x08D8}),
    [](const ::testing::TestParamInfo<NormalCase>& p) { return std::string(p.param.name); });

struct Mode3Case {
  const char* name;
  uint16_t zone;
  uint8_t aux_index;    // PlayerAuxRecord +$3E
  uint8_t direction;    // expected
};

void PrintTo(const Mode3Case& c, std::ostream* os) { *os << c.name; }

class PlayerMode3SetUp : public PlayerStart, public ::testing::WithParamInterface<Mode3Case> {};

TEST_P(PlayerMode3SetUp, StartsTheDirectionsAnimationOnly) {
  const Mode3Case& c = GetParam();
  GameCall call = handler_call(2, 0x00, 0x0003, c.zone);
  call.wram.w8(player(2) + wram::aux_mode3_index, c.aux_index);
  call.wram.w8(player(2) + wram::aux_mode3_index + 1, 0x7F);  // the byte above does not count
  const GameRun run = body(call);
  const uint16_t rec = player(2);
  EXPECT_EQ(run_r8(run, rec + wram::player_direction), c.direction);
  EXPECT_EQ(run_r24(run, rec + wram::obj_anim_frames), 0xC43801u + 0x20 * c.direction);
  EXPECT_EQ(run_r24(run, rec + wram::obj_handler), next_handler);
  EXPECT_EQ(run_r8(run, rec + wram::obj_x_pixel + 1), 0);  // +$12 cleared
  EXPECT_EQ(run_r8(run, rec + wram::obj_x_pixel), 0xAA);   // no start square
  EXPECT_EQ(run_r16(run, rec + wram::obj_y_pixel), 0xAAAA);
  EXPECT_EQ(run_r16(run, rec + wram::player_word_36), 0xAAAA);
  EXPECT_EQ(run_r16(run, wram::hurry_up_state + 4), 0xAAAA);
  for (uint32_t i = 0; i < 0x100; ++i) EXPECT_EQ(run_r8(run, wram::bg3_tilemap_buffer + i), 0xAA) << i;
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerMode3SetUp,
                         ::testing::Values(Mode3Case{"ZoneWithoutTableGivesDirection4", 0x0000, 3, 4},
                                           Mode3Case{"Zone0200ReadsTheTable", 0x0200, 3, 4},  // entry 3: $0304
                                           Mode3Case{"Zone0008ReadsTheTable", 0x0008, 6, 1},  // entry 6: $0301
                                           Mode3Case{"Entry0", 0x0208, 0, 7}),
                         [](const ::testing::TestParamInfo<Mode3Case>& p) { return std::string(p.param.name); });

TEST_F(PlayerStart, DirectionChangeTakesOnlyTheLowByte) {
  GameCall call = game_call(change_direction_pc, 0, 0);
  call.x = player(1);
  call.wram.w16(wram::arg_words, 0x1203);
  call.wram.w8(player(1) + wram::player_direction, 0xEE);
  const GameRun run = body(call);
  EXPECT_EQ(run_r8(run, player(1) + wram::player_direction), 3);
  EXPECT_EQ(run_r24(run, wram::far_ptr_50), 0xC43861u);  // frame 0 of direction 3's script
  EXPECT_EQ(run_r8(run, player(1) + wram::obj_anim_count), 4);
  EXPECT_EQ(run_r8(run, player(1) + wram::obj_anim_timer), 8);
  EXPECT_EQ(run.cpu.Y, 3);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.X, player(1));
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

}  // namespace
