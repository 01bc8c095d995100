// The scene record's handlers: the watcher's endings by game mode, the join
// check and the scene switch; the fade-out over its 15 runs into the scene
// reset; the fade-in over its 15 runs; a new game; the fade-level step and
// the living-player search.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "game/routines.h"
#include "game/wram.h"
#include "ingame_support.h"
#include "support/routine_doubles.h"

namespace {

using namespace ingame;

// Fixture giving each test a fresh GameMachine, with eleven bytes of 1 planted as the HUD tables
// before the test starts.
class SceneRecord : public ::testing::Test {
 protected:
  void SetUp() override { plant_hud_tables(gm, std::vector<uint8_t>(11, 1)); }
  GameMachine gm;
};

// The 24-bit handler pointer left by a run tells which handler the next frame will enter, so the
// tests read the outcome of a frame from it.
uint32_t handler_of(const GameRun& run) { return run.r24(wram::scene_handler_ptr); }

// ---- the watcher ----

struct Watch {
  // The defaults describe a game-mode-2 frame with no request: next equals scene (both $10), no
  // flag bit holds, two players are in play, and players 1 and 2 are active ($FF) with none hit.
  // The case builders change only what a case needs.
  uint8_t flags = 0x00;
  uint8_t mode = 2;
  uint8_t scene = 0x10;
  uint8_t next = 0x10;
  uint8_t level = 0x07;
  uint8_t enemies = 5;
  uint8_t in_play = 2;
  std::array<uint8_t, 4> active{0xFF, 0xFF, 0x00, 0x00};
  std::array<uint8_t, 4> hit{0, 0, 0, 0};
};

// Builds a watcher call with the handler pointer already on the watcher. A case that changes
// nothing can then be compared against the untouched image.
GameCall watch_call(const Watch& s) {
  GameCall call = scene_call(watcher_pc);
  call.wram.w24(wram::scene_handler_ptr, watcher_pc);
  call.wram.w8(wram::game_state_flags, s.flags);
  call.wram.w8(wram::game_mode, s.mode);
  call.wram.w8(wram::current_scene, s.scene);
  call.wram.w8(wram::next_scene, s.next);
  call.wram.w8(wram::level_number, s.level);
  call.wram.w8(wram::enemies_left, s.enemies);
  call.wram.w8(wram::players_in_play, s.in_play);
  // The previous scene ($99), previous level ($98), chain counter ($03) and byte $35 ($35) get
  // sentinels, so any path that overwrites them shows in the byte comparison.
  call.wram.w8(wram::previous_scene, 0x99);
  call.wram.w8(wram::previous_level, 0x98);
  call.wram.w8(wram::scene_chain_counter, 0x03);
  call.wram.w8(wram::scene_record_35, 0x35);
  for (int p = 0; p < 4; ++p) {
    const uint32_t r = player_record(p);
    call.wram.w8(r + wram::player_active, s.active[static_cast<size_t>(p)]);
    call.wram.w8(r + wram::player_number, static_cast<uint8_t>(p));
    call.wram.w8(r + wram::player_hit_flag, s.hit[static_cast<size_t>(p)]);
    call.wram.w8(r + wram::player_lives, 3);
    // Every player gets $1111 at +$36, the word a game-mode-3 ending rewrites to $02A0 in the
    // living player's record only.
    call.wram.w16(r + 0x36, 0x1111);
  }
  return call;
}

// What a watcher run did.
enum class Outcome {
  nothing,        // returned at once or found no request
  switched,       // the scene switch
  mode3_ending,   // handler $C4:6406 and a living player's +$36 and bit 2
  mode3_nobody,   // handler $C4:6406 only
  mode2_ending,   // handler $C4:667D
};

// The names are indexed by the enum's value, so the array must keep the enum's order.
std::ostream& operator<<(std::ostream& os, Outcome o) {
  const char* names[] = {"nothing", "the switch", "a game-mode-3 ending with a living player",
                         "a game-mode-3 ending without one", "a game-mode-2 ending"};
  return os << names[static_cast<int>(o)];
}

struct WatchCase {
  const char* name;
  Watch state;
  Outcome outcome;
  uint32_t living = 0;  // the living player's record for mode3_ending
};

// gtest calls this to print a parameter, so failures name the case instead of dumping its bytes.
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

// Next is $22 against the default scene $10, so a request exists and only the flag bits decide.
// $01, $40 and $41 hold the watcher back, while $BE, which has neither bit 0 nor bit 6, switches.
Watch w_flags(uint8_t flags) {
  Watch s;
  s.flags = flags;
  s.next = 0x22;
  return s;
}

// The default next of $21 differs from every scene the cases use, so each case has a request
// unless it passes next equal to scene, as $36 with $36 does.
Watch w_mode3(uint8_t scene, uint8_t enemies, std::array<uint8_t, 4> active, std::array<uint8_t, 4> hit,
              uint8_t next = 0x21) {
  Watch s;
  s.mode = 3;
  s.scene = scene;
  s.next = next;
  s.enemies = enemies;
  s.active = active;
  s.hit = hit;
  return s;
}

// The scene stays at the default $10, so passing $10 as next means no request.
Watch w_mode2(uint8_t in_play, uint8_t next) {
  Watch s;
  s.in_play = in_play;
  s.next = next;
  return s;
}

class Watcher : public SceneRecord, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(Watcher, Outcomes) {
  const WatchCase& c = GetParam();
  const GameCall call = watch_call(c.state);
  // The expected image starts as the call's own WRAM; each outcome then applies only the writes it
  // makes.
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.S, call.s);
  GameWram w = call.wram;
  switch (c.outcome) {
    case Outcome::nothing:
      break;
    case Outcome::switched:
      // The switch files the old scene and level as previous ones, makes next current, and sets
      // the flags to exactly $80 whatever they were ($BE becomes $80). It also restarts the chain
      // counter at $0F and hands over to the fade-out.
      w.w8(wram::previous_scene, c.state.scene);
      w.w8(wram::previous_level, c.state.level);
      w.w8(wram::current_scene, c.state.next);
      w.w8(wram::game_state_flags, 0x80);
      w.w8(wram::scene_chain_counter, 0x0F);
      w.w24(wram::scene_handler_ptr, fade_out_pc);
      break;
    case Outcome::mode3_ending:
      // The living player's +$36 word becomes $02A0 and bit 2 is added to the flags. The case then
      // falls through to the writes it shares with the ending that found nobody.
      w.w16(c.living + 0x36, 0x02A0);
      w.w8(wram::game_state_flags, static_cast<uint8_t>(c.state.flags | 0x04));
      [[fallthrough]];
    case Outcome::mode3_nobody:
      w.w8(wram::scene_record_35, 0);
      w.w24(wram::scene_handler_ptr, mode3_ending_handler);
      break;
    case Outcome::mode2_ending:
      w.w8(wram::scene_record_35, 0);
      w.w24(wram::scene_handler_ptr, mode2_ending_handler);
      break;
  }
  // Every byte below $2000 must match the expected image except page $0100-$01FF. The stack
  // pointer is instead checked to be back where the call left it.
  for (uint32_t a = 0; a < 0x2000; ++a) {
    if (a >= 0x100 && a < 0x200) continue;
    EXPECT_EQ(run.wram[a], w.bytes()[a]) << std::hex << "$" << a << " after " << c.outcome;
  }
  // The join check runs only on the way to the switch test.
  bool joined = false;
  for (const std::string& r : routines_entered(run)) joined |= r == "sub_C466D8_TK_M1X0";
  // The join check is reached on a switch, or on a no-request frame where neither bit 0 nor bit 6
  // holds. For example, NoRequest with flags $00 reaches it, while Bit0Holds with $01 does not.
  const bool reaches_join = c.outcome == Outcome::switched ||
                            (c.outcome == Outcome::nothing && (c.state.flags & 0x41) == 0);
  EXPECT_EQ(joined, reaches_join);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Watcher,
    ::testing::Values(
        WatchCase{"Bit0Holds", w_flags(0x01), Outcome::nothing},
        WatchCase{"Bit6Holds", w_flags(0x40), Outcome::nothing},
        WatchCase{"Bits0And6Hold", w_flags(0x41), Outcome::nothing},
        WatchCase{"OtherBitsDoNotHold", w_flags(0xBE), Outcome::switched},
        WatchCase{"NoRequest", w_mode2(2, 0x10), Outcome::nothing},
        WatchCase{"SwitchFromScene3Level7To5",
                  [] {
                    // A game-mode-2 switch with distinct numbers, so the stored previous scene 3
                    // and previous level 7 cannot be confused with the new scene 5.
                    Watch s;
                    s.scene = 3;
                    s.level = 7;
                    s.next = 5;
                    return s;
                  }(),
                  Outcome::switched},
        WatchCase{"Mode3Player2LivesPlayer1Hit", w_mode3(0x33, 1, {0xFF, 0xFF, 0, 0}, {1, 0, 0, 0}),
                  Outcome::mode3_ending, player_record(1)},
        WatchCase{"Mode3NoEnemiesFirstLiving", w_mode3(0x20, 0, {0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}),
                  Outcome::mode3_ending, player_record(0)},
        WatchCase{"Mode3Player4TheOnlyLiving", w_mode3(0x20, 1, {0x01, 0x00, 0xFF, 0x03}, {1, 0, 1, 0}),
                  Outcome::mode3_ending, player_record(3)},
        WatchCase{"Mode3EveryActivePlayerHit", w_mode3(0x33, 1, {0xFF, 0xFF, 0, 0}, {1, 1, 0, 0}),
                  Outcome::mode3_nobody},
        WatchCase{"Mode3ActiveFlagFEIsNotActive", w_mode3(0x33, 1, {0xFE, 0xFE, 0xFE, 0xFE}, {0, 0, 0, 0}),
                  Outcome::mode3_nobody},
        WatchCase{"Mode3Scene34NoEnding", w_mode3(0x34, 1, {0xFF, 0, 0, 0}, {0, 0, 0, 0}), Outcome::switched},
        WatchCase{"Mode3Scene35NoEnding", w_mode3(0x35, 0, {0xFF, 0, 0, 0}, {0, 0, 0, 0}), Outcome::switched},
        WatchCase{"Mode3Scene36NoEnding", w_mode3(0x36, 1, {0xFF, 0, 0, 0}, {0, 0, 0, 0}), Outcome::switched},
        WatchCase{"Mode3Scene36NoRequest", w_mode3(0x36, 1, {0xFF, 0, 0, 0}, {0, 0, 0, 0}, 0x36), Outcome::nothing},
        WatchCase{"Mode3TwoEnemiesNoEnding", w_mode3(0x33, 2, {0xFF, 0, 0, 0}, {0, 0, 0, 0}), Outcome::switched},
        WatchCase{"Mode2NobodyInPlay", w_mode2(0, 0x22), Outcome::mode2_ending},
        WatchCase{"Mode2OneInPlaySwitches", w_mode2(1, 0x22), Outcome::switched},
        WatchCase{"Mode1NobodyInPlaySwitches",
                  [] {
                    Watch s = w_mode2(0, 0x22);
                    s.mode = 1;
                    return s;
                  }(),
                  Outcome::switched}),
    [](const ::testing::TestParamInfo<WatchCase>& p) { return std::string(p.param.name); });

