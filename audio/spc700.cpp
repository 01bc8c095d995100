// The SPC700 sound CPU: the cycle table and one instruction per step.
#include "audio/spc700.h"

#include <cstdlib>

#include "audio/apu.h"

// Clocks of each opcode, row = high nibble.
const uint8_t spc700_cycle_table[256] = {
    // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9x
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // Ax
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // Bx
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // Cx
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // Fx
};

namespace {

// The helpers below are a few instructions each: always inlined into the
// instruction switch.
#define SPC_INLINE [[gnu::always_inline]] inline

// ---- bus -------------------------------------------------------------------

SPC_INLINE uint8_t rd(Spc700* s, uint16_t address) { return apu_spc_read(s->apu, address); }
SPC_INLINE void wr(Spc700* s, uint16_t address, uint8_t value) { apu_spc_write(s->apu, address, value); }

SPC_INLINE uint8_t fetch(Spc700* s) {
  const uint8_t v = rd(s, s->pc);
  s->pc = static_cast<uint16_t>(s->pc + 1);
  return v;
}

SPC_INLINE uint16_t fetch16(Spc700* s) {
  const uint8_t lo = fetch(s);
  const uint8_t hi = fetch(s);
  return static_cast<uint16_t>(lo | hi << 8);
}

// Direct page address of an 8-bit offset (wraps within the page).
SPC_INLINE uint16_t dp(const Spc700* s, unsigned offset) {
  return static_cast<uint16_t>((s->flag_p ? 0x100u : 0u) | (offset & 0xFFu));
}

// Little-endian word at two given addresses.
SPC_INLINE uint16_t read_word(Spc700* s, uint16_t lo_address, uint16_t hi_address) {
  const uint8_t lo = rd(s, lo_address);
  const uint8_t hi = rd(s, hi_address);
  return static_cast<uint16_t>(lo | hi << 8);
}

// ---- addressing modes: each fetches its operand bytes -----------------------

SPC_INLINE uint16_t addr_d(Spc700* s) { return dp(s, fetch(s)); }
SPC_INLINE uint16_t addr_dx(Spc700* s) { return dp(s, fetch(s) + s->x); }
SPC_INLINE uint16_t addr_dy(Spc700* s) { return dp(s, fetch(s) + s->y); }
SPC_INLINE uint16_t addr_abs(Spc700* s) { return fetch16(s); }
SPC_INLINE uint16_t addr_absx(Spc700* s) { return static_cast<uint16_t>(fetch16(s) + s->x); }
SPC_INLINE uint16_t addr_absy(Spc700* s) { return static_cast<uint16_t>(fetch16(s) + s->y); }
SPC_INLINE uint16_t addr_ix(Spc700* s) { return dp(s, s->x); }  // (X)
SPC_INLINE uint16_t addr_iy(Spc700* s) { return dp(s, s->y); }  // (Y)

// [d+X]: pointer in the direct page at d+X, high byte from the next page byte.
SPC_INLINE uint16_t addr_idx(Spc700* s) {
  const unsigned d = static_cast<uint8_t>(fetch(s) + s->x);
  return read_word(s, dp(s, d), dp(s, d + 1));
}

// [d]+Y: pointer in the direct page at d, plus Y (16-bit wrap).
SPC_INLINE uint16_t addr_idy(Spc700* s) {
  const unsigned d = fetch(s);
  return static_cast<uint16_t>(read_word(s, dp(s, d), dp(s, d + 1)) + s->y);
}

// ---- stack -------------------------------------------------------------------

SPC_INLINE void push(Spc700* s, uint8_t v) {
  wr(s, static_cast<uint16_t>(0x100 | s->sp), v);
  s->sp = static_cast<uint8_t>(s->sp - 1);
}

SPC_INLINE uint8_t pull(Spc700* s) {
  s->sp = static_cast<uint8_t>(s->sp + 1);
  return rd(s, static_cast<uint16_t>(0x100 | s->sp));
}

SPC_INLINE void push_pc(Spc700* s) {
  push(s, static_cast<uint8_t>(s->pc >> 8));
  push(s, static_cast<uint8_t>(s->pc));
}

SPC_INLINE void pull_pc(Spc700* s) {
  const uint8_t lo = pull(s);
  const uint8_t hi = pull(s);
  s->pc = static_cast<uint16_t>(lo | hi << 8);
}

// ---- flags and arithmetic ------------------------------------------------------

SPC_INLINE void set_nz(Spc700* s, uint8_t v) {
  s->flag_n = v >> 7;
  s->flag_z = v == 0;
}

SPC_INLINE void set_nz16(Spc700* s, uint16_t v) {
  s->flag_n = static_cast<uint8_t>(v >> 15);
  s->flag_z = v == 0;
}

SPC_INLINE uint8_t adc(Spc700* s, uint8_t a, uint8_t b) {
  const unsigned r = a + b + s->flag_c;
  s->flag_v = ((~(a ^ b) & (a ^ r)) & 0x80) != 0;
  s->flag_h = ((a ^ b ^ r) & 0x10) != 0;
  s->flag_c = r > 0xFF;
  const uint8_t v = static_cast<uint8_t>(r);
  set_nz(s, v);
  return v;
}

SPC_INLINE uint8_t sbc(Spc700* s, uint8_t a, uint8_t b) { return adc(s, a, static_cast<uint8_t>(~b)); }

SPC_INLINE void cmp(Spc700* s, uint8_t a, uint8_t b) {
  s->flag_c = a >= b;
  set_nz(s, static_cast<uint8_t>(a - b));
}

enum AluOp { kOr, kAnd, kEor, kCmp, kAdc, kSbc };

// a OP b with the flags of OP; CMP returns a unchanged.
template <int Op>
SPC_INLINE uint8_t alu(Spc700* s, uint8_t a, uint8_t b) {
  uint8_t r = a;
  switch (Op) {
    case kOr: r = a | b; set_nz(s, r); break;
    case kAnd: r = a & b; set_nz(s, r); break;
    case kEor: r = a ^ b; set_nz(s, r); break;
    case kCmp: cmp(s, a, b); break;
    case kAdc: r = adc(s, a, b); break;
    case kSbc: r = sbc(s, a, b); break;
  }
  return r;
}

// Memory-to-memory form: reads the destination after the source value was
// read, writes the result back except for CMP.
template <int Op>
SPC_INLINE void alu_mem(Spc700* s, uint16_t dst, uint8_t src) {
  const uint8_t d = rd(s, dst);
  const uint8_t r = alu<Op>(s, d, src);
  if (Op != kCmp) wr(s, dst, r);
}

SPC_INLINE uint8_t asl(Spc700* s, uint8_t v) {
  s->flag_c = v >> 7;
  v = static_cast<uint8_t>(v << 1);
  set_nz(s, v);
  return v;
}

SPC_INLINE uint8_t lsr(Spc700* s, uint8_t v) {
  s->flag_c = v & 1;
  v = v >> 1;
  set_nz(s, v);
  return v;
}

SPC_INLINE uint8_t rol(Spc700* s, uint8_t v) {
  const uint8_t c = s->flag_c;
  s->flag_c = v >> 7;
  v = static_cast<uint8_t>(v << 1 | c);
  set_nz(s, v);
  return v;
}

SPC_INLINE uint8_t ror(Spc700* s, uint8_t v) {
  const uint8_t c = s->flag_c;
  s->flag_c = v & 1;
  v = static_cast<uint8_t>(v >> 1 | c << 7);
  set_nz(s, v);
  return v;
}

SPC_INLINE uint8_t inc(Spc700* s, uint8_t v) {
  v = static_cast<uint8_t>(v + 1);
  set_nz(s, v);
  return v;
}

SPC_INLINE uint8_t dec(Spc700* s, uint8_t v) {
  v = static_cast<uint8_t>(v - 1);
  set_nz(s, v);
  return v;
}

// Read-modify-write of a memory byte.
template <uint8_t (*F)(Spc700*, uint8_t)>
SPC_INLINE void rmw(Spc700* s, uint16_t address) {
  const uint8_t v = rd(s, address);
  wr(s, address, F(s, v));
}

// A store reads its destination once first (the value is discarded, the read
// keeps its I/O effect, e.g. clearing a timer counter).
SPC_INLINE void store(Spc700* s, uint16_t address, uint8_t v) {
  (void)rd(s, address);
  wr(s, address, v);
}

SPC_INLINE void branch(Spc700* s, bool taken) {
  const int8_t rel = static_cast<int8_t>(fetch(s));
  if (taken) {
    s->pc = static_cast<uint16_t>(s->pc + rel);
    s->last_cycles = static_cast<uint8_t>(s->last_cycles + 2);
  }
}

SPC_INLINE uint16_t ya(const Spc700* s) { return static_cast<uint16_t>(s->y << 8 | s->a); }

SPC_INLINE void set_ya(Spc700* s, uint16_t v) {
  s->a = static_cast<uint8_t>(v);
  s->y = static_cast<uint8_t>(v >> 8);
}

// Word at a direct-page offset d: low byte at d, high byte at d+1 in the page.
SPC_INLINE uint16_t read_dp_word(Spc700* s, unsigned d) { return read_word(s, dp(s, d), dp(s, d + 1)); }

// Memory bit operand: address in bits 0-12, bit number in bits 13-15.
struct MemBit {
  uint16_t address;
  uint8_t bit;
};

SPC_INLINE MemBit addr_membit(Spc700* s) {
  const uint16_t op = fetch16(s);
  return MemBit{static_cast<uint16_t>(op & 0x1FFF), static_cast<uint8_t>(op >> 13)};
}

SPC_INLINE uint8_t mem_bit(Spc700* s, MemBit m) { return (rd(s, m.address) >> m.bit) & 1; }

void tcall(Spc700* s, unsigned n) {
  push_pc(s);
  const uint16_t vector = static_cast<uint16_t>(0xFFDE - 2 * n);
  s->pc = read_word(s, vector, static_cast<uint16_t>(vector + 1));
}

void div_ya_x(Spc700* s) {
  const unsigned dividend = ya(s);
  s->flag_h = (s->y & 15) >= (s->x & 15);
  if (s->x != 0) {
    const unsigned q = dividend / s->x;
    const unsigned r = dividend % s->x;
    s->a = static_cast<uint8_t>(q);
    s->y = static_cast<uint8_t>(r);
    s->flag_v = q > 255;
  } else {
    s->y = s->a;
    s->a = 0xFF;
    s->flag_v = 1;
  }
  set_nz(s, s->a);
}

void daa(Spc700* s) {
  if (s->flag_c || s->a > 0x99) {
    s->a = static_cast<uint8_t>(s->a + 0x60);
    s->flag_c = 1;
  }
  if (s->flag_h || (s->a & 15) > 9) s->a = static_cast<uint8_t>(s->a + 6);
  set_nz(s, s->a);
}

void das(Spc700* s) {
  if (!s->flag_c || s->a > 0x99) {
    s->a = static_cast<uint8_t>(s->a - 0x60);
    s->flag_c = 0;
  }
  if (!s->flag_h || (s->a & 15) > 9) s->a = static_cast<uint8_t>(s->a - 6);
  set_nz(s, s->a);
}

#undef SPC_INLINE

}  // namespace

