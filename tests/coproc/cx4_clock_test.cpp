// Cx4 clocking: the master-to-Cx4 conversion and its remainder, idle time,
// requests served by the next synchronisation, a program run to its halt,
// suspension, and the DMA lock that $7F53 leaves.
#include <gtest/gtest.h>

#include <string>

#include "cx4_chip_fixture.h"

namespace {

class Cx4Clock : public Cx4Chip {
 protected:
  // Runs the chip `master` master cycles further.
  void advance(uint64_t master) {
    now += master;
    cx4_sync(cx4, now);
  }
  // Starts the program at `base` from word 0 of bank 0.
  void start_at(uint32_t base) {
    set_reg24(0x7F49, base);
    set_reg(0x7F4D, 0);
    set_reg(0x7F4E, 0);
    set_reg(0x7F4F, 0);
  }
  uint64_t now = 0;
};

TEST_F(Cx4Clock, ConversionKeepsTheRemainder) {
  advance(21477272);
  EXPECT_EQ(cx4->clock_remainder, 0u);  // exactly 20,000,000 cycles, dropped: the chip is idle
  EXPECT_EQ(cx4->pending_cycles, 0);

  // A program of no-operations from an unmapped address: its page costs 256 cycles.
  start_at(0x400000);
  advance(1);
  EXPECT_EQ(cx4->clock_remainder, 20000000u);
  EXPECT_EQ(cx4->pending_cycles, 0);
  EXPECT_EQ(cx4->instructions, 0u);
  advance(1);
  EXPECT_EQ(cx4->clock_remainder, 18522728u);
  EXPECT_EQ(cx4->instructions, 1u);
  EXPECT_EQ(cx4->pending_cycles, 1 - 256 - 1);

  // The same time again, or an earlier one, only moves the reference.
  cx4_sync(cx4, now);
  cx4_sync(cx4, now - 1);
  EXPECT_EQ(cx4->last_master, now - 1);
  EXPECT_EQ(cx4->clock_remainder, 18522728u);
  EXPECT_EQ(cx4->pending_cycles, -256);
  EXPECT_EQ(cx4->instructions, 1u);
  cx4_sync(cx4, now);  // the last master cycle counts again
  EXPECT_EQ(cx4->clock_remainder, 17045456u);
  EXPECT_EQ(cx4->pending_cycles, -255);
}

// One step may spend more than is owed; the debt stays for the next sync.
TEST_F(Cx4Clock, AStepMayOverspend) {
  set_reg(0x7F50, 0x70);  // 7 ROM wait states, none for save RAM
  set_reg24(0x7F40, 0xC00000);
  set_reg(0x7F43, 0xFF);
  set_reg(0x7F44, 0xFF);
  set_reg24(0x7F45, 0x400000);  // unmapped: each write costs 1
  EXPECT_EQ(cx4->dma_enable, 1);
  advance(500000);  // 465,608 Cx4 cycles
  EXPECT_EQ(cx4->dma_enable, 0);
  EXPECT_EQ(cx4->clock_remainder, 10338624u);
  EXPECT_EQ(cx4->pending_cycles, 465608 - 65535 * 9);
  advance(1000);
  EXPECT_LT(cx4->pending_cycles, 0);
}

TEST_F(Cx4Clock, IdleTimeIsNotBanked) {
  testing::internal::CaptureStderr();
  advance(100000000);
  EXPECT_EQ(cx4->pending_cycles, 0);
  put_words(0x008000, {0x6405, 0xFC00});
  start_at(0x008000);
  advance(1200);  // about 1117 cycles: the page and two instructions
  EXPECT_EQ(cx4->a, 5u);
  EXPECT_EQ(cx4->halt, 1);
  EXPECT_EQ(cx4->pending_cycles, 0);  // the rest was waited away, halted
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Cx4Clock, ProgramRunsToItsHaltAndRaisesTheInterrupt) {
  put_words(0x008000, {0x6405, 0x8403, 0xE060, 0xFC00});  // a := 5; a += 3; gpr0 := a; halt
  start_at(0x008000);
  EXPECT_EQ(reg(0x7F5E) & 0x40, 0x40);
  advance(1200);
  EXPECT_EQ(reg(0x7F80), 0x08);
  EXPECT_EQ(reg(0x7F81), 0x00);
  EXPECT_EQ(reg(0x7F82), 0x00);
  EXPECT_EQ(cx4->instructions, 4u);
  EXPECT_EQ(reg(0x7F5E) & 0x42, 0x02);  // interrupt flag, not running
  EXPECT_EQ(cx4_irq_line(cx4), 1);
  set_reg(0x7F5E, 0);
  EXPECT_EQ(reg(0x7F5E) & 0x02, 0);
  EXPECT_EQ(cx4_irq_line(cx4), 1);
  set_reg(0x7F51, 1);
  EXPECT_EQ(cx4_irq_line(cx4), 0);
}

TEST_F(Cx4Clock, RunsOnFromSyncToSync) {
  // a := 0; loop: a += 1; jump loop  (4 cycles a turn once the page is in)
  put_words(0x008000, {0x6400, 0x8401, 0x0801});
  start_at(0x008000);
  advance(2000);
  const uint32_t first = cx4->a;
  EXPECT_GT(first, 0u);
  advance(4296);  // 4000 cycles: 1000 more turns
  EXPECT_NEAR(static_cast<double>(cx4->a - first), 1000.0, 1.0);
  EXPECT_EQ(cx4->halt, 0);
}

TEST_F(Cx4Clock, SuspensionHoldsTheProgram) {
  put_words(0x008000, {0x6405, 0xFC00});
  set_reg(0x7F55, 0);  // until resumed
  start_at(0x008000);
  advance(100000);
  EXPECT_EQ(cx4->instructions, 0u);
  EXPECT_EQ(cx4->pending_cycles, 0);
  EXPECT_EQ(reg(0x7F5E) & 0x41, 0x41);
  set_reg(0x7F5D, 0);
  advance(2000);
  EXPECT_EQ(cx4->a, 5u);
  EXPECT_EQ(cx4->halt, 1);

  // A timed suspension ends by itself.
  set_reg(0x7F5C, 0);  // 224 cycles
  set_reg(0x7F4F, 0);
  advance(100);
  EXPECT_EQ(cx4->suspend_enable, 0);
  EXPECT_EQ(cx4->suspend_duration, 0);
  EXPECT_LT(cx4->pending_cycles, 0);
  advance(1000);
  EXPECT_EQ(cx4->instructions, 4u);
}

// A refused DMA locks the chip; $7F53 frees it and the next DMA runs.
TEST_F(Cx4Clock, DmaLockIsLeftByStop) {
  testing::internal::CaptureStderr();
  set_reg24(0x7F40, 0x008000);
  set_reg(0x7F43, 4);
  set_reg24(0x7F45, 0x018000);  // ROM to ROM
  advance(100);
  EXPECT_EQ(cx4->lock, 1);
  EXPECT_EQ(cx4->dma_enable, 0);
  EXPECT_FALSE(cx4_busy(cx4));
  advance(50000000);  // a locked chip idles one cycle a step
  EXPECT_EQ(cx4->lock, 1);
  EXPECT_EQ(cx4->pending_cycles, 0);

  set_reg(0x7F53, 0);
  EXPECT_EQ(cx4->lock, 0);
  advance(1000);
  EXPECT_EQ(cx4->lock, 0);
  EXPECT_EQ(cx4->dma_enable, 0);
  EXPECT_EQ(cx4->pending_cycles, 0);  // idle

  set_reg24(0x7F45, 0x006010);  // ROM to data RAM
  advance(100);
  EXPECT_EQ(cx4->lock, 0);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(reg(static_cast<uint16_t>(0x6010 + i)), rom_[i]) << i;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Cx4Clock, PageLoadRequestIsServedByTheNextSync) {
  put_words(0x018000 + 3 * 512, {0x1234, 0x5678});
  set_reg24(0x7F49, 0x018000);
  set_reg(0x7F4D, 3);
  set_reg(0x7F4F, 0);  // start: pb := 3
  set_reg(0x7F53, 0);  // and stop at once, before any cycle
  set_reg(0x7F48, 1);
  EXPECT_TRUE(cx4_busy(cx4));
  EXPECT_EQ(reg(0x7F5E) & 0xC0, 0xC0);
  advance(10);
  EXPECT_FALSE(cx4_busy(cx4));
  EXPECT_EQ(cx4->cache_address[cx4->cache_page], 0x018600u);
  EXPECT_EQ(cx4->program_cache[cx4->cache_page][0], 0x1234);
  EXPECT_EQ(cx4->program_cache[cx4->cache_page][1], 0x5678);
  EXPECT_EQ(cx4->pending_cycles, 10 * 20000000 / 21477272 - 256 * 4);
}

}  // namespace
