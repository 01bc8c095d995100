// The tail sentinel in game mode 2: the emblem's steps, the two time bars,
// the hurry-up over its 256 frames and the players it times out, the frames
// held by game_state_flags, and the other game modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "game/wram.h"
#include "score_hud_support.h"

namespace {

using namespace score_hud;

constexpr uint16_t sentinel = 0x0F80;
constexpr uint16_t hud_fill = 0x2DEE;  // palette byte $2D kept under every tile byte
constexpr uint32_t p1_bar = wram::hud_bar_counts;
constexpr uint32_t p2_bar = wram::hud_bar_counts + 2;
constexpr uint32_t emblem = wram::bg3_tilemap_buffer + 0x5E;
constexpr uint32_t flash = wram::bg3_tilemap_buffer + 0xDE;
constexpr uint32_t p1_handler = 0x0D40;
constexpr uint32_t p2_handler = 0x0D80;
constexpr uint32_t kept_handler_1 = 0xC4AA00;
constexpr uint32_t kept_handler_2 = 0xC4AA01;

struct SentinelSetup {
  uint8_t game_mode = 2;
  uint16_t period = 1;
  uint8_t flags = 0;
  uint8_t p1_active = 1;
  uint8_t p2_active = 1;
  uint16_t p1_count = 0;
  uint16_t p2_count = 0;
  uint8_t p1_hit = 0;
  uint8_t p2_hit = 0;
};

class Sentinel : public ::testing::Test {
 protected:
  std::unique_ptr<GameMachine> gm = make_machine();

  static GameCall start(const SentinelSetup& s, uint32_t handler = hud_handler_pc) {
    GameCall call = call_at(handler, 0, sentinel);
    GameWram& w = call.wram;
    w.w8(wram::game_mode, s.game_mode);
    w.w16(wram::stage_clock, s.period);
    w.w8(wram::game_state_flags, s.flags);
    w.w24(sentinel + wram::obj_handler, handler);
    w.w16(sentinel + wram::sentinel_count, 0x5555);
    w.w16(sentinel + wram::sentinel_frames, 0x5555);
    w.w8(player_record(0) + wram::player_active, s.p1_active);
    w.w8(player_record(1) + wram::player_active, s.p2_active);
    w.w16(p1_bar, s.p1_count);
    w.w16(p2_bar, s.p2_count);
    w.w8(player_record(0) + wram::player_hit_flag, s.p1_hit);
    w.w8(player_record(1) + wram::player_hit_flag, s.p2_hit);
    w.w24(p1_handler, kept_handler_1);
    w.w24(p2_handler, kept_handler_2);
    for (int i = 0; i < 0x100; i += 2) w.w16(wram::bg3_tilemap_buffer + i, hud_fill);
    return call;
  }

  // The emblem's four tiles for tile number t (upper-left), palette kept.
  static void expect_emblem(const GameWram& w, int t) {
    EXPECT_EQ(w.r16(emblem), 0x2D00 | t);
    EXPECT_EQ(w.r16(emblem + 2), 0x2D00 | (t + 1));
    EXPECT_EQ(w.r16(emblem + 0x40), 0x2D00 | (t + 0x10));
    EXPECT_EQ(w.r16(emblem + 0x42), 0x2D00 | (t + 0x11));
  }

  // Runs frames through the sentinel's handlers; fails the test when one
  // does not return.
  void frames(GameCall& call, int n) {
    for (int i = 0; i < n; ++i) {
      const GameRun run = sentinel_frame(*gm, call);
      ASSERT_TRUE(run.ok) << run.failure << " (frame " << i + 1 << ")";
    }
  }

  static uint32_t handler(const GameWram& w) { return w.r24(sentinel + wram::obj_handler); }

