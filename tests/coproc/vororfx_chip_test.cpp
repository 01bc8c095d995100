// The VororFX record, its S-CPU register window, the master-cycle budget,
// the code cache as both sides see it, the chip's bus and the S-CPU's view
// of ROM and RAM while the chip runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/cart.h"
#include "vororfx_test_chip.h"

namespace {

class Chip : public VororFxChip {};

TEST_F(Chip, CreateAndResetGiveTheStoppedState) {
  EXPECT_EQ(sfx_->rom, rom_.data());
  EXPECT_EQ(sfx_->rom_mask, kRomSize - 1);
  EXPECT_EQ(sfx_->ram_mask, kRamSize - 1);
  EXPECT_EQ(sfx_->vcr, 4);
  EXPECT_EQ(sfx_->pipeline, gsu_nop_opcode);
  EXPECT_EQ(sfx_->primary.key, 0xFFFF);
  EXPECT_EQ(sfx_->secondary.key, 0xFFFF);
  EXPECT_EQ(sfx_->sfr, 0);

  // Dirty everything, then reset.
  set_r(3, 0x1234);
  sfx_->sfr = 0xFFFF;
  sfx_->pbr = 5;
  sfx_->cbr = 0x8000;
  sfx_->cache_valid[2] = 1;
  sfx_->primary.key = 7;
  sfx_->irq = 1;
  sfx_->budget = 99;
  sfx_->last_time = 1000;
  sfx_->replay_mode = 1;
  sfx_->replay_margin = 16;
  vororfx_reset(sfx_);
  EXPECT_EQ(r(3), 0);
  EXPECT_EQ(sfx_->sfr, 0);
  EXPECT_EQ(sfx_->pbr, 0);
  EXPECT_EQ(sfx_->cbr, 0);
  EXPECT_EQ(sfx_->cache_valid[2], 0);
  EXPECT_EQ(sfx_->primary.key, 0xFFFF);
  EXPECT_EQ(sfx_->irq, 0);
  EXPECT_EQ(sfx_->budget, 0);
  EXPECT_EQ(sfx_->last_time, 0u);
  EXPECT_EQ(sfx_->vcr, 4);
  EXPECT_EQ(sfx_->pipeline, gsu_nop_opcode);
  EXPECT_EQ(sfx_->rom, rom_.data());
  EXPECT_EQ(sfx_->ram, ram_.data());
  EXPECT_EQ(sfx_->replay_mode, 1u);  // the replay state is kept
  EXPECT_EQ(sfx_->replay_margin, 16);
}

TEST_F(Chip, NullRecordsAreIgnored) {
  vororfx_destroy(nullptr);
  vororfx_reset(nullptr);
  vororfx_run_until(nullptr, 100);
  EXPECT_EQ(vororfx_read_register(nullptr, 0x3030), 0);
  vororfx_write_register(nullptr, 0x301F, 0x80);
  EXPECT_EQ(vororfx_cpu_read_ram(nullptr, 0, 0x5A), 0x5A);
  vororfx_cpu_write_ram(nullptr, 0, 1);
  EXPECT_EQ(vororfx_cpu_read_rom(nullptr, 0, 0x5A), 0);
  EXPECT_EQ(vororfx_widescreen_replay(nullptr), 0);
}

// A record without ROM or RAM reads 0 on both buses and drops RAM writes.
TEST(ChipWithoutMemories, ReadsZeroAndDropsWrites) {
  VororFx* sfx = vororfx_create(nullptr, 0, nullptr, 0);
  ASSERT_NE(sfx, nullptr);
  EXPECT_EQ(vororfx_bus_read(sfx, 0x008000), 0);
  EXPECT_EQ(vororfx_bus_read(sfx, 0x400000), 0);
  EXPECT_EQ(vororfx_bus_read(sfx, 0x700000), 0);
  EXPECT_EQ(vororfx_cpu_read_rom(sfx, 0x8000, 0x5A), 0);
  EXPECT_EQ(vororfx_cpu_read_ram(sfx, 0, 0x33), 0x33);
  vororfx_cpu_write_ram(sfx, 0, 1);
  // Running code fetched from no ROM: every byte is STOP.
  vororfx_write_register(sfx, 0x301F, 0x80);
  vororfx_run_until(sfx, 1000);
  EXPECT_EQ(sfx->sfr & gsu_sfr_go, 0);
  vororfx_destroy(sfx);
}

// ---- register window ----

TEST_F(Chip, RegisterWindowReadsAndWrites) {
  struct Case {
    const char* name;
    uint16_t addr;
    uint8_t value;
    uint8_t reads_back;
  };
  const Case window[] = {
      {"R0 low", 0x3000, 0x5A, 0x5A},
      {"R7 high", 0x300F, 0xA5, 0xA5},
      {"BRAMR is write-only", 0x3033, 0x01, 0x00},
      {"PBR keeps 7 bits", 0x3034, 0xFF, 0x7F},
      {"ROMBR is read-only", 0x3036, 0x12, 0x00},
      {"CFGR is write-only", 0x3037, 0xFF, 0x00},
      {"SCBR is write-only", 0x3038, 0x12, 0x00},
      {"CLSR is write-only", 0x3039, 0x01, 0x00},
      {"SCMR is write-only", 0x303A, 0x3F, 0x00},
      {"VCR reads 4", 0x303B, 0x00, 0x04},
      {"RAMBR is read-only", 0x303C, 0x01, 0x00},
      {"CBR low is read-only", 0x303E, 0x10, 0x00},
      {"an unused address", 0x3032, 0x77, 0x00},
      {"another unused address", 0x30FF, 0x77, 0x00},
  };
  for (const Case& c : window) {
    SCOPED_TRACE(c.name);
    write_reg(c.addr, c.value);
    EXPECT_EQ(read_reg(c.addr), c.reads_back);
  }
  EXPECT_EQ(sfx_->bramr, 1);
  EXPECT_EQ(sfx_->cfgr, 0xA0);
  EXPECT_EQ(sfx_->scbr, 0x12);
  EXPECT_EQ(sfx_->clsr, 1);
  EXPECT_EQ(sfx_->scmr, 0x3F);
  EXPECT_EQ(sfx_->regs[0].written, 1);
  EXPECT_EQ(sfx_->regs[1].written, 0);
  EXPECT_EQ(sfx_->rombr, 0);
  EXPECT_EQ(sfx_->cbr, 0);
  EXPECT_EQ(sfx_->sfr & gsu_sfr_go, 0);  // no write above started the chip
}

TEST_F(Chip, SixteenRegistersAtEvenAndOddAddresses) {
  for (int n = 0; n < 15; ++n) {
    write_reg(static_cast<uint16_t>(0x3000 + 2 * n), static_cast<uint8_t>(n));
    write_reg(static_cast<uint16_t>(0x3001 + 2 * n), static_cast<uint8_t>(0x80 | n));
  }
  for (int n = 0; n < 15; ++n) {
    EXPECT_EQ(r(n), (0x80 | n) << 8 | n) << "R" << n;
    EXPECT_EQ(read_reg(static_cast<uint16_t>(0x3000 + 2 * n)), n);
    EXPECT_EQ(read_reg(static_cast<uint16_t>(0x3001 + 2 * n)), 0x80 | n);
  }
  EXPECT_EQ(sfx_->sfr & gsu_sfr_go, 0);
}

TEST_F(Chip, SfrReadsAndTheIrqAcknowledge) {
  sfx_->sfr = 0x8000 | gsu_sfr_alt1 | gsu_sfr_cy;
  sfx_->irq = 1;
  EXPECT_EQ(read_reg(0x3030), gsu_sfr_cy);
  EXPECT_EQ(read_reg(0x3031), 0x81);
  EXPECT_EQ(sfx_->irq, 0);
  EXPECT_EQ(read_reg(0x3031), 0x01);
  write_reg(0x3031, 0x12);
  EXPECT_EQ(sfx_->sfr >> 8, 0x12);
}

// The window repeats every $400 bytes and the bus passes $3000-$32FF.
TEST_F(Chip, WindowAddressesAreFolded) {
  write_reg(0x3002, 0x44);
  EXPECT_EQ(read_reg(0x3402), 0x44);
  EXPECT_EQ(read_reg(0x3C02), 0x44);
}

TEST_F(Chip, WritingR15HighStartsTheChip) {
  put(0x8000, {0xD1});
  write_reg(0x301E, 0x00);
  EXPECT_EQ(sfx_->sfr & gsu_sfr_go, 0);
  write_reg(0x301F, 0x80);
  EXPECT_NE(sfx_->sfr & gsu_sfr_go, 0);
  // The pipeline's NOP runs first and fetches $8000; the INC runs next.
  vororfx_step(sfx_);
  EXPECT_EQ(r(15), 0x8001);
  EXPECT_EQ(r(1), 0);
  EXPECT_EQ(sfx_->pipeline, 0xD1);
  vororfx_step(sfx_);
  EXPECT_EQ(r(1), 1);
  EXPECT_EQ(sfx_->step_count, 2u);
  EXPECT_EQ(sfx_->trace[1].opcode, gsu_nop_opcode);
  EXPECT_EQ(sfx_->trace[1].r15, 0x8000);
  EXPECT_EQ(sfx_->trace[2].opcode, 0xD1);
  EXPECT_EQ(sfx_->trace[2].step, 2u);
}

TEST_F(Chip, SettingGoThroughSfrStartsTheChip) {
  put(0x8000, {0xD1, 0x00});
  set_r(15, 0x8000);
  write_reg(0x3030, gsu_sfr_go);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(r(1), 1);
}

// Clearing GO while the chip runs stops it, sets CBR to 0 and drops the
// cache; writing SFR while it is stopped does neither.
TEST_F(Chip, ClearingGoResetsTheCacheOnlyWhileRunning) {
  sfx_->cbr = 0x8010;
  sfx_->cache_valid[4] = 1;
  write_reg(0x3030, 0x00);
  EXPECT_EQ(sfx_->cbr, 0x8010);
  EXPECT_EQ(sfx_->cache_valid[4], 1);

  put(0x8000, {0x05, 0xFE, 0x01});  // BRA -2 forever
  start(0x8000);
  vororfx_run_until(sfx_, 500);
  ASSERT_NE(sfx_->sfr & gsu_sfr_go, 0);
  write_reg(0x3030, 0x00);
  EXPECT_EQ(sfx_->sfr & gsu_sfr_go, 0);
  EXPECT_EQ(sfx_->cbr, 0);
  EXPECT_EQ(sfx_->cache_valid[4], 0);
}

TEST_F(Chip, WritingPbrDropsTheCache) {
  sfx_->cache_valid[0] = 1;
  sfx_->cache_valid[31] = 1;
  write_reg(0x3034, 0x01);
  for (int line = 0; line < 32; ++line) EXPECT_EQ(sfx_->cache_valid[line], 0) << line;
}

// ---- the code cache from both sides ----

TEST_F(Chip, CpuCacheWriteOfALineEndMarksItValid) {
  write_reg(0x3100, 0xD1);
  EXPECT_EQ(sfx_->cache_valid[0], 0);
  write_reg(0x310F, 0x00);
  EXPECT_EQ(sfx_->cache_valid[0], 1);
  write_reg(0x32FF, 0x00);
  EXPECT_EQ(sfx_->cache_valid[31], 1);
  EXPECT_EQ(read_reg(0x3100), 0xD1);
  EXPECT_EQ(read_reg(0x32FF), 0x00);
}

// Code written through $3100-$310F with CBR 0 runs from the cache, without a ROM fetch.
TEST_F(Chip, ChipRunsCodeTheCpuWroteIntoTheCache) {
  put(0x0000, {0xD2, 0x00});  // what ROM holds there: never executed
  const uint8_t code[16] = {0xD1, 0xD1, 0xD1, 0x00, 0x01, 0x01, 0x01, 0x01,
                            0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  for (int i = 0; i < 16; ++i) write_reg(static_cast<uint16_t>(0x3100 + i), code[i]);
  ASSERT_EQ(sfx_->cache_valid[0], 1);
  sfx_->clsr = 1;
  start(0x0000);
  // NOP, INC, INC, INC, STOP: five bytes from a valid line at 1 cycle each.
  int64_t cycles = 0;
  for (int i = 0; i < 5; ++i) cycles += step_cost();
  EXPECT_EQ(sfx_->sfr & gsu_sfr_go, 0);
  EXPECT_EQ(r(1), 3);
  EXPECT_EQ(r(2), 0);
  EXPECT_EQ(cycles, 5);
}

// After an LJMP leaves CBR off a 512-byte boundary, $3100 + i is still cache
// byte i: the code byte at CBR + i.
TEST_F(Chip, CpuReachesTheCacheRelativeToAnUnalignedCbr) {
  for (int i = 0; i < 32; ++i) put(0x019030 + i, {static_cast<uint8_t>(0x40 + i)});
  put(0x019030, {0xD3, 0x01, 0x00});  // INC R3; NOP; STOP
  set_r(0, 0x9030);
  set_r(8, 0x0001);
  put(0x8000, {0x3D, 0x98, 0x01});  // LJMP R8
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  ASSERT_EQ(sfx_->cbr, 0x9030);
  ASSERT_EQ(sfx_->pbr, 1);
  EXPECT_EQ(r(3), 1);
  // The chip filled line 0 from $01:9030.
  EXPECT_EQ(read_reg(0x3100), 0xD3);
  EXPECT_EQ(read_reg(0x3103), 0x43);
  EXPECT_EQ(read_reg(0x310F), 0x4F);
  EXPECT_EQ(sfx_->cache_valid[0], 1);
  EXPECT_EQ(sfx_->cache_valid[1], 0);

  // The S-CPU writes a new program over line 1 and starts it at CBR + $10.
  const uint8_t code[16] = {0xD4, 0xD4, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01,
                            0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  for (int i = 0; i < 16; ++i) write_reg(static_cast<uint16_t>(0x3110 + i), code[i]);
  EXPECT_EQ(sfx_->cache_valid[1], 1);
  EXPECT_EQ(sfx_->cache[0x10], 0xD4);
  start(0x9040);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(r(4), 2);  // ran the S-CPU's bytes, not ROM's $50 $51
  EXPECT_EQ(read_reg(0x3110), 0xD4);
}

TEST_F(Chip, CacheLineFillCostsSixteenMemoryBytes) {
  sfx_->cbr = 0x8000;
  sfx_->clsr = 0;
  sfx_->budget = 0;
  put(0x8005, {0x77});
  EXPECT_EQ(vororfx_fetch(sfx_, 0x8005), 0x77);
  EXPECT_EQ(sfx_->budget, -96);
  EXPECT_EQ(vororfx_fetch(sfx_, 0x8006), 0x00);
  EXPECT_EQ(sfx_->budget, -98);

  vororfx_reset(sfx_);
  sfx_->cbr = 0x8000;
  sfx_->clsr = 1;
  EXPECT_EQ(vororfx_fetch(sfx_, 0x81FF), 0x00);  // the last line
  EXPECT_EQ(sfx_->budget, -80);
  EXPECT_EQ(sfx_->cache_valid[31], 1);
  EXPECT_EQ(vororfx_fetch(sfx_, 0x81F0), 0x00);
  EXPECT_EQ(sfx_->budget, -81);
}

// Outside the cache a fetch costs one memory byte and first waits for a
// pending ROM buffer read (program in ROM) or RAM write (program in RAM).
TEST_F(Chip, UncachedFetchWaitsForTheMatchingBuffer) {
  put(0x8000, {0x12});
  sfx_->clsr = 0;
  sfx_->rom_countdown = 4;
  sfx_->ram_countdown = 3;
  sfx_->ram_write_address = 0x0010;
  sfx_->ram_write_value = 0x99;
  EXPECT_EQ(vororfx_fetch(sfx_, 0x8000), 0x12);
  EXPECT_EQ(sfx_->budget, -10);
  EXPECT_EQ(sfx_->rom_countdown, 0u);
  EXPECT_EQ(ram_[0x10], 0x99);  // the same ticks let the RAM write land too

  vororfx_reset(sfx_);
  ram_[0x8000] = 0x34;
  sfx_->pbr = 0x70;
  sfx_->rom_countdown = 4;
  sfx_->ram_countdown = 2;
  sfx_->ram_write_address = 0x8000;
  sfx_->ram_write_value = 0x56;
  EXPECT_EQ(vororfx_fetch(sfx_, 0x8000), 0x56);  // the pending write landed first
  EXPECT_EQ(sfx_->budget, -8);
  EXPECT_EQ(sfx_->rom_countdown, 0u);  // 8 cycles ran it down as well
}

// ---- the chip's bus ----

TEST_F(Chip, BusMapsRomAndRam) {
  for (uint32_t i = 0; i < kRomSize; ++i) rom_[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
  for (uint32_t i = 0; i < kRamSize; ++i) ram_[i] = static_cast<uint8_t>(~i ^ (i >> 9));
  struct Case {
    uint32_t address;
    int rom_offset;  // -1: RAM, -2: zero
    uint32_t ram_offset;
  };
  const Case map[] = {
      {0x008000, 0x00000, 0}, {0x000000, 0x00000, 0}, {0x007FFF, 0x07FFF, 0},
      {0x01C123, 0x0C123, 0}, {0x024123, 0x14123, 0}, {0x3FFFFF, 0x1FFFF, 0},  // mirrored at the size
      {0x400000, 0x00000, 0}, {0x41ABCD, 0x1ABCD, 0}, {0x5F1234, 0x11234, 0},
      {0x700123, -1, 0x00123}, {0x71FEDC, -1, 0x1FEDC},
      {0x600000, -2, 0},      {0x6F0000, -2, 0},      {0x720000, -2, 0},
      {0x800000, -2, 0},      {0xFF8000, -2, 0},
  };
  for (const Case& c : map) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    const uint8_t expected = c.rom_offset >= 0 ? rom_[c.rom_offset] : c.rom_offset == -1 ? ram_[c.ram_offset] : 0;
    EXPECT_EQ(vororfx_bus_read(sfx_, c.address), expected);
  }
}

// ---- the S-CPU's view of ROM and RAM ----

TEST_F(Chip, RonAndRanHideRomAndRamWhileRunning) {
  put(0x007FEA, {0xAA, 0xBB});
  put(0x007FEE, {0xCC, 0xDD});
  ram_[0x1234] = 0x77;
  // Offsets as the cartridge passes them for $00:FFEA and $00:FFEE.
  const uint32_t nmi = 0x7FEA, irq = 0x7FEE;
  write_reg(0x303A, 0x18);  // RON and RAN
  EXPECT_EQ(vororfx_cpu_read_rom(sfx_, nmi, 0), 0xAA);  // GO clear: ROM as it is
  EXPECT_EQ(vororfx_cpu_read_ram(sfx_, 0x1234, 0), 0x77);

  sfx_->sfr |= gsu_sfr_go;
  EXPECT_EQ(vororfx_cpu_read_rom(sfx_, nmi, 0), 0x08);
  EXPECT_EQ(vororfx_cpu_read_rom(sfx_, nmi + 1, 0), 0x01);
  EXPECT_EQ(vororfx_cpu_read_rom(sfx_, irq, 0), 0x0C);
  EXPECT_EQ(vororfx_cpu_read_rom(sfx_, irq + 1, 0), 0x01);
  EXPECT_EQ(vororfx_cpu_read_rom(sfx_, 0x8004, 0x99), 0x04);
  EXPECT_EQ(vororfx_cpu_read_ram(sfx_, 0x1234, 0x5A), 0x5A);
  vororfx_cpu_write_ram(sfx_, 0x1234, 0x66);  // writes land at any time
  EXPECT_EQ(ram_[0x1234], 0x66);

  write_reg(0x303A, 0x00);  // RON and RAN off, still running
  EXPECT_EQ(vororfx_cpu_read_rom(sfx_, irq, 0), 0xCC);
  EXPECT_EQ(vororfx_cpu_read_ram(sfx_, 0x1234, 0), 0x66);
}

// Through the cartridge: the vectors in bank $00, RAM in $70/$71/$F0/$F1,
// and nothing at $6000-$7FFF of the low banks.
TEST_F(Chip, CartridgeWindowsOfAVororFxBoard) {
  Cart* cart = cart_create(nullptr, nullptr);
  ASSERT_NE(cart, nullptr);
  std::vector<uint8_t> image(0x20000, 0x00);
  image[0x7FEA] = 0xAA;
  image[0x7FEE] = 0xCC;
  image[0x8123] = 0x31;
  ASSERT_TRUE(cart_load(cart, cart_type_vororfx, image.data(), 0x20000, 0x10000));
  VororFx* sfx = cart->vororfx;
  ASSERT_NE(sfx, nullptr);
  cart_write(cart, 0x00, 0x303A, 0x18);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), 0xAA);
  sfx->sfr |= gsu_sfr_go;
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), 0x08);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEB), 0x01);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEE), 0x0C);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEF), 0x01);
  EXPECT_EQ(cart_read(cart, 0x80, 0xFFEE), 0x0C);
  sfx->sfr = 0;

  cart_write(cart, 0x70, 0x0010, 0x11);
  cart_write(cart, 0xF1, 0x0010, 0x22);  // 64 KiB: bank $71 mirrors $70
  EXPECT_EQ(cart->sram[0x10], 0x22);
  EXPECT_EQ(cart_read(cart, 0xF0, 0x0010), 0x22);

  for (uint8_t bank : {0x00, 0x3F, 0x80, 0xBF}) {
    cart_write(cart, bank, 0x6000, 0x5A);
    EXPECT_EQ(cart_read(cart, bank, 0x6000), 0);
    EXPECT_EQ(cart_read(cart, bank, 0x7FFF), 0);
  }
  for (uint32_t i = 0; i < cart->sram_size; ++i) ASSERT_TRUE(i == 0x10 || cart->sram[i] == 0) << i;

  // The register window through the cartridge: R1 and the cache.
  cart_write(cart, 0x80, 0x3002, 0x42);
  EXPECT_EQ(cart_read(cart, 0x00, 0x3002), 0x42);
  cart_write(cart, 0x00, 0x3105, 0x9A);
  EXPECT_EQ(cart_read(cart, 0xBF, 0x3105), 0x9A);
  cart_destroy(cart);
}

