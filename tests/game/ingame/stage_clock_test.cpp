// The stage clock of game mode 3: the BCD count-down once every 60 frames,
// its three digits, the 1:00 object, the time-out with its players and the
// stopped clock, the frames held by game_state_flags, and the object
// creators with their failure tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "game/wram.h"
#include "score_hud_support.h"

namespace {

using namespace score_hud;

// X value for every call, and the object record whose handler and frame-count fields the clock
// routines read and rewrite at offsets from it; ClockCreators passes the same value as the literal
// 0x0F80.
constexpr uint16_t sentinel = 0x0F80;
// prepare fills the tilemap area with this word, so any cell still holding it afterwards was not
// written by the routine under test; expect_no_digits and the column-15 check depend on that.
constexpr uint16_t hud_marker = 0xEEEE;
// Byte offsets of 16-bit tile words in the top row of each digit: 0x62/2 = 49, column 17 of a
// 32-word row; 0x60 is column 16 and 0x5C column 14, leaving column 15 (0x5E) between minutes and
// seconds.
constexpr uint32_t seconds_units = wram::bg3_tilemap_buffer + 0x62;
constexpr uint32_t seconds_tens = wram::bg3_tilemap_buffer + 0x60;
constexpr uint32_t minutes_units = wram::bg3_tilemap_buffer + 0x5C;

class Clock : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts from a fresh machine.
  std::unique_ptr<GameMachine> gm = make_machine();

  // The clock entered as the sentinel enters it: 8-bit accumulator, X = the
  // tail sentinel, its frame counter and the flags given.
  GameCall clock_call(uint16_t clock, uint16_t frames, uint8_t flags = 0, uint32_t pc24 = clock_pc) {
    // prepare writes into call.wram after call_at has built the call, so the setup is part of the
    // memory the run starts from.
    GameCall call = call_at(pc24, 1, sentinel);
    prepare(call.wram, clock, frames, flags);
    return call;
  }

  // Sets game mode 3, the BCD clock, the sentinel's frame counter and the state flags, and gives
  // the sentinel sentinel_frame_pc as its handler so timed_out can see it being replaced.
  static void prepare(GameWram& w, uint16_t clock, uint16_t frames, uint8_t flags) {
    w.w8(wram::game_mode, 3);
    w.w16(wram::stage_clock, clock);
    w.w16(sentinel + wram::sentinel_count, frames);
    w.w8(wram::game_state_flags, flags);
    w.w24(sentinel + wram::obj_handler, sentinel_frame_pc);
    // 0x100 bytes are 128 words, four 32-word rows, covering both the top digit rows and their
    // lower halves 0x40 bytes further on.
    for (int i = 0; i < 0x100; i += 2) w.w16(wram::bg3_tilemap_buffer + i, hud_marker);
    w.w16(wram::far_ptr_50, 0x1234);
    // Player 1 human, player 2 under the game's control, both in play;
    // players 3 and 4 out of play.
    w.w8(player_record(0) + wram::player_active, 1);
    w.w8(player_record(1) + wram::player_active, 1);
    w.w8(player_record(1) + wram::player_game_controlled, 1);
    // Distinct handler values per player, so the time-out tests can tell which records were
    // rewritten and which were left as 0xC4AA00 + p.
    for (int p = 0; p < 4; ++p) w.w24(player_record(p) + wram::obj_handler, 0xC4AA00 + p);
  }

  static void expect_digits(const GameRun& run, uint16_t clock) {
    // BCD nibbles, e.g. 0x0459 gives units 9, tens 5, minutes 4; the top nibble is not drawn, so
    // 0x1233 shows 2:33.
    const int units = clock & 0xF, tens = (clock >> 4) & 0xF, minutes = (clock >> 8) & 0xF;
    EXPECT_EQ(run.r16(seconds_units), digit_tile(units));
    // Each digit is two tiles: the lower one sits one row (0x40 bytes) below and uses the top
    // tile's number + 0x10.
    EXPECT_EQ(run.r16(seconds_units + 0x40), digit_tile(units) + 0x10);
    EXPECT_EQ(run.r16(seconds_tens), digit_tile(tens));
    EXPECT_EQ(run.r16(seconds_tens + 0x40), digit_tile(tens) + 0x10);
    EXPECT_EQ(run.r16(minutes_units), digit_tile(minutes));
    EXPECT_EQ(run.r16(minutes_units + 0x40), digit_tile(minutes) + 0x10);
    EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + 0x5E), hud_marker) << "column 15 is not the clock's";
  }

  // Every one of the 128 words must still be the marker, meaning no tile was drawn anywhere in the
  // area.
  static void expect_no_digits(const GameRun& run) {
    for (int i = 0; i < 0x100; i += 2) EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + i), hud_marker);
  }

  // The time-out replaces the sentinel's handler with clock_stopped_pc; any other handler means
  // the clock is still running.
  static bool timed_out(const GameRun& run) {
    return run.r24(sentinel + wram::obj_handler) == clock_stopped_pc;
  }
};

