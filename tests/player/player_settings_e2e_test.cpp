// End-to-end runs of the test-only TornikRecomp build: settings and
// arguments that are not taken as given are said on standard error before
// anything else, and the coverage manifest never holds the end of a run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player_process.h"
#include "support/cart_image.h"

namespace {

// What the player says about its settings comes first, before the image is
// even looked at.
TEST(PlayerSettingsRun, SettingsNotTakenAreSaidAtStart) {
  ScopedTempDir dir;
  const std::string missing = dir.file("missing.sfc");
  const ProgramRun r = run_in(dir, {missing, "300", "frame.ppm"},
                              {{"TORNIK_BENCHMARK_SECONDS", "0x10"},
                               {"TORNIK_FPS_STATS", "sometimes"},
                               {"TORNIK_INPUT_FRAME", "-1"},
                               {"TORNIK_NO_MESSAGE_BOXES", "0"}});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "[player] ignoring TORNIK_BENCHMARK_SECONDS=0x10: not a decimal number of seconds (such as 2 or 0.5); the "
            "run has no time limit\n"
            "[player] TORNIK_FPS_STATS=sometimes is not understood (on: 1, yes, true, on; off: 0, no, false, off or "
            "empty): taken as on, the [fps] line is printed at the end\n"
            "[player] ignoring TORNIK_INPUT_FRAME=-1: not a frame number (0 or more, decimal); nothing is pressed\n"
            "[player] ignoring 2 arguments after the image path: \"300\" \"frame.ppm\" (the player takes only the "
            "image)\n"
            "unable to open ROM: No such file or directory: " +
                missing + "\n");

  ScopedTempDir other;
  const ProgramRun m = run_in(other, {other.file("missing.sfc")},
                              {{"TORNIK_BENCHMARK_SECONDS", "-1"}, {"TORNIK_INPUT_MASK", "0x8"}});
  EXPECT_EQ(m.code, 2);
  EXPECT_EQ(m.err.substr(0, m.err.find("unable to open ROM")),
            "[player] ignoring TORNIK_BENCHMARK_SECONDS=-1: not above 0 seconds; the run has no time limit\n"
            "[player] ignoring TORNIK_INPUT_MASK=0x8: TORNIK_INPUT_FRAME is not set; nothing is pressed\n");
}

// Arguments after the image do not stop the game; a manifest on a FIFO that
// no one reads is refused at the end, which comes as it would have.
TEST(PlayerSettingsRun, ExtraArgumentsAndAManifestOnAFifoDoNotStopTheRun) {
  ScopedTempDir dir;
  const std::string fifo = dir.file("manifest.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ProgramRun r = run_in(dir, {lit_image, "--fullscreen"},
                              {{"SDL_VIDEODRIVER", "offscreen"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"TORNIK_BENCHMARK_SECONDS", "0.2"},
                               {"QUORIX_TIER2_MANIFEST", fifo},
                               video_asan_options()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("[player] ignoring 1 argument after the image path: \"--fullscreen\" (the player takes only "
                        "the image)\n",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(lines_starting(r.err, "[fps] ").size(), 1u) << r.err;
  EXPECT_NE(r.err.find("[tier2] cannot write coverage manifest: " + fifo +
                       ": it is a FIFO, which would wait for a reader\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("saves/save.srm")));
}

}  // namespace