// ---- clocking ----

TEST_F(Chip, StoppedChipIdlesSixCyclesAStep) {
  vororfx_run_until(sfx_, 100);
  EXPECT_EQ(sfx_->budget, 4);  // 16 idle steps of 6
  EXPECT_EQ(sfx_->last_time, 100u);
  vororfx_run_until(sfx_, 102);
  EXPECT_EQ(sfx_->budget, 0);
  EXPECT_EQ(sfx_->step_count, 0u);  // idle steps are not instructions
}

// Idle steps run the buffer countdowns down too, and count toward the step cap.
TEST_F(Chip, StoppedChipCompletesAPendingRomBufferRead) {
  put(0x8040, {0x6B});
  write_reg(0x301C, 0x40);
  write_reg(0x301D, 0x80);
  ASSERT_NE(sfx_->sfr & gsu_sfr_r, 0);
  vororfx_run_until(sfx_, 100);
  EXPECT_EQ(sfx_->sfr & gsu_sfr_r, 0);
  EXPECT_EQ(sfx_->rom_buffer, 0x6B);
  EXPECT_EQ(sfx_->budget, 4);

  vororfx_run_until(sfx_, 100 + 13000000);
  EXPECT_EQ(sfx_->budget, 4 + 13000000 - 6 * int64_t{gsu_steps_per_run});
}

