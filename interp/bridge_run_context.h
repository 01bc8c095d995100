#pragma once
// What one bridge run keeps on its own frame, and the small helpers on the
// interpreter's registers that the run's parts share (the loop in
// interp/bridge_run.cpp, the calls in interp/bridge_bounce.cpp, the lines in
// interp/bridge_trace.cpp). Plain data only: the frame watchdog may jump
// across a run.

#include <cstdint>
#include <initializer_list>

#include "core/cpu_state.h"
#include "interp/bridge_idle_loop.h"
#include "interp/bridge_internal.h"
#include "cpu65816/interp_cpu.h"

// The run's first steps (for the step-cap report) and, while tracing, its
// last ones.
struct RunLog {
  IbrPathEntry path[ibr_path_len];
  IbrPathEntry ring[ibr_ring_len];  // written only while tracing
};

struct RunContext {
  InterpCpu ic;
  RunLog log;
  IdleLoopTest idle;  // scheduled mode only
  // bus_writes and poll_changes when the scheduled step count last restarted.
  uint64_t restart_writes;
  uint64_t restart_changes;
};

inline uint32_t pc_of(const InterpCpu& ic) { return (static_cast<uint32_t>(ic.PB) << 16) | ic.PC; }

inline void set_pc(InterpCpu& ic, uint32_t pc24) {
  ic.PB = static_cast<uint8_t>(pc24 >> 16);
  ic.PC = static_cast<uint16_t>(pc24);
}

// Registers and flags from the CpuState (PB:PC is set by the caller).
inline void load_registers(InterpCpu& ic, const CpuState* cpu) {
  const auto bit = [](uint8_t v) -> uint8_t { return v != 0 ? 1 : 0; };
  ic.A = cpu->A;
  ic.X = cpu->X;
  ic.Y = cpu->Y;
  ic.SP = cpu->S;
  ic.D = cpu->D;
  ic.DB = cpu->DB;
  ic.PB = cpu->PB;
  ic.C = bit(cpu->C);
  ic.Z = bit(cpu->Z);
  ic.V = bit(cpu->V);
  ic.N = bit(cpu->N);
  ic.I = bit(cpu->I);
  ic.Df = bit(cpu->Df);
  ic.Xf = bit(cpu->Xf);
  ic.M = bit(cpu->M);
  ic.E = bit(cpu->E);
}

// s lies above base: the 16-bit difference is in 1..$7FFF.
inline bool s_above(uint16_t s, uint16_t base) {
  const uint16_t d = static_cast<uint16_t>(s - base);
  return d >= 1 && d <= 0x7FFF;
}

inline uint8_t entry_mx(const InterpCpu& ic) { return static_cast<uint8_t>(ic.M * 2 + ic.Xf); }

// Opcodes the bridge looks at after a step.
constexpr uint8_t op_jsr = 0x20;
constexpr uint8_t op_jsl = 0x22;
constexpr uint8_t op_jsr_abs_x = 0xFC;
constexpr uint8_t op_rts = 0x60;
constexpr uint8_t op_rtl = 0x6B;
constexpr uint8_t op_rti = 0x40;
constexpr uint8_t op_jmp_ind = 0x6C;
constexpr uint8_t op_jmp_ind_x = 0x7C;
constexpr uint8_t op_jml_ind = 0xDC;
constexpr uint8_t op_cop = 0x02;
constexpr uint8_t op_xce = 0xFB;
constexpr uint8_t op_wai = 0xCB;
constexpr uint8_t op_stp = 0xDB;

inline bool op_is_call(uint8_t op) { return op == op_jsr || op == op_jsl || op == op_jsr_abs_x; }
inline bool op_is_return(uint8_t op) { return op == op_rts || op == op_rtl; }
inline bool op_is_indirect_jump(uint8_t op) { return op == op_jmp_ind || op == op_jmp_ind_x || op == op_jml_ind; }

// The opcodes after which the bridge has anything to do besides its upkeep,
// one table of flags: the transfers (indirect jumps, calls and returns) it
// acts on, RTI, and WAI and STP (the only steps that leave the processor
// waiting or stopped, as a run starts with neither and raises no interrupt
// request).
constexpr uint8_t op_flag_special = 1;
constexpr uint8_t op_flag_transfer = 2;
struct SpecialOps {
  uint8_t flags[256];
};
constexpr SpecialOps make_special_ops() {
  SpecialOps t{};
  for (uint8_t op : {op_jsr, op_jsl, op_jsr_abs_x, op_rts, op_rtl, op_jmp_ind, op_jmp_ind_x, op_jml_ind})
    t.flags[op] = op_flag_special | op_flag_transfer;
  for (uint8_t op : {op_rti, op_wai, op_stp}) t.flags[op] = op_flag_special;
  return t;
}
inline constexpr SpecialOps special_ops = make_special_ops();
inline bool op_is_special(uint8_t op) { return (special_ops.flags[op] & op_flag_special) != 0; }
inline bool op_is_transfer(uint8_t op) { return (special_ops.flags[op] & op_flag_transfer) != 0; }
