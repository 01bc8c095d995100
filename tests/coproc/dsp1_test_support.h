#pragma once
// Shared by the DSP-1 tests: records that free themselves, hand-assembled
// uPD7725 instruction words, a clock that advances the chip by DSP cycles,
// and a working directory of the test's own for the firmware search.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "coproc/coprocessor.h"
#include "coproc/dsp1.h"
#include "support/cart_image.h"

struct Dsp1Free {
  void operator()(Dsp1* dsp) const { coprocessor_free(dsp); }
};
using Dsp1Ptr = std::unique_ptr<Dsp1, Dsp1Free>;

// A created record whose firmware search never ran (firmware mode, nothing loaded).
Dsp1Ptr dsp1_make_bare();
// A record in firmware-free mode, as the search leaves it when it finds no file.
Dsp1Ptr dsp1_make_firmware_free();
// A record running `program` from pc 0 (the rest of the program ROM holds
// NOPs), with its data ROM words from `data`.
Dsp1Ptr dsp1_make_with_program(std::initializer_list<uint32_t> program,
                               std::initializer_list<uint16_t> data = {});

// uPD7725 instruction words.
namespace upd {
// OP and RT fields: P-select, ALU, accumulator (0 a, 1 b), DP low, DP high
// mask, RP decrement, source, destination.
struct Op {
  uint8_t pselect = 0, alu = 0, acc = 0, dp_low = 0, dp_high = 0, rp_dec = 0, src = 0, dst = 0;
};
uint32_t op(const Op& f);
uint32_t rt(const Op& f);
uint32_t jp(uint16_t condition, uint16_t target);
uint32_t ld(uint16_t value, uint8_t dst);
constexpr uint32_t nop = 0;
}  // namespace upd

// Master-clock time that brings a chip synchronised from 0 to at least
// `dsp_cycles` DSP cycles (and not to the next one).
uint64_t dsp1_master_for_cycles(uint64_t dsp_cycles);

// The status register's high byte as the host reads it.
inline uint8_t dsp1_status_high(Dsp1* dsp) { return dsp1_read(dsp, 1); }
constexpr uint8_t kStatusRqm = 0x80;  // high-byte bits
constexpr uint8_t kStatusDrs = 0x10;
constexpr uint8_t kStatusDrc = 0x04;

// Makes the test's own temporary directory the working directory (and clears
// QUORIX_DSP1_ROM) until it goes away, so the firmware search sees only the
// files the test puts there.
class ScopedFirmwareDir {
 public:
  ScopedFirmwareDir();
  ~ScopedFirmwareDir();
  ScopedFirmwareDir(const ScopedFirmwareDir&) = delete;
  ScopedFirmwareDir& operator=(const ScopedFirmwareDir&) = delete;
  const std::string& path() const { return dir_.path(); }
  // Writes `bytes` as `name` (relative to the directory; subfolders are made).
  std::string put(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  ScopedTempDir dir_;
  std::string old_cwd_;
  std::string old_env_;
  bool had_env_ = false;
};

// An 8192-byte firmware image: program words and data words from `program`
// and `data` (the rest 0), stored little-endian or big-endian.
std::vector<uint8_t> dsp1_firmware_bytes(const std::vector<uint32_t>& program, const std::vector<uint16_t>& data,
                                         bool big_endian);
