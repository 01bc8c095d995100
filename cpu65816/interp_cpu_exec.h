#pragma once
// The 65816 interpreter's instructions, written once over a memory policy.
//
// Exec<Mem>::step runs one step of an InterpCpu exactly as interp_cpu_step
// describes it (cpu65816/interp_cpu.h); every memory access goes through Mem, a
// class of static functions over the step's context Mem::Cx (an ExecCx, with
// whatever the policy keeps for the length of one step):
//
//   void begin(Cx&);                                  // before the step's first access
//   void end(Cx&);                                    // after its last one
//   void flush(Cx&);                                  // before a call out of the step
//   void resume(Cx&);                                 // after it
//   uint8_t read8(Cx&, uint32_t address);
//   void write8(Cx&, uint32_t address, uint8_t value);
//   uint8_t fetch_opcode(Cx&, uint32_t pc24);         // the step's first read
//   uint16_t read_word(Cx&, uint32_t lo, uint32_t hi);
//   void write_word(Cx&, uint32_t lo, uint32_t hi, uint16_t value);
//   void write_word_rmw(Cx&, uint32_t lo, uint32_t hi, uint16_t value);
//
// and may offer peek_opcode(InterpCpu*, pc24, uint8_t*) with
// fetch_peeked(Cx&, pc24, opcode) to choose the opcode's function before the
// fetch (see step).
//
// The word forms decide whether a 16-bit access goes whole or byte by byte
// (low byte first; a read-modify-write writes the high byte first), as the
// 16-bit hooks of cpu65816/interp_cpu.h do. interp_cpu_step instantiates it
// over the owner's callbacks; the interpreter bridge over its own policy,
// which reaches work RAM and ROM without a call.
//
// Cycle accounting: each opcode starts from its base count for 8-bit
// registers, D low byte 0 and no index page crossing; the routines below add
// the extra cycles while the instruction runs (16-bit data, D low byte not 0,
// taken branches, the index cycle of stores and read-modify-writes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cpu65816/alu.h"
#include "cpu65816/interp_cpu.h"

// The small steps every instruction is made of are folded into the opcode
// switch: a call for each operand fetch and memory access costs more than
// the access itself.
#if defined(__GNUC__)
#define INTERP_INLINE [[gnu::always_inline]]
#else
#define INTERP_INLINE
#endif

namespace interp_exec {

// Base CPU cycles per opcode (8-bit registers, D low byte 0, no page cross;
// BRK, COP and RTI at their emulation-mode counts), from the instruction
// table shared with the recompiler.
inline constexpr uint8_t kBaseCycles[256] = {
#define OP(code, mnemonic, mode, cycles) cycles,
#include "cpu65816/opcodes_65816.def"
#undef OP
};

// The table lists every opcode once, in opcode order.
inline constexpr uint8_t kTableOrder[256] = {
#define OP(code, mnemonic, mode, cycles) code,
#include "cpu65816/opcodes_65816.def"
#undef OP
};
constexpr bool table_in_opcode_order() {
  for (int i = 0; i < 256; ++i)
    if (kTableOrder[i] != i) return false;
  return true;
}
static_assert(table_in_opcode_order(), "cpu65816/opcodes_65816.def must list opcodes 0x00-0xFF in order");

// What a step works on: the record, and its cycle count kept out of the
// record until the step ends (cpu->cycles is written once, on the way out).
struct ExecCx {
  InterpCpu* cpu;
  uint32_t cycles;
  InterpCpu* operator->() const { return cpu; }
};

// Addresses of an operand's low and high bytes.
struct Ea {
  uint32_t lo;
  uint32_t hi;
};

template <class Mem>
struct Exec {
  using Cx = typename Mem::Cx;

  // ---- memory access ---------------------------------------------------------

  INTERP_INLINE static Ea ea_long(uint32_t a) {
    a &= 0xFFFFFF;
    return Ea{a, (a + 1) & 0xFFFFFF};
  }

  INTERP_INLINE static Ea ea_bank0(uint32_t a) { return Ea{a & 0xFFFF, (a + 1) & 0xFFFF}; }

  INTERP_INLINE static uint8_t rd8(Cx& c, uint32_t a) { return Mem::read8(c, a); }

  INTERP_INLINE static void wr8(Cx& c, uint32_t a, uint8_t v) { Mem::write8(c, a, v); }

  // interp_cpu_read_word: a 16-bit data read (the policy decides whether it
  // goes whole or as two byte reads, low byte first).
  INTERP_INLINE static uint16_t read_word(Cx& c, uint32_t lo, uint32_t hi) { return Mem::read_word(c, lo, hi); }

  // A 16-bit store: whole, or low byte first.
  INTERP_INLINE static void write_word(Cx& c, uint32_t lo, uint32_t hi, uint16_t v) {
    Mem::write_word(c, lo, hi, v);
  }

  // The write of a 16-bit read-modify-write: whole, or high byte first.
  INTERP_INLINE static void write_word_rmw(Cx& c, uint32_t lo, uint32_t hi, uint16_t v) {
    Mem::write_word_rmw(c, lo, hi, v);
  }

  INTERP_INLINE static uint8_t fetch8(Cx& c) {
    const uint8_t v = rd8(c, (static_cast<uint32_t>(c->PB) << 16) | c->PC);
    c->PC = static_cast<uint16_t>(c->PC + 1);
    return v;
  }

  // interp_cpu_fetch_word: a 16-bit operand, byte by byte.
  // A policy may offer read_pair (two byte reads, in order) to take both at once.
  INTERP_INLINE static uint16_t fetch16(Cx& c) {
    if constexpr (requires { Mem::read_pair(c, 0u, 0u); }) {
      const uint32_t bank = static_cast<uint32_t>(c->PB) << 16;
      const uint16_t pc = c->PC;
      c->PC = static_cast<uint16_t>(pc + 2);
      return Mem::read_pair(c, bank | pc, bank | static_cast<uint16_t>(pc + 1));
    } else {
      const uint8_t lo = fetch8(c);
      const uint8_t hi = fetch8(c);
      return static_cast<uint16_t>(lo | (hi << 8));
    }
  }

  INTERP_INLINE static uint32_t fetch24(Cx& c) {
    const uint32_t w = fetch16(c);
    return w | (static_cast<uint32_t>(fetch8(c)) << 16);
  }