TEST_F(Chip, ClockGoingBackDiscardsTheBudget) {
  put(0x8000, {0x05, 0xFE, 0xD1});  // BRA -2; INC R1
  start(0x8000);
  vororfx_run_until(sfx_, 1000);
  const uint64_t steps = sfx_->step_count;
  sfx_->budget = 500;
  vororfx_run_until(sfx_, 400);
  EXPECT_EQ(sfx_->step_count, steps);
  EXPECT_EQ(sfx_->budget, 0);
  EXPECT_EQ(sfx_->last_time, 400u);
  vororfx_run_until(sfx_, 410);  // counts from 400
  EXPECT_GT(sfx_->step_count, steps);
  EXPECT_LT(sfx_->budget, 6);
}

TEST_F(Chip, BudgetCarriesOverBetweenCalls) {
  put(0x8000, {0x01, 0x01, 0x01, 0x01});
  sfx_->clsr = 0;
  start(0x8000);
  vororfx_run_until(sfx_, 5);  // below one idle step: nothing runs
  EXPECT_EQ(sfx_->step_count, 0u);
  EXPECT_EQ(sfx_->budget, 5);
  vororfx_run_until(sfx_, 7);  // 7 cycles: the start NOP (one 6-cycle ROM fetch)
  EXPECT_EQ(sfx_->step_count, 1u);
  EXPECT_EQ(sfx_->budget, 1);
}

