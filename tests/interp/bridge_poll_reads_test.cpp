// What the idle-loop test of scheduled runs counts as a poll read: every read
// that leaves work RAM and ROM. A loop that reads only work RAM or ROM and
// comes back to the same state ends the slice as idle; a loop that reads an
// I/O register (any of them: the work-RAM port, the interrupt flags, the
// joypads, the DMA registers, the MSU-1's window), save RAM or an address
// nothing maps waits until the deadline, for something else may change what
// it reads. And a scan of the work-RAM port for a marker goes through work
// RAM at the speed of the loop, not three bytes a slice.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_state.h"
#include "interp/bridge_test_machine.h"

namespace {

struct ReadCase {
  const char* what;
  uint32_t a24;
  bool word;   // a 16-bit load (REP #$20 first), else 8-bit
  bool polls;  // the loop waits for the deadline
};

constexpr uint64_t kBudget = 20000;

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class BridgePollReads : public BridgeMachine, public ::testing::WithParamInterface<ReadCase> {};

// $00:8000: REP #$20 (word cases) or two NOPs, then at $00:8002 the loop
// LDA long a24 / BRA back.
TEST_P(BridgePollReads, LoopEndsAsIdleOnlyOverWorkRamAndRom) {
  const ReadCase& c = GetParam();
  put(0x008000, {static_cast<uint8_t>(c.word ? 0xC2 : 0xEA), static_cast<uint8_t>(c.word ? 0x20 : 0xEA), 0xAF,
                 static_cast<uint8_t>(c.a24), static_cast<uint8_t>(c.a24 >> 8), static_cast<uint8_t>(c.a24 >> 16),
                 0x80, 0xFA});
  load(8192);
  const uint64_t start = cpu.master_clock;
  const uint64_t polls0 = bridge_state.poll_reads;
  EXPECT_EQ(run_scheduled(0x008000, kBudget), 1);
  const uint64_t master = cpu.master_clock - start;
  const uint64_t polls = bridge_state.poll_reads - polls0;
  const uint32_t exit = bridge_exit_pc();
  EXPECT_TRUE(exit == 0x008002 || exit == 0x008006) << std::hex << exit;
  if (c.polls) {
    EXPECT_GE(master, kBudget);
    EXPECT_GT(polls, 100u);  // one a pass
  } else {
    EXPECT_LT(master, 1000u);
    EXPECT_EQ(polls, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, BridgePollReads,
    ::testing::Values(ReadCase{"work RAM", 0x7E0010, false, false},
                      ReadCase{"work RAM through the low banks", 0x800010, false, false},
                      ReadCase{"work RAM, a word", 0x7F0010, true, false},
                      ReadCase{"ROM", 0x009000, false, false},
                      ReadCase{"ROM in bank $C0", 0xC01234, false, false},
                      ReadCase{"ROM in bank $40 below $8000", 0x405000, false, false},
                      ReadCase{"the work-RAM port", 0x002180, false, true},
                      ReadCase{"a write-only PPU register", 0x002100, false, true},
                      ReadCase{"the MSU-1's window without an MSU-1", 0x002002, false, true},
                      ReadCase{"the SA-1's window on a board without one", 0x002300, false, true},
                      ReadCase{"RDNMI", 0x004210, false, true},
                      ReadCase{"TIMEUP", 0x804211, false, true},
                      ReadCase{"a joypad register", 0x004218, false, true},
                      ReadCase{"a joypad register, a word", 0x004218, true, true},
                      ReadCase{"a DMA register", 0x004300, false, true},
                      ReadCase{"the product register (polled before too)", 0x002134, false, true},
                      ReadCase{"save RAM", 0x206000, false, true},
                      ReadCase{"an address nothing maps", 0x007F5E, false, true}));

class BridgeWorkRamPortScan : public BridgeMachine {};

// $00:8000: WMADD := $7E:1000; scan: LDA $2180 / BEQ scan; STA $10; WAI.
// The marker lies 6000 bytes in: the scan finds it within one frame's slice.
TEST_F(BridgeWorkRamPortScan, FindsItsMarkerWithinOneSlice) {
  put(0x008000, {0xA9, 0x00, 0x8D, 0x81, 0x21,   // LDA #$00 / STA $2181
                 0xA9, 0x10, 0x8D, 0x82, 0x21,   // LDA #$10 / STA $2182
                 0x9C, 0x83, 0x21,               // STZ $2183
                 0xAD, 0x80, 0x21, 0xF0, 0xFB,   // scan: LDA $2180 / BEQ scan
                 0x85, 0x10, 0xCB});             // STA $10 / WAI
  load();
  std::memset(wram_ + 0x1000, 0, 6000);
  wram_[0x1000 + 6000] = 0x5A;
  wram_[0x10] = 0;
  const uint64_t polls0 = bridge_state.poll_reads;
  EXPECT_EQ(run_scheduled(0x008000, 357368), 1);
  EXPECT_EQ(bridge_exit_pc(), 0x008015u);  // after the WAI
  EXPECT_EQ(wram_[0x10], 0x5A);
  EXPECT_EQ(bridge_state.poll_reads - polls0, 6001u);
}

}  // namespace
