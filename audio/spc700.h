#pragma once
// The SPC700 sound CPU. Each instruction executes whole in one call of
// spc700_step, which returns the clocks the instruction takes; apu_cycle
// starts the next instruction when they have elapsed. Every memory access,
// opcode and operand fetches included, goes through the Apu's bus
// (apu_spc_read / apu_spc_write). No interrupts are ever delivered.

#include <cstdint>

struct Apu;

struct Spc700 {
  Apu* apu;  // the bus; not owned
  uint8_t a;
  uint8_t x;
  uint8_t y;
  uint8_t sp;  // the stack lives at $0100 + sp
  uint16_t pc;
  // One byte per flag, 0 or 1; packed only by the PSW instructions.
  uint8_t flag_c;
  uint8_t flag_z;
  uint8_t flag_v;
  uint8_t flag_n;
  uint8_t flag_i;
  uint8_t flag_h;
  uint8_t flag_p;  // direct page at $0100 instead of $0000
  uint8_t flag_b;
  uint8_t stopped;      // after SLEEP or STOP, until reset
  uint8_t last_cycles;  // clocks of the instruction just run
};

// Clocks of each opcode without a taken branch (a taken conditional branch
// adds 2).
extern const uint8_t spc700_cycle_table[256];

// A zero-filled record bound to the Apu; null when it cannot be allocated.
Spc700* spc700_create(Apu* apu);
void spc700_destroy(Spc700* spc);
// Registers and flags 0, pc from the reset vector at $FFFE through the bus.
void spc700_reset(Spc700* spc);
// Runs one instruction and returns its clocks (1 while stopped).
uint8_t spc700_step(Spc700* spc);
// Executes an opcode already fetched; pc points past the opcode byte.
void spc700_execute(Spc700* spc, uint8_t opcode);

// Processor status byte: N V P B H I Z C from bit 7 down.
uint8_t spc700_get_psw(const Spc700* spc);
void spc700_set_psw(Spc700* spc, uint8_t psw);
