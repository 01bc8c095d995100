// Command line and environment of the headless runner.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless/headless.h"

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
    Parsed p = parse({"tornik_headless", "g.sfc", "10", "p.ppm", c.text});
    if (c.ok) {
      EXPECT_EQ(p.code, 0) << c.text;
      EXPECT_EQ(p.args.input_frame, c.frame) << c.text;
    } else {
      EXPECT_EQ(p.code, 2) << c.text;
      EXPECT_EQ(p.err, "invalid input frame\n") << c.text;
    }
  }
}

TEST(HeadlessArgs, InputMaskInAnyBase) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t mask;
  };
  const Case cases[] = {
      {"8", true, 8},          {"0x8", true, 8},     {"0X100", true, 0x100},     {"010", true, 8},
      {"0", true, 0},          {"0xFFFFFF", true, 0xFFFFFF}, {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"0x100000000", false, 0}, {"-1", false, 0},   {"zz", false, 0},           {"0x", false, 0},
      {"8 ", false, 0},        {"", false, 0},
  };
  for (const Case& c : cases) {
    Parsed p = parse({"tornik_headless", "g.sfc", "10", "p.ppm", "3", c.text});
    if (c.ok) {
      EXPECT_EQ(p.code, 0) << c.text;
      EXPECT_EQ(p.args.input_mask, c.mask) << c.text;
    } else {
      EXPECT_EQ(p.code, 2) << c.text;
      EXPECT_EQ(p.err, "invalid input mask\n") << c.text;
    }
  }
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
