// The cut-scene screen: creating the cut-scene actor, its first frame (the
// ordinary and the alternative sequence), its steady handler, and the screen
// timer (its count, the Start skip and the scene it asks for).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/title/cutscene_support.h"

namespace {

using cutscene::drawn_flag;
using cutscene::entries_drawn;

// actor and timer are the two records handler_call puts in use in the pool. Record 0x1080 is left
// as the only free slot.
constexpr uint16_t actor = 0x1000;  // an ObjectSlot of object_slots
constexpr uint16_t timer = 0x1040;
// The addresses where SetUp plants the three AnimationScripts. The tests expect obj_anim_frames to
// hold address + 1, just past the frame-count byte.
constexpr uint32_t ordinary_animation = 0xC519CC;
constexpr uint32_t first_animation = 0xC51A17;
constexpr uint32_t second_animation = 0xC519D1;

class CutsceneScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    cutscene::plant_callees(gm);
    // Three AnimationScripts: frame count, one 4-byte frame record (its
    // duration byte last).
    gm.plant(ordinary_animation, {1, 0x00, 0x00, 0x00, 0x07});
    // Each script has its own duration byte (7, 5, 3), so obj_anim_timer alone shows which script
    // was loaded.
    gm.plant(first_animation, {1, 0x00, 0x00, 0x00, 0x05});
    gm.plant(second_animation, {1, 0x00, 0x00, 0x00, 0x03});
  }

  // A call of a handler with the record in X, as the object loop makes it.
  GameCall handler_call(uint32_t pc24, uint16_t record) {
    // Work RAM starts unmarked here, so a handler field the routine never writes reads back as 0.
    GameCall call = game_call(pc24, 0, 0);
    call.x = record;
    // Two records are in use and 0x1080 is free. The countdown test relies on the crumble-sound
    // object taking exactly that slot.
    sprites::prepare_pool(call.wram, {actor, timer}, {0x1080});
    // Every call starts from the same one-entry list, so entries_drawn and drawn_flag count only
    // what this run adds.
    sprites::prepare_draw_list(call.wram, cutscene::draw_head, 0xFF, cutscene::first_drawn);
    return call;
  }

  // Each test that uses this runs the call twice more: as a differential comparison, and with a
  // yield at every block. Both must agree.
  void expect_same_both_ways(const GameCall& call) {
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }

  GameMachine gm;
};

// ---- creating the actor ----

TEST_F(CutsceneScreen, CreatesTheActorWithItsFirstHandlerAndOrder) {
  GameCall call = game_call(0xC573EA, 0, 0);
  // Nothing is in use and two slots are free. The new actor is expected to take 0x1080, the first
  // free one.
  sprites::prepare_pool(call.wram, {}, {0x1080, 0x10C0});
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // Success shows as Y holding the new record and the carry clear, with a 16-bit accumulator on
  // return.
  EXPECT_EQ(run.cpu.Y, 0x1080);
  EXPECT_EQ(run.cpu.C, 0);
  EXPECT_EQ(run.cpu.M, 0);
  // The new actor's first handler is the first-frame routine, 0xC57409. It is also stored in
  // new_object_handler, with order 0x80 in new_object_order.
  EXPECT_EQ(run.r24(0x1080 + wram::obj_handler), 0xC57409u);
  EXPECT_EQ(run.r8(wram::new_object_order), 0x80);
  EXPECT_EQ(run.r24(wram::new_object_handler), 0xC57409u);
  expect_same_both_ways(call);
}

TEST_F(CutsceneScreen, NoFreeSlotLeavesTheOverflowSlotAndTheCarry) {
  GameCall call = game_call(0xC573EA, 0, 0);
  // An empty free list forces the failure path.
  sprites::prepare_pool(call.wram, {}, {});
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // On failure, Y points at overflow_slot and the carry is set. Record 0x1080 gets no link.
  EXPECT_EQ(run.cpu.Y, wram::overflow_slot);
  EXPECT_EQ(run.cpu.C, 1);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.r16(0x1080 + wram::obj_next), 0);  // nothing linked
  bool through_lone_rtl = false;
  // The failure path must run through 0xC56E91, the single 6-cycle block of bank_C5_6E91.
  for (const BlockVisit& b : run.blocks) through_lone_rtl |= b.pc24 == 0xC56E91;
  EXPECT_TRUE(through_lone_rtl);
  expect_same_both_ways(call);
}