// One count-down step: BCD clock before and after, how many objects that frame creates, and
// whether it ends in the time-out.
struct StepCase {
  const char* name;
  uint16_t before;
  uint16_t after;
  int objects;          // objects asked for on the step's frame
  // When set, the created object must be time_out_object and the sentinel's handler must become
  // clock_stopped_pc.
  bool time_out;
};

// gtest prints a parameter through PrintTo, so failures show the case name instead of raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class ClockSteps : public Clock, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ClockSteps, StepInBcdOnThe60thFrame) {
  const StepCase& c = GetParam();
  // A counter of 59 makes this run the 60th frame: the clock steps once and the counter returns to
  // 0.
  const GameCall call = clock_call(c.before, 59);
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::stage_clock), c.after);
  EXPECT_EQ(run.r16(sentinel + wram::sentinel_count), 0);
  expect_digits(run, c.after);
  EXPECT_EQ(run.r16(create_count), c.objects);
  if (c.objects) {
    EXPECT_EQ(run.r24(create_handler), c.time_out ? time_out_object : one_minute_object);
    EXPECT_EQ(run.r8(create_order), 0x80);
  }
  EXPECT_EQ(timed_out(run), c.time_out);
  // The routine hands X back as the sentinel, and after its BCD subtraction leaves the decimal
  // flag clear.
  EXPECT_EQ(run.cpu.X, sentinel);
  EXPECT_EQ(run.cpu.Df, 0) << "decimal mode is left off";
  // The same call must also match the interpreter, and must match when the run yields at every
  // block.
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(gm->yield_at_every_block(call));
}

// 0x0000 borrows through every digit to 0x9959, and 0x1000 borrows across the top nibble to
// 0x0959; only a step landing on 0x0100 or 0x0000 creates an object, while 0x0100 to 0x0059
// creates none.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockSteps,
    ::testing::Values(StepCase{"from_5_00_to_4_59", 0x0500, 0x0459, 0, false},
                      StepCase{"from_10_00_to_9_59", 0x1000, 0x0959, 0, false},
                      StepCase{"from_12_34_shown_2_33", 0x1234, 0x1233, 0, false},
                      StepCase{"from_0_00_to_99_59", 0x0000, 0x9959, 0, false},
                      StepCase{"onto_1_00_makes_the_object", 0x0101, 0x0100, 1, false},
                      StepCase{"from_1_00_to_0_59", 0x0100, 0x0059, 0, false},
                      StepCase{"onto_0_00_times_out", 0x0001, 0x0000, 1, true}),
    [](const ::testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });


// Through the tail sentinel from its first handler: frames 1-59 draw
// nothing, the 60th steps 5:00 to 4:59 and draws it.
TEST_F(Clock, FirstStepComesOnThe60thFrameAfterTheSentinelStarts) {
  // The run enters at the HUD handler, which the sentinel also holds, so frame 1 runs the
  // sentinel's first handler; from then on the handler stays sentinel_frame_pc.
  GameCall call = call_at(hud_handler_pc, 0, sentinel);
  // The 0x1234 counter is not kept: the count equals the frame number on frames 1 to 59, so the
  // first handler restarts it.
  prepare(call.wram, 0x0500, 0x1234, 0);
  call.wram.w24(sentinel + wram::obj_handler, hud_handler_pc);
  for (int frame = 1; frame <= 60; ++frame) {
    SCOPED_TRACE(frame);
    const GameRun run = sentinel_frame(*gm, call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r24(sentinel + wram::obj_handler), sentinel_frame_pc);
    if (frame < 60) {
      EXPECT_EQ(run.r16(wram::stage_clock), 0x0500);
      EXPECT_EQ(run.r16(sentinel + wram::sentinel_count), frame);
      expect_no_digits(run);
    } else {
      EXPECT_EQ(run.r16(wram::stage_clock), 0x0459);
      EXPECT_EQ(run.r16(sentinel + wram::sentinel_count), 0);
      expect_digits(run, 0x0459);
    }
  }
}

