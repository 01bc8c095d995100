// Renders a full 224-line mode-1 frame with three layers, the sub screen,
// colour math, windows and 128 sprites, and reports frames per second.

#include <benchmark/benchmark.h>

#include <vector>

#include "ppu/ppu.h"
#include "tests/ppu/ppu_demo_scene.h"

namespace {

void BM_PpuMode1Frame(benchmark::State& state) {
  Ppu* p = ppu_create();
  if (p == nullptr) {
    state.SkipWithError("ppu_create failed");
    return;
  }
  ppu_reset(p);
  std::vector<uint32_t> fb(256 * 224);
  ppu_set_output(p, fb.data(), 1024, kPpuRenderFast);
  ppu_demo::build_scene(p);
  for (auto _ : state) {
    ppu_set_extra_columns(p, 0);
    for (int line = 0; line <= 224; ++line) ppu_run_line(p, line);
    ppu_latch_overscan(p);
    ppu_start_vblank(p);
    benchmark::DoNotOptimize(fb.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ppu_destroy(p);
}

BENCHMARK(BM_PpuMode1Frame);

}  // namespace
