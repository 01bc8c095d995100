// Random hard blocks, the exit and the reachability test: the square of a
// pixel position, the random position, the flood fill and its step, the
// mask pass, and the generator against a model of its rules; runs that never
// end on inconsistent input, bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/wram.h"
#include "stage_support.h"
#include "support/game_harness.h"

namespace {

using namespace stage;

constexpr uint32_t game_mode_word = wram::game_mode;
constexpr uint16_t block_tile = 0x1C42;

class HardBlocks : public ::testing::Test {
 protected:
  void SetUp() override { plant_neighbours(gm); }
  GameMachine gm;
};

// ---- the square of a pixel position ----

struct PositionCase {
  const char* name;
  uint16_t x, y;
  uint16_t offset;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class MaskForPosition : public HardBlocks, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(MaskForPosition, TakesBitsFourToSevenOfEachCoordinate) {
  const PositionCase& p = GetParam();
  GameCall call = game_call(mask_for_position_pc, 0, 0);
  call.wram.w16(wram::arg_words, p.x);
  call.wram.w16(wram::arg_words + 2, p.y);
  // Distinct words on the map and past its end (rows 13-15 read beyond it).
  for (uint32_t i = 0; i < 0x400; i += 2) call.wram.w16(wram::collision_map + i, static_cast<uint16_t>(0x8000 | i));
  call.wram.w16(wram::collision_map + square(1, 2), 0x0000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.Y, p.offset);
  EXPECT_EQ(run.r16(wram::arg_words + 4), (p.x & 0xF0) >> 3);
  const uint16_t word = p.offset == square(1, 2) ? 0 : static_cast<uint16_t>(0x8000 | p.offset);
  EXPECT_EQ(run.cpu.A, word);
  EXPECT_EQ(run.cpu.N != 0, (word & 0x8000) != 0);
  EXPECT_EQ(run.cpu.Z != 0, word == 0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Positions, MaskForPosition,
    ::testing::Values(PositionCase{"TopLeftPlayfield", 32, 16, 0x0044},
                      PositionCase{"LowAndHighBitsIgnored", 0x0123, 0xFF1F, 0x0044},  // as x = $20, y = $10
                      PositionCase{"PixelInsideTheSquare", 0x58, 0x27, 0x008A},
                      PositionCase{"BottomRightPlayfield", 224, 176, 0x02DC},
                      PositionCase{"Row13PastTheMap", 0, 0xD0, 0x0340},
                      PositionCase{"Row15PastTheMap", 0xF0, 0xF0, 0x03DE}),
    [](const ::testing::TestParamInfo<PositionCase>& p) { return std::string(p.param.name); });

// ---- the random position ----

TEST_F(HardBlocks, RandomPositionDrawsTheColumnThenTheRow) {
  for (const uint16_t seed : {0x0000, 0x0383, 0x1234, 0xFFFF, 0x8001}) {
    GameCall call = game_call(random_position_pc, 0, 0);
    call.wram.w16(wram::rng_seed, seed);
    call.wram.w16(wram::arg_words, 0xABCD);
    call.wram.w16(wram::arg_words + 2, 0xEF01);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    uint16_t s = seed;
    const uint16_t column = draw(s, 13);
    const uint16_t row = draw(s, 11);
    EXPECT_EQ(run.r16(wram::arg_words), (column + 2) * 16) << seed;  // high byte as random left it: 0
    EXPECT_EQ(run.r8(wram::arg_words + 2), (row + 1) * 16) << seed;
    EXPECT_EQ(run.r8(wram::arg_words + 3), s >> 8) << seed;  // the second seed's high byte
    EXPECT_EQ(run.r16(wram::rng_seed), s);
    EXPECT_EQ(run.cpu.X, 11);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    EXPECT_TRUE(gm.differential(call));
    if (seed == 0x0000 || seed == 0xFFFF) {
      EXPECT_TRUE(gm.yield_at_every_block(call));
    }
  }
}

TEST_F(HardBlocks, RandomPositionsCoverThePlayfieldOnly) {
  uint16_t seed = 0x5A5A;
  std::set<std::pair<int, int>> seen;
  for (int i = 0; i < 2000; ++i) {
    const int column = draw(seed, 13) + 2;
    const int row = draw(seed, 11) + 1;
    ASSERT_TRUE(column >= 2 && column <= 14 && row >= 1 && row <= 11);
    seen.insert({row, column});
  }
  EXPECT_EQ(seen.size(), 13u * 11u);
}

// ---- the mask pass ----

TEST_F(HardBlocks, MaskPassAndsEveryWordOfTheMapOnly) {
  for (const uint16_t mask : {0x7FFF, 0x00FF, 0x0000}) {
    GameCall call = game_call(apply_mask_pc, 0, 0);
    call.a = mask;
    for (uint32_t i = 0; i < 2 * collision_words; i += 2)
      call.wram.w16(wram::collision_map + i, static_cast<uint16_t>(0x8000 | (i * 37)));
    call.wram.w16(wram::collision_map - 2, 0xFFFF);
    call.wram.w16(wram::collision_map + 2 * collision_words, 0xFFFF);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    for (uint32_t i = 0; i < 2 * collision_words; i += 2)
      ASSERT_EQ(run.r16(wram::collision_map + i), (0x8000 | (i * 37)) & mask) << "offset " << i;
    EXPECT_EQ(run.r16(wram::collision_map - 2), 0xFFFF);
    EXPECT_EQ(run.r16(wram::collision_map + 2 * collision_words), 0xFFFF);
    EXPECT_EQ(run.r16(wram::arg_words), mask);
    EXPECT_EQ(run.cpu.Y, 0xFFFE);
    EXPECT_TRUE(gm.differential(call));
  }
}

TEST_F(HardBlocks, MaskPassYieldsAtEveryBlock) {
  GameCall call = game_call(apply_mask_pc, 0, 0);
  call.a = 0x7FFF;
  for (uint32_t i = 0; i < 2 * collision_words; i += 2) call.wram.w16(wram::collision_map + i, 0xC0C0);
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// ---- one step of the flood fill ----

struct StepCase {
  const char* name;
  uint16_t right, left, below, above;  // neighbours' words (index 0, 1, 2, 3)
  int found;
  uint16_t next;                       // Y on return
  std::vector<uint16_t> stacked;       // pushed squares, in order
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class FloodStep : public HardBlocks, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FloodStep, MarksCountsAndStacksTheNewNeighbours) {
  const StepCase& p = GetParam();
  const uint16_t here = square(5, 6);
  GameCall call = game_call(neighbours_pc, 0, 0);
  call.y = here;
  put_map(call.wram, standard_playfield());
  call.wram.w16(wram::collision_map + here + 2, p.right);
  call.wram.w16(wram::collision_map + here - 2, p.left);
  call.wram.w16(wram::collision_map + here + 64, p.below);
  call.wram.w16(wram::collision_map + here - 64, p.above);
  call.wram.w16(wram::flood_stack_depth, 6);  // three squares stacked already
  call.wram.w16(wram::flood_stack_pointer + 2, 0x007E);
  call.wram.w16(wram::reached_square_count, 40);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::arg_words + 4), p.found);
  EXPECT_EQ(run.cpu.Y, p.next);
  EXPECT_EQ(run.r16(wram::flood_next_square), p.next);
  EXPECT_EQ(run.r16(wram::reached_square_count), 40 + p.found);
  EXPECT_EQ(run.r16(wram::flood_stack_depth), 6 + 2 * p.stacked.size());
  EXPECT_EQ(run.r16(wram::arg_words + 6), 0xFFFF);
  for (size_t i = 0; i < p.stacked.size(); ++i)
    EXPECT_EQ(run.r16(wram::flood_stack + 6 + 2 * i), p.stacked[i]) << "entry " << i;
  const uint16_t words[] = {p.right, p.left, p.below, p.above};
  const int16_t steps[] = {2, -2, 64, -64};
  for (int i = 0; i < 4; ++i) {
    const uint16_t w = words[i];
    const bool taken = (w & 0x8000) == 0 && (w & 0xFF) == 0;
    EXPECT_EQ(run.r16(wram::collision_map + static_cast<uint16_t>(here + steps[i])), taken ? (w | 0x8000) : w)
        << "neighbour " << i;
  }
  EXPECT_EQ(run.r16(wram::collision_map + here), 0);  // the square itself is not marked
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

constexpr uint16_t here_sq = square(5, 6);
INSTANTIATE_TEST_SUITE_P(
    Neighbours, FloodStep,
    ::testing::Values(
        // Index 3 (above) is looked at first and becomes the next square.
        StepCase{"AllFour", 0, 0, 0, 0, 4, here_sq - 64, {here_sq + 64, here_sq - 2, here_sq + 2}},
        StepCase{"ReservationsArePassable", 0x4000, 0x2000, 0x6000, 0x0080, 3, here_sq + 64,
                 {here_sq - 2, here_sq + 2}},
        StepCase{"MarkedAndBlockedAreSkipped", 0x8000, 0x0050, 0x0001, 0x0000, 1, here_sq - 64, {}},
        StepCase{"OnlyTheLastIndex", 0x0000, 0x0080, 0x0080, 0x8000, 1, here_sq + 2, {}},
        StepCase{"NoneKeepsTheSquare", 0x0080, 0x8000, 0x0180, 0x8080, 0, here_sq, {}},
        StepCase{"HighByteAlonePasses", 0x0080, 0x0080, 0x0100, 0x0080, 1, here_sq + 64, {}}),
    [](const ::testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });

// The neighbour offsets come from the cartridge: a square they name is
// read and marked through the bus, the carry of $0916 + offset moving into
// the next bank (whose first 8 KiB mirror work RAM in bank $01, and are the
// next bank of work RAM from bank $7E).
TEST_F(HardBlocks, FloodStepSquaresGoThroughTheBus) {
  plant_neighbours(gm, Neighbours{-2, -64, -4, static_cast<int16_t>(0xF9EA - start_square)});  // walls, then far
  for (const uint8_t db : {0x00, 0x7E}) {
    GameCall call = game_call(neighbours_pc, 0, 0);
    call.db = db;
    call.y = start_square;
    put_map(call.wram, standard_playfield());
    call.wram.w16(wram::flood_stack_pointer + 2, 0x007E);
    call.wram.w16(0x7F0300, 0x1200);  // low byte 0: passable
    call.wram.w16(0x000300, 0x3400);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    const uint32_t reached = db == 0x00 ? 0x000300 : 0x7F0300;
    EXPECT_EQ(run.r16(reached), call.wram.r16(reached) | 0x8000) << int(db);
    EXPECT_EQ(run.cpu.Y, 0xF9EA);
    EXPECT_EQ(run.r16(wram::arg_words + 4), 1);
    EXPECT_TRUE(gm.differential(call));
  }
}

// ---- the reachability test ----

GameCall is_map_call(const Map& map, uint16_t free_count) {
  GameCall call = game_call(is_map_pc, 0, 0);
  put_map(call.wram, map);
  call.wram.w16(wram::free_square_count, free_count);
  call.wram.w16(wram::flood_stack_pointer + 2, 0xFFFF);  // the routine sets the bank word itself
  return call;
}

bool any_mark(const Map& map) {
  return std::any_of(map.w.begin(), map.w.end(), [](uint16_t w) { return (w & 0x8000) != 0; });
}

TEST_F(HardBlocks, ReachabilityAgreesWithTheModelForEveryCount) {
  // The standard playfield has 113 free squares; the count is compared for
  // equality only after a step that found squares, so some counts are
  // passed over.
  const Map map = standard_playfield();
  int connected = 0;
  for (uint16_t count = 0; count <= 120; ++count) {
    Map model = map;
    const bool expect = model_connected(model, count);
    const GameRun run = gm.run_body(is_map_call(map, count));
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.C == 0, expect) << "count " << count;
    EXPECT_EQ(map_of(run).w, map.w) << "count " << count;  // no marks left
    EXPECT_EQ(run.r16(wram::flood_stack_pointer + 2), 0x007E);
    connected += expect ? 1 : 0;
  }
  EXPECT_GT(connected, 60);
  Map m112 = map;
  EXPECT_TRUE(model_connected(m112, 112));
  Map m114 = map;
  EXPECT_FALSE(model_connected(m114, 114));
  EXPECT_TRUE(gm.differential(is_map_call(map, 112)));
  EXPECT_TRUE(gm.differential(is_map_call(map, 114)));
}

TEST_F(HardBlocks, StartSquareWithEveryNeighbourBlockedIsNotConnected) {
  Map map = standard_playfield();
  map.at(start_square + 2) = 0x0080;
  map.at(start_square + 64) = 0x0050;
  const GameRun run = gm.run_body(is_map_call(map, 1));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_NE(run.cpu.C, 0);
  EXPECT_EQ(run.r16(wram::reached_square_count), 0);
  EXPECT_FALSE(any_mark(map_of(run)));
}

TEST_F(HardBlocks, ReachabilityOnASmallFieldYieldsAtEveryBlock) {
  // A field of five free squares besides the start; reserved squares pass.
  Map map = standard_playfield();
  for (int r = 1; r <= 11; ++r)
    for (int c = 2; c <= 14; ++c) map.at(square(r, c)) = 0x0080;
  map.at(start_square) = 0;
  map.at(square(1, 3)) = 0x4000;
  map.at(square(1, 4)) = 0x2000;
  map.at(square(2, 4)) = 0;
  map.at(square(3, 4)) = 0x6000;
  map.at(square(3, 3)) = 0;
  for (const uint16_t count : {5, 6, 3}) {
    const GameCall call = is_map_call(map, count);
    Map model = map;
    const bool expect = model_connected(model, count);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.C == 0, expect) << count;
    EXPECT_FALSE(any_mark(map_of(run)));
    EXPECT_TRUE(gm.differential(call));
  }
  // The mask pass's heads are each yielded at by its own test.
  EXPECT_TRUE(yield_at_each_block(gm, is_map_call(map, 5)));
}

// ---- the generator ----

GameCall generator_call(const Map& map, uint16_t count, uint16_t seed, uint16_t zone = 0, uint16_t mode = 2) {
  GameCall call = game_call(generator_pc, 0, 0);
  put_map(call.wram, map);
  call.wram.w16(game_mode_word, mode);
  call.wram.w16(wram::zone_flags, zone);
  call.wram.w16(wram::hard_block_count, count);
  call.wram.w16(wram::rng_seed, seed);
  for (uint32_t i = 0; i < 2 * collision_words; i += 2)
    call.wram.w16(wram::bg1_tilemap_buffer + i, static_cast<uint16_t>(0x0400 + i));
  call.wram.w16(wram::block_tile_word, block_tile);  // a word of the BG1 image
  return call;
}

// The routine's outcome against the model's: the map, the BG1 image, the
// seed, the counts and the registers.
void expect_as_model(const GameRun& run, const GameCall& call, const GeneratorModel& g) {
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(map_of(run).w, g.map.w);
  for (int i = 0; i < collision_words; ++i) {
    const uint32_t a = wram::bg1_tilemap_buffer + 2 * static_cast<uint32_t>(i);
    const uint16_t expect = g.bg1_written[static_cast<size_t>(i)] ? g.bg1[static_cast<size_t>(i)] : call.wram.r16(a);
    ASSERT_EQ(run.r16(a), expect) << "BG1 offset " << 2 * i;
  }
  EXPECT_EQ(run.r16(wram::rng_seed), g.seed);
  EXPECT_EQ(run.r16(wram::free_square_count), g.free_count);
  EXPECT_EQ(run.r16(wram::hard_block_count), g.hard_count);
  EXPECT_EQ(run.cpu.Y, g.exit_square);
  EXPECT_EQ(run.cpu.A, 0x0806);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.S, 0x01F0);
}

