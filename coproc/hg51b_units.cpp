// The HG51B's register file, return stack, data-ROM lookup, shifter and
// multiplier, as the instructions use them.
#include <cstdio>

#include "coproc/cx4.h"
#include "coproc/hg51b.h"

namespace {

// Every register value the instructions see or store is cut to this 24-bit width.
constexpr uint32_t kMask24 = 0xFFFFFF;

// Registers $50-$5F: the constants that stand in for wide immediates.
constexpr uint32_t kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                     0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                     0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

// n copies bit 23, the sign bit of a 24-bit value, and z looks only at the low 24 bits, so bits
// above 23 can never clear z.
inline void set_nz(Cx4State* cx4, uint32_t result) {
  cx4->flag_n = (result >> 23) & 1;
  cx4->flag_z = (result & kMask24) == 0;
}

// Arms the background access that hg51b_wait finishes: with wait_states 3, bus_pending is 4, three
// wait(1) calls bring it to 1 and the fourth completes the read or write. The address is taken
// from mar now, so a later write to mar does not move the access.
void start_bus_access(Cx4State* cx4, bool write, uint8_t wait_states) {
  cx4->bus_enable = 1;
  if (write)
    cx4->bus_writing = 1;
  else
    cx4->bus_reading = 1;
  cx4->bus_pending = static_cast<uint8_t>(1 + wait_states);
  cx4->bus_address = cx4->mar;
}

}  // namespace

// $60-$7F reach the 16 gprs by number & $0F, so $70 is the same register as $60; $50-$5F are
// read-only constants; the rest are decoded below.
uint32_t hg51b_read_register(Cx4State* cx4, uint8_t number) {
  number &= 0x7F;
  if (number >= 0x60) return cx4->gpr[number & 0x0F];
  if (number >= 0x50) return kConstants[number & 0x0F];
  switch (number) {
    case 0x01:
      // mul holds the 48-bit product: for mul $123456789ABC, $01 reads $123456 and $02 reads
      // $789ABC.
      return static_cast<uint32_t>(cx4->mul >> 24) & kMask24;
    case 0x02:
      return static_cast<uint32_t>(cx4->mul) & kMask24;
    case 0x03:
      return cx4->mdr;
    case 0x08:
      return cx4->rom_reg;
    case 0x0C:
      return cx4->ram_reg;
    case 0x13:
      return cx4->mar;
    case 0x1C:
      return cx4->dpr;
    case 0x20:
      return cx4->pc;
    case 0x28:
      return cx4->p;
    case 0x2E:
      // The value returned now is 0; the byte reaches mdr only when hg51b_wait completes the
      // access. $2E counts wait_rom and $2F wait_ram, whatever address mar holds.
      start_bus_access(cx4, false, cx4->wait_rom);
      return 0;
    case 0x2F:
      start_bus_access(cx4, false, cx4->wait_ram);
      return 0;
    default:
      return 0;
  }
}

// The value is cut to 24 bits first. $50-$5F fall to the default case, so the constants cannot be
// overwritten.
void hg51b_write_register(Cx4State* cx4, uint8_t number, uint32_t value) {
  number &= 0x7F;
  value &= kMask24;
  if (number >= 0x60) {
    cx4->gpr[number & 0x0F] = value;
    return;
  }
  switch (number) {
    case 0x01:
      // Replaces the upper 24 bits of the product and keeps the lower 24.
      cx4->mul = (cx4->mul & kMask24) | (static_cast<uint64_t>(value) << 24);
      return;
    case 0x02:
      cx4->mul = (cx4->mul & (static_cast<uint64_t>(kMask24) << 24)) | value;
      return;
    case 0x03:
      cx4->mdr = value;
      return;
    case 0x08:
      cx4->rom_reg = value;
      return;
    case 0x0C:
      cx4->ram_reg = value;
      return;
    case 0x13:
      cx4->mar = value;
      return;
    case 0x1C:
      cx4->dpr = value;
      return;
    case 0x20:
      cx4->pc = static_cast<uint8_t>(value);
      return;
    case 0x28:
      // p keeps 15 bits, the width of pb, which a far call copies it into.
      cx4->p = static_cast<uint16_t>(value & 0x7FFF);
      return;
    case 0x2E:
      start_bus_access(cx4, true, cx4->wait_rom);
      return;
    case 0x2F:
      start_bus_access(cx4, true, cx4->wait_ram);
      return;
    default:
      return;  // constants and unused numbers
  }
}

