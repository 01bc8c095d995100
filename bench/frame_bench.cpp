// One whole frame of the synthetic cartridge as the headless runner runs it:
// the frame's CPU work (NMI handler and main slice on the interpreter, APU to
// the frame boundary), the picture pass and one block of audio.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/audio_out.h"
#include "core/cpu_state.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "core/snes.h"
#include "support/synthetic_cart.h"

namespace {

constexpr int audio_frames = 534;

void BM_WholeFrame(benchmark::State& state) {
  const std::vector<uint8_t> rom = cart_image_rom(synthetic_cart_image(SyntheticCart::lit));
  cpu = CpuState{};
  scheduler_reset_state();
  Snes* machine = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  if (machine == nullptr) {
    state.SkipWithError("the runtime refused the synthetic cartridge");
    return;
  }
  std::vector<uint32_t> pixels(256 * 224, 0);
  set_frame_buffer(pixels.data(), 1024);
  std::vector<int16_t> block(audio_frames * 2, 0);
  auto frame = [&] {
    run_frame(0);
    render_frame();
    audio_fill(block.data(), audio_frames, 2);
  };
  // Past the start-up: the sound program is uploaded and playing.
  for (int i = 0; i < 60; ++i) frame();

  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(pixels.data());
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  snes_destroy(machine);
  snes = nullptr;
}

BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