// 1:00 is made once, on the frame that first shows it; 60 frames later the
// clock shows 0:59 and makes nothing.
TEST_F(Clock, MakesTheOneMinuteObjectOnce) {
  // From 1:01 with the counter at 0: frame 60 steps to 1:00 and creates the object, and frame 120
  // steps to 0:59 and creates nothing more.
  GameCall call = clock_call(0x0101, 0);
  // Indexed by frame number 1 to 120; element 0 is never used.
  int objects_after[121] = {};
  for (int frame = 1; frame <= 120; ++frame) {
    call.pc24 = clock_pc;
    const GameRun run = gm->run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    objects_after[frame] = run.r16(create_count);
    call.wram.bytes() = run.wram;
  }
  EXPECT_EQ(objects_after[59], 0);
  EXPECT_EQ(objects_after[60], 1);
  EXPECT_EQ(objects_after[119], 1);
  EXPECT_EQ(objects_after[120], 1);
  EXPECT_EQ(call.wram.r16(wram::stage_clock), 0x0059);
}

struct HeldCase {
  const char* name;
  uint8_t flags;
  uint16_t clock;
  bool drawn;
  int objects;
  bool time_out;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class ClockHeld : public Clock, public ::testing::WithParamInterface<HeldCase> {};

// Frames with a flag of $90 do nothing; $41 redraws without counting or
// checking; $0C redraws and checks 1:00 and 0:00 without counting. The
// frame counter keeps its value.
TEST_P(ClockHeld, NeitherCountsNorStepsAndChecksOnlyWhereAllowed) {
  const HeldCase& c = GetParam();
  const GameCall call = clock_call(c.clock, 59, c.flags);
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::stage_clock), c.clock);
  EXPECT_EQ(run.r16(sentinel + wram::sentinel_count), 59);
  if (c.drawn)
    expect_digits(run, c.clock);
  else
    expect_no_digits(run);
  EXPECT_EQ(run.r16(create_count), c.objects);
  EXPECT_EQ(timed_out(run), c.time_out);
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(gm->yield_at_every_block(call));
}

// bit_10 at 0:00 shows that even the time-out check is skipped; bit_04 at 2:00 shows the check
// only acts on 1:00 or 0:00.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockHeld,
    ::testing::Values(HeldCase{"scene_switch_does_nothing", 0x80, 0x0100, false, 0, false},
                      HeldCase{"bit_10_does_nothing", 0x10, 0x0000, false, 0, false},
                      HeldCase{"paused_shows_the_clock", 0x40, 0x0234, true, 0, false},
                      HeldCase{"paused_at_0_00_does_not_time_out", 0x40, 0x0000, true, 0, false},
                      HeldCase{"bit_01_at_1_00_makes_nothing", 0x01, 0x0100, true, 0, false},
                      HeldCase{"bit_08_at_1_00_makes_the_object", 0x08, 0x0100, true, 1, false},
                      HeldCase{"bit_04_at_0_00_times_out", 0x04, 0x0000, true, 1, true},
                      HeldCase{"bit_04_at_2_00_only_draws", 0x04, 0x0200, true, 0, false}),
    [](const ::testing::TestParamInfo<HeldCase>& p) { return std::string(p.param.name); });

// While the $0C bits hold the clock at 1:00, each frame makes the object.
TEST_F(Clock, HeldAtOneMinuteMakesTheObjectEveryFrame) {
  // A counter of 10 keeps the clock from stepping, and flag 0x08 redraws and checks; create_count
  // goes 1, 2, 3 because the 1:00 check fires on every frame the clock shows 1:00.
  GameCall call = clock_call(0x0100, 10, 0x08);
  for (int frame = 1; frame <= 3; ++frame) {
    const GameRun run = gm->run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(create_count), frame);
    call.wram.bytes() = run.wram;
  }
}