TEST_F(CutsceneScreen, TheLoneReturnReturns) {
  GameCall call = game_call(0xC56E91, 0, 0);
  // The one-block return is entered directly, with a Y and carry as the failure path would leave
  // them. Only the two-way agreement is checked.
  call.y = 0x1C40;
  call.carry = 1;
  expect_same_both_ways(call);
}

// ---- the actor's first frame ----

TEST_F(CutsceneScreen, OrdinaryActorIsSetUpHandedOverAndDrawn) {
  GameCall call = handler_call(0xC57409, actor);
  // Previous level 0x67 selects the ordinary sequence. 0x68 selects the alternative one in the
  // next test.
  call.wram.w8(wram::previous_level, 0x67);
  // Marking 0x20 bytes from +0x0E with 0xEE makes every stored word visible. It also shows that
  // +0x10, lying between the stores at +0x0E and +0x11, stays untouched.
  call.wram.fill(actor + 0x0E, 0x20, 0xEE);  // the stores clear the bytes above
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const GameWram w = wram_of(run);
  EXPECT_EQ(w.r16(actor + 0x0E), 0x0C30);
  EXPECT_EQ(w.r16(actor + 0x1E), 0x0008);
  EXPECT_EQ(w.r16(actor + 0x11), 0x007C);
  EXPECT_EQ(w.r16(actor + 0x14), 0x0059);
  EXPECT_EQ(w.r8(actor + 0x10), 0xEE);  // sub-pixel bytes untouched
  // After set-up, the actor is handed to the steady handler 0xC57444 with the ordinary script's
  // first frame and its duration 7 loaded.
  EXPECT_EQ(w.r24(actor + wram::obj_handler), 0xC57444u);
  EXPECT_EQ(w.r24(actor + wram::obj_anim_frames), ordinary_animation + 1);
  EXPECT_EQ(w.r8(actor + wram::obj_anim_timer), 0x07);
  ASSERT_EQ(entries_drawn(w), 1);
  EXPECT_EQ(drawn_flag(w, 0), 0x00);  // animated
  EXPECT_EQ(w.r16(cutscene::music_mark), 0);
  expect_same_both_ways(call);
}

TEST_F(CutsceneScreen, AfterLevel68TheAlternativeSequenceStarts) {
  GameCall call = handler_call(0xC57409, actor);
  call.wram.w8(wram::previous_level, 0x68);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const GameWram w = wram_of(run);
  EXPECT_EQ(w.r16(cutscene::music_mark), 0x001B);  // song $1B
  // The alternative sequence starts a count of 0x17F frames and hands the actor to the countdown
  // handler 0xC57473.
  EXPECT_EQ(w.r16(actor + wram::cutscene_first_frames), 0x017F);
  EXPECT_EQ(w.r24(actor + wram::obj_handler), 0xC57473u);
  EXPECT_EQ(w.r24(actor + wram::obj_anim_frames), first_animation + 1);
  EXPECT_EQ(w.r16(actor + 0x0E), 0x0C30);
  EXPECT_EQ(w.r16(actor + 0x11), 0x007C);
  ASSERT_EQ(entries_drawn(w), 1);
  EXPECT_EQ(drawn_flag(w, 0), 0x00);
  expect_same_both_ways(call);
}

// The later frames of the alternative sequence run the cartridge's code at
// $C5:7473 (the interpreter): the second animation starts when the count
// reaches 0, with the crumble sound (its argument $0090) and the next handler.
TEST_F(CutsceneScreen, TheCountdownSwitchesToTheSecondAnimationAtZero) {
  struct Case {
    uint16_t left;
    bool switches;
  };
  // A count of 2 becomes 1 with no switch. A count of 1 becomes 0, and that same run switches
  // handler, script and sound.
  for (const Case c : {Case{2, false}, Case{1, true}}) {
    GameCall call = handler_call(0xC57473, actor);
    call.wram.w16(actor + wram::cutscene_first_frames, c.left);
    const GameRun run = gm.run_interpreter(call);
    ASSERT_TRUE(run.ok) << run.failure;
    const GameWram w = wram_of(run);
    EXPECT_EQ(w.r16(actor + wram::cutscene_first_frames), c.left - 1);
    // 0 means the handler and script fields, never set by handler_call, were not written in a
    // frame without the switch.
    EXPECT_EQ(w.r24(actor + wram::obj_handler), c.switches ? 0xC574A5u : 0u) << c.left;
    EXPECT_EQ(w.r24(actor + wram::obj_anim_frames), c.switches ? second_animation + 1 : 0u);
    // The crumble-sound object takes the free slot, +$12 = dp $40 = $0090.
    EXPECT_EQ(w.r16(0x1080 + wram::crumble_argument), c.switches ? 0x0090 : 0x0000);
    ASSERT_EQ(entries_drawn(w), 1);
    EXPECT_EQ(drawn_flag(w, 0), 0x00);
  }
}

