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
// Two run modes: the interrupt mode runs until the code returns past its
// entry (interrupt handlers stop at RTI only); the scheduled mode runs the
// main program until the slice deadline, a pending IRQ, a WAI or an idle
// loop and reports where it stopped in bridge_exit_pc().
//
// Runs nest through bounces (a bounced routine may start a run of its own
// through the interpreter entries of interp/yield.h); the nesting is bounded.
// The frame watchdog may jump out of any depth: nothing here keeps objects
// with destructors on the stack, and the scheduler calls
// interp_bridge_reset() at the watchdog's return point.
//
// The bridge's own state and machinery are in interp/bridge_internal.h; the
// slice deadline and the depth counts that recompiled routines test for a
// yield are the routine kit's yield gate (kit/yield_gate.h).

#include <cstdint>

#include "core/cpu_state.h"

// Runs an interrupt handler from vector_pc24 until its RTI ($00FF8C NMI,
// $00FF88 IRQ). Result: 0 when the run bailed at the step cap, else non-zero.
int interp_run_interrupt(CpuState* cpu, uint32_t vector_pc24);
// Runs a slice of the main program from resume_pc24; the scheduler keeps the
// result as lle_result and takes bridge_exit_pc() as the next resume pc.
int interp_run_scheduled(CpuState* cpu, uint32_t resume_pc24);
// Where the last IRQ, deadline, idle-loop, WAI, STP or bail stop of a
// scheduled run left off.
uint32_t bridge_exit_pc();
// True while the CPU's IRQ input is asserted: the H/V line (irq_flag) or the
// cartridge's coprocessor line (cart_irq_line: VororFX, Cx4, SA-1). Such a
// source ends a scheduled slice, and the scheduler serves it with an IRQ slice.
bool bridge_irq_pending();
// Sets the slice deadline (0 removes it).
void lle_set_deadline(uint64_t time);
// Clears the depth counters, the bounce values, lle_active, the machine's
// stepping flag and the yield state. Called by the scheduler at the frame
// watchdog's return point, where every run that was in progress has been
// abandoned.
void interp_bridge_reset();