// A single active player (slot 1) is hit, so the search finds nobody. The run ends in the search's
// return block, with the 16-bit accumulator and X left on the auxiliary records.
TEST_F(SceneRecord, NoLivingPlayerReturnsThroughTheInterpreter) {
  // The search leaves the 16-bit accumulator: the branch to the lone return
  // has no body for it, and the interpreter runs the return.
  const GameCall call = watch_call(w_mode3(0x33, 1, {0xFF, 0, 0, 0}, {1, 0, 0, 0}));
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_FALSE(run.blocks.empty());
  EXPECT_EQ(run.blocks.back().pc24, search_return_pc);
  EXPECT_EQ(run.blocks.back().routine, "sub_C46359_TK_M0X0");
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.X, wram::player_aux_records);
  EXPECT_EQ(run.cpu.S, call.s);
}

TEST_F(SceneRecord, SwitchAfterABringInStoresIntoTheSceneRecord) {
  // Game mode 3: the join check goes on into the bring-in, which leaves X on
  // $0E40; the watcher reloads X before the switch.
  Watch s = w_mode3(0x20, 5, {0xFF, 0, 0, 0}, {0, 0, 0, 0}, 0x24);
  // Enemies 5 rules out the game-mode-3 ending, and next $24 differs from scene $20, so the frame
  // goes through the join check to the switch.
  GameCall call = watch_call(s);
  // With player 2's entry mode at 2 and bit 15 set in the second joypad word at +2, the join check
  // brings player 2 in, and the test then sees player 2's active byte at $FF.
  call.wram.w8(wram::player_entry_modes + 1, 2);
  call.wram.w16(wram::joypad_second + 2, 0x8000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(player_record(1) + wram::player_active), 0xFF);  // brought in
  EXPECT_EQ(handler_of(run), fade_out_pc);
  // X is left on $0E40, the auxiliary records, after the bring-in. These three bytes staying
  // unchanged shows the switch's stores did not go through that X.
  EXPECT_EQ(run.r24(wram::player_aux_records), call.wram.r24(wram::player_aux_records));
  EXPECT_EQ(run.r8(wram::current_scene), 0x24);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Bit 6 keeps the watcher as its own handler while the request for $22 stays pending. Clearing the
// flags on the next frame lets that same request switch.
TEST_F(SceneRecord, HeldRequestSwitchesOnceTheBitsClear) {
  Watch s = w_flags(0x40);
  GameCall call = watch_call(s);
  GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(handler_of(run), watcher_pc);
  GameCall next = next_frame(call, run);
  next.wram.w8(wram::game_state_flags, 0x00);
  run = gm.run_body(next);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(handler_of(run), fade_out_pc);
  EXPECT_EQ(run.r8(wram::current_scene), 0x22);
}

// ---- the fades ----

void expect_palettes_at_once(const GameRun& run) {
  // The scene reset sets all sixteen palette-step records, 8 bytes apart, to $0F, $00, $20, $03 in
  // their first four bytes.
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const uint32_t r = wram::palette_step_records + 8 * slot;
    EXPECT_EQ(run.r8(r + 0), 0x0F) << slot;
    EXPECT_EQ(run.r8(r + 1), 0x00) << slot;
    EXPECT_EQ(run.r8(r + 2), 0x20) << slot;
    EXPECT_EQ(run.r8(r + 3), 0x03) << slot;
  }
}

