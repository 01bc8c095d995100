// End-to-end runs of the test-only TornikRecomp build on the synthetic
// cartridge. Each case runs the program as its own process in its own
// temporary directory; cases that open the window start their own Xvfb
// server (it picks a free display itself) and use SDL's dummy sound driver.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(PlayerRun, BenchmarkSecondsEndsNormallyWithStatisticsAndSaveFile) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "2"});
  const ProgramRun r = run_in(dir, {lit_image}, env);
  ASSERT_EQ(r.code, 0) << r.err;

  const std::vector<std::string> fps = lines_starting(r.err, "[fps] ");
  ASSERT_EQ(fps.size(), 1u) << r.err;
  const std::string& line = fps[0];
  // The fields are sane and agree with each other; how fast the machine ran
  // is left to measurements (a loaded machine may run far slower).
  const double frames = field(line, "frames"), seconds = field(line, "seconds"), rate = field(line, "fps");
  EXPECT_GE(frames, 1.0) << line;
  EXPECT_GE(seconds, 2.0) << line;  // the loop ends only once the time has passed
  EXPECT_GT(rate, 0.0) << line;
  EXPECT_NEAR(frames / seconds, rate, 0.01) << line;
  const double min_ms = field(line, "min_interval_ms"), avg_ms = field(line, "average_interval_ms"),
               max_ms = field(line, "max_interval_ms");
  EXPECT_GE(min_ms, 0.0) << line;
  EXPECT_LE(min_ms, avg_ms) << line;
  EXPECT_LE(avg_ms, max_ms) << line;
  EXPECT_GE(field(line, "long_intervals"), 0.0) << line;
  EXPECT_LT(field(line, "long_intervals"), frames) << line;
  EXPECT_GT(field(line, "average_work_ms"), 0.0) << line;
  EXPECT_LE(field(line, "average_work_ms"), field(line, "max_work_ms")) << line;

  const std::string save = dir.file("saves/save.srm");
  ASSERT_TRUE(fs::exists(save));
  const uint32_t sram_size = synthetic_sram_size();
  EXPECT_EQ(sram_size, 8192u);
  EXPECT_EQ(fs::file_size(save), sram_size);
  // The cartridge's NMI handler keeps its frame count at save-RAM offset 0:
  // the file holds the save RAM as the run left it.
  const std::string saved = read_text(save);
  ASSERT_GE(saved.size(), 2u);
  const unsigned count = static_cast<uint8_t>(saved[0]) | static_cast<uint8_t>(saved[1]) << 8;
  EXPECT_GT(count, 0u);
  EXPECT_FALSE(fs::exists(dir.file("saves/save.srm.tmp")));
}

struct StopSignal {
  int signal;
  const char* line;  // what the player says when it stops for it
};
const StopSignal stop_signals[] = {
    {SIGINT, "[player] stopped by SIGINT\n"},
    {SIGTERM, "[player] stopped by SIGTERM\n"},
    {SIGHUP, "[player] stopped by SIGHUP\n"},
};

TEST(PlayerRun, StopSignalsEndTheLoopAndWriteTheSaveFile) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  for (const StopSignal& stop : stop_signals) {
    SCOPED_TRACE(strsignal(stop.signal));
    ScopedTempDir dir;
    Env env = window_env(x);
    env.push_back({"TORNIK_FPS_STATS", "1"});
    const pid_t pid = spawn_in(dir, {player_program, lit_image}, env);
    // The frame loop runs once the game's save RAM has been written.
    ASSERT_TRUE(wait_for_path(dir.file("saves/save.srm"), std::chrono::seconds(60)))
        << read_text(dir.file("stderr.txt"));
    kill(pid, stop.signal);
    const int code = wait_exit(pid, std::chrono::seconds(120));
    const std::string err = read_text(dir.file("stderr.txt"));
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(err.find(stop.line), std::string::npos) << err;
    // The run ended as a run ends: the statistics, then the save RAM stored.
    EXPECT_EQ(lines_starting(err, "[fps] ").size(), 1u) << err;
    EXPECT_LT(err.find(stop.line), err.find("[fps] ")) << err;
    EXPECT_EQ(fs::file_size(dir.file("saves/save.srm")), 8192u) << err;
  }
}

