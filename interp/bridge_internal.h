#pragma once
// The interpreter bridge's state and machinery, shared between the
// interpreter floor's source files (the bridge, the yield protocol and its
// entries); not for other components, which use interp/bridge.h.

#include <cstdint>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "cpu65816/interp_cpu.h"
#include "interp/bridge_state.h"
#include "kit/yield_gate.h"

constexpr int bridge_mode_interrupt = 0;
constexpr int bridge_mode_scheduled = -2;

// Runs nested deeper than this are refused (they bail) with a diagnostic,
// so that a runaway chain of bounces cannot overflow the host stack. Each
// level costs about 7 KB of stack for the run plus the routines between
// runs; the Windows programs link with a stack of 16 MiB for it.
constexpr int interp_bridge_max_nesting = 64;

// ---- runs ----
// The facilities of interp_bridge_run that no starter switches on: a mode
// other than the interrupt and scheduled modes (it runs as the interrupt mode
// but no return ends it; the wanted value of the wait-loop mode is not
// read), the watch address (its byte is shown by the step-cap report), the
// restart of the step count after each bounce, and the stop list (a listed
// address, compared in its low 23 bits, ends the run and runs the body there
// with host_return_valid 0).
struct BridgeDormant {
  int mode;
  uint16_t watch_addr;
  bool restart_after_bounce;
  const uint32_t* stop_list;
  int stop_count;
};

// What a run is asked: where it starts and what ends it.
struct BridgeRun {
  uint32_t pc24;            // where the run starts
  uint16_t s_entry;         // S at the run's entry
  bool scheduled;           // a slice of the main program (mode -2)
  bool stop_at_rti;         // an interrupt handler: its RTI ends the run
  bool stop_at_return;      // an entry (mode 0): an RTS or RTL that leaves S above s_entry ends it
  uint32_t* out_first_pc;   // given: receives PB:PC after the first instruction
  uint32_t* out_return_pc;  // given: receives where the return that ended the run went
  const BridgeDormant* dormant;  // null but for interp_bridge_run with a facility switched on
};

// Runs the request (interp/bridge_run.cpp). Result: 0 the step cap was
// reached (bail) or the nesting was too deep; 1 the run stopped; n + 2 a
// mode-0 run nested in another run ended because a bounced body returned the
// unwind count n (interp/run_result.h).
int bridge_run(CpuState* cpu, const BridgeRun& run);

// The run in its full parameter form: mode 0 (interrupt) or -2
// (scheduled); out_first_pc and out_return_pc as in BridgeRun; watch_addr,
// wanted, restart_after_bounce and the stop list are the dormant facilities
// above, which every caller passes as 0 / none.
int interp_bridge_run(CpuState* cpu, uint32_t pc24, uint16_t s_entry, uint32_t* out_first_pc,
                      uint32_t* out_return_pc, int mode, uint16_t watch_addr, uint8_t wanted,
                      int restart_after_bounce, const uint32_t* stop_list, int stop_count,
                      bool stop_at_rti);

// A run as every starter makes it (the scheduler's two entries and the
// interpreter entries of interp/yield.h): saves the machine's stepping flag,
// bridge_entry_s and lle_active, counts the run in bridge_depth, marks the
// machine as stepping, sets bridge_entry_s to s_entry and lle_active, runs
// the run of that mode with the dormant facilities off, and puts all of it
// back.
int bridge_start_run(CpuState* cpu, uint32_t pc24, uint16_t s_entry, uint32_t* out_first_pc,
                     uint32_t* out_return_pc, int mode, bool stop_at_rti);

// Sets the machine's stepping flag (nothing while there is no machine) and
// returns its previous value.
inline bool bridge_set_stepping(bool stepping) {
  Snes* s = snes;
  if (s == nullptr) return false;
  const bool was = s->interp_stepping;
  s->interp_stepping = stepping;
  return was;
}

// Gives the APU the pending master cycles.
void apu_flush_pending(CpuState* cpu);

// Copies the interpreter's registers and flags into the CpuState and packs P.
void cpu_load_from_interp(const InterpCpu* ic, CpuState* cpu);

// ---- memory hooks (InterpCpu callbacks; user is the CpuState) ----
uint8_t ibr_read8(void* user, uint32_t a24);
void ibr_write8(void* user, uint32_t a24, uint8_t value);
bool ibr_read16(void* user, uint32_t a_lo, uint32_t a_hi, uint16_t* out);
bool ibr_write16(void* user, uint32_t a_lo, uint32_t a_hi, uint16_t value, bool high_first);
// Master cycles of one bus access at a24, by region (6, 8 or 12).
uint32_t ibr_access_cycles(uint32_t a24);
// A poll read for the idle-loop test: a read at a24 that leaves work RAM and
// ROM (bus_reads_memory is false there), by the page map of the run.
bool ibr_poll_read(const BusPageMap& pages, uint32_t a24);

// ---- the instruction being executed ----
struct BridgeStep {
  bool charging;           // set only while interp_cpu_step runs
  uint64_t charge;         // master cycles of the accesses so far
  uint32_t access_count;   // accesses so far
  uint8_t opcode;          // first byte read by the step (its opcode)
  bool left_memory;        // an access went past work RAM and ROM (through the hooks):
                           // I/O registers, coprocessor windows, save RAM or open bus
  const BusPageMap* pages; // the page map of the run in progress (bus_page_map)
  uint32_t exit_pc;        // stop address of the last scheduled run (bridge_exit_pc())
};
extern BridgeStep ibr_step;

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

// True when the pending APU cycles are dropped (guest-clock mode on an SA-1
// board with its record).
bool ibr_apu_cycles_dropped();