// ---- record, reset, step ---------------------------------------------------------

Spc700* spc700_create(Apu* apu) {
  auto* s = static_cast<Spc700*>(std::calloc(1, sizeof(Spc700)));
  if (s != nullptr) s->apu = apu;
  return s;
}

void spc700_destroy(Spc700* spc) { std::free(spc); }

void spc700_reset(Spc700* spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->pc = read_word(spc, 0xFFFE, 0xFFFF);
  spc->flag_c = spc->flag_z = spc->flag_v = spc->flag_n = 0;
  spc->flag_i = spc->flag_h = spc->flag_p = spc->flag_b = 0;
  spc->stopped = 0;
  spc->last_cycles = 0;
}

uint8_t spc700_get_psw(const Spc700* s) {
  return static_cast<uint8_t>(s->flag_n << 7 | s->flag_v << 6 | s->flag_p << 5 | s->flag_b << 4 |
                              s->flag_h << 3 | s->flag_i << 2 | s->flag_z << 1 | s->flag_c);
}

void spc700_set_psw(Spc700* s, uint8_t psw) {
  s->flag_n = (psw >> 7) & 1;
  s->flag_v = (psw >> 6) & 1;
  s->flag_p = (psw >> 5) & 1;
  s->flag_b = (psw >> 4) & 1;
  s->flag_h = (psw >> 3) & 1;
  s->flag_i = (psw >> 2) & 1;
  s->flag_z = (psw >> 1) & 1;
  s->flag_c = psw & 1;
}

