// SA-1 time: the timer in H/V and linear mode with its matches and latches,
// and the run loop's cost model (2 master cycles a cycle, bus waits for
// BW-RAM and for ROM accesses that meet the S-CPU on the ROM, DMA costs).
#include <gtest/gtest.h>

#include <cstdint>

#include "sa1_test_chip.h"

namespace {

using Sa1Timer = Sa1Chip;
using Sa1RunModel = Sa1Chip;

constexpr uint64_t kLine = 1364;
constexpr uint64_t kFrame = kLine * 262;

// The timer's first match after CTR, in master cycles, or 0 for none within two frames.
uint64_t first_match(Sa1* sa1) {
  sa1->cfr_timer = 0;
  sa1_cpu_write(sa1, 0x2211, 0);
  for (uint64_t n = 1; n <= 2 * kFrame; ++n) {
    sa1_timer_tick(sa1, 1);
    if (sa1->cfr_timer) return n;
  }
  return 0;
}

TEST_F(Sa1Timer, MatchesByMode) {
  struct Case {
    const char* what;
    uint8_t tmc;
    uint16_t hcnt, vcnt;
    uint64_t first;
  };
  const Case cases[] = {
      {"H/V, H only: HCNT 100 matches at H = 400", 0x01, 100, 0, 400},
      {"H/V, H only: HCNT 340 is the last H reached", 0x01, 340, 0, 1360},
      {"H/V, H only: HCNT 341 never matches", 0x01, 341, 0, 0},
      {"H/V, H only: HCNT 0 matches when a line starts", 0x01, 0, 0, kLine},
      {"H/V, V only: the start of line 2", 0x02, 0, 2, 2 * kLine},
      {"H/V, V only: line 262 does not exist", 0x02, 0, 262, 0},
      {"H/V, H and V: H 10 of line 1", 0x03, 10, 1, kLine + 40},
      {"H/V, V only: line 0 matches once the frame wraps", 0x02, 0, 0, kFrame},
      {"linear, H only: HCNT 511", 0x81, 511, 0, 2044},
      {"linear, V only: the start of line 3", 0x82, 0, 3, 3 * 2048},
      {"linear, H and V", 0x83, 1, 300, 300 * 2048 + 4},
      {"neither: no match", 0x00, 100, 0, 0},
      {"neither, linear: no match", 0x80, 100, 0, 0},
  };
  for (const Case& c : cases) {
    sa1_reset(sa1);
    sa1_cpu_write(sa1, 0x2210, c.tmc);
    sa1_cpu_write(sa1, 0x2212, static_cast<uint8_t>(c.hcnt));
    sa1_cpu_write(sa1, 0x2213, static_cast<uint8_t>(c.hcnt >> 8));
    sa1_cpu_write(sa1, 0x2214, static_cast<uint8_t>(c.vcnt));
    sa1_cpu_write(sa1, 0x2215, static_cast<uint8_t>(c.vcnt >> 8));
    EXPECT_EQ(first_match(sa1), c.first) << c.what;
  }
}

TEST_F(Sa1Timer, CountersWrapByMode) {
  sa1_timer_tick(sa1, kLine - 1);
  EXPECT_EQ(sa1->timer_h, kLine - 1);
  EXPECT_EQ(sa1->timer_v, 0);
  sa1_timer_tick(sa1, 1);
  EXPECT_EQ(sa1->timer_h, 0u);
  EXPECT_EQ(sa1->timer_v, 1);
  sa1_timer_tick(sa1, kFrame - kLine);
  EXPECT_EQ(sa1->timer_h, 0u);
  EXPECT_EQ(sa1->timer_v, 0);  // 262 lines a frame

  sa1_cpu_write(sa1, 0x2210, 0x80);  // linear
  sa1_timer_tick(sa1, 2048 * 511 + 2047);
  EXPECT_EQ(sa1->timer_h, 2047u);
  EXPECT_EQ(sa1->timer_v, 511);
  sa1_timer_tick(sa1, 1);
  EXPECT_EQ(sa1->timer_h, 0u);
  EXPECT_EQ(sa1->timer_v, 0);  // wraps at 512

  sa1_timer_tick(sa1, 5000);
  sa1_cpu_write(sa1, 0x2211, 0x00);  // CTR
  EXPECT_EQ(sa1->timer_h, 0u);
  EXPECT_EQ(sa1->timer_v, 0);
}

TEST_F(Sa1Timer, Hcr0LatchesBothCounters) {
  sa1_timer_tick(sa1, 3 * kLine + 1023);
  EXPECT_EQ(sa1_cpu_read(sa1, 0x2302), 0xFF);  // H 1023 >> 2 = 255
  sa1_timer_tick(sa1, 4);
  EXPECT_EQ(sa1_cpu_read(sa1, 0x2303), 0x00);  // still the latched value
  EXPECT_EQ(sa1_cpu_read(sa1, 0x2304), 0x03);
  EXPECT_EQ(sa1_cpu_read(sa1, 0x2305), 0x00);
  EXPECT_EQ(sa1_cpu_read(sa1, 0x2302), 0x00);  // H 1027 >> 2 = 256
  EXPECT_EQ(sa1_cpu_read(sa1, 0x2303), 0x01);
  EXPECT_EQ(sa1->hcr, 256);
  EXPECT_EQ(sa1->vcr, 3);
}

TEST_F(Sa1Timer, TimerRunsWhileTheSa1IsHeldOrPaused) {
  sa1_cpu_write(sa1, 0x2210, 0x01);
  sa1_cpu_write(sa1, 0x2212, 100);
  run(398);
  EXPECT_EQ(sa1->cfr_timer, 0);
  run(2);
  EXPECT_EQ(sa1->cfr_timer, 1);
  EXPECT_EQ(sa1->timer_h, 400u);
  snes_write(0x2200, 0x40);  // released, then paused: the timer goes on
  sa1->cfr_timer = 0;
  run(kLine);
  EXPECT_EQ(sa1->steps, 0u);
  EXPECT_EQ(sa1->cfr_timer, 1);
}

// One pass of the run loop costs 2 x (the instruction's cycles + its waits).
TEST_F(Sa1RunModel, InstructionCostsCountBusWaits) {
  struct Expect {
    const char* what;
    uint32_t waits_snes_elsewhere;
    uint32_t waits_snes_on_rom;
  };
  const Expect program[] = {
      {"LDA $6000: BW-RAM", 1, 1 + 3},
      {"LDA $3000: I-RAM", 0, 3},
      {"STA $8000: a write to ROM", 0, 3 + 1},
      {"LDA $C00000: a long ROM read", 0, 4 + 1},
      {"NOP", 0, 1},
  };
  plant_programs();
  for (const uint32_t snes_address : {0x7E0000u, 0x008000u, 0xC01234u}) {
    const bool on_rom = snes_address != 0x7E0000u;
    sa1_reset(sa1);
    sa1_note_snes_address(sa1, snes_address);
    start(entry(prog_timing));
    for (const Expect& e : program) {
      const uint64_t before = sa1->clock;
      step();
      const uint32_t waits = on_rom ? e.waits_snes_on_rom : e.waits_snes_elsewhere;
      EXPECT_EQ(sa1->wait_cycles, waits) << e.what << " S-CPU at " << std::hex << snes_address;
      EXPECT_EQ(sa1->clock - before, 2u * (sa1->cpu->cycles + waits)) << e.what;
      EXPECT_GT(sa1->cpu->cycles, 1);
    }
  }
  EXPECT_EQ(sa1->steps, 5u);
}

TEST_F(Sa1RunModel, WaitsOfTheSa1BankAreas) {
  struct Case {
    uint32_t a24;
    bool write;
    uint32_t waits;
  };
  const Case cases[] = {
      {0x006000, false, 1}, {0x806000, true, 1}, {0x400000, false, 1}, {0x5FFFFF, true, 1},
      {0x600000, false, 1}, {0x6F0000, true, 1}, {0x003000, false, 0}, {0x000000, true, 0},
      {0x002301, false, 0}, {0x708000, false, 0}, {0x008000, false, 0}, {0x008000, true, 0},
  };
  sa1_note_snes_address(sa1, 0x7E1234);
  for (const Case& c : cases) {
    sa1->wait_cycles = 0;
    if (c.write)
      cpu_write(c.a24, 0);
    else
      cpu_read(c.a24);
    EXPECT_EQ(sa1->wait_cycles, c.waits) << std::hex << c.a24 << (c.write ? " write" : " read");
  }
  // With the S-CPU on the ROM: every ROM-decoded read waits, a write only to a ROM address.
  sa1_note_snes_address(sa1, 0x80FFFF);
  const Case rom_cases[] = {
      {0x008000, false, 1}, {0x708000, false, 1}, {0x003000, false, 0}, {0x008000, true, 1},
      {0xC00000, true, 1},  {0x700000, true, 0},  {0x004000, true, 0},  {0x002000, false, 1},
  };
  for (const Case& c : rom_cases) {
    sa1->wait_cycles = 0;
    if (c.write)
      cpu_write(c.a24, 0);
    else
      cpu_read(c.a24);
    EXPECT_EQ(sa1->wait_cycles, c.waits) << std::hex << c.a24 << (c.write ? " write" : " read");
  }
}

TEST_F(Sa1RunModel, DmaCostsReachTheStepThatStartedThem) {
  plant_programs();
  sa1_note_snes_address(sa1, 0x7E0000);
  start(entry(prog_dma_main));
  uint64_t cost = 0;
  for (int i = 0; i < 100 && !sa1->cfr_dma; ++i) {
    const uint64_t before = sa1->clock;
    step();
    cost = sa1->clock - before;
  }
  ASSERT_EQ(sa1->cfr_dma, 1);
  // STA DDA+1 (4 cycles) plus 16 bytes from ROM to I-RAM at 1 cycle each.
  EXPECT_EQ(sa1->cpu->cycles, 4);
  EXPECT_EQ(cost, 2u * (4 + 16));

  // A transfer the S-CPU starts charges the SA-1 nothing: the next step
  // clears what it left.
  cpu_write(0x2230, 0x81);  // BW-RAM to I-RAM: 2 cycles a byte
  cpu_write(0x2238, 8);
  cpu_write(0x2239, 0);
  snes_write(0x2235, 0x00);
  const uint32_t left = sa1->wait_cycles;
  snes_write(0x2236, 0x05);
  EXPECT_EQ(sa1->wait_cycles, left + 16u);
  const uint64_t before = sa1->clock;
  step();
  EXPECT_EQ(sa1->clock - before, 2u * (sa1->cpu->cycles + sa1->wait_cycles));
  EXPECT_LT(sa1->wait_cycles, 16u);
}

}  // namespace