GeneratorModel model_for(const Map& map, uint16_t count, uint16_t seed) {
  GeneratorModel g;
  g.map = map;
  g.seed = seed;
  g.hard_count = count;
  return g;
}

struct SkipCase {
  const char* name;
  uint16_t mode;
  uint16_t zone;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class GeneratorSkips : public HardBlocks, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(GeneratorSkips, ReturnsWithoutDrawing) {
  const GameCall call = generator_call(standard_playfield(), 5, 0x1234, GetParam().zone, GetParam().mode);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // Nothing changes but the return address the call pushed.
  std::vector<uint8_t> expect = call.wram.bytes();
  for (uint32_t a = 0x01EE; a <= 0x01F0; ++a) expect[a] = run.wram[a];
  EXPECT_TRUE(expect == run.wram);
  EXPECT_EQ(run.r16(wram::rng_seed), 0x1234);
  EXPECT_EQ(run.r16(wram::free_square_count), 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneratorSkips,
                         ::testing::Values(SkipCase{"GameMode3", 3, 0}, SkipCase{"GameMode1", 1, 0},
                                           SkipCase{"HighByteOfTheWord", 0x0102, 0},
                                           SkipCase{"ZoneBit1", 2, 0x0002}, SkipCase{"ZoneBit2", 2, 0x0004},
                                           SkipCase{"ZoneBits1And2WithOthers", 2, 0x8806}),
                         [](const ::testing::TestParamInfo<SkipCase>& p) { return std::string(p.param.name); });

TEST_F(HardBlocks, CountZeroPlacesOnlyTheExit) {
  const Map map = standard_playfield();
  const GameCall call = generator_call(map, 0, 0x0000);
  GeneratorModel g = model_for(map, 0, 0x0000);
  ASSERT_TRUE(model_generator(g, block_tile, 10000));
  const GameRun run = gm.run_body(call);
  expect_as_model(run, call, g);
  EXPECT_EQ(run.r16(wram::free_square_count), 111);
  EXPECT_EQ(run.r16(wram::hard_block_count), 0xFFFF);
  EXPECT_EQ(g.placed.size(), 1u);
  EXPECT_EQ(run.r16(wram::collision_map + g.exit_square), 0x0050);
  EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + g.exit_square), 0x0806);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(yield_at_each_block(gm, call));
}

