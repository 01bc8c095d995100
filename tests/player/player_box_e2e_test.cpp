// The player's message boxes end to end, on a test Xvfb of 1024 x 768: a box
// fits the screen, goes when the player goes, and a box that cannot come up
// does not keep the player from ending.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "player_process.h"
#include "support/cart_image.h"
#include "x11_windows.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::steady_clock;

const char* const caption = "TornikRecomp";

// SDL draws its X11 box with the server's core fonts (Debian's xfonts-base,
// which scripts/setup-build-test installs): without them no box can come up.
#define SKIP_WITHOUT_BOXES()                                                               \
  do {                                                                                     \
    if (!x11_windows_available()) GTEST_SKIP() << "built without the X client library";   \
    if (!fs::exists("/usr/share/fonts/X11/misc/fonts.dir"))                                \
      GTEST_SKIP() << "the X server has no core fonts (xfonts-base) to draw a box with"; \
  } while (0)

// The environment of a run whose messages go into boxes on `x`.
Env box_env(const VirtualDisplay& x) {
  return {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, video_asan_options()};
}

// Waits up to `limit` for the box: a window titled "TornikRecomp" that is
// not the player's own 768 x 672 one. Its geometry; none when the program
// ended first or the time ran out (`ended` says which).
bool wait_for_box(const VirtualDisplay& x, pid_t pid, seconds limit, X11Geometry* box, bool* ended) {
  *ended = false;
  const auto give_up = steady_clock::now() + limit;
  while (steady_clock::now() < give_up) {
    for (const X11Geometry& g : x11_window_geometries(x.display(), caption)) {
      if (g.width == 768 && g.height == 672) continue;
      *box = g;
      return true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      *ended = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool wait_until_no_box(const VirtualDisplay& x, seconds limit) {
  return wait_until([&] { return !x11_window_shown(x.display(), caption); }, limit);
}

// A refused image's box: the wrong digest's line (207 characters) and a long
// path are wrapped, so the box lies within the screen; standard error keeps
// each message as one line.
TEST(PlayerBoxes, RefusedImageBoxesFitTheScreen) {
  SKIP_WITHOUT_BOXES();
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const std::string other = dir.file("other.sfc");
  const std::vector<uint8_t> other_bytes(524288, 0x42);
  ASSERT_TRUE(write_file_bytes(other, other_bytes));
  const std::string deep = dir.file(std::string(200, 'd') + "/" + std::string(200, 'e') + ".sfc");
  struct Case {
    std::string image;
    std::string message;
  };
  const Case cases[] = {
      {other, "unsupported ROM; expected Voror Tornik (USA); SHA-256 of this image " + sha256_hex(other_bytes) +
                  ", expected " + sha256_hex(read_bytes(lit_image)) + ": " + other + "\n"},
      {deep, "unable to open ROM: No such file or directory: " + deep + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.substr(0, 80));
    const pid_t pid = spawn_in(dir, {player_program, c.image}, box_env(x));
    X11Geometry box;
    bool ended = false;
    const bool shown = wait_for_box(x, pid, seconds(60), &box, &ended);
    const std::string err = read_text(dir.file("stderr.txt"));
    ASSERT_TRUE(shown) << (ended ? "the program ended: " : "no box in time: ") << err;
    EXPECT_EQ(box.screen_width, 1024);
    EXPECT_EQ(box.screen_height, 768);
    EXPECT_GE(box.x, 0) << box.width;
    EXPECT_LE(box.x + box.width, box.screen_width) << box.width;
    EXPECT_GE(box.y, 0) << box.height;
    EXPECT_LE(box.y + box.height, box.screen_height) << box.height;
    EXPECT_EQ(err, c.message);
    EXPECT_TRUE(x11_close_window(x.display(), caption));
    EXPECT_EQ(wait_exit(pid, seconds(60)), 2);
  }
}

// The box is shown by a process of its own: it goes when the player is
// killed (kill -9 included), and a stop request takes it down and lets the
// player end as it would have once the box was closed.
TEST(PlayerBoxes, TheBoxGoesWithThePlayer) {
  SKIP_WITHOUT_BOXES();
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  struct Case {
    int signal;
    int code;  // the player's exit code; -1: killed
  };
  for (const Case c : {Case{SIGKILL, -1}, Case{SIGTERM, 2}, Case{SIGHUP, 2}}) {
    SCOPED_TRACE(strsignal(c.signal));
    ScopedTempDir dir;
    const std::string missing = dir.file("missing.sfc");
    const pid_t pid = spawn_in(dir, {player_program, missing}, box_env(x));
    X11Geometry box;
    bool ended = false;
    ASSERT_TRUE(wait_for_box(x, pid, seconds(60), &box, &ended)) << read_text(dir.file("stderr.txt"));
    kill(pid, c.signal);
    EXPECT_TRUE(wait_until_no_box(x, seconds(5))) << "the box outlived the player";
    EXPECT_EQ(wait_exit(pid, seconds(60)), c.code);
    EXPECT_EQ(read_text(dir.file("stderr.txt")), "unable to open ROM: No such file or directory: " + missing + "\n");
  }
}

// A stop request while the start-up warning's box is up takes the box down
// and ends the player before its frames run: nothing is stored, not even in
// the fallback file the warning names.
TEST(PlayerBoxes, AStopSignalWhileTheStartUpWarningIsUpEndsThePlayerBeforeItsFrames) {
  SKIP_WITHOUT_BOXES();
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  std::ofstream(dir.file("saves")) << "a file where the directory should be";
  Env env = box_env(x);
  env.push_back({"SDL_VIDEODRIVER", "x11"});
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, env);
  X11Geometry box;
  bool ended = false;
  ASSERT_TRUE(wait_for_box(x, pid, seconds(60), &box, &ended)) << read_text(dir.file("stderr.txt"));
  kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until_no_box(x, seconds(5))) << "the box outlived the player";
  EXPECT_EQ(wait_exit(pid, seconds(60)), 0);
  const std::string err = read_text(dir.file("stderr.txt"));
  const std::string warned = "Unable to write saves/save.srm: saves is not a directory; the save RAM will be kept in " +
                             fallback_save_file(dir) + " instead\n";
  const std::string stopped = "[player] stopped by SIGTERM\n";
  EXPECT_NE(err.find(warned), std::string::npos) << err;
  ASSERT_GE(err.size(), stopped.size()) << err;
  EXPECT_EQ(err.substr(err.size() - stopped.size()), stopped) << err;
  EXPECT_FALSE(fs::exists(fallback_save_file(dir)));
}

// An X server that takes connections but does not answer (stopped here):
// the box never comes up, and the player says so and ends by itself once
// its bound has passed. Nothing of the box shows up afterwards.
TEST(PlayerBoxes, ThePlayerEndsByItselfWhenItsBoxDoesNotComeUp) {
  SKIP_WITHOUT_BOXES();
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const std::string missing = dir.file("missing.sfc");
  ASSERT_EQ(kill(x.pid(), SIGSTOP), 0);
  const pid_t pid = spawn_in(dir, {player_program, missing}, box_env(x));
  const int code = wait_exit(pid, seconds(120));
  kill(x.pid(), SIGCONT);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(read_text(dir.file("stderr.txt")),
            "unable to open ROM: No such file or directory: " + missing +
                "\n[player] the message could not be shown in a box: it did not come up within 10 seconds\n");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(x11_window_shown(x.display(), caption));
}

// A start-up box with more notices than the screen holds: the load sets
// twelve files aside, each told on standard error; the box shows as many as
// fit with the line for the rest, and lies within the screen, its button
// with it (without the cut it would be some 950 pixels high).
TEST(PlayerBoxes, AStartUpBoxWithManyNoticesFitsTheScreen) {
  SKIP_WITHOUT_BOXES();
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  fs::create_directory(dir.file("saves"));
  const std::vector<uint8_t> sram(synthetic_sram_size(), 0x5a);
  ASSERT_TRUE(write_file_bytes(dir.file("saves/save.srm"), sram));
  constexpr int files = 12;
  for (int i = 0; i < files; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "saves/save.srm.0badf0%02d.tmp", i);
    ASSERT_TRUE(write_file_bytes(dir.file(name), sram));
    fs::last_write_time(dir.file(name), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  Env env = box_env(x);
  env.push_back({"SDL_VIDEODRIVER", "x11"});
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, env);
  X11Geometry box;
  bool ended = false;
  const bool shown = wait_for_box(x, pid, seconds(60), &box, &ended);
  const std::string err = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(shown) << (ended ? "the program ended: " : "no box in time: ") << err;
  size_t told = 0;
  for (size_t at = err.find("[saves] set aside "); at != std::string::npos; at = err.find("[saves] set aside ", at + 1))
    ++told;
  EXPECT_EQ(told, static_cast<size_t>(files)) << err;
  EXPECT_EQ(box.screen_height, 768);
  EXPECT_GE(box.y, 0) << box.height;
  EXPECT_LE(box.y + box.height, box.screen_height) << box.height;
  // Cut to the screen, not to one notice.
  EXPECT_GT(box.height, box.screen_height / 2);
  // Taken down by a stop request: the player ends before its frames.
  kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until_no_box(x, seconds(5))) << "the box outlived the player";
  EXPECT_EQ(wait_exit(pid, seconds(60)), 0);
}