// A display server that takes the connection and never answers holds SDL
// while it opens the window: a stop signal then ends the player at once,
// with the same line, and with nothing of the game run, nothing is stored.
TEST(PlayerRun, AStopSignalWhileTheWindowOpensEndsThePlayerAtOnce) {
  for (const StopSignal& stop : stop_signals) {
    SCOPED_TRACE(strsignal(stop.signal));
    SilentDisplayServer server;
    ASSERT_FALSE(server.display().empty()) << "no free port for a display server";
    ScopedTempDir dir;
    fs::create_directory(dir.file("saves"));
    const std::vector<uint8_t> kept(8192, 0x5a);
    ASSERT_TRUE(write_file_bytes(dir.file("saves/save.srm"), kept));
    const Env env = {{"DISPLAY", server.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
                     {"TORNIK_NO_MESSAGE_BOXES", "1"}, video_asan_options()};
    const pid_t pid = spawn_in(dir, {player_program, lit_image}, env);
    ASSERT_TRUE(server.wait_for_client(std::chrono::seconds(60))) << read_text(dir.file("stderr.txt"));
    kill(pid, stop.signal);
    const int code = wait_exit(pid, std::chrono::seconds(30));
    const std::string err = read_text(dir.file("stderr.txt"));
    EXPECT_EQ(code, 0) << err;
    EXPECT_TRUE(err.size() >= std::strlen(stop.line) && err.substr(err.size() - std::strlen(stop.line)) == stop.line)
        << err;
    EXPECT_EQ(read_bytes(dir.file("saves/save.srm")), kept);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.file("saves"))) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"save.srm"});
  }
}

// A run stopped by a signal (a logout, a service stop) may have no one left
// to close a box: a save that fails at the end is told on standard error
// only, naming the file that keeps the save RAM instead, and the program
// ends by itself.
TEST(PlayerRun, AfterAStopSignalAFailedSaveShowsNoBox) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const Env env = {{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
                   video_asan_options()};
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, env);
  // The frame loop runs once the game's save RAM has been written.
  ASSERT_TRUE(wait_for_path(dir.file("saves/save.srm"), std::chrono::seconds(60)))
      << read_text(dir.file("stderr.txt"));
  // The save folder is taken away while the program runs.
  fs::remove_all(dir.file("saves"));
  std::ofstream(dir.file("saves")) << "a file where the directory should be";
  kill(pid, SIGTERM);
  const int code = wait_exit(pid, std::chrono::seconds(60));
  const std::string err = read_text(dir.file("stderr.txt"));
  EXPECT_EQ(code, 5) << err;
  EXPECT_NE(err.find("Unable to write saves/save.srm: saves is not a directory; the save RAM is kept in " +
                     fallback_save_file(dir) + " instead\n"),
            std::string::npos)
      << err;
}

TEST(PlayerRun, UnwritableSaveFileEndsWithCode5) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  std::ofstream(dir.file("saves")) << "a file where the directory should be";
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "0.2"});
  const ProgramRun r = run_in(dir, {lit_image}, env);
  EXPECT_EQ(r.code, 5) << r.err;
  // Warned at the start, before any frame ran, and told again at the end,
  // naming what is in the way and the file that keeps the save RAM instead.
  const std::string fallback = fallback_save_file(dir);
  const size_t warning = r.err.find("Unable to write saves/save.srm: saves is not a directory; the save RAM will be "
                                    "kept in " + fallback + " instead\n");
  const size_t stats = r.err.find("[fps] ");
  ASSERT_NE(warning, std::string::npos) << r.err;
  ASSERT_NE(stats, std::string::npos) << r.err;
  EXPECT_LT(warning, stats) << r.err;
  EXPECT_NE(r.err.find("Unable to write saves/save.srm: saves is not a directory; the save RAM is kept in " +
                           fallback + " instead\n",
                       stats),
            std::string::npos)
      << r.err;
  EXPECT_EQ(fs::file_size(fallback), 8192u);
  EXPECT_EQ(lines_starting(r.err, "[fps] ").size(), 1u) << r.err;
}

// The synthetic cartridge changes its save RAM every frame: the file is
// written while the player runs, so a run that is killed keeps its progress.
TEST(PlayerRun, SaveRamChangesReachTheFileWhileRunning) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, window_env(x));
  const std::string save = dir.file("saves/save.srm");
  wait_for_path(save, std::chrono::seconds(120));
  kill(pid, SIGKILL);
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(60)), -1);
  ASSERT_TRUE(fs::exists(save)) << read_text(dir.file("stderr.txt"));
  const std::string saved = read_text(save);
  ASSERT_EQ(saved.size(), 8192u);
  const unsigned count = static_cast<uint8_t>(saved[0]) | static_cast<uint8_t>(saved[1]) << 8;
  EXPECT_GT(count, 0u);
  EXPECT_FALSE(fs::exists(dir.file("saves/save.srm.tmp")));
}