  // ---- stack -------------------------------------------------------------------

  INTERP_INLINE static void push8(Cx& c, uint8_t v) {
    wr8(c, c->SP, v);
    c->SP = static_cast<uint16_t>(c->SP - 1);
    if (c->E) c->SP = static_cast<uint16_t>(0x0100 | (c->SP & 0xFF));
  }

  INTERP_INLINE static uint8_t pull8(Cx& c) {
    c->SP = static_cast<uint16_t>(c->SP + 1);
    if (c->E) c->SP = static_cast<uint16_t>(0x0100 | (c->SP & 0xFF));
    return rd8(c, c->SP);
  }

  INTERP_INLINE static void push16(Cx& c, uint16_t v) {
    push8(c, static_cast<uint8_t>(v >> 8));
    push8(c, static_cast<uint8_t>(v));
  }

  INTERP_INLINE static uint16_t pull16(Cx& c) {
    const uint8_t lo = pull8(c);
    const uint8_t hi = pull8(c);
    return static_cast<uint16_t>(lo | (hi << 8));
  }

  // ---- flags -------------------------------------------------------------------

  INTERP_INLINE static void set_nz8(Cx& c, uint32_t v) {
    c->N = static_cast<uint8_t>((v >> 7) & 1);
    c->Z = (v & 0xFF) == 0 ? 1 : 0;
  }

  INTERP_INLINE static void set_nz16(Cx& c, uint32_t v) {
    c->N = static_cast<uint8_t>((v >> 15) & 1);
    c->Z = (v & 0xFFFF) == 0 ? 1 : 0;
  }

  INTERP_INLINE static void set_nz(Cx& c, uint32_t v, bool wide) {
    if (wide) {
      set_nz16(c, v);
    } else {
      set_nz8(c, v);
    }
  }

  // ---- addressing modes ------------------------------------------------------------

  // +1 cycle for any direct-page access while the low byte of D is not 0.
  INTERP_INLINE static void dp_penalty(Cx& c) {
    if (c->D & 0xFF) c.cycles++;
  }

  // The index cycle of stores and read-modify-writes in indexed modes.
  INTERP_INLINE static void index_penalty(Cx& c, uint32_t base, uint16_t index) {
    if (!c->Xf || ((base + index) & 0xFF00) != (base & 0xFF00)) c.cycles++;
  }

  INTERP_INLINE static Ea mode_imm(Cx& c, bool wide) {
    const uint32_t bank = static_cast<uint32_t>(c->PB) << 16;
    const Ea e{bank | c->PC, bank | static_cast<uint16_t>(c->PC + 1)};
    c->PC = static_cast<uint16_t>(c->PC + (wide ? 2 : 1));
    return e;
  }

  INTERP_INLINE static Ea mode_abs(Cx& c) {
    const uint16_t op = fetch16(c);
    return ea_long((static_cast<uint32_t>(c->DB) << 16) | op);
  }

  INTERP_INLINE static Ea mode_abs_x(Cx& c, bool index_cycle) {
    const uint16_t op = fetch16(c);
    if (index_cycle) index_penalty(c, op, c->X);
    return ea_long(((static_cast<uint32_t>(c->DB) << 16) | op) + c->X);
  }

  INTERP_INLINE static Ea mode_abs_y(Cx& c, bool index_cycle) {
    const uint16_t op = fetch16(c);
    if (index_cycle) index_penalty(c, op, c->Y);
    return ea_long(((static_cast<uint32_t>(c->DB) << 16) | op) + c->Y);
  }

  INTERP_INLINE static Ea mode_long(Cx& c) { return ea_long(fetch24(c)); }

  INTERP_INLINE static Ea mode_long_x(Cx& c) { return ea_long(fetch24(c) + c->X); }

  INTERP_INLINE static Ea mode_dp(Cx& c) {
    const uint8_t op = fetch8(c);
    dp_penalty(c);
    return ea_bank0(static_cast<uint32_t>(c->D) + op);
  }

  INTERP_INLINE static Ea mode_dp_x(Cx& c) {
    const uint8_t op = fetch8(c);
    dp_penalty(c);
    return ea_bank0(static_cast<uint32_t>(c->D) + op + c->X);
  }

  INTERP_INLINE static Ea mode_dp_y(Cx& c) {
    const uint8_t op = fetch8(c);
    dp_penalty(c);
    return ea_bank0(static_cast<uint32_t>(c->D) + op + c->Y);
  }

  INTERP_INLINE static uint16_t read_pointer(Cx& c, uint32_t at) {
    const Ea p = ea_bank0(at);
    return read_word(c, p.lo, p.hi);
  }

  INTERP_INLINE static Ea mode_dp_ind(Cx& c) {
    const uint8_t op = fetch8(c);
    dp_penalty(c);
    const uint16_t ptr = read_pointer(c, static_cast<uint32_t>(c->D) + op);
    return ea_long((static_cast<uint32_t>(c->DB) << 16) | ptr);
  }

  INTERP_INLINE static Ea mode_dp_x_ind(Cx& c) {
    const uint8_t op = fetch8(c);
    dp_penalty(c);
    const uint16_t ptr = read_pointer(c, static_cast<uint32_t>(c->D) + op + c->X);
    return ea_long((static_cast<uint32_t>(c->DB) << 16) | ptr);
  }

  INTERP_INLINE static Ea mode_dp_ind_y(Cx& c, bool index_cycle) {
    const uint8_t op = fetch8(c);
    dp_penalty(c);
    const uint16_t ptr = read_pointer(c, static_cast<uint32_t>(c->D) + op);
    if (index_cycle) index_penalty(c, ptr, c->Y);
    return ea_long(((static_cast<uint32_t>(c->DB) << 16) | ptr) + c->Y);
  }

  INTERP_INLINE static uint32_t read_long_pointer(Cx& c, uint32_t at) {
    const uint16_t w = read_pointer(c, at);
    const uint8_t bank = rd8(c, (at + 2) & 0xFFFF);
    return (static_cast<uint32_t>(bank) << 16) | w;
  }

  INTERP_INLINE static Ea mode_dp_ind_long(Cx& c) {
    const uint8_t op = fetch8(c);
    dp_penalty(c);
    return ea_long(read_long_pointer(c, static_cast<uint32_t>(c->D) + op));
  }

