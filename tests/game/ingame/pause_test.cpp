// Pause: the toggle test against a model of its rules over generated
// states, the handler's paths and the overlay's scroll against the
// interpreter, and pause and unpause driven frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "caption_pause_support.h"
#include "game/wram.h"
#include "support/game_harness.h"

namespace caption_pause {
namespace {

// These are the pause object's state word and scroll word, as absolute work-RAM addresses.
constexpr uint32_t state_cell = pause_object + wram::pause_state;
constexpr uint32_t scroll_cell = pause_object + wram::pause_scroll;
// These are bits of the high byte of a newly pressed word. The model tests both at once with $30.
constexpr uint8_t start_button = 0x10;
constexpr uint8_t select_button = 0x20;

// The work RAM of a stage in play: game mode 2, scene 3, player 1 in play.
GameWram stage_in_play() {
  GameWram w;
  w.w8(wram::game_mode, 2);
  w.w8(wram::current_scene, 3);
  // Offset 4 non-zero marks slot 0 as taking part, so the toggle has a slot to look at.
  w.w8(player_record(0) + 4, 0xFF);
  // $03FF is the closed rest position that closing clamps to.
  w.w16(scroll_cell, 0x03FF);
  w.w16(wram::pause_bg3_scroll, 0x03FF);
  return w;
}

// Only the high byte of slot k's word is written, at joypad_pressed + 1 + 2k; for k = 3 that is
// +7.
void press(GameWram& w, int k, uint8_t buttons) { w.w8(wram::joypad_pressed + 1 + 2 * static_cast<uint32_t>(k), buttons); }

GameCall handler_call(const GameWram& w) {
  // The handler is entered with M = 0, while the toggle test below is entered with M = 1.
  GameCall call = game_call(handle_pause_pc, 0, 0);
  call.x = pause_object;
  call.wram = w;
  return call;
}

GameCall toggle_call(const GameWram& w) {
  GameCall call = game_call(should_toggle_pc, 1, 0);
  call.x = pause_object;
  // Y is given a pattern so a change to it would show.
  call.y = 0x7777;
  call.wram = w;
  return call;
}

class Pause : public ::testing::Test {
 protected:
  void SetUp() override { plant_common(gm); }
  GameMachine gm;
};

// ---- the toggle test ----

// The rules: refused by flag bit 2, a game mode other than 2 and 3 and the
// scenes $34-$36; else the first slot k (+$07, or else +$04, non-zero) whose
// newly pressed high byte holds Start or Select; dp $40 counts the slots
// passed over.
struct ToggleAnswer {
  bool toggle;
  uint8_t passed;  // dp $40, when the slots were looked at
  bool looked;
};

// The refusals are checked in order: flag bit 2, then the game mode, then the scene. None of them
// looks at the slots, so looked stays false. Otherwise passed is the index of the first slot that
// both takes part and has Start or Select. For example, presses in slots 1 and 3 with both taking
// part give toggle with passed = 1.
ToggleAnswer toggle_model(const GameWram& w) {
  if (w.r8(wram::game_state_flags) & 0x04) return {false, 0, false};
  const uint8_t mode = w.r8(wram::game_mode);
  if (mode != 2 && mode != 3) return {false, 0, false};
  const uint8_t scene_number = w.r8(wram::current_scene);
  if (scene_number >= 0x34 && scene_number <= 0x36) return {false, 0, false};
  for (int k = 0; k < 4; ++k) {
    // A slot takes part through either byte; +7 alone is enough, as the game-controlled case
    // shows.
    const bool takes_part = w.r8(player_record(k) + 7) != 0 || w.r8(player_record(k) + 4) != 0;
    if (takes_part && (w.r8(wram::joypad_pressed + 1 + 2 * static_cast<uint32_t>(k)) & 0x30) != 0)
      return {true, static_cast<uint8_t>(k), true};
  }
  // All four slots were passed over, so dp $40 ends at 4.
  return {false, 4, true};
}

struct ToggleCase {
  const char* name;
  void (*prepare)(GameWram&);
};

void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class ToggleTest : public Pause, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleTest, AsTheRulesSay) {
  GameWram w = stage_in_play();
  // $99 is planted so a refused case can be seen to leave dp $40 unwritten.
  w.w8(wram::pause_slots_passed, 0x99);
  GetParam().prepare(w);
  const GameCall call = toggle_call(w);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const ToggleAnswer a = toggle_model(w);
  // The carry flag carries the toggle answer.
  EXPECT_EQ(run.cpu.C != 0, a.toggle);
  EXPECT_EQ(run.r8(wram::pause_slots_passed), a.looked ? a.passed : 0x99);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.X, pause_object);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToggleTest,
    ::testing::Values(
        ToggleCase{"StartOfPlayer1", [](GameWram& w) { press(w, 0, start_button); }},
        ToggleCase{"SelectOfPlayer1", [](GameWram& w) { press(w, 0, select_button); }},
        ToggleCase{"OtherButtons", [](GameWram& w) { press(w, 0, 0xCF); }},
        ToggleCase{"NoPress", [](GameWram&) {}},
        ToggleCase{"SlotOutOfPlay", [](GameWram& w) { press(w, 1, start_button); }},
        ToggleCase{"GameControlledSlot",
                   [](GameWram& w) {
                     // Here +7 alone makes slot 2 take part; slots 0 and 1 are passed, so passed =
                     // 2.
                     w.w8(player_record(2) + 7, 1);
                     press(w, 2, start_button);
                   }},
        ToggleCase{"TwoPlayersLowestFirst",
                   [](GameWram& w) {
                     // Slot 0 takes part but presses nothing, so slot 1 is the first with a press
                     // and passed = 1, even though slot 3 also pressed.
                     w.w8(player_record(3) + 4, 0xFF);
                     press(w, 3, start_button);
                     w.w8(player_record(1) + 4, 0xFF);
                     press(w, 1, select_button);
                   }},
        ToggleCase{"Player4Only",
                   [](GameWram& w) {
                     // Slot 3's +4 is 1, not $FF; any non-zero value counts.
                     w.w8(player_record(3) + 4, 1);
                     press(w, 3, select_button | start_button);
                   }},
        ToggleCase{"RefusedByFlagBit2",
                   [](GameWram& w) {
                     w.w8(wram::game_state_flags, 0x04);
                     press(w, 0, start_button);
                   }},
        ToggleCase{"GameMode3",
                   [](GameWram& w) {
                     w.w8(wram::game_mode, 3);
                     press(w, 0, start_button);
                   }},
        ToggleCase{"GameMode1",
                   [](GameWram& w) {
                     w.w8(wram::game_mode, 1);
                     press(w, 0, start_button);
                   }},
        ToggleCase{"GameMode0",
                   [](GameWram& w) {
                     w.w8(wram::game_mode, 0);
                     press(w, 0, start_button);
                   }},
        ToggleCase{"Scene33",
                   [](GameWram& w) {
                     // $33 and $37 sit just outside the refused range $34-$36.
                     w.w8(wram::current_scene, 0x33);
                     press(w, 0, start_button);
                   }},
        ToggleCase{"Scene34",
                   [](GameWram& w) {
                     w.w8(wram::current_scene, 0x34);
                     press(w, 0, start_button);
                   }},
        ToggleCase{"Scene35",
                   [](GameWram& w) {
                     w.w8(wram::current_scene, 0x35);
                     press(w, 0, start_button);
                   }},
        ToggleCase{"Scene36",
                   [](GameWram& w) {
                     w.w8(wram::current_scene, 0x36);
                     press(w, 0, start_button);
                   }},
        ToggleCase{"Scene37",
                   [](GameWram& w) {
                     w.w8(wram::current_scene, 0x37);
                     press(w, 0, start_button);
                   }}),
    [](const ::testing::TestParamInfo<ToggleCase>& p) { return std::string(p.param.name); });

