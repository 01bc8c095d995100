// Reading the cartridge image the user names and verifying its size and digest.
#include "core/rom_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/rom_digest.h"
#include "core/sha256.h"
#include "files/path_file.h"

namespace {

constexpr const char* msg_invalid_path = "invalid ROM path";
constexpr const char* msg_cannot_open = "unable to open ROM";
constexpr const char* msg_unreadable = "ROM is unreadable";
constexpr const char* msg_incomplete = "unable to read complete ROM";
constexpr const char* msg_unsupported = "unsupported ROM; expected Voror Tornik (USA)";

uint8_t* refuse(const char* message, char* error, size_t capacity) {
  if (error != nullptr && capacity != 0) std::snprintf(error, capacity, "%s", message);
  return nullptr;
}

uint8_t* refuse(const std::string& message, char* error, size_t capacity) {
  return refuse(message.c_str(), error, capacity);
}

std::string cannot_open(const std::string& reason) { return std::string(msg_cannot_open) + ": " + reason; }

std::string system_reason(int err) { return err != 0 ? std::strerror(err) : "unknown error"; }

std::string hex_digest(const uint8_t* digest) {
  char text[2 * sha256_digest_size + 1];
  sha256_hex(digest, text);
  return text;
}

// The refusal of an image of the right length whose digest is not the
// expected one: both digests, so that the user sees which one to build with.
std::string digest_refusal(const uint8_t* digest, bool had_header, const uint8_t* expected) {
  std::string text = msg_unsupported;
  text += "; SHA-256 of this image";
  if (had_header) text += " without its 512-byte copier header";
  text += ' ';
  text += hex_digest(digest);
  text += ", expected ";
  text += expected != nullptr ? hex_digest(expected) : std::string("none (built without TORNIK_ROM_SHA256)");
  return text;
}

}  // namespace

uint8_t* load_verified_rom_with_digest(const char* path, const uint8_t* expected_digest,
                                       size_t* out_size, char* error, size_t error_capacity) {
  if (out_size != nullptr) *out_size = 0;
  if (path == nullptr || path[0] == '\0' || out_size == nullptr)
    return refuse(msg_invalid_path, error, error_capacity);

  // Only a regular file (or a link to one) is opened: a directory is no
  // image, and opening a FIFO or a device could wait for ever.
  PathStat st;
  errno = 0;
  if (path_file_stat(path, &st) != 0) return refuse(cannot_open(system_reason(errno)), error, error_capacity);
  if ((static_cast<unsigned>(st.st_mode) & S_IFMT) != S_IFREG)
    return refuse(cannot_open("not a regular file"), error, error_capacity);
  errno = 0;
  FILE* f = path_file_open(path, "rb");
  if (f == nullptr) return refuse(cannot_open(system_reason(errno)), error, error_capacity);

  long file_size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) file_size = std::ftell(f);
  if (file_size <= 0) {
    std::fclose(f);
    return refuse(msg_unreadable, error, error_capacity);
  }
  // Only the bare image and the image behind a copier header can ever be
  // accepted: refuse any other size before allocating or reading anything.
  const size_t size = static_cast<size_t>(file_size);
  if (size != rom_image_size && size != rom_image_size + rom_copier_header_size) {
    std::fclose(f);
    return refuse(std::string(msg_unsupported) + "; the file has " + std::to_string(size) +
                      " bytes, the image " + std::to_string(rom_image_size) + " (" +
                      std::to_string(rom_image_size + rom_copier_header_size) + " with a copier header)",
                  error, error_capacity);
  }
  if (std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return refuse(msg_unreadable, error, error_capacity);
  }

  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (buffer == nullptr) {
    std::fclose(f);
    return refuse(msg_incomplete, error, error_capacity);
  }
  const size_t got = std::fread(buffer, 1, size, f);
  std::fclose(f);
  if (got != size) {
    std::free(buffer);
    return refuse(msg_incomplete, error, error_capacity);
  }

  size_t image_size = size;
  const bool had_header = size % 1024 == rom_copier_header_size;
  if (had_header) {
    image_size = size - rom_copier_header_size;
    std::memmove(buffer, buffer + rom_copier_header_size, image_size);
  }

  // Only the two sizes checked above reach this point, and both leave an
  // image of 524288 bytes.
  uint8_t digest[sha256_digest_size];
  sha256_digest(buffer, image_size, digest);
  if (expected_digest == nullptr || std::memcmp(digest, expected_digest, sha256_digest_size) != 0) {
    std::free(buffer);
    return refuse(digest_refusal(digest, had_header, expected_digest), error, error_capacity);
  }

  *out_size = image_size;
  if (error != nullptr && error_capacity != 0) error[0] = '\0';
  return buffer;
}

uint8_t* load_verified_rom(const char* path, size_t* out_size, char* error, size_t error_capacity) {
  return load_verified_rom_with_digest(path, rom_expected_digest(), out_size, error, error_capacity);
}
