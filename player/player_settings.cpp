// The player's settings from the environment, the arguments after the image,
// and the joypad word of a frame.

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/joypad_mask.h"
#include "core/setting_switch.h"
#include "player/player.h"

namespace {

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// A plain decimal number: an optional sign, digits and at most one point,
// nothing else (no blanks, no exponent, no hexadecimal, no "inf" or "nan",
// all of which strtod would take); a value too large to hold is refused.
bool parse_seconds(const char* text, double* out) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  bool digit = false, point = false;
  for (; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      digit = true;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  errno = 0;
  const double v = std::strtod(text, nullptr);
  if (errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A decimal frame number, 0 or more.
bool parse_frame(const char* text, int64_t* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < 0) return false;
  *out = v;
  return true;
}

// "[player] ignoring NAME=VALUE: why; what is done instead".
void ignoring(FILE* err, const char* name, const char* value, const char* why, const char* instead) {
  if (err != nullptr) std::fprintf(err, "[player] ignoring %s=%s: %s; %s\n", name, value, why, instead);
}

// An on/off switch; a value that is neither is taken as on (any value used
// to turn these on), and said so with what that does.
bool read_switch(const char* (*lookup)(const char*), const char* name, const char* when_on, FILE* err) {
  const char* v = lookup(name);
  const SettingSwitch reading = setting_switch_read(v);
  if (reading == SettingSwitch::unknown && err != nullptr)
    std::fprintf(err, "[player] %s=%s is not understood (%s): taken as on, %s\n", name, v, setting_switch_values,
                 when_on);
  return reading != SettingSwitch::off;
}

const char* environment_lookup(const char* name) { return std::getenv(name); }

}  // namespace

PlayerSettings player_read_settings(const char* (*lookup)(const char*), FILE* err) {
  PlayerSettings s{};
  s.benchmark_seconds = 0.0;
  s.fps_stats = false;
  s.input_frame = -1;
  s.input_mask = 0;
  s.no_message_boxes = false;

  const char* v = lookup("TORNIK_BENCHMARK_SECONDS");
  double seconds = 0.0;
  if (!empty(v)) {
    if (!parse_seconds(v, &seconds))
      ignoring(err, "TORNIK_BENCHMARK_SECONDS", v, "not a decimal number of seconds (such as 2 or 0.5)",
               "the run has no time limit");
    else if (seconds <= 0.0)
      ignoring(err, "TORNIK_BENCHMARK_SECONDS", v, "not above 0 seconds", "the run has no time limit");
    else
      s.benchmark_seconds = seconds;
  }

  s.fps_stats = read_switch(lookup, "TORNIK_FPS_STATS", "the [fps] line is printed at the end", err);

  // The input frame and mask act only together: each without the other
  // would press nothing, which is said rather than done silently.
  const char* frame = lookup("TORNIK_INPUT_FRAME");
  const char* mask = lookup("TORNIK_INPUT_MASK");
  bool frame_read = false, mask_read = false;
  if (!empty(frame)) {
    frame_read = parse_frame(frame, &s.input_frame);
    if (!frame_read)
      ignoring(err, "TORNIK_INPUT_FRAME", frame, "not a frame number (0 or more, decimal)", "nothing is pressed");
  }
  if (!empty(mask)) {
    mask_read = joypad_mask_parse(mask, &s.input_mask);
    if (!mask_read)
      ignoring(err, "TORNIK_INPUT_MASK", mask, "not a joypad mask from 0 to 0xFFFFFFFF", "nothing is pressed");
  }
  if (frame_read && empty(mask)) {
    ignoring(err, "TORNIK_INPUT_FRAME", frame, "TORNIK_INPUT_MASK is not set", "nothing is pressed");
    s.input_frame = -1;
  }
  if (mask_read && empty(frame)) {
    ignoring(err, "TORNIK_INPUT_MASK", mask, "TORNIK_INPUT_FRAME is not set", "nothing is pressed");
    s.input_mask = 0;
  }

  s.no_message_boxes =
      read_switch(lookup, "TORNIK_NO_MESSAGE_BOXES", "messages go to standard error only, never in a box", err);
  return s;
}

PlayerSettings player_read_settings_from_environment(FILE* err) {
  return player_read_settings(environment_lookup, err);
}

void player_note_extra_arguments(int argc, char** argv, FILE* err) {
  if (argc <= 2 || argv == nullptr || err == nullptr) return;
  const int extra = argc - 2;
  std::fprintf(err, "[player] ignoring %d argument%s after the image path:", extra, extra == 1 ? "" : "s");
  for (int i = 2; i < argc; ++i) std::fprintf(err, " \"%s\"", argv[i] != nullptr ? argv[i] : "");
  std::fputs(" (the player takes only the image)\n", err);
}

uint32_t player_frame_joypad(uint32_t keyboard_word, int64_t frame_index, const PlayerSettings& settings) {
  if (settings.input_frame >= 0 && frame_index == settings.input_frame) return keyboard_word | settings.input_mask;
  return keyboard_word;
}