// Generated states: flags, modes, scenes, the four slots' bytes and presses.
TEST_F(Pause, ToggleTestAgainstTheModelOverGeneratedStates) {
  // This is the familiar linear congruential step, taking bits 16-23 as the byte. The fixed seed
  // gives the same 150 states on every run.
  uint32_t seed = 0x2468ACE1u;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int n = 0; n < 150; ++n) {
    GameWram w = stage_in_play();
    // $0C mixes bit 2, which refuses, with bit 3, which the model says does not.
    w.w8(wram::game_state_flags, next() & 0x0C);
    w.w8(wram::game_mode, next() & 3);
    // Scenes $32-$39 straddle the refused $34-$36.
    w.w8(wram::current_scene, static_cast<uint8_t>(0x32 + (next() & 7)));
    for (int k = 0; k < 4; ++k) {
      // Each slot takes part through +4 about a quarter of the time and through +7 about a
      // quarter, so both tests and slots that take no part all occur.
      w.w8(player_record(k) + 4, (next() & 3) == 0 ? 0xFF : 0);
      w.w8(player_record(k) + 7, (next() & 3) == 0 ? 1 : 0);
      // Presses keep only the high nibble, which holds Start, Select and the two bits above them.
      press(w, k, next() & 0xF0);
    }
    const GameCall call = toggle_call(w);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    const ToggleAnswer a = toggle_model(w);
    ASSERT_EQ(run.cpu.C != 0, a.toggle) << "state " << n;
    // After a refusal, dp $40 holds whatever stage_in_play left there, so it is compared only when
    // the slots were looked at.
    if (a.looked) {
      ASSERT_EQ(run.r8(wram::pause_slots_passed), a.passed) << "state " << n;
    }
    // The interpreter comparison runs on every tenth state, 15 of the 150.
    if (n % 10 == 0) {
      ASSERT_TRUE(gm.differential(call)) << "state " << n;
    }
  }
}