// Sets up state as the switch leaves it: flags $80, chain counter $0F, handler on the fade-out.
// The fade byte, reset word, bonus count, reset byte and slide position hold sentinels, and the
// palette records are filled with $FFFF and slot×$20, so the reset's writes stand out.
GameCall fade_out_call(uint16_t zone) {
  GameCall call = scene_call(fade_out_pc);
  call.wram.w24(wram::scene_handler_ptr, fade_out_pc);
  call.wram.w8(wram::game_state_flags, 0x80);
  call.wram.w8(wram::scene_chain_counter, 0x0F);
  call.wram.w16(wram::zone_flags, zone);
  call.wram.w8(wram::scene_fade_byte, 0x77);
  call.wram.w16(wram::scene_reset_word, 0x1234);
  call.wram.w16(wram::bonus_item_count, 0x0009);
  call.wram.w8(wram::scene_reset_byte, 0x66);
  call.wram.w16(wram::title_slide_pos_b, 0x0100);
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const uint32_t r = wram::palette_step_records + 8 * slot;
    call.wram.w16(r, 0xFFFF);
    call.wram.w16(r + 2, 0xFFFF);
    call.wram.w16(r + 4, static_cast<uint16_t>(slot * 0x20));
  }
  return call;
}

// Fade-out runs 1-15: the level falls by one a run; $0CA9 follows it in a
// zone whose flags' low byte is not 0; the handler stays until run 15,
// which resets the scene in the same frame.
TEST_F(SceneRecord, FadeOutRuns1To15) {
  // The low byte of the zone flags is zero for $0000 and $0100 and nonzero for $0001 and $0208.
  // This covers both answers of the fade-byte test with a high byte present and absent.
  for (const uint16_t zone : {0x0000, 0x0100, 0x0001, 0x0208}) {
    GameCall call = fade_out_call(zone);
    const bool writes = (zone & 0xFF) != 0;
    for (int run_no = 1; run_no <= 15; ++run_no) {
      SCOPED_TRACE("zone " + std::to_string(zone) + ", run " + std::to_string(run_no));
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      EXPECT_EQ(run.cpu.S, call.s);
      // The level falls from $0F by one each run, so run 1 leaves 14 and run 15 leaves 0.
      const uint8_t level = static_cast<uint8_t>(15 - run_no);
      EXPECT_EQ(run.r8(wram::scene_chain_counter), level);
      EXPECT_EQ(stage_init_runs(run), run_no == 15 ? 1 : 0);
      if (run_no < 15) {
        EXPECT_EQ(handler_of(run), fade_out_pc);
        // The fade byte is the complement of level×16: at level 14, $E0 complemented gives $1F.
        EXPECT_EQ(run.r8(wram::scene_fade_byte), writes ? static_cast<uint8_t>(~(level << 4)) : 0x77);
        EXPECT_EQ(run.r16(wram::title_slide_pos_b), 0x0100);
        EXPECT_EQ(run.r16(wram::bonus_item_count), 0x0009);
        EXPECT_EQ(run.blocks.back().pc24, fade_out_return_pc);
      } else {
        EXPECT_EQ(handler_of(run), scene_setup_handler);
        EXPECT_EQ(run.r8(wram::scene_fade_byte), 0x00);
        EXPECT_EQ(run.r16(wram::scene_reset_word), 0x03FF);
        EXPECT_EQ(run.r16(wram::bonus_item_count), 0x0000);
        EXPECT_EQ(run.r8(wram::scene_reset_byte), 0x00);
        EXPECT_EQ(run.r16(wram::title_slide_pos_b), 0x0008);
        EXPECT_EQ(run.r8(wram::game_state_flags), 0x80);
        expect_palettes_at_once(run);
        EXPECT_EQ(run.blocks.back().pc24, scene_reset_return_pc);
        EXPECT_TRUE(gm.differential(call));
        EXPECT_TRUE(gm.yield_at_every_block(call));
      }
      if (run_no == 1) {
        EXPECT_TRUE(gm.differential(call));
        EXPECT_TRUE(gm.yield_at_every_block(call));
      }
      // Carries the run's resulting state into the next frame's call, so the 15 runs form one
      // fade.
      call = next_frame(call, run);
    }
  }
}