TEST_F(HardBlocks, NegativeCountsPlaceOneSquareTheExit) {
  const Map map = standard_playfield();
  for (const uint16_t count : {0x8001, 0xFFFF, 0x8123}) {
    const GameCall call = generator_call(map, count, 0x4321);
    GeneratorModel g = model_for(map, count, 0x4321);
    ASSERT_TRUE(model_generator(g, block_tile, 10000));
    EXPECT_EQ(g.placed.size(), 1u);
    expect_as_model(gm.run_body(call), call, g);
    EXPECT_EQ(g.hard_count, static_cast<uint16_t>(count - 1));
  }
}

TEST_F(HardBlocks, BlocksAndTheExitFollowTheModel) {
  const Map map = standard_playfield();
  for (const uint16_t count : {1, 7, 20}) {
    const GameCall call = generator_call(map, count, static_cast<uint16_t>(0x1111 * count));
    GeneratorModel g = model_for(map, count, static_cast<uint16_t>(0x1111 * count));
    ASSERT_TRUE(model_generator(g, block_tile, 100000));
    const GameRun run = gm.run_body(call);
    expect_as_model(run, call, g);
    EXPECT_EQ(g.placed.size(), count + 1u);
    EXPECT_EQ(run.r16(wram::free_square_count), 112 - (count + 1));
  }
  const GameCall small = generator_call(map, 2, 0x0777);
  EXPECT_TRUE(gm.differential(small));
}

