#pragma once
// Helpers of the stage set-up tests: the entries and cartridge tables, a
// playfield prepared in work RAM, reference models of the random numbers and
// of the flood fill written from the routines' rules, and yields at every
// distinct block of routines too long for a yield at each of their heads.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "support/game_harness.h"

namespace stage {

// Entries.
constexpr uint32_t level_reset_pc = 0xC61690;
constexpr uint32_t stage_map_pc = 0xC47B33;
constexpr uint32_t reserve_pc = 0xC61C7B;
constexpr uint32_t set_mask_pc = 0xC61D0F;
constexpr uint32_t no_marks_pc = 0xC61D1F;
constexpr uint32_t western_pc = 0xC61D20;
constexpr uint32_t warp_pc = 0xC61D3B;
constexpr uint32_t belt_pc = 0xC61D73;
constexpr uint32_t tunnel_pc = 0xC61D8E;
constexpr uint32_t generator_pc = 0xC61DC7;
constexpr uint32_t random_position_pc = 0xC61E20;
constexpr uint32_t is_map_pc = 0xC61E4E;
constexpr uint32_t neighbours_pc = 0xC61E93;
constexpr uint32_t apply_mask_pc = 0xC61EF7;
constexpr uint32_t mask_for_position_pc = 0xC60B9B;
constexpr uint32_t zone_values_pc = 0xC47770;
constexpr uint32_t placement_pc = 0xC478C8;
constexpr uint32_t first_pass_pc = 0xC47968;
constexpr uint32_t next_record_pc = 0xC479CC;
constexpr uint32_t second_pass_pc = 0xC479E9;
constexpr uint32_t placement_end_pc = 0xC47A28;

// Cartridge tables.
constexpr uint32_t neighbour_offsets_pc = 0xC61F0B;
constexpr uint32_t list_tunnel = 0xC61BA5;   // 25
constexpr uint32_t list_second = 0xC61BD7;   // 14
constexpr uint32_t list_belt = 0xC61BF3;     // 20
constexpr uint32_t list_common = 0xC61C1B;   // 12
constexpr uint32_t list_western = 0xC61C33;  // 13
constexpr uint32_t list_warp = 0xC61C4D;     // 23
constexpr uint32_t start_list_a = 0xC47820;
constexpr uint32_t start_list_b = 0xC47840;
constexpr uint32_t start_lives_table = 0xC478A0;

// A collision-map offset (also the BG1 image's) of square (row, column).
constexpr uint16_t square(int row, int column) { return static_cast<uint16_t>(64 * row + 2 * column); }
constexpr uint16_t start_square = square(1, 2);
constexpr int collision_words = 401;

// The random numbers: seed' = ((seed OR 1) x $0383) mod $10000, and a draw
// of range n = (seed' x n) >> 16.
uint16_t next_seed(uint16_t seed);
uint16_t draw(uint16_t& seed, uint16_t range);

// The collision map as 401 words, by offset / 2.
struct Map {
  std::array<uint16_t, collision_words> w{};
  uint16_t& at(uint16_t offset) { return w[offset / 2]; }
  uint16_t at(uint16_t offset) const { return w[offset / 2]; }
};

// Walls ($0080) everywhere but the playfield (rows 1-11, columns 2-14),
// with pillars on the even rows' odd columns: 113 free squares, all
// connected to the top-left playfield square. Columns 17-31 hold `filler`.
Map standard_playfield(uint16_t filler = 0x0123);
// The squares of the playfield (rows 1-11, columns 2-14) whose word has low
// byte 0.
std::vector<uint16_t> free_playfield_squares(const Map& map);

// Writes the map into, or reads it from, work RAM.
void put_map(GameWram& wram, const Map& map);
Map map_of(const GameRun& run);

// Neighbour offsets as the tests plant them ($C6:1F0B, index 0 to 3).
using Neighbours = std::array<int16_t, 4>;
constexpr Neighbours standard_neighbours{2, -2, 64, -64};
void plant_neighbours(GameMachine& gm, const Neighbours& n = standard_neighbours);

// The flood fill of the reachability test, step by step as the game does
// it: from the top-left playfield square (not counted until it is reached
// again), the first new neighbour continued from, the others stacked; true
// when the count of reached squares equals free_count after a step that
// found one. The marks are cleared again. Offsets outside the map fail the
// test (the models run on walled playfields only).
bool model_connected(Map& map, uint16_t free_count, const Neighbours& n = standard_neighbours);

// The generator's rules on a map: returns false when it has not finished
// within max_attempts draws (the routine itself would go on for ever).
struct GeneratorModel {
  Map map;
  std::array<uint16_t, collision_words> bg1{};  // tile words written, 0 elsewhere
  std::array<bool, collision_words> bg1_written{};
  uint16_t seed = 0;
  uint16_t free_count = 0;
  uint16_t hard_count = 0;
  uint16_t exit_square = 0;
  std::vector<uint16_t> placed;  // in order; the last is the exit
  uint32_t attempts = 0;
};
bool model_generator(GeneratorModel& g, uint16_t block_tile, uint32_t max_attempts,
                     const Neighbours& n = standard_neighbours);

// Yields at the first visit of every distinct block head (routine and pc24)
// of the call and at its last head, each finished by the interpreter and
// compared with the interpreter alone.
::testing::AssertionResult yield_at_each_block(GameMachine& gm, const GameCall& call);

}  // namespace stage
