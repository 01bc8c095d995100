// The title menu's actions: the game start and its players, scene $32, the
// password screen, the sound test and the attract demo's list walk (against
// a reference model, and bounded where the list makes it endless).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"
#include "title_support.h"

namespace {

using namespace title;

// The menu cursor is title's record_c. Each action is entered as its handler with this record in
// X.
constexpr uint16_t cursor = record_c;
// Player p's record lies p slot sizes after player_records.
constexpr uint32_t player_record(int p) { return wram::player_records + wram::object_slot_size * static_cast<uint32_t>(p); }
// The byte at +0x33 of the scene record, which the attract demo sets to 4.
constexpr uint32_t scene_byte_33 = wram::scene_record + 0x33;

// Work RAM with the player records and the demo settings marked, the
// cursor on `entry`.
GameWram menu_state(uint16_t entry) {
  // Every cell an action might write gets a marker first: 0x77 in the player records, 0x66 in the
  // counts and modes, 0x99 in next_scene and 0x4444 in arg_words. A write then shows as a changed
  // marker.
  GameWram w;
  w.fill(wram::player_records, 4 * wram::object_slot_size, 0x77);
  w.w24(cursor + wram::obj_handler, cursor_menu_pc);
  w.w16(cursor + wram::cursor_index, entry);
  w.w8(wram::next_scene, 0x99);
  w.w8(wram::players_in_play, 0x66);
  w.w8(scene_byte_33, 0x66);
  w.fill(wram::player_entry_modes, 4, 0x66);
  w.w8(wram::entry_lives_row, 0x66);
  w.w16(wram::arg_words, 0x4444);
  return w;
}

class MenuActions : public ::testing::Test {
 protected:
  void SetUp() override { plant_services(gm); }
  // The list is planted at demo_scene_list. The random test plants 256 bytes so that any 8-bit
  // index reads planted data.
  void plant_demo_list(const std::vector<uint8_t>& list) { gm.plant(demo_scene_list, list); }
  GameMachine gm;
};

// ---- Start ----

struct StartCase {
  const char* name;
  uint16_t entry;
  uint8_t nine_lives;
  uint16_t pressed_1, pressed_2;  // joypad_pressed words of players 1 and 2
  uint8_t scene;
  // The player who takes the game, 0 or 1, or -1 when the entry starts no game. lives is the count
  // the starter gets.
  int starter;  // player who gets the game (0 or 1), -1: no new game
  uint8_t lives;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartButton : public MenuActions, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartButton, RequestsTheSceneOfTheEntry) {
  const StartCase& c = GetParam();
  GameWram w = menu_state(c.entry);
  w.w8(wram::nine_lives_flag, c.nine_lives);
  w.w16(wram::joypad_pressed, c.pressed_1);
  w.w16(wram::joypad_pressed + 2, c.pressed_2);
  // The cursor record is entered in X with the marked work RAM.
  const GameCall call = handler_call(start_button_pc, w, cursor);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(wram::next_scene), c.scene);
  EXPECT_EQ(handler_of(run, cursor), cursor_chosen_pc);
  // Each entry plays one sound, with a 16-bit accumulator, and then fades the music. The check on
  // sequence fixes that order.
  const ServiceLog sound = service_log(run, svc_play_sound);
  EXPECT_EQ(sound.count, 1);
  EXPECT_FALSE(sound.m8);
  EXPECT_EQ(logged_sound(run), 1);
  EXPECT_EQ(service_log(run, svc_fade_out_music).count, 1);
  EXPECT_LT(sound.sequence, service_log(run, svc_fade_out_music).sequence);
  const ServiceLog new_game = service_log(run, svc_new_game_players);
  // When no game starts, the player records, nine_lives_flag and players_in_play all keep their
  // markers.
  if (c.starter < 0) {
    EXPECT_EQ(new_game.count, 0);
    for (uint32_t i = 0; i < 4 * wram::object_slot_size; ++i)
      ASSERT_EQ(run.r8(wram::player_records + i), 0x77) << "player records untouched";
    EXPECT_EQ(run.r8(wram::nine_lives_flag), c.nine_lives);
    EXPECT_EQ(run.r8(wram::players_in_play), 0x66);
  } else {
    EXPECT_EQ(new_game.count, 1);
    EXPECT_TRUE(new_game.m8);
    EXPECT_EQ(new_game.x, cursor);
    for (int p = 0; p < 4; ++p) {
      // Only the starter is active (0xFF). Lives are written for players 1 and 2 alone, so players
      // 3 and 4 keep the 0x77 marker in their lives byte while their active byte is cleared.
      EXPECT_EQ(run.r8(player_record(p) + wram::player_active), p == c.starter ? 0xFF : 0x00) << "player " << p + 1;
      if (p < 2) {
        EXPECT_EQ(run.r8(player_record(p) + wram::player_lives), p == c.starter ? c.lives : 0) << "player " << p + 1;
      } else {
        EXPECT_EQ(run.r8(player_record(p) + wram::player_lives), 0x77) << "player " << p + 1;
      }
    }
    // Starting a game clears nine_lives_flag, sets one player in play and leaves the lives count
    // in arg_words' low byte.
    EXPECT_EQ(run.r8(wram::nine_lives_flag), 0);
    EXPECT_EQ(run.r8(wram::players_in_play), 1);
    EXPECT_EQ(run.r8(wram::arg_words), c.lives);
  }
  EXPECT_EQ(run.cpu.X, cursor);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Entry 0 asks for scene 0x39 and a new game. Player 2's Start wins even when player 1 also
// presses it, and any non-zero nine_lives_flag gives 9 lives instead of 5. Index 0x0003 also
// starts a game. Index 0x0201 acts as entry 1 (scene 0x32), since only its low byte counts, and
// entry 2 asks for the password scene 0x38.
INSTANTIATE_TEST_SUITE_P(
    Entries, StartButton,
    ::testing::Values(
        StartCase{"NewGame", 0, 0, pad_start, 0, 0x39, 0, 5},
        StartCase{"NewGameNineLives", 0, 1, pad_start, 0, 0x39, 0, 9},
        StartCase{"NewGameNineLivesAnyValue", 0, 0x80, pad_start, 0, 0x39, 0, 9},
        StartCase{"NewGameByPlayer2", 0, 0, 0, pad_start, 0x39, 1, 5},
        StartCase{"NewGameBothPressStart", 0, 1, pad_start, pad_start | pad_a, 0x39, 1, 9},
        StartCase{"Player2OtherButtonsOnly", 0, 0, pad_start, pad_select | pad_x, 0x39, 0, 5},
        StartCase{"OtherIndexTakesTheNewGame", 0x0003, 0, pad_start, 0, 0x39, 0, 5},
        StartCase{"HighByteOfTheIndexIgnored", 0x0201, 1, pad_start, 0, 0x32, -1, 0},
        StartCase{"Entry1", 1, 1, pad_start, 0, 0x32, -1, 0},
        StartCase{"PasswordEntry2", 2, 1, pad_start, pad_start, 0x38, -1, 0}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

// The two routines that the start reaches, entered on their own.
TEST_F(MenuActions, PasswordScreen) {
  GameCall call = handler_call(password_pc, menu_state(2), cursor);
  // Entered with the 8-bit accumulator. It is expected to come back in that width, having played
  // no sound.
  call.m = 1;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(wram::next_scene), 0x38);
  EXPECT_EQ(handler_of(run, cursor), cursor_chosen_pc);
  EXPECT_EQ(service_log(run, svc_play_sound).count, 0);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(MenuActions, PlayersAtTitleStart) {
  // All four combinations of nine lives and player 2's Start. X and Y are set to values the
  // routine must hand back unchanged.
  for (const uint8_t nine : {0, 1}) {
    for (const uint16_t p2 : {uint16_t{0}, pad_start}) {
      GameWram w = menu_state(0);
      w.w8(wram::nine_lives_flag, nine);
      w.w16(wram::joypad_pressed + 2, p2);
      GameCall call = game_call(players_pc, 1, 0);
      call.wram = w;
      call.x = 0x3456;
      call.y = 0x789A;
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      const uint8_t lives = nine ? 9 : 5;
      const int starter = p2 ? 1 : 0;
      for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(run.r8(player_record(p) + wram::player_active), p == starter ? 0xFF : 0x00);
        EXPECT_EQ(run.r8(player_record(p) + wram::player_lives), p == starter ? lives : 0);
      }
      EXPECT_EQ(run.r8(player_record(2) + wram::player_active), 0x00);
      EXPECT_EQ(run.r8(player_record(3) + wram::player_active), 0x00);
      EXPECT_EQ(run.r8(wram::players_in_play), 1);
      EXPECT_EQ(run.r8(wram::nine_lives_flag), 0);
      EXPECT_EQ(run.r8(wram::arg_words), lives);
      // arg_words' high byte keeps its 0x44 marker, so only the low byte is written.
      EXPECT_EQ(run.r8(wram::arg_words + 1), 0x44);
      EXPECT_EQ(run.cpu.M, 1);
      EXPECT_EQ(run.cpu.X, 0x3456);
      EXPECT_EQ(run.cpu.Y, 0x789A);
      EXPECT_TRUE(gm.differential(call));
      EXPECT_TRUE(gm.yield_at_every_block(call));
    }
  }
}

// ---- sound test ----

TEST_F(MenuActions, SoundTest) {
  // Entry 1 with nine_lives_flag set. The sound test asks for scene 0x3C and leaves the flag and
  // the player records as they were.
  GameWram w = menu_state(1);
  w.w8(wram::nine_lives_flag, 1);
  const GameCall call = handler_call(sound_test_pc, w, cursor);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(wram::next_scene), 0x3C);
  const ServiceLog sound = service_log(run, svc_play_sound);
  EXPECT_EQ(sound.count, 1);
  EXPECT_TRUE(sound.m8);  // the sound is requested with the 8-bit accumulator
  EXPECT_EQ(logged_sound(run), 1);
  EXPECT_EQ(service_log(run, svc_fade_out_music).count, 0);
  EXPECT_EQ(handler_of(run, cursor), cursor_chosen_pc);
  for (uint32_t i = 0; i < 4 * wram::object_slot_size; ++i) ASSERT_EQ(run.r8(wram::player_records + i), 0x77);
  EXPECT_EQ(run.r8(wram::nine_lives_flag), 1);
  EXPECT_EQ(run.r8(wram::players_in_play), 0x66);
  EXPECT_EQ(run.cpu.X, cursor);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// ---- the attract demo ----

// The walk the routine makes: from demo_index + 1 (8 bits), the first non-zero
// entry, wrapping to entry 0 at a 0 byte. Returns the scene; index is left
// where the walk stopped.
uint8_t model_demo(const std::vector<uint8_t>& list, uint8_t& index) {
  // The walk starts at index + 1 in 8 bits, so 0xFF starts at 0. Any position past the list's end
  // reads as 0 and sends the walk back to entry 0. With {5, 7, 0} and index 1: position 2 holds 0,
  // so the walk goes to position 0 and returns 5, with index 0. The model only returns if a
  // non-zero byte is reached, so list[0] must not be 0.
  uint8_t a = static_cast<uint8_t>(index + 1);
  for (;;) {
    index = a;
    a = a < list.size() ? list[a] : 0;
    if (a != 0) return a;
  }
}

// The settings every demo start writes, before its list walk.
void expect_demo_settings(const GameRun& run) {
  EXPECT_EQ(run.r8(wram::players_in_play), 0);
  EXPECT_EQ(run.r8(scene_byte_33), 4);
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(run.r8(wram::player_entry_modes + p), 1);
  EXPECT_EQ(run.r8(wram::entry_lives_row), 9);
}

struct DemoCase {
  const char* name;
  std::vector<uint8_t> list;
  uint8_t index;
  uint8_t scene;
  uint8_t index_after;
};

void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }

class AttractDemo : public MenuActions, public ::testing::WithParamInterface<DemoCase> {};

TEST_P(AttractDemo, TakesTheNextEntryOfTheList) {
  const DemoCase& c = GetParam();
  plant_demo_list(c.list);
  GameWram w = menu_state(0);
  w.w8(wram::demo_index, c.index);
  GameCall call = handler_call(demo_pc, w, cursor);
  call.a = 0xABCD;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(wram::next_scene), c.scene);
  EXPECT_EQ(run.r8(wram::demo_index), c.index_after);
  expect_demo_settings(run);
  for (uint32_t i = 0; i < 4 * wram::object_slot_size; ++i) ASSERT_EQ(run.r8(wram::player_records + i), 0x77);
  EXPECT_EQ(service_log(run, svc_play_sound).count, 0);
  EXPECT_EQ(service_log(run, svc_fade_out_music).count, 0);
  EXPECT_EQ(handler_of(run, cursor), cursor_chosen_pc);
  EXPECT_EQ(run.cpu.X, cursor);
  EXPECT_EQ(run.cpu.S, 0x01F0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// IndexPastTheEnd starts at position 5, beyond the first 0, and finds 9 there. Only the byte at
// the walk's position decides, not where the list seemed to end.
INSTANTIATE_TEST_SUITE_P(
    Lists, AttractDemo,
    ::testing::Values(DemoCase{"FirstDemoAfterReset", {0x05, 0x07, 0x00}, 0xFF, 0x05, 0x00},
                      DemoCase{"NextEntry", {0x05, 0x07, 0x00}, 0x00, 0x07, 0x01},
                      DemoCase{"WrapsAtTheEnd", {0x05, 0x07, 0x00}, 0x01, 0x05, 0x00},
                      DemoCase{"LongList", {0x21, 0x22, 0x23, 0x24, 0x25, 0x00}, 0x02, 0x24, 0x03},
                      DemoCase{"IndexPastTheEnd", {0x05, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00}, 0x04, 0x09, 0x05}),
    [](const ::testing::TestParamInfo<DemoCase>& p) { return std::string(p.param.name); });

// Generated lists (first entry not 0) and indexes against the model.
TEST_F(MenuActions, DemoWalkAsTheModel) {
  // A fixed seed makes the 80 cases the same on every run.
  std::mt19937 rng(0xD3A0u);
  for (int i = 0; i < 80; ++i) {
    // Between 1 and 24 entries, about one in four of them 0. The first entry is forced non-zero so
    // that every walk ends, and a closing 0 is appended.
    std::vector<uint8_t> list(1 + rng() % 24);
    for (uint8_t& b : list) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    list[0] = static_cast<uint8_t>(1 + rng() % 255);
    list.push_back(0);
    std::vector<uint8_t> image = list;
    image.resize(256, 0x00);  // what lies beyond: zeros, so a walk past the end wraps as the model
    plant_demo_list(image);
    // Every seventh case starts from 0xFF. The others start anywhere up to two places past the
    // appended 0.
    uint8_t index = static_cast<uint8_t>(i % 7 == 0 ? 0xFF : rng() % (list.size() + 3));
    GameWram w = menu_state(0);
    w.w8(wram::demo_index, index);
    const GameCall call = handler_call(demo_pc, w, cursor);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // The model runs on the full 256-byte image and overwrites index in place with where the walk
    // stops, which the next assertion compares.
    const uint8_t scene = model_demo(image, index);
    ASSERT_EQ(run.r8(wram::next_scene), scene) << "case " << i;
    ASSERT_EQ(run.r8(wram::demo_index), index) << "case " << i;
    // Only the first ten cases also get the differential run.
    if (i < 10) {
      EXPECT_TRUE(gm.differential(call)) << "case " << i;
    }
  }
}

// A list whose first byte is 0 never ends the walk (the cartridge's own
// behaviour): bounded, the run is still in the walk with demo_index 0 and no
// scene requested; the demo settings were written before it.
TEST_F(MenuActions, ZeroListNeverEnds) {
  plant_demo_list({0x00, 0x00, 0x00});
  for (const uint8_t index : {uint8_t{0xFF}, uint8_t{0x01}}) {
    GameWram w = menu_state(0);
    w.w8(wram::demo_index, index);
    const GameCall call = handler_call(demo_pc, w, cursor);
    // The run is capped at 20000 cycles. It is expected to stop unfinished, yielding at
    // demo_loop_pc, the walk's loop.
    const GameRun run = gm.run_body_bounded(call, 20000);
    EXPECT_FALSE(run.ok);
    ASSERT_TRUE(run.yielded) << run.failure;
    EXPECT_EQ(run.resume_pc, demo_loop_pc);
    // The walk keeps returning to position 0 and reading 0, so demo_index stays 0. next_scene and
    // the cursor's handler keep their markers.
    EXPECT_EQ(run.r8(wram::demo_index), 0);
    EXPECT_EQ(run.r8(wram::next_scene), 0x99);
    EXPECT_EQ(handler_of(run, cursor), cursor_menu_pc);
    expect_demo_settings(run);
    // The cursor address sits at 0x01EC, below the stack pointer of 0x01F0 that a finished walk
    // returns with.
    EXPECT_EQ(run.r16(0x01EC), cursor);  // X pushed below the return address, never pulled
    EXPECT_GT(run.cycles, 2000u);
  }
}

}  // namespace