// A square reserved with $2000 alone may be drawn; when its block would cut
// off part of the playfield the rejection stores $0000 over the mark.
TEST_F(HardBlocks, RejectedSecondReservationIsCleared) {
  // (11, 14) hangs off (11, 13) alone; a pillar opened elsewhere keeps 113
  // free squares.
  Map map = standard_playfield();
  map.at(square(10, 14)) = 0x0080;
  map.at(square(2, 3)) = 0x0000;
  map.at(square(11, 13)) = 0x2000;
  // A seed whose first draws reject (11, 13) before any block is placed.
  uint16_t chosen = 0;
  bool found = false;
  for (uint32_t seed = 0; seed < 0x10000 && !found; ++seed) {
    uint16_t s = static_cast<uint16_t>(seed);
    for (int i = 0; i < 40; ++i) {
      const int column = draw(s, 13) + 2;
      const int row = draw(s, 11) + 1;
      const uint16_t w = map.at(square(row, column));
      if (row == 11 && column == 13) {
        found = true;
        chosen = static_cast<uint16_t>(seed);
        break;
      }
      if ((w & 0x40F0) == 0) break;  // another square would be tried first
    }
  }
  ASSERT_TRUE(found);
  const GameCall call = generator_call(map, 0, chosen);
  GeneratorModel g = model_for(map, 0, chosen);
  ASSERT_TRUE(model_generator(g, block_tile, 10000));
  const GameRun run = gm.run_body(call);
  expect_as_model(run, call, g);
  EXPECT_EQ(run.r16(wram::collision_map + square(11, 13)), 0x0000);
  EXPECT_TRUE(gm.differential(call));  // the rejection's path too
  EXPECT_TRUE(yield_at_each_block(gm, call));
}

