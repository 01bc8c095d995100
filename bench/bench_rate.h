#pragma once
// Frame rates of the benchmarks, reported twice: frames per second of
// processor time, and the same as a multiple of the console's own rate
// (60.0988 frames a second), so that "x_realtime=12" reads as twelve times
// faster than the console.
//
//   FrameRate rate;                   // just before the timed loop
//   for (auto _ : state) { ...one frame... }
//   rate.report(state);

#include <benchmark/benchmark.h>

#include <ctime>

constexpr double kConsoleFramesPerSecond = 60.0988;

class FrameRate {
 public:
  FrameRate() : start_(std::clock()) {}
  // One iteration of the timed loop is one video frame.
  void report(benchmark::State& state) const {
    const double seconds = static_cast<double>(std::clock() - start_) / CLOCKS_PER_SEC;
    const double fps = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0.0;
    state.counters["frames/s"] = benchmark::Counter(fps);
    state.counters["x_realtime"] = benchmark::Counter(fps / kConsoleFramesPerSecond);
  }

 private:
  std::clock_t start_;
};
