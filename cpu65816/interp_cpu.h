#pragma once
// A one-instruction-at-a-time WDC 65816 interpreter.
//
// The interpreter knows nothing of the console: every memory access goes
// through the owner's callbacks, and all of its state lives in the InterpCpu
// record, so one owner may step a second core from inside a callback of the
// first. The only process-wide value is interp_last_pc.
//
// Access order (matters for I/O registers): opcode, operand bytes in
// ascending order, pointer bytes (low, high, bank), then data. 16-bit data
// reads (16-bit immediates and indirect pointers included) are offered to
// read16 first, else read low byte then high byte with read8. 16-bit stores
// are offered to write16 with high_first false, else written low then high;
// 16-bit read-modify-write results go to write16 with high_first true, else
// are written high then low. Stack accesses, operands and block-move bytes
// always use read8/write8.

#include <cstdint>

// Byte read at a 24-bit address (bank << 16 | offset).
using InterpRead8 = uint8_t (*)(void* user, uint32_t address);
// Byte write at a 24-bit address.
using InterpWrite8 = void (*)(void* user, uint32_t address, uint8_t value);
// 16-bit data read done at once; returning false leaves the read to the
// interpreter (two read8 calls, low byte first).
using InterpRead16 = bool (*)(void* user, uint32_t address_lo, uint32_t address_hi,
                              uint16_t* out);
// 16-bit data write done at once; high_first is true for read-modify-write
// instructions. Returning false leaves the write to the interpreter (two
// write8 calls: high then low when high_first, else low then high).
using InterpWrite16 = bool (*)(void* user, uint32_t address_lo, uint32_t address_hi,
                               uint16_t value, bool high_first);

struct InterpCpu {
  void* user;             // handed unchanged to every callback
  InterpRead8 read8;      // required
  InterpWrite8 write8;    // required
  InterpRead16 read16;    // optional (null: byte reads)
  InterpWrite16 write16;  // optional (null: byte writes)
  uint16_t A;             // accumulator; in 8-bit mode the high byte is the hidden B half
  uint16_t X;
  uint16_t Y;
  uint16_t SP;
  uint16_t PC;
  uint16_t D;
  uint8_t PB;
  uint8_t DB;
  // Status flags, one byte each, 0 or 1.
  uint8_t C;
  uint8_t Z;
  uint8_t V;
  uint8_t N;
  uint8_t I;
  uint8_t Df;  // decimal
  uint8_t Xf;  // index width, 1 = 8-bit
  uint8_t M;   // accumulator width, 1 = 8-bit
  uint8_t E;   // emulation mode
  uint8_t irq_wanted;  // raised by the owner; cleared when the IRQ is entered
  uint8_t nmi_wanted;  // raised by the owner; cleared when the NMI is entered
  uint8_t waiting;     // set by WAI until a request arrives
  uint8_t stopped;     // set by STP until the next reset
  uint8_t brk_noop;    // when set, BRK is a one-byte instruction without effect
  uint8_t cycles;      // CPU cycles of the step just run
};

// pc24 of the opcode fetched by the current (or last) step of any record,
// set before the instruction runs; the bus's work-RAM watch reports it.
extern uint32_t interp_last_pc;

// A new zero-filled record (native mode, 16-bit registers, brk_noop 1) with
// the given callbacks and no 16-bit hooks; null when memory runs out. The
// owner releases it with free().
InterpCpu* interp_cpu_create(void* user, InterpRead8 read8, InterpWrite8 write8);

// Power-on state: emulation mode, SP $0100, I set, PC from the vector at
// $00FFFC. brk_noop keeps its value.
void interp_cpu_reset(InterpCpu* cpu);

// Sets brk_noop; a null record is ignored.
void interp_cpu_set_brk_noop(InterpCpu* cpu, uint8_t flag);

// Runs one instruction or one interrupt entry and returns its CPU cycles
// (also left in cpu->cycles); 1 while stopped or waiting.
uint32_t interp_cpu_step(InterpCpu* cpu);

// The packed status byte N V M Xf Df I Z C (bit 7 to bit 0).
uint8_t interp_cpu_pack_p(const InterpCpu* cpu);

// Loads the flags from a packed status byte and applies the width rules
// (emulation mode forces M and Xf to 1, SP's high byte to $01; an 8-bit
// index width clears the high bytes of X and Y).
void interp_cpu_set_flags(InterpCpu* cpu, uint8_t p);
