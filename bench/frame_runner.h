#pragma once
// Whole frames as the headless runner runs them: the frame's CPU work (NMI
// handler and main slice on the interpreter, the APU to the frame boundary),
// the picture pass with HDMA, and one block of audio. The machine is started
// once for the whole program, as the front-ends keep it, and brought past the
// start-up (the sound program uploaded and playing); later runs go on with
// it. One cartridge a program: a second runtime start in one process would
// meet the scheduler's state of the first.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/audio_out.h"
#include "bench/bench_rate.h"
#include "core/snes.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "support/cart_image.h"

namespace frame_runner {

constexpr int kAudioFrames = 534;
inline uint32_t pixels[256 * 224];
inline int16_t block[kAudioFrames * 2];

inline void frame() {
  run_frame(0);
  render_frame();
  audio_fill(block, kAudioFrames, 2);
}

// Starts the machine on the image the first time; false when the runtime
// refuses it.
inline bool ready(const CartImage& image) {
  static bool started = false;
  static bool ok = false;
  if (started) return ok;
  started = true;
  const std::vector<uint8_t> rom = cart_image_rom(image);
  if (runtime_init(rom.data(), static_cast<uint32_t>(rom.size())) == nullptr) return false;
  set_frame_buffer(pixels, 1024);
  for (int i = 0; i < 60; ++i) frame();
  ok = true;
  return true;
}

inline void run(benchmark::State& state, const CartImage& image) {
  if (!ready(image)) {
    state.SkipWithError("the runtime refused the cartridge");
    return;
  }
  const FrameRate rate;
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(pixels);
    benchmark::DoNotOptimize(block);
  }
  rate.report(state);
}

}  // namespace frame_runner
