// Command line and environment of the headless runner.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "support/joypad_mask_cases.h"

namespace {

struct Parsed {
  int code;
  HeadlessArgs args;
  std::string err;
};

// The parsed arguments point into the words, which stay alive until the next call.
Parsed parse(const std::vector<std::string>& words) {
  static std::vector<std::string> kept;
  kept = words;
  std::vector<char*> argv;
  for (std::string& w : kept) argv.push_back(w.data());
  argv.push_back(nullptr);
  FILE* err = std::tmpfile();
  Parsed p{};
  p.code = headless_parse_args(static_cast<int>(words.size()), argv.data(), &p.args, err);
  std::rewind(err);
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf, err);
  p.err.assign(buf, n);
  std::fclose(err);
  return p;
}

TEST(HeadlessArgs, DefaultsWithOnlyTheImage) {
  Parsed p = parse({"tornik_headless", "game.sfc"});
  EXPECT_EQ(p.code, 0);
  EXPECT_STREQ(p.args.rom_path, "game.sfc");
  EXPECT_EQ(p.args.frames, 300);
  EXPECT_EQ(p.args.picture_path, nullptr);
  EXPECT_EQ(p.args.input_frame, -1);
  EXPECT_EQ(p.args.input_mask, 0u);
  EXPECT_EQ(p.err, "");
}

TEST(HeadlessArgs, NoImageArgumentPrintsTheUsageLine) {
  Parsed p = parse({"tornik_headless"});
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.err,
            "usage: tornik_headless <Voror Tornik (USA).sfc> [frames] [frame.ppm] [input-frame] [input-mask]\n");
}

TEST(HeadlessArgs, AllFiveArguments) {
  Parsed p = parse({"tornik_headless", "g.sfc", "12", "out.ppm", "5", "0x8"});
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(p.args.frames, 12);
  EXPECT_STREQ(p.args.picture_path, "out.ppm");
  EXPECT_EQ(p.args.input_frame, 5);
  EXPECT_EQ(p.args.input_mask, 8u);
}

TEST(HeadlessArgs, FrameCounts) {
  struct Case {
    const char* text;
    long frames;  // 0: refused
  };
  const Case cases[] = {
      {"1", 1},   {"1000000", 1000000}, {"300", 300}, {"0", 0},  {"1000001", 0}, {"-5", 0},
      {"abc", 0}, {"12x", 0},           {"", 0},      {"1e3", 0}, {"99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    Parsed p = parse({"tornik_headless", "g.sfc", c.text});
    if (c.frames != 0) {
      EXPECT_EQ(p.code, 0) << c.text;
      EXPECT_EQ(p.args.frames, c.frames) << c.text;
    } else {
      EXPECT_EQ(p.code, 2) << c.text;
      EXPECT_EQ(p.err, "invalid frame count\n") << c.text;
    }
  }
}

TEST(HeadlessArgs, InputFrameMustBeAWholeDecimalInRange) {
  struct Case {
    const char* text;
    bool ok;
    long frame;
  };
  const Case cases[] = {
      {"0", true, 0},   {"5", true, 5},      {"999999", true, 999999}, {"1000000", false, 0},
      {"-1", false, 0}, {"abc", false, 0},   {"5x", false, 0},         {"", false, 0},
      {"0x5", false, 0},
  };
  for (const Case& c : cases) {
    Parsed p = parse({"tornik_headless", "g.sfc", "1000000", "p.ppm", c.text});
    if (c.ok) {
      EXPECT_EQ(p.code, 0) << c.text;
      EXPECT_EQ(p.args.input_frame, c.frame) << c.text;
    } else {
      EXPECT_EQ(p.code, 2) << c.text;
      EXPECT_EQ(p.err, "invalid input frame\n") << c.text;
    }
  }
}

// The frame must be one the run reaches: 0 to the frame count less one.
TEST(HeadlessArgs, InputFrameMustBeBeforeTheFrameCount) {
  struct Case {
    const char* frames;
    const char* frame;
    const char* err;  // "": accepted
  };
  const Case cases[] = {
      {"10", "9", ""},
      {"10", "0", ""},
      {"1", "0", ""},
      {"10", "10", "invalid input frame: 10 is not one of the run's frames 0 to 9\n"},
      {"10", "11", "invalid input frame: 11 is not one of the run's frames 0 to 9\n"},
      {"1", "1", "invalid input frame: 1 is not one of the run's frames 0 to 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frames) + " frames, input frame " + c.frame);
    Parsed p = parse({"tornik_headless", "g.sfc", c.frames, "p.ppm", c.frame, "0x8"});
    EXPECT_EQ(p.code, c.err[0] == '\0' ? 0 : 2);
    EXPECT_EQ(p.err, c.err);
  }
}

// The mask is read by the one parser that the player's TORNIK_INPUT_MASK
// uses too: the same table of texts holds for both.
TEST(HeadlessArgs, InputMaskReadAsTheSharedTableSays) {
  for (const JoypadMaskCase& c : joypad_mask_cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    Parsed p = parse({"tornik_headless", "g.sfc", "10", "p.ppm", "3", c.text});
    if (c.accepted) {
      EXPECT_EQ(p.code, 0);
      EXPECT_EQ(p.args.input_mask, c.mask);
      EXPECT_EQ(p.err, "");
    } else {
      EXPECT_EQ(p.code, 2);
      EXPECT_EQ(p.err, "invalid input mask\n");
    }
  }
  Parsed p = parse({"tornik_headless", "g.sfc", "10", "p.ppm", "3", ""});
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.err, "invalid input mask\n");
}

class HeadlessSettingsEnv : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    unsetenv("TORNIK_FRAME_TRACE");
    unsetenv("TORNIK_BENCHMARK");
    unsetenv("TORNIK_BENCHMARK_START");
  }
  static HeadlessSettings read(std::string* err_text = nullptr) {
    FILE* err = std::tmpfile();
    HeadlessSettings s = headless_read_settings(err);
    std::rewind(err);
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf, err);
    if (err_text != nullptr) err_text->assign(buf, n);
    std::fclose(err);
    return s;
  }
};