  INTERP_INLINE static Ea mode_dp_ind_long_y(Cx& c) {
    const uint8_t op = fetch8(c);
    dp_penalty(c);
    return ea_long(read_long_pointer(c, static_cast<uint32_t>(c->D) + op) + c->Y);
  }

  INTERP_INLINE static Ea mode_sr(Cx& c) {
    const uint8_t op = fetch8(c);
    return ea_bank0(static_cast<uint32_t>(c->SP) + op);
  }

  INTERP_INLINE static Ea mode_sr_ind_y(Cx& c) {
    const uint8_t op = fetch8(c);
    const uint16_t ptr = read_pointer(c, static_cast<uint32_t>(c->SP) + op);
    return ea_long(((static_cast<uint32_t>(c->DB) << 16) | ptr) + c->Y);
  }

  // Target of JMP (abs,X) and JSR (abs,X): read in the program bank.
  INTERP_INLINE static uint16_t read_abs_x_target(Cx& c) {
    const uint16_t op = fetch16(c);
    const uint32_t bank = static_cast<uint32_t>(c->PB) << 16;
    const uint16_t at = static_cast<uint16_t>(op + c->X);
    return read_word(c, bank | at, bank | static_cast<uint16_t>(at + 1));
  }

  // ---- data by width ---------------------------------------------------------------

  INTERP_INLINE static uint16_t load_m(Cx& c, Ea e) {
    if (c->M) return rd8(c, e.lo);
    c.cycles++;
    return read_word(c, e.lo, e.hi);
  }

  INTERP_INLINE static uint16_t load_x(Cx& c, Ea e) {
    if (c->Xf) return rd8(c, e.lo);
    c.cycles++;
    return read_word(c, e.lo, e.hi);
  }

  INTERP_INLINE static void store_m(Cx& c, Ea e, uint16_t v) {
    if (c->M) {
      wr8(c, e.lo, static_cast<uint8_t>(v));
      return;
    }
    c.cycles++;
    write_word(c, e.lo, e.hi, v);
  }

  INTERP_INLINE static void store_x(Cx& c, Ea e, uint16_t v) {
    if (c->Xf) {
      wr8(c, e.lo, static_cast<uint8_t>(v));
      return;
    }
    c.cycles++;
    write_word(c, e.lo, e.hi, v);
  }

  // Result into the accumulator by M: the 8-bit form keeps the high byte.
  INTERP_INLINE static void set_a(Cx& c, uint16_t v) {
    if (c->M) {
      c->A = static_cast<uint16_t>((c->A & 0xFF00) | (v & 0xFF));
      set_nz8(c, v);
    } else {
      c->A = v;
      set_nz16(c, v);
    }
  }

  // Result into an index register by Xf: the 8-bit form clears the high byte.
  INTERP_INLINE static void set_index(Cx& c, uint16_t* reg, uint16_t v) {
    if (c->Xf) {
      *reg = v & 0xFF;
      set_nz8(c, v);
    } else {
      *reg = v;
      set_nz16(c, v);
    }
  }

  // ---- operations --------------------------------------------------------------------

  INTERP_INLINE static void op_ora(Cx& c, Ea e) { set_a(c, c->A | load_m(c, e)); }
  INTERP_INLINE static void op_and(Cx& c, Ea e) { set_a(c, c->A & load_m(c, e)); }
  INTERP_INLINE static void op_eor(Cx& c, Ea e) { set_a(c, c->A ^ load_m(c, e)); }

  // Decimal-mode sums out of line: the binary ones are folded into the
  // opcode's function.
  [[gnu::noinline]] static AluResult adc_decimal(uint16_t a, uint16_t v, uint8_t carry, bool wide) {
    return alu_adc(a, v, carry, wide, true);
  }

  [[gnu::noinline]] static AluResult sbc_decimal(uint16_t a, uint16_t v, uint8_t carry, bool wide) {
    return alu_sbc(a, v, carry, wide, true);
  }

  INTERP_INLINE static void op_adc(Cx& c, Ea e) {
    const uint16_t v = load_m(c, e);
    const AluResult r = c->Df ? adc_decimal(c->A, v, c->C, !c->M) : alu_adc(c->A, v, c->C, !c->M, false);
    c->C = r.carry;
    c->V = r.overflow;
    set_a(c, r.value);
  }

  INTERP_INLINE static void op_sbc(Cx& c, Ea e) {
    const uint16_t v = load_m(c, e);
    const AluResult r = c->Df ? sbc_decimal(c->A, v, c->C, !c->M) : alu_sbc(c->A, v, c->C, !c->M, false);
    c->C = r.carry;
    c->V = r.overflow;
    set_a(c, r.value);
  }

  INTERP_INLINE static void compare(Cx& c, uint16_t reg, uint16_t v, bool wide) {
    const AluResult r = alu_compare(reg, v, wide);
    c->C = r.carry;
    set_nz(c, r.value, wide);
  }

  INTERP_INLINE static void op_cmp(Cx& c, Ea e) { compare(c, c->A, load_m(c, e), !c->M); }
  INTERP_INLINE static void op_cpx(Cx& c, Ea e) { compare(c, c->X, load_x(c, e), !c->Xf); }
  INTERP_INLINE static void op_cpy(Cx& c, Ea e) { compare(c, c->Y, load_x(c, e), !c->Xf); }

  INTERP_INLINE static void op_bit(Cx& c, Ea e) {
    const uint16_t v = load_m(c, e);
    const bool wide = !c->M;
    c->Z = alu_zero(c->A & v, wide);
    c->N = alu_negative(v, wide);
    c->V = static_cast<uint8_t>(wide ? (v >> 14) & 1 : (v >> 6) & 1);
  }

  INTERP_INLINE static void op_bit_imm(Cx& c) {
    const uint16_t v = load_m(c, mode_imm(c, !c->M));
    c->Z = alu_zero(c->A & v, !c->M);
  }

  INTERP_INLINE static void op_lda(Cx& c, Ea e) { set_a(c, load_m(c, e)); }
  INTERP_INLINE static void op_ldx(Cx& c, Ea e) { set_index(c, &c->X, load_x(c, e)); }
  INTERP_INLINE static void op_ldy(Cx& c, Ea e) { set_index(c, &c->Y, load_x(c, e)); }
  INTERP_INLINE static void op_sta(Cx& c, Ea e) { store_m(c, e, c->A); }
  INTERP_INLINE static void op_stx(Cx& c, Ea e) { store_x(c, e, c->X); }
  INTERP_INLINE static void op_sty(Cx& c, Ea e) { store_x(c, e, c->Y); }
  INTERP_INLINE static void op_stz(Cx& c, Ea e) { store_m(c, e, 0); }

