// The player's settings and the input-mask frame.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "player/player.h"
#include "support/joypad_mask_cases.h"

namespace {

// Tests the player's settings reader, its note on extra arguments and its per-frame joypad mask by
// calling them in this process rather than running the player. read_with puts a map into
// fake_environment, which fake_lookup reads. It then hands player_read_settings a temporary file
// as its error stream and reads back everything written there. fake_environment is state shared by
// the two helpers, and each read_with call replaces it whole, so no row's variables reach the
// next. Each test walks a table of rows, with SCOPED_TRACE naming the row that fails.
std::map<std::string, std::string> fake_environment;

// A name missing from the map gives nullptr and a name mapped to "" gives an empty string;
// DefaultsWhenUnsetOrEmpty expects both to leave every default in place with no note. The pointer
// is into the map's own string, so it stays valid only until fake_environment is next assigned.
const char* fake_lookup(const char* name) {
  const auto it = fake_environment.find(name);
  return it == fake_environment.end() ? nullptr : it->second.c_str();
}

// The settings read, plus every byte the reader wrote to its error stream, in the order written.
struct ReadResult {
  PlayerSettings settings;
  std::string notes;
};

// The map must be assigned before the call, because player_read_settings asks fake_lookup for each
// variable while it runs.
ReadResult read_with(const std::map<std::string, std::string>& env) {
  fake_environment = env;
  FILE* err = std::tmpfile();
  // notes starts empty and is filled from the file only after the reader has finished writing.
  ReadResult r{player_read_settings(fake_lookup, err), {}};
  // After the reader's writes the file position is at the end, so without the rewind fgetc would
  // hit EOF at once and notes would stay empty.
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

// Seconds are decimal, with a bare leading or trailing point accepted (".25" gives 0.25, "+3."
// gives 3). The mask is read in its written base: "0x1000" as hex and "010" as octal, giving 8.
// The frame is decimal, and a leading "+" is allowed, so "+7" gives 7.
TEST(PlayerSettings, ValuesAreParsedInTheirBases) {
  struct Row {
    std::map<std::string, std::string> env;
    double seconds;
    int64_t frame;
    uint32_t mask;
  };
  const Row rows[] = {
      {{{"TORNIK_BENCHMARK_SECONDS", "2"}}, 2.0, -1, 0},
      {{{"TORNIK_BENCHMARK_SECONDS", "0.5"}}, 0.5, -1, 0},
      {{{"TORNIK_BENCHMARK_SECONDS", ".25"}}, 0.25, -1, 0},
      {{{"TORNIK_BENCHMARK_SECONDS", "+3."}}, 3.0, -1, 0},
      {{{"TORNIK_INPUT_FRAME", "10"}, {"TORNIK_INPUT_MASK", "0x1000"}}, 0.0, 10, 0x1000},
      {{{"TORNIK_INPUT_FRAME", "0"}, {"TORNIK_INPUT_MASK", "010"}}, 0.0, 0, 8},
      {{{"TORNIK_INPUT_FRAME", "+7"}, {"TORNIK_INPUT_MASK", "4096"}}, 0.0, 7, 4096},
      {{{"TORNIK_INPUT_FRAME", "3"}, {"TORNIK_INPUT_MASK", "0xFFFFFFFF"}}, 0.0, 3, 0xFFFFFFFFu},
  };
  for (const Row& row : rows) {
    const ReadResult r = read_with(row.env);
    // Only the map's first entry is traced. The map is sorted, so in the two-variable rows the
    // trace shows TORNIK_INPUT_FRAME, which sorts before TORNIK_INPUT_MASK.
    SCOPED_TRACE(row.env.begin()->first + "=" + row.env.begin()->second);
    EXPECT_EQ(r.settings.benchmark_seconds, row.seconds);
    EXPECT_EQ(r.settings.input_frame, row.frame);
    EXPECT_EQ(r.settings.input_mask, row.mask);
    EXPECT_EQ(r.notes, "");
  }
}

// A value that is not taken as given is said, with what is done instead;
// the setting keeps its default.
TEST(PlayerSettings, ValuesNotTakenAreSaidWithWhatIsDone) {
  // Shared tails of the expected notes, so each row spells out only the variable, its value and
  // the reason.
  const std::string no_limit = "; the run has no time limit\n";
  const std::string not_seconds = ": not a decimal number of seconds (such as 2 or 0.5)" + no_limit;
  const std::string not_frame = ": not a frame number (0 or more, decimal); nothing is pressed\n";
  const std::string not_mask = ": not a joypad mask from 0 to 0xFFFFFFFF; nothing is pressed\n";
  struct Row {
    std::map<std::string, std::string> env;
    std::string notes;
  };
  // A frame or mask is refused when it is malformed or out of range, or when its partner is unset
  // or empty. For example, 0x100000000 is one past 0xFFFFFFFF, and a frame with an empty mask gets
  // the same note as a frame with no mask at all.
  const Row rows[] = {
      {{{"TORNIK_BENCHMARK_SECONDS", "0"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=0: not above 0 seconds" + no_limit},
      {{{"TORNIK_BENCHMARK_SECONDS", "-1"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=-1: not above 0 seconds" + no_limit},
      {{{"TORNIK_BENCHMARK_SECONDS", "-0.0"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=-0.0: not above 0 seconds" + no_limit},
      {{{"TORNIK_BENCHMARK_SECONDS", "0x10"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=0x10" + not_seconds},
      {{{"TORNIK_BENCHMARK_SECONDS", "1e3"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=1e3" + not_seconds},
      {{{"TORNIK_BENCHMARK_SECONDS", " 2"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS= 2" + not_seconds},
      {{{"TORNIK_BENCHMARK_SECONDS", "2s"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=2s" + not_seconds},
      {{{"TORNIK_BENCHMARK_SECONDS", "1.2.3"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=1.2.3" + not_seconds},
      {{{"TORNIK_BENCHMARK_SECONDS", "."}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=." + not_seconds},
      {{{"TORNIK_BENCHMARK_SECONDS", "nan"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=nan" + not_seconds},
      {{{"TORNIK_BENCHMARK_SECONDS", "inf"}}, "[player] ignoring TORNIK_BENCHMARK_SECONDS=inf" + not_seconds},
      {{{"TORNIK_BENCHMARK_SECONDS", std::string(400, '9')}},
       "[player] ignoring TORNIK_BENCHMARK_SECONDS=" + std::string(400, '9') + not_seconds},
      {{{"TORNIK_INPUT_FRAME", "-1"}, {"TORNIK_INPUT_MASK", "0x8"}}, "[player] ignoring TORNIK_INPUT_FRAME=-1" + not_frame},
      {{{"TORNIK_INPUT_FRAME", "ten"}, {"TORNIK_INPUT_MASK", "0x8"}}, "[player] ignoring TORNIK_INPUT_FRAME=ten" + not_frame},
      {{{"TORNIK_INPUT_FRAME", "0x10"}, {"TORNIK_INPUT_MASK", "0x8"}}, "[player] ignoring TORNIK_INPUT_FRAME=0x10" + not_frame},
      {{{"TORNIK_INPUT_FRAME", "99999999999999999999"}, {"TORNIK_INPUT_MASK", "0x8"}},
       "[player] ignoring TORNIK_INPUT_FRAME=99999999999999999999" + not_frame},
      {{{"TORNIK_INPUT_FRAME", "5"}, {"TORNIK_INPUT_MASK", "0x100000000"}},
       "[player] ignoring TORNIK_INPUT_MASK=0x100000000" + not_mask},
      {{{"TORNIK_INPUT_FRAME", "5"}, {"TORNIK_INPUT_MASK", "-1"}}, "[player] ignoring TORNIK_INPUT_MASK=-1" + not_mask},
      {{{"TORNIK_INPUT_FRAME", "5"}}, "[player] ignoring TORNIK_INPUT_FRAME=5: TORNIK_INPUT_MASK is not set; nothing is pressed\n"},
      {{{"TORNIK_INPUT_FRAME", "5"}, {"TORNIK_INPUT_MASK", ""}},
       "[player] ignoring TORNIK_INPUT_FRAME=5: TORNIK_INPUT_MASK is not set; nothing is pressed\n"},
      {{{"TORNIK_INPUT_MASK", "0x8"}}, "[player] ignoring TORNIK_INPUT_MASK=0x8: TORNIK_INPUT_FRAME is not set; nothing is pressed\n"},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const auto& [name, value] : row.env) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    const ReadResult r = read_with(row.env);
    // No refused value reaches the settings: seconds stay at 0, meaning no time limit.
    EXPECT_EQ(r.settings.benchmark_seconds, 0.0);
    // Whatever was read, the run presses nothing on any frame.
    for (int64_t j = 0; j < 16; ++j) EXPECT_EQ(player_frame_joypad(0, j, r.settings), 0u);
    EXPECT_EQ(r.notes, row.notes);
  }
}

// TORNIK_INPUT_MASK is read by the one parser that the headless runner's
// input-mask argument uses too: the same table of texts holds for both.
TEST(PlayerSettings, InputMaskReadAsTheSharedTableSays) {
  // Frame 4 is set in every row, so a mask is never refused only because its frame is missing.
  // Each case then expects either its own mask with no note, or 0 with the note about the mask.
  for (const JoypadMaskCase& c : joypad_mask_cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const ReadResult r = read_with({{"TORNIK_INPUT_FRAME", "4"}, {"TORNIK_INPUT_MASK", c.text}});
    EXPECT_EQ(r.settings.input_mask, c.accepted ? c.mask : 0u);
    EXPECT_EQ(r.notes, c.accepted ? std::string()
                                  : std::string("[player] ignoring TORNIK_INPUT_MASK=") + c.text +
                                        ": not a joypad mask from 0 to 0xFFFFFFFF; nothing is pressed\n");
  }
}

// Only a value that means yes turns a switch on: 0, no, false and off leave
// it off. A value that is neither is taken as on, as any value was before,
// and said with what that does.
TEST(PlayerSettings, SwitchesReadYesAndNo) {
  // Words are matched without regard to case ("False", "OFF", "On"). "1 " with a trailing space is
  // not understood, so it is taken as on and a note is written.
  struct Row {
    const char* value;
    bool on;
    bool said;
  };
  const Row rows[] = {
      {"", false, false},   {"0", false, false},   {"no", false, false},     {"False", false, false},
      {"OFF", false, false}, {"1", true, false},   {"yes", true, false},     {"TRUE", true, false},
      {"On", true, false},  {"2", true, true},     {"y", true, true},        {"1 ", true, true},
  };
  struct Switch {
    const char* name;
    // A pointer to a member lets one loop check both switches against the same rows.
    bool PlayerSettings::*field;
    const char* when_on;
  };
  const Switch switches[] = {
      {"TORNIK_NO_MESSAGE_BOXES", &PlayerSettings::no_message_boxes, "messages go to standard error only, never in a box"},
      {"TORNIK_FPS_STATS", &PlayerSettings::fps_stats, "the [fps] line is printed at the end"},
  };
  for (const Switch& sw : switches) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(sw.name) + "=" + row.value);
      const ReadResult r = read_with({{sw.name, row.value}});
      EXPECT_EQ(r.settings.*sw.field, row.on);
      EXPECT_EQ(r.notes, row.said ? std::string("[player] ") + sw.name + "=" + row.value +
                                        " is not understood (on: 1, yes, true, on; off: 0, no, false, off or "
                                        "empty): taken as on, " + sw.when_on + "\n"
                                  : std::string());
    }
  }
}

TEST(PlayerArguments, ThoseAfterTheImageAreSaidToBeIgnored) {
  struct Row {
    std::vector<std::string> words;
    std::string said;
  };
  const Row rows[] = {
      {{"TornikRecomp", "game.sfc"}, ""},
      {{"TornikRecomp", "game.sfc", "300"}, "[player] ignoring 1 argument after the image path: \"300\" (the player takes only the image)\n"},
      {{"TornikRecomp", "game.sfc", "300", "frame one.ppm"},
       "[player] ignoring 2 arguments after the image path: \"300\" \"frame one.ppm\" (the player takes only the image)\n"},
  };
  for (const Row& row : rows) {
    // The words are copied because data() on a non-const string is what yields the char* that argv
    // needs. The argv pointers stay valid only while kept lives.
    std::vector<std::string> kept = row.words;
    std::vector<char*> argv;
    for (std::string& w : kept) argv.push_back(w.data());
    // argv ends with a null pointer, as a real main receives it.
    argv.push_back(nullptr);
    FILE* err = std::tmpfile();
    // argc counts the program name and the image, so with 4 words the last two are reported. Each
    // is quoted, which keeps "frame one.ppm" as one argument, and "argument" takes an s when there
    // is more than one.
    player_note_extra_arguments(static_cast<int>(kept.size()), argv.data(), err);
    std::rewind(err);
    std::string said;
    for (int c; (c = std::fgetc(err)) != EOF;) said += static_cast<char>(c);
    std::fclose(err);
    EXPECT_EQ(said, row.said);
  }
}

// Only frame 10 gets the mask ORed in: 0x101 | 0x1000 = 0x1101. Every other frame returns the base
// unchanged (0x101, or 0).
TEST(PlayerInputFrame, MaskIsOredIntoThatOneFrameOnly) {
  PlayerSettings s{};
  s.input_frame = 10;
  s.input_mask = 0x1000;  // controller 2's B
  for (int64_t j = 0; j < 20; ++j) {
    EXPECT_EQ(player_frame_joypad(0, j, s), j == 10 ? 0x1000u : 0u) << "frame " << j;
    EXPECT_EQ(player_frame_joypad(0x101, j, s), j == 10 ? 0x1101u : 0x101u) << "frame " << j;
  }
}

// j runs over negative numbers too, so even when j equals the negative frame (-1 or -7) the mask
// 0xFFF is not added, and 0x10 comes back unchanged.
TEST(PlayerInputFrame, UnsetOrNegativeFrameNeverAddsTheMask) {
  PlayerSettings s{};
  s.input_mask = 0xFFF;
  for (int64_t frame : {int64_t{-1}, int64_t{-7}}) {
    s.input_frame = frame;
    for (int64_t j = -8; j < 8; ++j) EXPECT_EQ(player_frame_joypad(0x10, j, s), 0x10u);
  }
}

}  // namespace
