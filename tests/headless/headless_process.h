#pragma once
// Running a test-only tornik_headless build as its own process from a test:
// in a temporary directory of the test's, with the variables that would
// change a run cleared, standard output and error kept in files there, and
// a time limit, so that a run that would wait for ever fails instead.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/cart_image.h"

using Env = std::vector<std::pair<std::string, std::string>>;

// `s` quoted for the shell.
std::string quoted(const std::string& s);
std::string read_text(const std::string& path);
std::vector<std::string> lines_of(const std::string& text);

struct RunResult {
  int code = -1;  // 124 or more: the time limit ended it
  std::string out;
  std::string err;
};

// Seconds a run may take before it is killed.
constexpr int headless_run_limit_seconds = 120;

// Runs `program` with `args` in `dir` (its working directory), the run
// variables cleared and `env` set; standard output and error are kept.
// `out` is the shell redirection of standard output (a file in `dir` by
// default).
RunResult run_in(const ScopedTempDir& dir, const char* program, const std::vector<std::string>& args,
                 const Env& env = {}, const std::string& out = ">stdout.txt");

// Starts `program` with `args` in `dir` as run_in does, without waiting for
// it: standard output and error go to stdout.txt and stderr.txt there. The
// process id (the caller waits for it), or -1.
pid_t start_in(const ScopedTempDir& dir, const char* program, const std::vector<std::string>& args,
               const Env& env = {});
