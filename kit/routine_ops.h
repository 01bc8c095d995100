#pragma once
// The 65816 instructions as recompiled routines carry them, one inline
// function each, all taking the routine's frame `rf` first (include
// kit/routine.h, which includes this file). Width-dependent instructions test
// M and Xf at run time. Memory operands are effective addresses made by the
// at_* functions, which also charge the run-time extras of their mode:
//
//   lda(rf, at_dp(rf, 0x40));           // LDA $40
//   sta(rf, at_abs_x(rf, 0x0300));      // STA $0300,X
//   adc_imm(rf, 0x0010);                // ADC #$0010 (the immediate by M)
//   inc(rf, at_long(rf, 0x7E2800));     // INC $7E2800
//
// Extras: a direct-page mode costs one cycle more while the low byte of D is
// not 0 (charged when the address is formed); abs,X and abs,Y reads and
// read-modify-writes cost one more when the address leaves the base's page
// (charged by the instruction, not by stores).

#include <cstdint>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "cpu65816/alu.h"

// An effective address: bank, 16-bit address (16-bit operands take their
// second byte at addr + 1 in the same bank), whether forming it crossed a
// page (abs,X / abs,Y only), and whether a 16-bit operand at $xx:FFFF takes
// its second byte from $00:0000 of the next bank ([dp],Y only: the sound
// driver's block uploads read their last word of a bank so).
struct Ea {
  uint8_t bank;
  uint16_t addr;
  uint8_t cross;
  uint8_t next_bank;
};

// --- Helpers --------------------------------------------------------------

inline bool wide_a(const CpuState* c) { return !(c->M & 1); }
inline bool wide_xy(const CpuState* c) { return !(c->Xf & 1); }

inline void set_nz(CpuState* c, uint16_t v, bool wide) {
  c->N = alu_negative(v, wide);
  c->Z = alu_zero(v, wide);
}

inline uint16_t u16(uint32_t v) { return static_cast<uint16_t>(v); }

inline Ea ea_from24(uint32_t a24, uint8_t cross = 0) {
  return Ea{static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24), cross, 0};
}

// --- Bus and stack --------------------------------------------------------

inline uint8_t rd8(RoutineFrame& rf, Ea ea) { return bus_read8(rf.c, ea.bank, ea.addr); }
inline uint16_t rd16(RoutineFrame& rf, Ea ea) {
  if (ea.next_bank && ea.addr == 0xFFFF) {
    const uint8_t lo = bus_read8(rf.c, ea.bank, 0xFFFF);
    const uint8_t hi = bus_read8(rf.c, static_cast<uint8_t>(ea.bank + 1), 0x0000);
    return static_cast<uint16_t>(lo | hi << 8);
  }
  return bus_read16(rf.c, ea.bank, ea.addr);
}
inline void wr8(RoutineFrame& rf, Ea ea, uint8_t v) { bus_write8(rf.c, ea.bank, ea.addr, v); }
inline void wr16(RoutineFrame& rf, Ea ea, uint16_t v) {
  if (ea.next_bank && ea.addr == 0xFFFF) {
    bus_write8(rf.c, ea.bank, 0xFFFF, static_cast<uint8_t>(v));
    bus_write8(rf.c, static_cast<uint8_t>(ea.bank + 1), 0x0000, static_cast<uint8_t>(v >> 8));
    return;
  }
  bus_write16(rf.c, ea.bank, ea.addr, v);
}

// Memory operand by the accumulator width (M) or the index width (Xf).
inline uint16_t rd_m(RoutineFrame& rf, Ea ea) { return wide_a(rf.c) ? rd16(rf, ea) : rd8(rf, ea); }
inline uint16_t rd_x(RoutineFrame& rf, Ea ea) { return wide_xy(rf.c) ? rd16(rf, ea) : rd8(rf, ea); }
inline void wr_m(RoutineFrame& rf, Ea ea, uint16_t v) {
  if (wide_a(rf.c))
    wr16(rf, ea, v);
  else
    wr8(rf, ea, static_cast<uint8_t>(v));
}
inline void wr_x(RoutineFrame& rf, Ea ea, uint16_t v) {
  if (wide_xy(rf.c))
    wr16(rf, ea, v);
  else
    wr8(rf, ea, static_cast<uint8_t>(v));
}

