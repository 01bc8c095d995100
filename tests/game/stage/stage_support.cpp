// Helpers of the stage set-up tests: playfields, reference models of the
// random numbers, the flood fill and the block generator, and yields at
// every distinct block.
#include "stage_support.h"

#include <set>
#include <string>
#include <utility>

#include "game/wram.h"

namespace stage {

// The OR with 1 makes the factor odd, and odd times odd stays odd, so every seed after the first
// is odd and never zero. From seed 0 the next seed is $0383.
uint16_t next_seed(uint16_t seed) { return static_cast<uint16_t>((seed | 1u) * 0x0383u); }

// Advances the seed, then scales it into 0 to range-1 using only the low byte of range. A new seed
// of $8000 with range 13 gives ($8000 x 13) >> 16 = 6.
uint16_t draw(uint16_t& seed, uint16_t range) {
  seed = next_seed(seed);
  return static_cast<uint16_t>((static_cast<uint32_t>(seed) * (range & 0xFF)) >> 16);
}

Map standard_playfield(uint16_t filler) {
  Map map;
  for (int r = 0; r < 13; ++r)
    for (int c = 0; c < 32; ++c) {
      const uint16_t off = square(r, c);
      // Row 12 from column 17 on lies past word 400, so those squares are left at 0.
      if (off / 2 >= collision_words) continue;
      if (c > 16) {
        map.at(off) = filler;
        continue;
      }
      const bool playfield = r >= 1 && r <= 11 && c >= 2 && c <= 14;
      const bool pillar = r % 2 == 0 && c % 2 == 1;
      map.at(off) = playfield && !pillar ? 0x0000 : 0x0080;
    }
  return map;
}

// Scans row by row, so the squares come out in row-major order. The high byte is ignored: a square
// carrying only a fill mark still counts as free.
std::vector<uint16_t> free_playfield_squares(const Map& map) {
  std::vector<uint16_t> out;
  for (int r = 1; r <= 11; ++r)
    for (int c = 2; c <= 14; ++c)
      if ((map.at(square(r, c)) & 0x00FF) == 0) out.push_back(square(r, c));
  return out;
}

void put_map(GameWram& wram, const Map& map) {
  for (int i = 0; i < collision_words; ++i) wram.w16(wram::collision_map + 2 * i, map.w[static_cast<size_t>(i)]);
}

Map map_of(const GameRun& run) {
  Map map;
  for (int i = 0; i < collision_words; ++i) map.w[static_cast<size_t>(i)] = run.r16(wram::collision_map + 2 * i);
  return map;
}

void plant_neighbours(GameMachine& gm, const Neighbours& n) {
  for (int i = 0; i < 4; ++i) gm.plant_word(neighbour_offsets_pc + 2 * i, static_cast<uint16_t>(n[i]));
}

bool model_connected(Map& map, uint16_t free_count, const Neighbours& n) {
  std::vector<uint16_t> stack;
  uint16_t y = start_square;
  uint16_t reached = 0;
  bool connected = false;
  // Each step tries the neighbours from index 3 down to 0. The first new one becomes the next
  // square and the rest are pushed. A step that finds none pops the stack, and the fill stops when
  // the stack is empty.
  for (;;) {
    int found = 0;
    uint16_t first = y;
    for (int i = 3; i >= 0; --i) {
      const uint16_t next = static_cast<uint16_t>(y + n[static_cast<size_t>(i)]);
      if (next / 2 >= collision_words) {
        ADD_FAILURE() << "the model's fill left the map at offset " << next;
        return false;
      }
      const uint16_t word = map.at(next);
      // Skips squares already marked with bit 15 and any with a nonzero low byte, which covers
      // walls and placed blocks.
      if ((word & 0x8000) != 0 || (word & 0x00FF) != 0) continue;
      if (++found == 1)
        first = next;
      else
        stack.push_back(next);
      map.at(next) = static_cast<uint16_t>(word | 0x8000);
      ++reached;
    }
    y = first;
    if (found != 0) {
      if (reached == free_count) {
        connected = true;
        break;
      }
      continue;
    }
    if (stack.empty()) break;
    y = stack.back();
    stack.pop_back();
  }
  // Clears bit 15 of every word on both results, including any mark set before the call.
  for (uint16_t& w : map.w) w &= 0x7FFF;
  return connected;
}

bool model_generator(GeneratorModel& g, uint16_t block_tile, uint32_t max_attempts, const Neighbours& n) {
  // Reset on each call, while seed, attempts and hard_count carry over in g.
  g.free_count = 0x0070;
  for (;;) {
    if (g.attempts >= max_attempts) return false;
    ++g.attempts;
    const uint16_t x = static_cast<uint16_t>((draw(g.seed, 13) + 2) * 16);
    const uint16_t y = static_cast<uint16_t>((draw(g.seed, 11) + 1) * 16);
    // Turns pixel coordinates into row x 64 + column x 2. For x=$20 and y=$10 that is $40 + 4 =
    // $44, which is square(1,2).
    const uint16_t off = static_cast<uint16_t>(((y & 0xF0) << 2) + ((x & 0xF0) >> 3));
    if ((g.map.at(off) & 0x40F0) != 0) continue;
    g.map.at(off) = 0x0080;
    // The square is walled for the test and put back to 0 if the rest of the playfield would no
    // longer be connected.
    if (!model_connected(g.map, g.free_count, n)) {
      g.map.at(off) = 0x0000;
      continue;
    }
    g.bg1[off / 2] = block_tile;
    g.bg1_written[off / 2] = true;
    g.placed.push_back(off);
    --g.free_count;
    --g.hard_count;
    // Placement goes on until hard_count wraps below zero. Starting from 2, the third block takes
    // it to $FFFF, so N+1 blocks are placed and the last one becomes the exit.
    if ((g.hard_count & 0x8000) == 0) continue;
    g.map.at(off) = 0x0050;
    g.bg1[off / 2] = 0x0806;
    g.exit_square = off;
    return true;
  }
}

::testing::AssertionResult yield_at_each_block(GameMachine& gm, const GameCall& call) {
  const GameRun ref = gm.run_interpreter(call);
  if (!ref.ok) return ::testing::AssertionFailure() << "the interpreter alone: " << ref.failure;
  const std::vector<BlockVisit> heads = gm.block_trace(call);
  if (heads.empty()) return ::testing::AssertionFailure() << "the body visits no block head";
  std::set<std::pair<std::string, uint32_t>> seen;
  std::vector<size_t> picks;
  // Keeps only the index of the first visit to each (routine, pc24) pair.
  for (size_t i = 0; i < heads.size(); ++i)
    if (seen.insert({heads[i].routine, heads[i].pc24}).second) picks.push_back(i);
  // Adds the final head too, so the yield nearest the end is always tried.
  if (picks.back() != heads.size() - 1) picks.push_back(heads.size() - 1);
  for (size_t i : picks) {
    // The yield count is 1-based, so head i is reached with the (i+1)th yield.
    const GameRun run = gm.run_body_yield_at(call, static_cast<int>(i + 1));
    if (!run.yielded)
      return ::testing::AssertionFailure() << "no yield at block head " << i + 1 << " of " << heads[i].routine
                                           << ": " << run.failure;
    if (run.resume_pc != heads[i].pc24)
      return ::testing::AssertionFailure() << "the yield at block head " << i + 1 << " resumes at " << std::hex
                                           << run.resume_pc << ", not " << heads[i].pc24;
    const std::string diff = GameMachine::compare(ref, run);
    if (!diff.empty())
      return ::testing::AssertionFailure() << "yield at block head " << i + 1 << " ($" << std::hex << heads[i].pc24
                                           << " of " << heads[i].routine << "):" << diff;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace stage
