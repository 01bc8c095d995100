// The projection commands: $02 sets the view, $06 projects a point, $0A gives
// a screen line's coefficients. Expected values are worked out by hand from
// the commands' formulas for views with a zenith angle of 0 and 45 degrees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp1_test_support.h"

namespace {

class Dsp1Projecting : public ::testing::Test {
 protected:
  bool run(uint8_t command, std::vector<uint16_t> input, std::vector<uint16_t>* output = nullptr) {
    uint16_t out[4] = {};
    uint8_t count = 0;
    const bool ok = dsp1_hle_execute(&projection, command, input.data(), static_cast<uint8_t>(input.size()), out,
                                     4, &count);
    if (output != nullptr) output->assign(out, out + count);
    return ok;
  }
  std::vector<uint16_t> outputs(uint8_t command, std::vector<uint16_t> input) {
    std::vector<uint16_t> out;
    EXPECT_TRUE(run(command, input, &out));
    return out;
  }

  Dsp1Projection projection{};
};

using Words = std::vector<uint16_t>;

// Base point (0, 0, $100), no distance to the centre, screen distance $100,
// azimuth 0; zenith 0 looks straight down, $2000 at 45 degrees.
const Words kStraightDown = {0x0000, 0x0000, 0x0100, 0x0000, 0x0100, 0x0000, 0x0000};
const Words kTilted = {0x0000, 0x0000, 0x0100, 0x0000, 0x0100, 0x0000, 0x2000};

}  // namespace

TEST_F(Dsp1Projecting, ParametersStraightDown) {
  // With zenith 0 the horizon is infinitely far: 1 / sin 0 saturates to $8001.
  EXPECT_EQ(outputs(0x02, {0x0123, 0x0456, 0x0000, 0x0000, 0x0100, 0x0000, 0x0000}),
            (Words{0x0000, 0x8001, 0x0123, 0x0456}));
  EXPECT_EQ(outputs(0x02, kStraightDown), (Words{0x0000, 0x8001, 0x0000, 0x0000}));
  EXPECT_EQ(projection.valid, 1);
  EXPECT_EQ(projection.sin_zenith, 0);
  EXPECT_EQ(projection.cos_zenith, 32767);
  EXPECT_EQ(projection.nz, 32766);
  EXPECT_EQ(projection.gz, 1);  // $100 less $100 x nz
  EXPECT_EQ(projection.screen_coef, 0x4000);
  EXPECT_EQ(projection.screen_exp, -6);
  EXPECT_EQ(projection.centre_z_coef, 0x4000);
  EXPECT_EQ(projection.centre_z_exp, -6);
  EXPECT_EQ(projection.screen_cos, 255);
  EXPECT_EQ(projection.secant_coef, 0x4000);
  EXPECT_EQ(projection.secant_exp, 1);
}

TEST_F(Dsp1Projecting, ParametersTilted) {
  // sin = cos = 23170 at 45 degrees; the centre moves 254 back along y.
  EXPECT_EQ(outputs(0x02, kTilted), (Words{0x0000, 0xFF00, 0x0000, 0xFF02}));
  EXPECT_EQ(projection.sin_zenith, 23170);
  EXPECT_EQ(projection.cos_zenith, 23170);
  EXPECT_EQ(projection.ny, 23169);
  EXPECT_EQ(projection.nz, 23169);
  EXPECT_EQ(projection.gy, -181);
  EXPECT_EQ(projection.gz, 75);
  EXPECT_EQ(projection.screen_cos, 181);
  EXPECT_EQ(projection.secant_coef, 23170);
  EXPECT_EQ(projection.secant_exp, 1);
}

TEST_F(Dsp1Projecting, ZenithRange) {
  struct Case {
    uint16_t zenith;
    bool ok;
  };
  const Case cases[] = {{0x3800, true}, {0xC800, true}, {0x3801, false}, {0xC7FF, false}, {0x8000, false}};
  for (const Case& c : cases) {
    Words input = kStraightDown;
    input[6] = c.zenith;
    ASSERT_TRUE(run(0x02, kStraightDown));
    EXPECT_EQ(run(0x02, input), c.ok) << std::hex << c.zenith;
    // A refused $02 leaves no view behind, even after a good one.
    EXPECT_EQ(projection.valid, c.ok ? 1 : 0);
    EXPECT_EQ(run(0x06, {0, 0, 0}), c.ok);
    EXPECT_EQ(run(0x0A, {0}), c.ok);
  }
}

TEST_F(Dsp1Projecting, NothingToProjectBeforeTheParameters) {
  EXPECT_FALSE(run(0x06, {0x0040, 0x0020, 0x0000}));
  EXPECT_FALSE(run(0x0A, {0x0000}));
  ASSERT_TRUE(run(0x02, kStraightDown));
  EXPECT_TRUE(run(0x06, {0x0040, 0x0020, 0x0000}));
  dsp1_hle_init(&projection);
  EXPECT_FALSE(run(0x06, {0x0040, 0x0020, 0x0000}));
}

TEST_F(Dsp1Projecting, ProjectAPoint) {
  ASSERT_TRUE(run(0x02, kStraightDown));
  // A point 257 below the eye and (64, 32) aside lands at (64, 32) x 256/257,
  // truncated, with the scale 256 x 256/257.
  EXPECT_EQ(outputs(0x06, {0x0040, 0x0020, 0x0000}), (Words{0x003F, 0x001F, 0x00FF}));
}

TEST_F(Dsp1Projecting, LineCoefficients) {
  ASSERT_TRUE(run(0x02, kStraightDown));
  // Looking straight down from 256 with screen distance 256: one unit a pixel.
  EXPECT_EQ(outputs(0x0A, {0x0000}), (Words{0x0100, 0x0000, 0x0000, 0x0100}));
  ASSERT_TRUE(run(0x02, kTilted));
  // At 45 degrees the line through the centre is sqrt 2 further away.
  EXPECT_EQ(outputs(0x0A, {0x0000}), (Words{0x0169, 0x0000, 0x0000, 0x01FF}));
}
