#pragma once
// What the save-file tests share: save RAM contents that differ by a seed,
// and the names a folder holds (read_bytes is in player_process.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player_process.h"

using Bytes = std::vector<uint8_t>;

// `size` bytes, different for each `seed`.
Bytes pattern(size_t size, uint8_t seed);
// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir);
