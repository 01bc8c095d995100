// The picture unit alone, one whole 224-line picture per iteration:
//   BM_PpuMode1Frame  the demo scene: three mode-1 layers, the sub screen
//                     half-added, windows, the colour window and 128 sprites;
//   BM_PpuMode3Frame  the same in mode 3, BG1 at 8 bits per pixel.
// Reported in frames per second and as a multiple of the console's rate.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_rate.h"
#include "ppu/ppu.h"
#include "tests/ppu/ppu_demo_scene.h"

namespace {

void run_frames(benchmark::State& state, void (*build)(Ppu*)) {
  Ppu* p = ppu_create();
  if (p == nullptr) {
    state.SkipWithError("ppu_create failed");
    return;
  }
  ppu_reset(p);
  std::vector<uint32_t> fb(256 * 224);
  ppu_set_output(p, fb.data(), 1024, kPpuRenderFast);
  build(p);
  const FrameRate rate;
  for (auto _ : state) {
    ppu_set_extra_columns(p, 0);
    for (int line = 0; line <= 224; ++line) ppu_run_line(p, line);
    ppu_latch_overscan(p);
    ppu_start_vblank(p);
    benchmark::DoNotOptimize(fb.data());
    benchmark::ClobberMemory();
  }
  rate.report(state);
  ppu_destroy(p);
}

void BM_PpuMode1Frame(benchmark::State& state) { run_frames(state, ppu_demo::build_scene); }
void BM_PpuMode3Frame(benchmark::State& state) { run_frames(state, ppu_demo::build_scene_8bpp); }

BENCHMARK(BM_PpuMode1Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PpuMode3Frame)->Unit(benchmark::kMicrosecond);

}  // namespace