// The box for a save that fails at the end comes up while the game's
// threads (sound, drawing) are still there, and the player waits for it.
TEST(PlayerBoxes, AFailedSaveAtTheEndIsShownInABox) {
  SKIP_WITHOUT_BOXES();
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  Env env = box_env(x);
  env.push_back({"SDL_VIDEODRIVER", "x11"});
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "4"});
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, env);
  // The game runs (its first save is written about a second in) when the
  // save folder is taken away.
  ASSERT_TRUE(wait_for_path(dir.file("saves/save.srm"), seconds(60))) << read_text(dir.file("stderr.txt"));
  fs::remove_all(dir.file("saves"));
  std::ofstream(dir.file("saves")) << "a file where the directory should be";
  X11Geometry box;
  bool ended = false;
  const bool shown = wait_for_box(x, pid, seconds(120), &box, &ended);
  const std::string err = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(shown) << (ended ? "the program ended: " : "no box in time: ") << err;
  // The save RAM went to the fallback file, which the box names as well.
  EXPECT_NE(err.find("Unable to write saves/save.srm: saves is not a directory; the save RAM is kept in " +
                     fallback_save_file(dir) + " instead\n"),
            std::string::npos)
      << err;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program did not wait for the box";
  EXPECT_TRUE(x11_close_window(x.display(), caption));
  EXPECT_EQ(wait_exit(pid, seconds(60)), 5);
  EXPECT_EQ(read_text(dir.file("stderr.txt")).find("[player]"), std::string::npos);
}

}  // namespace
