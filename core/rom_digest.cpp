// The configured digest of the supported image, parsed at compile time.
#include "core/rom_digest.h"

#include <array>
#include <cstddef>

// Set by core/CMakeLists.txt for this one file; empty means "no digest".
#ifndef TORNIK_ROM_SHA256
#define TORNIK_ROM_SHA256 ""
#endif

namespace {

struct ConfiguredDigest {
  bool present;
  std::array<uint8_t, 32> bytes;
};

constexpr int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

template <std::size_t N>
consteval ConfiguredDigest parse_digest(const char (&text)[N]) {
  ConfiguredDigest d{false, {}};
  if (N == 1) return d;  // empty setting
  // CMake checks the setting too; a malformed value stops the build here.
  if (N != 65) throw "TORNIK_ROM_SHA256 must be 64 hexadecimal digits";
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) throw "TORNIK_ROM_SHA256 must be 64 hexadecimal digits";
    d.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  d.present = true;
  return d;
}

constexpr ConfiguredDigest configured = parse_digest(TORNIK_ROM_SHA256);

}  // namespace

const uint8_t* rom_expected_digest() {
  return configured.present ? configured.bytes.data() : nullptr;
}
