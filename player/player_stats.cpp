// Frame-timing statistics, the "[fps]" summary and the window title.

#include <cstdarg>
#include <cstdio>

#include "player/player.h"

namespace {

// Measures the text with a first vsnprintf into no buffer, then formats into a string one byte
// longer so the terminating null fits, and trims that byte off; a format that yields nothing or
// fails (n <= 0) gives "".
std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up `args`, so the second vsnprintf needs its own fresh copy of the
  // list.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace

void player_stats_add_work(PlayerStats* s, double seconds) {
  s->frames += 1;
  s->work_sum += seconds;
  if (seconds > s->work_max) s->work_max = seconds;
}

void player_stats_add_interval(PlayerStats* s, double seconds) {
  // The first interval sets both the minimum and the maximum outright, so neither keeps a starting
  // value that no real interval had.
  if (s->intervals == 0 || seconds < s->interval_min) s->interval_min = seconds;
  if (s->intervals == 0 || seconds > s->interval_max) s->interval_max = seconds;
  s->interval_sum += seconds;
  s->intervals += 1;
  // player_long_interval is compared in seconds, the same unit as `seconds`.
  if (seconds > player_long_interval) s->long_intervals += 1;
}

std::string player_stats_line(const PlayerStats& s, double seconds) {
  // For example, 120 frames over 2.0 seconds gives 60.000; zero seconds gives 0 instead of a
  // division by zero.
  const double fps = seconds > 0.0 ? static_cast<double>(s.frames) / seconds : 0.0;
  const double n = static_cast<double>(s.intervals);
  // Intervals are summed in seconds and shown in milliseconds: a sum of 0.05 over 3 intervals
  // prints 16.667.
  const double average_interval = s.intervals > 0 ? s.interval_sum / n * 1000.0 : 0.0;
  const double min_interval = s.intervals > 0 ? s.interval_min * 1000.0 : 0.0;
  const double max_interval = s.interval_max * 1000.0;
  const double average_work = s.frames > 0 ? s.work_sum / static_cast<double>(s.frames) * 1000.0 : 0.0;
  return formatted(
      "[fps] frames=%llu seconds=%.6f fps=%.3f average_interval_ms=%.3f min_interval_ms=%.3f "
      "max_interval_ms=%.3f long_intervals=%llu average_work_ms=%.3f max_work_ms=%.3f\n",
      static_cast<unsigned long long>(s.frames), seconds, fps, average_interval, min_interval, max_interval,
      static_cast<unsigned long long>(s.long_intervals), average_work, s.work_max * 1000.0);
}

std::string player_title_text(uint64_t frames, double seconds) {
  const double fps = seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
  return formatted("TornikRecomp - %.1f FPS", fps);
}