// The active, hit and controlled bytes are written only to the player under test. A handler of 0
// means that player's record keeps its marker.
struct TimeOutCase {
  const char* name;
  uint8_t active;
  uint8_t hit;
  uint8_t controlled;
  uint32_t handler;    // after the time-out (0xC4AA00 + p: kept)
};

void PrintTo(const TimeOutCase& c, std::ostream* os) { *os << c.name; }

class ClockTimeOut : public Clock, public ::testing::WithParamInterface<TimeOutCase> {};

// Each of the four players, in turn as every kind, with the others out of play.
TEST_P(ClockTimeOut, HandsActiveUnhitPlayersTheirHandler) {
  const TimeOutCase& c = GetParam();
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    // Enters the time-out routine directly, with the clock already at 0:00.
    GameCall call = call_at(time_out_pc, 0, sentinel);
    prepare(call.wram, 0x0000, 0, 0);
    // Takes every player out of play and clears their control byte, so only player p's bytes can
    // change the result.
    for (int q = 0; q < 4; ++q) {
      call.wram.w8(player_record(q) + wram::player_active, 0);
      call.wram.w8(player_record(q) + wram::player_game_controlled, 0);
    }
    const uint16_t r = player_record(p);
    call.wram.w8(r + wram::player_active, c.active);
    call.wram.w8(r + wram::player_hit_flag, c.hit);
    call.wram.w8(r + wram::player_hit_flag + 1, 0xFE);  // the word's high byte is not looked at
    call.wram.w8(r + wram::player_game_controlled, c.controlled);
    const GameRun run = gm->run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(run.r24(player_record(q) + wram::obj_handler),
                q == p && c.handler ? c.handler : 0xC4AA00u + q);
    EXPECT_TRUE(timed_out(run));
    EXPECT_EQ(run.r16(create_count), 1);
    EXPECT_EQ(run.r24(create_handler), time_out_object);
    EXPECT_EQ(run.cpu.X, sentinel);
    EXPECT_TRUE(gm->differential(call));
    EXPECT_TRUE(gm->yield_at_every_block(call));
  }
}

// Active byte 2 still counts as in play, but only the value 1 counts as game-controlled or hit: 2
// in those bytes reads as human and not hit.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockTimeOut,
    ::testing::Values(TimeOutCase{"human", 1, 0, 0, human_time_out},
                      TimeOutCase{"game_controlled", 1, 0, 1, computer_time_out},
                      TimeOutCase{"controlled_value_2_is_human", 1, 0, 2, human_time_out},
                      TimeOutCase{"active_byte_2", 2, 0, 0, human_time_out},
                      TimeOutCase{"already_hit", 1, 1, 0, 0},
                      TimeOutCase{"hit_value_2_is_not_hit", 1, 2, 0, human_time_out},
                      TimeOutCase{"out_of_play", 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<TimeOutCase>& p) { return std::string(p.param.name); });

// After the time-out the sentinel's handler is the time-out's RTL: the
// clock never runs again (the stopped handler runs on the interpreter).
TEST_F(Clock, StaysStoppedAfterTheTimeOut) {
  // From 0:01 on the 60th frame, the first run steps to 0:00 and times out.
  GameCall call = clock_call(0x0001, 59);
  call.pc24 = clock_pc;
  const GameRun first = gm->run_body(call);
  ASSERT_TRUE(first.ok) << first.failure;
  call.wram.bytes() = first.wram;
  for (int frame = 0; frame < 3; ++frame) {
    // Later frames run through the sentinel: the clock stays 0:00, no second object appears, and
    // the handler stays stopped.
    const GameRun run = sentinel_frame(*gm, call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(wram::stage_clock), 0x0000);
    EXPECT_EQ(run.r16(create_count), 1);
    EXPECT_EQ(run.r24(sentinel + wram::obj_handler), clock_stopped_pc);
  }
}