  // Read-modify-write of a memory operand at the accumulator width.
  template <typename F>
  INTERP_INLINE static void rmw(Cx& c, Ea e, F modify) {
    if (c->M) {
      const uint8_t v = rd8(c, e.lo);
      wr8(c, e.lo, static_cast<uint8_t>(modify(v, false)));
    } else {
      c.cycles += 2;
      const uint16_t v = read_word(c, e.lo, e.hi);
      write_word_rmw(c, e.lo, e.hi, modify(v, true));
    }
  }

  INTERP_INLINE static uint16_t do_asl(Cx& c, uint16_t v, bool wide) {
    const AluResult r = alu_asl(v, wide);
    c->C = r.carry;
    set_nz(c, r.value, wide);
    return r.value;
  }

  INTERP_INLINE static uint16_t do_lsr(Cx& c, uint16_t v, bool wide) {
    const AluResult r = alu_lsr(v, wide);
    c->C = r.carry;
    set_nz(c, r.value, wide);
    return r.value;
  }

  INTERP_INLINE static uint16_t do_rol(Cx& c, uint16_t v, bool wide) {
    const AluResult r = alu_rol(v, c->C, wide);
    c->C = r.carry;
    set_nz(c, r.value, wide);
    return r.value;
  }

  INTERP_INLINE static uint16_t do_ror(Cx& c, uint16_t v, bool wide) {
    const AluResult r = alu_ror(v, c->C, wide);
    c->C = r.carry;
    set_nz(c, r.value, wide);
    return r.value;
  }

  INTERP_INLINE static uint16_t do_inc(Cx& c, uint16_t v, bool wide) {
    const uint16_t r = static_cast<uint16_t>((v + 1) & alu_mask(wide));
    set_nz(c, r, wide);
    return r;
  }

  INTERP_INLINE static uint16_t do_dec(Cx& c, uint16_t v, bool wide) {
    const uint16_t r = static_cast<uint16_t>((v - 1) & alu_mask(wide));
    set_nz(c, r, wide);
    return r;
  }

  INTERP_INLINE static void op_asl(Cx& c, Ea e) {
    rmw(c, e, [&c](uint16_t v, bool w) { return do_asl(c, v, w); });
  }
  INTERP_INLINE static void op_lsr(Cx& c, Ea e) {
    rmw(c, e, [&c](uint16_t v, bool w) { return do_lsr(c, v, w); });
  }
  INTERP_INLINE static void op_rol(Cx& c, Ea e) {
    rmw(c, e, [&c](uint16_t v, bool w) { return do_rol(c, v, w); });
  }
  INTERP_INLINE static void op_ror(Cx& c, Ea e) {
    rmw(c, e, [&c](uint16_t v, bool w) { return do_ror(c, v, w); });
  }
  INTERP_INLINE static void op_inc(Cx& c, Ea e) {
    rmw(c, e, [&c](uint16_t v, bool w) { return do_inc(c, v, w); });
  }
  INTERP_INLINE static void op_dec(Cx& c, Ea e) {
    rmw(c, e, [&c](uint16_t v, bool w) { return do_dec(c, v, w); });
  }

  INTERP_INLINE static void op_tsb(Cx& c, Ea e) {
    rmw(c, e, [&c](uint16_t v, bool w) {
      c->Z = alu_zero(c->A & v, w);
      return static_cast<uint16_t>((v | c->A) & alu_mask(w));
    });
  }

  INTERP_INLINE static void op_trb(Cx& c, Ea e) {
    rmw(c, e, [&c](uint16_t v, bool w) {
      c->Z = alu_zero(c->A & v, w);
      return static_cast<uint16_t>(v & ~c->A & alu_mask(w));
    });
  }

  // Shift or rotate of the accumulator at its width.
  template <typename F>
  INTERP_INLINE static void acc_op(Cx& c, F modify) {
    const bool wide = !c->M;
    const uint16_t r = modify(c, c->A, wide);
    c->A = wide ? r : static_cast<uint16_t>((c->A & 0xFF00) | (r & 0xFF));
  }

  INTERP_INLINE static void index_step(Cx& c, uint16_t* reg, int delta) {
    set_index(c, reg, static_cast<uint16_t>(*reg + delta));
  }

  INTERP_INLINE static void branch(Cx& c, bool taken) {
    const int8_t off = static_cast<int8_t>(fetch8(c));
    if (taken) {
      c->PC = static_cast<uint16_t>(c->PC + off);
      c.cycles++;
    }
  }

  INTERP_INLINE static void push_a(Cx& c) {
    if (c->M) {
      push8(c, static_cast<uint8_t>(c->A));
    } else {
      c.cycles++;
      push16(c, c->A);
    }
  }

  INTERP_INLINE static void push_index(Cx& c, uint16_t v) {
    if (c->Xf) {
      push8(c, static_cast<uint8_t>(v));
    } else {
      c.cycles++;
      push16(c, v);
    }
  }

  INTERP_INLINE static void pull_index(Cx& c, uint16_t* reg) {
    if (c->Xf) {
      set_index(c, reg, pull8(c));
    } else {
      c.cycles++;
      set_index(c, reg, pull16(c));
    }
  }

  // The return frame of an interrupt, BRK or COP: PB in native mode only.
  INTERP_INLINE static void push_frame(Cx& c, uint8_t p) {
    if (!c->E) push8(c, c->PB);
    push16(c, c->PC);
    push8(c, p);
  }

  INTERP_INLINE static void enter_vector(Cx& c, uint32_t vector) {
    c->I = 1;
    c->Df = 0;
    c->PB = 0;
    c->PC = read_word(c, vector, vector + 1);
  }

  // interp_cpu_interrupt: NMI or IRQ entry.
  static void interrupt(Cx& c, bool nmi) {
    uint8_t p = interp_cpu_pack_p(c.cpu);
    if (c->E) p &= static_cast<uint8_t>(~0x10);
    push_frame(c, p);
    c.cycles++;
    uint32_t vector;
    if (c->E) {
      vector = nmi ? 0x00FFFA : 0x00FFFE;
    } else {
      vector = nmi ? 0x00FFEA : 0x00FFEE;
    }
    enter_vector(c, vector);
  }

