// The HG51B's instruction decoder: arithmetic and its flags, logic and
// shifts, jumps and skips, data-RAM accesses.
#include "coproc/hg51b.h"

#include "coproc/cx4.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;

// A': the accumulator shifted left by 0, 1, 8 or 16 (instruction bits 9-8).
inline uint32_t shifted_a(const Cx4State* cx4, uint16_t word) {
  static constexpr unsigned kShift[4] = {0, 1, 8, 16};
  return (cx4->a << kShift[(word >> 8) & 3]) & kMask24;
}

inline uint8_t reg_of(uint16_t word) { return word & 0x7F; }
inline uint8_t imm8_of(uint16_t word) { return word & 0xFF; }
inline bool far_of(uint16_t word) { return (word & 0x0200) != 0; }

// Shift counts: bits 4-0, above 24 counting as 0.
inline uint32_t shift_count(uint32_t n) {
  n &= 0x1F;
  return n > 24 ? 0 : n;
}

inline void set_nz(Cx4State* cx4, uint32_t result) {
  cx4->flag_n = (result >> 23) & 1;
  cx4->flag_z = (result & kMask24) == 0;
}

// x + y and x - y on 24-bit operands, with all four flags. The overflow flag
// follows the addition rule for both.
uint32_t add(Cx4State* cx4, uint32_t x, uint32_t y) {
  x &= kMask24;
  y &= kMask24;
  const uint32_t r = x + y;
  set_nz(cx4, r);
  cx4->flag_c = r > kMask24;
  cx4->flag_v = ((~(x ^ y) & (x ^ r)) >> 23) & 1;
  return r & kMask24;
}

uint32_t subtract(Cx4State* cx4, uint32_t x, uint32_t y) {
  x &= kMask24;
  y &= kMask24;
  const int32_t r = static_cast<int32_t>(x) - static_cast<int32_t>(y);
  const uint32_t u = static_cast<uint32_t>(r);
  set_nz(cx4, u);
  cx4->flag_c = r >= 0;
  cx4->flag_v = ((~(x ^ y) & (x ^ u)) >> 23) & 1;
  return u & kMask24;
}

inline uint32_t logic_result(Cx4State* cx4, uint32_t r) {
  r &= kMask24;
  set_nz(cx4, r);
  return r;
}

// Data-RAM byte of a value: the low 12 bits, with $C00-$FFF folded onto $800-$BFF.
inline uint32_t ram_index(uint32_t x) {
  x &= 0x0FFF;
  return x >= 0x0C00 ? x - 0x400 : x;
}

inline uint32_t with_byte(uint32_t value, unsigned index, uint8_t byte) {
  const unsigned shift = 8 * index;
  return ((value & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift)) & kMask24;
}

void jump(Cx4State* cx4, uint16_t word, bool condition) {
  if (!condition) return;
  if (far_of(word)) cx4->pb = cx4->p;
  cx4->pc = imm8_of(word);
  hg51b_wait(cx4, 2);
}

// Skips the next word when bit 0 of the instruction equals the flag.
void skip(Cx4State* cx4, uint16_t word, uint8_t flag) {
  if ((word & 1) != flag) return;
  hg51b_advance_pc(cx4);
  hg51b_wait(cx4, 1);
}

}  // namespace

