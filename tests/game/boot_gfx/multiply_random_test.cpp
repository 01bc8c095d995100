// Random numbers and the two shift-and-add multiplications: results against
// the generator's formula, cycles, the interpreter and yields at every block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/wram.h"
#include "support/game_harness.h"

namespace {

constexpr uint32_t random_pc = 0xC61F13;
constexpr uint32_t multiply_and_divide_pc = 0xC61F36;
constexpr uint32_t multiply_pc = 0xC61F54;

// The model of the generator: force the low bit on, then multiply by $0383 modulo 65536. $0000
// gives $0383 and $0383 gives $5509, and an even seed and the odd seed above it share a successor.
uint16_t next_seed(uint16_t seed) { return static_cast<uint16_t>((seed | 1u) * 0x0383u); }

GameCall random_call(uint16_t seed, uint16_t range) {
  GameCall call = game_call(random_pc, 0, 0);
  // The range goes in X; only its low byte scales the draw.
  call.x = range;
  // Y = $5555 is checked to end at 0, so a draw clobbers Y.
  call.y = 0x5555;
  call.wram.w16(wram::rng_seed, seed);
  return call;
}

GameCall multiply_call(uint16_t multiplier, uint16_t multiplicand) {
  GameCall call = game_call(multiply_pc, 0, 0);
  // The multiplier goes in the first argument word and the multiplicand in the second; the low 16
  // bits of the product land in the third.
  call.wram.w16(wram::arg_words, multiplier);
  call.wram.w16(wram::arg_words + 2, multiplicand);
  call.wram.w16(wram::arg_words + 4, 0xBEEF);  // its entry value plays no part
  return call;
}


class MultiplyRandom : public ::testing::Test {
 protected:
  GameMachine gm;
};

struct RandomCase {
  const char* name;
  uint16_t seed;
  uint16_t range;
};

class RandomDraw : public MultiplyRandom, public ::testing::WithParamInterface<RandomCase> {};

// A draw is the high word of seed' × (range & $FF). From seed 0 with range 13: $0383 × 13 = $2DA7,
// high word 0. From $0383: $5509 × 13 = $4:5175, result 4.
TEST_P(RandomDraw, FollowsTheGenerator) {
  const RandomCase& c = GetParam();
  const GameRun run = gm.run_body(random_call(c.seed, c.range));
  ASSERT_TRUE(run.ok) << run.failure;
  const uint16_t seed = next_seed(c.seed);
  const uint32_t product = static_cast<uint32_t>(seed) * (c.range & 0xFF);
  EXPECT_EQ(run.r16(wram::rng_seed), seed);
  // The second argument word is left holding seed', the multiplicand of the scaling.
  EXPECT_EQ(run.r16(wram::arg_words + 2), seed);
  EXPECT_EQ(run.r16(wram::arg_words), product >> 16);
  EXPECT_EQ(run.cpu.A, product >> 16);
  EXPECT_EQ(run.r16(wram::arg_words + 4), product & 0xFFFF);
  EXPECT_EQ(run.r16(wram::new_object_handler), c.range & 0xFF00);  // (range >> 8) << 8
  // The draw always falls below the range; a range byte of 0 makes the product 0, so the bound
  // becomes 1.
  EXPECT_LT(run.cpu.A, (c.range & 0xFF) == 0 ? 1 : (c.range & 0xFF));
  EXPECT_EQ(run.cpu.X, c.range);
  // Y ends at 0 after the multiplication's loop.
  EXPECT_EQ(run.cpu.Y, 0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.S, 0x01F0);
}

TEST_P(RandomDraw, AgreesWithTheInterpreterAndYieldsAtEveryBlock) {
  const GameCall call = random_call(GetParam().seed, GetParam().range);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RandomDraw,
    ::testing::Values(RandomCase{"SeedZeroRange13", 0x0000, 13},       // seed' $0383, result 0
                      RandomCase{"SecondDraw", 0x0383, 13},            // seed' $5509, result 4
                      RandomCase{"EvenSeed", 0x1234, 11},
                      RandomCase{"OddNeighbour", 0x1235, 11},          // the same seed' as $1234
                      RandomCase{"RangeOne", 0xBEEF, 1},
                      RandomCase{"Range255", 0xFFFF, 255},
                      RandomCase{"RangeZero", 0x4321, 0},
                      RandomCase{"HighByteIgnored", 0x0383, 0x010D}),  // like 13; $DB = $0100
    [](const ::testing::TestParamInfo<RandomCase>& p) { return std::string(p.param.name); });

TEST_F(MultiplyRandom, FirstDrawsFromSeedZero) {
  const GameRun first = gm.run_body(random_call(0x0000, 13));
  ASSERT_TRUE(first.ok) << first.failure;
  EXPECT_EQ(first.cpu.A, 0);
  EXPECT_EQ(first.r16(wram::rng_seed), 0x0383);
  EXPECT_EQ(first.r16(wram::arg_words + 4), 0x2DA7);
  // 29 + 29 + 10 of random, 373 of the multiplication (one multiplier bit)
  // and 296 of the scaling by 13.
  EXPECT_EQ(first.cycles, 737u);
  // Started from a fresh seed $0383, which is what the first draw leaves, so this is the second
  // draw of the chain.
  const GameRun second = gm.run_body(random_call(0x0383, 13));
  EXPECT_EQ(second.cpu.A, 4);
  EXPECT_EQ(second.r16(wram::rng_seed), 0x5509);
}

TEST_F(MultiplyRandom, SuccessiveDrawsStayInRangeAndFollowTheFormula) {
  GameCall call = random_call(0x0000, 13);
  uint16_t seed = 0;
  // Each draw runs on the work RAM the previous one left, so forty steps of the formula are
  // checked in sequence.
  for (int i = 0; i < 40; ++i) {
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    seed = next_seed(seed);
    EXPECT_EQ(run.cpu.A, (static_cast<uint32_t>(seed) * 13) >> 16) << "draw " << i;
    EXPECT_LT(run.cpu.A, 13);
    call.wram.bytes() = run.wram;  // the next draw starts from this one's work RAM
  }
}

TEST_F(MultiplyRandom, MultiplyKeepsTheLow16BitsOfTheProduct) {
  const uint16_t pairs[][2] = {{0xFFFF, 0xFFFF}, {0x0000, 0x1234}, {0x1234, 0x0000}, {0x0383, 0x0383},
                               {0x8001, 0x0003}, {0x00FF, 0x0101}, {0xA5A5, 0x5A5A}};
  for (const auto& p : pairs) {
    const GameRun run = gm.run_body(multiply_call(p[0], p[1]));
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(wram::arg_words + 4), (static_cast<uint32_t>(p[0]) * p[1]) & 0xFFFF) << p[0] << "*" << p[1];
    // The multiplier word is consumed as its bits are shifted out, ending 0.
    EXPECT_EQ(run.r16(wram::arg_words), 0);
    // The multiplicand word comes back unchanged.
    EXPECT_EQ(run.r16(wram::arg_words + 2), p[1]);
    EXPECT_EQ(run.cpu.Y, 0);
    // 360 cycles and 13 more for each set bit of the multiplier.
    EXPECT_EQ(run.cycles, 360u + 13u * static_cast<unsigned>(__builtin_popcount(p[0])));
  }
}