TEST_F(SceneRecord, FadeOutWritesAFallingMask) {
  // Over a fade from $0F the zone byte reads $1F, $2F, ... $FF.
  GameCall call = fade_out_call(0x00FF);
  std::vector<uint8_t> seen;
  for (int run_no = 1; run_no <= 14; ++run_no) {
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    seen.push_back(run.r8(wram::scene_fade_byte));
    call = next_frame(call, run);
  }
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F, 0x7F, 0x8F, 0x9F, 0xAF, 0xBF, 0xCF,
                                        0xDF, 0xEF}));
  // Run 15 writes $FF, then the reset clears it.
  const GameRun last = gm.run_body(call);
  ASSERT_TRUE(last.ok) << last.failure;
  // Run 15 reaches level 0 and resets the scene in the same run, and the reset leaves the fade
  // byte at $00.
  EXPECT_EQ(last.r8(wram::scene_fade_byte), 0x00);
}

// Fade-in runs 1-15 from level 0: runs 1-14 return through the lone return
// with the handler kept; run 15 hands over to the watcher.
TEST_F(SceneRecord, FadeInRuns1To15) {
  // The fade-in starts from level 0 and counts up one per run. Step 1 gives the limit $0F, so run
  // 15 reaches the limit and hands over.
  GameCall call = scene_call(fade_in_pc);
  call.wram.w24(wram::scene_handler_ptr, fade_in_pc);
  call.wram.w8(wram::scene_chain_counter, 0x00);
  for (int run_no = 1; run_no <= 15; ++run_no) {
    SCOPED_TRACE("run " + std::to_string(run_no));
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r8(wram::scene_chain_counter), run_no);
    EXPECT_EQ(run.r8(wram::arg_words), 1);
    EXPECT_EQ(run.r8(wram::arg_words + 2), 0x0F);
    ASSERT_FALSE(run.blocks.empty());
    if (run_no < 15) {
      EXPECT_EQ(handler_of(run), fade_in_pc);
      EXPECT_EQ(run.blocks.back().routine, "null_versus_initializer_TK_M1X0");
    } else {
      EXPECT_EQ(handler_of(run), watcher_pc);
      EXPECT_EQ(run.blocks.back().routine, "sub_C472EF_TK_M0X0");
    }
    // Only the chain counter, bytes $40-$43 and the handler pointer may change. The stack is left
    // out of this check.
    for (const uint32_t a : changed_outside_stack(call, run))
      EXPECT_TRUE(a == wram::scene_chain_counter || (a >= 0x40 && a <= 0x43) ||
                  (a >= wram::scene_handler_ptr && a <= wram::scene_handler_ptr + 2))
          << std::hex << a;
    if (run_no == 1 || run_no == 15) {
      EXPECT_TRUE(gm.differential(call));
      EXPECT_TRUE(gm.yield_at_every_block(call));
    }
    call = next_frame(call, run);
  }
}