// Pushes write at S then step down; pulls step up then read (bank $00).
inline void push8(RoutineFrame& rf, uint8_t v) {
  CpuState* c = rf.c;
  bus_write8(c, 0, c->S, v);
  c->S = u16(c->S - 1);
}
inline void push16(RoutineFrame& rf, uint16_t v) {
  CpuState* c = rf.c;
  c->S = u16(c->S - 1);
  bus_write16(c, 0, c->S, v);
  c->S = u16(c->S - 1);
}
inline uint8_t pull8(RoutineFrame& rf) {
  CpuState* c = rf.c;
  c->S = u16(c->S + 1);
  return bus_read8(c, 0, c->S);
}
inline uint16_t pull16(RoutineFrame& rf) {
  CpuState* c = rf.c;
  c->S = u16(c->S + 1);
  const uint16_t v = bus_read16(c, 0, c->S);
  c->S = u16(c->S + 1);
  return v;
}

// --- Addressing modes -----------------------------------------------------

inline void dp_extra(RoutineFrame& rf) {
  if (rf.c->D & 0x00FF) routine_extra_cycle(rf);
}

// dp, dp,X, dp,Y: bank $00, D + operand (+ index), 16-bit.
inline Ea at_dp(RoutineFrame& rf, uint8_t off) {
  dp_extra(rf);
  return Ea{0, u16(rf.c->D + off), 0, 0};
}
inline Ea at_dp_x(RoutineFrame& rf, uint8_t off) {
  dp_extra(rf);
  return Ea{0, u16(rf.c->D + off + rf.c->X), 0, 0};
}
inline Ea at_dp_y(RoutineFrame& rf, uint8_t off) {
  dp_extra(rf);
  return Ea{0, u16(rf.c->D + off + rf.c->Y), 0, 0};
}
// (dp): the pointer word in bank $00, data in DB.
inline Ea at_dp_ind(RoutineFrame& rf, uint8_t off) {
  dp_extra(rf);
  return Ea{rf.c->DB, bus_read16(rf.c, 0, u16(rf.c->D + off)), 0, 0};
}
// (dp,X)
inline Ea at_dp_x_ind(RoutineFrame& rf, uint8_t off) {
  dp_extra(rf);
  return Ea{rf.c->DB, bus_read16(rf.c, 0, u16(rf.c->D + off + rf.c->X)), 0, 0};
}
// (dp),Y: DB:pointer + Y, carrying into the bank.
inline Ea at_dp_ind_y(RoutineFrame& rf, uint8_t off) {
  dp_extra(rf);
  const uint16_t ptr = bus_read16(rf.c, 0, u16(rf.c->D + off));
  return ea_from24((static_cast<uint32_t>(rf.c->DB) << 16 | ptr) + rf.c->Y);
}
// [dp]: the 24-bit pointer at D + operand in bank $00.
inline Ea at_dp_ind_long(RoutineFrame& rf, uint8_t off) {
  dp_extra(rf);
  const uint16_t p = u16(rf.c->D + off);
  const uint16_t ptr = bus_read16(rf.c, 0, p);
  return Ea{bus_read8(rf.c, 0, u16(p + 2)), ptr, 0, 0};
}
// [dp],Y: the 24-bit pointer + Y, carrying into the bank; a 16-bit operand
// at $xx:FFFF continues in the next bank.
inline Ea at_dp_ind_long_y(RoutineFrame& rf, uint8_t off) {
  dp_extra(rf);
  const uint16_t p = u16(rf.c->D + off);
  const uint16_t ptr = bus_read16(rf.c, 0, p);
  const uint8_t bank = bus_read8(rf.c, 0, u16(p + 2));
  Ea ea = ea_from24((static_cast<uint32_t>(bank) << 16 | ptr) + rf.c->Y);
  ea.next_bank = 1;
  return ea;
}
// abs: DB:operand.
inline Ea at_abs(RoutineFrame& rf, uint16_t addr) { return Ea{rf.c->DB, addr, 0, 0}; }
// abs,X and abs,Y: DB:operand + index, carrying into the bank; notes a page
// crossing for the reading instructions to charge.
inline Ea at_abs_indexed(RoutineFrame& rf, uint16_t addr, uint16_t index) {
  const uint32_t sum = static_cast<uint32_t>(addr) + index;
  const uint8_t cross = (sum >> 8) != (static_cast<uint32_t>(addr) >> 8) ? 1 : 0;
  return ea_from24((static_cast<uint32_t>(rf.c->DB) << 16) + sum, cross);
}
inline Ea at_abs_x(RoutineFrame& rf, uint16_t addr) { return at_abs_indexed(rf, addr, rf.c->X); }
inline Ea at_abs_y(RoutineFrame& rf, uint16_t addr) { return at_abs_indexed(rf, addr, rf.c->Y); }
// long, long,X: the operand's own bank (+ the index's carry).
inline Ea at_long(RoutineFrame&, uint32_t addr24) { return ea_from24(addr24 & 0xFFFFFFu); }
inline Ea at_long_x(RoutineFrame& rf, uint32_t addr24) {
  return ea_from24((addr24 & 0xFFFFFFu) + rf.c->X);
}
// d,S and (d,S),Y.
inline Ea at_sr(RoutineFrame& rf, uint8_t off) { return Ea{0, u16(rf.c->S + off), 0, 0}; }
inline Ea at_sr_ind_y(RoutineFrame& rf, uint8_t off) {
  const uint16_t ptr = bus_read16(rf.c, 0, u16(rf.c->S + off));
  return ea_from24((static_cast<uint32_t>(rf.c->DB) << 16 | ptr) + rf.c->Y);
}