// A full object pool: no object, the low word of far_ptr_50 one higher
// (wrapping at 16 bits), and the time-out goes on as usual.
TEST_F(Clock, CountsObjectsThatCouldNotBeMade) {
  // 0xFFFF checks the 16-bit wrap to 0x0000, with the bank byte 0xC7 left unchanged at +2.
  for (uint16_t before : {uint16_t{0x1234}, uint16_t{0xFFFF}}) {
    GameCall call = clock_call(0x0001, 59);
    // A nonzero pool_full makes the object creation fail.
    call.wram.w16(pool_full, 1);
    call.wram.w16(wram::far_ptr_50, before);
    call.wram.w8(wram::far_ptr_50 + 2, 0xC7);
    const GameRun run = gm->run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(wram::far_ptr_50), static_cast<uint16_t>(before + 1));
    EXPECT_EQ(run.r8(wram::far_ptr_50 + 2), 0xC7);
    EXPECT_TRUE(timed_out(run));
    // Players 0 and 1 from prepare still get their time-out handlers after the failed creation.
    EXPECT_EQ(run.r24(player_record(0) + wram::obj_handler), human_time_out);
    EXPECT_EQ(run.r24(player_record(1) + wram::obj_handler), computer_time_out);
    EXPECT_TRUE(gm->differential(call));
    EXPECT_TRUE(gm->yield_at_every_block(call));
  }
}

// m is the accumulator width on entry; full runs the creator with the pool full.
struct CreatorCase {
  const char* name;
  uint32_t pc24;
  uint8_t m;
  uint32_t handler;
  bool full;
};

void PrintTo(const CreatorCase& c, std::ostream* os) { *os << c.name; }

class ClockCreators : public Clock, public ::testing::WithParamInterface<CreatorCase> {};

TEST_P(ClockCreators, AskForTheirObjectAtOrder80) {
  const CreatorCase& c = GetParam();
  GameCall call = call_at(c.pc24, c.m, 0x0F80);
  call.wram.w16(pool_full, c.full ? 1 : 0);
  call.wram.w16(wram::far_ptr_50, 0x4321);
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r24(wram::new_object_handler), c.handler);
  EXPECT_EQ(run.r8(wram::new_object_order), 0x80);
  EXPECT_EQ(run.r24(create_handler), c.handler);
  // far_ptr_50 goes up by one only when the creation fails.
  EXPECT_EQ(run.r16(wram::far_ptr_50), c.full ? 0x4322 : 0x4321);
  // On failure Y points at overflow_record and carry is set; either way the creator returns with M
  // = 0.
  EXPECT_EQ(run.cpu.Y, c.full ? overflow_record : new_object);
  EXPECT_EQ(run.cpu.C, c.full ? 1 : 0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(gm->yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Clock, ClockCreators,
    ::testing::Values(CreatorCase{"one_minute", one_minute_creator_pc, 0, one_minute_object, false},
                      CreatorCase{"one_minute_pool_full", one_minute_creator_pc, 0, one_minute_object, true},
                      CreatorCase{"time_out", time_out_creator_pc, 1, time_out_object, false},
                      CreatorCase{"time_out_pool_full", time_out_creator_pc, 1, time_out_object, true}),
    [](const ::testing::TestParamInfo<CreatorCase>& p) { return std::string(p.param.name); });

// The lone returns and the inner entry, each in its variants.
TEST_F(Clock, ReturnsAndTheRedrawEntryMatchTheInterpreter) {
  // Both plain returns, each entered with either accumulator width.
  for (uint32_t pc : {clock_return_pc, nullsub_pc})
    for (uint8_t m : {uint8_t{0}, uint8_t{1}}) {
      const GameCall call = call_at(pc, m, sentinel);
      EXPECT_TRUE(gm->differential(call)) << std::hex << pc;
    }
  const GameCall fail = call_at(creation_failed_pc, 0, sentinel);
  EXPECT_TRUE(gm->differential(fail));
  for (uint16_t clock : {uint16_t{0x0100}, uint16_t{0x0000}, uint16_t{0x0937}}) {
    // The redraw entry draws whatever clock it is given (1:00, 0:00 or 9:37) and leaves the frame
    // counter at 17.
    const GameCall call = clock_call(clock, 17, 0, redraw_pc);
    const GameRun run = gm->run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    expect_digits(run, clock);
    EXPECT_EQ(run.r16(sentinel + wram::sentinel_count), 17);
    EXPECT_TRUE(gm->differential(call));
    EXPECT_TRUE(gm->yield_at_every_block(call));
  }
}

}  // namespace
