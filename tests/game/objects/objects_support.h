#pragma once
// Helpers of the object-routine tests: work RAM carried from one routine
// call to the next, and the object list read back from it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"

// Work-RAM bytes of a run, read as the game reads them (addresses below
// $2000 and $7E:xxxx / $7F:xxxx).
inline uint8_t run_r8(const GameRun& run, uint32_t addr) { return run.wram[GameWram::offset(addr)]; }
inline uint16_t run_r16(const GameRun& run, uint32_t addr) {
  return static_cast<uint16_t>(run_r8(run, addr) | run_r8(run, addr + 1) << 8);
}
inline uint32_t run_r24(const GameRun& run, uint32_t addr) {
  return run_r16(run, addr) | static_cast<uint32_t>(run_r8(run, addr + 2)) << 16;
}

// A call that starts from the work RAM a run left.
inline GameCall call_after(const GameRun& run, uint32_t pc24, uint8_t m, uint8_t xf) {
  GameCall call = game_call(pc24, m, xf);
  call.wram.bytes() = run.wram;
  return call;
}

// The records of object_list from the head sentinel along +$06, up to the
// tail sentinel (at most 64 records: a broken list ends the walk).
inline std::vector<uint16_t> object_list_of(const GameWram& w) {
  std::vector<uint16_t> out;
  uint16_t at = static_cast<uint16_t>(wram::head_sentinel);
  for (int i = 0; i < 64 && at != 0xFFFF; ++i) {
    out.push_back(at);
    at = w.r16(at + wram::obj_next);
  }
  return out;
}

inline GameWram wram_of(const GameRun& run) {
  GameWram w;
  w.bytes() = run.wram;
  return w;
}

// The prev links agree with the next links along the list.
inline ::testing::AssertionResult list_links_agree(const GameWram& w) {
  const std::vector<uint16_t> list = object_list_of(w);
  if (list.empty() || list.back() != wram::tail_sentinel)
    return ::testing::AssertionFailure() << "the list does not end at the tail sentinel";
  if (w.r16(wram::head_sentinel + wram::obj_prev) != 0)
    return ::testing::AssertionFailure() << "the head sentinel's prev is not 0";
  for (size_t i = 1; i < list.size(); ++i)
    if (w.r16(list[i] + wram::obj_prev) != list[i - 1])
      return ::testing::AssertionFailure() << "record " << std::hex << list[i] << " has prev "
                                           << w.r16(list[i] + wram::obj_prev) << ", not " << list[i - 1];
  return ::testing::AssertionSuccess();
}
