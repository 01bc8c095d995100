// Cost of the bus's common paths: work RAM and ROM, 8 and 16 bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/snes.h"

namespace {

// Sets the global machine and the bus's ROM and SRAM pointers for one benchmark; the destructor
// clears those pointers again, so a later benchmark does not reach the destroyed cartridge's
// memory through them.
struct BenchMachine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000);
  // Every ROM byte is 0x42, so ROM reads return a known non-zero value.
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x80000, 0x42);

  explicit BenchMachine(uint8_t type) {
    snes = snes_create(wram.data());
    cart_set_clock_source(snes->cart, &cpu.block_start_clock);
    cart_load(snes->cart, type, rom.data(), static_cast<uint32_t>(rom.size()), 0x2000);
    snes_reset(snes, true);
    cpu_power_on(&cpu, wram.data());
    // Copied only after cart_load and the reset, from the cartridge those built.
    bus_state.bus_rom_base = snes->cart->rom;
    bus_state.bus_sram = snes->cart->sram;
    bus_state.bus_sram_size = snes->cart->sram_size;
  }
  ~BenchMachine() {
    snes_destroy(snes);
    bus_state.bus_rom_base = nullptr;
    bus_state.bus_sram = nullptr;
    bus_state.bus_sram_size = 0;
  }
};

void BM_WramRead8(benchmark::State& state) {
  BenchMachine m(cart_type_lorom);
  uint16_t a = 0;
  for (auto _ : state) {
    // The mask keeps the bank $00 offset below $2000, in work RAM; with the step of 7, a=0x2003
    // reads $0003.
    benchmark::DoNotOptimize(bus_read8(&cpu, 0x00, a & 0x1FFF));
    a = static_cast<uint16_t>(a + 7);
  }
}
BENCHMARK(BM_WramRead8);

void BM_WramRead16(benchmark::State& state) {
  BenchMachine m(cart_type_lorom);
  uint16_t a = 0;
  for (auto _ : state) {
    // Bank $7E takes any 16-bit offset, so a wraps round the whole bank.
    benchmark::DoNotOptimize(bus_read16(&cpu, 0x7E, a));
    a = static_cast<uint16_t>(a + 7);
  }
}
BENCHMARK(BM_WramRead16);

void BM_WramWrite8(benchmark::State& state) {
  BenchMachine m(cart_type_lorom);
  uint16_t a = 0;
  for (auto _ : state) {
    bus_write8(&cpu, 0x7F, a, static_cast<uint8_t>(a));
    a = static_cast<uint16_t>(a + 7);
  }
}
BENCHMARK(BM_WramWrite8);

void BM_WramWrite16(benchmark::State& state) {
  BenchMachine m(cart_type_lorom);
  uint16_t a = 0;
  for (auto _ : state) {
    // Masking with 0x1FFE keeps the address even and at most $1FFE, so both bytes of the write
    // stay below $2000.
    bus_write16(&cpu, 0x00, a & 0x1FFE, a);
    a = static_cast<uint16_t>(a + 7);
  }
}
BENCHMARK(BM_WramWrite16);

void BM_LoRomRead8(benchmark::State& state) {
  BenchMachine m(cart_type_lorom);
  uint16_t a = 0x8000;
  for (auto _ : state) {
    // Setting bit 15 keeps the offset in $8000-$FFFF after a wraps; a=0x0003 becomes $8003.
    benchmark::DoNotOptimize(bus_read8(&cpu, 0xC3, a | 0x8000));
    a = static_cast<uint16_t>(a + 7);
  }
}
BENCHMARK(BM_LoRomRead8);

void BM_LoRomRead16(benchmark::State& state) {
  BenchMachine m(cart_type_lorom);
  uint16_t a = 0x8000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus_read16(&cpu, 0x83, a | 0x8000));
    a = static_cast<uint16_t>(a + 7);
  }
}
BENCHMARK(BM_LoRomRead16);

void BM_HiRomRead8(benchmark::State& state) {
  BenchMachine m(cart_type_hirom);
  uint16_t a = 0;
  for (auto _ : state) {
    // No mask here: a HiROM bank such as $C3 maps ROM over all 64K offsets.
    benchmark::DoNotOptimize(bus_read8(&cpu, 0xC3, a));
    a = static_cast<uint16_t>(a + 7);
  }
}
BENCHMARK(BM_HiRomRead8);

}  // namespace