TEST_F(Chip, OneCatchUpRunsAtMostTwoMillionSteps) {
  // BRA -2 with a NOP in its delay slot, all from a valid cache line (1 cycle a byte).
  for (int i = 0; i < 16; ++i) write_reg(static_cast<uint16_t>(0x3100 + i), 0x01);
  write_reg(0x3100, 0x05);
  write_reg(0x3101, 0xFE);
  write_reg(0x3039, 0x01);
  start(0x0000);
  vororfx_run_until(sfx_, 4000000);
  EXPECT_EQ(sfx_->step_count, gsu_steps_per_run);
  EXPECT_GE(sfx_->budget, 6);  // left for the next call
  vororfx_run_until(sfx_, 4000000);
  EXPECT_GT(sfx_->step_count, gsu_steps_per_run);
  EXPECT_LT(sfx_->budget, 6);
}

// ---- IRQ ----

TEST_F(Chip, StopRaisesTheIrqUntilTheCpuReadsSfrHigh) {
  put(0x8000, {0x00});
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->irq, 1);
  EXPECT_EQ(read_reg(0x3030), 0x00);  // reading the low byte does not acknowledge
  EXPECT_EQ(sfx_->irq, 1);
  EXPECT_EQ(read_reg(0x3031), 0x80);
  EXPECT_EQ(sfx_->irq, 0);
  EXPECT_EQ(read_reg(0x3031), 0x00);
}

}  // namespace
