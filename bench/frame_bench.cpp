// Whole frames as the headless runner runs them: the frame's CPU work (NMI
// handler and main slice on the interpreter, the APU to the frame boundary),
// the picture pass with HDMA, and one block of audio.
//   BM_WholeFrameBusy  the busy cartridge (tests/support/busy_cart.h): a main
//                      loop that never waits (long, indirect, 8- and 16-bit
//                      code, the multiplier and divider, a block move, port
//                      reads), an NMI handler with an OAM DMA; BG1 at 8 bits
//                      per pixel half-added to BG2, four HDMA channels, 128
//                      moving sprites and windows; a sound program driving
//                      eight voices with echo.
//   BM_WholeFrameIdle  the small synthetic cartridge for contrast: the CPU
//                      waits in WAI, one voice plays, the picture is a backdrop.
// Reported in frames per second and as a multiple of the console's rate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/audio_out.h"
#include "bench/bench_rate.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/runtime.h"
#include "core/scheduler.h"
#include "core/snes.h"
#include "support/busy_cart.h"
#include "support/synthetic_cart.h"

namespace {

constexpr int kAudioFrames = 534;

void run_frames(benchmark::State& state, const CartImage& image) {
  const std::vector<uint8_t> rom = cart_image_rom(image);
  cpu = CpuState{};
  scheduler_reset_state();
  hdma_enable_shadow = 0;
  audio_output_reset();
  Snes* machine = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  if (machine == nullptr) {
    state.SkipWithError("the runtime refused the cartridge");
    return;
  }
  std::vector<uint32_t> pixels(256 * 224, 0);
  set_frame_buffer(pixels.data(), 1024);
  std::vector<int16_t> block(kAudioFrames * 2, 0);
  auto frame = [&] {
    run_frame(0);
    render_frame();
    audio_fill(block.data(), kAudioFrames, 2);
  };
  // Past the start-up: the sound program is uploaded and playing.
  for (int i = 0; i < 60; ++i) frame();

  const FrameRate rate;
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(pixels.data());
    benchmark::DoNotOptimize(block.data());
  }
  rate.report(state);
  snes_destroy(machine);
  snes = nullptr;
}

void BM_WholeFrameBusy(benchmark::State& state) {
  const CartImage image = busy_cart_image(BusyScene::mode3);
  if (cart_image_peek(image, busy_code) == 0) {
    state.SkipWithError("the busy cartridge's program was not assembled");
    return;
  }
  run_frames(state, image);
}

void BM_WholeFrameIdle(benchmark::State& state) { run_frames(state, synthetic_cart_image(SyntheticCart::lit)); }

BENCHMARK(BM_WholeFrameBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeFrameIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