TEST_F(HardBlocks, SquaresReservedWithBit14AreNeverChosen) {
  // All but a column of the playfield reserved; the blocks land in that
  // column only, whatever the other marks.
  Map map = standard_playfield();
  for (const uint16_t off : free_playfield_squares(map))
    if ((off % 64) / 2 != 12) map.at(off) = (off & 2) ? 0x4000 : 0x6000;
  for (const uint16_t seed : {0x0001, 0x2222, 0xBEEF}) {
    const GameCall call = generator_call(map, 3, seed);
    GeneratorModel g = model_for(map, 3, seed);
    ASSERT_TRUE(model_generator(g, block_tile, 100000));
    const GameRun run = gm.run_body(call);
    expect_as_model(run, call, g);
    for (const uint16_t off : g.placed) EXPECT_EQ((off % 64) / 2, 12) << "offset " << off;
  }
}

// Properties over generated zone tables, scene modes, zone bits, counts and
// seeds: the reserved squares come from the lists the selector marks; the
// blocks from the generator. Against the model, and on their own: the
// number of blocks, none on a square reserved with bit 14, the exit the
// last square placed, and every free square still reached from the
// players' start.
TEST_F(HardBlocks, PropertiesHoldOnGeneratedZoneTables) {
  std::mt19937 rng(20240521);
  const Map base = standard_playfield();
  std::vector<uint16_t> candidates = free_playfield_squares(base);
  candidates.erase(std::remove(candidates.begin(), candidates.end(), start_square), candidates.end());
  const uint32_t lists[] = {list_tunnel, list_second, list_belt, list_common, list_western, list_warp};
  const int lengths[] = {25, 14, 20, 12, 13, 23};
  const uint16_t zones[] = {0x0000, 0x0008, 0x0020, 0x1000, 0x0800, 0x0028, 0x1800, 0x8000, 0x0200};
  int cases = 0;
  for (int trial = 0; trial < 24; ++trial) {
    for (int l = 0; l < 6; ++l)
      for (int i = 0; i < lengths[l]; ++i)
        gm.plant_word(lists[l] + 2 * static_cast<uint32_t>(i), candidates[rng() % candidates.size()]);
    const uint16_t zone = zones[rng() % std::size(zones)];
    const uint16_t mode_word = (rng() % 3 == 0) ? 0x0003 : static_cast<uint16_t>(rng() % 5);
    GameCall reserve = game_call(reserve_pc, 0, 0);
    put_map(reserve.wram, base);
    reserve.wram.w16(wram::scene_mode, mode_word);
    reserve.wram.w16(wram::level_number, static_cast<uint16_t>(rng() % 16));
    reserve.wram.w16(wram::zone_flags, zone);
    const GameRun reserved = gm.run_body(reserve);
    ASSERT_TRUE(reserved.ok) << reserved.failure;
    const Map before = map_of(reserved);

    const uint16_t seed = static_cast<uint16_t>(rng());
    uint16_t count = static_cast<uint16_t>(rng() % 36);
    GeneratorModel g;
    for (;; count = static_cast<uint16_t>(count / 2)) {  // a count the layout holds within the model's budget
      g = model_for(before, count, seed);
      if (model_generator(g, block_tile, 20000)) break;
      ASSERT_NE(count, 0) << "trial " << trial;
    }
    GameCall call = generator_call(before, count, seed, zone);
    call.wram.bytes() = reserved.wram;
    call.wram.w16(game_mode_word, 2);
    call.wram.w16(wram::hard_block_count, count);
    call.wram.w16(wram::rng_seed, seed);
    call.wram.w16(wram::block_tile_word, block_tile);
    const GameRun run = gm.run_body(call);
    SCOPED_TRACE("trial " + std::to_string(trial));
    expect_as_model(run, call, g);

    const Map after = map_of(run);
    int blocks = 0;
    int exits = 0;
    for (int i = 0; i < collision_words; ++i) {
      const uint16_t was = before.w[static_cast<size_t>(i)];
      const uint16_t now = after.w[static_cast<size_t>(i)];
      if (now == was) continue;
      if (now == 0x0080) ++blocks;
      if (now == 0x0050) ++exits;
      EXPECT_EQ(was & 0x4000, 0) << "a block on a square reserved with bit 14, offset " << 2 * i;
      EXPECT_TRUE(now == 0x0080 || now == 0x0050 || (now == 0 && was == 0x2000)) << "offset " << 2 * i;
    }
    EXPECT_EQ(blocks, count);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(after.at(g.placed.back()), 0x0050);
    EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + g.placed.back()), 0x0806);
    // Every square with low byte 0 is reached from the start.
    std::set<uint16_t> reached;
    std::vector<uint16_t> work{start_square};
    while (!work.empty()) {
      const uint16_t s = work.back();
      work.pop_back();
      if (!reached.insert(s).second) continue;
      for (const int16_t d : standard_neighbours) {
        const uint16_t n = static_cast<uint16_t>(s + d);
        if ((after.at(n) & 0x00FF) == 0) work.push_back(n);
      }
    }
    for (const uint16_t s : free_playfield_squares(after)) EXPECT_TRUE(reached.count(s)) << "square " << s;
    ++cases;
  }
  EXPECT_EQ(cases, 24);
}

