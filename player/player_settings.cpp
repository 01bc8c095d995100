// The player's settings from the environment, and the joypad word of a frame.

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/joypad_mask.h"
#include "player/player.h"

namespace {

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// A decimal fraction with nothing after it; non-finite values are refused.
bool parse_seconds(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool parse_frame(const char* text, int64_t* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  *out = v;
  return true;
}

void ignored(FILE* err, const char* name, const char* value) {
  if (err != nullptr) std::fprintf(err, "[player] ignoring %s=%s: not a valid value\n", name, value);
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
  if (!empty(v) && !parse_seconds(v, &s.benchmark_seconds)) ignored(err, "TORNIK_BENCHMARK_SECONDS", v);
  s.fps_stats = !empty(lookup("TORNIK_FPS_STATS"));
  v = lookup("TORNIK_INPUT_FRAME");
  if (!empty(v) && !parse_frame(v, &s.input_frame)) ignored(err, "TORNIK_INPUT_FRAME", v);
  v = lookup("TORNIK_INPUT_MASK");
  if (!empty(v) && !joypad_mask_parse(v, &s.input_mask)) ignored(err, "TORNIK_INPUT_MASK", v);
  s.no_message_boxes = !empty(lookup("TORNIK_NO_MESSAGE_BOXES"));
  return s;
}

PlayerSettings player_read_settings_from_environment(FILE* err) {
  return player_read_settings(environment_lookup, err);
}

uint32_t player_frame_joypad(uint32_t keyboard_word, int64_t frame_index, const PlayerSettings& settings) {
  if (settings.input_frame >= 0 && frame_index == settings.input_frame) return keyboard_word | settings.input_mask;
  return keyboard_word;
}