// The page-crossing extra of a reading or read-modify-write instruction.
inline void read_extra(RoutineFrame& rf, Ea ea) {
  if (ea.cross) routine_extra_cycle(rf);
}

// --- Loads and stores -----------------------------------------------------

inline void set_index(CpuState* c, uint16_t& reg, uint16_t v) {
  reg = wide_xy(c) ? v : static_cast<uint16_t>(v & 0x00FF);
  set_nz(c, reg, wide_xy(c));
}

inline void lda_imm(RoutineFrame& rf, uint16_t v) {
  cpu_set_a(rf.c, v);
  set_nz(rf.c, rf.c->A, wide_a(rf.c));
}
inline void ldx_imm(RoutineFrame& rf, uint16_t v) { set_index(rf.c, rf.c->X, v); }
inline void ldy_imm(RoutineFrame& rf, uint16_t v) { set_index(rf.c, rf.c->Y, v); }
inline void lda(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  lda_imm(rf, rd_m(rf, ea));
}
inline void ldx(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  ldx_imm(rf, rd_x(rf, ea));
}
inline void ldy(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  ldy_imm(rf, rd_x(rf, ea));
}
inline void sta(RoutineFrame& rf, Ea ea) { wr_m(rf, ea, rf.c->A); }
inline void stx(RoutineFrame& rf, Ea ea) { wr_x(rf, ea, rf.c->X); }
inline void sty(RoutineFrame& rf, Ea ea) { wr_x(rf, ea, rf.c->Y); }
inline void stz(RoutineFrame& rf, Ea ea) { wr_m(rf, ea, 0); }

// --- Arithmetic and logic on A --------------------------------------------