TEST_F(MultiplyRandom, MultiplyAgreesWithTheInterpreterAndYieldsAtEveryBlock) {
  for (const GameCall& call : {multiply_call(0xFFFF, 0xFFFF), multiply_call(0x8421, 0x1357)}) {
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// The high byte of $DB is the multiplier here: $FFFF × $FF = $FE:FF01, the high word to the first
// argument word and the low word to the third.
TEST_F(MultiplyRandom, MultiplyAndDivideKeepsTheHighWord) {
  GameCall call = game_call(multiply_and_divide_pc, 0, 0);
  call.wram.w16(wram::arg_words + 2, 0xFFFF);
  call.wram.w16(wram::new_object_handler, 0xFF00);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::arg_words), 0x00FE);
  EXPECT_EQ(run.r16(wram::arg_words + 4), 0xFF01);
  EXPECT_EQ(run.r16(wram::new_object_handler), 0x0000);
  EXPECT_EQ(run.cpu.Y, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  // The low byte of $DB moves into its high byte.
  call.wram.w16(wram::new_object_handler, 0x3412);
  // $3412 shifted left eight places gives $1200.
  EXPECT_EQ(gm.run_body(call).r16(wram::new_object_handler), 0x1200);
}

// A direct page whose low byte is not 0 costs one cycle more per direct-page
// instruction; the routine then works on the cells D + $40 onwards.
TEST_F(MultiplyRandom, DirectPageOffPageCostsACycleAnAccess) {
  // With D = $0100 the routine's cells are D + $40: multiplier at $0140, multiplicand at $0142,
  // product at $0144.
  GameCall aligned = multiply_call(0x0003, 0x0005);
  aligned.d = 0x0100;
  aligned.wram.w16(0x0140, 0x0003);
  aligned.wram.w16(0x0142, 0x0005);
  GameCall off = aligned;
  // D = $0001 moves the same cells to $0041, $0043 and $0045 and puts every direct-page access off
  // the page boundary.
  off.d = 0x0001;
  off.wram.w16(0x0041, 0x0003);
  off.wram.w16(0x0043, 0x0005);
  const GameRun a = gm.run_body(aligned);
  const GameRun b = gm.run_body(off);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.r16(0x0144), 15);
  EXPECT_EQ(b.r16(0x0045), 15);
  // 16 passes of two shifts, two passes (two multiplier bits) of three
  // direct-page accesses.
  EXPECT_EQ(b.cycles - a.cycles, 16u * 2 + 2u * 3);
  // The slower off-page timing also has to agree with the interpreter.
  EXPECT_TRUE(gm.differential(off));
}

}  // namespace
