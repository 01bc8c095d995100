// Helpers of the DSP-1 tests: records, instruction words, clock and firmware files.
#include "dsp1_test_support.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

// Wraps dsp1_create's record so coprocessor_free runs when the Dsp1Ptr goes out of scope; a null
// record is recorded as a test failure and is still returned.
Dsp1Ptr dsp1_make_bare() {
  Dsp1Ptr dsp(dsp1_create());
  EXPECT_NE(dsp, nullptr);
  return dsp;
}

// Both fields are set before dsp1_reset, so the reset starts from the firmware-free state the
// search would have left.
Dsp1Ptr dsp1_make_firmware_free() {
  Dsp1Ptr dsp = dsp1_make_bare();
  dsp->firmware_loaded = 0;
  dsp->hle_mode = 1;
  dsp1_reset(dsp.get());
  return dsp;
}

Dsp1Ptr dsp1_make_with_program(std::initializer_list<uint32_t> program, std::initializer_list<uint16_t> data) {
  Dsp1Ptr dsp = dsp1_make_bare();
  uint32_t i = 0;
  for (uint32_t word : program) dsp->program_rom[i++] = word;
  i = 0;
  for (uint16_t word : data) dsp->data_rom[i++] = word;
  dsp->firmware_loaded = 1;
  dsp1_reset(dsp.get());
  return dsp;
}

namespace upd {
namespace {
// Packs the OP/RT fields below the class bits: pselect at 20-21, alu 16-19, acc 15, dp_low 13-14,
// dp_high 9-12, rp_dec 8, src 4-7, dst 0-3, each masked to its width. Example: alu 1 and dst 2
// give 0x010002.
uint32_t op_fields(const Op& f) {
  return static_cast<uint32_t>(f.pselect & 3) << 20 | static_cast<uint32_t>(f.alu & 0xF) << 16 |
         static_cast<uint32_t>(f.acc & 1) << 15 | static_cast<uint32_t>(f.dp_low & 3) << 13 |
         static_cast<uint32_t>(f.dp_high & 0xF) << 9 | static_cast<uint32_t>(f.rp_dec & 1) << 8 |
         static_cast<uint32_t>(f.src & 0xF) << 4 | (f.dst & 0xFu);
}
}  // namespace

uint32_t op(const Op& f) { return op_fields(f); }
// Bits 22-23 hold the instruction class: 0 for op, 1 for rt, 2 for jp, 3 for ld.
uint32_t rt(const Op& f) { return 1u << 22 | op_fields(f); }
uint32_t jp(uint16_t condition, uint16_t target) {
  return 2u << 22 | static_cast<uint32_t>(condition & 0x1FF) << 13 | static_cast<uint32_t>(target & 0x7FF) << 2;
}
uint32_t ld(uint16_t value, uint8_t dst) { return 3u << 22 | static_cast<uint32_t>(value) << 6 | (dst & 0xFu); }
}  // namespace upd

uint64_t dsp1_master_for_cycles(uint64_t dsp_cycles) {
  // Rounds the master time up. Example: 1 DSP cycle gives (21477272 + 7599999) / 7600000 = 3.
  return (dsp_cycles * 21477272 + 7600000 - 1) / 7600000;
}

ScopedFirmwareDir::ScopedFirmwareDir() {
  char cwd[PATH_MAX];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The old directory is saved before the chdir so the destructor can go back to it.
  old_cwd_ = cwd;
  const char* env = std::getenv("QUORIX_DSP1_ROM");
  had_env_ = env != nullptr;
  if (had_env_) old_env_ = env;
  unsetenv("QUORIX_DSP1_ROM");
  EXPECT_EQ(chdir(dir_.path().c_str()), 0);
}

ScopedFirmwareDir::~ScopedFirmwareDir() {
  if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
  if (had_env_)
    setenv("QUORIX_DSP1_ROM", old_env_.c_str(), 1);
  else
    unsetenv("QUORIX_DSP1_ROM");
}

std::string ScopedFirmwareDir::put(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::string path = dir_.file(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  EXPECT_TRUE(write_file_bytes(path, bytes)) << path;
  return path;
}

std::vector<uint8_t> dsp1_firmware_bytes(const std::vector<uint32_t>& program, const std::vector<uint16_t>& data,
                                         bool big_endian) {
  // Program words come first, 3 bytes each for 2048 words (6144 bytes), then 1024 two-byte data
  // words; longer lists are cut. Example: 0x123456 is stored 56 34 12 little-endian and 12 34 56
  // big-endian.
  std::vector<uint8_t> bytes(8192, 0);
  for (size_t i = 0; i < program.size() && i < 2048; ++i) {
    const uint32_t w = program[i];
    const uint8_t lo = static_cast<uint8_t>(w), mid = static_cast<uint8_t>(w >> 8), hi = static_cast<uint8_t>(w >> 16);
    bytes[3 * i] = big_endian ? hi : lo;
    bytes[3 * i + 1] = mid;
    bytes[3 * i + 2] = big_endian ? lo : hi;
  }
  for (size_t j = 0; j < data.size() && j < 1024; ++j) {
    const uint16_t w = data[j];
    bytes[6144 + 2 * j] = static_cast<uint8_t>(big_endian ? w >> 8 : w);
    bytes[6145 + 2 * j] = static_cast<uint8_t>(big_endian ? w : w >> 8);
  }
  return bytes;
}