TEST(PlayerRun, WithoutAnImagePathPrintsUsageAndEndsWithCode1) {
  ScopedTempDir dir;
  const ProgramRun r = run_in(dir, {}, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "usage: TornikRecomp <Voror Tornik (USA).sfc>\n");
  EXPECT_FALSE(fs::exists(dir.file("saves")));
}

TEST(PlayerRun, RejectedImageShowsTheErrorAndPathAndEndsWithCode2) {
  ScopedTempDir dir;
  const std::string missing = dir.file("no such image.sfc");
  ProgramRun r = run_in(dir, {missing}, {});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "unable to open ROM: No such file or directory: " + missing + "\n");

  // An image of the right size whose digest is not the accepted one: its
  // own digest stands beside the expected one.
  const std::string other = dir.file("other.sfc");
  const std::vector<uint8_t> other_bytes(524288, 0x42);
  ASSERT_TRUE(write_file_bytes(other, other_bytes));
  r = run_in(dir, {other}, {});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "unsupported ROM; expected Voror Tornik (USA); SHA-256 of this image " + sha256_hex(other_bytes) +
                       ", expected " + sha256_hex(read_bytes(lit_image)) + ": " + other + "\n");

  // A directory and a FIFO are not files that can be opened as an image.
  const std::string fifo = dir.file("image.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.path(), fifo}) {
    r = run_in(dir, {path}, {});
    EXPECT_EQ(r.code, 2) << path;
    EXPECT_EQ(r.err, "unable to open ROM: not a regular file: " + path + "\n");
  }

  // A long path is carried whole into the message.
  const std::string deep = dir.file(std::string(200, 'd') + "/" + std::string(200, 'e') + ".sfc");
  r = run_in(dir, {deep}, {});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "unable to open ROM: No such file or directory: " + deep + "\n");
  EXPECT_FALSE(fs::exists(dir.file("saves")));
}

// An image that passes the digest check but whose board the runtime does not
// support: the reason is in the message on standard error (and so in the
// box, which shows the same text); the loader's own line stays on standard
// output. Nothing of the saves is touched.
TEST(PlayerRun, ARuntimeThatDoesNotStartSaysWhyAndEndsWithCode3) {
  ScopedTempDir dir;
  const std::string board_image = TORNIK_SYNTHETIC_BOARD_IMAGE;
  const int code = wait_exit(spawn_in(dir, {TORNIK_PLAYER_BOARD, board_image}, {}), std::chrono::seconds(60));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(read_text(dir.file("stderr.txt")),
            "Unable to initialize the SNES runtime: unsupported NEC DSP board (map=21, cartridge type=03)\n");
  EXPECT_EQ(read_text(dir.file("stdout.txt")),
            "Failed to load rom: unsupported NEC DSP board (map=21, cartridge type=03)\n");
  EXPECT_FALSE(fs::exists(dir.file("saves")));
}

