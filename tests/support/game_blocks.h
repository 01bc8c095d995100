#pragma once
// The blocks the recompiler made for a body, as (first pc24, static cycles)
// pairs, for comparing with the block table that a test holds for a routine.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "game/recomp_image.h"

struct GameBlock {
  uint32_t pc24;
  uint32_t cycles;
  bool operator==(const GameBlock& o) const { return pc24 == o.pc24 && cycles == o.cycles; }
  bool operator<(const GameBlock& o) const { return pc24 != o.pc24 ? pc24 < o.pc24 : cycles < o.cycles; }
};

inline void PrintTo(const GameBlock& b, std::ostream* os) {
  char text[32];
  std::snprintf(text, sizeof text, "$%06X:%u", static_cast<unsigned>(b.pc24), static_cast<unsigned>(b.cycles));
  *os << text;
}

// The blocks a test holds for a routine, named by its body ("label_M0X0").
struct GameBlockTable {
  const char* routine;
  std::vector<GameBlock> blocks;  // in address order
};

inline void PrintTo(const GameBlockTable& t, std::ostream* os) { *os << t.routine; }

// Every block the recompiler made for the body, in address order.
inline std::vector<GameBlock> made_blocks(const std::string& routine,
                                          const RecompImage& image = game_recomp_image) {
  std::vector<GameBlock> out;
  for (uint32_t i = 0; i < image.block_count; ++i) {
    const RecompBlock& b = image.blocks[i];
    if (routine == b.routine) out.push_back(GameBlock{b.pc24, b.cycles});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The same, with copies made for other widths counted once where they agree.
inline std::vector<GameBlock> distinct_blocks(const std::string& routine) {
  std::vector<GameBlock> out = made_blocks(routine);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
