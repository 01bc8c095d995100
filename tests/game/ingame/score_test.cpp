// The score routine and the extra life: the BCD addition held at
// 99,999,999, the eight digits drawn without leading zeros, the extra-life
// loop with its doubling threshold held at 10,000,000 (where the body ends
// the loop that the cartridge's code never leaves), the refusals, and an
// independent model of all of it over many generated scores.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "game/wram.h"
#include "score_hud_support.h"

namespace {

using namespace score_hud;

// Every word of the BG3 tilemap buffer is filled with this value before a run, so a cell the
// routine never writes still reads as it afterwards.
constexpr uint16_t hud_marker = 0xEEEE;
constexpr uint32_t held_threshold = 0x10000000;  // 10,000,000 in BCD

// One call's inputs. The default threshold is 5,000 in BCD; game mode 3, an inactive player or a
// game-controlled player makes the routine refuse.
struct ScoreInput {
  uint32_t score = 0;      // BCD
  // Split across two argument words: the low word goes to arg_words and the high word to
  // arg_words+2.
  uint32_t amount = 0;     // BCD: dp $42 high word, dp $40 low word
  uint32_t threshold = 0x5000;
  uint8_t lives = 3;
  uint8_t number = 0;      // player number
  uint8_t active = 1;
  uint8_t controlled = 0;
  uint8_t game_mode = 2;
};

// What the routine leaves, from the routine's rules.
struct ScoreModel {
  uint32_t score = 0;
  uint32_t threshold = 0;
  uint8_t lives = 0;
  int awards = 0;
  bool departs = false;          // the cartridge's code would not end
  std::array<int, 8> digit{};    // -1: cell not written
};

// Follows the rules in binary and converts back to BCD. A refused call returns the inputs
// unchanged with no digit written. Worked case: 4,990 + 20,000 = 24,990 passes the thresholds
// 5,000, 10,000 and 20,000, which gives three lives and leaves the threshold at 40,000.
ScoreModel model(const ScoreInput& in) {
  ScoreModel m;
  m.score = in.score;
  m.threshold = in.threshold;
  m.lives = in.lives;
  m.digit.fill(-1);
  if (in.game_mode == 3 || in.active == 0 || in.controlled != 0) return m;
  uint32_t sum = from_bcd(in.score) + from_bcd(in.amount);
  // A sum of 100,000,000 or more is clamped to eight nines, so 99,999,990 + 25 leaves 99,999,999.
  if (sum >= 100000000) sum = 99999999;
  m.score = to_bcd(sum);
  bool leading = true;
  // Digits run from most significant to least, and zeros are skipped only until the first non-zero
  // digit. A score of 0 therefore writes no cell.
  for (int i = 0; i < 8; ++i) {
    const int d = (m.score >> (28 - 4 * i)) & 0xF;
    if (d == 0 && leading) continue;
    leading = false;
    m.digit[i] = d;
  }
  uint32_t threshold = from_bcd(in.threshold);
  while (sum >= threshold) {
    // Once the threshold is held and reached, it never moves again, so the cartridge would award
    // forever. The model marks the run as departing and stops where the body stops.
    if (threshold == 10000000) {  // held and reached: the body ends the loop
      m.departs = true;
      break;
    }
    threshold = (threshold * 2) % 100000000;
    // Only a count of exactly 9 stays put, so 12 lives still rise to 13.
    m.lives = m.lives == 9 ? 9 : static_cast<uint8_t>(m.lives + 1);
    ++m.awards;
    // Caps the threshold: 5,120,000 doubles to 10,240,000, which is held at 10,000,000.
    if (threshold >= 10000000) threshold = 10000000;
  }
  m.threshold = to_bcd(threshold);
  return m;
}

class Score : public ::testing::Test {
 protected:
  std::unique_ptr<GameMachine> gm = make_machine();

  static constexpr uint16_t record = player_record(0);

  // Builds the call at the score routine with X pointing at the record. It writes the game mode,
  // the record's fields, the score, the threshold and the amount, and fills the HUD area with the
  // marker.
  GameCall call_for(const ScoreInput& in) {
    GameCall call = call_at(add_to_score_pc, 0, record);
    GameWram& w = call.wram;
    w.w8(wram::game_mode, in.game_mode);
    w.w8(record + wram::player_active, in.active);
    w.w8(record + wram::player_number, in.number);
    w.w8(record + wram::player_game_controlled, in.controlled);
    w.w8(record + wram::player_lives, in.lives);
    put_score(w, record, in.score);
    put_threshold(w, record, in.threshold);
    w.w16(wram::arg_words, static_cast<uint16_t>(in.amount));
    w.w16(wram::arg_words + 2, static_cast<uint16_t>(in.amount >> 16));
    for (int i = 0; i < 0x100; i += 2) w.w16(wram::bg3_tilemap_buffer + i, hud_marker);
    return call;
  }

