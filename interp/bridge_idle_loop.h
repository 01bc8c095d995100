#pragma once
// The idle-loop test of a scheduled bridge run: a state of the machine met
// for the third time within 64 steps, with no bus write and no poll read (a
// read that left work RAM and ROM) in between, ends the slice.
//
// Step t (counted over the whole run) keeps its state in slot (t AND 63),
// over the state of step t - 64. A state matches an earlier one when that one
// is valid and holds the same registers, bus_writes and poll_reads; the new
// state's repeats are one more than the most of any matching state. Since the
// two counts only grow, a state with other counts can never match again: a
// change of either makes every earlier state invalid (from), as does a new
// start of the step count, and the first step's state is never valid. So the
// valid states are the steps from `from` to t - 1 no more than 64 back, all in
// their slots, and of two matching ones the newer has the more repeats (it
// met the older). The test walks the state's chain from its newest entry and
// takes the first with the same registers, stopping at the first entry
// outside the valid stretch (the chain only goes back in time).
//
// The counts are compared at the end of each step (note_counts), which comes
// to the same as comparing them before the next one's test.
//
// A state can only match one at the same address, so while no state in the
// window has an address with the current PC's low byte (pc_last), the state
// is only kept in its slot and goes on its chain, with no repeats, at the
// next lookup that needs it.

#include <cstdint>

#include "interp/bridge_internal.h"
#include "cpu65816/interp_cpu.h"

// One state of the machine as the test compares it: the interpreter's
// registers and flags (PB:PC among them) with irq_wanted (never raised in a
// bridge run), packed by pack; how often the state had been met before, and
// the step of the state put on the same chain before it (a chain holds the
// states of one spread of the registers, newest first). The write and
// poll-read counts are part of the state too: every valid state holds the
// counts of the last change (IdleLoopTest::writes, polls), for a change ends
// the valid stretch (from).
struct SpinSnapshot {
  uint64_t regs[3];
  int64_t prev;
  int repeats;
};

struct IdleLoopTest {
  static constexpr int slots = 64;
  static constexpr int window = 64;
  static constexpr int hashes = 256;
  // A valid slot lies within the window because there are as many slots as
  // steps in it.
  static_assert(slots == window, "one slot per step of the window");

  SpinSnapshot spin[slots];  // step t in slot t AND 63
  // For each 8-bit spread of the registers, the newest step whose state has
  // it and is on its chain (-1: none yet). States are put on their chains
  // only once a state is looked up (chained_upto: the first step not on one).
  int64_t head[hashes];
  int64_t chained_upto;
  // For each low byte of PC, the newest step at such an address.
  int64_t pc_last[hashes];
  int64_t from;     // the first step whose state is valid
  uint64_t writes;  // bus_writes and poll_reads of every valid state
  uint64_t polls;

  void start() {
    for (int64_t& h : head) h = -1;
    for (int64_t& seen : pc_last) seen = -1;
    chained_upto = 0;
    from = 1;  // the first step's state is never a match
    writes = bridge_state.bus_writes;
    polls = bridge_state.poll_reads;
  }

  // The state as three words, read field by field: the step has just stored
  // them one by one, and a wider read across those stores would wait for them.
  static void pack(const InterpCpu& ic, uint64_t regs[3]) {
    const auto at = [](uint64_t field, int shift) { return field << shift; };
    regs[0] = at(ic.A, 0) | at(ic.X, 16) | at(ic.Y, 32) | at(ic.SP, 48);
    regs[1] = at(ic.PC, 0) | at(ic.D, 16) | at(ic.PB, 32) | at(ic.DB, 40) | at(ic.C, 48) | at(ic.Z, 56);
    regs[2] = at(ic.V, 0) | at(ic.N, 8) | at(ic.I, 16) | at(ic.Df, 24) | at(ic.Xf, 32) | at(ic.M, 40) |
              at(ic.E, 48) | at(ic.irq_wanted, 56);
  }

  // The chain a state goes on: any spread of the registers will do (a state
  // is always compared whole), so one multiply folds the three words.
  static uint8_t tag_of(const uint64_t regs[3]) {
    const uint64_t h = (regs[0] ^ (regs[1] << 21 | regs[1] >> 43) ^ (regs[2] << 42 | regs[2] >> 22)) *
                       0x9E3779B97F4A7C15ull;
    return static_cast<uint8_t>(h >> 56);
  }

  // Before step t at pc: true when the state is met for the third time.
  [[gnu::always_inline]] bool third_visit(const InterpCpu& ic, int64_t t, uint32_t pc) {
    const int64_t oldest = t - window > from ? t - window : from;
    uint64_t regs[3];
    pack(ic, regs);
    SpinSnapshot& now = spin[t & (slots - 1)];
    int64_t& pc_seen = pc_last[pc & (hashes - 1)];
    const bool same_pc = pc_seen >= oldest;
    pc_seen = t;
    if (!same_pc) {
      now.regs[0] = regs[0];
      now.regs[1] = regs[1];
      now.regs[2] = regs[2];
      return false;
    }
    // The states kept unchained met no state before them (repeats 0).
    for (int64_t j = chained_upto > oldest ? chained_upto : oldest; j < t; ++j) {
      SpinSnapshot& e = spin[j & (slots - 1)];
      e.repeats = 0;
      int64_t& h = head[tag_of(e.regs)];
      e.prev = h;
      h = j;
    }
    const uint8_t tag = tag_of(regs);
    const int64_t newest = head[tag];
    int best = -1;
    for (int64_t j = newest; j >= oldest;) {
      const SpinSnapshot& s = spin[j & (slots - 1)];
      if (s.regs[0] == regs[0] && s.regs[1] == regs[1] && s.regs[2] == regs[2]) {
        best = s.repeats;
        break;
      }
      j = s.prev;
    }
    if (best >= 1) return true;  // a third visit
    now.regs[0] = regs[0];
    now.regs[1] = regs[1];
    now.regs[2] = regs[2];
    now.prev = newest;
    now.repeats = best + 1;
    head[tag] = t;
    chained_upto = t + 1;
    return false;
  }

  // After step t: a write or a poll read since the last look makes every
  // state so far invalid.
  [[gnu::always_inline]] void note_counts(int64_t t) {
    const uint64_t w = bridge_state.bus_writes;
    if (w != writes || bridge_state.poll_reads != polls) {
      from = t + 1;
      writes = w;
      polls = bridge_state.poll_reads;
    }
  }

  // After step t: every state so far becomes invalid, the counts as they
  // stand are the ones the next states hold.
  void restart(int64_t t) {
    from = t + 1;
    writes = bridge_state.bus_writes;
    polls = bridge_state.poll_reads;
  }
};
