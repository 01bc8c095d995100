// The bitplane merge: an independent pixel model (colour 0 takes the pattern
// tile's colour, every other colour stays) compared with the routine over
// generated tiles; the pattern tile of each sheet position, the exit state,
// cycles, the blocks, the interpreter and yields inside the 160-tile run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "game/wram.h"
#include "support/game_blocks.h"
#include "support/game_harness.h"
#include "yield_sampling.h"

namespace {

constexpr uint32_t merge_pc = 0xC47C58;
constexpr uint32_t pattern_offsets = 0xC47F9E;  // words at +0, +2, +$20, +$22
constexpr uint32_t destination = 0x7E3400;
constexpr int tiles = 160;

// ---- the pixel model ----

// Colour (0-15) of a pixel of a 4-bit tile: planes 0/1 at 2r and 2r + 1,
// planes 2/3 at 16 + 2r and 17 + 2r; column 0 is bit 7.
uint8_t pixel(const GameWram& w, uint32_t tile, int row, int col) {
  const int bit = 7 - col;
  return static_cast<uint8_t>(((w.r8(tile + 2 * row) >> bit) & 1) | ((w.r8(tile + 2 * row + 1) >> bit) & 1) << 1 |
                              ((w.r8(tile + 16 + 2 * row) >> bit) & 1) << 2 |
                              ((w.r8(tile + 17 + 2 * row) >> bit) & 1) << 3);
}

void set_pixel(GameWram& w, uint32_t tile, int row, int col, uint8_t colour) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> col);
  const uint32_t at[4] = {tile + 2u * row, tile + 2u * row + 1, tile + 16u + 2 * row, tile + 17u + 2 * row};
  for (int plane = 0; plane < 4; ++plane) {
    const uint8_t b = w.r8(at[plane]);
    w.w8(at[plane], static_cast<uint8_t>((colour >> plane) & 1 ? b | mask : b & ~mask));
  }
}

// Which of the four table words tile t takes: its column's parity and its
// row's parity on a sheet 16 tiles wide.
int pattern_slot(int t) { return (t & 1) | ((t >> 4) & 1) << 1; }

// The merge done pixel by pixel on a copy of the work RAM.
GameWram merged(const GameWram& before, const uint16_t (&offsets)[4]) {
  GameWram after = before;
  for (int t = 0; t < tiles; ++t) {
    const uint32_t tile = destination + 32u * t;
    const uint32_t pattern = wram::decompression_buffer + offsets[pattern_slot(t)];
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        if (pixel(after, tile, row, col) == 0) set_pixel(after, tile, row, col, pixel(after, pattern, row, col));
  }
  return after;
}

std::string differences(const GameWram& expected, const GameRun& run) {
  std::string diff;
  int shown = 0;
  for (size_t i = 0; i < expected.bytes().size(); ++i) {
    if ((i >= 0x40 && i < 0x46) || (i >= 0x53 && i < 0x56) || (i >= 0x100 && i < 0x200)) continue;
    if (expected.bytes()[i] == run.wram[i]) continue;
    if (shown++ < 6) {
      char text[48];
      std::snprintf(text, sizeof text, " [$%05zX] %02X/%02X", i, expected.bytes()[i], run.wram[i]);
      diff += text;
    }
  }
  if (shown > 6) diff += " (" + std::to_string(shown) + " bytes differ)";
  return diff;
}

class BitplaneMerge : public ::testing::Test {
 protected:
  GameMachine gm;

  void put_offsets(const uint16_t (&offsets)[4]) {
    gm.plant_word(pattern_offsets, offsets[0]);
    gm.plant_word(pattern_offsets + 2, offsets[1]);
    gm.plant_word(pattern_offsets + 0x20, offsets[2]);
    gm.plant_word(pattern_offsets + 0x22, offsets[3]);
  }

  // Tiles whose pixels are 0 with the given chance (in 1/8), else 1-15.
  static void random_tiles(GameWram& w, uint32_t at, int count, std::mt19937& rng, unsigned zero_eighths) {
    for (int t = 0; t < count; ++t)
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
          set_pixel(w, at + 32u * t, row, col,
                    rng() % 8 < zero_eighths ? 0 : static_cast<uint8_t>(1 + rng() % 15));
  }