  // The byte offset of the first upper-row digit cell in the HUD buffer. Player number 0 draws at
  // $4C; every other number draws at $6E.
  static uint16_t first_place(uint8_t number) { return number == 0 ? 0x4C : 0x6E; }

  // Checks everything the model predicts. The number of awards must equal both the lives-digit
  // redraws and the sound requests, and each award asks for sound 3.
  static void expect_outcome(const GameRun& run, const ScoreInput& in, const ScoreModel& m) {
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(score_of(run, record), m.score);
    EXPECT_EQ(threshold_of(run, record), m.threshold);
    EXPECT_EQ(run.r8(record + wram::player_lives), m.lives);
    EXPECT_EQ(run.r16(lives_draws), m.awards);
    EXPECT_EQ(run.r16(sound_count), m.awards);
    if (m.awards > 0) {
      EXPECT_EQ(run.r16(sound_last), 3);
    }
    EXPECT_EQ(run.cpu.M, 0) << "returns with the 16-bit accumulator";
    EXPECT_EQ(run.cpu.X, record);
    // Each digit takes a two-byte cell in the upper row and the same cell $40 bytes lower, which
    // holds the tile plus $10. For player 0, offset $4E is cell 2, which shows digit index 1, and
    // offset $8C shows the lower half of digit index 0.
    for (int i = 0; i < 0x100; i += 2) {
      uint16_t want = hud_marker;
      const int cell = i - first_place(in.number);
      const int lower = cell - 0x40;
      if (cell >= 0 && cell < 16 && m.digit[cell / 2] >= 0) want = digit_tile(m.digit[cell / 2]);
      if (lower >= 0 && lower < 16 && m.digit[lower / 2] >= 0) want = digit_tile(m.digit[lower / 2]) + 0x10;
      EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + i), want) << "HUD offset $" << std::hex << i;
    }
    if (m.digit == std::array<int, 8>{-1, -1, -1, -1, -1, -1, -1, -1} && in.game_mode != 3 && in.active &&
        !in.controlled) {
      EXPECT_EQ(run.r16(wram::arg_words + 4), 1) << "the leading-zero flag stays 1 when nothing is drawn";
    }
  }
};