// ---- a new game ----

TEST_F(SceneRecord, NewGame) {
  // Every player record byte holds the low byte of its own address, so each value the new game
  // sets differs from what was there. Scenes are 5 and 6, flags $FF and counter 9, so that
  // clearing them shows.
  GameCall call = scene_call(new_game_pc);
  call.x = 0x0D00;
  call.wram.w24(wram::scene_handler_ptr, new_game_pc);
  call.wram.w8(wram::next_scene, 0x05);
  call.wram.w8(wram::current_scene, 0x06);
  call.wram.w8(wram::game_state_flags, 0xFF);
  call.wram.w8(wram::scene_chain_counter, 0x09);
  for (uint32_t a = wram::player_records; a < wram::player_records + 0x200; ++a)
    call.wram.w8(a, static_cast<uint8_t>(a));
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(wram::next_scene), 0x31);
  EXPECT_EQ(run.r8(wram::current_scene), 0x31);
  EXPECT_EQ(run.r8(wram::game_state_flags), 0x00);
  EXPECT_EQ(run.r8(wram::scene_chain_counter), 0x00);
  EXPECT_EQ(handler_of(run), scene_setup_handler);
  // A new game runs the stage init twice, against once for the fade-out's reset.
  EXPECT_EQ(stage_init_runs(run), 2);
  EXPECT_EQ(run.r16(wram::title_slide_pos_b), 0x0008);
  expect_palettes_at_once(run);
  // The players' new-game values.
  EXPECT_EQ(run.r8(player_record(1) + wram::player_number), 1);
  EXPECT_EQ(run.r16(aux_record(0) + 0x1C), 0x5000);
  EXPECT_EQ(run.r16(aux_record(1) + 0x1C), 0x5000);
  EXPECT_EQ(run.r8(player_record(3) + 0x1F), 0x08);
  EXPECT_EQ(run.cpu.S, call.s);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// ---- the fade-level step ----