// ---- the instruction set -------------------------------------------------------

// The eleven operand forms of OR, AND, EOR, CMP, ADC and SBC, at the columns
// 4-9 of row `base` and 4-9 of row `base` + $10.
#define SPC_ALU_GROUP(base, OP)                                      \
  case (base) + 0x04: s->a = alu<OP>(s, s->a, rd(s, addr_d(s))); break;    \
  case (base) + 0x05: s->a = alu<OP>(s, s->a, rd(s, addr_abs(s))); break;  \
  case (base) + 0x06: s->a = alu<OP>(s, s->a, rd(s, addr_ix(s))); break;   \
  case (base) + 0x07: s->a = alu<OP>(s, s->a, rd(s, addr_idx(s))); break;  \
  case (base) + 0x08: s->a = alu<OP>(s, s->a, fetch(s)); break;            \
  case (base) + 0x09: {                                              \
    const uint8_t src = rd(s, addr_d(s));                            \
    alu_mem<OP>(s, addr_d(s), src);                                  \
    break;                                                           \
  }                                                                  \
  case (base) + 0x14: s->a = alu<OP>(s, s->a, rd(s, addr_dx(s))); break;   \
  case (base) + 0x15: s->a = alu<OP>(s, s->a, rd(s, addr_absx(s))); break; \
  case (base) + 0x16: s->a = alu<OP>(s, s->a, rd(s, addr_absy(s))); break; \
  case (base) + 0x17: s->a = alu<OP>(s, s->a, rd(s, addr_idy(s))); break;  \
  case (base) + 0x18: {                                              \
    const uint8_t imm = fetch(s);                                    \
    alu_mem<OP>(s, addr_d(s), imm);                                  \
    break;                                                           \
  }                                                                  \
  case (base) + 0x19: {                                              \
    const uint8_t src = rd(s, addr_iy(s));                           \
    alu_mem<OP>(s, addr_ix(s), src);                                 \
    break;                                                           \
  }

