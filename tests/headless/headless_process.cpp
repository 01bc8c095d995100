// Running a test-only tornik_headless build as its own process from a test.

#include "headless_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Variables that would change a run; each case sets only what it needs.
const char* const run_variables[] = {
    "TORNIK_FRAME_TRACE",       "TORNIK_BENCHMARK",         "TORNIK_BENCHMARK_START", "TORNIK_SCHED_TRACE",
    "QUORIX_WRAM_TRACE_FILE",   "QUORIX_APURAM_TRACE_FILE", "QUORIX_DSPREG_TRACE_FILE", "QUORIX_DSPOUT",
    "QUORIX_FPS",               "QUORIX_TIER2_MANIFEST",    "QUORIX_TIER2_JOURNAL",   "QUORIX_TIER2_VERBOSE",
    "QUORIX_MSU1",              "QUORIX_AUDIO_STATS",       "QUORIX_PPU_HEARTBEAT",   "QUORIX_DMA_LOG",
    "QUORIX_INTERP_TRACE",      "QUORIX_LAYER_MASK",        "QUORIX_DSP1_ROM",        "QUORIX_CX4_ROM",
    "QUORIX_WLOG_ADDR",         "QUORIX_WLOG",              "QUORIX_LLE_INTERP_TARGET_FILE",
};

}  // namespace

// Wraps a word in single quotes for the shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen): it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads bytes unchanged; a file that cannot be opened reads as an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits on '\n' with no empty line after a final newline: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs the program through the shell from inside `dir`. `out` is pasted in unquoted as the
// standard-output redirection, while standard error always goes to stderr.txt there. Each run
// variable is cleared first, so only the variables in `env` reach the run.
RunResult run_in(const ScopedTempDir& dir, const char* program, const std::vector<std::string>& args,
                 const Env& env, const std::string& out) {
  std::string cmd = "cd " + quoted(dir.path()) + " && env";
  for (const char* v : run_variables) cmd += std::string(" -u ") + v;
  for (const auto& [name, value] : env) cmd += " " + quoted(name + "=" + value);
  // timeout kills a run that goes past headless_run_limit_seconds.
  cmd += " timeout -s KILL " + std::to_string(headless_run_limit_seconds) + " " + quoted(program);
  for (const std::string& a : args) cmd += " " + quoted(a);
  cmd += " " + out + " 2>stderr.txt";
  RunResult r;
  const int status = std::system(cmd.c_str());
  // `code` is set only on a normal exit. stdout.txt is read even when `out` sends standard output
  // elsewhere.
  if (status != -1 && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = read_text(dir.file("stdout.txt"));
  r.err = read_text(dir.file("stderr.txt"));
  return r;
}

// Starts the program without a shell and without a time limit; the caller must kill it and reap
// it.
pid_t start_in(const ScopedTempDir& dir, const char* program, const std::vector<std::string>& args,
               const Env& env) {
  const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into `words`, which is built before fork so the child needs no allocation.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  // The parent returns here, and so does a failed fork, as -1.
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork until exec.
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
  for (const char* v : run_variables) unsetenv(v);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  execv(program, argv.data());
  // Reached only when execv fails.
  _exit(127);
}
