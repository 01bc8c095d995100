// Running the test-only TornikRecomp build as its own process from a test.

#include "player_process.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/bus.h"
#include "core/sha256.h"
#include "player/saves.h"
#include "runtime/runtime.h"

// Both paths come from build-time macros, so tests run the player and image that the build
// produced.
const char* const player_program = TORNIK_PLAYER_LIT;
const char* const lit_image = TORNIK_SYNTHETIC_LIT_IMAGE;

namespace {

// Variables that would change a run; each case sets only what it needs.
const char* const run_variables[] = {
    "TORNIK_BENCHMARK_SECONDS", "TORNIK_FPS_STATS",      "TORNIK_INPUT_FRAME",   "TORNIK_INPUT_MASK",
    "TORNIK_SCHED_TRACE",       "QUORIX_FPS",            "QUORIX_MSU1",          "QUORIX_AUDIO_STATS",
    "QUORIX_TIER2_MANIFEST",    "QUORIX_TIER2_JOURNAL",  "QUORIX_TIER2_VERBOSE", "QUORIX_PPU_HEARTBEAT",
    "QUORIX_DMA_LOG",           "QUORIX_WRAM_TRACE_FILE", "DISPLAY",             "WAYLAND_DISPLAY",
    "SDL_VIDEODRIVER",          "SDL_AUDIODRIVER",       "TORNIK_NO_MESSAGE_BOXES", "TORNIK_BOX_PROCESS",
};

}  // namespace

// When the file cannot be opened, the iterators meet at once and the result is an empty string,
// not an error.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A line shorter than the prefix compares unequal, so it is skipped; for example, with prefix
// "fps", the line "fp" is dropped and "fps avg=60" is kept.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

// The leading space in the search stops a name from matching inside a longer one, so "fps" does
// not match " avg_fps=". In "stats fps=59.9 late=2", the position of " fps=" plus 3 + 2 lands on
// "59.9". strtod stops at the next space, and -1 means the name is absent.
double field(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return -1.0;
  return std::strtod(line.c_str() + at + name.size() + 2, nullptr);
}

std::string run_home(const ScopedTempDir& dir) { return dir.file("home"); }

// The player is expected to name its fallback save file from its resolved working folder, so the
// same path is rebuilt here under the run's own home.
std::string fallback_save_file(const ScopedTempDir& dir) {
  // The player names its save folder by the working folder the system gives
  // it, links resolved.
  const std::string saves = (std::filesystem::canonical(dir.path()) / "saves").string();
  return saves_fallback_path(run_home(dir) + "/.local/share/TornikRecomp", "voror_tornik", saves);
}

// The parent gets the child's pid at once. In the child, exit code 126 means setup failed and 127
// means execv failed, so the exit code shows which step broke. The argument pointers point into
// argv, which stays alive until exec.
pid_t spawn_in(const ScopedTempDir& dir, const std::vector<std::string>& argv, const Env& env,
               const Descriptors& fds) {
  // The run's own home, data and temporary folders, so that nothing a run
  // keeps outside its working directory reaches the real ones.
  const std::string home = run_home(dir), temp = dir.file("tmp");
  mkdir(home.c_str(), 0700);
  mkdir(temp.c_str(), 0700);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.path().c_str()) != 0) _exit(126);
  // Inherited settings are cleared before the case's own env is applied, so a run sees only the
  // variables its test sets.
  for (const char* v : run_variables) unsetenv(v);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("TMPDIR", temp.c_str(), 1);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
  // Each descriptor is first copied out of the way, so that one put in place
  // never replaces another that is still to be handed on.
  std::vector<std::pair<int, int>> moved;
  // Each source is copied to descriptor 100 or above with close-on-exec. For a swap {3←4, 4←3},
  // dup2 straight from the sources would overwrite 3 before it was read. Working from the copies,
  // both land correctly, and only the dup2 targets outlive exec.
  for (const auto& [target, source] : fds) {
    const int copy = fcntl(source, F_DUPFD_CLOEXEC, 100);
    if (copy < 0) _exit(126);
    moved.push_back({target, copy});
  }
  for (const auto& [target, copy] : moved)
    if (dup2(copy, target) < 0) _exit(126);
  execv(args[0], args.data());
  _exit(127);
}

// The child is polled every 20 ms. The result is the exit status, or -1 if it died by a signal, if
// waitpid failed, or if the limit passed, in which case it is killed and reaped first.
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

// Output is read only after the child has ended or been killed, so both files are complete.
ProgramRun run_in(const ScopedTempDir& dir, const std::vector<std::string>& args, const Env& env) {
  std::vector<std::string> argv{player_program};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun r;
  r.code = wait_exit(spawn_in(dir, argv, env), std::chrono::seconds(180));
  r.out = read_text(dir.file("stdout.txt"));
  r.err = read_text(dir.file("stderr.txt"));
  return r;
}

// Xvfb, started with -displayfd, writes its display number and a newline to the pipe once it
// accepts clients, so the read blocks until the server is ready. If Xvfb cannot start, the pipe
// closes, number stays empty and display_ is left empty.
VirtualDisplay::VirtualDisplay() {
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
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its write end so that read sees end-of-file if the child dies without
  // writing.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

// The server is stopped and reaped so that no Xvfb outlives the test.
VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// X display n listens on TCP port 6000+n. Displays 100-399 are tried in order and the first port
// that binds is kept; display_ stays empty if none binds or a socket cannot be made. The listener
// accepts but never answers.
SilentDisplayServer::SilentDisplayServer() {
  for (int n = 100; n < 400 && display_.empty(); ++n) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(6000 + n));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && listen(s, 4) == 0) {
      listener_ = s;
      display_ = "127.0.0.1:" + std::to_string(n);
    } else {
      close(s);
    }
  }
}

SilentDisplayServer::~SilentDisplayServer() {
  if (client_ >= 0) close(client_);
  if (listener_ >= 0) close(listener_);
}

// An EINTR restarts the poll with the full timeout. The method returns true once one client
// connection is accepted, and that connection is kept open until destruction.
bool SilentDisplayServer::wait_for_client(std::chrono::seconds limit) {
  if (listener_ < 0) return false;
  pollfd p{listener_, POLLIN, 0};
  const int timeout = static_cast<int>(std::chrono::milliseconds(limit).count());
  int ready;
  while ((ready = poll(&p, 1, timeout)) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return false;
  client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return client_ >= 0;
}

bool wait_for_path(const std::string& path, std::chrono::seconds limit) {
  return wait_until([&] { return std::filesystem::exists(path); }, limit);
}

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

// The image is started inside this test process to read the SRAM size the bus reports. The
// runtime's stdout is captured and discarded, and a wrong image size or failed start is recorded
// as a test failure without stopping.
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
  // Any inherited options are kept, with ":" before detect_leaks=0. When ASAN_OPTIONS is unset or
  // empty, the value is detect_leaks=0 alone.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS",
          (inherited != nullptr && inherited[0] != '\0' ? std::string(inherited) + ":" : "") + "detect_leaks=0"};
}

// The run is pointed at the given X display through SDL's x11 driver with dummy audio.
// TORNIK_NO_MESSAGE_BOXES is set, and leak checks are turned off.
Env window_env(const VirtualDisplay& x) {
  return {{"DISPLAY", x.display()},
          {"SDL_VIDEODRIVER", "x11"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"TORNIK_NO_MESSAGE_BOXES", "1"},
          video_asan_options()};
}