  static void op_brk(Cx& c) {
    if (c->brk_noop) return;
    fetch8(c);  // signature byte
    uint8_t p = interp_cpu_pack_p(c.cpu);
    if (c->E) p |= 0x10;
    push_frame(c, p);
    enter_vector(c, c->E ? 0x00FFFE : 0x00FFE6);
  }

  static void op_cop(Cx& c) {
    fetch8(c);  // signature byte
    push_frame(c, interp_cpu_pack_p(c.cpu));
    c.cycles++;
    // Emulation mode has its own COP vector at $00FFF4.
    enter_vector(c, c->E ? 0x00FFF4 : 0x00FFE4);
  }

  static void op_rti(Cx& c) {
    interp_cpu_set_flags(c.cpu, pull8(c));
    c.cycles++;
    c->PC = pull16(c);
    if (!c->E) c->PB = pull8(c);
  }

  // MVN (step +1) and MVP (step -1): one byte per step.
  static void block_move(Cx& c, int step) {
    const uint8_t dst = fetch8(c);
    const uint8_t src = fetch8(c);
    c->DB = dst;
    const uint8_t v = rd8(c, (static_cast<uint32_t>(src) << 16) | c->X);
    wr8(c, (static_cast<uint32_t>(dst) << 16) | c->Y, v);
    c->X = static_cast<uint16_t>(c->X + step);
    c->Y = static_cast<uint16_t>(c->Y + step);
    if (c->Xf) {
      c->X &= 0xFF;
      c->Y &= 0xFF;
    }
    c->A = static_cast<uint16_t>(c->A - 1);
    if (c->A != 0xFFFF) c->PC = static_cast<uint16_t>(c->PC - 3);
  }

  static void mvn(Cx& c) { block_move(c, 1); }
  static void mvp(Cx& c) { block_move(c, -1); }

  static void xce(Cx& c) {
    const uint8_t carry = c->C;
    c->C = c->E;
    c->E = carry;
    interp_cpu_set_flags(c.cpu, interp_cpu_pack_p(c.cpu));
  }

  INTERP_INLINE static void set_sp(Cx& c, uint16_t v) {
    c->SP = c->E ? static_cast<uint16_t>(0x0100 | (v & 0xFF)) : v;
  }

  // The rare long instructions run out of line with a context of their own,
  // so that the registers they need are not saved on every step: the step's
  // context is handed over first (Mem::flush) and taken up again after
  // (Mem::resume), as around any call that may change the machine.
  template <void (*Op)(Cx&)>
  [[gnu::noinline]] static uint32_t cold_run(InterpCpu* cpu, uint32_t cycles) {
    Cx c;
    c.cpu = cpu;
    c.cycles = cycles;
    Mem::begin(c);
    Op(c);
    Mem::end(c);
    return c.cycles;
  }

  template <void (*Op)(Cx&)>
  INTERP_INLINE static void cold(Cx& c) {
    Mem::flush(c);
    c.cycles = cold_run<Op>(c.cpu, c.cycles);
    Mem::resume(c);
  }

  // The eight-mode groups of ORA, AND, EOR, ADC, STA, LDA, CMP and SBC.
  // index_cycle is true for STA only: its abs,X, abs,Y and (dp),Y forms pay
  // the index cycle.
#define INTERP_ALU_MODES(base, fn, index_cycle)                                    \
    if constexpr (Op == (base) + 0x01) { fn(c, mode_dp_x_ind(c)); } else                              \
    if constexpr (Op == (base) + 0x03) { fn(c, mode_sr(c)); } else                                    \
    if constexpr (Op == (base) + 0x05) { fn(c, mode_dp(c)); } else                                    \
    if constexpr (Op == (base) + 0x07) { fn(c, mode_dp_ind_long(c)); } else                           \
    if constexpr (Op == (base) + 0x0D) { fn(c, mode_abs(c)); } else                                   \
    if constexpr (Op == (base) + 0x0F) { fn(c, mode_long(c)); } else                                  \
    if constexpr (Op == (base) + 0x11) { fn(c, mode_dp_ind_y(c, index_cycle)); } else                 \
    if constexpr (Op == (base) + 0x12) { fn(c, mode_dp_ind(c)); } else                                \
    if constexpr (Op == (base) + 0x13) { fn(c, mode_sr_ind_y(c)); } else                              \
    if constexpr (Op == (base) + 0x15) { fn(c, mode_dp_x(c)); } else                                  \
    if constexpr (Op == (base) + 0x17) { fn(c, mode_dp_ind_long_y(c)); } else                         \
    if constexpr (Op == (base) + 0x19) { fn(c, mode_abs_y(c, index_cycle)); } else                    \
    if constexpr (Op == (base) + 0x1D) { fn(c, mode_abs_x(c, index_cycle)); } else                    \
    if constexpr (Op == (base) + 0x1F) { fn(c, mode_long_x(c)); } else

  // The four modes of the shifts, rotates, INC and DEC in memory.
#define INTERP_RMW_MODES(base, fn)                                                 \
    if constexpr (Op == (base) + 0x06) { fn(c, mode_dp(c)); } else                                    \
    if constexpr (Op == (base) + 0x0E) { fn(c, mode_abs(c)); } else                                   \
    if constexpr (Op == (base) + 0x16) { fn(c, mode_dp_x(c)); } else                                  \
    if constexpr (Op == (base) + 0x1E) { fn(c, mode_abs_x(c, true)); } else