  // Work RAM after a run against before it, the stack page aside: the first
  // offset that differs ("" when none).
  static std::string changed(const std::vector<uint8_t>& after, const std::vector<uint8_t>& before) {
    for (size_t i = 0; i < before.size(); ++i)
      if ((i < 0x100 || i >= 0x200) && after[i] != before[i]) return "work RAM $" + std::to_string(i) + " changed";
    return "";
  }
};

// Period 1: the emblem steps every frame from the first, and every eighth
// step puts a bar tile at $08D8 + 2k for player 1 and $0912 - 2k for
// player 2.
TEST_F(Sentinel, EmblemStepsAndBarsFillOverFrames) {
  SentinelSetup s;
  GameCall call = start(s);
  for (int frame = 1; frame <= 8 * 14; ++frame) {
    SCOPED_TRACE(frame);
    const GameRun run = sentinel_frame(*gm, call);
    ASSERT_TRUE(run.ok) << run.failure;
    const int step = frame % 8;
    EXPECT_EQ(call.wram.r8(sentinel + wram::sentinel_count), step);
    EXPECT_EQ(call.wram.r16(sentinel + wram::sentinel_frames), 0);
    expect_emblem(call.wram, 0xC0 + 2 * step);
    const int tiles = frame / 8;
    EXPECT_EQ(call.wram.r16(p1_bar), 2 * tiles);
    EXPECT_EQ(call.wram.r16(p2_bar), 2 * tiles);
    if (step == 0) {
      const int k = tiles - 1;
      EXPECT_EQ(call.wram.r16(0x08D8 + 2 * k), 0x2DA7);
      EXPECT_EQ(call.wram.r16(0x0912 - 2 * k), 0x2DA7);
    }
    EXPECT_EQ(handler(call.wram), sentinel_frame_pc);
    if (HasFailure()) return;
  }
  // The 15th bar step finds player 1's bar full: the hurry-up starts.
  frames(call, 7);
  EXPECT_EQ(call.wram.r16(sound_count), 0);
  const GameRun run = sentinel_frame(*gm, call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(sound_count), 1);
  EXPECT_EQ(run.r16(sound_last), 5);
  EXPECT_EQ(handler(call.wram), hurry_frame_pc);
  EXPECT_EQ(call.wram.r16(sentinel + wram::sentinel_frames), 0x00FF) << "the first frame counts";
  EXPECT_EQ(call.wram.r16(flash), 0x2DBC) << "frame counter 1: odd";
  EXPECT_EQ(call.wram.r16(flash + 2), 0x2DBD);
  expect_emblem(call.wram, 0xE2);
}

struct HurryCase {
  const char* name;
  uint16_t p1_count;
  uint16_t p2_count;
  uint8_t p1_hit;
  uint8_t p2_hit;
  bool p1_timed_out;
  bool p2_timed_out;
};

void PrintTo(const HurryCase& c, std::ostream* os) { *os << c.name; }

class SentinelHurry : public Sentinel, public ::testing::WithParamInterface<HurryCase> {};

// The hurry-up from its start through 256 frames (the first in the body,
// the others on the interpreter): the pair flashes, the fast emblem runs,
// and at the end each unhit player with a full bar gets $C4:1992; the
// sentinel starts again with $C4:06A5.
TEST_P(SentinelHurry, TimesOutUnhitPlayersWithFullBars) {
  const HurryCase& c = GetParam();
  SentinelSetup s;
  s.p1_count = c.p1_count;
  s.p2_count = c.p2_count;
  s.p1_hit = c.p1_hit;
  s.p2_hit = c.p2_hit;
  GameCall call = start(s, hurry_up_pc);
  call.m = 1;
  call.wram.w16(sentinel + wram::sentinel_count, 0);
  const GameRun first = gm->run_body(call);
  ASSERT_TRUE(first.ok) << first.failure;
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(gm->yield_at_every_block(call));
  call.wram.bytes() = first.wram;
  for (int frame = 2; frame <= 256; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(handler(call.wram), hurry_frame_pc);
    const GameRun run = sentinel_frame(*gm, call);
    ASSERT_TRUE(run.ok) << run.failure;
    if (frame < 256) {
      const int counter = call.wram.r8(sentinel + wram::sentinel_count);
      EXPECT_EQ(call.wram.r16(flash), frame % 2 ? 0x2DBC : 0x2DAC);
      expect_emblem(call.wram, 0xE0 + 2 * (counter & 3));
      EXPECT_EQ(call.wram.r16(sentinel + wram::sentinel_frames), 256 - frame);
    }
    if (HasFailure()) return;
  }
  EXPECT_EQ(handler(call.wram), hud_handler_pc);
  EXPECT_EQ(call.wram.r24(p1_handler), c.p1_timed_out ? human_time_out : kept_handler_1);
  EXPECT_EQ(call.wram.r24(p2_handler), c.p2_timed_out ? human_time_out : kept_handler_2);
  EXPECT_EQ(call.wram.r16(sound_count), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sentinel, SentinelHurry,
    ::testing::Values(HurryCase{"player_1_full", 0x1C, 0x06, 0, 0, true, false},
                      HurryCase{"both_full", 0x1C, 0x1C, 0, 0, true, true},
                      HurryCase{"player_2_full", 0x00, 0x1C, 0, 0, false, true},
                      HurryCase{"player_1_hit_keeps_its_handler", 0x1C, 0x1C, 1, 0, false, true},
                      HurryCase{"player_2_hit_keeps_its_handler", 0x1C, 0x1C, 0, 3, true, false},
                      HurryCase{"hit_byte_2_is_not_hit", 0x1C, 0x00, 2, 0, true, false}),
    [](const ::testing::TestParamInfo<HurryCase>& p) { return std::string(p.param.name); });

// A player who starts again during the hurry-up (its counter reset) is not
// timed out; when neither bar is full the hurry-up ends on the next frame.
TEST_F(Sentinel, HurryUpEndsAtOnceWhenNoBarIsFull) {
  SentinelSetup s;
  s.p1_count = 0x1C;
  GameCall call = start(s, hurry_up_pc);
  call.m = 1;
  const GameRun first = gm->run_body(call);
  ASSERT_TRUE(first.ok) << first.failure;
  call.wram.bytes() = first.wram;
  frames(call, 10);
  EXPECT_EQ(handler(call.wram), hurry_frame_pc);
  call.wram.w16(p1_bar, 0);  // player 1 started again
  frames(call, 1);
  EXPECT_EQ(handler(call.wram), hud_handler_pc);
  EXPECT_EQ(call.wram.r24(p1_handler), kept_handler_1);
  // Started with no full bar: the first frame already ends it.
  GameCall none = start(SentinelSetup{}, hurry_up_pc);
  none.m = 1;
  const GameRun run = gm->run_body(none);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r24(sentinel + wram::obj_handler), hud_handler_pc);
  EXPECT_EQ(run.r16(sound_count), 1);
  EXPECT_TRUE(gm->differential(none));
  EXPECT_TRUE(gm->yield_at_every_block(none));
}

struct StepCase {
  const char* name;
  SentinelSetup setup;
  uint16_t count;       // +$10 before the frame
  uint16_t frames;      // +$12 before the frame
  uint32_t bar_tile_at; // where $A7 lands (0: nowhere)
  bool hurry_up;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class SentinelSteps : public Sentinel, public ::testing::WithParamInterface<StepCase> {};

// One frame of the per-frame handler, against the interpreter and with a
// yield at each block.
TEST_P(SentinelSteps, OneFrame) {
  const StepCase& c = GetParam();
  GameCall call = start(c.setup, sentinel_frame_pc);
  call.wram.w16(sentinel + wram::sentinel_count, c.count);
  call.wram.w16(sentinel + wram::sentinel_frames, c.frames);
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  if (c.bar_tile_at) {
    EXPECT_EQ(run.r8(c.bar_tile_at), 0xA7);
  }
  EXPECT_EQ(run.r24(sentinel + wram::obj_handler), c.hurry_up ? hurry_frame_pc : sentinel_frame_pc);
  EXPECT_EQ(run.cpu.X, sentinel);
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(gm->yield_at_every_block(call));
}

SentinelSetup setup(uint16_t period, uint8_t p1, uint8_t p2, uint16_t c1, uint16_t c2, uint8_t flags = 0,
                    uint8_t mode = 2) {
  SentinelSetup s;
  s.period = period;
  s.p1_active = p1;
  s.p2_active = p2;
  s.p1_count = c1;
  s.p2_count = c2;
  s.flags = flags;
  s.game_mode = mode;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Sentinel, SentinelSteps,
    ::testing::Values(
        StepCase{"counting", setup(5, 1, 1, 0, 0), 3, 2, 0, false},
        StepCase{"emblem_step", setup(5, 1, 1, 0, 0), 3, 4, 0, false},
        StepCase{"bar_step_both", setup(5, 1, 1, 4, 6), 7, 4, 0x08D8 + 4, false},
        StepCase{"bar_step_player_2_only", setup(5, 0, 1, 0x1C, 6), 7, 4, 0x0912 - 6, false},
        StepCase{"player_2_full_starts_the_hurry_up", setup(5, 0, 1, 0, 0x1C), 7, 4, 0, true},
        StepCase{"both_full_player_1_first", setup(5, 1, 1, 0x1C, 0x1C), 7, 4, 0, true},
        StepCase{"period_0_steps_when_the_counter_wraps", setup(0, 1, 0, 2, 0), 7, 0xFFFF, 0x08D8 + 2, false},
        StepCase{"period_0100_puts_player_2_far_off", setup(0x0100, 0, 1, 0, 2), 7, 0x00FF, 0x0856 + 0x01BA,
                 false},
        StepCase{"period_1234", setup(0x1234, 0, 1, 0, 0), 7, 0x1233, 0x0856 + 0x12BC, false},
        StepCase{"paused", setup(1, 1, 1, 0, 0, 0x40), 7, 0, 0, false},
        StepCase{"scene_switch", setup(1, 1, 1, 0, 0, 0x80), 7, 0, 0, false},
        StepCase{"held_by_bit_04", setup(1, 1, 1, 0, 0, 0x04), 7, 0, 0, false},
        StepCase{"held_by_bit_01", setup(1, 1, 1, 0, 0, 0x01), 7, 0, 0, false},
        StepCase{"game_mode_0", setup(1, 1, 1, 0, 0, 0, 0), 7, 0, 0, false},
        StepCase{"game_mode_3_runs_the_clock", setup(0x0500, 1, 1, 0, 0, 0, 3), 58, 0, 0, false}),
    [](const ::testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });

// Held frames change nothing at all: no counter, no tile, no handler.
TEST_F(Sentinel, HeldFramesChangeNothing) {
  for (uint8_t flags : {uint8_t{0x40}, uint8_t{0x80}, uint8_t{0x10}, uint8_t{0x08}, uint8_t{0x01}}) {
    SCOPED_TRACE(static_cast<int>(flags));
    GameCall call = start(setup(1, 1, 1, 0x1C, 0x1C, flags), sentinel_frame_pc);
    call.wram.w16(sentinel + wram::sentinel_count, 7);
    call.wram.w16(sentinel + wram::sentinel_frames, 0);
    const GameRun run = gm->run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(changed(run.wram, call.wram.bytes()), "");
    // The hurry-up's frame holds the same way (on the interpreter).
    GameCall hurry = start(setup(1, 1, 1, 0x1C, 0x1C, flags), hurry_frame_pc);
    const GameRun held = gm->run_interpreter(hurry);
    ASSERT_TRUE(held.ok) << held.failure;
    EXPECT_EQ(changed(held.wram, hurry.wram.bytes()), "");
  }
}

// Another game mode: the first frame only clears the counters.
TEST_F(Sentinel, OtherGameModesOnlyClearTheCounters) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{4}, uint8_t{0x82}}) {
    GameCall call = start(setup(1, 1, 1, 0, 0, 0, mode));
    const GameRun run = gm->run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(sentinel + wram::sentinel_count), 0);
    EXPECT_EQ(run.r16(sentinel + wram::sentinel_frames), 0);
    EXPECT_EQ(run.r24(sentinel + wram::obj_handler), sentinel_frame_pc);
    for (int i = 0; i < 0x100; i += 2) EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + i), hud_fill);
    EXPECT_TRUE(gm->differential(call));
    EXPECT_TRUE(gm->yield_at_every_block(call));
    call.wram.bytes() = run.wram;
    frames(call, 3);
    EXPECT_EQ(changed(call.wram.bytes(), run.wram), "");
  }
}

}  // namespace
