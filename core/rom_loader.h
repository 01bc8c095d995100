#pragma once
// Reading and verifying the cartridge image the user names.

#include <cstddef>
#include <cstdint>

// Size of the supported image, and of the copier header some dumps carry in front.
constexpr size_t rom_image_size = 524288;
constexpr size_t rom_copier_header_size = 512;
// An error-text capacity that holds every refusal whole (the longest names
// two SHA-256 digests).
constexpr size_t rom_error_capacity = 320;

// Reads the image at `path`, drops a 512-byte copier header (file size modulo
// 1024 = 512) and accepts it only when it is 524288 bytes long with the digest
// configured at build time. Returns a malloc'ed buffer that the caller frees
// with free(), or null. `*out_size` is 0 on failure and 524288 on success. The
// error text (when `error` is given with a non-zero capacity) becomes "" on
// success and the refusal message, cut to the capacity, on failure. A
// refusal begins with one of "invalid ROM path", "unable to open ROM", "ROM
// is unreadable", "unable to read complete ROM" and "unsupported ROM;
// expected Voror Tornik (USA)", and says why where there is more to say:
//   unable to open ROM: <the system's reason> | not a regular file
//   unsupported ROM; ...; the file has N bytes, the image 524288 (524800 with a copier header)
//   unsupported ROM; ...; SHA-256 of this image[ without its 512-byte copier header] <64 hex>, expected <64 hex>
// (the last ends "expected none (built without TORNIK_ROM_SHA256)" when no
// digest is configured): the image's own digest is the one to build with.
uint8_t* load_verified_rom(const char* path, size_t* out_size, char* error, size_t error_capacity);

// The same check against a digest the caller passes (32 bytes); a null digest
// refuses every image. Tests and test-only builds use it with the digest of a
// synthetic image.
uint8_t* load_verified_rom_with_digest(const char* path, const uint8_t* expected_digest,
                                       size_t* out_size, char* error, size_t error_capacity);
