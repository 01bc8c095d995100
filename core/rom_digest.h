#pragma once
// The SHA-256 digest of the one supported cartridge image "Voror Tornik (USA)"
// (524288 bytes, without copier header). It is a build setting: the CMake cache
// variable TORNIK_ROM_SHA256 (64 hexadecimal digits), compiled into
// rom_digest.cpp alone so that changing it rebuilds one file.

#include <cstdint>

// The 32 digest bytes, or null when the build was configured without a digest
// (then every image is refused).
const uint8_t* rom_expected_digest();
