// The player's settings and the input-mask frame.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "player/player.h"
#include "support/joypad_mask_cases.h"

namespace {

std::map<std::string, std::string> fake_environment;

const char* fake_lookup(const char* name) {
  const auto it = fake_environment.find(name);
  return it == fake_environment.end() ? nullptr : it->second.c_str();
}

struct ReadResult {
  PlayerSettings settings;
  std::string notes;
};

ReadResult read_with(const std::map<std::string, std::string>& env) {
  fake_environment = env;
  FILE* err = std::tmpfile();
  ReadResult r{player_read_settings(fake_lookup, err), {}};
  std::rewind(err);
  for (int c; (c = std::fgetc(err)) != EOF;) r.notes += static_cast<char>(c);
  std::fclose(err);
  return r;
}

TEST(PlayerSettings, DefaultsWhenUnsetOrEmpty) {
  for (const auto& env : {std::map<std::string, std::string>{},
                          std::map<std::string, std::string>{{"TORNIK_BENCHMARK_SECONDS", ""},
                                                             {"TORNIK_FPS_STATS", ""},
                                                             {"TORNIK_INPUT_FRAME", ""},
                                                             {"TORNIK_INPUT_MASK", ""},
                                                             {"TORNIK_NO_MESSAGE_BOXES", ""}}}) {
    const ReadResult r = read_with(env);
    EXPECT_EQ(r.settings.benchmark_seconds, 0.0);
    EXPECT_FALSE(r.settings.fps_stats);
    EXPECT_EQ(r.settings.input_frame, -1);
    EXPECT_EQ(r.settings.input_mask, 0u);
    EXPECT_FALSE(r.settings.no_message_boxes);
    EXPECT_EQ(r.notes, "");
  }
}

TEST(PlayerSettings, ValuesAreParsedInTheirBases) {
  struct Row {
    const char* name;
    const char* value;
    double seconds;
    bool stats;
    int64_t frame;
    uint32_t mask;
  };
  const Row rows[] = {
      {"TORNIK_BENCHMARK_SECONDS", "2", 2.0, false, -1, 0},
      {"TORNIK_BENCHMARK_SECONDS", "0.5", 0.5, false, -1, 0},
      {"TORNIK_BENCHMARK_SECONDS", "-3", -3.0, false, -1, 0},
      {"TORNIK_FPS_STATS", "0", 0.0, true, -1, 0},  // set and not empty counts, whatever it says
      {"TORNIK_INPUT_FRAME", "10", 0.0, false, 10, 0},
      {"TORNIK_INPUT_FRAME", "-5", 0.0, false, -5, 0},
      {"TORNIK_INPUT_MASK", "0x1000", 0.0, false, -1, 0x1000},
      {"TORNIK_INPUT_MASK", "010", 0.0, false, -1, 8},
      {"TORNIK_INPUT_MASK", "4096", 0.0, false, -1, 4096},
      {"TORNIK_INPUT_MASK", "0xFFFFFFFF", 0.0, false, -1, 0xFFFFFFFFu},
  };
  for (const Row& row : rows) {
    const ReadResult r = read_with({{row.name, row.value}});
    SCOPED_TRACE(std::string(row.name) + "=" + row.value);
    EXPECT_EQ(r.settings.benchmark_seconds, row.seconds);
    EXPECT_EQ(r.settings.fps_stats, row.stats);
    EXPECT_EQ(r.settings.input_frame, row.frame);
    EXPECT_EQ(r.settings.input_mask, row.mask);
    EXPECT_EQ(r.notes, "");
  }
}

TEST(PlayerSettings, UnparsableValuesKeepTheDefaultWithANote) {
  const std::pair<const char*, const char*> rows[] = {
      {"TORNIK_BENCHMARK_SECONDS", "2s"},     {"TORNIK_BENCHMARK_SECONDS", "nan"},
      {"TORNIK_BENCHMARK_SECONDS", "inf"},    {"TORNIK_BENCHMARK_SECONDS", "1e999"},
      {"TORNIK_INPUT_FRAME", "ten"},          {"TORNIK_INPUT_FRAME", "0x10"},
      {"TORNIK_INPUT_FRAME", "99999999999999999999"},
      {"TORNIK_INPUT_MASK", "0x100000000"},   {"TORNIK_INPUT_MASK", "-1"},
      {"TORNIK_INPUT_MASK", "12z"},           {"TORNIK_INPUT_MASK", "09"},
  };
  for (const auto& [name, value] : rows) {
    const ReadResult r = read_with({{name, value}});
    SCOPED_TRACE(std::string(name) + "=" + value);
    EXPECT_EQ(r.settings.benchmark_seconds, 0.0);
    EXPECT_EQ(r.settings.input_frame, -1);
    EXPECT_EQ(r.settings.input_mask, 0u);
    EXPECT_NE(r.notes.find(name), std::string::npos);
  }
}

// TORNIK_INPUT_MASK is read by the one parser that the headless runner's
// input-mask argument uses too: the same table of texts holds for both.
TEST(PlayerSettings, InputMaskReadAsTheSharedTableSays) {
  for (const JoypadMaskCase& c : joypad_mask_cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const ReadResult r = read_with({{"TORNIK_INPUT_MASK", c.text}});
    EXPECT_EQ(r.settings.input_mask, c.accepted ? c.mask : 0u);
    EXPECT_EQ(r.notes, c.accepted ? std::string() :
                                    std::string("[player] ignoring TORNIK_INPUT_MASK=") + c.text + ": not a valid value\n");
  }
}

TEST(PlayerSettings, MessageBoxesSwitchedOffWhenSetAndNotEmpty) {
  EXPECT_TRUE(read_with({{"TORNIK_NO_MESSAGE_BOXES", "1"}}).settings.no_message_boxes);
  EXPECT_TRUE(read_with({{"TORNIK_NO_MESSAGE_BOXES", "0"}}).settings.no_message_boxes);  // set and not empty counts
  EXPECT_FALSE(read_with({{"TORNIK_NO_MESSAGE_BOXES", ""}}).settings.no_message_boxes);
}

TEST(PlayerInputFrame, MaskIsOredIntoThatOneFrameOnly) {
  PlayerSettings s{};
  s.input_frame = 10;
  s.input_mask = 0x1000;  // controller 2's B
  for (int64_t j = 0; j < 20; ++j) {
    EXPECT_EQ(player_frame_joypad(0, j, s), j == 10 ? 0x1000u : 0u) << "frame " << j;
    EXPECT_EQ(player_frame_joypad(0x101, j, s), j == 10 ? 0x1101u : 0x101u) << "frame " << j;
  }
}

TEST(PlayerInputFrame, UnsetOrNegativeFrameNeverAddsTheMask) {
  PlayerSettings s{};
  s.input_mask = 0xFFF;
  for (int64_t frame : {int64_t{-1}, int64_t{-7}}) {
    s.input_frame = frame;
    for (int64_t j = -8; j < 8; ++j) EXPECT_EQ(player_frame_joypad(0x10, j, s), 0x10u);
  }
}

}  // namespace