TEST_F(SceneRecord, FadeStep) {
  // Each case gives the step byte, the level, the caller's decimal flag, the limit stored at +2
  // and the new level. The limit is the complement of step shifted right by one, keeping the low
  // nibble: step $FF gives $7F, complemented $80, masked $00; step $02 gives $0E.
  const struct {
    uint8_t step, level, decimal;
    uint8_t limit, result;
  } cases[] = {
      {0xFF, 0x0F, 0, 0x00, 0x0E}, {0xFF, 0x01, 0, 0x00, 0x00}, {0x01, 0x00, 0, 0x0F, 0x01},
      {0x01, 0x0E, 0, 0x0F, 0x0F}, {0x02, 0x03, 0, 0x0E, 0x05}, {0x80, 0x10, 0, 0x0F, 0x90},
      {0x01, 0x09, 1, 0x0F, 0x10},  // decimal: the caller's flag makes the addition BCD
      {0xFF, 0x00, 0, 0x00, 0xFF},
  };
  for (const auto& c : cases) {
    GameCall call = game_call(fade_step_pc, 1, 0);
    call.decimal = c.decimal;
    // With an 8-bit accumulator only the low byte changes, so $66 must survive in A's high byte.
    call.a = 0x6600;
    call.wram.w8(wram::arg_words, c.step);
    // Sentinels around the limit byte; +3 keeping $A5 shows the limit goes in as one byte.
    call.wram.w8(wram::arg_words + 1, 0x5A);
    call.wram.w8(wram::arg_words + 3, 0xA5);
    call.wram.w8(wram::scene_chain_counter, c.level);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.level));
    EXPECT_EQ(run.r8(wram::arg_words + 2), c.limit);
    EXPECT_EQ(run.r8(wram::arg_words + 3), 0xA5);  // a byte store
    EXPECT_EQ(run.r8(wram::scene_chain_counter), c.result);
    EXPECT_EQ(run.cpu.A, 0x6600 | c.result);
    // The flags are those of comparing the new level with the limit. For example, result $0E
    // against limit $00 sets C, clears Z and clears N, because $0E - $00 has bit 7 clear.
    EXPECT_EQ(run.cpu.C != 0, c.result >= c.limit);
    EXPECT_EQ(run.cpu.Z != 0, c.result == c.limit);
    EXPECT_EQ(run.cpu.N != 0, ((c.result - c.limit) & 0x80) != 0);
    EXPECT_EQ(run.cpu.M, 1);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// The step as the 65816 adds it: 8-bit ADC with the carry cleared, in
