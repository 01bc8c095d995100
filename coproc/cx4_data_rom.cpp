// The Cx4's data ROM: computed from its closed forms (reciprocals, square
// roots, sines, arcsines, tangents, cosines), and compared with an optional
// data-ROM file (a regular file of exactly 3072 bytes) that replaces the
// table when it differs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/cx4.h"
#include "coproc/firmware_file.h"
#include "files/path_file.h"

namespace {

constexpr uint32_t kEntries = 1024;

// floor(sqrt(v)) exactly: Newton's iteration, then corrected by one either way.
uint64_t integer_sqrt(uint64_t v) {
  if (v == 0) return 0;
  uint64_t r = v;
  uint64_t y = v >> 1;
  while (y < r) {
    r = y;
    y = (y + v / y) >> 1;
  }
  while ((r + 1) * (r + 1) <= v) ++r;
  while (r * r > v) --r;
  return r;
}

// A double already floored, truncated to an integer and kept to 24 bits.
inline uint32_t entry_of(double floored) {
  return static_cast<uint32_t>(static_cast<int64_t>(floored)) & 0xFFFFFF;
}

inline uint32_t file_entry(const uint8_t* bytes, uint32_t k) {
  return static_cast<uint32_t>(bytes[3 * k]) | (static_cast<uint32_t>(bytes[3 * k + 1]) << 8) |
         (static_cast<uint32_t>(bytes[3 * k + 2]) << 16);
}

// The directory part of `path` (through its last '/' or '\'), then "cx4.rom";
// false when the path is empty or too long for the buffer.
bool beside(const char* path, char* out, size_t out_size) {
  const size_t length = std::strlen(path);
  if (length == 0 || length >= 1008) return false;
  size_t dir = 0;
  for (size_t i = 0; i < length; ++i)
    if (path[i] == '/' || path[i] == '\\') dir = i + 1;
  static constexpr char kName[] = "cx4.rom";
  if (dir + sizeof kName > out_size) return false;
  std::memcpy(out, path, dir);
  std::memcpy(out + dir, kName, sizeof kName);
  return true;
}

}  // namespace

void cx4_synthesize_data_rom(Cx4State* cx4) {
  if (cx4 == nullptr) return;
  uint32_t* rom = cx4->data_rom;
  rom[0] = 0xFFFFFF;  // 1/0 stands for the largest value
  for (uint32_t k = 1; k < 256; ++k) rom[k] = (0x800000 / k) & 0xFFFFFF;
  for (uint32_t i = 0; i < 256; ++i) rom[256 + i] = static_cast<uint32_t>(integer_sqrt(static_cast<uint64_t>(i) << 40)) & 0xFFFFFF;
  for (uint32_t l = 0; l < 128; ++l) {
    const double x = (l * 3.141592653589793) * 0.00390625;  // l/256 of pi
    rom[512 + l] = entry_of(std::floor(std::sin(x) * 16777216.0));
    rom[640 + l] = entry_of(std::floor(std::asin(l * 0.0078125) * 5340353.715440872));
    // tan(pi/4) computes just below 1, so its entry is fixed.
    rom[768 + l] = l == 64 ? 0x010000 : entry_of(std::floor(std::tan(x) * 65536.0));
    // cos(0) x 2^24 is one above the 24-bit range.
    const double c = std::floor(std::cos(x) * 16777216.0);
    rom[896 + l] = c > 16777215.0 ? 0xFFFFFF : entry_of(c);
  }
  cx4->data_rom_ready = 1;
}

namespace {

// cx4_verify_data_rom_file; `setting` names the variable that gave the path,
// if one did: a path the user named is never passed over without a word,
// even when nothing is there.
int verify_file(Cx4State* cx4, const char* path, const char* setting) {
  if (cx4 == nullptr || path == nullptr) return 0;
  uint8_t bytes[cx4_data_rom_file_size];
  const FirmwareFileResult file = firmware_file_read(path, bytes, sizeof bytes);
  if (file.status != FirmwareFileStatus::read) {
    if (file.status == FirmwareFileStatus::missing && setting != nullptr)
      std::fprintf(stderr, "[cx4] %s does not exist (named by %s) \xE2\x80\x94 ignoring\n", path, setting);
    if (file.status != FirmwareFileStatus::missing) {
      char reason[160];
      firmware_file_reason(file, sizeof bytes, reason, sizeof reason);
      std::fprintf(stderr, "[cx4] %s %s \xE2\x80\x94 ignoring\n", path, reason);
    }
    return 0;
  }

  uint32_t differing = 0;
  uint32_t first = 0;
  for (uint32_t k = 0; k < kEntries; ++k) {
    if (file_entry(bytes, k) == cx4->data_rom[k]) continue;
    if (differing++ == 0) first = k;
  }
  if (differing == 0) {
    std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return 1;
  }
  std::fprintf(stderr,
               "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
               "[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
               "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
               "[cx4] Please report this discrepancy, with the file's size and SHA-256,\n"
               "[cx4] so that the closed forms can be checked against it.\n"
               "\n",
               static_cast<unsigned>(differing), path, static_cast<unsigned>(first),
               static_cast<unsigned>(cx4->data_rom[first]), static_cast<unsigned>(file_entry(bytes, first)));
  for (uint32_t k = 0; k < kEntries; ++k) cx4->data_rom[k] = file_entry(bytes, k);
  cx4->data_rom_ready = 1;
  return 1;
}

}  // namespace

int cx4_verify_data_rom_file(Cx4State* cx4, const char* path) { return verify_file(cx4, path, nullptr); }

int cx4_load_firmware(Cx4State* cx4, const char* path) {
  if (cx4 == nullptr) return 0;
  cx4_synthesize_data_rom(cx4);

  bool found = false;
  const char* env = path_file_env(cx4_rom_env);
  if (env != nullptr && env[0] != '\0') found = verify_file(cx4, env, cx4_rom_env) == 1;
  static const char* const kCandidates[] = {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"};
  for (const char* candidate : kCandidates) {
    if (found) break;
    found = cx4_verify_data_rom_file(cx4, candidate) == 1;
  }
  char next_to_path[1024];
  if (!found && path != nullptr && beside(path, next_to_path, sizeof next_to_path))
    found = cx4_verify_data_rom_file(cx4, next_to_path) == 1;

  if (!found) {
    std::fputs(
        "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
        "required)\n",
        stderr);
  }
  return 1;
}