// Each push shifts the 8 entries down, so the deepest entry is lost on a ninth nested call. pc has
// already moved past the call word, so the pushed pb:pc (15 + 8 bits, hence the $7FFFFF mask)
// resumes after it.
void hg51b_call(Cx4State* cx4, uint8_t target, bool far, bool condition) {
  if (!condition) return;
  for (int i = 7; i > 0; --i) cx4->stack[i] = cx4->stack[i - 1];
  cx4->stack[0] = ((static_cast<uint32_t>(cx4->pb) << 8) | cx4->pc) & 0x7FFFFF;
  if (far) cx4->pb = cx4->p;
  cx4->pc = target;
  hg51b_wait(cx4, 2);
}

// stack[7] refills with 0, so popping more often than pushing returns to pb 0, pc 0.
void hg51b_return(Cx4State* cx4) {
  const uint32_t t = cx4->stack[0];
  for (int i = 0; i < 7; ++i) cx4->stack[i] = cx4->stack[i + 1];
  cx4->stack[7] = 0;
  cx4->pc = static_cast<uint8_t>(t);
  cx4->pb = static_cast<uint16_t>((t >> 8) & 0x7FFF);
  hg51b_wait(cx4, 2);
}

// value $1234 gives index $234 (564): bitmap byte 70, bit 4, and quarter count 2. The statistics
// are kept for every lookup, whether or not the data ROM is ready.
void hg51b_rdrom(Cx4State* cx4, uint32_t value) {
  const uint32_t index = value & 0x3FF;
  ++cx4->rdrom_count;
  cx4->rdrom_bitmap[index >> 3] = static_cast<uint8_t>(cx4->rdrom_bitmap[index >> 3] | (1u << (index & 7)));
  ++cx4->rdrom_quarter_counts[index >> 8];
  if (!cx4->rdrom_seen) {
    cx4->rdrom_seen = 1;
    cx4->rdrom_min = index;
    cx4->rdrom_max = index;
  } else {
    if (index < cx4->rdrom_min) cx4->rdrom_min = index;
    if (index > cx4->rdrom_max) cx4->rdrom_max = index;
  }
  // The warning is printed once per record; the lookup still goes ahead and reads whatever
  // data_rom holds.
  if (!cx4->data_rom_ready && !cx4->rdrom_warned) {
    cx4->rdrom_warned = 1;
    std::fputs(
        "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
        "[cx4] every result derived from it will be wrong (reading zeros).\n"
        "[cx4] Call cx4_load_firmware() during cartridge initialization.\n",
        stderr);
  }
  cx4->rom_reg = cx4->data_rom[index] & kMask24;
}

// A count of 25 or more becomes 0 and returns the value unchanged. For $800010 by 4: $080001 |
// $F00000 = $F80001, so the sign bit fills the vacated top bits.
uint32_t hg51b_shift_right(Cx4State* cx4, uint32_t value, uint32_t n) {
  if (n > 24) n = 0;
  value &= kMask24;
  const bool negative = (value & 0x800000) != 0;
  uint32_t r;
  if (n == 24) {
    r = negative ? kMask24 : 0;
  } else {
    r = value >> n;
    if (negative) r |= (kMask24 << (24 - n)) & kMask24;
  }
  set_nz(cx4, r);
  return r;
}

uint32_t hg51b_rotate_right(Cx4State* cx4, uint32_t value, uint32_t n) {
  if (n > 24) n = 0;
  value &= kMask24;
  // Counts 0 and 24 both return the value itself; $000001 rotated by 1 gives $800000 and sets n.
  const uint32_t r = (n == 0 || n == 24) ? value : ((value >> n) | (value << (24 - n))) & kMask24;
  set_nz(cx4, r);
  return r;
}

// Moving bit 23 to bit 31 and shifting back sign-extends each operand, so $FFFFFF is -1 and -1
// times 2 gives $FFFFFFFFFFFE. The product of two 24-bit values fits easily in 64 bits before the
// cut to 48.
uint64_t hg51b_multiply(uint32_t x, uint32_t y) {
  const int64_t sx = static_cast<int64_t>(static_cast<int32_t>(x << 8) >> 8);
  const int64_t sy = static_cast<int64_t>(static_cast<int32_t>(y << 8) >> 8);
  return static_cast<uint64_t>(sx * sy) & 0xFFFFFFFFFFFFull;
}