inline void adc_imm(RoutineFrame& rf, uint16_t v) {
  CpuState* c = rf.c;
  const AluResult r = alu_adc(c->A, v, c->C, wide_a(c), c->Df & 1);
  cpu_set_a(c, r.value);
  c->C = r.carry;
  c->V = r.overflow;
  set_nz(c, r.value, wide_a(c));
}
inline void sbc_imm(RoutineFrame& rf, uint16_t v) {
  CpuState* c = rf.c;
  const AluResult r = alu_sbc(c->A, v, c->C, wide_a(c), c->Df & 1);
  cpu_set_a(c, r.value);
  c->C = r.carry;
  c->V = r.overflow;
  set_nz(c, r.value, wide_a(c));
}
inline void compare(CpuState* c, uint16_t reg, uint16_t v, bool wide) {
  const AluResult r = alu_compare(reg, v, wide);
  c->C = r.carry;
  set_nz(c, r.value, wide);
}
inline void cmp_imm(RoutineFrame& rf, uint16_t v) { compare(rf.c, rf.c->A, v, wide_a(rf.c)); }
inline void cpx_imm(RoutineFrame& rf, uint16_t v) { compare(rf.c, rf.c->X, v, wide_xy(rf.c)); }
inline void cpy_imm(RoutineFrame& rf, uint16_t v) { compare(rf.c, rf.c->Y, v, wide_xy(rf.c)); }
inline void and_imm(RoutineFrame& rf, uint16_t v) { lda_imm(rf, rf.c->A & v); }
inline void ora_imm(RoutineFrame& rf, uint16_t v) { lda_imm(rf, rf.c->A | v); }
inline void eor_imm(RoutineFrame& rf, uint16_t v) { lda_imm(rf, rf.c->A ^ v); }
// BIT #: only Z.
inline void bit_imm(RoutineFrame& rf, uint16_t v) {
  rf.c->Z = alu_zero(rf.c->A & v, wide_a(rf.c));
}

inline void adc(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  adc_imm(rf, rd_m(rf, ea));
}
inline void sbc(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  sbc_imm(rf, rd_m(rf, ea));
}
inline void cmp(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  cmp_imm(rf, rd_m(rf, ea));
}
inline void cpx(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  cpx_imm(rf, rd_x(rf, ea));
}
inline void cpy(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  cpy_imm(rf, rd_x(rf, ea));
}
inline void and_(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  and_imm(rf, rd_m(rf, ea));
}
inline void ora(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  ora_imm(rf, rd_m(rf, ea));
}
inline void eor(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  eor_imm(rf, rd_m(rf, ea));
}
// BIT memory: Z from A AND operand, N and V from the operand's top two bits.
inline void bit(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  CpuState* c = rf.c;
  const bool wide = wide_a(c);
  const uint16_t v = rd_m(rf, ea);
  c->Z = alu_zero(c->A & v, wide);
  c->N = alu_negative(v, wide);
  c->V = (v & (wide ? 0x4000 : 0x0040)) ? 1 : 0;
}

// --- Read-modify-write ----------------------------------------------------

inline void inc(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  const uint16_t v = u16(rd_m(rf, ea) + 1);
  wr_m(rf, ea, v);
  set_nz(rf.c, v, wide_a(rf.c));
}
inline void dec(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  const uint16_t v = u16(rd_m(rf, ea) - 1);
  wr_m(rf, ea, v);
  set_nz(rf.c, v, wide_a(rf.c));
}
inline void shift_store(RoutineFrame& rf, Ea ea, AluResult r) {
  wr_m(rf, ea, r.value);
  rf.c->C = r.carry;
  set_nz(rf.c, r.value, wide_a(rf.c));
}
inline void asl(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  shift_store(rf, ea, alu_asl(rd_m(rf, ea), wide_a(rf.c)));
}
inline void lsr(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  shift_store(rf, ea, alu_lsr(rd_m(rf, ea), wide_a(rf.c)));
}
inline void rol(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  shift_store(rf, ea, alu_rol(rd_m(rf, ea), rf.c->C, wide_a(rf.c)));
}
inline void ror(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  shift_store(rf, ea, alu_ror(rd_m(rf, ea), rf.c->C, wide_a(rf.c)));
}
// TSB / TRB: Z from A AND memory, then the bits of A set / cleared in memory.
inline void tsb(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  const uint16_t v = rd_m(rf, ea);
  rf.c->Z = alu_zero(rf.c->A & v, wide_a(rf.c));
  wr_m(rf, ea, v | rf.c->A);
}
inline void trb(RoutineFrame& rf, Ea ea) {
  read_extra(rf, ea);
  const uint16_t v = rd_m(rf, ea);
  rf.c->Z = alu_zero(rf.c->A & v, wide_a(rf.c));
  wr_m(rf, ea, v & ~rf.c->A);
}

