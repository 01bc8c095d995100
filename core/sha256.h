#pragma once
// SHA-256 (FIPS 180-4): the cartridge image check and the headless runner's
// frame and work-RAM digests.

#include <cstdint>

constexpr int sha256_digest_size = 32;

// The compression function: folds one 64-byte block into the eight state words.
void sha256_transform(uint32_t state[8], const uint8_t block[64]);

// The digest of `length` bytes in one call: the eight state words, big-endian.
void sha256_digest(const void* data, uint64_t length, uint8_t out[32]);

// A digest as 64 lowercase hexadecimal digits and a terminating NUL.
void sha256_hex(const uint8_t digest[32], char out[65]);