// decimal nibble steps while the caller left the decimal flag set.
uint8_t add_step(uint8_t a, uint8_t b, bool decimal) {
  if (!decimal) return static_cast<uint8_t>(a + b);
  // Adds the low digits first; over 9 they wrap by 6 and carry $10. For example, $09 + $01 gives
  // 10, so $10.
  unsigned r = (a & 0x0Fu) + (b & 0x0Fu);
  if (r > 9) r = ((r + 6) & 0x0Fu) + 0x10;
  r += (a & 0xF0u) + (b & 0xF0u);
  // A high digit over 9 wraps by $60: $99 + $01 makes $A0, then $100, stored as $00.
  if (r > 0x9F) r += 0x60;
  return static_cast<uint8_t>(r);
}

TEST_F(SceneRecord, FadeStepAgainstAModelOverEveryStep) {
  // Every step byte, each against a level around the fade's range and a
  // spread one, in both decimal states: the limit, the new level and the
  // comparison's flags.
  const uint8_t near_levels[8] = {0x00, 0x01, 0x09, 0x0E, 0x0F, 0x10, 0x99, 0xFF};
  for (const uint8_t decimal : {0, 1}) {
    for (unsigned step = 0; step < 0x100; ++step) {
      // Each step is paired with one level from the near list chosen by step mod 8 and one spread
      // level, step×$25 + $0F kept to a byte. Step 2 pairs $09 with $59.
      for (const uint8_t level : {near_levels[step % 8], static_cast<uint8_t>(step * 0x25 + 0x0F)}) {
        GameCall call = game_call(fade_step_pc, 1, 0);
        call.decimal = decimal;
        call.wram.w8(wram::arg_words, static_cast<uint8_t>(step));
        call.wram.w8(wram::scene_chain_counter, level);
        const GameRun run = gm.run_body(call);
        ASSERT_TRUE(run.ok) << run.failure;
        // The limit depends only on the step's bits 1-4: step $01 gives $0F, step $80 gives $0F.
        const uint8_t limit = static_cast<uint8_t>(~(step >> 1) & 0x0F);
        const uint8_t result = add_step(static_cast<uint8_t>(step), level, decimal != 0);
        SCOPED_TRACE("step " + std::to_string(step) + " level " + std::to_string(level) + " decimal " +
                     std::to_string(decimal));
        ASSERT_EQ(run.r8(wram::arg_words + 2), limit);
        ASSERT_EQ(run.r8(wram::scene_chain_counter), result);
        ASSERT_EQ(run.cpu.A & 0xFF, result);
        ASSERT_EQ(run.cpu.C != 0, result >= limit);
        ASSERT_EQ(run.cpu.Z != 0, result == limit);
        ASSERT_EQ(run.cpu.N != 0, ((result - limit) & 0x80) != 0);
      }
    }
  }
}

// ---- the living-player search ----

TEST_F(SceneRecord, LivingPlayerSearch) {
  // Records lie $40 apart from $0D40, so X is the found player's record, and $0E40 (one past
  // player 4) when nobody lives. Across the cases, $FE, $02 and $80 do not count as active while
  // $01, $03 and $FF do, and any nonzero hit byte counts as hit.
  const struct {
    std::array<uint8_t, 4> active;
    std::array<uint8_t, 4> hit;
    uint16_t x;
    bool found;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}, 0x0D40, true},
      {{0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0}, 0x0D80, true},
      {{0x00, 0x00, 0x00, 0x01}, {0, 0, 0, 0}, 0x0E00, true},
      {{0xFE, 0x02, 0x80, 0x03}, {0, 0, 0, 0}, 0x0E00, true},
      {{0xFF, 0xFF, 0xFF, 0xFF}, {1, 2, 0x80, 0xFF}, 0x0E40, false},
      {{0x00, 0x00, 0x00, 0x00}, {0, 0, 0, 0}, 0x0E40, false},
  };
  for (const auto& c : cases) {
    GameCall call = game_call(living_player_pc, 1, 0);
    for (int p = 0; p < 4; ++p) {
      call.wram.w8(player_record(p) + wram::player_active, c.active[static_cast<size_t>(p)]);
      // The expected results depend only on the active and hit bytes themselves, whatever the byte
      // after each holds.
      call.wram.w8(player_record(p) + wram::player_active + 1, 0xFF);  // the byte after it
      call.wram.w8(player_record(p) + wram::player_hit_flag, c.hit[static_cast<size_t>(p)]);
      call.wram.w8(player_record(p) + wram::player_hit_flag + 1, 0xFF);
    }
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.X, c.x);
    // Carry clear means a living player was found; carry set means none was.
    EXPECT_EQ(run.cpu.C == 0, c.found);
    EXPECT_EQ(run.cpu.M, 0);
    // The search only reads: nothing outside the stack may change.
    EXPECT_TRUE(changed_outside_stack(call, run).empty());
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// The lone return must leave A and the stack as the call gave them.
TEST_F(SceneRecord, BareExit) {
  GameCall call = game_call(bare_exit_pc, 1, 0);
  call.a = 0x4455;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.A, 0x4455);
  EXPECT_EQ(run.cpu.S, call.s);
  EXPECT_TRUE(gm.differential(call));
}

