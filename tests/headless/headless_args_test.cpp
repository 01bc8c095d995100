// Command line and environment of the headless runner.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "support/joypad_mask_cases.h"

namespace {

// Exit code, parsed arguments and the text written to the error stream.
struct Parsed {
  int code;
  HeadlessArgs args;
  std::string err;
};

// The parsed arguments point into the words, which stay alive until the next call.
Parsed parse(const std::vector<std::string>& words) {
  // The strings are kept static so that the char pointers stored in args stay valid after return.
  // The next call replaces them, which invalidates earlier results.
  static std::vector<std::string> kept;
  kept = words;
  std::vector<char*> argv;
  for (std::string& w : kept) argv.push_back(w.data());
  // Like main's argv, the list ends with a null pointer that argc does not count.
  argv.push_back(nullptr);
  // A temporary file takes the error stream's place. After a rewind, at most 512 bytes are read
  // back, so longer text would be cut.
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
  // Without further arguments the run lasts 300 frames, with no picture. input_frame -1 means
  // nothing is pressed.
  EXPECT_EQ(p.args.frames, 300);
  EXPECT_EQ(p.args.picture_path, nullptr);
  EXPECT_EQ(p.args.input_frame, -1);
  EXPECT_EQ(p.args.input_mask, 0u);
  EXPECT_EQ(p.err, "");
}

TEST(HeadlessArgs, NoImageArgumentPrintsTheUsageLine) {
  Parsed p = parse({"tornik_headless"});
  // Usage errors exit with code 2.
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
  // The mask accepts hex, so "0x8" gives 8.
  EXPECT_EQ(p.args.input_mask, 8u);
}

TEST(HeadlessArgs, FrameCounts) {
  struct Case {
    const char* text;
    long frames;  // 0: refused
  };
  // Accepted counts run from 1 to 1000000. Zero, values above that, trailing text, exponents, the
  // empty text and overflow all give the same message.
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
  // Unlike the mask, the input frame is decimal only. The frame count of 1000000 keeps its own
  // check out of the way, and "1000000" still gives the plain message, so the 0 to 999999 range is
  // checked before the frame count.
  const Case cases[] = {
      {"0", true, 0},   {"5", true, 5},      {"999999", true, 999999}, {"1000000", false, 0},
      {"-1", false, 0}, {"abc", false, 0},   {"5x", false, 0},         {"", false, 0},
      {"0x5", false, 0},
  };
  for (const Case& c : cases) {
    Parsed p = parse({"tornik_headless", "g.sfc", "1000000", "p.ppm", c.text, "0x8"});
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
  // Ten frames are numbered 0 to 9, so frame 10 is refused; a single frame allows only 0.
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
    // An empty expected message stands for acceptance, with code 0.
    EXPECT_EQ(p.code, c.err[0] == '\0' ? 0 : 2);
    EXPECT_EQ(p.err, c.err);
  }
}

// What the run would not use is said and left out; the run goes on.
TEST(HeadlessArgs, UnusedArgumentsAreSaidAndLeftOut) {
  struct Case {
    std::vector<std::string> words;
    long input_frame;
    const char* err;
  };
  // An input frame without a mask is dropped back to -1 with a notice. Surplus words are counted
  // and quoted as given, the empty word as "". In every case the exit code stays 0.
  const Case cases[] = {
      {{"tornik_headless", "g.sfc", "10", "p.ppm", "3"}, -1,
       "[headless] ignoring input frame 3: no input mask follows it; nothing is pressed\n"},
      {{"tornik_headless", "g.sfc", "10", "p.ppm", "3", "0x8", "extra"}, 3,
       "[headless] ignoring 1 argument after the input mask: \"extra\"\n"},
      {{"tornik_headless", "g.sfc", "10", "p.ppm", "3", "0x8", "a b", ""}, 3,
       "[headless] ignoring 2 arguments after the input mask: \"a b\" \"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Parsed p = parse(c.words);
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.args.input_frame, c.input_frame);
    EXPECT_EQ(p.err, c.err);
  }
}

// The mask is read by the one parser that the player's TORNIK_INPUT_MASK
// uses too: the same table of texts holds for both.
TEST(HeadlessArgs, InputMaskReadAsTheSharedTableSays) {
  // Every entry of the shared table goes through the command line. Accepted texts must add no
  // message.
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
  // The empty mask is checked here too, whatever the shared table holds.
  Parsed p = parse({"tornik_headless", "g.sfc", "10", "p.ppm", "3", ""});
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.err, "invalid input mask\n");
}