  // One opcode, PC already past it (every opcode is listed).
  template <int Op>
  INTERP_INLINE static void exec_op(Cx& c) {
    INTERP_ALU_MODES(0x00, op_ora, false)
    INTERP_ALU_MODES(0x20, op_and, false)
    INTERP_ALU_MODES(0x40, op_eor, false)
    INTERP_ALU_MODES(0x60, op_adc, false)
    INTERP_ALU_MODES(0x80, op_sta, true)
    INTERP_ALU_MODES(0xA0, op_lda, false)
    INTERP_ALU_MODES(0xC0, op_cmp, false)
    INTERP_ALU_MODES(0xE0, op_sbc, false)
    if constexpr (Op == 0x09) {
      op_ora(c, mode_imm(c, !c->M));
    } else
    if constexpr (Op == 0x29) {
      op_and(c, mode_imm(c, !c->M));
    } else
    if constexpr (Op == 0x49) {
      op_eor(c, mode_imm(c, !c->M));
    } else
    if constexpr (Op == 0x69) {
      op_adc(c, mode_imm(c, !c->M));
    } else
    if constexpr (Op == 0x89) {
      op_bit_imm(c);
    } else
    if constexpr (Op == 0xA9) {
      op_lda(c, mode_imm(c, !c->M));
    } else
    if constexpr (Op == 0xC9) {
      op_cmp(c, mode_imm(c, !c->M));
    } else
    if constexpr (Op == 0xE9) {
      op_sbc(c, mode_imm(c, !c->M));
    } else

    INTERP_RMW_MODES(0x00, op_asl)
    INTERP_RMW_MODES(0x20, op_rol)
    INTERP_RMW_MODES(0x40, op_lsr)
    INTERP_RMW_MODES(0x60, op_ror)
    INTERP_RMW_MODES(0xC0, op_dec)
    INTERP_RMW_MODES(0xE0, op_inc)

    if constexpr (Op == 0x04) {
      op_tsb(c, mode_dp(c));
    } else
    if constexpr (Op == 0x0C) {
      op_tsb(c, mode_abs(c));
    } else
    if constexpr (Op == 0x14) {
      op_trb(c, mode_dp(c));
    } else
    if constexpr (Op == 0x1C) {
      op_trb(c, mode_abs(c));
    } else

    if constexpr (Op == 0x24) {
      op_bit(c, mode_dp(c));
    } else
    if constexpr (Op == 0x2C) {
      op_bit(c, mode_abs(c));
    } else
    if constexpr (Op == 0x34) {
      op_bit(c, mode_dp_x(c));
    } else
    if constexpr (Op == 0x3C) {
      op_bit(c, mode_abs_x(c, false));
    } else

    if constexpr (Op == 0x64) {
      op_stz(c, mode_dp(c));
    } else
    if constexpr (Op == 0x74) {
      op_stz(c, mode_dp_x(c));
    } else
    if constexpr (Op == 0x9C) {
      op_stz(c, mode_abs(c));
    } else
    if constexpr (Op == 0x9E) {
      op_stz(c, mode_abs_x(c, true));
    } else

    if constexpr (Op == 0x84) {
      op_sty(c, mode_dp(c));
    } else
    if constexpr (Op == 0x8C) {
      op_sty(c, mode_abs(c));
    } else
    if constexpr (Op == 0x94) {
      op_sty(c, mode_dp_x(c));
    } else
    if constexpr (Op == 0x86) {
      op_stx(c, mode_dp(c));
    } else
    if constexpr (Op == 0x8E) {
      op_stx(c, mode_abs(c));
    } else
    if constexpr (Op == 0x96) {
      op_stx(c, mode_dp_y(c));
    } else

    if constexpr (Op == 0xA0) {
      op_ldy(c, mode_imm(c, !c->Xf));
    } else
    if constexpr (Op == 0xA4) {
      op_ldy(c, mode_dp(c));
    } else
    if constexpr (Op == 0xAC) {
      op_ldy(c, mode_abs(c));
    } else
    if constexpr (Op == 0xB4) {
      op_ldy(c, mode_dp_x(c));
    } else
    if constexpr (Op == 0xBC) {
      op_ldy(c, mode_abs_x(c, false));
    } else
    if constexpr (Op == 0xA2) {
      op_ldx(c, mode_imm(c, !c->Xf));
    } else
    if constexpr (Op == 0xA6) {
      op_ldx(c, mode_dp(c));
    } else
    if constexpr (Op == 0xAE) {
      op_ldx(c, mode_abs(c));
    } else
    if constexpr (Op == 0xB6) {
      op_ldx(c, mode_dp_y(c));
    } else
    if constexpr (Op == 0xBE) {
      op_ldx(c, mode_abs_y(c, false));
    } else

    if constexpr (Op == 0xC0) {
      op_cpy(c, mode_imm(c, !c->Xf));
    } else
    if constexpr (Op == 0xC4) {
      op_cpy(c, mode_dp(c));
    } else
    if constexpr (Op == 0xCC) {
      op_cpy(c, mode_abs(c));
    } else
    if constexpr (Op == 0xE0) {
      op_cpx(c, mode_imm(c, !c->Xf));
    } else
    if constexpr (Op == 0xE4) {
      op_cpx(c, mode_dp(c));
    } else
    if constexpr (Op == 0xEC) {
      op_cpx(c, mode_abs(c));
    } else

    // Accumulator and index arithmetic.
    if constexpr (Op == 0x0A) {
      acc_op(c, do_asl);
    } else
    if constexpr (Op == 0x2A) {
      acc_op(c, do_rol);
    } else
    if constexpr (Op == 0x4A) {
      acc_op(c, do_lsr);
    } else
    if constexpr (Op == 0x6A) {
      acc_op(c, do_ror);
    } else
    if constexpr (Op == 0x1A) {
      acc_op(c, do_inc);
    } else
    if constexpr (Op == 0x3A) {
      acc_op(c, do_dec);
    } else
    if constexpr (Op == 0xE8) {
      index_step(c, &c->X, 1);
    } else
    if constexpr (Op == 0xCA) {
      index_step(c, &c->X, -1);
    } else
    if constexpr (Op == 0xC8) {
      index_step(c, &c->Y, 1);
    } else
    if constexpr (Op == 0x88) {
      index_step(c, &c->Y, -1);
    } else

    // Transfers.
    if constexpr (Op == 0xAA) {
      set_index(c, &c->X, c->A);
    } else
    if constexpr (Op == 0xA8) {
      set_index(c, &c->Y, c->A);
    } else
    if constexpr (Op == 0x8A) {
      set_a(c, c->X);
    } else
    if constexpr (Op == 0x98) {
      set_a(c, c->Y);
    } else
    if constexpr (Op == 0x9B) {
      set_index(c, &c->Y, c->X);
    } else
    if constexpr (Op == 0xBB) {
      set_index(c, &c->X, c->Y);
    } else
    if constexpr (Op == 0xBA) {
      set_index(c, &c->X, c->SP);
    } else
    if constexpr (Op == 0x9A) {
      set_sp(c, c->X);
    } else
    if constexpr (Op == 0x1B) {
      set_sp(c, c->A);
    } else
    if constexpr (Op == 0x3B) {
      c->A = c->SP;
      set_nz16(c, c->A);
    } else
    if constexpr (Op == 0x5B) {
      c->D = c->A;
      set_nz16(c, c->D);
    } else
    if constexpr (Op == 0x7B) {
      c->A = c->D;
      set_nz16(c, c->A);
    } else
    if constexpr (Op == 0xEB) {
      c->A = static_cast<uint16_t>((c->A >> 8) | (c->A << 8));
      set_nz8(c, c->A);
    } else

    // Flags.
    if constexpr (Op == 0x18) {
      c->C = 0;
    } else
    if constexpr (Op == 0x38) {
      c->C = 1;
    } else
    if constexpr (Op == 0x58) {
      c->I = 0;
    } else
    if constexpr (Op == 0x78) {
      c->I = 1;
    } else
    if constexpr (Op == 0xB8) {
      c->V = 0;
    } else
    if constexpr (Op == 0xD8) {
      c->Df = 0;
    } else
    if constexpr (Op == 0xF8) {
      c->Df = 1;
    } else
    if constexpr (Op == 0xC2) {
      const uint8_t v = fetch8(c);
      interp_cpu_set_flags(c.cpu, static_cast<uint8_t>(interp_cpu_pack_p(c.cpu) & ~v));
    } else
    if constexpr (Op == 0xE2) {
      const uint8_t v = fetch8(c);
      interp_cpu_set_flags(c.cpu, static_cast<uint8_t>(interp_cpu_pack_p(c.cpu) | v));
    } else
    if constexpr (Op == 0xFB) {
      cold<xce>(c);
    } else

    // Stack.
    if constexpr (Op == 0x08) {
      push8(c, interp_cpu_pack_p(c.cpu));
    } else
    if constexpr (Op == 0x28) {
      interp_cpu_set_flags(c.cpu, pull8(c));
    } else
    if constexpr (Op == 0x48) {
      push_a(c);
    } else
    if constexpr (Op == 0x68) {
      if (c->M) {
        set_a(c, pull8(c));
      } else {
        c.cycles++;
        set_a(c, pull16(c));
      }
    } else
    if constexpr (Op == 0xDA) {
      push_index(c, c->X);
    } else
    if constexpr (Op == 0x5A) {
      push_index(c, c->Y);
    } else
    if constexpr (Op == 0xFA) {
      pull_index(c, &c->X);
    } else
    if constexpr (Op == 0x7A) {
      pull_index(c, &c->Y);
    } else
    if constexpr (Op == 0x0B) {
      push16(c, c->D);
    } else
    if constexpr (Op == 0x2B) {
      c->D = pull16(c);
      set_nz16(c, c->D);
    } else
    if constexpr (Op == 0x4B) {
      push8(c, c->PB);
    } else
    if constexpr (Op == 0x8B) {
      push8(c, c->DB);
    } else
    if constexpr (Op == 0xAB) {
      c->DB = pull8(c);
      set_nz8(c, c->DB);
    } else
    if constexpr (Op == 0xF4) {
      const uint16_t v = fetch16(c);
      if (v == 0xC2AE) c->Y = 0;
      push16(c, v);
    } else
    if constexpr (Op == 0xD4) {
      const Ea e = mode_dp(c);
      push16(c, read_word(c, e.lo, e.hi));
    } else
    if constexpr (Op == 0x62) {
      const uint16_t off = fetch16(c);
      push16(c, static_cast<uint16_t>(c->PC + off));
    } else

    // Branches and jumps.
    if constexpr (Op == 0x10) {
      branch(c, !c->N);
    } else
    if constexpr (Op == 0x30) {
      branch(c, c->N);
    } else
    if constexpr (Op == 0x50) {
      branch(c, !c->V);
    } else
    if constexpr (Op == 0x70) {
      branch(c, c->V);
    } else
    if constexpr (Op == 0x90) {
      branch(c, !c->C);
    } else
    if constexpr (Op == 0xB0) {
      branch(c, c->C);
    } else
    if constexpr (Op == 0xD0) {
      branch(c, !c->Z);
    } else
    if constexpr (Op == 0xF0) {
      branch(c, c->Z);
    } else
    if constexpr (Op == 0x80) {
      const int8_t off = static_cast<int8_t>(fetch8(c));
      c->PC = static_cast<uint16_t>(c->PC + off);
    } else
    if constexpr (Op == 0x82) {
      const uint16_t off = fetch16(c);
      c->PC = static_cast<uint16_t>(c->PC + off);
    } else
    if constexpr (Op == 0x4C) {
      c->PC = fetch16(c);
    } else
    if constexpr (Op == 0x5C) {
      const uint32_t target = fetch24(c);
      c->PB = static_cast<uint8_t>(target >> 16);
      c->PC = static_cast<uint16_t>(target);
    } else
    if constexpr (Op == 0x6C) {
      c->PC = read_pointer(c, fetch16(c));
    } else
    if constexpr (Op == 0x7C) {
      c->PC = read_abs_x_target(c);
    } else
    if constexpr (Op == 0xDC) {
      const uint32_t target = read_long_pointer(c, fetch16(c));
      c->PB = static_cast<uint8_t>(target >> 16);
      c->PC = static_cast<uint16_t>(target);
    } else
    if constexpr (Op == 0x20) {
      const uint16_t target = fetch16(c);
      push16(c, static_cast<uint16_t>(c->PC - 1));
      c->PC = target;
    } else
    if constexpr (Op == 0x22) {
      const uint32_t target = fetch24(c);
      push8(c, c->PB);
      push16(c, static_cast<uint16_t>(c->PC - 1));
      c->PB = static_cast<uint8_t>(target >> 16);
      c->PC = static_cast<uint16_t>(target);
    } else
    if constexpr (Op == 0xFC) {
      const uint16_t target = read_abs_x_target(c);
      push16(c, static_cast<uint16_t>(c->PC - 1));
      c->PC = target;
    } else
    if constexpr (Op == 0x60) {
      c->PC = static_cast<uint16_t>(pull16(c) + 1);
    } else
    if constexpr (Op == 0x6B) {
      c->PC = static_cast<uint16_t>(pull16(c) + 1);
      c->PB = pull8(c);
    } else
    if constexpr (Op == 0x40) {
      cold<op_rti>(c);
    } else

    // Interrupts, waits and the rest.
    if constexpr (Op == 0x00) {
      cold<op_brk>(c);
    } else
    if constexpr (Op == 0x02) {
      cold<op_cop>(c);
    } else
    if constexpr (Op == 0xCB) {
      c->waiting = 1;
    } else
    if constexpr (Op == 0xDB) {
      c->stopped = 1;
    } else
    if constexpr (Op == 0x54) {
      cold<mvn>(c);
    } else
    if constexpr (Op == 0x44) {
      cold<mvp>(c);
    } else
    if constexpr (Op == 0x42) {
      fetch8(c);
    } else
    if constexpr (Op == 0xEA) {
    } else {
      static_assert(Op < 0 || Op > 0xFF, "every opcode has its case above");
    }
  }

#undef INTERP_ALU_MODES
#undef INTERP_RMW_MODES