  static GameCall merge_call() {
    GameCall call = game_call(merge_pc, 0, 0);
    call.a = 0xAAAA;
    call.x = 0xBBBB;
    call.y = 0xCCCC;
    call.db = 0x3C;
    call.wram.w24(wram::far_ptr_50, 0x9A5634);
    call.wram.w24(wram::far_ptr_53, 0x123456);
    call.wram.w16(wram::arg_words + 6, 0x7777);  // $46: not the routine's
    return call;
  }
};

TEST_F(BitplaneMerge, MatchesThePixelModelOnGeneratedTiles) {
  std::mt19937 rng(7058);
  const struct {
    uint16_t offsets[4];
    unsigned zero_eighths;  // chance of a 0 pixel in the destination
  } cases[] = {
      {{0x0000, 0x0020, 0x0200, 0x0220}, 3},
      {{0x0400, 0x0040, 0x0A00, 0x0BE0}, 6},
      {{0x0100, 0x0100, 0x0100, 0x0100}, 8},  // every destination pixel 0
      {{0x0800, 0x0860, 0x08C0, 0x0700}, 0},  // no destination pixel 0
      {{0xD7E0, 0x0020, 0xFF00, 0x0220}, 4},  // pattern tiles read in bank $7F
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern at $" + std::to_string(c.offsets[0]));
    put_offsets(c.offsets);
    GameCall call = merge_call();
    for (const uint16_t s : c.offsets) random_tiles(call.wram, wram::decompression_buffer + s, 1, rng, 3);
    random_tiles(call.wram, destination, tiles, rng, c.zero_eighths);
    const GameWram expected = merged(call.wram, c.offsets);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(differences(expected, run), "");
    // The exit state.
    EXPECT_EQ(run.r24(wram::far_ptr_50), 0x9A5634u);
    EXPECT_EQ(run.r24(wram::far_ptr_53), 0x7E3410u);
    EXPECT_EQ(run.r8(wram::merge_tile_counter), 0x00);
    EXPECT_EQ(run.r8(wram::merge_row_counter), 0xFF);
    const uint32_t last_row = destination + 32 * (tiles - 1) + 14;
    const uint8_t mask = static_cast<uint8_t>(~(call.wram.r8(last_row) | call.wram.r8(last_row + 1) |
                                                call.wram.r8(last_row + 16) | call.wram.r8(last_row + 17)));
    EXPECT_EQ(run.r8(wram::merge_row_mask), mask);
    EXPECT_EQ(run.r8(wram::merge_row_mask + 1), mask);
    EXPECT_EQ(run.r16(wram::arg_words + 6), 0x7777);
    EXPECT_EQ(run.cpu.Y, 0x13F0);
    EXPECT_EQ(run.cpu.X, static_cast<uint16_t>(c.offsets[pattern_slot(tiles - 1)] + 16));
    EXPECT_EQ(run.cpu.M, 1);
    EXPECT_EQ(run.cpu.Xf, 0);
    EXPECT_EQ(run.cpu.DB, 0x3C);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    // Static charges, 7 taken row loops a tile and 159 taken tile loops
    // through the loop head; no extra of the kit's arises here, so the
    // interpreter charges the same.
    EXPECT_EQ(run.cycles, 53u + tiles * (36u + 8 * 105 + 7 + 7) + 159u * (3 + 1) + 28);
    const GameRun interpreted = gm.run_interpreter(call);
    EXPECT_EQ(GameMachine::compare(interpreted, run), "");
    EXPECT_EQ(interpreted.cycles, run.cycles);
  }
}

TEST_F(BitplaneMerge, EachSheetPositionTakesItsPatternTile) {
  const uint16_t offsets[4] = {0x0000, 0x0020, 0x0040, 0x0060};
  put_offsets(offsets);
  GameCall call = merge_call();
  // Pattern tiles of one colour each (1, 2, 3, 4); destination all 0.
  for (int s = 0; s < 4; ++s)
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        set_pixel(call.wram, wram::decompression_buffer + offsets[s], row, col, static_cast<uint8_t>(s + 1));
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  GameWram after;
  after.bytes() = run.wram;
  const struct {
    int tile;
    uint8_t colour;
  } expected[] = {{0, 1}, {1, 2}, {16, 3}, {17, 4}, {2, 1}, {32, 1}, {33, 2}, {48, 3}, {159, 4}};
  for (const auto& e : expected)
    for (int row = 0; row < 8; ++row)  // row 7 included
      for (int col = 0; col < 8; ++col)
        ASSERT_EQ(pixel(after, destination + 32u * e.tile, row, col), e.colour)
            << "tile " << e.tile << " row " << row << " col " << col;
}