// Without a display SDL would fall back to a driver that shows nothing: the
// player refuses that unless the user named the driver.
TEST(PlayerRun, NoDisplayWithoutANamedDriverSaysSoAndEndsWithCode4) {
  ScopedTempDir dir;
  const ProgramRun r = run_in(dir, {lit_image}, {{"SDL_AUDIODRIVER", "dummy"}, video_asan_options()});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("No display: TornikRecomp needs a graphical session (DISPLAY or WAYLAND_DISPLAY set), "
                       "or a video driver named in SDL_VIDEODRIVER\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.file("saves/save.srm")));

  ScopedTempDir named;
  const ProgramRun n = run_in(named, {lit_image},
                              {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"},
                               {"TORNIK_BENCHMARK_SECONDS", "0.2"}, video_asan_options()});
  EXPECT_EQ(n.code, 0) << n.err;
  EXPECT_TRUE(fs::exists(named.file("saves/save.srm")));
}

// Where there is a display, a message is also shown in a box, which holds the
// program until it is closed; the refused image never opens the game's
// window, so the window titled "TornikRecomp" is the box.
TEST(PlayerRun, MessagesAreShownInABoxWhereThereIsADisplay) {
  if (!x11_windows_available()) GTEST_SKIP() << "built without the X client library";
  // SDL draws its X11 box with the server's core fonts (Debian's xfonts-base,
  // which scripts/setup-build-test installs); without them no box can be
  // shown, and the program rightly ends with its message on standard error.
  if (!fs::exists("/usr/share/fonts/X11/misc/fonts.dir"))
    GTEST_SKIP() << "the X server has no core fonts (xfonts-base) to draw a message box with";
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const std::string missing = dir.file("missing.sfc");
  const pid_t pid = spawn_in(dir, {player_program, missing},
                             {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, video_asan_options()});
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool shown = false;
  int status = 0;
  pid_t ended = 0;
  while (!shown && ended == 0 && std::chrono::steady_clock::now() < give_up) {
    shown = x11_window_shown(x.display(), "TornikRecomp");
    if (!shown) {
      ended = waitpid(pid, &status, WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const std::string err = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(shown) << err;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program did not wait for the box";
  // Already on standard error while the box is up.
  EXPECT_EQ(err, "unable to open ROM: No such file or directory: " + missing + "\n");
  EXPECT_TRUE(x11_close_window(x.display(), "TornikRecomp"));
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(60)), 2);
}

// No box where nobody could see one or the user asked for none: the
// program ends by itself, its message on standard error.
TEST(PlayerRun, NoBoxWithoutADisplayOrWhenSwitchedOff) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const Env cases[] = {
      {},
      {{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "offscreen"}},
      {{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "dummy"}},
      {{"DISPLAY", x.display()}, {"TORNIK_NO_MESSAGE_BOXES", "1"}},
  };
  for (const Env& env : cases) {
    SCOPED_TRACE(env.empty() ? std::string("no display") : env.back().first + "=" + env.back().second);
    ScopedTempDir dir;
    const std::string missing = dir.file("missing.sfc");
    Env with = env;
    with.push_back(video_asan_options());
    const int code = wait_exit(spawn_in(dir, {player_program, missing}, with), std::chrono::seconds(60));
    EXPECT_EQ(code, 2);
    EXPECT_EQ(read_text(dir.file("stderr.txt")), "unable to open ROM: No such file or directory: " + missing + "\n");
  }
}

// A leftover directory where an earlier version wrote its temporary file
// does not stop the saves; a directory where the save file goes is named at
// start, and the save RAM is kept in saves/save.srm.tmp.
TEST(PlayerRun, LeftoversAndObstaclesInTheSaveFolder) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  fs::create_directories(dir.file("saves/save.srm.tmp/inside"));
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "0.3"});
  ProgramRun r = run_in(dir, {lit_image}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("saves/"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(dir.file("saves/save.srm")), 8192u);

  fs::remove_all(dir.file("saves"));
  fs::create_directories(dir.file("saves/save.srm/inside"));
  r = run_in(dir, {lit_image}, env);
  EXPECT_EQ(r.code, 5) << r.err;
  const size_t warning = r.err.find(
      "saves/save.srm is a directory: the save RAM will be kept in saves/save.srm.tmp until it is removed\n");
  const size_t stats = r.err.find("[fps] ");
  ASSERT_NE(warning, std::string::npos) << r.err;
  EXPECT_LT(warning, stats) << r.err;
  EXPECT_NE(r.err.find("Unable to write saves/save.srm: Is a directory (the new save RAM is kept in "
                       "saves/save.srm.tmp)\n",
                       stats),
            std::string::npos)
      << r.err;
  EXPECT_EQ(fs::file_size(dir.file("saves/save.srm.tmp")), 8192u);
}