// ---- the handler ----

struct HandlerCase {
  const char* name;
  void (*prepare)(GameWram&);
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class HandlerPaths : public Pause, public ::testing::WithParamInterface<HandlerCase> {};

// The outcome of each path is checked only by agreement with the interpreter and by yielding at
// every block; the frame tests below check the values.
TEST_P(HandlerPaths, BodyAgainstTheInterpreter) {
  GameWram w = stage_in_play();
  GetParam().prepare(w);
  const GameCall call = handler_call(w);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HandlerPaths,
    ::testing::Values(
        HandlerCase{"Idle", [](GameWram& w) { w.w8(wram::game_state_flags, 0x10); }},
        HandlerCase{"NoToggle", [](GameWram&) {}},
        HandlerCase{"PauseBegins", [](GameWram& w) { press(w, 0, start_button); }},
        HandlerCase{"PlayResumes",
                    [](GameWram& w) {
                      // Flags $41 mean paused, with the overlay at rest fully open at $0428, so
                      // Select takes the resume path.
                      w.w8(wram::game_state_flags, 0x41);
                      w.w16(scroll_cell, 0x0428);
                      press(w, 0, select_button);
                    }},
        HandlerCase{"Opening",
                    [](GameWram& w) {
                      w.w8(state_cell, 1);
                      // $0422 + 5 = $0427 is still below $0428, so opening goes on.
                      w.w16(scroll_cell, 0x0422);
                    }},
        HandlerCase{"Opened",
                    [](GameWram& w) {
                      w.w8(state_cell, 1);
                      // $0427 + 5 = $042C reaches $0428, so the scroll clamps and the state word
                      // is cleared.
                      w.w16(scroll_cell, 0x0427);
                    }},
        HandlerCase{"Closing",
                    [](GameWram& w) {
                      w.w8(state_cell, 2);
                      // $0428 − 5 = $0423, so closing goes on.
                      w.w16(scroll_cell, 0x0428);
                    }},
        HandlerCase{"Closed",
                    [](GameWram& w) {
                      w.w8(state_cell, 2);
                      // $03FF − 5 = $03FA falls below $03FF, so the scroll clamps to $03FF and
                      // closing ends.
                      w.w16(scroll_cell, 0x03FF);
                    }}),
    [](const ::testing::TestParamInfo<HandlerCase>& p) { return std::string(p.param.name); });

TEST_F(Pause, ScrollStepAndLoneReturnEnteredDirectly) {
  for (const uint8_t state : {1, 2, 3}) {
    // The wrap cases show the unsigned compares. Opening from $FFFE gives $0003, which is below
    // $0428, so it moves on. Closing from $0002 gives $FFFD, which is not below $03FF, so it stays
    // there. $0423 + 5 = $0428 ends, because the opening compare includes equality.
    for (const uint16_t scroll : {0x03FF, 0x0400, 0x0423, 0x0424, 0x0428, 0xFFFE, 0x0002}) {
      GameWram w = stage_in_play();
      w.w8(state_cell, state);
      // With $80 in the state's high byte, a step that does not end keeps it, giving $8000 |
      // state, while an ending step clears the whole word.
      w.w8(state_cell + 1, 0x80);
      w.w16(scroll_cell, scroll);
      GameCall call = game_call(animate_pause_pc, 1, 0);
      call.x = pause_object;
      call.wram = w;
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      // Bit 0 of the state word picks the direction; the clamps are unsigned.
      const bool opening = (state & 1) != 0;
      const uint16_t moved = static_cast<uint16_t>(opening ? scroll + 5 : scroll - 5);
      const bool ends = opening ? moved >= 0x0428 : moved < 0x03FF;
      const uint16_t expected = ends ? (opening ? 0x0428 : 0x03FF) : moved;
      EXPECT_EQ(run.r16(scroll_cell), expected) << int{state} << " " << std::hex << scroll;
      EXPECT_EQ(run.r16(wram::pause_bg3_scroll), expected) << int{state} << " " << std::hex << scroll;
      EXPECT_EQ(run.r16(state_cell), ends ? 0 : 0x8000 | state) << int{state} << " " << std::hex << scroll;
      EXPECT_EQ(run.cpu.M, 0);
      EXPECT_TRUE(gm.differential(call));
      EXPECT_TRUE(gm.yield_at_every_block(call));
    }
  }
  // The lone return entered by itself must leave A as it was.
  GameCall call = game_call(pause_return_pc, 1, 0);
  call.a = 0x1234;
  call.x = pause_object;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.A, 0x1234);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(Pause, EachIdleFlagFreezesTheObject) {
  // $D8 sets all three idle bits together with the paused bit $40.
  for (const uint8_t flags : {0x80, 0x10, 0x08, 0xD8}) {
    GameWram w = stage_in_play();
    w.w8(wram::game_state_flags, flags);
    w.w8(state_cell, 1);
    w.w16(scroll_cell, 0x0404);
    press(w, 0, start_button);
    const GameRun run = gm.run_body(handler_call(w));
    ASSERT_TRUE(run.ok) << run.failure;
    // Nothing but the caller's return address on the stack page is written.
    std::vector<uint8_t> left = run.wram;
    // These three bytes are the caller's return address on the stack page; they are copied back
    // from w so that any other change fails the compare.
    for (uint32_t i = 0x01EE; i <= 0x01F0; ++i) left[i] = w.bytes()[i];
    EXPECT_TRUE(left == w.bytes()) << std::hex << int{flags};
    EXPECT_EQ(run.r8(wram::game_state_flags), flags);
    EXPECT_EQ(run.r8(state_cell), 1);
    EXPECT_EQ(run.r16(scroll_cell), 0x0404);
    // The BG3 scroll copy stays at $03FF while the object's scroll sits at $0404, which shows the
    // frozen object copied nothing.
    EXPECT_EQ(run.r16(wram::pause_bg3_scroll), 0x03FF);
    EXPECT_TRUE(sound_requests(run).empty());
    EXPECT_EQ(run.cpu.M, 1);
  }
}

// ---- pause and unpause frame by frame ----

// One frame of the object loop for the pause object: the handler on the
// work RAM the last frame left, with the presses of this frame.
GameRun pause_frame(GameMachine& gm, GameWram& w, uint8_t player1_pressed) {
  // Only slot 0's press byte is rewritten, replacing the last frame's. The run's work RAM is
  // stored back into w so the next frame continues from it.
  press(w, 0, player1_pressed);
  const GameCall call = handler_call(w);
  GameRun run = gm.run_body(call);
  EXPECT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(gm.differential(call));
  w.bytes() = run.wram;
  return run;
}

TEST_F(Pause, PauseAndUnpauseFrameByFrame) {
  GameWram w = stage_in_play();
  // Bit 0 is set, and pausing adds $40, giving $41.
  w.w8(wram::game_state_flags, 0x01);
  w.w16(wram::pause_bg3_scroll, 0x03FF);
  // The frame of the press: paused at once, sound $0E, the overlay starts.
  GameRun run = pause_frame(gm, w, start_button);
  EXPECT_EQ(run.r8(wram::game_state_flags), 0x41);
  EXPECT_EQ(run.r8(state_cell), 1);
  EXPECT_EQ(run.r8(state_cell + 1), 0);
  // The press frame does not move the scroll; the first step of 5 comes on the next frame.
  EXPECT_EQ(run.r16(scroll_cell), 0x03FF);
  EXPECT_EQ(sound_requests(run), std::vector<uint16_t>{0x140E});
  EXPECT_TRUE(run.writes.empty());  // no register, no VRAM: the text stays as the set-up wrote it
  // Opening: a press while the overlay moves is ignored.
  for (const uint16_t v : {0x0404, 0x0409, 0x040E, 0x0413, 0x0418, 0x041D, 0x0422, 0x0427, 0x0428}) {
    run = pause_frame(gm, w, v == 0x0413 ? start_button : 0);
    EXPECT_EQ(run.r16(wram::pause_bg3_scroll), v);
    EXPECT_EQ(run.r16(scroll_cell), v);
    EXPECT_EQ(run.r8(wram::game_state_flags), 0x41);
    EXPECT_TRUE(run.writes.empty());
  }
  // The whole state word is cleared once the opening is clamped.
  EXPECT_EQ(run.r16(state_cell), 0);
  // Paused and still: nothing moves while nobody presses.
  for (int i = 0; i < 3; ++i) {
    run = pause_frame(gm, w, 0);
    EXPECT_EQ(run.r16(wram::pause_bg3_scroll), 0x0428);
    EXPECT_EQ(run.r8(wram::game_state_flags), 0x41);
  }
  // Select resumes: play at once, no sound, the overlay closes from $0428.
  run = pause_frame(gm, w, select_button);
  EXPECT_EQ(run.r8(wram::game_state_flags), 0x01);
  EXPECT_EQ(run.r8(state_cell), 2);
  EXPECT_EQ(run.r16(scroll_cell), 0x0428);
  // The list still holds only the pause's request, so resuming adds no sound.
  EXPECT_EQ(sound_requests(run), std::vector<uint16_t>{0x140E});
  // Steps of 5 run down from $0428 through $0400; the ninth, $03FB, is clamped to $03FF. The
  // Select pressed at $0419 is ignored.
  for (const uint16_t v : {0x0423, 0x041E, 0x0419, 0x0414, 0x040F, 0x040A, 0x0405, 0x0400, 0x03FF}) {
    run = pause_frame(gm, w, v == 0x0419 ? select_button : 0);
    EXPECT_EQ(run.r16(wram::pause_bg3_scroll), v);
    EXPECT_EQ(run.r8(wram::game_state_flags), 0x01);
  }
  // The ninth step falls below $03FF: clamped, and the overlay is at rest.
  EXPECT_EQ(run.r16(state_cell), 0);
  EXPECT_EQ(sound_requests(run), std::vector<uint16_t>{0x140E});
  // A later press pauses again.
  run = pause_frame(gm, w, start_button);
  EXPECT_EQ(run.r8(wram::game_state_flags), 0x41);
  // The second pause adds a second $140E to the list the first one left.
  EXPECT_EQ(sound_requests(run), (std::vector<uint16_t>{0x140E, 0x140E}));
}

TEST_F(Pause, ExactlyClosedDoesNotEndTheClosing) {
  GameWram w = stage_in_play();
  w.w8(wram::game_state_flags, 0x00);
  w.w8(state_cell, 2);
  w.w16(scroll_cell, 0x0404);
  // $0404 − 5 = $03FF is not below $03FF, so this frame only moves the scroll and the state stays
  // 2. The next frame's $03FA clamps and ends the closing.
  GameRun run = pause_frame(gm, w, 0);
  EXPECT_EQ(run.r16(wram::pause_bg3_scroll), 0x03FF);
  EXPECT_EQ(run.r8(state_cell), 2);
  run = pause_frame(gm, w, 0);
  EXPECT_EQ(run.r16(wram::pause_bg3_scroll), 0x03FF);
  EXPECT_EQ(run.r16(state_cell), 0);
  EXPECT_EQ(run.cpu.M, 0);
}

TEST_F(Pause, TwoPlayersInOneFrameGiveOneToggle) {
  GameWram w = stage_in_play();
  // Slot 1 takes part through +7 and also presses Start, while slot 0 presses Start below.
  w.w8(player_record(1) + 7, 1);
  press(w, 1, start_button);
  const GameRun run = pause_frame(gm, w, start_button);
  // Starting from flags 0, a single toggle sets only $40, and dp $40 = 0 shows that slot 0
  // answered first.
  EXPECT_EQ(run.r8(wram::game_state_flags), 0x40);
  EXPECT_EQ(run.r8(wram::pause_slots_passed), 0);
  EXPECT_EQ(sound_requests(run), std::vector<uint16_t>{0x140E});
}

}  // namespace
}  // namespace caption_pause
