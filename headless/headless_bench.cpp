// Benchmark counters of the headless runner: work time per frame against the
// console's frame period, and how often the picture changed.

#include <cstring>

#include "headless/headless.h"

// Totals work time and picture changes over the timed frames: headless_bench_frame is called once
// per timed frame and adds to HeadlessBench, and headless_bench_print turns the totals into one
// report line; previous must hold headless_frame_bytes.
void headless_bench_frame(HeadlessBench* b, double t0, double t1, const uint32_t* pixels) {
  const double work = t1 - t0;
  b->total_work += work;
  if (work > b->largest_work) b->largest_work = work;
  if (work > headless_frame_period) ++b->deadline_misses;
  // The first timed frame only starts the wall clock: with no earlier picture to compare,
  // intervals number one fewer than timed frames.
  if (b->timed_frames == 0) {
    b->start = t0;
  } else {
    ++b->video_intervals;
    if (std::memcmp(pixels, b->previous, headless_frame_bytes) != 0) ++b->changed_frames;
  }
  std::memcpy(b->previous, pixels, headless_frame_bytes);
  ++b->timed_frames;
}

void headless_bench_print(FILE* f, const HeadlessBench* b, double now) {
  if (b->timed_frames == 0) return;
  const double wall = now - b->start;
  const double frames = static_cast<double>(b->timed_frames);
  const double throughput = wall > 0.0 ? frames / wall : 0.0;
  // Changes per interval scaled to headless_video_fps: 3 timed frames give 2 intervals, and 1
  // change among them gives half of headless_video_fps.
  const double changed_rate =
      b->video_intervals != 0 ? b->changed_frames * headless_video_fps / b->video_intervals : 0.0;
  std::fprintf(f,
               "benchmark_frames=%u wall_seconds=%.6f throughput_fps=%.3f average_work_ms=%.3f max_work_ms=%.3f "
               "deadline_misses=%u video_intervals=%u changed_frames=%u changed_rate_hz=%.3f\n",
               b->timed_frames, wall, throughput, b->total_work * 1000.0 / frames, b->largest_work * 1000.0,
               b->deadline_misses, b->video_intervals, b->changed_frames, changed_rate);
}
