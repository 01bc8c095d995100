// The game-over check: the head sentinel's two handlers, the frame count,
// and the join-in or game-over text over the HUD place of each of players 1
// and 2 who is out of play, by the partner's lives and players_in_play.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "game/wram.h"
#include "ingame_support.h"

namespace {

using namespace ingame;

class GameOver : public ::testing::Test {
 protected:
  void SetUp() override { plant_hud_tables(gm, std::vector<uint8_t>(11, 1)); }
  GameMachine gm;
};

// The two players as the check sees them.
struct Players {
  uint8_t active[2] = {0xFF, 0xFF};
  uint8_t number[2] = {0, 1};
  uint8_t lives[2] = {3, 3};
  uint8_t in_play = 2;
  uint8_t mode = 2;
  uint16_t count = 0x0010;  // +$20 of the sentinel before the frame
};

GameCall sentinel_call(uint32_t pc24, const Players& p) {
  GameCall call = game_call(pc24, 0, 0);
  call.x = static_cast<uint16_t>(wram::head_sentinel);
  call.a = 0x4321;
  call.y = 0x8765;
  call.wram.w8(wram::game_mode, p.mode);
  call.wram.w8(wram::game_mode + 1, 0x02);  // the byte after game_mode is not read
  call.wram.w8(wram::players_in_play, p.in_play);
  call.wram.w8(wram::players_in_play + 1, 0x77);  // nor the byte after players_in_play
  for (int i = 0; i < 2; ++i) {
    const uint32_t r = player_record(i);
    call.wram.w8(r + wram::player_active, p.active[i]);
    call.wram.w8(r + wram::player_active + 1, 0x66);  // the word's high byte: the player number
    call.wram.w8(r + wram::player_number, p.number[i]);
    call.wram.w8(r + wram::player_number + 1, 0x55);
    call.wram.w8(r + wram::player_lives, p.lives[i]);
    call.wram.w8(r + wram::player_lives + 1, 0x44);
  }
  call.wram.w16(wram::head_sentinel + wram::obj_handler, 0x057E);
  call.wram.w8(wram::head_sentinel + wram::obj_handler + 2, 0xC4);
  call.wram.w16(wram::head_sentinel + wram::head_frame_count, p.count);
  call.wram.w16(wram::head_frame_copy, 0xBEEF);
  call.wram.fill(wram::bg3_tilemap_buffer, 0x100, 0x22);
  return call;
}

// What a HUD place holds after the frame: untouched, or one of the texts.
enum class Text { none, join_in, game_over };

std::ostream& operator<<(std::ostream& os, Text t) {
  return os << (t == Text::none ? "nothing" : t == Text::join_in ? "the join-in text" : "the game-over text");
}

// The text found at a place (row 1 and row 2 from its offset, 11 words each).
Text text_at(const GameRun& run, uint16_t place) {
  for (const Text t : {Text::join_in, Text::game_over}) {
    const uint32_t text = t == Text::join_in ? join_in_text : gameover_text;
    bool all = true;
    for (uint32_t i = 0; i < 11; ++i) {
      all &= run.r16(wram::bg3_tilemap_buffer + place + 2 * i) == tile_at(text + 2 * i);
      all &= run.r16(wram::bg3_tilemap_buffer + place + 0x40 + 2 * i) == tile_at(text + 22 + 2 * i);
    }
    if (all) return t;
  }
  return Text::none;
}

// Join-in and game-over texts by partner lives: a player out of play gets
// the join-in text while a player is in play and the partner has lives, the
// game-over text otherwise; a player in play gets nothing.
struct TextCase {
  const char* name;
  Players players;
  Text left;   // at the place of player number 0
  Text right;  // at the place of the other numbers
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

Players make(uint8_t a1, uint8_t a2, uint8_t l1, uint8_t l2, uint8_t in_play, uint8_t n1 = 0, uint8_t n2 = 1) {
  Players p;
  p.active[0] = a1;
  p.active[1] = a2;
  p.lives[0] = l1;
  p.lives[1] = l2;
  p.in_play = in_play;
  p.number[0] = n1;
  p.number[1] = n2;
  return p;
}

class GameOverTexts : public GameOver, public ::testing::WithParamInterface<TextCase> {};

TEST_P(GameOverTexts, ByPartnerLives) {
  const TextCase& c = GetParam();
  const GameCall call = sentinel_call(gameover_frame_pc, c.players);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(text_at(run, left_place), c.left);
  EXPECT_EQ(text_at(run, right_place), c.right);
  // Nothing outside the two places' rows, the count, $0048, the argument
  // cells and far_ptr_50.
  for (const uint32_t a : changed_outside_stack(call, run)) {
    const bool hud = a >= wram::bg3_tilemap_buffer + 0x40 && a < wram::bg3_tilemap_buffer + 0xC0;
    const bool cells = a == 0x40 || a == 0x41 || (a >= 0x50 && a <= 0x52) || a == 0x48 || a == 0x49;
    const bool count = a == wram::head_sentinel + 0x20 || a == wram::head_sentinel + 0x21;
    EXPECT_TRUE(hud || cells || count) << std::hex << a;
  }
  EXPECT_EQ(run.r16(wram::head_sentinel + 0x20), c.players.count + 1);
  EXPECT_EQ(run.r16(wram::head_frame_copy), c.players.count + 1);
  EXPECT_EQ(run.cpu.X, wram::head_sentinel);
  EXPECT_EQ(run.cpu.S, call.s);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameOverTexts,
    ::testing::Values(
        TextCase{"BothInPlay", make(0xFF, 0xFF, 3, 3, 2), Text::none, Text::none},
        TextCase{"Player1OutPartnerHasLives", make(0, 0xFF, 0, 3, 1), Text::join_in, Text::none},
        TextCase{"Player1OutPartnerHasNoLives", make(0, 0xFF, 5, 0, 1), Text::game_over, Text::none},
        TextCase{"Player2OutPartnerHasLives", make(0xFF, 0, 1, 0, 1), Text::none, Text::join_in},
        TextCase{"Player2OutPartnerHasNoLives", make(0xFF, 0, 0, 9, 1), Text::none, Text::game_over},
        TextCase{"NobodyInPlayWhateverTheLives", make(0, 0, 3, 3, 0), Text::game_over, Text::game_over},
        TextCase{"BothOutOneInPlayCount", make(0, 0, 2, 0, 1), Text::game_over, Text::join_in},
        TextCase{"ActiveFlagAnyNonZeroByte", make(0x01, 0xFE, 0, 0, 0), Text::none, Text::none},
        TextCase{"PlayerNumber2UsesTheRightPlace", make(0xFF, 0, 3, 3, 1, 0, 2), Text::none, Text::join_in},
        TextCase{"PlayerNumber3UsesTheRightPlace", make(0, 0xFF, 3, 3, 1, 3, 0), Text::none, Text::join_in},
        TextCase{"PartnerLivesFF", make(0, 0xFF, 0, 0xFF, 1), Text::join_in, Text::none},
        TextCase{"PlayersInPlayAbove2", make(0, 0xFF, 0, 4, 7), Text::join_in, Text::none}),
    [](const ::testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

TEST_F(GameOver, OnlyPlayers1And2AreChecked) {
  // Players 3 and 4 (reached through work RAM only) out of play: no text.
  Players p;
  GameCall call = sentinel_call(gameover_frame_pc, p);
  for (int i = 2; i < 4; ++i) {
    call.wram.w8(player_record(i) + wram::player_active, 0);
    call.wram.w8(player_record(i) + wram::player_number, static_cast<uint8_t>(i));
  }
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(text_at(run, left_place), Text::none);
  EXPECT_EQ(text_at(run, right_place), Text::none);
}

TEST_F(GameOver, OtherGameModesDoNothing) {
  for (const uint8_t mode : {0, 1, 3, 4, 0x82}) {
    Players p = make(0, 0, 0, 0, 0);
    p.mode = mode;
    const GameCall call = sentinel_call(gameover_frame_pc, p);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(changed_outside_stack(call, run).empty()) << int(mode);
    EXPECT_EQ(run.cpu.M, 1);  // left through the lone return with the 8-bit accumulator
    ASSERT_FALSE(run.blocks.empty());
    EXPECT_EQ(run.blocks.back().routine, "nullsub_2_TK_M1X0");
    EXPECT_TRUE(gm.differential(call));
  }
}

TEST_F(GameOver, CountWrapsAt16Bits) {
  Players p;
  p.count = 0xFFFF;
  const GameCall call = sentinel_call(gameover_frame_pc, p);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::head_sentinel + 0x20), 0x0000);
  EXPECT_EQ(run.r16(wram::head_frame_copy), 0x0000);
}

TEST_F(GameOver, FirstHandlerStartsTheCountAndGoesOnInTheSameFrame) {
  const struct {
    uint8_t mode;
    uint16_t count;
    uint16_t copy;
  } cases[] = {{2, 1, 1}, {3, 0, 0xBEEF}, {0, 0, 0xBEEF}};
  for (const auto& c : cases) {
    Players p = make(0, 0xFF, 0, 3, 1);
    p.mode = c.mode;
    p.count = 0x7777;
    const GameCall call = sentinel_call(gameover_first_pc, p);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r24(wram::head_sentinel), gameover_frame_pc) << int(c.mode);
    EXPECT_EQ(run.r16(wram::head_sentinel + 0x20), c.count) << int(c.mode);
    EXPECT_EQ(run.r16(wram::head_frame_copy), c.copy) << int(c.mode);
    EXPECT_EQ(text_at(run, left_place), c.mode == 2 ? Text::join_in : Text::none);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
  // Frame after frame: the second handler counts on.
  Players p;
  GameCall call = sentinel_call(gameover_first_pc, p);
  GameRun run = gm.run_body(call);
  for (int frame = 2; frame <= 4; ++frame) {
    ASSERT_TRUE(run.ok) << run.failure;
    GameCall next = next_frame(call, run);
    next.pc24 = run.r24(wram::head_sentinel);
    run = gm.run_body(next);
    EXPECT_EQ(run.r16(wram::head_sentinel + 0x20), frame);
  }
}

TEST_F(GameOver, PlayerCheckAlone) {
  // Called for one record: the partner is the other of players 1 and 2
  // (record XOR $00C0), whichever record X is.
  for (int i = 0; i < 2; ++i) {
    Players p = make(0, 0, 2, 2, 1);
    p.lives[i] = 0;  // the player's own lives do not matter
    GameCall call = sentinel_call(player_check_pc, p);
    call.x = static_cast<uint16_t>(player_record(i));
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(text_at(run, place_of(static_cast<uint8_t>(i))), Text::join_in) << i;
    EXPECT_EQ(run.cpu.X, call.x);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.r16(wram::arg_words), 0);
    EXPECT_EQ(run.r24(wram::far_ptr_50), join_in_text + 44);  // both rows copied
    EXPECT_EQ(run.cpu.Y, place_of(static_cast<uint8_t>(i)) + 0x40 + 22);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

TEST_F(GameOver, GameOverTextAlone) {
  Players p;
  GameCall call = sentinel_call(write_gameover_pc, p);
  call.wram.w16(wram::arg_words, 0x0088);  // any offset: row 2, column 4
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(text_at(run, 0x88), Text::game_over);
  EXPECT_EQ(run.r24(wram::far_ptr_50), gameover_text + 44);
  EXPECT_EQ(run.cpu.M, 0);
  ASSERT_FALSE(run.blocks.empty());
  EXPECT_EQ(run.blocks.back().pc24, nullsub_2_pc);  // returns through the lone return
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(GameOver, LoneReturnInBothWidths) {
  for (const uint8_t m : {0, 1}) {
    GameCall call = game_call(nullsub_2_pc, m, 0);
    call.a = 0x1357;
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.M, m);
    EXPECT_EQ(run.cpu.A, 0x1357);
    EXPECT_EQ(run.cpu.S, call.s);
    EXPECT_TRUE(gm.differential(call));
  }
}

}  // namespace