void hg51b_execute(Cx4State* cx4, uint16_t word) {
  const uint8_t imm8 = imm8_of(word);
  switch (word >> 10) {
    case 0x02:  // $0800: jump
      jump(cx4, word, true);
      return;
    case 0x03:
      jump(cx4, word, cx4->flag_z);
      return;
    case 0x04:
      jump(cx4, word, cx4->flag_c);
      return;
    case 0x05:
      jump(cx4, word, cx4->flag_n);
      return;
    case 0x06:
      jump(cx4, word, cx4->flag_v);
      return;
    case 0x07:  // $1C00: wait for the bus
      if (cx4->bus_enable) hg51b_wait(cx4, cx4->bus_pending);
      return;
    case 0x09:  // $2400: skips
      switch (word >> 8) {
        case 0x24:
          skip(cx4, word, cx4->flag_v);
          return;
        case 0x25:
          skip(cx4, word, cx4->flag_c);
          return;
        case 0x26:
          skip(cx4, word, cx4->flag_z);
          return;
        case 0x27:
          skip(cx4, word, cx4->flag_n);
          return;
      }
      return;
    case 0x0A:  // $2800: calls
      hg51b_call(cx4, imm8, far_of(word), true);
      return;
    case 0x0B:
      hg51b_call(cx4, imm8, far_of(word), cx4->flag_z);
      return;
    case 0x0C:
      hg51b_call(cx4, imm8, far_of(word), cx4->flag_c);
      return;
    case 0x0D:
      hg51b_call(cx4, imm8, far_of(word), cx4->flag_n);
      return;
    case 0x0E:
      hg51b_call(cx4, imm8, far_of(word), cx4->flag_v);
      return;
    case 0x0F:  // $3C00: return
      hg51b_return(cx4);
      return;
    case 0x10:  // $4000: increment mar
      cx4->mar = (cx4->mar + 1) & kMask24;
      return;
    case 0x12:  // $4800: compares
      subtract(cx4, hg51b_read_register(cx4, reg_of(word)), shifted_a(cx4, word));
      return;
    case 0x13:
      subtract(cx4, imm8, shifted_a(cx4, word));
      return;
    case 0x14:
      subtract(cx4, shifted_a(cx4, word), hg51b_read_register(cx4, reg_of(word)));
      return;
    case 0x15:
      subtract(cx4, shifted_a(cx4, word), imm8);
      return;
    case 0x16:  // $5800: sign extension
      if ((word >> 8) == 0x59) {
        cx4->a = (cx4->a & 0x80) ? (cx4->a | 0xFFFF00) & kMask24 : cx4->a & 0xFF;
        set_nz(cx4, cx4->a);
      } else if ((word >> 8) == 0x5A) {
        cx4->a = (cx4->a & 0x8000) ? (cx4->a | 0xFF0000) & kMask24 : cx4->a & 0xFFFF;
        set_nz(cx4, cx4->a);
      }
      return;
    case 0x18:  // $6000: loads from a register
      switch (word >> 8) {
        case 0x60:
          cx4->a = hg51b_read_register(cx4, reg_of(word));
          return;
        case 0x61:
          cx4->mdr = hg51b_read_register(cx4, reg_of(word));
          return;
        case 0x62:
          cx4->mar = hg51b_read_register(cx4, reg_of(word));
          return;
        case 0x63:
          cx4->p = static_cast<uint16_t>(cx4->gpr[word & 0x0F] & 0x7FFF);
          return;
      }
      return;
    case 0x19:  // $6400: loads of an immediate
      switch (word >> 8) {
        case 0x64:
          cx4->a = imm8;
          return;
        case 0x65:
          cx4->mdr = imm8;
          return;
        case 0x66:
          cx4->mar = imm8;
          return;
        case 0x67:
          cx4->p = imm8;
          return;
      }
      return;
    case 0x1A: {  // $6800: data RAM at a into a byte of ram_reg
      const unsigned k = (word >> 8) & 3;
      if (k < 3) cx4->ram_reg = with_byte(cx4->ram_reg, k, cx4->data_ram[ram_index(cx4->a)]);
      return;
    }
    case 0x1B: {  // $6C00: the same at dpr + imm8
      const unsigned k = (word >> 8) & 3;
      if (k < 3) cx4->ram_reg = with_byte(cx4->ram_reg, k, cx4->data_ram[ram_index(cx4->dpr + imm8)]);
      return;
    }
    case 0x1C:  // $7000: data-ROM lookup at a
      hg51b_rdrom(cx4, cx4->a);
      return;
    case 0x1D:  // $7400: data-ROM lookup at imm10
      hg51b_rdrom(cx4, word & 0x3FF);
      return;
    case 0x1F:  // $7C00: halves of p
      if ((word >> 8) == 0x7C) {
        cx4->p = static_cast<uint16_t>((cx4->p & 0x7F00) | imm8);
      } else if ((word >> 8) == 0x7D) {
        cx4->p = static_cast<uint16_t>((cx4->p & 0x00FF) | ((imm8 & 0x7F) << 8));
      }
      return;
    case 0x20:  // $8000: additions and subtractions
      cx4->a = add(cx4, shifted_a(cx4, word), hg51b_read_register(cx4, reg_of(word)));
      return;
    case 0x21:
      cx4->a = add(cx4, shifted_a(cx4, word), imm8);
      return;
    case 0x22:
      cx4->a = subtract(cx4, hg51b_read_register(cx4, reg_of(word)), shifted_a(cx4, word));
      return;
    case 0x23:
      cx4->a = subtract(cx4, imm8, shifted_a(cx4, word));
      return;
    case 0x24:
      cx4->a = subtract(cx4, shifted_a(cx4, word), hg51b_read_register(cx4, reg_of(word)));
      return;
    case 0x25:
      cx4->a = subtract(cx4, shifted_a(cx4, word), imm8);
      return;
    case 0x26:  // $9800: multiplications
      cx4->mul = hg51b_multiply(cx4->a, hg51b_read_register(cx4, reg_of(word)));
      return;
    case 0x27:
      cx4->mul = hg51b_multiply(cx4->a, imm8);
      return;
    case 0x28:  // $A000: logic
      cx4->a = logic_result(cx4, ~(shifted_a(cx4, word) ^ hg51b_read_register(cx4, reg_of(word))));
      return;
    case 0x29:
      cx4->a = logic_result(cx4, ~(shifted_a(cx4, word) ^ imm8));
      return;
    case 0x2A:
      cx4->a = logic_result(cx4, shifted_a(cx4, word) ^ hg51b_read_register(cx4, reg_of(word)));
      return;
    case 0x2B:
      cx4->a = logic_result(cx4, shifted_a(cx4, word) ^ imm8);
      return;
    case 0x2C:
      cx4->a = logic_result(cx4, shifted_a(cx4, word) & hg51b_read_register(cx4, reg_of(word)));
      return;
    case 0x2D:
      cx4->a = logic_result(cx4, shifted_a(cx4, word) & imm8);
      return;
    case 0x2E:
      cx4->a = logic_result(cx4, shifted_a(cx4, word) | hg51b_read_register(cx4, reg_of(word)));
      return;
    case 0x2F:
      cx4->a = logic_result(cx4, shifted_a(cx4, word) | imm8);
      return;
    case 0x30:  // $C000: logical shift right
      cx4->a = logic_result(cx4, (cx4->a & kMask24) >> shift_count(hg51b_read_register(cx4, reg_of(word))));
      return;
    case 0x31:
      cx4->a = logic_result(cx4, (cx4->a & kMask24) >> shift_count(word));
      return;
    case 0x32:  // $C800: arithmetic shift right
      cx4->a = hg51b_shift_right(cx4, cx4->a, hg51b_read_register(cx4, reg_of(word)) & 0x1F);
      return;
    case 0x33:
      cx4->a = hg51b_shift_right(cx4, cx4->a, word & 0x1F);
      return;
    case 0x34:  // $D000: rotate right
      cx4->a = hg51b_rotate_right(cx4, cx4->a, hg51b_read_register(cx4, reg_of(word)) & 0x1F);
      return;
    case 0x35:
      cx4->a = hg51b_rotate_right(cx4, cx4->a, word & 0x1F);
      return;
    case 0x36:  // $D800: shift left
      cx4->a = logic_result(cx4, cx4->a << shift_count(hg51b_read_register(cx4, reg_of(word))));
      return;
    case 0x37:
      cx4->a = logic_result(cx4, cx4->a << shift_count(word));
      return;
    case 0x38:  // $E000: stores to a register
      if ((word >> 8) == 0xE0) {
        hg51b_write_register(cx4, reg_of(word), cx4->a);
      } else if ((word >> 8) == 0xE1) {
        hg51b_write_register(cx4, reg_of(word), cx4->mdr);
      }
      return;
    case 0x3A: {  // $E800: a byte of ram_reg into data RAM at a
      const unsigned k = (word >> 8) & 3;
      if (k < 3) cx4->data_ram[ram_index(cx4->a)] = static_cast<uint8_t>(cx4->ram_reg >> (8 * k));
      return;
    }
    case 0x3B: {  // $EC00: the same at dpr + imm8
      const unsigned k = (word >> 8) & 3;
      if (k < 3) cx4->data_ram[ram_index(cx4->dpr + imm8)] = static_cast<uint8_t>(cx4->ram_reg >> (8 * k));
      return;
    }
    case 0x3C: {  // $F000: exchange a with a general register
      const uint32_t t = cx4->a;
      cx4->a = cx4->gpr[word & 0x0F];
      cx4->gpr[word & 0x0F] = t;
      return;
    }
    case 0x3E:  // $F800: clear
      cx4->a = 0;
      cx4->p = 0;
      cx4->ram_reg = 0;
      cx4->dpr = 0;
      return;
    case 0x3F:  // $FC00: halt
      hg51b_halt(cx4);
      return;
    default:  // $0000, $0400, $2000, $4400, $5C00, $7800, $E400 and $F400 groups: no operation
      return;
  }
}
