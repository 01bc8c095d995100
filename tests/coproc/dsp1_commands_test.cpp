// The firmware-free commands outside the projection, their range stops, the
// executor's checks, and the fixed-point arithmetic they share. Expected
// values are worked out by hand from the commands' formulas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sha256.h"
#include "dsp1_test_support.h"
#include "support/cart_image.h"

namespace {

struct Outcome {
  bool ok;
  std::vector<uint16_t> out;
};

// out is filled with $DEAD and count with $FF so that neither can pass for a result. The capacity
// is 4 words, and only the first count words are kept, none when the call fails.
Outcome execute(uint8_t command, std::vector<uint16_t> input) {
  Dsp1Projection projection{};
  uint16_t out[4] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
  uint8_t count = 0xFF;
  const bool ok = dsp1_hle_execute(&projection, command, input.data(), static_cast<uint8_t>(input.size()), out, 4,
                                   &count);
  return {ok, std::vector<uint16_t>(out, out + (ok ? count : 0))};
}

// Joins the words as four-digit uppercase hex separated by spaces, so that a mismatch prints
// readable words; the 8-byte buffer holds a space, four digits and the terminator.
std::string hex_words(const std::vector<uint16_t>& words) {
  std::string s;
  char buf[8];
  for (uint16_t w : words) {
    std::snprintf(buf, sizeof buf, "%s%04X", s.empty() ? "" : " ", w);
    s += buf;
  }
  return s;
}

}  // namespace

TEST(Dsp1Commands, WorkedResults) {
  struct Case {
    const char* what;
    uint8_t command;
    std::vector<uint16_t> input;
    std::vector<uint16_t> output;
  };
  // Words are signed fractions of 32768, so $4000 is 0.5 and $C000 is -0.5: 0.5 x 0.5 gives $2000.
  // $20 gives the same product made odd, $2000 becoming $2001. For $04 the second input scales the
  // results: 0x7FFF x 0x4000 >> 15 gives $3FFF. At 45 degrees, 23170 x $7FFF >> 15 gives 23169,
  // $5A81.
  const Case cases[] = {
      {"multiply 0.5 x 0.5", 0x00, {0x4000, 0x4000}, {0x2000}},
      {"multiply -0.5 x 0.5", 0x00, {0xC000, 0x4000}, {0xE000}},
      {"multiply, odd result", 0x20, {0x4000, 0x4000}, {0x2001}},
      {"multiply zero, odd result", 0x20, {0x0000, 0x0000}, {0x0001}},
      // sin 0 = 0, cos 0 = $7FFF; sin $4000 = $7FFF, cos $4000 = 0; cos $8000 = -1.
      {"sine and cosine of 0", 0x04, {0x0000, 0x4000}, {0x0000, 0x3FFF}},
      {"sine and cosine of 90 degrees", 0x04, {0x4000, 0x4000}, {0x3FFF, 0x0000}},
      {"sine and cosine of 180 degrees", 0x04, {0x8000, 0x4000}, {0x0000, 0xC000}},
      {"sine and cosine of 45 degrees", 0x04, {0x2000, 0x7FFF}, {0x5A81, 0x5A81}},
      // Twice the sum of squares, as a 32-bit value.
      {"squares 1, 2, 3", 0x08, {0x0001, 0x0002, 0x0003}, {0x001C, 0x0000}},
      {"squares of 0.5", 0x08, {0x4000, 0x4000, 0x4000}, {0x0000, 0x6000}},
      {"square of -1", 0x08, {0xFFFF, 0x0000, 0x0000}, {0x0002, 0x0000}},
      {"rotate by 0", 0x0C, {0x0000, 0x1000, 0x2000}, {0x0FFF, 0x1FFF}},
      {"rotate by 90 degrees", 0x0C, {0x4000, 0x1000, 0x2000}, {0x1FFF, 0xF001}},
      // Inverse as coefficient and exponent: 1 / (c x 2^e).
      {"inverse of 0", 0x10, {0x0000, 0x0000}, {0x7FFF, 0x002F}},
      {"inverse of 0.5", 0x10, {0x4000, 0x0000}, {0x7FFF, 0x0001}},
      {"inverse of 0.5 x 2^3", 0x10, {0x4000, 0x0003}, {0x7FFF, 0xFFFE}},
      {"inverse of 0.25", 0x10, {0x2000, 0x0000}, {0x7FFF, 0x0002}},
      {"inverse of 0.75", 0x10, {0x6000, 0x0000}, {0x5556, 0x0001}},
      {"inverse of -0.5", 0x10, {0xC000, 0x0000}, {0xC000, 0x0002}},
      {"inverse of 1 - 2^-15", 0x10, {0x7FFF, 0x0000}, {0x4000, 0x0001}},
      {"squares less a square", 0x18, {0x4000, 0x0000, 0x0000, 0x2000}, {0x1800}},
      {"negative", 0x18, {0x0000, 0x0000, 0x0000, 0x4000}, {0xE000}},
      {"distance of the origin", 0x28, {0x0000, 0x0000, 0x0000}, {0x0000}},
      {"distance of (1, 1, 0) x $1000", 0x28, {0x1000, 0x1000, 0x0000}, {0x16A0}},
      {"no data", 0x80, {}, {}},
  };
  // Each case must succeed, and its output words must match in count and value.
  for (const Case& c : cases) {
    const Outcome r = execute(c.command, c.input);
    EXPECT_TRUE(r.ok) << c.what;
    EXPECT_EQ(hex_words(r.out), hex_words(c.output)) << c.what;
  }
}