TEST_F(BitplaneMerge, RowsOfZerosBecomeThePatternAndFullRowsStay) {
  const uint16_t offsets[4] = {0x0000, 0x0000, 0x0000, 0x0000};
  put_offsets(offsets);
  GameCall call = merge_call();
  for (int i = 0; i < 32; ++i) call.wram.w8(wram::decompression_buffer + i, static_cast<uint8_t>(0x11 * i + 3));
  // Tile 5: row 2 all 0, row 3 without a 0 pixel (plane 2 all set), others mixed.
  const uint32_t tile = destination + 32 * 5;
  for (int i = 0; i < 32; ++i) call.wram.w8(tile + i, static_cast<uint8_t>(0x5A ^ i));
  for (const int at : {4, 5, 20, 21}) call.wram.w8(tile + at, 0x00);
  call.wram.w8(tile + 16 + 6, 0xFF);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (const int at : {4, 5, 20, 21}) EXPECT_EQ(run.r8(tile + at), call.wram.r8(wram::decompression_buffer + at));
  for (const int at : {6, 7, 22, 23}) EXPECT_EQ(run.r8(tile + at), call.wram.r8(tile + at));
}

TEST_F(BitplaneMerge, ASecondRunChangesNothing) {
  std::mt19937 rng(2);
  const uint16_t offsets[4] = {0x0000, 0x0020, 0x0200, 0x0220};
  put_offsets(offsets);
  GameCall call = merge_call();
  for (const uint16_t s : offsets) random_tiles(call.wram, wram::decompression_buffer + s, 1, rng, 2);
  random_tiles(call.wram, destination, tiles, rng, 4);
  const GameRun first = gm.run_body(call);
  ASSERT_TRUE(first.ok) << first.failure;
  call.wram.bytes() = first.wram;
  const GameRun second = gm.run_body(call);
  ASSERT_TRUE(second.ok) << second.failure;
  for (uint32_t a = destination; a < destination + 32 * tiles; ++a)
    ASSERT_EQ(second.r8(a), first.r8(a)) << std::hex << a;
}

TEST_F(BitplaneMerge, BlocksAsTheTableGivesThem) {
  const std::vector<GameBlock> table = {{0xC47C58, 53}, {0xC47C79, 3},   {0xC47C7B, 36},
                                        {0xC47C93, 105}, {0xC47CC3, 7}, {0xC47CC7, 28}};
  EXPECT_EQ(distinct_blocks("sub_C47C58_TK_M0X0"), table);
}

TEST_F(BitplaneMerge, LoopHeadStartsABlockFromTheSecondTileOn) {
  const uint16_t offsets[4] = {0, 0, 0, 0};
  put_offsets(offsets);
  const std::vector<BlockVisit> trace = gm.block_trace(merge_call());
  ASSERT_FALSE(trace.empty());
  std::vector<uint32_t> first_heads;
  int loop_heads = 0;
  int rows = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (i < 12) first_heads.push_back(trace[i].pc24);
    loop_heads += trace[i].pc24 == 0xC47C79;
    rows += trace[i].pc24 == 0xC47C93;
  }
  // Tile 1: the entry block runs into the tile set-up; tile 2 comes through
  // the loop head.
  EXPECT_EQ(first_heads, (std::vector<uint32_t>{0xC47C58, 0xC47C7B, 0xC47C93, 0xC47C93, 0xC47C93, 0xC47C93,
                                                0xC47C93, 0xC47C93, 0xC47C93, 0xC47C93, 0xC47CC3, 0xC47C79}));
  EXPECT_EQ(loop_heads, tiles - 1);
  EXPECT_EQ(rows, tiles * 8);
  EXPECT_EQ(trace.back().pc24, 0xC47CC7u);
}

TEST_F(BitplaneMerge, AgreesWithTheInterpreterAndYieldsInEveryBlock) {
  std::mt19937 rng(3);
  const uint16_t offsets[4] = {0x0000, 0x0020, 0x0200, 0x0220};
  put_offsets(offsets);
  GameCall call = merge_call();
  for (const uint16_t s : offsets) random_tiles(call.wram, wram::decompression_buffer + s, 1, rng, 2);
  random_tiles(call.wram, destination, tiles, rng, 4);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(yield_at_sampled_blocks(gm, call, 89));
}

}  // namespace
