// The routine kit's hot paths: the block head (watchdog tick, yield test,
// cycle charge) and a JSL/RTL pair between two routines.

#include <benchmark/benchmark.h>

#include "core/snes.h"
#include "kit/routine.h"
#include "kit/watchdog_internal.h"

namespace {

uint8_t wram[0x20000];

void prepare() {
  // The block head's watchdog tick reads the machine's frame count.
  if (snes == nullptr) snes = snes_create(wram);
  cpu_power_on(&cpu, wram);
  cpu.E = 0;
  cpu.M = 0;
  cpu.Xf = 0;
  cpu.S = 0x01F0;
  cpu.PB = 0xC4;
  snes->snes_frames = 1;  // past the boot watchdog
  watchdog.armed = 0;     // the frame watchdog's tick without its jump
  name_stack_clear();
}

// DEX; BNE loop: one block head per iteration.
int count_down_M0X0(CpuState* c) {
  ROUTINE(0xC41000);
  BLOCK(0xC41000, 3);
  ldx_imm(rf, 1000);
loop:
  BLOCK(0xC41003, 4);
  dex(rf);
  BNE(loop);
  BLOCK(0xC41006, 6);
  RTL(0xC41006);
}

int lone_rtl_M0X0(CpuState* c) {
  ROUTINE(0xC30015);
  BLOCK(0xC30015, 6);
  RTL(0xC30015);
}
constexpr RoutineEntry lone_rtl{0xC30015, {lone_rtl_M0X0, nullptr, nullptr, nullptr}, 1};

int caller_M0X0(CpuState* c) {
  ROUTINE(0xC42000);
  BLOCK(0xC42000, 8);
  JSL(lone_rtl, 0xC42000);
  BLOCK(0xC42004, 6);
  RTL(0xC42004);
}

void push_return() {
  bus_write8(&cpu, 0, cpu.S--, 0xC4);
  bus_write8(&cpu, 0, cpu.S--, 0x01);
  bus_write8(&cpu, 0, cpu.S--, 0x03);
  cpu.host_return_valid = 3;
}

void BM_BlockHeads(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    cpu.S = 0x01F0;
    push_return();
    benchmark::DoNotOptimize(count_down_M0X0(&cpu));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BlockHeads);

void BM_JslRtl(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    cpu.S = 0x01F0;
    push_return();
    benchmark::DoNotOptimize(caller_M0X0(&cpu));
  }
}
BENCHMARK(BM_JslRtl);

}  // namespace
