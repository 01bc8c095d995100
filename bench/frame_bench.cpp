// One whole frame of the synthetic cartridge as the headless runner runs it:
// the frame's CPU work (NMI handler and main slice on the interpreter, APU to
// the frame boundary), the picture pass and one block of audio.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/audio_out.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "support/synthetic_cart.h"

namespace {

constexpr int audio_frames = 534;

uint32_t pixels[256 * 224];
int16_t block[audio_frames * 2];

void frame() {
  run_frame(0);
  render_frame();
  audio_fill(block, audio_frames, 2);
}

// One machine for the whole program, as the front-ends keep it, started on
// the first run and brought past the start-up: the sound program is
// uploaded and playing. Later runs go on with it.
bool machine_ready() {
  static bool started = false;
  static bool ready = false;
  if (started) return ready;
  started = true;
  const std::vector<uint8_t> rom = cart_image_rom(synthetic_cart_image(SyntheticCart::lit));
  if (runtime_init(rom.data(), static_cast<uint32_t>(rom.size())) == nullptr) return false;
  set_frame_buffer(pixels, 1024);
  for (int i = 0; i < 60; ++i) frame();
  ready = true;
  return true;
}

void BM_WholeFrame(benchmark::State& state) {
  if (!machine_ready()) {
    state.SkipWithError("the runtime refused the synthetic cartridge");
    return;
  }
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(pixels);
    benchmark::DoNotOptimize(block);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
