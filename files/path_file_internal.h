#pragma once
// The system's own calls behind path_file_open and path_file_open_fd
// (path_file_posix.cpp, path_file_win32.cpp); path_file.cpp adds what every
// system shares.

#include <cstdio>
#include <string>

std::FILE* path_file_system_fopen(const char* path, const char* mode);
int path_file_system_open(const char* path, int flags, int permissions);
// Whether the system opens a directory as a file for reading (POSIX does;
// Windows does not).
extern const bool path_file_system_opens_directories;

// `text` kept until the process has ended, past every exit handler, whatever
// the order of the calls: the same text always gives the same copy. Safe
// from any thread.
const char* path_file_kept_text(const std::string& text);