TEST_F(CutsceneScreen, SecondAnimationStartsInFrame0x180CountingTheSetUpFrame) {
  GameCall call = handler_call(0xC57409, actor);
  call.wram.w8(wram::previous_level, 0x68);
  GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  int frame = 1;
  // Frame 1 is the set-up frame, which leaves the count at 0x17F. Each countdown frame removes
  // one, and the frame that takes it from 1 to 0 switches. So the switch falls in frame 1 + 0x17F
  // = 0x180. The 0x200 bound stops the loop if the switch never comes.
  while (run.r24(actor + wram::obj_handler) == 0xC57473u && frame < 0x200) {
    GameCall next = handler_call(0xC57473, actor);
    // The previous run's work RAM carries the count and fields forward. The draw list is then
    // reset, as handler_call does for a fresh frame.
    next.wram.bytes() = run.wram;
    sprites::prepare_draw_list(next.wram, cutscene::draw_head, 0xFF, cutscene::first_drawn);
    run = gm.run_interpreter(next);
    ASSERT_TRUE(run.ok) << run.failure;
    ++frame;
    ASSERT_EQ(entries_drawn(wram_of(run)), 1) << frame;
  }
  EXPECT_EQ(frame, 0x180);
  EXPECT_EQ(run.r24(actor + wram::obj_handler), 0xC574A5u);
}

TEST_F(CutsceneScreen, SteadyHandlerDrawsAnimated) {
  GameCall call = handler_call(0xC57444, actor);
  // The y pixel the set-up frame stores (0x0059) is given to the steady handler before it draws.
  call.wram.w16(actor + wram::obj_y_pixel, 0x0059);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const GameWram w = wram_of(run);
  ASSERT_EQ(entries_drawn(w), 1);
  EXPECT_EQ(drawn_flag(w, 0), 0x00);
  // The added draw entry must name the actor's record as its object.
  EXPECT_EQ(w.r16(cutscene::first_drawn + wram::draw_entry_object), actor);
  expect_same_both_ways(call);
}

// ---- the screen timer ----

struct TimerCase {
  const char* what;
  // count and length are the timer record's words at +$10 and +$12. ends and next_scene give the
  // expected outcome.
  uint16_t count;       // +$10 before the run
  uint16_t length;      // +$12
  uint16_t pressed[4];  // joypad_pressed, players 1-4
  uint8_t previous_scene;
  bool ends;
  uint8_t next_scene;  // when it ends
};

// Lets gtest print a case by its description instead of its bytes.
void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.what; }

class ScreenTimer : public CutsceneScreen, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(ScreenTimer, CountsAndEnds) {
  const TimerCase& c = GetParam();
  GameCall call = handler_call(0xC5767D, timer);
  call.wram.w16(timer + wram::screen_timer_count, c.count);
  call.wram.w16(timer + wram::screen_timer_length, c.length);
  for (int p = 0; p < 4; ++p) call.wram.w16(wram::joypad_pressed + 2 * p, c.pressed[p]);
  call.wram.w8(wram::previous_scene, c.previous_scene);
  // next_scene is preset to 0x77 so that a run which does not end leaves a visible unchanged
  // value.
  call.wram.w8(wram::next_scene, 0x77);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const GameWram w = wram_of(run);
  // The count goes up by one in every run. The cast makes 0xFFFF + 1 compare as 0, as in the
  // length-0 case.
  EXPECT_EQ(w.r16(timer + wram::screen_timer_count), static_cast<uint16_t>(c.count + 1));
  EXPECT_EQ(w.r8(wram::next_scene), c.ends ? c.next_scene : 0x77);
  EXPECT_EQ(w.r16(cutscene::fade_mark), c.ends ? 1 : 0);
  // Deleted: the timer's record is out of object_list.
  EXPECT_EQ(w.r16(actor + wram::obj_next), c.ends ? wram::tail_sentinel : timer);
  EXPECT_TRUE(list_links_agree(w));
  expect_same_both_ways(call);
}