// Save files of the wrong size, as a user meets them: a short one says the
// sizes; a long one says the rest is not used and is kept as the backup.
TEST(PlayerRun, SaveFilesOfTheWrongSize) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "0.3"});

  ScopedTempDir short_dir;
  fs::create_directory(short_dir.file("saves"));
  ASSERT_TRUE(write_file_bytes(short_dir.file("saves/save.srm"), std::vector<uint8_t>(100, 7)));
  ProgramRun r = run_in(short_dir, {lit_image}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Error reading saves/save.srm: 100 bytes found, 8192 expected; the rest of the save RAM is "
                       "left as it was\n"),
            std::string::npos)
      << r.err;

  ScopedTempDir long_dir;
  fs::create_directory(long_dir.file("saves"));
  const std::vector<uint8_t> big(16384, 9);
  ASSERT_TRUE(write_file_bytes(long_dir.file("saves/save.srm"), big));
  r = run_in(long_dir, {lit_image}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("[saves] saves/save.srm: 16384 bytes found, 8192 expected; the first 8192 are loaded, the "
                       "rest is not used (the whole file is kept as the backup at the next save)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_bytes(long_dir.file("saves/save.srm.bak")), big);
  EXPECT_EQ(fs::file_size(long_dir.file("saves/save.srm")), 8192u);
}

// A display that is set but cannot be reached is named, with SDL's reason,
// whether SDL chose its driver itself or was told which; the text for a
// missing graphical session is for runs where no display is set at all.
TEST(PlayerRun, ADisplayThatCannotBeReachedIsNamedWithSdlsReason) {
  // An X display number with no server: neither its socket nor its lock.
  int n = 97;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
    ++n;
  const std::string display = ":" + std::to_string(n);
  struct Case {
    Env env;
    std::string named;  // how the message names the display
  };
  const Case cases[] = {
      {{{"DISPLAY", display}}, "DISPLAY=" + display},
      {{{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}}, "DISPLAY=" + display},
      {{{"WAYLAND_DISPLAY", "tornik-no-such-display"}}, "WAYLAND_DISPLAY=tornik-no-such-display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    ScopedTempDir dir;
    Env env = c.env;
    env.push_back({"SDL_AUDIODRIVER", "dummy"});
    env.push_back(video_asan_options());
    const ProgramRun r = run_in(dir, {lit_image}, env);
    EXPECT_EQ(r.code, 4) << r.err;
    const std::vector<std::string> told = lines_starting(r.err, "No display: ");
    ASSERT_EQ(told.size(), 1u) << r.err;
    const std::string head = "No display: TornikRecomp could not open " + c.named + " (SDL: ";
    EXPECT_EQ(told[0].substr(0, head.size()), head);
    EXPECT_GT(told[0].size(), head.size() + 1);  // SDL's reason is not empty
    EXPECT_EQ(told[0].back(), ')');
    EXPECT_FALSE(fs::exists(dir.file("saves/save.srm")));
  }
}

// TORNIK_BOX_PROCESS in the environment, with a pipe on descriptor 3 (as a
// build tool's job server hands its children), does not turn the player
// into a box process, whatever its standard input holds: the variable is
// ignored with one line, and the image runs.
TEST(PlayerRun, ABoxProcessVariableFromTheEnvironmentIsIgnored) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string value;
    bool report_end;     // descriptor 3 is the pipe's write end (else its read end)
    std::string input;   // standard input: a socket holding this; empty: /dev/null
  };
  const Case cases[] = {
      {"3", false, ""},
      {"3", true, "ea box's text"},
      {key, true, key + "ea box's text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + (c.input.empty() ? " with /dev/null" : " with a socket"));
    ScopedTempDir dir;
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    int input = -1;
    int text[2] = {-1, -1};
    if (c.input.empty()) {
      input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, text), 0);
      ASSERT_EQ(write(text[0], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
      input = text[1];
    }
    ASSERT_GE(input, 0);
    const Env env = {{"TORNIK_BOX_PROCESS", c.value},    {"SDL_VIDEODRIVER", "offscreen"},
                     {"SDL_AUDIODRIVER", "dummy"},       {"TORNIK_BENCHMARK_SECONDS", "0.3"},
                     video_asan_options()};
    const pid_t pid =
        spawn_in(dir, {player_program, lit_image}, env, {{0, input}, {3, c.report_end ? channel[1] : channel[0]}});
    const int code = wait_exit(pid, std::chrono::seconds(180));
    for (int fd : {channel[0], channel[1], text[0], text[1]})
      if (fd >= 0) close(fd);
    if (c.input.empty()) close(input);
    const std::string err = read_text(dir.file("stderr.txt"));
    EXPECT_EQ(code, 0) << err;
    const std::string ignored = "[player] ignoring TORNIK_BOX_PROCESS=" + c.value +
                                ": only a message-box process that the player starts itself takes it; the program "
                                "runs as usual\n";
    EXPECT_EQ(err.substr(0, ignored.size()), ignored);
    EXPECT_EQ(lines_starting(err, "[fps] ").size(), 1u) << err;
    EXPECT_EQ(fs::file_size(dir.file("saves/save.srm")), 8192u) << err;
  }
}

TEST(PlayerRun, NoDisplayEndsWithCode4AndWritesNoSaveFile) {
  ScopedTempDir dir;
  const ProgramRun r = run_in(dir, {lit_image}, {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("saves/save.srm")));
}

}  // namespace
