#pragma once
// Helpers of the video-service tests: the PPU's memories after a run, the
// same memories after the body and after the interpreter, and readable
// lists of register writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "core/snes.h"
#include "ppu/ppu.h"
#include "support/game_harness.h"

inline void PrintTo(const BusWrite& w, std::ostream* os) {
  char text[24];
  std::snprintf(text, sizeof text, "$%06X=$%02X", static_cast<unsigned>(w.a24), static_cast<unsigned>(w.value));
  *os << text;
}

namespace video_test {

// VRAM, CGRAM and OAM (with its high table) as the last run left them.
struct VideoMemories {
  std::vector<uint16_t> vram;
  std::vector<uint16_t> cgram;
  std::vector<uint16_t> oam;
  std::vector<uint8_t> oam_high;
  bool operator==(const VideoMemories& o) const {
    return vram == o.vram && cgram == o.cgram && oam == o.oam && oam_high == o.oam_high;
  }
};

inline VideoMemories video_memories() {
  const Ppu* p = snes->ppu;
  VideoMemories m;
  m.vram.assign(p->vram, p->vram + 32768);
  m.cgram.assign(p->cgram, p->cgram + 256);
  m.oam.assign(p->oam, p->oam + 256);
  m.oam_high.assign(p->oam_high, p->oam_high + 32);
  return m;
}

// The interpreter and the body leave the same video memories (the register
// writes, registers and work RAM are the differential check's).
inline ::testing::AssertionResult same_video_memories(GameMachine& gm, const GameCall& call) {
  const GameRun ref = gm.run_interpreter(call);
  if (!ref.ok) return ::testing::AssertionFailure() << "interpreter: " << ref.failure;
  const VideoMemories expected = video_memories();
  const GameRun body = gm.run_body(call);
  if (!body.ok) return ::testing::AssertionFailure() << "body: " << body.failure;
  const VideoMemories got = video_memories();
  if (expected == got) return ::testing::AssertionSuccess();
  for (uint32_t i = 0; i < 32768; ++i)
    if (expected.vram[i] != got.vram[i])
      return ::testing::AssertionFailure() << "VRAM word " << std::hex << i << ": " << expected.vram[i] << "/"
                                           << got.vram[i];
  return ::testing::AssertionFailure() << "CGRAM or OAM differ";
}

// A list of single-byte register writes in bank $00: {address, value}.
inline std::vector<BusWrite> io_writes(std::initializer_list<std::pair<uint16_t, uint8_t>> list) {
  std::vector<BusWrite> out;
  for (const auto& w : list) out.push_back(BusWrite{w.first, w.second});
  return out;
}

// Work-RAM bytes from a 24-bit address of a run.
inline uint8_t wram8(const GameRun& run, uint32_t addr) { return run.wram[GameWram::offset(addr)]; }
inline uint16_t wram16(const GameRun& run, uint32_t addr) {
  return static_cast<uint16_t>(wram8(run, addr) | wram8(run, addr + 1) << 8);
}

// A small deterministic generator for test data.
struct Lcg {
  uint32_t state;
  explicit Lcg(uint32_t seed) : state(seed) {}
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  uint16_t word() { return static_cast<uint16_t>(next()); }
};

}  // namespace video_test
