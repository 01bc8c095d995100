// The HUD rebuild: the image chosen by the scene-mode word, the scores and
// lives of players 1 and 2, the icons and count digits of scene mode 3, and
// the image copy on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "game/wram.h"
#include "score_hud_support.h"

namespace {

using namespace score_hud;

constexpr uint32_t work_ram_image = 0x7E6800;
constexpr uint16_t work_ram_image_word(int offset) { return static_cast<uint16_t>(0x3300 + offset); }
constexpr uint8_t icon_offset[4] = {0x48, 0x54, 0x68, 0x74};  // as make_machine plants them

class Hud : public ::testing::Test {
 protected:
  std::unique_ptr<GameMachine> gm = make_machine();

  static GameCall rebuild(uint16_t scene_mode_word, uint8_t m) {
    GameCall call = call_at(hud_rebuild_pc, m, 0x1357);
    GameWram& w = call.wram;
    w.w16(wram::scene_mode, scene_mode_word);
    w.w8(wram::game_mode, 2);
    for (int i = 0; i < 0x100; i += 2) {
      w.w16(wram::bg3_tilemap_buffer + i, 0xEEEE);
      w.w16(work_ram_image + i, work_ram_image_word(i));
    }
    w.w16(wram::arg_words, 0x1111);
    w.w16(wram::arg_words + 2, 0x2222);
    return call;
  }

