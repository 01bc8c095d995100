#pragma once
// Helpers shared by the MSU-1 source files.

#include <cstdint>
#include <cstdio>

// Positions f at a 64-bit byte offset from the start; false on failure.
bool msu1_file_seek(std::FILE* f, uint64_t offset);
// Opens a pack file read-only when it exists as a regular file; else null.
std::FILE* msu1_open_pack_file(const char* path);