class HeadlessSettingsEnv : public ::testing::Test {
 protected:
  // Clearing both before and after each test keeps the runner's environment and earlier cases from
  // leaking in.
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
  // What headless_warn_untimed_run says of a run of `frames`.
  static std::string warning(const HeadlessSettings& s, int64_t frames) {
    FILE* err = std::tmpfile();
    headless_warn_untimed_run(s, frames, err);
    std::rewind(err);
    char buf[512];
    const std::string text(buf, std::fread(buf, 1, sizeof buf, err));
    std::fclose(err);
    return text;
  }
};

TEST_F(HeadlessSettingsEnv, UnsetMeansOffAndStartZero) {
  HeadlessSettings s = read();
  EXPECT_FALSE(s.frame_trace);
  EXPECT_FALSE(s.benchmark);
  // Unset variables leave both switches off and timing starting at frame 0.
  EXPECT_EQ(s.benchmark_start, 0);
}

// Only a value that means yes turns a switch on; one that is neither yes
// nor no is taken as on, with a word.
TEST_F(HeadlessSettingsEnv, SwitchesReadYesAndNo) {
  struct Case {
    const char* value;
    bool on;
    bool said;
  };
  // Matching ignores case ("FALSE", "Off", "ON"), and the empty value counts as off. Anything
  // else, including " 1" with its leading space, counts as on and is reported.
  const Case cases[] = {
      {"", false, false},   {"0", false, false},    {"no", false, false},    {"FALSE", false, false},
      {"Off", false, false}, {"1", true, false},    {"yes", true, false},    {"True", true, false},
      {"ON", true, false},  {"2", true, true},      {"enable", true, true},  {" 1", true, true},
  };
  for (const char* name : {"TORNIK_FRAME_TRACE", "TORNIK_BENCHMARK"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + "=" + c.value);
      // Clearing per case stops the variable set in the other loop's cases from carrying over.
      clear();
      setenv(name, c.value, 1);
      std::string err;
      const HeadlessSettings s = read(&err);
      EXPECT_EQ(std::string(name) == "TORNIK_FRAME_TRACE" ? s.frame_trace : s.benchmark, c.on);
      EXPECT_EQ(err, c.said ? "[headless] " + std::string(name) + "=" + c.value +
                                  " is not understood (on: 1, yes, true, on; off: 0, no, false, off or empty): "
                                  "taken as on\n"
                            : "");
    }
  }
}

// A first timed frame at or past the run's end times nothing: said once.
TEST_F(HeadlessSettingsEnv, BenchmarkStartPastTheRunWarns) {
  struct Case {
    bool benchmark;
    int64_t start;
    int64_t frames;
    bool warns;
  };
  // The warning comes only when timing is on and start is at least the frame count: 10 of 10
  // warns, 9 of 10 does not. A negative start set directly gives no warning.
  const Case cases[] = {
      {true, 0, 10, false}, {true, 9, 10, false}, {true, -3, 10, false},
      {true, 10, 10, true}, {true, 25, 10, true},  {false, 25, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " of " + std::to_string(c.frames) + (c.benchmark ? " timed" : ""));
    HeadlessSettings s{};
    s.benchmark = c.benchmark;
    s.benchmark_start = c.start;
    EXPECT_EQ(warning(s, c.frames),
              c.warns ? "[headless] TORNIK_BENCHMARK_START=" + std::to_string(c.start) + " is at or past the run's " +
                            std::to_string(c.frames) + " frames: no frame is timed and no benchmark line is printed\n"
                      : "");
  }
}

