#pragma once
// A freshly created and hard-reset machine for each test (its frame count,
// frame-start clock and stepping flag at 0), installed as the process-wide
// `snes`, with the CPU powered on over the test's work RAM and the APU ports
// in guest-clock timing.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/apu.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/io.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "seams/test_seams.h"

class SnesTestMachine : public ::testing::Test {
 protected:
  static constexpr uint32_t kWramSize = 0x20000;

  void SetUp() override {
    runtime_reset_process_state();
    wram_.assign(kWramSize, 0);
    machine_ = snes_create(wram_.data());
    ASSERT_NE(machine_, nullptr);
    snes = machine_;
    cart_set_clock_source(machine_->cart, &cpu.block_start_clock);
    snes_reset(machine_, true);
    cpu_power_on(&cpu, wram_.data());
    machine_->catch_up_mark = cpu.master_clock;
    io_state.guest_clock_mode = 1;
  }

  void TearDown() override {
    snes_destroy(machine_);
    snes = nullptr;
    runtime_reset_process_state();
    cpu_power_on(&cpu, nullptr);
  }

  // Loads a board of `type` over `rom` with `sram_size` bytes of save RAM and
  // publishes its memories to the bus, as the runtime start does.
  void load_cart(uint8_t type, const std::vector<uint8_t>& rom, uint32_t sram_size) {
    ASSERT_TRUE(cart_load(machine_->cart, type, rom.data(), static_cast<uint32_t>(rom.size()), sram_size));
    bus_publish_cart(machine_->cart);
  }

  // A CPU write to bank $00.
  void wr(uint16_t a, uint8_t v) { bus_write8(&cpu, 0x00, a, v); }

  // DMA channel c's parameters: DMAP, B-bus address, A-bus address and size.
  void set_channel(int c, uint8_t dmap, uint8_t bbad, uint32_t a24, uint16_t size) {
    const uint16_t base = static_cast<uint16_t>(0x4300 + c * 0x10);
    wr(base + 0, dmap);
    wr(base + 1, bbad);
    wr(base + 2, static_cast<uint8_t>(a24));
    wr(base + 3, static_cast<uint8_t>(a24 >> 8));
    wr(base + 4, static_cast<uint8_t>(a24 >> 16));
    wr(base + 5, static_cast<uint8_t>(size));
    wr(base + 6, static_cast<uint8_t>(size >> 8));
  }

  // A ROM whose every byte tells its own offset apart from its neighbours'.
  static std::vector<uint8_t> patterned_rom(uint32_t size) {
    std::vector<uint8_t> rom(size);
    for (uint32_t i = 0; i < size; ++i) rom[i] = rom_byte(i);
    return rom;
  }
  static uint8_t rom_byte(uint32_t offset) {
    return static_cast<uint8_t>((offset * 7u) ^ (offset >> 8) ^ (offset >> 16) * 13u);
  }

  Snes* machine_ = nullptr;
  std::vector<uint8_t> wram_;
};
