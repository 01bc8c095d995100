// End-to-end runs of the test-only TornikRecomp build on the synthetic
// cartridge. Each case runs the program as its own process in its own
// temporary directory; cases that open the window start their own Xvfb
// server (it picks a free display itself) and use SDL's dummy sound driver.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "core/sha256.h"
#include "runtime/runtime.h"
#include "support/cart_image.h"
#include "x11_windows.h"

namespace {

namespace fs = std::filesystem;

const char* const player_program = TORNIK_PLAYER_LIT;
const char* const lit_image = TORNIK_SYNTHETIC_LIT_IMAGE;

using Env = std::vector<std::pair<std::string, std::string>>;

// Variables that would change a run; each case sets only what it needs.
const char* const run_variables[] = {
    "TORNIK_BENCHMARK_SECONDS", "TORNIK_FPS_STATS",      "TORNIK_INPUT_FRAME",   "TORNIK_INPUT_MASK",
    "TORNIK_SCHED_TRACE",       "QUORIX_FPS",            "QUORIX_MSU1",          "QUORIX_AUDIO_STATS",
    "QUORIX_TIER2_MANIFEST",    "QUORIX_TIER2_JOURNAL",  "QUORIX_TIER2_VERBOSE", "QUORIX_PPU_HEARTBEAT",
    "QUORIX_DMA_LOG",           "QUORIX_WRAM_TRACE_FILE", "DISPLAY",             "WAYLAND_DISPLAY",
    "SDL_VIDEODRIVER",          "SDL_AUDIODRIVER",       "TORNIK_NO_MESSAGE_BOXES",
};

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

// The number after "name=" in a line; -1 when absent.
double field(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return -1.0;
  return std::strtod(line.c_str() + at + name.size() + 2, nullptr);
}

// Starts `argv` in `dir` with the run variables cleared and `env` set,
// standard output and error going to files in `dir`.
pid_t spawn_in(const ScopedTempDir& dir, const std::vector<std::string>& argv, const Env& env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.path().c_str()) != 0) _exit(126);
  for (const char* v : run_variables) unsetenv(v);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
  execv(args[0], args.data());
  _exit(127);
}

// Waits for `pid` up to `limit`; the exit code, or -1 (killed after the
// limit, or ended by a signal).
int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
};

ProgramRun run_in(const ScopedTempDir& dir, const std::vector<std::string>& args, const Env& env) {
  std::vector<std::string> argv{player_program};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun r;
  r.code = wait_exit(spawn_in(dir, argv, env), std::chrono::seconds(180));
  r.out = read_text(dir.file("stdout.txt"));
  r.err = read_text(dir.file("stderr.txt"));
  return r;
}

// An Xvfb server of this test, on the display it chose (-displayfd).
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::vector<uint8_t> read_bytes(const std::string& path) {
  const std::string text = read_text(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[32];
  sha256_digest(bytes.data(), bytes.size(), digest);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// The save-RAM size the runtime gives the synthetic cartridge.
uint32_t synthetic_sram_size() {
  std::ifstream in(lit_image, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(image.size(), 524288u);
  testing::internal::CaptureStdout();
  const bool started = runtime_init(image.data(), static_cast<uint32_t>(image.size())) != nullptr;
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(started);
  return bus_state.bus_sram_size;
}

// Under the sanitizers, leak checking is left to the runs that start no video
// driver: SDL's X11 start-up initialises D-Bus, and its probing of the other
// drivers loads libraries, that keep allocations SDL never asks them to
// release.
std::pair<std::string, std::string> video_asan_options() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS",
          (inherited != nullptr && inherited[0] != '\0' ? std::string(inherited) + ":" : "") + "detect_leaks=0"};
}

// The environment of a run with a window. Its messages stay on standard
// error: a message box would wait for a click that no test gives.
Env window_env(const VirtualDisplay& x) {
  return {{"DISPLAY", x.display()},
          {"SDL_VIDEODRIVER", "x11"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"TORNIK_NO_MESSAGE_BOXES", "1"},
          video_asan_options()};
}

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

TEST(PlayerRun, StopSignalsEndTheLoopAndWriteTheSaveFile) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    ScopedTempDir dir;
    Env env = window_env(x);
    env.push_back({"TORNIK_FPS_STATS", "1"});
    const pid_t pid = spawn_in(dir, {player_program, lit_image}, env);
    // The handlers are in place before the saves directory is made.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::is_directory(dir.file("saves")) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, sig);
    const int code = wait_exit(pid, std::chrono::seconds(120));
    const std::string err = read_text(dir.file("stderr.txt"));
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(lines_starting(err, "[fps] ").size(), 1u) << err;
    EXPECT_TRUE(fs::exists(dir.file("saves/save.srm"))) << err;
  }
}

