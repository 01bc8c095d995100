// Command line and environment settings of the headless runner.

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/joypad_mask.h"
#include "headless/headless.h"

const char* const headless_usage_text =
    "usage: tornik_headless <Voror Tornik (USA).sfc> [frames] [frame.ppm] [input-frame] [input-mask]\n";

bool headless_parse_decimal(const char* text, long min, long max, long* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < min || v > max) return false;
  *out = v;
  return true;
}


int headless_parse_args(int argc, char** argv, HeadlessArgs* out, FILE* err) {
  out->rom_path = nullptr;
  out->frames = headless_default_frames;
  out->picture_path = nullptr;
  out->input_frame = -1;
  out->input_mask = 0;

  if (argc < 2 || argv[1] == nullptr) {
    std::fputs(headless_usage_text, err);
    return headless_exit_usage;
  }
  out->rom_path = argv[1];
  if (argc > 2 && !headless_parse_decimal(argv[2], 1, headless_max_frames, &out->frames)) {
    std::fputs("invalid frame count\n", err);
    return headless_exit_usage;
  }
  if (argc > 3) out->picture_path = argv[3];
  // A frame index that does not parse is refused rather than read as frame 0.
  if (argc > 4 && !headless_parse_decimal(argv[4], 0, headless_max_frames - 1, &out->input_frame)) {
    std::fputs("invalid input frame\n", err);
    return headless_exit_usage;
  }
  if (argc > 5 && !joypad_mask_parse(argv[5], &out->input_mask)) {
    std::fputs("invalid input mask\n", err);
    return headless_exit_usage;
  }
  // A frame the run never reaches would press nothing, silently.
  if (out->input_frame >= out->frames) {
    std::fprintf(err, "invalid input frame: %ld is not one of the run's frames 0 to %ld\n", out->input_frame,
                 out->frames - 1);
    return headless_exit_usage;
  }
  return 0;
}

namespace {

bool env_set_not_empty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

}  // namespace

HeadlessSettings headless_read_settings(FILE* err) {
  HeadlessSettings s{};
  s.frame_trace = env_set_not_empty("TORNIK_FRAME_TRACE");
  s.benchmark = env_set_not_empty("TORNIK_BENCHMARK");
  s.benchmark_start = 0;
  const char* start = std::getenv("TORNIK_BENCHMARK_START");
  if (start != nullptr && start[0] != '\0' && !headless_parse_decimal(start, LONG_MIN, LONG_MAX, &s.benchmark_start)) {
    std::fprintf(err, "[headless] TORNIK_BENCHMARK_START=\"%s\" is not a decimal number; timing from frame 0\n",
                 start);
    s.benchmark_start = 0;
  }
  return s;
}

void headless_warn_untimed_run(const HeadlessSettings& s, long frames, FILE* err) {
  if (!s.benchmark || s.benchmark_start < frames) return;
  std::fprintf(err,
               "[headless] TORNIK_BENCHMARK_START=%ld is at or past the run's %ld frames: no frame is timed and "
               "no benchmark line is printed\n",
               s.benchmark_start, frames);
}