  static uint16_t hud(const GameRun& run, int offset) { return run.r16(wram::bg3_tilemap_buffer + offset); }
};

struct ModeCase {
  const char* name;
  uint16_t word;
  uint8_t m;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class HudImages : public Hud, public ::testing::WithParamInterface<ModeCase> {};

// Each path copies its image whole; with no player in play nothing is drawn
// over the two-player image.
TEST_P(HudImages, CopyTheImageOfTheSceneModeWord) {
  const ModeCase& c = GetParam();
  const GameCall call = rebuild(c.word, c.m);
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (int i = 0; i < 0x100; i += 2) {
    uint16_t want = players_image_word(i);
    if (c.word == 1) want = work_ram_image_word(i);
    if (c.word == 3) want = icons_image_word(i);
    if (c.word == 3) {
      bool field = false;
      for (int n = 0; n < 4; ++n)
        field |= i == icon_offset[n] + 4 || i == icon_offset[n] + 4 + 0x40;
      if (field) continue;  // the count digits
    }
    EXPECT_EQ(hud(run, i), want) << "offset $" << std::hex << i;
  }
  const uint32_t source = c.word == 1 ? work_ram_image : c.word == 3 ? hud_image_icons : hud_image_players;
  EXPECT_EQ(run.r24(wram::far_ptr_53), source);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.X, c.word == 1 ? 0x1357 : c.word == 3 ? 0x0E40 : 0x0D80);
  if (c.word != 1 && c.word != 3) {
    EXPECT_EQ(run.r16(wram::arg_words), 0);
    EXPECT_EQ(run.r16(wram::arg_words + 2), 0);
    EXPECT_EQ(run.r16(lives_draws), 2);
  }
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(yield_at_each_head(*gm, call));
}

INSTANTIATE_TEST_SUITE_P(Hud, HudImages,
                         ::testing::Values(ModeCase{"mode_3", 0x0003, 0}, ModeCase{"mode_3_8_bit_entry", 0x0003, 1},
                                           ModeCase{"mode_1", 0x0001, 0}, ModeCase{"mode_1_8_bit_entry", 0x0001, 1},
                                           ModeCase{"mode_0", 0x0000, 0}, ModeCase{"mode_2_8_bit_entry", 0x0002, 1},
                                           ModeCase{"mode_byte_3_with_high_byte", 0x0103, 0},
                                           ModeCase{"mode_byte_1_with_high_byte", 0x8001, 1}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

// Two players in play: the image, then each score drawn through the score
// routine (amount 0, any life due awarded) and each lives digit.
TEST_F(Hud, TwoPlayerPathRedrawsScoresAndLives) {
  GameCall call = rebuild(0x0000, 0);
  GameWram& w = call.wram;
  for (int p = 0; p < 2; ++p) {
    const uint16_t r = player_record(p);
    w.w8(r + wram::player_active, 1);
    w.w8(r + wram::player_number, static_cast<uint8_t>(p));
    w.w8(r + wram::player_lives, 4);
    put_threshold(w, r, 0x5000);
  }
  put_score(w, player_record(0), 0x00001200);
  put_score(w, player_record(1), 0x00007310);  // passes 5,000: one life
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // Player 1: 1200 in the last four cells of columns 6-13.
  for (int cell = 0; cell < 8; ++cell) {
    const int d[8] = {-1, -1, -1, -1, 1, 2, 0, 0};
    const uint16_t want = d[cell] < 0 ? players_image_word(0x4C + 2 * cell) : digit_tile(d[cell]);
    EXPECT_EQ(hud(run, 0x4C + 2 * cell), want) << cell;
  }
  // Player 2: 7310 from column 27, one life awarded.
  EXPECT_EQ(hud(run, 0x6E + 8), digit_tile(7));
  EXPECT_EQ(hud(run, 0x6E + 14 + 0x40), digit_tile(0) + 0x10);
  EXPECT_EQ(run.r8(player_record(1) + wram::player_lives), 5);
  EXPECT_EQ(threshold_of(run, player_record(1)), 0x00010000u);
  EXPECT_EQ(run.r16(lives_draws), 3);
  EXPECT_EQ(run.cpu.X, 0x0D80);
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(yield_at_each_head(*gm, call));
}

// game_mode 3 with the scene-mode word 0: the score routine refuses, the
// image stays as copied.
TEST_F(Hud, GameMode3LeavesTheTwoPlayerImageBare) {
  GameCall call = rebuild(0x0000, 1);
  call.wram.w8(wram::game_mode, 3);
  call.wram.w8(player_record(0) + wram::player_active, 1);
  put_score(call.wram, player_record(0), 0x12345678);
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (int i = 0; i < 0x100; i += 2) EXPECT_EQ(hud(run, i), players_image_word(i));
  EXPECT_EQ(score_of(run, player_record(0)), 0x12345678u);
  EXPECT_TRUE(gm->differential(call));
}

struct IconCase {
  const char* name;
  uint8_t entry_modes[4];
  uint8_t numbers[4];  // player number of each record
  uint8_t counts[4];
};

void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

class HudIcons : public Hud, public ::testing::WithParamInterface<IconCase> {};

// Scene mode 3: per record, the icon of its player number where that
// number's entry mode has bit 1, and always its count two columns to the
// icon's right.
TEST_P(HudIcons, DrawIconsByEntryModeAndEveryCount) {
  const IconCase& c = GetParam();
  GameCall call = rebuild(0x0003, 0);
  for (int n = 0; n < 4; ++n) call.wram.w8(wram::player_entry_modes + n, c.entry_modes[n]);
  call.wram.w8(wram::player_entry_modes + 4, 0xFF);  // the word's high byte for number 3
  for (int p = 0; p < 4; ++p) {
    call.wram.w8(player_record(p) + wram::player_number, c.numbers[p]);
    call.wram.w8(player_record(p) + wram::player_number + 1, 0xA5);  // not the number's byte
    call.wram.w8(player_record(p) + wram::player_hud_count, c.counts[p]);
    call.wram.w8(player_record(p) + wram::player_hud_count + 1, 0x5A);
  }
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    const int n = c.numbers[p];
    const int at = icon_offset[n];
    const uint16_t t = static_cast<uint16_t>(0x3000 + 0x100 * n);
    if (c.entry_modes[n] & 2) {
      EXPECT_EQ(hud(run, at), t);
      EXPECT_EQ(hud(run, at + 2), t + 1);
      EXPECT_EQ(hud(run, at + 0x40), t + 0x10);
      EXPECT_EQ(hud(run, at + 0x42), t + 0x11);
    } else {
      EXPECT_EQ(hud(run, at), icons_image_word(at));
      EXPECT_EQ(hud(run, at + 0x42), icons_image_word(at + 0x42));
    }
    EXPECT_EQ(hud(run, at + 4), digit_tile(c.counts[p]));
    EXPECT_EQ(hud(run, at + 4 + 0x40), digit_tile(c.counts[p]) + 0x10);
  }
  EXPECT_EQ(run.cpu.X, 0x0E40);
  EXPECT_EQ(run.r16(wram::arg_words + 2), icon_offset[c.numbers[3]]);
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(yield_at_each_head(*gm, call));
}

INSTANTIATE_TEST_SUITE_P(
    Hud, HudIcons,
    ::testing::Values(IconCase{"no_icons", {0, 1, 4, 0xFD}, {0, 1, 2, 3}, {0, 1, 2, 3}},
                      IconCase{"all_icons", {2, 3, 0x82, 0xFF}, {0, 1, 2, 3}, {9, 8, 7, 6}},
                      IconCase{"numbers_out_of_order", {2, 0, 2, 0}, {3, 2, 1, 0}, {5, 0, 9, 4}}),
    [](const ::testing::TestParamInfo<IconCase>& p) { return std::string(p.param.name); });

// The copy alone: 128 words downwards from far_ptr_53, long indirect (the
// bank from dp $55); Y ends at $FFFE, X is kept.
TEST_F(Hud, ImageCopyTakesTheWholeImageFromTheFarPointer) {
  for (uint32_t source : {work_ram_image, hud_image_icons}) {
    GameCall call = rebuild(0, 1);
    call.pc24 = image_copy_pc;
    call.wram.w24(wram::far_ptr_53, source);
    const GameRun run = gm->run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    for (int i = 0; i < 0x100; i += 2)
      EXPECT_EQ(hud(run, i), source == work_ram_image ? work_ram_image_word(i) : icons_image_word(i));
    EXPECT_EQ(run.cpu.Y, 0xFFFE);
    EXPECT_EQ(run.cpu.X, 0x1357);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_TRUE(gm->differential(call));
  }
}

}  // namespace