// A run stopped by a signal (a logout, a service stop) may have no one left
// to close a box: a save that fails at the end is told on standard error
// only, and the program ends by itself.
TEST(PlayerRun, AfterAStopSignalAFailedSaveShowsNoBox) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const Env env = {{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
                   video_asan_options()};
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, env);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::is_directory(dir.file("saves")) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The save folder is taken away while the program runs.
  fs::remove_all(dir.file("saves"));
  std::ofstream(dir.file("saves")) << "a file where the directory should be";
  kill(pid, SIGTERM);
  const int code = wait_exit(pid, std::chrono::seconds(60));
  const std::string err = read_text(dir.file("stderr.txt"));
  EXPECT_EQ(code, 5) << err;
  EXPECT_NE(err.find("Unable to write saves/save.srm: saves is not a directory\n"), std::string::npos) << err;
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
  // naming what is in the way.
  const size_t warning =
      r.err.find("Unable to write saves/save.srm: saves is not a directory; progress will not be saved\n");
  const size_t stats = r.err.find("[fps] ");
  ASSERT_NE(warning, std::string::npos) << r.err;
  ASSERT_NE(stats, std::string::npos) << r.err;
  EXPECT_LT(warning, stats) << r.err;
  EXPECT_NE(r.err.find("Unable to write saves/save.srm: saves is not a directory\n", stats), std::string::npos)
      << r.err;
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
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(save) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
  EXPECT_EQ(r.err, "unable to open ROM: No such file or directory\n\n" + missing + "\n");

  // An image of the right size whose digest is not the accepted one: its
  // own digest stands beside the expected one.
  const std::string other = dir.file("other.sfc");
  const std::vector<uint8_t> other_bytes(524288, 0x42);
  ASSERT_TRUE(write_file_bytes(other, other_bytes));
  r = run_in(dir, {other}, {});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "unsupported ROM; expected Voror Tornik (USA); SHA-256 of this image " + sha256_hex(other_bytes) +
                       ", expected " + sha256_hex(read_bytes(lit_image)) + "\n\n" + other + "\n");

  // A directory and a FIFO are not files that can be opened as an image.
  const std::string fifo = dir.file("image.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.path(), fifo}) {
    r = run_in(dir, {path}, {});
    EXPECT_EQ(r.code, 2) << path;
    EXPECT_EQ(r.err, "unable to open ROM: not a regular file\n\n" + path + "\n");
  }

  // A long path is carried whole into the message.
  const std::string deep = dir.file(std::string(200, 'd') + "/" + std::string(200, 'e') + ".sfc");
  r = run_in(dir, {deep}, {});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "unable to open ROM: No such file or directory\n\n" + deep + "\n");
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
  // SDL's X11 box now and then fails to come up on a heavily loaded test
  // machine (the player then says so on standard error and ends): such a
  // try is made again, up to three times in all.
  const std::string no_box = "[player] the message could not be shown in a box: ";
  for (int attempt = 1;; ++attempt) {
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
    const std::string message = "unable to open ROM: No such file or directory\n\n" + missing + "\n";
    const std::string err = read_text(dir.file("stderr.txt"));
    if (!shown && ended == pid && attempt < 3 && err.rfind(message + no_box, 0) == 0) continue;
    EXPECT_TRUE(shown) << err;
    if (!shown) {
      if (ended == 0) wait_exit(pid, std::chrono::seconds(5));
      return;
    }
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program did not wait for the box";
    // Already on standard error while the box is up.
    EXPECT_EQ(err, message);
    EXPECT_TRUE(x11_close_window(x.display(), "TornikRecomp"));
    EXPECT_EQ(wait_exit(pid, std::chrono::seconds(60)), 2);
    return;
  }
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
    EXPECT_EQ(read_text(dir.file("stderr.txt")), "unable to open ROM: No such file or directory\n\n" + missing + "\n");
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

TEST(PlayerRun, NoDisplayEndsWithCode4AndWritesNoSaveFile) {
  ScopedTempDir dir;
  const ProgramRun r = run_in(dir, {lit_image}, {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("saves/save.srm")));
}

}  // namespace