// A start frame is read in 64 bits on every system (C's long, 32 bits on
// Windows, once read 2^31 and more as frame 0), and one too large even for
// that is still past every run: each times nothing and is named as given.
TEST_F(HeadlessSettingsEnv, BenchmarkStartOfAnySizePastTheRunTimesNothing) {
  struct Case {
    const char* start;
    int64_t read;
  };
  // Values up to INT64_MAX are read exactly. Larger ones, including one with a leading "+", clamp
  // to INT64_MAX without a message.
  const Case cases[] = {
      {"1000000", 1000000},
      {"2147483647", INT64_C(2147483647)},
      {"2147483648", INT64_C(2147483648)},
      {"4294967295", INT64_C(4294967295)},
      {"4294967296", INT64_C(4294967296)},
      {"4294967297", INT64_C(4294967297)},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"18446744073709551616", INT64_MAX},
      {"+99999999999999999999999999999999", INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    clear();
    setenv("TORNIK_BENCHMARK", "1", 1);
    setenv("TORNIK_BENCHMARK_START", c.start, 1);
    std::string err;
    const HeadlessSettings s = read(&err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(s.benchmark_start, c.read);
    // The smallest start here, 1000000, is at or past even the largest accepted count, so each
    // length warns. The message quotes the text as given, not the clamped value.
    for (const int64_t frames : {int64_t{1}, headless_default_frames, headless_max_frames}) {
      EXPECT_EQ(warning(s, frames), "[headless] TORNIK_BENCHMARK_START=" + std::string(c.start) +
                                        " is at or past the run's " + std::to_string(frames) +
                                        " frames: no frame is timed and no benchmark line is printed\n");
    }
  }
}

// The first timed frame is a decimal frame number; anything else, and a
// start without the benchmark, is said with what is done instead.
TEST_F(HeadlessSettingsEnv, BenchmarkStartIsADecimalFrameOfTheBenchmark) {
  struct Case {
    const char* benchmark;  // null: unset
    const char* start;
    int64_t read;
    const char* err;
  };
  // An empty start reads as 0 silently. Negative, hex, out-of-range and trailing-text values fall
  // back to 0 with a notice. Any start while the benchmark is unset or off is ignored and reads as
  // 0.
  const Case cases[] = {
      {"1", "25", 25, ""},
      {"1", "0", 0, ""},
      {"1", "", 0, ""},
      {"1", "ten", 0,
       "[headless] ignoring TORNIK_BENCHMARK_START=ten: not a frame number (0 or more, decimal); timing from "
       "frame 0\n"},
      {"1", "-3", 0,
       "[headless] ignoring TORNIK_BENCHMARK_START=-3: not a frame number (0 or more, decimal); timing from "
       "frame 0\n"},
      {"1", "0x10", 0,
       "[headless] ignoring TORNIK_BENCHMARK_START=0x10: not a frame number (0 or more, decimal); timing from "
       "frame 0\n"},
      {"1", "-2147483648", 0,
       "[headless] ignoring TORNIK_BENCHMARK_START=-2147483648: not a frame number (0 or more, decimal); timing "
       "from frame 0\n"},
      {"1", "-9223372036854775809", 0,
       "[headless] ignoring TORNIK_BENCHMARK_START=-9223372036854775809: not a frame number (0 or more, decimal); "
       "timing from frame 0\n"},
      {"1", "99999999999999999999x", 0,
       "[headless] ignoring TORNIK_BENCHMARK_START=99999999999999999999x: not a frame number (0 or more, "
       "decimal); timing from frame 0\n"},
      {nullptr, "25", 0,
       "[headless] ignoring TORNIK_BENCHMARK_START=25: TORNIK_BENCHMARK is not on; nothing is timed\n"},
      {"0", "25", 0,
       "[headless] ignoring TORNIK_BENCHMARK_START=25: TORNIK_BENCHMARK is not on; nothing is timed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.benchmark != nullptr ? c.benchmark : "(unset)") + " from " + c.start);
    clear();
    // A null benchmark leaves TORNIK_BENCHMARK unset, as the clear() just before ensures.
    if (c.benchmark != nullptr) setenv("TORNIK_BENCHMARK", c.benchmark, 1);
    setenv("TORNIK_BENCHMARK_START", c.start, 1);
    std::string err;
    EXPECT_EQ(read(&err).benchmark_start, c.read);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
