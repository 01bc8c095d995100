#pragma once
// Shared between the interpreter bridge's source files; not for other
// components.

#include <cstdint>

#include "core/cpu_state.h"
#include "interp/interp_cpu.h"

// ---- access charge of the instruction being executed ----
extern bool ibr_charging;           // set only while interp_cpu_step runs
extern uint64_t ibr_charge;         // master cycles of the accesses so far
extern uint32_t ibr_access_count;   // accesses so far
extern uint8_t ibr_opcode;          // first byte read by the step (its opcode)

// Stop address of the last scheduled run (bridge_exit_pc()).
extern uint32_t ibr_exit_pc;

// ---- configuration, read once ----
struct BridgeConfig {
  bool loaded;
  int step_cap;               // QUORIX_INTERP_STEP_CAP, at least 1000
  bool bounce_scheduled;      // QUORIX_LLE_BOUNCE not "0..."
  uint64_t apu_flush_thresh;  // QUORIX_LLE_APU_FLUSH_THRESH
  bool trace;                 // QUORIX_INTERP_TRACE
  bool dtrace;                // QUORIX_INTERP_DTRACE
  bool xce_trace;             // QUORIX_XCE_TRACE
  bool apu_port_diag;         // QUORIX_APU_PORT_DIAG
  bool yield_stack_diag;      // QUORIX_YIELD_STACK_DIAG
  bool watch;                 // QUORIX_IBRWATCH lo-hi
  uint32_t watch_lo;
  uint32_t watch_hi;
  bool watch_any_frame;       // QUORIX_IBRWATCH_FRAME unset or empty
  long long watch_frame;
};
extern BridgeConfig ibr_config;
void ibr_config_load();
inline const BridgeConfig& ibr_cfg() {
  if (!ibr_config.loaded) ibr_config_load();
  return ibr_config;
}

// ---- frame-local logs of one run ----
struct IbrPathEntry {
  uint32_t pc24;
  uint8_t opcode;
};
constexpr int ibr_path_len = 8;
constexpr int ibr_ring_len = 256;

// Prints a line with the prefix "[tag]" only while fewer than limit lines of
// that kind were printed in the process.
enum IbrDiagKind {
  ibr_diag_low_exec,
  ibr_diag_cop,
  ibr_diag_nlr_exit,
  ibr_diag_cap,
  ibr_diag_apu_read,
  ibr_diag_apu_write,
  ibr_diag_apu_writew,
  ibr_diag_stp,
  ibr_diag_nesting,
  ibr_diag_kinds
};
// Counts one line of the kind; true when it may still be printed.
bool ibr_diag_allow(IbrDiagKind kind);

// True when the machine reports an IRQ source (the H/V line or a
// coprocessor's line) that ends a scheduled slice.
bool ibr_irq_pending();
// True when the pending APU cycles are dropped (guest-clock mode on an SA-1
// board with its record).
bool ibr_apu_cycles_dropped();