inline void shift_a(RoutineFrame& rf, AluResult r) {
  rf.c->C = r.carry;
  lda_imm(rf, r.value);
}
inline void asl_a(RoutineFrame& rf) { shift_a(rf, alu_asl(rf.c->A, wide_a(rf.c))); }
inline void lsr_a(RoutineFrame& rf) { shift_a(rf, alu_lsr(rf.c->A, wide_a(rf.c))); }
inline void rol_a(RoutineFrame& rf) { shift_a(rf, alu_rol(rf.c->A, rf.c->C, wide_a(rf.c))); }
inline void ror_a(RoutineFrame& rf) { shift_a(rf, alu_ror(rf.c->A, rf.c->C, wide_a(rf.c))); }
inline void inc_a(RoutineFrame& rf) { lda_imm(rf, u16(rf.c->A + 1)); }
inline void dec_a(RoutineFrame& rf) { lda_imm(rf, u16(rf.c->A - 1)); }
inline void inx(RoutineFrame& rf) { set_index(rf.c, rf.c->X, u16(rf.c->X + 1)); }
inline void iny(RoutineFrame& rf) { set_index(rf.c, rf.c->Y, u16(rf.c->Y + 1)); }
inline void dex(RoutineFrame& rf) { set_index(rf.c, rf.c->X, u16(rf.c->X - 1)); }
inline void dey(RoutineFrame& rf) { set_index(rf.c, rf.c->Y, u16(rf.c->Y - 1)); }

// --- Transfers ------------------------------------------------------------

inline void tax(RoutineFrame& rf) { set_index(rf.c, rf.c->X, rf.c->A); }
inline void tay(RoutineFrame& rf) { set_index(rf.c, rf.c->Y, rf.c->A); }
inline void txy(RoutineFrame& rf) { set_index(rf.c, rf.c->Y, rf.c->X); }
inline void tyx(RoutineFrame& rf) { set_index(rf.c, rf.c->X, rf.c->Y); }
inline void tsx(RoutineFrame& rf) { set_index(rf.c, rf.c->X, rf.c->S); }
inline void txa(RoutineFrame& rf) { lda_imm(rf, rf.c->X); }
inline void tya(RoutineFrame& rf) { lda_imm(rf, rf.c->Y); }
inline void txs(RoutineFrame& rf) { rf.c->S = rf.c->X; }
inline void tcs(RoutineFrame& rf) { rf.c->S = rf.c->A; }
inline void tsc(RoutineFrame& rf) {
  rf.c->A = rf.c->S;
  set_nz(rf.c, rf.c->A, true);
}
inline void tcd(RoutineFrame& rf) {
  rf.c->D = rf.c->A;
  set_nz(rf.c, rf.c->D, true);
}
inline void tdc(RoutineFrame& rf) {
  rf.c->A = rf.c->D;
  set_nz(rf.c, rf.c->A, true);
}
// XBA: swap the accumulator's bytes; N and Z from the new low byte.
inline void xba(RoutineFrame& rf) {
  rf.c->A = static_cast<uint16_t>((rf.c->A >> 8) | (rf.c->A << 8));
  set_nz(rf.c, rf.c->A, false);
}

// --- Status ---------------------------------------------------------------

inline void clc(RoutineFrame& rf) { rf.c->C = 0; }
inline void sec(RoutineFrame& rf) { rf.c->C = 1; }
inline void cli(RoutineFrame& rf) { rf.c->I = 0; }
inline void sei(RoutineFrame& rf) { rf.c->I = 1; }
inline void cld(RoutineFrame& rf) { rf.c->Df = 0; }
inline void sed(RoutineFrame& rf) { rf.c->Df = 1; }
inline void clv(RoutineFrame& rf) { rf.c->V = 0; }
// REP / SEP: pack P, clear / set the bits, unpack (index high bytes cleared
// when X becomes set).
inline void rep(RoutineFrame& rf, uint8_t mask) {
  cpu_pack_p(rf.c);
  rf.c->P = static_cast<uint8_t>(rf.c->P & ~mask);
  cpu_unpack_p(rf.c);
}
inline void sep(RoutineFrame& rf, uint8_t mask) {
  cpu_pack_p(rf.c);
  rf.c->P = static_cast<uint8_t>(rf.c->P | mask);
  cpu_unpack_p(rf.c);
}
// XCE: C and E exchange. Entering emulation mode forces 8-bit registers and
// the stack into page 1.
inline void xce(RoutineFrame& rf) {
  CpuState* c = rf.c;
  const uint8_t e = c->E ? 1 : 0;
  c->E = c->C ? 1 : 0;
  c->C = e;
  if (c->E) {
    c->M = 1;
    c->Xf = 1;
    c->X &= 0x00FF;
    c->Y &= 0x00FF;
    c->S = static_cast<uint16_t>(0x0100 | (c->S & 0x00FF));
  }
}

