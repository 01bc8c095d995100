#pragma once
// The one 65816 register file of the emulated console, shared by every
// recompiled routine, the interpreter bridge and the scheduler.

#include <cstdint>

struct CpuState {
  uint16_t A;
  uint16_t X;
  uint16_t Y;
  uint16_t S;
  uint16_t D;
  uint8_t DB;
  uint8_t PB;
  // Bytes of return address the caller of the routine being entered pushed:
  // 3 after JSL, 2 after JSR, 0 when entered by dispatch or interrupt.
  uint8_t host_return_valid;
  // Packed status (N V M X D I Z C); a copy rebuilt from the flag bytes below.
  uint8_t P;
  // The authoritative status flags, one byte each (non-zero = set).
  uint8_t M;
  uint8_t Xf;
  uint8_t E;
  uint8_t N;
  uint8_t V;
  uint8_t Z;
  uint8_t C;
  uint8_t I;
  uint8_t Df;
  // Last byte read or written on the bus; unmapped I/O reads return it.
  uint8_t open_bus;
  uint8_t* wram;
  uint64_t cycles;
  uint64_t master_clock;
  uint64_t block_start_clock;
};

// The shared register state of the process.
extern CpuState cpu;

// What runs on the CPU, for the diagnostics of every layer: the name of the
// recompiled routine now running, kept by the routine kit's name stack
// ("(none)" while none is). The pc24 of the opcode the 65816 interpreter
// fetched last is the interpreter's own (interp_last_pc, cpu65816/interp_cpu.h).
extern const char* current_routine_name;

void cpu_power_on(CpuState* c, uint8_t* wram);
void cpu_pack_p(CpuState* c);
void cpu_unpack_p(CpuState* c);
void cpu_set_a(CpuState* c, uint16_t value);
