// Command line and environment settings of the headless runner.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/joypad_mask.h"
#include "core/setting_switch.h"
#include "headless/headless.h"

const char* const headless_usage_text =
    "usage: tornik_headless <Voror Tornik (USA).sfc> [frames] [frame.ppm] [input-frame] [input-mask]\n";

bool headless_parse_decimal(const char* text, int64_t min, int64_t max, int64_t* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < min || v > max) return false;
  *out = v;
  return true;
}

namespace {

// A frame number to start timing from: a whole decimal number of 0 or more
// as headless_parse_decimal reads it, of any size: one too large for 64 bits
// is past every run all the same, and is held as INT64_MAX.
bool read_start_frame(const char* text, int64_t* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < 0) return false;  // too negative reads as LLONG_MIN
  *out = errno == ERANGE ? INT64_MAX : v;
  return true;
}

}  // namespace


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
    std::fprintf(err, "invalid input frame: %lld is not one of the run's frames 0 to %lld\n",
                 static_cast<long long>(out->input_frame), static_cast<long long>(out->frames - 1));
    return headless_exit_usage;
  }
  // What the run does not use is said; the run goes on as before.
  if (argc == 5) {
    std::fprintf(err, "[headless] ignoring input frame %lld: no input mask follows it; nothing is pressed\n",
                 static_cast<long long>(out->input_frame));
    out->input_frame = -1;
  }
  if (argc > 6) {
    const int extra = argc - 6;
    std::fprintf(err, "[headless] ignoring %d argument%s after the input mask:", extra, extra == 1 ? "" : "s");
    for (int i = 6; i < argc; ++i) std::fprintf(err, " \"%s\"", argv[i] != nullptr ? argv[i] : "");
    std::fputc('\n', err);
  }
  return 0;
}

namespace {

// An on/off switch; a value that is neither is taken as on (any value used
// to turn these on), and said so.
bool read_switch(const char* name, FILE* err) {
  const char* v = std::getenv(name);
  const SettingSwitch reading = setting_switch_read(v);
  if (reading == SettingSwitch::unknown)
    std::fprintf(err, "[headless] %s=%s is not understood (%s): taken as on\n", name, v, setting_switch_values);
  return reading != SettingSwitch::off;
}

}  // namespace

HeadlessSettings headless_read_settings(FILE* err) {
  HeadlessSettings s{};
  s.frame_trace = read_switch("TORNIK_FRAME_TRACE", err);
  s.benchmark = read_switch("TORNIK_BENCHMARK", err);
  s.benchmark_start = 0;
  const char* start = std::getenv("TORNIK_BENCHMARK_START");
  if (start == nullptr || start[0] == '\0') return s;
  if (!s.benchmark) {
    std::fprintf(err, "[headless] ignoring TORNIK_BENCHMARK_START=%s: TORNIK_BENCHMARK is not on; nothing is timed\n",
                 start);
  } else if (!read_start_frame(start, &s.benchmark_start)) {
    std::fprintf(err,
                 "[headless] ignoring TORNIK_BENCHMARK_START=%s: not a frame number (0 or more, decimal); timing "
                 "from frame 0\n",
                 start);
    s.benchmark_start = 0;
  } else {
    s.benchmark_start_text = start;
  }
  return s;
}

void headless_warn_untimed_run(const HeadlessSettings& s, int64_t frames, FILE* err) {
  if (!s.benchmark || s.benchmark_start < frames) return;
  const std::string start =
      s.benchmark_start_text.empty() ? std::to_string(s.benchmark_start) : s.benchmark_start_text;
  std::fprintf(err,
               "[headless] TORNIK_BENCHMARK_START=%s is at or past the run's %lld frames: no frame is timed and "
               "no benchmark line is printed\n",
               start.c_str(), static_cast<long long>(frames));
}
