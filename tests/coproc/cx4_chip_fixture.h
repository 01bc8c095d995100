#pragma once
// A Cx4 record over a test ROM and save RAM, its data ROM computed, for tests
// that drive the chip directly (register window, clocking, single HG51B
// instructions).

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "coproc/coprocessor.h"
#include "coproc/cx4.h"
#include "coproc/hg51b.h"

class Cx4Chip : public ::testing::Test {
 protected:
  static constexpr uint32_t kRomSize = 0x40000;  // 256 KiB
  static constexpr uint32_t kSramSize = 0x2000;  // 8 KiB

  void SetUp() override {
    rom_.assign(kRomSize, 0);
    for (uint32_t i = 0; i < kRomSize; ++i) rom_[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    sram_.assign(kSramSize, 0);
    cx4 = cx4_create(rom_.data(), kRomSize, sram_.data(), kSramSize);
    ASSERT_NE(cx4, nullptr);
    cx4_synthesize_data_rom(cx4);
  }
  void TearDown() override { coprocessor_free(cx4); }

  // ROM offset of a chip bus address in the upper half of banks $00-$3F/$80-$BF.
  static uint32_t rom_offset(uint32_t bus_addr) { return ((bus_addr >> 1) & 0x1F8000) | (bus_addr & 0x7FFF); }

  // Program words, little-endian, from a chip bus address on.
  void put_words(uint32_t bus_addr, std::initializer_list<uint16_t> words) {
    uint32_t offset = rom_offset(bus_addr);
    for (uint16_t w : words) {
      rom_[offset++] = static_cast<uint8_t>(w);
      rom_[offset++] = static_cast<uint8_t>(w >> 8);
    }
  }

  // Executes one word (as after its fetch) and gives the extra cycles it spent.
  int64_t exec(uint16_t word) {
    const int64_t before = cx4->pending_cycles;
    hg51b_execute(cx4, word);
    return before - cx4->pending_cycles;
  }

  // S-CPU register access through the window.
  uint8_t reg(uint16_t addr) { return cx4_read(cx4, addr); }
  void set_reg(uint16_t addr, uint8_t value) { cx4_write(cx4, addr, value); }
  void set_reg24(uint16_t addr, uint32_t value) {
    for (int i = 0; i < 3; ++i) set_reg(static_cast<uint16_t>(addr + i), static_cast<uint8_t>(value >> (8 * i)));
  }

  Cx4State* cx4 = nullptr;
  std::vector<uint8_t> rom_;
  std::vector<uint8_t> sram_;
};