struct ScoreCase {
  const char* name;
  ScoreInput in;
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class ScoreCases : public Score, public ::testing::WithParamInterface<ScoreCase> {};

ScoreInput with(uint32_t score, uint32_t amount, uint32_t threshold, uint8_t lives = 3) {
  ScoreInput in;
  in.score = score;
  in.amount = amount;
  in.threshold = threshold;
  in.lives = lives;
  return in;
}

// The interpreter comparisons run only when the model says the cartridge's code ends; a departing
// run would never finish in the interpreter.
TEST_P(ScoreCases, MatchTheRulesAndTheInterpreter) {
  const ScoreInput& in = GetParam().in;
  const ScoreModel m = model(in);
  const GameCall call = call_for(in);
  expect_outcome(gm->run_body(call), in, m);
  if (!m.departs) {
    EXPECT_TRUE(gm->differential(call));
    EXPECT_TRUE(gm->yield_at_every_block(call));
  }
}

// 123,456 + 100 stays below the 200,000 threshold, so only the drawing place changes with the
// number.
ScoreInput numbered(uint8_t number) {
  ScoreInput in = with(0x00123456, 0x00000100, 0x00200000);
  in.number = number;
  return in;
}

// The worked 4,990 + 20,000 sum, which would award three lives if it were not refused.
ScoreInput refused(uint8_t game_mode, uint8_t active, uint8_t controlled) {
  ScoreInput in = with(0x00004990, 0x00020000, 0x5000);
  in.game_mode = game_mode;
  in.active = active;
  in.controlled = controlled;
  return in;
}

INSTANTIATE_TEST_SUITE_P(
    Score, ScoreCases,
    ::testing::Values(
        ScoreCase{"three_lives_from_4990_plus_20000", with(0x00004990, 0x00020000, 0x5000)},
        ScoreCase{"held_at_99999999", with(0x99999990, 0x00000025, 0x10000000)},
        ScoreCase{"sum_of_exactly_100000000", with(0x50000000, 0x50000000, 0x10000000)},
        ScoreCase{"carry_between_the_words", with(0x00009999, 0x00000001, 0x00020000)},
        ScoreCase{"amount_0_redraws_only", with(0x00001200, 0, 0x5000)},
        ScoreCase{"amount_0_awards_a_life_due", with(0x00006000, 0, 0x5000)},
        ScoreCase{"score_0_writes_no_cell", with(0, 0, 0x5000)},
        ScoreCase{"lives_at_9_stay_9", with(0x00004990, 0x00000010, 0x5000, 9)},
        ScoreCase{"lives_above_9_still_rise", with(0x00004990, 0x00000010, 0x5000, 12)},
        ScoreCase{"last_award_before_the_hold", with(0x09000000, 0x00000000, 0x05120000)},
        ScoreCase{"held_threshold_not_reached", with(0x09999999, 0, 0x10000000)},
        ScoreCase{"player_number_1", numbered(1)},
        ScoreCase{"player_number_2", numbered(2)},
        ScoreCase{"player_number_3", numbered(3)},
        ScoreCase{"game_mode_3_refused", refused(3, 1, 0)},
        ScoreCase{"inactive_refused", refused(2, 0, 0)},
        ScoreCase{"game_controlled_refused", refused(2, 1, 1)}),
    [](const ::testing::TestParamInfo<ScoreCase>& p) { return std::string(p.param.name); });

TEST_F(Score, TheWorkedSumGivesThreeLivesAndThreshold40000) {
  const GameRun run = gm->run_body(call_for(with(0x00004990, 0x00020000, 0x5000)));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(score_of(run, record), 0x00024990u);
  EXPECT_EQ(run.r8(record + wram::player_lives), 6);
  EXPECT_EQ(run.r16(lives_draws), 3);
  EXPECT_EQ(run.r16(sound_count), 3);
  EXPECT_EQ(threshold_of(run, record), 0x00040000u);
}

// With 9,999,999 and 0 lives, the threshold passes 5,000 × 2^0 through 5,000 × 2^10, which is
// eleven awards. Lives climb to 9 and stay there for the last two awards.
TEST_F(Score, ThresholdsDoubleFrom5000UntilTheHold) {
  // One life per threshold passed: 5,000 ... 5,120,000, then held.
  const GameRun run = gm->run_body(call_for(with(0x09999999, 0, 0x5000, 0)));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(lives_draws), 11);
  EXPECT_EQ(run.r8(record + wram::player_lives), 9);
  EXPECT_EQ(threshold_of(run, record), held_threshold);
}

// With a score of 10,000,000 or more the cartridge's loop meets the held
// threshold after every award and never ends; the body ends it at the
// shared exit. A lives-digit stand-in that drops the score below the
// threshold after eight redraws lets the interpreted run end, to count how
// far it went.
TEST_F(Score, TheBodyEndsTheLoopWhereTheCartridgeKeepsAwarding) {
  const std::vector<uint8_t> stopping_draw = {
      0xC2, 0x20,              // rep #$20
      0xAF, 0x20, 0xF0, 0x7E,  // lda lives_draws
      0x1A,                    // inc a
      0x8F, 0x20, 0xF0, 0x7E,  // sta lives_draws
      0xC9, 0x08, 0x00,        // cmp #8
      0xD0, 0x03,              // bne +3
      0x9E, 0x1A, 0x00,        // stz player_score (high word): below any threshold
      0x6B,                    // rtl
  };
  gm->plant(draw_lives_pc, stopping_draw);
  // With 5,120,000 the body makes one award, holds the threshold, and then ends on the held one.
  // With the held threshold it ends without any award. The cartridge keeps awarding until the stub
  // stops it at the eighth redraw, with lives going from 2 and capped at 9.
  for (uint32_t threshold : {0x05120000u, held_threshold}) {
    SCOPED_TRACE(threshold);
    const GameCall call = call_for(with(0x10500000, 0, threshold, 2));
    const GameRun body = gm->run_body(call);
    ASSERT_TRUE(body.ok) << body.failure;
    const int body_awards = threshold == held_threshold ? 0 : 1;
    EXPECT_EQ(body.r16(lives_draws), body_awards);
    EXPECT_EQ(threshold_of(body, record), held_threshold);
    EXPECT_EQ(score_of(body, record), 0x10500000u);
    EXPECT_EQ(body.cpu.M, 0);
    const GameRun cartridge = gm->run_interpreter(call);
    ASSERT_TRUE(cartridge.ok) << cartridge.failure;
    EXPECT_EQ(cartridge.r16(lives_draws), 8) << "the cartridge's loop goes on awarding";
    EXPECT_EQ(cartridge.r8(record + wram::player_lives), 9);
  }
}

