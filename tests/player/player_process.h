#pragma once
// Running the test-only TornikRecomp build as its own process from a test:
// in a temporary directory of the test's, with the variables that would
// change a run cleared, standard output and error going to files there; an
// Xvfb server of the test's own for the runs that open a window.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/cart_image.h"

// The test-only player and the synthetic cartridge it accepts.
extern const char* const player_program;
extern const char* const lit_image;

using Env = std::vector<std::pair<std::string, std::string>>;

std::string read_text(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
// The lines of `text` that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);
// The number after " name=" in a line; -1 when absent.
double field(const std::string& line, const std::string& name);
std::string sha256_hex(const std::vector<uint8_t>& bytes);

// Descriptors of the test handed to a program: {the program's number, the
// test's descriptor}.
using Descriptors = std::vector<std::pair<int, int>>;

// Starts `argv` in `dir` with the run variables cleared and `env` set,
// standard output and error going to dir/stdout.txt and dir/stderr.txt, and
// `fds` in place. HOME is dir/home (XDG_DATA_HOME its .local/share) and
// TMPDIR dir/tmp, made first, unless `env` names others.
pid_t spawn_in(const ScopedTempDir& dir, const std::vector<std::string>& argv, const Env& env,
               const Descriptors& fds = {});
// The run's home folder, and the file where a run in `dir` keeps the save RAM
// when its save folder cannot take it.
std::string run_home(const ScopedTempDir& dir);
std::string fallback_save_file(const ScopedTempDir& dir);
// Waits for `pid` up to `limit`; the exit code, or -1 (killed after the
// limit, or ended by a signal).
int wait_exit(pid_t pid, std::chrono::seconds limit);
// Waits up to `limit` until `done()` holds, looking every 20 ms; whether it
// does.
template <typename Done>
bool wait_until(Done done, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
// Waits up to `limit` until `path` exists; whether it does.
bool wait_for_path(const std::string& path, std::chrono::seconds limit);

struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
};
// Runs the player with `args` in `dir` to its end (at most 180 s).
ProgramRun run_in(const ScopedTempDir& dir, const std::vector<std::string>& args, const Env& env);

// An Xvfb server of this test, on the display it chose (-displayfd), 1024 x
// 768 pixels. It does not reset when its last client leaves (-noreset): a
// reset between a test's looks at the windows would turn away the program's
// connections made meanwhile.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }
  // The server's process (to stop and continue it).
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A display server that takes a client's connection and never answers, as
// an X server that was stopped does: a socket listening on 127.0.0.1 at the
// port of an X display (6000 + N) that was free.
class SilentDisplayServer {
 public:
  SilentDisplayServer();
  ~SilentDisplayServer();
  SilentDisplayServer(const SilentDisplayServer&) = delete;
  SilentDisplayServer& operator=(const SilentDisplayServer&) = delete;
  // "127.0.0.1:N", or empty when no port was free.
  const std::string& display() const { return display_; }
  // Waits up to `limit` for a client's connection, which is then held open
  // without a word; whether one came.
  bool wait_for_client(std::chrono::seconds limit);

 private:
  int listener_ = -1;
  int client_ = -1;
  std::string display_;
};

// The save-RAM size the runtime gives the synthetic cartridge.
uint32_t synthetic_sram_size();

// ASAN_OPTIONS for a run that starts a video driver: leak checking off
// (SDL's X11 start-up and driver probing keep allocations SDL never asks the
// libraries to release).
std::pair<std::string, std::string> video_asan_options();

// The environment of a run with a window on `x`. Its messages stay on
// standard error: a message box would wait for a click that no test gives.
Env window_env(const VirtualDisplay& x);