// --- Pushes and pulls -----------------------------------------------------

inline void pha(RoutineFrame& rf) {
  if (wide_a(rf.c))
    push16(rf, rf.c->A);
  else
    push8(rf, static_cast<uint8_t>(rf.c->A));
}
inline void push_index(RoutineFrame& rf, uint16_t v) {
  if (wide_xy(rf.c))
    push16(rf, v);
  else
    push8(rf, static_cast<uint8_t>(v));
}
inline void phx(RoutineFrame& rf) { push_index(rf, rf.c->X); }
inline void phy(RoutineFrame& rf) { push_index(rf, rf.c->Y); }
inline void php(RoutineFrame& rf) {
  cpu_pack_p(rf.c);
  push8(rf, rf.c->P);
}
inline void phb(RoutineFrame& rf) { push8(rf, rf.c->DB); }
inline void phk(RoutineFrame& rf) { push8(rf, rf.c->PB); }
inline void phd(RoutineFrame& rf) { push16(rf, rf.c->D); }
inline void pea(RoutineFrame& rf, uint16_t v) { push16(rf, v); }
// PEI (dp): pushes the word at the direct-page address.
inline void pei(RoutineFrame& rf, uint8_t off) {
  const Ea ea = at_dp(rf, off);
  push16(rf, rd16(rf, ea));
}

inline void pla(RoutineFrame& rf) { lda_imm(rf, wide_a(rf.c) ? pull16(rf) : pull8(rf)); }
inline void plx(RoutineFrame& rf) { ldx_imm(rf, wide_xy(rf.c) ? pull16(rf) : pull8(rf)); }
inline void ply(RoutineFrame& rf) { ldy_imm(rf, wide_xy(rf.c) ? pull16(rf) : pull8(rf)); }
inline void plp(RoutineFrame& rf) {
  rf.c->P = pull8(rf);
  cpu_unpack_p(rf.c);
}
inline void plb(RoutineFrame& rf) {
  rf.c->DB = pull8(rf);
  set_nz(rf.c, rf.c->DB, false);
}
inline void pld(RoutineFrame& rf) {
  rf.c->D = pull16(rf);
  set_nz(rf.c, rf.c->D, true);
}

// --- Block moves ----------------------------------------------------------

// MVN (step +1) and MVP (step -1), the whole move at once: DB := the
// destination bank; then, until A has counted down past 0, one byte from
// src:X to dst:Y, X and Y stepped (their high bytes kept 0 while Xf is set)
// and A (all 16 bits) less one. The first byte is in the block's static
// charge; each further byte costs 7 cycles.
inline void block_move(RoutineFrame& rf, uint8_t dst, uint8_t src, int step) {
  CpuState* c = rf.c;
  c->DB = dst;
  for (bool more = false;; more = true) {
    if (more) {
      c->cycles += 7;
      c->master_clock += 7ull * routine_cycle_cost(rf);
    }
    const uint8_t v = bus_read8(c, src, c->X);
    bus_write8(c, dst, c->Y, v);
    c->X = u16(c->X + step);
    c->Y = u16(c->Y + step);
    if (c->Xf & 1) {
      c->X &= 0x00FF;
      c->Y &= 0x00FF;
    }
    c->A = u16(c->A - 1);
    if (c->A == 0xFFFF) break;
  }
}
inline void mvn(RoutineFrame& rf, uint8_t dst, uint8_t src) { block_move(rf, dst, src, 1); }
inline void mvp(RoutineFrame& rf, uint8_t dst, uint8_t src) { block_move(rf, dst, src, -1); }
