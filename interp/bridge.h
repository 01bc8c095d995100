#pragma once
// Interpreter bridge: runs game code that has no recompiled routine on the
// 65816 interpreter, against the shared CpuState and the machine's bus.
//
// Each interpreted instruction is charged to the master clock by the regions
// its bus accesses touch; after it the H/V position and the coprocessor are
// brought to the new time and the cost is added to the APU's pending cycles.
// An interpreted call whose target has a recompiled body runs that body
// instead (a bounce) and goes on after the call.
//
// Two run modes: the interrupt mode (0) runs until the code returns past its
// entry (interrupt handlers stop at RTI only); the scheduled mode (-2) runs
// the main program until the slice deadline, a pending IRQ, a WAI or an idle
// loop and reports where it stopped in bridge_exit_pc().
//
// Runs nest through bounces (a bounced routine may start a run of its own
// through the interpreter entries of interp/yield.h); the nesting is bounded
// by interp_bridge_max_nesting. The frame watchdog may jump out of any
// depth: nothing here keeps objects with destructors on the stack, and the
// scheduler calls interp_bridge_reset() at the watchdog's return point.

#include <cstdint>

#include "core/cpu_state.h"
#include "interp/interp_cpu.h"

constexpr int bridge_mode_interrupt = 0;
constexpr int bridge_mode_scheduled = -2;

// Runs nested deeper than this are refused (they bail) with a diagnostic,
// so that a runaway chain of bounces cannot overflow the host stack. Each
// level costs about 7 KB of stack for the run plus the routines between
// runs; the Windows programs link with a stack of 16 MiB for it.
constexpr int interp_bridge_max_nesting = 64;

// ---- process-wide state ----
extern uint64_t slice_deadline;      // master-clock time; 0 = none
extern int bridge_depth;             // runs in progress
extern int scheduler_depth;          // scheduled runs in progress
extern int bounce_depth;             // bridge_depth of the innermost open bounce, 0 = none
extern int bounce_mark;              // name-stack depth when that bounce began, -1 = none
extern bool lle_active;              // a run's starter is active
extern uint16_t bridge_entry_s;      // S at the start of the current run
extern bool interp_stepping;         // 1 while a run steps, 0 while a bounced body runs
extern uint64_t apu_pending_cycles;  // master cycles the APU has not been given yet
extern uint64_t bus_writes;          // writes made through the bridge's hooks
extern uint64_t poll_reads;          // reads of poll registers
extern uint64_t poll_changes;        // poll reads that returned a new value

// ---- runs ----
// Result: 0 the step cap was reached (bail); 1 the run stopped; n + 2 a
// mode-0 run nested in another run ended because a bounced body returned the
// unwind count n. out_first_pc receives PB:PC after the first instruction;
// out_return_pc the address an RTS/RTL returned to when that return ended
// the run. watch_addr, wanted, restart_after_bounce and the stop list belong
// to facilities that no caller switches on (pass 0 / none).
int interp_bridge_run(CpuState* cpu, uint32_t pc24, uint16_t s_entry, uint32_t* out_first_pc,
                      uint32_t* out_return_pc, int mode, uint16_t watch_addr, uint8_t wanted,
                      int restart_after_bounce, const uint32_t* stop_list, int stop_count,
                      bool stop_at_rti);
// Runs an interrupt handler from vector_pc24 until its RTI ($00FF8C NMI,
// $00FF88 IRQ).
int interp_run_interrupt(CpuState* cpu, uint32_t vector_pc24);
// Runs a slice of the main program from resume_pc24; the scheduler keeps the
// result as lle_result and takes bridge_exit_pc() as the next resume pc.
int interp_run_scheduled(CpuState* cpu, uint32_t resume_pc24);
// Where the last IRQ, deadline, idle-loop, WAI, STP or bail stop of a
// scheduled run left off.
uint32_t bridge_exit_pc();
// Sets the slice deadline (0 removes it).
void lle_set_deadline(uint64_t time);
// Gives the APU the pending master cycles.
void apu_flush_pending(CpuState* cpu);
// Clears the depth counters, the bounce values, lle_active, interp_stepping
// and the yield state. Called by the scheduler at the frame watchdog's return
// point, where every run that was in progress has been abandoned.
void interp_bridge_reset();

// Copies the interpreter's registers and flags into the CpuState and packs P.
void cpu_load_from_interp(const InterpCpu* ic, CpuState* cpu);

// ---- memory hooks (InterpCpu callbacks; user is the CpuState) ----
uint8_t ibr_read8(void* user, uint32_t a24);
void ibr_write8(void* user, uint32_t a24, uint8_t value);
bool ibr_read16(void* user, uint32_t a_lo, uint32_t a_hi, uint16_t* out);
bool ibr_write16(void* user, uint32_t a_lo, uint32_t a_hi, uint16_t value, bool high_first);
// Master cycles of one bus access at a24, by region (6, 8 or 12).
uint32_t ibr_access_cycles(uint32_t a24);
// Poll registers: $2134-$217F, $3000-$32FF, $4016, $4017 and $4212 of the
// I/O banks ($00-$3F, $80-$BF).
bool ibr_poll_register(uint32_t a24);