// ---- the watcher's return without a living player, on the floor's doubles ----

// The living-player search leaves the 16-bit accumulator; the watcher's
// branch to the lone return at $C4:63DD then jumps to code without a body
// for that width: one entry into the interpreter with the lone return as
// target and the block of the search's return point as site, handed the
// watcher's own entry. With the 8-bit accumulator the same return stays in
// the body.
class WatcherOnDoubles : public RoutineFixture {
 protected:
  // Sets up game mode 3 at scene $33 with a request for $21 and one enemy, and marks all four
  // players active and hit, so no one is living and the ending must be taken. X points at the
  // scene record, and a caller's return is pushed before entry.
  void prepare(uint8_t flags) {
    test_wram[wram::game_state_flags] = flags;
    test_wram[wram::game_mode] = 3;
    test_wram[wram::current_scene] = 0x33;
    test_wram[wram::next_scene] = 0x21;
    test_wram[wram::enemies_left] = 1;
    for (int p = 0; p < 4; ++p) {
      test_wram[player_record(p) + wram::player_active] = 0xFF;
      test_wram[player_record(p) + wram::player_hit_flag] = 1;
    }
    test_wram[wram::scene_record_35] = 0x35;
    cpu.X = static_cast<uint16_t>(wram::scene_record);
    cpu.DB = 0x00;
    push_return(0xC08000, 3);
  }
};

TEST_F(WatcherOnDoubles, NoLivingPlayerJumpsToTheLoneReturnInterpreted) {
  prepare(0x00);
  const uint16_t entry_s = cpu.S;
  // The double returns 0 from the interpreter, so the routine's result of 0 is that returned
  // value.
  interp_double.result = 0;
  ASSERT_EQ(sub_C46359_TK_M0X0(&cpu), 0);
  ASSERT_EQ(interp_double.count, 1);
  const InterpCall& c = interp_double.calls[0];
  EXPECT_EQ(c.kind, InterpKind::vector_entry);
  EXPECT_EQ(c.pc24, bare_exit_pc);
  EXPECT_EQ(c.site, search_return_pc);
  // The interpreter is handed the stack pointer the watcher had at its own entry, not the one at
  // the search's return.
  EXPECT_EQ(c.s_arg, entry_s);
  EXPECT_EQ(c.hrv_arg, 3);
  EXPECT_EQ(c.cpu_pb, 0xC4);
  EXPECT_EQ(cpu.M, 0);
  EXPECT_EQ(cpu.X, wram::player_aux_records);
  // The ending's writes are done before the jump: byte $35 cleared and the handler set to the
  // game-mode-3 ending. The flags stay $00 because no living player got bit 2.
  EXPECT_EQ(test_wram[wram::scene_record_35], 0);
  EXPECT_EQ(test_wram[wram::scene_handler_ptr] | test_wram[wram::scene_handler_ptr + 1] << 8 |
                test_wram[wram::scene_handler_ptr + 2] << 16,
            static_cast<int>(mode3_ending_handler));
  EXPECT_EQ(test_wram[wram::game_state_flags], 0x00);
  EXPECT_EQ(name_stack_depth(), 0);
}

// Flags $40 make the watcher return before the ending and the search, so the 8-bit accumulator
// stays, byte $35 keeps $35 and the interpreter count stays 0.
TEST_F(WatcherOnDoubles, HeldWatcherReturnsInItsBody) {
  prepare(0x40);
  interp_double.result = 7;  // would show if the interpreter were entered
  ASSERT_EQ(sub_C46359_TK_M0X0(&cpu), 0);
  EXPECT_EQ(interp_double.count, 0);
  EXPECT_EQ(cpu.M, 1);
  EXPECT_EQ(cpu.S, 0x01F0);
  EXPECT_EQ(test_wram[wram::scene_record_35], 0x35);
}

}  // namespace