  // interp_cpu_step. The requests and the wait and stop states sit side by
  // side in the record, so one load tells whether any of them needs a look.
  //
  // Each opcode runs in a function of its own (run_op, step_op): a small
  // function saves only the registers it needs, where one for all opcodes
  // saves those of the largest on every step. A policy that can look at the
  // opcode without an access (peek_opcode: true and the byte when it lies in
  // plain memory) lets step_op make the fetch itself; every other step
  // fetches in step_any and hands over to run_op.
  INTERP_INLINE static uint32_t step(InterpCpu* cpu) {
    static_assert(offsetof(InterpCpu, nmi_wanted) == offsetof(InterpCpu, irq_wanted) + 1 &&
                      offsetof(InterpCpu, waiting) == offsetof(InterpCpu, irq_wanted) + 2 &&
                      offsetof(InterpCpu, stopped) == offsetof(InterpCpu, irq_wanted) + 3,
                  "irq_wanted, nmi_wanted, waiting and stopped must be adjacent bytes");
    uint32_t pending;
    std::memcpy(&pending, &cpu->irq_wanted, sizeof pending);
    if constexpr (requires(uint8_t* op) { Mem::peek_opcode(cpu, 0u, op); }) {
      uint8_t opcode;
      const uint32_t pc24 = (static_cast<uint32_t>(cpu->PB) << 16) | cpu->PC;
      if (pending == 0 && Mem::peek_opcode(cpu, pc24, &opcode)) [[likely]]
        return kStepOps[opcode](cpu, pc24);
    }
    return step_any(cpu, pending);
  }