// ---- inconsistent input: the routine goes on drawing ----

constexpr uint64_t budget = 8000000;  // master cycles: a few dozen attempts

// Stopped at two deadlines, the routine is still running at both, and has
// drawn on between them.
void expect_still_drawing(GameMachine& gm, const GameCall& call, uint64_t cycles = budget) {
  const GameRun a = gm.run_body_for(call, cycles);
  ASSERT_TRUE(a.yielded) << a.failure;
  EXPECT_FALSE(a.ok);
  const GameRun b = gm.run_body_for(call, 2 * cycles);
  ASSERT_TRUE(b.yielded) << b.failure;
  EXPECT_NE(a.r16(wram::rng_seed), b.r16(wram::rng_seed));
}

TEST_F(HardBlocks, CountTheLayoutCannotHoldNeverEnds) {
  // Five squares may take a block (the start square, reserved too, would
  // otherwise be one); ten are asked for.
  Map map = standard_playfield();
  std::vector<uint16_t> free = free_playfield_squares(map);
  int open = 0;
  for (const uint16_t off : free) {
    if (open < 5 && (off % 64) / 2 == 14) {
      ++open;
      continue;
    }
    map.at(off) = 0x4000;
  }
  const GameCall call = generator_call(map, 10, 0x0BAD);
  GeneratorModel g = model_for(map, 10, 0x0BAD);
  EXPECT_FALSE(model_generator(g, block_tile, 20000));
  expect_still_drawing(gm, call);
  const GameRun run = gm.run_body_for(call, 4 * budget);
  ASSERT_TRUE(run.yielded);
  EXPECT_LE(112 - run.r16(wram::free_square_count), 5);
}