// The distance interpolates a square-root table and keeps its formulas'
// rounding: whole-table-step corrections make results low, most for odd
// table indexes, and these are the results the commands give.
TEST(Dsp1Commands, DistanceKeepsItsTableRounding) {
  // true_length only labels a failure message; the check is against result.
  struct Case {
    std::vector<uint16_t> input;
    uint16_t result;
    uint16_t true_length;
  };
  const Case cases[] = {
      {{0x4000, 0x0000, 0x0000}, 0x3FFF, 0x4000},  // table index 16: one unit low
      {{0x3000, 0x4000, 0x0000}, 0x4E6A, 0x5000},  // index 25 (odd): a table step low
      {{0x7FFF, 0x0000, 0x0000}, 0x7EFC, 0x7FFF},  // index 63 (odd)
      {{0x0000, 0x0000, 0xC000}, 0x3FFF, 0x4000},  // signs do not matter
  };
  for (const Case& c : cases) {
    const Outcome r = execute(0x28, c.input);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(hex_words(r.out), hex_words({c.result})) << "true length " << hex_words({c.true_length});
  }
}

TEST(Dsp1Commands, DistanceRangeStops) {
  // Sums of squares whose normalised value falls outside the table.
  EXPECT_FALSE(execute(0x28, {0x8000, 0x0000, 0x0000}).ok);  // 2^30: no bit 0-29 set
  EXPECT_FALSE(execute(0x28, {0x7FFF, 0x7FFF, 0x0000}).ok);  // past 2^30
  EXPECT_TRUE(execute(0x28, {0x7FFF, 0x0000, 0x0000}).ok);
  EXPECT_TRUE(execute(0x28, {0x0001, 0x0000, 0x0000}).ok);
}