// SET1 d.n / BBS d.n at column 2/3 of even rows, CLR1 / BBC of odd rows.
#define SPC_BIT_GROUP(n)                                                   \
  case (n) * 0x20 + 0x02: {                                                \
    const uint16_t ad = addr_d(s);                                         \
    wr(s, ad, static_cast<uint8_t>(rd(s, ad) | 1u << (n)));                \
    break;                                                                 \
  }                                                                        \
  case (n) * 0x20 + 0x12: {                                                \
    const uint16_t ad = addr_d(s);                                         \
    wr(s, ad, static_cast<uint8_t>(rd(s, ad) & ~(1u << (n))));             \
    break;                                                                 \
  }                                                                        \
  case (n) * 0x20 + 0x03: {                                                \
    const uint8_t v = rd(s, addr_d(s));                                    \
    branch(s, (v >> (n)) & 1);                                             \
    break;                                                                 \
  }                                                                        \
  case (n) * 0x20 + 0x13: {                                                \
    const uint8_t v = rd(s, addr_d(s));                                    \
    branch(s, !((v >> (n)) & 1));                                          \
    break;                                                                 \
  }

namespace {

// The instruction set, inlined into spc700_step (one call per instruction
// instead of two) and behind spc700_execute.
[[gnu::always_inline]] inline void execute(Spc700* spc, uint8_t opcode) {
  Spc700* const s = spc;
  switch (opcode) {
    SPC_ALU_GROUP(0x00, kOr)
    SPC_ALU_GROUP(0x20, kAnd)
    SPC_ALU_GROUP(0x40, kEor)
    SPC_ALU_GROUP(0x60, kCmp)
    SPC_ALU_GROUP(0x80, kAdc)
    SPC_ALU_GROUP(0xA0, kSbc)

    SPC_BIT_GROUP(0)
    SPC_BIT_GROUP(1)
    SPC_BIT_GROUP(2)
    SPC_BIT_GROUP(3)
    SPC_BIT_GROUP(4)
    SPC_BIT_GROUP(5)
    SPC_BIT_GROUP(6)
    SPC_BIT_GROUP(7)

    // TCALL n at column 1.
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1:
      tcall(s, opcode >> 4);
      break;

    // ---- column 0: branches and flag operations
    case 0x00: break;  // NOP
    case 0x10: branch(s, !s->flag_n); break;  // BPL
    case 0x20: s->flag_p = 0; break;          // CLRP
    case 0x30: branch(s, s->flag_n); break;   // BMI
    case 0x40: s->flag_p = 1; break;          // SETP
    case 0x50: branch(s, !s->flag_v); break;  // BVC
    case 0x60: s->flag_c = 0; break;          // CLRC
    case 0x70: branch(s, s->flag_v); break;   // BVS
    case 0x80: s->flag_c = 1; break;          // SETC
    case 0x90: branch(s, !s->flag_c); break;  // BCC
    case 0xA0: s->flag_i = 1; break;          // EI
    case 0xB0: branch(s, s->flag_c); break;   // BCS
    case 0xC0: s->flag_i = 0; break;          // DI
    case 0xD0: branch(s, !s->flag_z); break;  // BNE
    case 0xE0: s->flag_v = 0; s->flag_h = 0; break;  // CLRV
    case 0xF0: branch(s, s->flag_z); break;   // BEQ

    // ---- column A: memory bit operations, 16-bit word operations, misc
    case 0x0A: { const MemBit m = addr_membit(s); s->flag_c |= mem_bit(s, m); break; }        // OR1 C,m.b
    case 0x2A: { const MemBit m = addr_membit(s); s->flag_c |= mem_bit(s, m) ^ 1; break; }    // OR1 C,/m.b
    case 0x4A: { const MemBit m = addr_membit(s); s->flag_c &= mem_bit(s, m); break; }        // AND1 C,m.b
    case 0x6A: { const MemBit m = addr_membit(s); s->flag_c &= mem_bit(s, m) ^ 1; break; }    // AND1 C,/m.b
    case 0x8A: { const MemBit m = addr_membit(s); s->flag_c ^= mem_bit(s, m); break; }        // EOR1 C,m.b
    case 0xAA: { const MemBit m = addr_membit(s); s->flag_c = mem_bit(s, m); break; }         // MOV1 C,m.b
    case 0xCA: {  // MOV1 m.b,C
      const MemBit m = addr_membit(s);
      const uint8_t v = rd(s, m.address);
      const uint8_t mask = static_cast<uint8_t>(1u << m.bit);
      wr(s, m.address, static_cast<uint8_t>(s->flag_c ? (v | mask) : (v & ~mask)));
      break;
    }
    case 0xEA: {  // NOT1 m.b
      const MemBit m = addr_membit(s);
      wr(s, m.address, static_cast<uint8_t>(rd(s, m.address) ^ (1u << m.bit)));
      break;
    }
    case 0x1A: case 0x3A: {  // DECW d, INCW d
      const unsigned d = fetch(s);
      const uint16_t lo_address = dp(s, d);
      const uint16_t hi_address = dp(s, d + 1);
      const uint8_t lo = rd(s, lo_address);
      const int delta = opcode == 0x3A ? 1 : -1;
      const unsigned low_result = lo + delta;
      wr(s, lo_address, static_cast<uint8_t>(low_result));
      const uint8_t hi = rd(s, hi_address);
      const uint16_t v = static_cast<uint16_t>((hi << 8 | lo) + delta);
      wr(s, hi_address, static_cast<uint8_t>(v >> 8));
      set_nz16(s, v);
      break;
    }
    case 0x5A: {  // CMPW YA,d
      const uint16_t w = read_dp_word(s, fetch(s));
      const unsigned r = static_cast<unsigned>(ya(s)) - w;
      s->flag_c = ya(s) >= w;
      set_nz16(s, static_cast<uint16_t>(r));
      break;
    }
    case 0x7A: {  // ADDW YA,d
      const uint16_t w = read_dp_word(s, fetch(s));
      const unsigned a = ya(s);
      const unsigned r = a + w;
      s->flag_c = r > 0xFFFF;
      s->flag_v = ((~(a ^ w) & (a ^ r)) & 0x8000) != 0;
      s->flag_h = ((a ^ w ^ r) & 0x1000) != 0;
      set_ya(s, static_cast<uint16_t>(r));
      set_nz16(s, static_cast<uint16_t>(r));
      break;
    }
    case 0x9A: {  // SUBW YA,d
      const uint16_t w = read_dp_word(s, fetch(s));
      const unsigned a = ya(s);
      const unsigned r = a - w;
      s->flag_c = a >= w;
      s->flag_v = (((a ^ w) & (a ^ r)) & 0x8000) != 0;
      s->flag_h = ((a ^ w ^ r) & 0x1000) == 0;
      set_ya(s, static_cast<uint16_t>(r));
      set_nz16(s, static_cast<uint16_t>(r));
      break;
    }
    case 0xBA: {  // MOVW YA,d
      const uint16_t w = read_dp_word(s, fetch(s));
      set_ya(s, w);
      set_nz16(s, w);
      break;
    }
    case 0xDA: {  // MOVW d,YA (reads the low byte's address once first)
      const unsigned d = fetch(s);
      (void)rd(s, dp(s, d));
      wr(s, dp(s, d), s->a);
      wr(s, dp(s, d + 1), s->y);
      break;
    }
    case 0xFA: {  // MOV dd,ds
      const uint8_t v = rd(s, addr_d(s));
      wr(s, addr_d(s), v);
      break;
    }

    // ---- columns B, C: shifts, INC/DEC, MOV with Y
    case 0x0B: rmw<asl>(s, addr_d(s)); break;
    case 0x0C: rmw<asl>(s, addr_abs(s)); break;
    case 0x1B: rmw<asl>(s, addr_dx(s)); break;
    case 0x1C: s->a = asl(s, s->a); break;
    case 0x2B: rmw<rol>(s, addr_d(s)); break;
    case 0x2C: rmw<rol>(s, addr_abs(s)); break;
    case 0x3B: rmw<rol>(s, addr_dx(s)); break;
    case 0x3C: s->a = rol(s, s->a); break;
    case 0x4B: rmw<lsr>(s, addr_d(s)); break;
    case 0x4C: rmw<lsr>(s, addr_abs(s)); break;
    case 0x5B: rmw<lsr>(s, addr_dx(s)); break;
    case 0x5C: s->a = lsr(s, s->a); break;
    case 0x6B: rmw<ror>(s, addr_d(s)); break;
    case 0x6C: rmw<ror>(s, addr_abs(s)); break;
    case 0x7B: rmw<ror>(s, addr_dx(s)); break;
    case 0x7C: s->a = ror(s, s->a); break;
    case 0x8B: rmw<dec>(s, addr_d(s)); break;
    case 0x8C: rmw<dec>(s, addr_abs(s)); break;
    case 0x9B: rmw<dec>(s, addr_dx(s)); break;
    case 0x9C: s->a = dec(s, s->a); break;
    case 0xAB: rmw<inc>(s, addr_d(s)); break;
    case 0xAC: rmw<inc>(s, addr_abs(s)); break;
    case 0xBB: rmw<inc>(s, addr_dx(s)); break;
    case 0xBC: s->a = inc(s, s->a); break;
    case 0xCB: store(s, addr_d(s), s->y); break;    // MOV d,Y
    case 0xCC: store(s, addr_abs(s), s->y); break;  // MOV !a,Y
    case 0xDB: store(s, addr_dx(s), s->y); break;   // MOV d+X,Y
    case 0xDC: s->y = dec(s, s->y); break;          // DEC Y
    case 0xEB: s->y = rd(s, addr_d(s)); set_nz(s, s->y); break;    // MOV Y,d
    case 0xEC: s->y = rd(s, addr_abs(s)); set_nz(s, s->y); break;  // MOV Y,!a
    case 0xFB: s->y = rd(s, addr_dx(s)); set_nz(s, s->y); break;   // MOV Y,d+X
    case 0xFC: s->y = inc(s, s->y); break;          // INC Y

    // ---- column D: stack and register moves
    case 0x0D: push(s, spc700_get_psw(s)); break;  // PUSH PSW
    case 0x1D: s->x = dec(s, s->x); break;         // DEC X
    case 0x2D: push(s, s->a); break;               // PUSH A
    case 0x3D: s->x = inc(s, s->x); break;         // INC X
    case 0x4D: push(s, s->x); break;               // PUSH X
    case 0x5D: s->x = s->a; set_nz(s, s->x); break;  // MOV X,A
    case 0x6D: push(s, s->y); break;               // PUSH Y
    case 0x7D: s->a = s->x; set_nz(s, s->a); break;  // MOV A,X
    case 0x8D: s->y = fetch(s); set_nz(s, s->y); break;  // MOV Y,#imm
    case 0x9D: s->x = s->sp; set_nz(s, s->x); break;  // MOV X,SP
    case 0xAD: cmp(s, s->y, fetch(s)); break;      // CMP Y,#imm
    case 0xBD: s->sp = s->x; break;                // MOV SP,X
    case 0xCD: s->x = fetch(s); set_nz(s, s->x); break;  // MOV X,#imm
    case 0xDD: s->a = s->y; set_nz(s, s->a); break;  // MOV A,Y
    case 0xED: s->flag_c ^= 1; break;              // NOTC
    case 0xFD: s->y = s->a; set_nz(s, s->y); break;  // MOV Y,A

    // ---- column E
    case 0x0E: case 0x4E: {  // TSET1 !a, TCLR1 !a
      const uint16_t ad = addr_abs(s);
      const uint8_t v = rd(s, ad);
      set_nz(s, static_cast<uint8_t>(s->a - v));
      wr(s, ad, static_cast<uint8_t>(opcode == 0x0E ? (v | s->a) : (v & ~s->a)));
      break;
    }
    case 0x1E: cmp(s, s->x, rd(s, addr_abs(s))); break;  // CMP X,!a
    case 0x2E: {  // CBNE d,r
      const uint8_t v = rd(s, addr_d(s));
      branch(s, s->a != v);
      break;
    }
    case 0x3E: cmp(s, s->x, rd(s, addr_d(s))); break;  // CMP X,d
    case 0x5E: cmp(s, s->y, rd(s, addr_abs(s))); break;  // CMP Y,!a
    case 0x6E: {  // DBNZ d,r
      const uint16_t ad = addr_d(s);
      const uint8_t v = static_cast<uint8_t>(rd(s, ad) - 1);
      wr(s, ad, v);
      branch(s, v != 0);
      break;
    }
    case 0x7E: cmp(s, s->y, rd(s, addr_d(s))); break;  // CMP Y,d
    case 0x8E: spc700_set_psw(s, pull(s)); break;      // POP PSW
    case 0x9E: div_ya_x(s); break;                     // DIV YA,X
    case 0xAE: s->a = pull(s); break;                  // POP A
    case 0xBE: das(s); break;                          // DAS A
    case 0xCE: s->x = pull(s); break;                  // POP X
    case 0xDE: {  // CBNE d+X,r
      const uint8_t v = rd(s, addr_dx(s));
      branch(s, s->a != v);
      break;
    }
    case 0xEE: s->y = pull(s); break;  // POP Y
    case 0xFE: {                       // DBNZ Y,r
      s->y = static_cast<uint8_t>(s->y - 1);
      branch(s, s->y != 0);
      break;
    }

    // ---- column F
    case 0x0F: {  // BRK
      push_pc(s);
      push(s, spc700_get_psw(s));
      s->flag_i = 0;
      s->flag_b = 1;
      s->pc = read_word(s, 0xFFDE, 0xFFDF);
      break;
    }
    case 0x1F: {  // JMP [!a+X]
      const uint16_t ad = addr_absx(s);
      s->pc = read_word(s, ad, static_cast<uint16_t>(ad + 1));
      break;
    }
    case 0x2F: {  // BRA: always taken, its clocks are all in the table
      const int8_t rel = static_cast<int8_t>(fetch(s));
      s->pc = static_cast<uint16_t>(s->pc + rel);
      break;
    }
    case 0x3F: {                        // CALL !a
      const uint16_t target = addr_abs(s);
      push_pc(s);
      s->pc = target;
      break;
    }
    case 0x4F: {  // PCALL u
      const uint8_t u = fetch(s);
      push_pc(s);
      s->pc = static_cast<uint16_t>(0xFF00 | u);
      break;
    }
    case 0x5F: s->pc = addr_abs(s); break;  // JMP !a
    case 0x6F: pull_pc(s); break;           // RET
    case 0x7F:                              // RETI
      spc700_set_psw(s, pull(s));
      pull_pc(s);
      break;
    case 0x8F: {  // MOV d,#imm
      const uint8_t imm = fetch(s);
      store(s, addr_d(s), imm);
      break;
    }
    case 0x9F:  // XCN A
      s->a = static_cast<uint8_t>(s->a >> 4 | s->a << 4);
      set_nz(s, s->a);
      break;
    case 0xAF:  // MOV (X)+,A (no destination read)
      wr(s, addr_ix(s), s->a);
      s->x = static_cast<uint8_t>(s->x + 1);
      break;
    case 0xBF:  // MOV A,(X)+
      s->a = rd(s, addr_ix(s));
      s->x = static_cast<uint8_t>(s->x + 1);
      set_nz(s, s->a);
      break;
    case 0xCF: {  // MUL YA
      const uint16_t r = static_cast<uint16_t>(s->y * s->a);
      set_ya(s, r);
      set_nz(s, s->y);
      break;
    }
    case 0xDF: daa(s); break;  // DAA A
    case 0xEF:                 // SLEEP
    case 0xFF:                 // STOP
      s->stopped = 1;
      break;

    // ---- MOV to and from A, X (columns 4-9 of rows C-F)
    case 0xC4: store(s, addr_d(s), s->a); break;
    case 0xC5: store(s, addr_abs(s), s->a); break;
    case 0xC6: store(s, addr_ix(s), s->a); break;
    case 0xC7: store(s, addr_idx(s), s->a); break;
    case 0xC8: cmp(s, s->x, fetch(s)); break;  // CMP X,#imm
    case 0xC9: store(s, addr_abs(s), s->x); break;
    case 0xD4: store(s, addr_dx(s), s->a); break;
    case 0xD5: store(s, addr_absx(s), s->a); break;
    case 0xD6: store(s, addr_absy(s), s->a); break;
    case 0xD7: store(s, addr_idy(s), s->a); break;
    case 0xD8: store(s, addr_d(s), s->x); break;
    case 0xD9: store(s, addr_dy(s), s->x); break;
    case 0xE4: s->a = rd(s, addr_d(s)); set_nz(s, s->a); break;
    case 0xE5: s->a = rd(s, addr_abs(s)); set_nz(s, s->a); break;
    case 0xE6: s->a = rd(s, addr_ix(s)); set_nz(s, s->a); break;
    case 0xE7: s->a = rd(s, addr_idx(s)); set_nz(s, s->a); break;
    case 0xE8: s->a = fetch(s); set_nz(s, s->a); break;
    case 0xE9: s->x = rd(s, addr_abs(s)); set_nz(s, s->x); break;
    case 0xF4: s->a = rd(s, addr_dx(s)); set_nz(s, s->a); break;
    case 0xF5: s->a = rd(s, addr_absx(s)); set_nz(s, s->a); break;
    case 0xF6: s->a = rd(s, addr_absy(s)); set_nz(s, s->a); break;
    case 0xF7: s->a = rd(s, addr_idy(s)); set_nz(s, s->a); break;
    case 0xF8: s->x = rd(s, addr_d(s)); set_nz(s, s->x); break;
    case 0xF9: s->x = rd(s, addr_dy(s)); set_nz(s, s->x); break;
  }
}

}  // namespace

void spc700_execute(Spc700* spc, uint8_t opcode) { execute(spc, opcode); }

uint8_t spc700_step(Spc700* spc) {
  spc->last_cycles = 0;
  if (spc->stopped) return 1;
  const uint8_t opcode = fetch(spc);
  spc->last_cycles = spc700_cycle_table[opcode];
  execute(spc, opcode);
  return spc->last_cycles;
}
