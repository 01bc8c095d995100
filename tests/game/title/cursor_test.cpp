// The title cursor: its set-up, the slide and first-show waits, the menu
// loop (first press, idle timer, sound-test combination, Start, moves) run
// by its body and, from the frame after the first press, on the
// interpreter; and the whole title's frame sequence with the background.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"
#include "title_support.h"

namespace {

using namespace title;

// The cursor object's record; run_title runs the background record `bg` beside it in the same
// frames.
constexpr uint16_t cur = record_c;
constexpr uint16_t bg = record_a;
constexpr uint16_t entry_x = 0x0070;  // entry 0's x word in the menu table
// The y words of menu entries 0 to 2. A cursor that moves ends at the chosen entry's word minus 3;
// for example, entry 1 gives 0x0098 - 3 = 0x0095.
constexpr uint16_t entry_y[3] = {0x0080, 0x0098, 0x00B0};
// Planted at demo_scene_list. The demo cases expect next_scene to become its first byte, 0x2A.
const std::vector<uint8_t> demo_list = {0x2A, 0x2B, 0x00};

class TitleCursor : public ::testing::Test {
 protected:
  // Runs before every test. It plants the services, three 8-byte menu rows and the demo list, so
  // every case reads the same cartridge table.
  void SetUp() override {
    plant_services(gm);
    for (uint32_t row = 0; row < 3; ++row) {
      // Each row holds word 0 = 0x6100 + row, word 2 = x and word 4 = y. Only entry 0's x is
      // checked: the set-up places the cursor at 0x70 - 0x48 = 0x28.
      gm.plant_word(menu_items + 8 * row + 0, static_cast<uint16_t>(0x6100 + row));
      gm.plant_word(menu_items + 8 * row + 2, static_cast<uint16_t>(entry_x + 0x10 * row));
      gm.plant_word(menu_items + 8 * row + 4, entry_y[row]);
    }
    gm.plant(demo_scene_list, demo_list);
  }
  // A cursor object with the given handler; timers and index as given.
  static GameWram cursor_state(uint32_t handler, uint16_t index = 0, uint16_t idle = 0x0460) {
    GameWram w;
    // The fill byte 0x5D marks bytes the handler must not touch; for example, +0x10 is checked to
    // stay 0x5D after the set-up.
    w.fill(cur, wram::object_slot_size, 0x5D);
    w.w24(cur + wram::obj_handler, handler);
    w.w16(cur + wram::cursor_index, index);
    w.w16(cur + wram::cursor_idle_timer, idle);
    w.w16(cur + wram::cursor_show_timer, 0x0100);
    w.w16(cur + wram::obj_y_pixel, 0x0087);
    // 0xFFFF makes one menu frame's increment wrap the seed to 0, so a single tick is visible.
    w.w16(wram::rng_seed, 0xFFFF);
    // 0x99 is no scene number these tests expect, so it reads as "nothing chosen" until an action
    // stores a scene.
    w.w8(wram::next_scene, 0x99);
    w.w8(wram::demo_index, 0xFF);
    // All four player records are filled with 0x77 so a handler that wrote into them would change
    // the image.
    w.fill(wram::player_records, 4 * wram::object_slot_size, 0x77);
    return w;
  }
  // Reused by every run in a test; SetUp plants the shared cartridge bytes into it once.
  GameMachine gm;
};

// ---- set-up ----

struct SetUpCase {
  const char* name;
  // Compared as a whole byte. The cases 0x32, 0x37 and 0xB3 sit just outside the kept range 0x33
  // to 0x36.
  uint8_t previous_scene;
  // True when the demo index and the nine-lives flag survive the set-up; otherwise they become
  // 0xFF and 0.
  bool keeps;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.name; }

class CursorSetUp : public TitleCursor, public ::testing::WithParamInterface<SetUpCase> {};

// The level number is cleared and the cursor is placed the same way whatever the previous scene
// was. Only the demo index and the nine-lives flag depend on the scene.
TEST_P(CursorSetUp, PlacesTheCursorAndResetsTheDemoUnlessAfterACutScene) {
  const SetUpCase& c = GetParam();
  GameWram w = cursor_state(cursor_setup_pc);
  w.w8(wram::previous_scene, c.previous_scene);
  w.w8(wram::level_number, 0x07);
  w.w8(wram::demo_index, 0x05);
  w.w8(wram::nine_lives_flag, 0x01);
  w.w16(wram::title_slide_pos_b, 0x0040);
  const GameCall call = handler_call(w, cur);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(wram::level_number), 0);
  EXPECT_EQ(run.r8(wram::demo_index), c.keeps ? 0x05 : 0xFF);
  EXPECT_EQ(run.r8(wram::nine_lives_flag), c.keeps ? 0x01 : 0x00);
  EXPECT_EQ(run.r16(cur + wram::obj_sprite_params), 0x0030);
  EXPECT_EQ(run.r16(cur + wram::obj_attr), 0x0008);
  EXPECT_EQ(run.r16(cur + wram::obj_y_pixel), 0x0087);
  EXPECT_EQ(run.r16(cur + wram::obj_x_pixel), entry_x - 0x48);
  EXPECT_EQ(run.r16(cur + wram::cursor_index), 0x0000);
  EXPECT_EQ(run.r16(cur + wram::cursor_idle_timer), 0x0001);  // the first slide-wait test
  EXPECT_EQ(run.r16(cur + wram::cursor_show_timer), 0x0100);
  EXPECT_EQ(run.r8(cur + 0x10), 0x5D);
  // The set-up always hands over to the slide wait, even though title_slide_pos_b is 0x40 here.
  EXPECT_EQ(handler_of(run, cur), cursor_slide_wait_pc);
  const ServiceLog anim = service_log(run, svc_start_animation);
  EXPECT_EQ(anim.count, 1);
  EXPECT_TRUE(anim.m8);
  EXPECT_EQ(logged_script(run), cursor_script);
  EXPECT_EQ(service_log(run, svc_render_sprite_animated).count, 0);  // hidden
  EXPECT_EQ(run.cpu.X, cur);
  // differential compares the body with the cartridge code on the interpreter.
  // yield_at_every_block repeats the run with a yield at each block head.
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// 0xB3 is 0x33 with bit 7 set. Its reset shows that the comparison does not drop the top bit.
INSTANTIATE_TEST_SUITE_P(
    PreviousScenes, CursorSetUp,
    ::testing::Values(SetUpCase{"Scene33", 0x33, true}, SetUpCase{"Scene34", 0x34, true},
                      SetUpCase{"Scene35", 0x35, true}, SetUpCase{"Scene36", 0x36, true},
                      SetUpCase{"Scene32", 0x32, false}, SetUpCase{"Scene37", 0x37, false},
                      SetUpCase{"Scene00", 0x00, false}, SetUpCase{"SceneB3", 0xB3, false}),
    [](const ::testing::TestParamInfo<SetUpCase>& p) { return std::string(p.param.name); });

// ---- the waits ----

struct WaitCase {
  const char* name;
  uint32_t handler;
  // The background's slide position. The wait ends only when it is exactly zero; 0xFFE0 still
  // waits.
  uint16_t slide_b;
  uint8_t title_seen;
  // Counts down in the first-show wait: a value of 2 keeps waiting, and 1 ends the wait on this
  // frame.
  uint16_t show_timer;
  uint32_t handler_after;
  // Each waiting frame adds 1, so 0x0010 becomes 0x0011. Reaching the menu sets 0x0460, while
  // entering the first show leaves the set-up's 1.
  uint16_t idle_after;
  uint8_t title_seen_after;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class CursorWaits : public TitleCursor, public ::testing::WithParamInterface<WaitCase> {};

// No waiting frame draws the cursor or touches the seed; only menu frames do.
TEST_P(CursorWaits, HiddenUntilTheTitleIsReady) {
  const WaitCase& c = GetParam();
  GameWram w = cursor_state(c.handler, 0, 0x0010);
  w.w16(wram::title_slide_pos_b, c.slide_b);
  w.w8(wram::title_seen_flag, c.title_seen);
  w.w16(cur + wram::cursor_show_timer, c.show_timer);
  const GameCall call = handler_call(w, cur);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(handler_of(run, cur), c.handler_after);
  EXPECT_EQ(run.r16(cur + wram::cursor_idle_timer), c.idle_after);
  EXPECT_EQ(run.r8(wram::title_seen_flag), c.title_seen_after);
  EXPECT_EQ(service_log(run, svc_render_sprite_animated).count, 0);
  EXPECT_EQ(run.r16(wram::rng_seed), 0xFFFF);
  EXPECT_EQ(run.cpu.X, cur);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Any nonzero title_seen_flag skips the first show and is left as it is (0x80 stays 0x80). A zero
// flag is set to 1 when the first show begins.
INSTANTIATE_TEST_SUITE_P(
    Cases, CursorWaits,
    ::testing::Values(
        WaitCase{"SetUpSlidAlreadyFirstShow", cursor_setup_pc, 0x0000, 0, 0, cursor_first_show_pc, 0x0001, 1},
        WaitCase{"SetUpSlidAlreadySeen", cursor_setup_pc, 0x0000, 1, 0, cursor_menu_pc, 0x0460, 1},
        WaitCase{"Sliding", cursor_slide_wait_pc, 0x0010, 0, 0x0100, cursor_slide_wait_pc, 0x0011, 0},
        WaitCase{"SlidingPastZero", cursor_slide_wait_pc, 0xFFE0, 1, 0x0100, cursor_slide_wait_pc, 0x0011, 1},
        WaitCase{"SlidFirstShow", cursor_slide_wait_pc, 0x0000, 0, 0x0100, cursor_first_show_pc, 0x0011, 1},
        WaitCase{"SlidSeen", cursor_slide_wait_pc, 0x0000, 1, 0x0100, cursor_menu_pc, 0x0460, 1},
        WaitCase{"SlidSeenAnyValue", cursor_slide_wait_pc, 0x0000, 0x80, 0x0100, cursor_menu_pc, 0x0460, 0x80},
        WaitCase{"FirstShowRunning", cursor_first_show_pc, 0x0000, 1, 0x0002, cursor_first_show_pc, 0x0011, 1},
        WaitCase{"FirstShowEnds", cursor_first_show_pc, 0x0000, 1, 0x0001, cursor_menu_pc, 0x0460, 1}),
    [](const ::testing::TestParamInfo<WaitCase>& p) { return std::string(p.param.name); });

// ---- one menu frame ----

enum class Action { none, demo, sound_test, start };

struct MenuCase {
  const char* name;
  uint32_t handler;        // $C5:4F22 (body) or $C5:4F42 (interpreted)
  uint16_t index;
  uint16_t idle;
  uint16_t pressed[4];     // joypad_pressed words
  // The held words of players 1 and 4. The sound-test combination needs Start held by player 1 and
  // Right held by player 4.
  uint16_t held_1, held_4; // joypad_block words of players 1 and 4
  Action action;
  uint16_t index_after;
  uint16_t idle_after;
  uint32_t handler_after;
  bool moved;              // y set from the table and sound 0
  bool drawn_m8;           // the cursor drawn with the 8-bit accumulator
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuFrame : public TitleCursor, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuFrame, ActsOnTheNewPresses) {
  const MenuCase& c = GetParam();
  GameWram w = cursor_state(c.handler, c.index, c.idle);
  for (uint32_t p = 0; p < 4; ++p) w.w16(wram::joypad_pressed + 2 * p, c.pressed[p]);
  w.w16(wram::joypad_block, c.held_1);
  w.w16(wram::joypad_block + 6, c.held_4);
  w.w8(wram::joypad_block + 8, 0xE0);  // read with $0CEF's word: masked off
  const GameCall call = handler_call(w, cur);
  // The loop handler has no body, so those cases run only on the interpreter and skip the
  // body-versus-interpreter checks below.
  const bool interpreted = c.handler == cursor_menu_loop_pc;
  const GameRun run = interpreted ? gm.run_interpreter(call) : gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const ServiceLog draw = service_log(run, svc_render_sprite_animated);
  EXPECT_EQ(draw.count, 1);
  EXPECT_EQ(draw.m8, c.drawn_m8);
  EXPECT_EQ(draw.x, cur);
  EXPECT_EQ(run.r16(wram::rng_seed), 0x0000);  // wraps from $FFFF
  EXPECT_EQ(run.r16(cur + wram::cursor_idle_timer), c.idle_after);
  EXPECT_EQ(run.r16(cur + wram::cursor_index), c.index_after);
  EXPECT_EQ(handler_of(run, cur), c.handler_after);
  const ServiceLog sound = service_log(run, svc_play_sound);
  switch (c.action) {
    case Action::none:
      EXPECT_EQ(run.r8(wram::next_scene), 0x99);
      // Only a move plays sound 0. Presses that neither move, choose nor start the sound test play
      // nothing.
      EXPECT_EQ(sound.count, c.moved ? 1 : 0);
      if (c.moved) {
        EXPECT_EQ(logged_sound(run), 0);
        EXPECT_FALSE(sound.m8);
        EXPECT_EQ(run.r16(cur + wram::obj_y_pixel), entry_y[c.index_after] - 3);
        // After a move this cell holds the address of row 0's y word, whichever entry was reached.
        EXPECT_EQ(run.r24(wram::new_object_handler), menu_items + 4);
      } else {
        EXPECT_EQ(run.r16(cur + wram::obj_y_pixel), 0x0087);
      }
      break;
    case Action::demo:
      EXPECT_EQ(run.r8(wram::next_scene), demo_list[0]);
      EXPECT_EQ(sound.count, 0);
      break;
    case Action::sound_test:
      EXPECT_EQ(run.r8(wram::next_scene), 0x3C);
      EXPECT_EQ(sound.count, 1);
      EXPECT_EQ(logged_sound(run), 1);
      break;
    case Action::start:
      // Start on entry 1 gives scene 0x32, entry 2 gives 0x38 and entry 0 gives 0x39, the new
      // game.
      EXPECT_EQ(run.r8(wram::next_scene), c.index == 1 ? 0x32 : c.index == 2 ? 0x38 : 0x39);
      EXPECT_EQ(logged_sound(run), 1);
      EXPECT_EQ(service_log(run, svc_fade_out_music).count, 1);
      break;
  }
  if (c.action != Action::none) {
    EXPECT_EQ(run.r16(cur + wram::obj_y_pixel), 0x0087);
  }
  EXPECT_EQ(run.cpu.X, cur);
  if (!interpreted) {
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

constexpr uint32_t menu = cursor_menu_pc;
constexpr uint32_t loop = cursor_menu_loop_pc;
constexpr uint32_t chosen = cursor_chosen_pc;
// The first press adds 0x0140 to the idle timer once; then the frame's decrement runs. For
// example, 0x0460 + 0x0140 - 1 = 0x059F.
constexpr uint16_t bonus = 0x0140;

// A/X/L/R sit in the low byte and count as no press. Down wins over Up, and Start wins over Down.
// When the idle timer reaches 0 the demo is chosen whatever is pressed. A first press with 1 frame
// left gives 1 + 0x140 - 1 = 0x140. B and Select on player 4 or A on player 1 leave the sound test
// intact, but Up on player 4 spoils it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuFrame,
    ::testing::Values(
        MenuCase{"NoPress", menu, 0, 0x0460, {0, 0, 0, 0}, 0, 0, Action::none, 0, 0x045F, menu, false, false},
        MenuCase{"LowByteButtonsAreNoPress", menu, 0, 0x0460, {pad_a, pad_x, pad_l, pad_r}, 0, 0, Action::none, 0,
                 0x045F, menu, false, false},
        MenuCase{"FirstPressLeft", menu, 1, 0x0460, {pad_left, 0, 0, 0}, 0, 0, Action::none, 1, 0x0460 + bonus - 1,
                 loop, false, true},
        MenuCase{"FirstPressBYRightMoveNothing", menu, 1, 0x0100, {pad_b, pad_y, pad_right, 0}, 0, 0, Action::none, 1,
                 0x0100 + bonus - 1, loop, false, true},
        MenuCase{"FirstPressDownMoves", menu, 0, 0x0460, {pad_down, 0, 0, 0}, 0, 0, Action::none, 1,
                 0x0460 + bonus - 1, loop, true, true},
        MenuCase{"FirstPressByPlayer3", menu, 0, 0x0200, {0, 0, pad_select, 0}, 0, 0, Action::none, 1,
                 0x0200 + bonus - 1, loop, true, true},
        MenuCase{"FirstPressDownFromEntry2Wraps", menu, 2, 0x0460, {0, pad_down, 0, 0}, 0, 0, Action::none, 0,
                 0x0460 + bonus - 1, loop, true, true},
        MenuCase{"FirstPressUpFromEntry1", menu, 1, 0x0460, {pad_up, 0, 0, 0}, 0, 0, Action::none, 0,
                 0x0460 + bonus - 1, loop, true, true},
        MenuCase{"FirstPressUpFromEntry0Wraps", menu, 0, 0x0460, {0, 0, 0, pad_up}, 0, 0, Action::none, 2,
                 0x0460 + bonus - 1, loop, true, true},
        MenuCase{"DownFromEntry2", loop, 2, 0x0300, {pad_down, 0, 0, 0}, 0, 0, Action::none, 0, 0x02FF, loop, true,
                 false},
        MenuCase{"SelectFromEntry1", loop, 1, 0x0300, {0, pad_select, 0, 0}, 0, 0, Action::none, 2, 0x02FF, loop, true,
                 false},
        MenuCase{"UpFromEntry0", loop, 0, 0x0300, {0, 0, 0, pad_up}, 0, 0, Action::none, 2, 0x02FF, loop, true, false},
        MenuCase{"UpFromEntry2", loop, 2, 0x0300, {pad_up, 0, 0, 0}, 0, 0, Action::none, 1, 0x02FF, loop, true, false},
        MenuCase{"DownWithUpGoesDown", loop, 0, 0x0300, {pad_up, pad_down, 0, 0}, 0, 0, Action::none, 1, 0x02FF, loop,
                 true, false},
        MenuCase{"LaterPressAddsNothing", loop, 0, 0x0300, {pad_left, 0, 0, 0}, 0, 0, Action::none, 0, 0x02FF, loop,
                 false, false},
        MenuCase{"StartWinsOverDown", loop, 1, 0x0300, {pad_start | pad_down, 0, 0, 0}, 0, 0, Action::start, 1, 0x02FF,
                 chosen, false, false},
        MenuCase{"StartOnEntry0", loop, 0, 0x0300, {0, pad_start, 0, 0}, 0, 0, Action::start, 0, 0x02FF, chosen, false,
                 false},
        MenuCase{"FirstPressStartChoosesAtOnce", menu, 2, 0x0460, {pad_start, 0, 0, 0}, 0, 0, Action::start, 2,
                 0x0460 + bonus - 1, chosen, false, true},
        MenuCase{"IdleTimerEndsDemo", menu, 0, 0x0001, {0, 0, 0, 0}, 0, 0, Action::demo, 0, 0x0000, chosen, false,
                 false},
        MenuCase{"IdleTimerEndsWhateverIsPressed", loop, 0, 0x0001, {pad_start | pad_down, 0, 0, 0}, pad_start,
                 pad_right, Action::demo, 0, 0x0000, chosen, false, false},
        MenuCase{"FirstPressInTheLastFrameSavesIt", menu, 0, 0x0001, {pad_down, 0, 0, 0}, 0, 0, Action::none, 1,
                 bonus, loop, true, true},
        MenuCase{"SoundTestCombination", loop, 0, 0x0300, {pad_start | pad_down, 0, 0, 0}, pad_start, pad_right,
                 Action::sound_test, 0, 0x02FF, chosen, false, false},
        MenuCase{"SoundTestCombinationInTheFirstMenuFrame", menu, 0, 0x0460, {0, 0, 0, 0}, pad_start | pad_a,
                 pad_right | pad_b | pad_select, Action::sound_test, 0, 0x045F, chosen, false, false},
        MenuCase{"SoundTestNeedsRightAlone", loop, 0, 0x0300, {0, 0, 0, 0}, pad_start, pad_right | pad_up,
                 Action::none, 0, 0x02FF, loop, false, false},
        MenuCase{"SoundTestNeedsPlayer1Start", loop, 0, 0x0300, {0, 0, 0, 0}, pad_select, pad_right, Action::none, 0,
                 0x02FF, loop, false, false}),
    [](const ::testing::TestParamInfo<MenuCase>& p) { return std::string(p.param.name); });

// After a choice the cursor is only drawn.
TEST_F(TitleCursor, AfterAChoiceOnlyDraws) {
  // The chosen handler ignores the Start+Down press and the timer of 1. It draws once, with a
  // 16-bit accumulator.
  GameWram w = cursor_state(cursor_chosen_pc, 1, 0x0001);
  w.w16(wram::joypad_pressed, pad_start | pad_down);
  const GameCall call = handler_call(w, cur);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const ServiceLog draw = service_log(run, svc_render_sprite_animated);
  EXPECT_EQ(draw.count, 1);
  EXPECT_FALSE(draw.m8);
  // The expected image is the starting work RAM; only the service log and the stack page may
  // differ.
  std::vector<uint8_t> expect = w.bytes();
  for (uint32_t a = log_base; a < 0x1F00; ++a) expect[a] = run.wram[a];  // the stand-in's log
  for (uint32_t a = 0x0100; a < 0x0200; ++a) expect[a] = run.wram[a];    // the stack
  EXPECT_TRUE(expect == run.wram);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// ---- the title's frame sequence: background and cursor ----

struct Sequence {
  int slide_end_frame = 0;   // the cursor's slide wait ended
  int first_menu_frame = 0;  // the cursor first drawn
  int first_interpreted = 0; // the first frame run by the cartridge's code at $C5:4F42
  int chosen_frame = 0;      // the handler became $C5:4FBD
  int menu_frames = 0;
  // The seed after the last frame; it grows by one in each menu frame.
  uint16_t rng_seed = 0;
  uint8_t next_scene = 0;
};

// Runs the background and the cursor (in `order`) until the cursor has made
// a choice; `press(menu_frame)` gives the new presses of player 1 in each
// menu frame (0: none).
template <typename Press>
Sequence run_title(GameMachine& gm, uint8_t title_seen, bool cursor_first, Press press, bool check_bodies) {
  GameWram w;
  w.w24(bg + wram::obj_handler, bg_setup_pc);
  w.w24(cur + wram::obj_handler, cursor_setup_pc);
  w.w8(wram::title_seen_flag, title_seen);
  w.w8(wram::previous_scene, 0x12);
  // 0x1000 as the starting seed lets the tests read the number of menu frames from the final seed.
  w.w16(wram::rng_seed, 0x1000);
  w.w16(wram::title_slide_pos_b, 0x0008);  // as the scene reset leaves it
  ObjectLoop loop(gm, w);
  loop.check_bodies = check_bodies;
  const std::vector<uint16_t> order = cursor_first ? std::vector<uint16_t>{cur, bg} : std::vector<uint16_t>{bg, cur};
  Sequence s;
  int draws = 0;
  // Stops at the first frame whose handler becomes the chosen one. 3000 frames bounds a run that
  // never chooses.
  while (s.chosen_frame == 0 && loop.frames() < 3000) {
    // The handler before the frame decides whether this is a menu frame. Presses are only planted
    // then, numbered from 1 for the first menu frame.
    const uint32_t before = handler_of(loop.wram().bytes(), cur);
    const bool menu_frame = before == cursor_menu_pc || before == cursor_menu_loop_pc;
    loop.wram().w16(wram::joypad_pressed, menu_frame ? press(s.menu_frames + 1) : 0);
    const std::vector<FrameRun> runs = loop.frame(order);
    // The cursor's run is first or second in the frame depending on `order`.
    const FrameRun& c = runs[cursor_first ? 0 : 1];
    if (!c.run.ok) break;
    const uint32_t after = handler_of(c.run, cur);
    if (menu_frame) ++s.menu_frames;
    if (c.interpreted && s.first_interpreted == 0) s.first_interpreted = loop.frames();
    const int now_draws = service_log(c.run, svc_render_sprite_animated).count;
    if (now_draws != draws) {
      // The render count is checked modulo 256, so it must grow by exactly one per drawn frame.
      EXPECT_EQ(now_draws, (draws + 1) & 0xFF) << "frame " << loop.frames();
      // Drawing must coincide with menu frames; the else branch checks the converse.
      EXPECT_TRUE(menu_frame) << "drawn in frame " << loop.frames() << " outside the menu";
      if (s.first_menu_frame == 0) {
        s.first_menu_frame = loop.frames();
        EXPECT_EQ(c.run.r16(cur + wram::obj_x_pixel), entry_x - 0x48);
        EXPECT_EQ(c.run.r16(cur + wram::obj_y_pixel), 0x0087);
      }
      draws = now_draws;
    } else {
      EXPECT_FALSE(menu_frame) << "menu frame " << loop.frames() << " without the cursor";
    }
    // Records the frame in which the handler first leaves the slide wait.
    if (s.slide_end_frame == 0 && before == cursor_slide_wait_pc && after != cursor_slide_wait_pc)
      s.slide_end_frame = loop.frames();
    if (after == cursor_chosen_pc) s.chosen_frame = loop.frames();
  }
  EXPECT_EQ(loop.failures, "");
  s.rng_seed = loop.wram().r16(wram::rng_seed);
  s.next_scene = loop.wram().r8(wram::next_scene);
  return s;
}

TEST_F(TitleCursor, FirstTitleWithoutPressStartsTheDemo) {
  const Sequence s = run_title(gm, 0, false, [](int) { return uint16_t{0}; }, true);
  // The first show then lasts 257 frames. The 0x0460 idle timer gives 1120 menu frames before the
  // demo, and each one adds 1 to the seed.
  EXPECT_EQ(s.slide_end_frame, 272);   // the background's 16th slide step, then the cursor
  EXPECT_EQ(s.first_menu_frame, 272 + 257);
  EXPECT_EQ(s.menu_frames, 1120);
  EXPECT_EQ(s.chosen_frame, s.first_menu_frame + 1119);
  EXPECT_EQ(s.first_interpreted, 0);
  EXPECT_EQ(s.rng_seed, 0x1000 + 1120);
  EXPECT_EQ(s.next_scene, demo_list[0]);
}

TEST_F(TitleCursor, LaterTitleFirstPressAddsOnce) {
  // Left in menu frame 100 (the first press), Right in 700: the demo comes
  // in menu frame 1440.
  const Sequence s = run_title(
      gm, 1, false, [](int f) { return f == 100 ? pad_left : f == 700 ? pad_right : uint16_t{0}; }, false);
  EXPECT_EQ(s.slide_end_frame, 272);
  EXPECT_EQ(s.first_menu_frame, 273);
  // Menu frame 100 is frame 372, so the interpreted loop starts the frame after the first press.
  EXPECT_EQ(s.first_interpreted, 273 + 100);
  // 1120 + 0x140 (320) = 1440. The second press, in frame 700, adds nothing.
  EXPECT_EQ(s.menu_frames, 1440);
  EXPECT_EQ(s.rng_seed, 0x1000 + 1440);
  EXPECT_EQ(s.next_scene, demo_list[0]);
}

TEST_F(TitleCursor, CursorBeforeTheBackgroundSeesTheSlideEndAFrameLater) {
  const Sequence s = run_title(
      gm, 1, true, [](int f) { return f == 1 ? pad_start : uint16_t{0}; }, false);
  // Running before the background, the cursor sees the slide end in frame 272 only on its next
  // run, in frame 273.
  EXPECT_EQ(s.slide_end_frame, 273);
  EXPECT_EQ(s.first_menu_frame, 274);
  EXPECT_EQ(s.menu_frames, 1);  // Start in the first menu frame chooses at once
  EXPECT_EQ(s.chosen_frame, 274);
  EXPECT_EQ(s.next_scene, 0x39);
}

TEST_F(TitleCursor, MovesAndStartOnTheInterpretedLoop) {
  // Down (first press) in menu frame 3, Down in 10, Up in 20, Up in 21,
  // Start in 30: entry 1, 2, 1, 0; Start on entry 0 is the new game.
  const Sequence s = run_title(
      gm, 1, false,
      [](int f) {
        return f == 3 || f == 10 ? pad_down : f == 20 || f == 21 ? pad_up : f == 30 ? pad_start : uint16_t{0};
      },
      false);
  // Menu frame 3 is frame 275, so the interpreter takes over in frame 276.
  EXPECT_EQ(s.first_interpreted, 273 + 3);
  EXPECT_EQ(s.menu_frames, 30);
  EXPECT_EQ(s.next_scene, 0x39);
  EXPECT_EQ(s.rng_seed, 0x1000 + 30);
}

}  // namespace
