#pragma once
// Yields inside long runs: a routine that visits thousands of block heads is
// checked with a yield at a sample of them instead of at each in turn. The
// sample holds the first and the last visit of every distinct block (so
// every block of the body and of the bodies it calls yields at least once,
// at the start and at the end of its loops), the last heads of the run and
// every n-th head between; each yielded run, finished by the interpreter,
// must leave what the interpreter alone leaves. With a name prefix, only the
// blocks of the routines whose names start with it are picked by their first
// and last visits (their callees, checked on their own, by the stride).

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/game_harness.h"

// Indices (1-based, in visiting order) of the heads to yield at.
inline std::vector<int> sampled_heads(const std::vector<BlockVisit>& heads, size_t every,
                                      const std::string& own_prefix = "") {
  std::set<int> picked;
  std::map<std::pair<std::string, uint32_t>, int> first, last;
  for (size_t i = 0; i < heads.size(); ++i) {
    if (heads[i].routine.compare(0, own_prefix.size(), own_prefix) != 0) continue;
    const auto key = std::make_pair(heads[i].routine, heads[i].pc24);
    first.emplace(key, static_cast<int>(i + 1));
    last[key] = static_cast<int>(i + 1);
  }
  for (const auto& f : first) picked.insert(f.second);
  for (const auto& l : last) picked.insert(l.second);
  for (size_t i = 0; i < heads.size(); i += every) picked.insert(static_cast<int>(i + 1));
  for (size_t k = 0; k < 4 && k < heads.size(); ++k) picked.insert(static_cast<int>(heads.size() - k));
  return std::vector<int>(picked.begin(), picked.end());
}

inline ::testing::AssertionResult yield_at_sampled_blocks(GameMachine& gm, const GameCall& call, size_t every,
                                                         const std::string& own_prefix = "") {
  const GameRun alone = gm.run_interpreter(call);
  if (!alone.ok) return ::testing::AssertionFailure() << "the interpreter alone: " << alone.failure;
  const std::vector<BlockVisit> heads = gm.block_trace(call);
  if (heads.empty()) return ::testing::AssertionFailure() << "the body visits no block head";
  for (const int n : sampled_heads(heads, every, own_prefix)) {
    const BlockVisit& head = heads[static_cast<size_t>(n - 1)];
    char where[64];
    std::snprintf(where, sizeof where, "block head %d of %zu ($%06X, %s)", n, heads.size(),
                  static_cast<unsigned>(head.pc24), head.routine.c_str());
    const GameRun run = gm.run_body_yield_at(call, n);
    if (!run.yielded) return ::testing::AssertionFailure() << "no yield at " << where << ": " << run.failure;
    if (run.resume_pc != head.pc24)
      return ::testing::AssertionFailure() << "the yield at " << where << " resumes at " << run.resume_pc;
    const std::string diff = GameMachine::compare(alone, run);
    if (!diff.empty())
      return ::testing::AssertionFailure() << "yield at " << where << ", interpreter alone/yielded run:" << diff;
  }
  return ::testing::AssertionSuccess();
}