TEST_F(HardBlocks, FewerFreeSquaresThanTheCountNeverEnds) {
  // One pillar more: 112 free squares, so no test reaches the count of 112
  // and no block is ever kept.
  Map map = standard_playfield();
  map.at(square(11, 14)) = 0x0080;
  const GameCall call = generator_call(map, 0, 0x0042);
  expect_still_drawing(gm, call);
  const GameRun run = gm.run_body_for(call, 3 * budget);
  ASSERT_TRUE(run.yielded);
  EXPECT_EQ(run.r16(wram::free_square_count), 112);
  // Stopped inside a test: at most the candidate block is in place.
  int differing = 0;
  for (int i = 0; i < collision_words; ++i) {
    const uint16_t now = run.r16(wram::collision_map + 2 * static_cast<uint32_t>(i)) & 0x7FFF;
    if (now == map.w[static_cast<size_t>(i)]) continue;
    ++differing;
    EXPECT_EQ(now, 0x0080) << 2 * i;
  }
  EXPECT_LE(differing, 1);
}

TEST_F(HardBlocks, LayoutWithoutBorderWallsNeverEnds) {
  // Thirteen more pillars leave 100 free squares; a gap in the top wall
  // above the start lets the fill into the HUD image above the map, whose
  // squares make up the count. The marks left there outlast the mask pass,
  // which clears the map only: once the HUD's squares are used up no test
  // reaches the count again.
  Map map = standard_playfield();
  int pillars = 0;
  for (int r = 3; r <= 11 && pillars < 13; r += 2)
    for (int c = 4; c <= 14 && pillars < 13; c += 2, ++pillars) map.at(square(r, c)) = 0x0080;
  map.at(square(0, 2)) = 0x0000;
  GameCall call = generator_call(map, 30, 0x0101);
  for (uint32_t i = 0; i < 0x100; i += 2) call.wram.w16(wram::bg3_tilemap_buffer + i, 0x0000);
  for (uint32_t i = 0; i < 0x322; i += 2) call.wram.w16(wram::bg1_tilemap_buffer + i, 0x2C11);
  expect_still_drawing(gm, call, 2 * budget);
  const GameRun run = gm.run_body_for(call, 2 * budget);
  ASSERT_TRUE(run.yielded);
  int marked = 0;
  for (uint32_t i = 0; i < 0x100; i += 2) marked += (run.r16(wram::bg3_tilemap_buffer + i) & 0x8000) ? 1 : 0;
  EXPECT_EQ(marked, 128);  // every square of the HUD image, used up
}

// ---- entered by interpreted code ----

TEST_F(HardBlocks, InterpretedCallBouncesIntoTheGenerator) {
  const GameCall call = generator_call(standard_playfield(), 3, 0x3333);
  const GameRun body = gm.run_body(call);
  const GameRun bounced = gm.run_bounced(call);
  ASSERT_TRUE(bounced.ok) << bounced.failure;
  EXPECT_EQ(GameMachine::compare(body, bounced), "");
  ASSERT_FALSE(bounced.blocks.empty());
  EXPECT_EQ(bounced.blocks.front().routine, "generate_hard_blocks_and_exit_TK_M0X0");
  EXPECT_EQ(bounced.blocks.front().pc24, generator_pc);
}

}  // namespace