TEST_F(HeadlessSettingsEnv, UnsetMeansOffAndStartZero) {
  HeadlessSettings s = read();
  EXPECT_FALSE(s.frame_trace);
  EXPECT_FALSE(s.benchmark);
  EXPECT_EQ(s.benchmark_start, 0);
}

TEST_F(HeadlessSettingsEnv, SwitchesCountOnlyWhenNotEmpty) {
  setenv("TORNIK_FRAME_TRACE", "", 1);
  setenv("TORNIK_BENCHMARK", "", 1);
  HeadlessSettings s = read();
  EXPECT_FALSE(s.frame_trace);
  EXPECT_FALSE(s.benchmark);
  setenv("TORNIK_FRAME_TRACE", "0", 1);
  setenv("TORNIK_BENCHMARK", "yes", 1);
  s = read();
  EXPECT_TRUE(s.frame_trace);
  EXPECT_TRUE(s.benchmark);
}

// A first timed frame at or past the run's end times nothing: said once.
TEST_F(HeadlessSettingsEnv, BenchmarkStartPastTheRunWarns) {
  struct Case {
    bool benchmark;
    long start;
    long frames;
    bool warns;
  };
  const Case cases[] = {
      {true, 0, 10, false}, {true, 9, 10, false}, {true, -3, 10, false},
      {true, 10, 10, true}, {true, 25, 10, true},  {false, 25, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " of " + std::to_string(c.frames) + (c.benchmark ? " timed" : ""));
    const HeadlessSettings s{false, c.benchmark, c.start};
    FILE* err = std::tmpfile();
    headless_warn_untimed_run(s, c.frames, err);
    std::rewind(err);
    char buf[512];
    const std::string text(buf, std::fread(buf, 1, sizeof buf, err));
    std::fclose(err);
    EXPECT_EQ(text, c.warns ? "[headless] TORNIK_BENCHMARK_START=" + std::to_string(c.start) + " is at or past the run's " +
                                  std::to_string(c.frames) + " frames: no frame is timed and no benchmark line is printed\n"
                            : "");
  }
}

TEST_F(HeadlessSettingsEnv, BenchmarkStartIsDecimal) {
  std::string err;
  setenv("TORNIK_BENCHMARK_START", "25", 1);
  EXPECT_EQ(read(&err).benchmark_start, 25);
  EXPECT_EQ(err, "");
  setenv("TORNIK_BENCHMARK_START", "", 1);
  EXPECT_EQ(read(&err).benchmark_start, 0);
  EXPECT_EQ(err, "");
  setenv("TORNIK_BENCHMARK_START", "ten", 1);
  EXPECT_EQ(read(&err).benchmark_start, 0);
  EXPECT_NE(err.find("TORNIK_BENCHMARK_START"), std::string::npos);
}

}  // namespace
