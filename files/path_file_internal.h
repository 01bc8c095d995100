#pragma once
// The system's own calls behind path_file_open and path_file_open_fd
// (path_file_posix.cpp, path_file_win32.cpp); path_file.cpp adds what every
// system shares.

#include <cstdio>

std::FILE* path_file_system_fopen(const char* path, const char* mode);
int path_file_system_open(const char* path, int flags, int permissions);
// Whether the system opens a directory as a file for reading (POSIX does;
// Windows does not).
extern const bool path_file_system_opens_directories;
