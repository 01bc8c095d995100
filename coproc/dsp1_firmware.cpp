// DSP-1 firmware: the file search, the size check and the byte-order detection.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/dsp1.h"
#include "coproc/firmware_file.h"
#include "files/path_file.h"

namespace {

// The file holds 2048 program words of 3 bytes each (6144 bytes), followed by 1024 data words of 2
// bytes each.
constexpr size_t kFirmwareSize = 8192;
constexpr size_t kProgramBytes = 6144;
// The first word of the program (a load instruction).
constexpr uint32_t kFirstWord = 0x97C000;

const char* const kSearchNames[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                    "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
const char* const kBesideNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin"};

// Paths of the directory hint are built only below this length.
constexpr size_t kMaxHintLength = 1004;

// A load instruction has both top bits of its 24-bit word set.
bool is_load_instruction(uint32_t word) { return (word >> 22) == 3; }

}  // namespace

const char* dsp1_decode_firmware(Dsp1* dsp, const uint8_t* b) {
  // The first three bytes are read in both orders. An exact match of the known first word decides;
  // otherwise big-endian is chosen only when that order alone looks like a load instruction, and
  // any other case is taken as little-endian.
  const uint32_t le = static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[0];
  const uint32_t be = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
  bool big_endian = false;
  if (le == kFirstWord)
    big_endian = false;
  else if (be == kFirstWord)
    big_endian = true;
  else
    big_endian = is_load_instruction(be) && !is_load_instruction(le);

  for (size_t i = 0; i < 2048; ++i) {
    const uint8_t* w = b + 3 * i;
    dsp->program_rom[i] = big_endian ? (static_cast<uint32_t>(w[0]) << 16 | static_cast<uint32_t>(w[1]) << 8 | w[2])
                                     : (static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[1]) << 8 | w[0]);
  }
  // The data ROM follows the program words and uses the same byte order.
  for (size_t j = 0; j < 1024; ++j) {
    const uint8_t* w = b + kProgramBytes + 2 * j;
    dsp->data_rom[j] = big_endian ? static_cast<uint16_t>(w[0] << 8 | w[1]) : static_cast<uint16_t>(w[1] << 8 | w[0]);
  }
  // firmware_loaded is set before the reset, which clears registers and clocking but keeps the
  // tables just filled.
  dsp->firmware_loaded = 1;
  dsp1_reset(dsp);
  return big_endian ? "reversed" : "ares";
}

namespace {

// Reads one candidate of the search. `setting` names the variable that gave
// the path, if one did: a path the user named is never passed over without a
// word, even when nothing is there.
bool read_candidate(Dsp1* dsp, const char* path, const char* setting) {
  uint8_t bytes[kFirmwareSize];
  const FirmwareFileResult file = firmware_file_read(path, bytes, kFirmwareSize);
  // A missing file is silent unless a variable named it. Any other failure is reported with its
  // reason, and in both cases the search goes on.
  if (file.status == FirmwareFileStatus::missing) {
    if (setting != nullptr)
      std::fprintf(stderr, "[dsp1] %s does not exist (named by %s) - ignoring it, the search goes on\n", path,
                   setting);
    return false;
  }
  if (file.status != FirmwareFileStatus::read) {
    char reason[160];
    firmware_file_reason(file, kFirmwareSize, reason, sizeof reason);
    std::fprintf(stderr, "[dsp1] %s %s - ignoring it, the search goes on\n", path, reason);
    return false;
  }
  const char* order = dsp1_decode_firmware(dsp, bytes);
  std::fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, order);
  return true;
}

}  // namespace

bool dsp1_read_firmware_file(Dsp1* dsp, const char* path) { return read_candidate(dsp, path, nullptr); }

int dsp1_load_firmware(Dsp1* dsp, const char* path) {
  if (dsp == nullptr) return 0;
  // Both flags are cleared first, so a failed search ends with only the firmware-free mode set.
  dsp->firmware_loaded = 0;
  dsp->hle_mode = 0;

  const char* env = path_file_env("QUORIX_DSP1_ROM");
  // The variable is tried first, then the fixed names, then the names beside the hint path; the
  // first file that loads ends the search.
  if (env != nullptr && env[0] != '\0' && read_candidate(dsp, env, "QUORIX_DSP1_ROM")) return 1;
  for (const char* name : kSearchNames)
    if (dsp1_read_firmware_file(dsp, name)) return 1;

  // For example, "games/x.sfc" gives a directory length of 6 and the candidate "games/dsp1b.rom";
  // a path with no separator yields the bare names again.
  if (path != nullptr && path[0] != '\0' && std::strlen(path) < kMaxHintLength) {
    size_t dir_length = 0;
    for (size_t i = 0; path[i] != '\0'; ++i)
      if (path[i] == '/' || path[i] == '\\') dir_length = i + 1;
    // A path under 1004 bytes, plus the longest name (9 bytes) and its terminator, fits this
    // 1020-byte buffer.
    char candidate[kMaxHintLength + 16];
    for (const char* name : kBesideNames) {
      std::memcpy(candidate, path, dir_length);
      std::strcpy(candidate + dir_length, name);
      if (dsp1_read_firmware_file(dsp, candidate)) return 1;
    }
  }

  // hle_mode is set before the reset, so the reset initialises the firmware-free state and leaves
  // the register ready for a command byte.
  dsp->hle_mode = 1;
  dsp1_reset(dsp);
  std::fprintf(stderr,
               "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and "
               "request firmware.\n");
  return 0;
}
