// One video frame (357368 master cycles) of VororFX work: the stopped chip's
// idle steps, and a GSU program that plots 8-bit pixels down a diagonal from
// its code cache without end. Reported as frames per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "coproc/vororfx.h"

namespace {

constexpr uint64_t kFrame = 357368;

struct Chip {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000, 0);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  VororFx* sfx = vororfx_create(rom.data(), 0x20000, ram.data(), 0x10000);
  ~Chip() { vororfx_destroy(sfx); }
};

void BM_StoppedFrame(benchmark::State& state) {
  Chip chip;
  uint64_t now = 0;
  for (auto _ : state) {
    now += kFrame;
    vororfx_run_until(chip.sfx, now);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoppedFrame);

void BM_PlottingFrame(benchmark::State& state) {
  Chip chip;
  // Cache line 0 at CBR 0: $00 CACHE; $01 IBT R0,#$37; $03 COLOR; then the
  // loop $04 PLOT; $05 INC R2; $06 BRA $04 with a NOP in its delay slot. Every
  // pixel starts a new row, so every PLOT flushes a part row (read and write).
  const uint8_t code[16] = {0x02, 0xA0, 0x37, 0x4E, 0x4C, 0xD2, 0x05, 0xFC,
                            0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  for (int i = 0; i < 16; ++i) vororfx_write_register(chip.sfx, static_cast<uint16_t>(0x3100 + i), code[i]);
  vororfx_write_register(chip.sfx, 0x303A, 0x03);  // 8 bits a pixel
  vororfx_write_register(chip.sfx, 0x3039, 0x01);
  vororfx_write_register(chip.sfx, 0x301E, 0x00);
  vororfx_write_register(chip.sfx, 0x301F, 0x00);
  uint64_t now = 0;
  for (auto _ : state) {
    now += kFrame;
    vororfx_run_until(chip.sfx, now);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["steps/frame"] = static_cast<double>(chip.sfx->step_count) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlottingFrame);

}  // namespace
