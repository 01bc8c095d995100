// End-to-end runs of the test-only tornik_headless build on the synthetic
// cartridge: settings and paths as a user meets them. A setting that is not
// taken as given is said on standard error, and no path the runner writes
// can hold it: each run here has a time limit, so that one that would wait
// for ever fails instead.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "headless_process.h"
#include "support/cart_image.h"

namespace {

const char* const lit_program = TORNIK_HEADLESS_LIT;
const char* const lit_image = TORNIK_SYNTHETIC_LIT_IMAGE;

// Runs the lit program with `args` in `dir`.
RunResult run_lit(const ScopedTempDir& dir, const std::vector<std::string>& args, const Env& env = {}) {
  return run_in(dir, lit_program, args, env);
}

// The value of "key=" in the report's lines; "" when absent.
std::string report_value(const std::string& out, const std::string& key) {
  for (const std::string& line : lines_of(out)) {
    std::istringstream words(line);
    for (std::string w; words >> w;)
      if (w.compare(0, key.size() + 1, key + "=") == 0) return w.substr(key.size() + 1);
  }
  return "";
}

// The manifest is written at the end of every run: a FIFO there that no one
// reads is refused with the reason, and the run ends as it would have.
TEST(HeadlessPaths, ManifestOnAFifoIsRefusedAndTheRunEnds) {
  ScopedTempDir dir;
  const std::string fifo = dir.file("manifest.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const RunResult r = run_lit(dir, {lit_image, "3"}, {{"QUORIX_TIER2_MANIFEST", fifo}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "[tier2] cannot write coverage manifest: " + fifo + ": it is a FIFO, which would wait for a reader\n");
  EXPECT_EQ(report_value(r.out, "frames"), "3");
}

TEST(HeadlessPaths, ManifestThatCannotBeWrittenSaysWhy) {
  ScopedTempDir dir;
  const RunResult r = run_lit(dir, {lit_image, "3"}, {{"QUORIX_TIER2_MANIFEST", "/dev/full"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "[tier2] failed writing coverage manifest: /dev/full: No space left on device\n");
}

// /dev/null takes the picture and throws it away: the way to reach the
// input-frame arguments without keeping a picture.
TEST(HeadlessPaths, DevNullTakesThePictureBeforeTheInputArguments) {
  ScopedTempDir a, b;
  const RunResult thrown = run_lit(a, {lit_image, "10", "/dev/null", "5", "0x8"});
  const RunResult kept = run_lit(b, {lit_image, "10", "f.ppm", "5", "0x8"});
  ASSERT_EQ(thrown.code, 0) << thrown.err;
  ASSERT_EQ(kept.code, 0) << kept.err;
  EXPECT_EQ(thrown.err, "");
  EXPECT_EQ(thrown.out, kept.out);
}

// A FIFO named as the picture is refused before any frame runs, with the
// picture's exit code.
TEST(HeadlessPaths, PictureOnAFifoIsRefusedBeforeTheRun) {
  ScopedTempDir dir;
  const std::string fifo = dir.file("frame.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const RunResult r = run_lit(dir, {lit_image, "3", fifo});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.err, "unable to write frame: " + fifo + ": it is a FIFO, which would wait for a reader\n");
  EXPECT_EQ(r.out, "");
}

// Settings and arguments that the run does not take as given, as the user
// meets them: each said on standard error, the run going on.
TEST(HeadlessRunSettings, WhatIsNotTakenIsSaidAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    bool timed;  // the benchmark line comes, timing every frame from frame 0
    std::string err;
  };
  const Case cases[] = {
      {"negative benchmark start", {lit_image, "4"}, {{"TORNIK_BENCHMARK", "1"}, {"TORNIK_BENCHMARK_START", "-3"}}, true,
       "[headless] ignoring TORNIK_BENCHMARK_START=-3: not a frame number (0 or more, decimal); timing from frame 0\n"},
      {"benchmark start of 2^31", {lit_image, "4"}, {{"TORNIK_BENCHMARK", "1"}, {"TORNIK_BENCHMARK_START", "2147483648"}},
       false,
       "[headless] TORNIK_BENCHMARK_START=2147483648 is at or past the run's 4 frames: no frame is timed and no "
       "benchmark line is printed\n"},
      {"benchmark start past 64 bits",
       {lit_image, "4"},
       {{"TORNIK_BENCHMARK", "1"}, {"TORNIK_BENCHMARK_START", "9223372036854775808"}},
       false,
       "[headless] TORNIK_BENCHMARK_START=9223372036854775808 is at or past the run's 4 frames: no frame is timed "
       "and no benchmark line is printed\n"},
      {"benchmark start without the benchmark", {lit_image, "4"}, {{"TORNIK_BENCHMARK_START", "2"}}, false,
       "[headless] ignoring TORNIK_BENCHMARK_START=2: TORNIK_BENCHMARK is not on; nothing is timed\n"},
      {"trace switched off", {lit_image, "4"}, {{"TORNIK_FRAME_TRACE", "0"}}, false, ""},
      {"benchmark switched off", {lit_image, "4"}, {{"TORNIK_BENCHMARK", "off"}}, false, ""},
      {"switch not understood", {lit_image, "4"}, {{"TORNIK_BENCHMARK", "please"}}, true,
       "[headless] TORNIK_BENCHMARK=please is not understood (on: 1, yes, true, on; off: 0, no, false, off or "
       "empty): taken as on\n"},
      {"input frame without a mask", {lit_image, "4", "/dev/null", "2"}, {}, false,
       "[headless] ignoring input frame 2: no input mask follows it; nothing is pressed\n"},
      {"arguments after the mask", {lit_image, "4", "/dev/null", "2", "0x8", "more", "and more"}, {}, false,
       "[headless] ignoring 2 arguments after the input mask: \"more\" \"and more\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const RunResult r = run_lit(dir, c.args, c.env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(report_value(r.out, "frames"), "4") << r.out;
    EXPECT_EQ(report_value(r.out, "benchmark_frames"), c.timed ? "4" : "") << r.out;
  }
}

}  // namespace