// The routines' rules, written independently, against the body over many
// generated scores, amounts, thresholds and lives; where the cartridge's
// code ends, against the interpreter too.
TEST_F(Score, AgreesWithTheModelOverGeneratedScores) {
  // A fixed seed makes every run generate the same cases.
  std::mt19937 rng(0x5C0E);
  const auto bcd_below = [&](uint32_t limit) { return to_bcd(std::uniform_int_distribution<uint32_t>(0, limit - 1)(rng)); };
  int differentials = 0;
  for (int i = 0; i < 400; ++i) {
    ScoreInput in;
    const int size = std::uniform_int_distribution<int>(0, 3)(rng);
    const uint32_t score_limits[4] = {10000, 1000000, 10000000, 100000000};
    in.score = bcd_below(score_limits[size]);
    const int amount_size = std::uniform_int_distribution<int>(0, 3)(rng);
    // A limit of 1 always gives an amount of 0, so redraw-only and life-due calls are exercised
    // too.
    const uint32_t amount_limits[4] = {1, 1000, 100000, 100000000};
    in.amount = bcd_below(amount_limits[amount_size]);
    const int k = std::uniform_int_distribution<int>(0, 11)(rng);
    // k from 0 to 10 gives the doubled thresholds 5,000 through 5,120,000; k = 11 gives the held
    // threshold.
    in.threshold = k == 11 ? held_threshold : to_bcd(5000u << k);
    in.lives = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 9)(rng));
    in.number = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 3)(rng));
    SCOPED_TRACE(::testing::Message() << std::hex << "score $" << in.score << " + $" << in.amount
                                      << ", threshold $" << in.threshold << std::dec << ", lives "
                                      << int{in.lives} << ", number " << int{in.number});
    const ScoreModel m = model(in);
    const GameCall call = call_for(in);
    expect_outcome(gm->run_body(call), in, m);
    // Only every eighth case that ends is compared, because interpreter runs are slow. The count
    // afterwards shows that enough of them ended.
    if (!m.departs && i % 8 == 0) {
      EXPECT_TRUE(gm->differential(call));
      ++differentials;
    }
    // Stops at the first failing case so that one fault does not flood the log.
    if (HasFailure()) break;
  }
  EXPECT_GT(differentials, 20);
}

struct ExtraLifeCase {
  const char* name;
  uint8_t lives;
  uint8_t m;   // accumulator width the caller leaves (the body is M0X0 only)
};

void PrintTo(const ExtraLifeCase& c, std::ostream* os) { *os << c.name; }

class ExtraLife : public ::testing::TestWithParam<ExtraLifeCase> {};

// Runs with player 1's record. Only a count of 9 is held, so 200 becomes 201. There is always one
// redraw and one sound 3, and the routine returns with the 16-bit accumulator and X unchanged.
TEST_P(ExtraLife, RaisesLivesBelow9RedrawsAndPlaysSound3) {
  const ExtraLifeCase& c = GetParam();
  auto gm = make_machine();
  GameCall call = call_at(add_extra_life_pc, 0, player_record(1));
  call.wram.w8(player_record(1) + wram::player_lives, c.lives);
  const GameRun run = gm->run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(player_record(1) + wram::player_lives), c.lives == 9 ? 9 : c.lives + 1);
  EXPECT_EQ(run.r16(lives_draws), 1);
  EXPECT_EQ(run.r16(sound_count), 1);
  EXPECT_EQ(run.r16(sound_last), 3);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.X, player_record(1));
  EXPECT_TRUE(gm->differential(call));
  EXPECT_TRUE(gm->yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(Score, ExtraLife,
                         ::testing::Values(ExtraLifeCase{"lives_0", 0, 0}, ExtraLifeCase{"lives_8", 8, 0},
                                           ExtraLifeCase{"lives_9", 9, 0}, ExtraLifeCase{"lives_200", 200, 0}),
                         [](const ::testing::TestParamInfo<ExtraLifeCase>& p) { return std::string(p.param.name); });

}  // namespace
