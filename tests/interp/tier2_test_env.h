#pragma once
// Shared by the interpreter-floor tests: a temporary directory for the
// coverage files of the test process (set up before any test runs, so that
// nothing is written into the working directory), and helpers for tests that
// need a child process with fresh process-wide state and real exit handlers.

#include <string>

// The directory created for this test process (and inherited by children).
std::string interp_test_dir();
// A path inside that directory.
std::string interp_test_path(const std::string& name);
// Whole file, or "" when it cannot be read.
std::string interp_read_file(const std::string& path);
bool interp_file_exists(const std::string& path);
