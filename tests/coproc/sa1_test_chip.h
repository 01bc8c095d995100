#pragma once
// A fresh SA-1 record for each test, over a patterned ROM and zeroed BW-RAM
// the test owns, with helpers for both processors' accesses and for running
// the chip, and the SA-1 test programs (tests/coproc/asm/sa1_programs.s)
// planted at ROM offset 0, where the SA-1 and the S-CPU see $00:8000.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "coproc/sa1.h"
#include "cpu65816/interp_cpu.h"
#include "support/asm_blob.h"

// Entries of sa1_programs.s, in the order of its address table.
enum Sa1Program : uint32_t {
  prog_ciwp_restart,
  prog_multiply,
  prog_emulation_main,
  prog_count_irq,
  prog_count_nmi,
  prog_keep_nmi,
  prog_after_wai,
  prog_native_main,
  prog_native_after_wai,
  prog_timing,
  prog_timer_main,
  prog_timer_irq,
  prog_dma_main,
  prog_dma_irq,
  prog_message,
  prog_brk,
  prog_brk_handler,
  prog_dma_source,
};

class Sa1Chip : public ::testing::Test {
 protected:
  void SetUp() override { make(512 * 1024, 64 * 1024); }
  void TearDown() override { sa1_destroy(sa1); }

  // A new record over a patterned ROM of `rom_size` bytes and `bwram_size`
  // bytes of zeroed BW-RAM (none for 0).
  void make(uint32_t rom_size, uint32_t bwram_size) {
    sa1_destroy(sa1);
    rom.resize(rom_size);
    for (uint32_t i = 0; i < rom_size; ++i) rom[i] = rom_byte(i);
    bwram.assign(bwram_size, 0);
    sa1 = sa1_create(rom.data(), rom_size, bwram_size != 0 ? bwram.data() : nullptr, bwram_size);
    ASSERT_NE(sa1, nullptr);
  }
  static uint8_t rom_byte(uint32_t offset) {
    return static_cast<uint8_t>((offset * 7u) ^ (offset >> 8) ^ ((offset >> 16) * 13u) ^ (offset >> 20));
  }

  // Plants the assembled programs at ROM offset 0 ($00:8000), where both
  // processors see them (the chip reads the ROM through its pointer).
  void plant_programs() {
    programs = asm_blob_load("sa1_programs");
    ASSERT_FALSE(programs.empty());
    std::copy(programs.begin(), programs.end(), rom.begin());
  }
  uint16_t entry(Sa1Program p) const {
    return static_cast<uint16_t>(programs.at(2 * p) | (programs.at(2 * p + 1) << 8));
  }

  // The S-CPU's accesses at a 24-bit address.
  void snes_write(uint32_t a24, uint8_t value) {
    sa1_snes_write(sa1, static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24), value);
  }
  uint8_t snes_read(uint32_t a24, uint8_t open_bus = 0x5A) {
    return sa1_snes_read(sa1, static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24), open_bus);
  }
  // The SA-1's accesses.
  void cpu_write(uint32_t a24, uint8_t value) { sa1_cpu_write(sa1, a24, value); }
  uint8_t cpu_read(uint32_t a24) { return sa1_cpu_read(sa1, a24); }

  // Sets CRV and releases the reset with CCNT = `ccnt` (bit 5 clear).
  void start(uint16_t crv, uint8_t ccnt = 0x00) {
    snes_write(0x2203, static_cast<uint8_t>(crv));
    snes_write(0x2204, static_cast<uint8_t>(crv >> 8));
    snes_write(0x2200, ccnt);
  }
  void set_vectors(uint16_t nmi, uint16_t irq) {
    snes_write(0x2205, static_cast<uint8_t>(nmi));
    snes_write(0x2206, static_cast<uint8_t>(nmi >> 8));
    snes_write(0x2207, static_cast<uint8_t>(irq));
    snes_write(0x2208, static_cast<uint8_t>(irq >> 8));
  }
  // Runs the chip `master` master cycles on from where it stands.
  void run(uint64_t master) { sa1_run_until(sa1, sa1->clock + master); }
  // Exactly one pass of the run loop (one instruction or interrupt entry).
  void step() { sa1_run_until(sa1, sa1->clock + 1); }
  // Steps until the SA-1 stops (STP), at most `limit` steps.
  void run_to_stop(int limit = 10000) {
    for (int i = 0; i < limit && !sa1->cpu->stopped; ++i) step();
    ASSERT_TRUE(sa1->cpu->stopped) << "the SA-1 program did not reach its STP";
  }

  std::vector<uint8_t> rom;
  std::vector<uint8_t> bwram;
  std::vector<uint8_t> programs;
  Sa1* sa1 = nullptr;
};