  // One step, any opcode: interrupt entry, wait or stop first when pending
  // says so (step_requests).
  [[gnu::noinline]] static uint32_t step_any(InterpCpu* cpu, uint32_t pending) {
    if (pending != 0) [[unlikely]] {
      const uint32_t n = step_requests(cpu);
      if (n != 0) return n;
    }
    Cx c;
    c.cpu = cpu;
    Mem::begin(c);
    const uint32_t pc24 = (static_cast<uint32_t>(cpu->PB) << 16) | cpu->PC;
    const uint8_t opcode = Mem::fetch_opcode(c, pc24);
    cpu->PC = static_cast<uint16_t>(cpu->PC + 1);
    interp_last_pc = pc24;
    Mem::end(c);
    return kRunOps[opcode](cpu);
  }

  // The rest of a step after the fetch of opcode Op.
  template <int Op>
  [[gnu::noinline]] static uint32_t run_op(InterpCpu* cpu) {
    Cx c;
    c.cpu = cpu;
    Mem::begin(c);
    c.cycles = kBaseCycles[Op];
    exec_op<Op>(c);
    Mem::end(c);
    cpu->cycles = static_cast<uint8_t>(c.cycles);
    return cpu->cycles;
  }

  // A whole step of opcode Op, peeked at pc24, with no request, wait or stop
  // pending: the fetch has the effects of any step's (fetch_peeked).
  template <int Op>
  [[gnu::noinline]] static uint32_t step_op(InterpCpu* cpu, uint32_t pc24) {
    Cx c;
    c.cpu = cpu;
    Mem::begin(c);
    Mem::fetch_peeked(c, pc24, static_cast<uint8_t>(Op));
    cpu->PC = static_cast<uint16_t>(cpu->PC + 1);
    interp_last_pc = pc24;
    c.cycles = kBaseCycles[Op];
    exec_op<Op>(c);
    Mem::end(c);
    cpu->cycles = static_cast<uint8_t>(c.cycles);
    return cpu->cycles;
  }

  using OpFn = uint32_t (*)(InterpCpu*);
  using StepFn = uint32_t (*)(InterpCpu*, uint32_t);
  template <size_t... Ops>
  static constexpr std::array<OpFn, 256> run_ops(std::index_sequence<Ops...>) {
    return {&run_op<static_cast<int>(Ops)>...};
  }
  template <size_t... Ops>
  static constexpr std::array<StepFn, 256> step_ops(std::index_sequence<Ops...>) {
    return {&step_op<static_cast<int>(Ops)>...};
  }
  static constexpr std::array<OpFn, 256> kRunOps = run_ops(std::make_index_sequence<256>{});
  static constexpr std::array<StepFn, 256> kStepOps = step_ops(std::make_index_sequence<256>{});

  // The step's start while a request, a wait or a stop is set: returns the
  // step's cycles when it ends here (stopped, still waiting, or an interrupt
  // entered), 0 when an instruction is to run.
  [[gnu::noinline]] static uint32_t step_requests(InterpCpu* cpu) {
    cpu->cycles = 0;
    if (cpu->stopped) return 1;
    if (cpu->waiting) {
      if (!cpu->nmi_wanted && !cpu->irq_wanted) return 1;
      cpu->waiting = 0;
    }
    const bool nmi = cpu->nmi_wanted != 0;
    if (!nmi && !(cpu->irq_wanted && !cpu->I)) return 0;
    if (nmi) {
      cpu->nmi_wanted = 0;
    } else {
      cpu->irq_wanted = 0;
    }
    Cx c;
    c.cpu = cpu;
    c.cycles = 7;
    Mem::begin(c);
    interrupt(c, nmi);
    Mem::end(c);
    cpu->cycles = static_cast<uint8_t>(c.cycles);
    return cpu->cycles;
  }
};

}  // namespace interp_exec
