#pragma once
// A VororFX chip over a test's own ROM (128 KiB, every byte STOP unless the
// test puts code there) and RAM (128 KiB, zero), with helpers to place GSU
// code, preset registers, start the chip as the S-CPU does and run it until
// it stops.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "coproc/vororfx.h"

class VororFxChip : public ::testing::Test {
 protected:
  static constexpr uint32_t kRomSize = 0x20000;
  static constexpr uint32_t kRamSize = 0x20000;

  void SetUp() override {
    rom_.assign(kRomSize, 0x00);
    ram_.assign(kRamSize, 0x00);
    sfx_ = vororfx_create(rom_.data(), kRomSize, ram_.data(), kRamSize);
    ASSERT_NE(sfx_, nullptr);
  }
  void TearDown() override { vororfx_destroy(sfx_); }

  // ROM offset of a GSU address in banks $00-$3F (upper half) or $40-$5F.
  static uint32_t rom_offset(uint32_t address24) {
    const uint32_t bank = address24 >> 16;
    if (bank < 0x40) return ((bank << 15) | (address24 & 0x7FFF)) % kRomSize;
    return address24 % kRomSize;
  }
  // Code or data at a GSU address (bank $00 when only 16 bits are given).
  void put(uint32_t address24, std::initializer_list<uint8_t> bytes) {
    uint32_t at = address24;
    for (uint8_t b : bytes) rom_[rom_offset(at++)] = b;
  }
  void put(uint32_t address24, const std::vector<uint8_t>& bytes) {
    uint32_t at = address24;
    for (uint8_t b : bytes) rom_[rom_offset(at++)] = b;
  }

  void write_reg(uint16_t addr, uint8_t value) { vororfx_write_register(sfx_, addr, value); }
  uint8_t read_reg(uint16_t addr) { return vororfx_read_register(sfx_, addr); }
  uint16_t r(int n) const { return sfx_->regs[n].value; }
  void set_r(int n, uint16_t value) { sfx_->regs[n].value = value; }

  // The S-CPU's start: R15 low, then R15 high (which sets GO).
  void start(uint16_t pc) {
    write_reg(0x301E, static_cast<uint8_t>(pc));
    write_reg(0x301F, static_cast<uint8_t>(pc >> 8));
  }

  // Catches the chip up in slices of master cycles until GO clears (plus a
  // few idle steps so pending RAM writes land); false when it never stops.
  bool run_to_stop(uint64_t limit = 4000000) {
    for (uint64_t spent = 0; spent < limit; spent += 1000) {
      clock_ += 1000;
      vororfx_run_until(sfx_, clock_);
      if ((sfx_->sfr & gsu_sfr_go) == 0) {
        clock_ += 60;
        vororfx_run_until(sfx_, clock_);
        return true;
      }
    }
    return false;
  }

  // Master cycles one vororfx_step spends.
  int64_t step_cost() {
    const int64_t before = sfx_->budget;
    vororfx_step(sfx_);
    return before - sfx_->budget;
  }

  std::vector<uint8_t> rom_;
  std::vector<uint8_t> ram_;
  VororFx* sfx_ = nullptr;
  uint64_t clock_ = 0;
};