TEST(Dsp1Commands, ExecutorRefusesWhatDoesNotFit) {
  uint16_t in[7] = {0x4000, 0x4000};
  uint16_t out[4] = {};
  uint8_t count = 9;
  Dsp1Projection projection{};
  // $01 is not a supported command: the call fails and sets count to 0.
  EXPECT_FALSE(dsp1_hle_execute(&projection, 0x01, in, 0, out, 4, &count));
  EXPECT_EQ(count, 0);
  // $00 takes exactly two input words, so three is refused.
  EXPECT_FALSE(dsp1_hle_execute(&projection, 0x00, in, 3, out, 4, &count));  // input count
  // $02 takes seven input words and returns four, so an output capacity of three is refused.
  EXPECT_FALSE(dsp1_hle_execute(&projection, 0x02, in, 7, out, 3, &count));  // capacity
  EXPECT_FALSE(dsp1_hle_execute(&projection, 0x00, nullptr, 2, out, 4, &count));
  EXPECT_FALSE(dsp1_hle_execute(&projection, 0x00, in, 2, nullptr, 4, &count));
  EXPECT_FALSE(dsp1_hle_execute(&projection, 0x00, in, 2, out, 4, nullptr));
  // $02 needs projection state, so a null projection is refused, while $00 below works without one
  // and fits a one-word buffer.
  EXPECT_FALSE(dsp1_hle_execute(nullptr, 0x02, in, 7, out, 4, &count));  // no projection state
  EXPECT_TRUE(dsp1_hle_execute(nullptr, 0x00, in, 2, out, 1, &count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[0], 0x2000);
  // $80 moves no words, so null buffers with zero counts are accepted.
  EXPECT_TRUE(dsp1_hle_execute(nullptr, 0x80, nullptr, 0, nullptr, 0, &count));
  EXPECT_EQ(count, 0);
}

TEST(Dsp1Commands, WordCountsCoverExactlyTheSupportedCommands) {
  const uint8_t supported[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x10, 0x18, 0x20, 0x28, 0x80};
  // Every command byte is tried; only the listed ones report word counts, and those stay within
  // the seven inputs and four outputs that the executor's buffers allow.
  for (int c = 0; c < 256; ++c) {
    bool listed = false;
    for (uint8_t s : supported) listed = listed || s == c;
    uint8_t in = 0xFF;
    uint8_t out = 0xFF;
    EXPECT_EQ(dsp1_command_word_counts(static_cast<uint8_t>(c), &in, &out), listed) << c;
    if (listed) {
      EXPECT_LE(in, 7);
      EXPECT_LE(out, 4);
    }
  }
  uint8_t in = 0;
  uint8_t out = 0;
  ASSERT_TRUE(dsp1_command_word_counts(0x02, &in, &out));
  EXPECT_EQ(in, 7);
  EXPECT_EQ(out, 4);
  ASSERT_TRUE(dsp1_command_word_counts(0x0A, &in, &out));
  EXPECT_EQ(in, 1);
  EXPECT_EQ(out, 4);
}

TEST(Dsp1Arithmetic, SineAndCosine) {
  // Only the high byte selects the step, so $40FF gives the same result as $4000, and results are
  // held in 16 signed bits.
  EXPECT_EQ(dsp1_hle_sine_step(0x4000), 32767);  // clamped
  EXPECT_EQ(dsp1_hle_sine_step(0x40FF), 32767);  // only the high byte counts
  EXPECT_EQ(dsp1_hle_sine_step(static_cast<int16_t>(0xC000)), -32768);
  // Step $20 is 45 degrees, and 32768 x sin 45 degrees is 23170.
  EXPECT_EQ(dsp1_hle_sine_step(0x2000), 23170);
  EXPECT_EQ(dsp1_hle_sin(0x4000), 32767);
  EXPECT_EQ(dsp1_hle_sin(static_cast<int16_t>(0x8000)), 0);
  EXPECT_EQ(dsp1_hle_cos(static_cast<int16_t>(0x8000)), -32768);
  EXPECT_EQ(dsp1_hle_sin(0), 0);
  EXPECT_EQ(dsp1_hle_cos(0), 32767);
  EXPECT_EQ(dsp1_hle_sin(0x2000), 23170);
  EXPECT_EQ(dsp1_hle_cos(0x2000), 23170);
  // Between steps: sin(step 0) + cos(step 0) x (low byte x pi / 32768).
  EXPECT_EQ(dsp1_hle_sin(0x0080), 401);
  EXPECT_EQ(dsp1_hle_sin(static_cast<int16_t>(0xE000)), -23170);
  EXPECT_EQ(dsp1_hle_cos(static_cast<int16_t>(0xE000)), 23170);
}

TEST(Dsp1Arithmetic, SineStepsMatchTheirDigest) {
  // Every one of the 256 steps, as little-endian words, against a digest
  // computed apart from this code: the C library's sine must agree.
  uint8_t bytes[512];
  for (int step = 0; step < 256; ++step) {
    // Shifting the step into the high byte gives the angle that the step lookup reads.
    const uint16_t v = static_cast<uint16_t>(dsp1_hle_sine_step(static_cast<int16_t>(step << 8)));
    bytes[2 * step] = static_cast<uint8_t>(v);
    bytes[2 * step + 1] = static_cast<uint8_t>(v >> 8);
  }
  uint8_t digest[32];
  sha256_digest(bytes, sizeof bytes, digest);
  EXPECT_EQ(hex_string(digest, 32), "e20ca9bcef390b58950abefa325abbee29dca9bad11d9d5862c3f2193f9d9628");
}

TEST(Dsp1Arithmetic, Normalisation) {
  struct Case {
    int16_t value;
    int16_t coefficient;
    int16_t exponent;  // from 0
  };
  // The coefficient is the value shifted left until its sign bit differs from bit 14, and the
  // exponent is minus that shift: $0100 shifts 6 to $4000, giving exponent -6. Zero and -1 use the
  // full 15.
  const Case cases[] = {{0x0100, 0x4000, -6}, {0x4000, 0x4000, 0},           {0x7FFF, 0x7FFF, 0},
                        {0x0001, 0x4000, -14}, {0, 0, -15},                   {-1, static_cast<int16_t>(0x8000), -15},
                        {static_cast<int16_t>(0xC000), static_cast<int16_t>(0x8000), -1},
                        {static_cast<int16_t>(0xF000), static_cast<int16_t>(0x8000), -3}};
  for (const Case& c : cases) {
    int16_t coefficient = 0;
    int16_t exponent = 0;
    dsp1_hle_normalize(c.value, &coefficient, &exponent);
    EXPECT_EQ(coefficient, c.coefficient) << c.value;
    EXPECT_EQ(exponent, c.exponent) << c.value;
    // The sign-bit count equals the shift, which is the negated exponent.
    EXPECT_EQ(dsp1_hle_sign_bits(c.value), -c.exponent);
  }

  struct WideCase {
    int32_t value;
    int16_t mantissa;
    int count;
  };
  const WideCase wide[] = {
      {1 << 29, 0x4000, 0},
      {1, 0x4000, 29},
      {0, 0, 30},
      {-1, static_cast<int16_t>(0x8000), 30},
      {0x3FFF0001, 0x7FFE, 0},
      {0x01201801, 0x4806, 5},
      {0x02403001, 0x4800, 4},  // a shift of 4 drops (v AND $7FFF) >> 11 = 6
      {-0x00100000, static_cast<int16_t>(0x8000), 10},
  };
  for (const WideCase& c : wide) {
    int16_t mantissa = 0;
    int count = -1;
    dsp1_hle_wide_normalize(c.value, &mantissa, &count);
    EXPECT_EQ(mantissa, c.mantissa) << std::hex << c.value;
    EXPECT_EQ(count, c.count) << std::hex << c.value;
  }
}

TEST(Dsp1Arithmetic, SquareRootTableAndScaling) {
  // Table entry n is about 32767 x sqrt(n / 64): 16 gives half the top value, and 63 gives 32510.
  EXPECT_EQ(dsp1_hle_sqrt(16), 16383);
  EXPECT_EQ(dsp1_hle_sqrt(32), 23169);
  EXPECT_EQ(dsp1_hle_sqrt(63), 32510);
  EXPECT_EQ(dsp1_hle_sqrt(64), 32767);

  struct Case {
    int16_t coefficient;
    int exponent;
    int16_t result;
  };
  // Negative exponents shift right and keep the sign, $C000 by -2 giving $F000; -15 still leaves
  // -1 as -1, but -16 makes both signs 0. In these cases a positive exponent gives the limit of
  // the coefficient's sign, $7FFF or $8001, and an exponent of 0 leaves the coefficient unchanged.
  const Case cases[] = {
      {0x0100, 3, 0x7FFF}, {-5, 1, static_cast<int16_t>(0x8001)}, {0, 5, 0},
      {0x4000, -2, 0x1000}, {static_cast<int16_t>(0xC000), -2, static_cast<int16_t>(0xF000)},
      {0x7FFF, -15, 0},     {-1, -15, -1},
      {0x7FFF, -16, 0},     {-1, -16, 0},
      {0x1234, 0, 0x1234},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dsp1_hle_scale(c.coefficient, c.exponent), c.result) << c.coefficient << " by " << c.exponent;
}