// Only bit 0x1000 ends the screen. The 0xEF00 case sets every other high bit in all four pads and
// does not end it.
constexpr uint16_t start = 0x1000;  // Start in a pad word's high byte

// Count 299 with length 300 becomes 300, reaches the length and ends. The next scene is then
// previous + 1 (0x12 to 0x13, 0x30 to 0x31), except that 0x31 and 0xFF give 0. Start counts only
// once the count reaches 128 (127 before the run), and length 0x0500 bars Start altogether. With
// length 0, the count ends the screen only after wrapping from 0xFFFF to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenTimer,
    ::testing::Values(
        TimerCase{"count below the length, no Start", 10, 300, {0, 0, 0, 0}, 0x12, false, 0},
        TimerCase{"count reaches the length", 299, 300, {0, 0, 0, 0}, 0x12, true, 0x13},
        TimerCase{"previous scene $31 gives scene 0", 299, 300, {0, 0, 0, 0}, 0x31, true, 0x00},
        TimerCase{"previous scene $FF wraps to 0", 299, 300, {0, 0, 0, 0}, 0xFF, true, 0x00},
        TimerCase{"previous scene $30 gives $31", 299, 300, {0, 0, 0, 0}, 0x30, true, 0x31},
        TimerCase{"Start ignored in run 127", 126, 300, {start, 0, 0, 0}, 0x12, false, 0},
        TimerCase{"Start ends the screen in run 128", 127, 300, {start, 0, 0, 0}, 0x12, true, 0x13},
        TimerCase{"Start of player 4 counts", 200, 300, {0, 0, 0, start}, 0x05, true, 0x06},
        TimerCase{"Start of player 3 with Down of player 1", 200, 300, {0x0400, 0, start, 0}, 0x05, true, 0x06},
        TimerCase{"other high buttons do not end it", 200, 300, {0xEF00, 0xEF00, 0xEF00, 0xEF00}, 0x05, false, 0},
        TimerCase{"low-byte buttons (A, X, L, R) do not end it", 200, 300, {0x00FF, 0x00F0, 0, 0}, 0x05, false, 0},
        TimerCase{"length $0500 bars Start", 700, 0x0500, {start, start, start, start}, 0x12, false, 0},
        TimerCase{"length $0500 still ends by the count", 0x04FF, 0x0500, {0, 0, 0, 0}, 0x12, true, 0x13},
        TimerCase{"the count comes first in a Start frame", 299, 300, {start, 0, 0, 0}, 0x31, true, 0x00},
        TimerCase{"length 0 is reached after the count wraps", 0xFFFF, 0, {0, 0, 0, 0}, 0x40, true, 0x41},
        TimerCase{"length 0 with a small count: not before the wrap", 5, 0, {0, 0, 0, 0}, 0x40, false, 0},
        TimerCase{"Start with a length below the count", 500, 100, {0, start, 0, 0}, 0x40, true, 0x41}));

// Driven frame by frame from a count of 0: with no Start the screen ends in
// run L; Start held from run 1 ends it in run 128.
TEST_F(CutsceneScreen, TimerRunsUntilItsLength) {
  // The count starts at 0 and length is 200, so run N leaves the count at N. Without Start, the
  // screen ends in run 200. Start held in player 2's word ends it in run 128.
  for (const bool start_pressed : {false, true}) {
    GameCall call = handler_call(0xC5767D, timer);
    call.wram.w16(timer + wram::screen_timer_length, 200);
    if (start_pressed) call.wram.w16(wram::joypad_pressed + 2, start);
    int run_number = 0;
    for (;;) {
      ++run_number;
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      if (run.r16(cutscene::fade_mark) == 1) break;
      ASSERT_LT(run_number, 300);
      // Carries the run's work RAM into the next run, so that the count accumulates. The pad word
      // stays as planted.
      call.wram.bytes() = run.wram;
    }
    EXPECT_EQ(run_number, start_pressed ? 128 : 200);
  }
}

}  // namespace
