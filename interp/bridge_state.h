#pragma once
// The interpreter bridge's process-wide state: how deep the runs and bounces
// are, the yield travelling up the host stack, the APU cycles not yet given
// and the bridge's counters. One record for the process; interp_bridge_reset
// (interp/bridge.h) ends the runs, bounces and yield and leaves the pending
// APU cycles and the counters as they are.
// (slice_deadline, scheduler_depth and bounce_depth: kit/yield_gate.h)

#include <cstdint>

struct BridgeState {
  int bridge_depth;             // runs in progress
  int bounce_mark;              // name-stack depth when the innermost bounce began, -1 = none
  bool lle_active;              // a run's starter is active
  uint16_t bridge_entry_s;      // S at the start of the current run
  uint64_t apu_pending_cycles;  // master cycles the APU has not been given yet
  uint64_t bus_writes;          // writes made through the bridge's hooks
  uint64_t poll_reads;          // reads that left work RAM and ROM
  uint64_t poll_changes;        // poll reads that returned a new value

  // The yield: set by a routine that hands control back to the
  // interpreter, cleared by the bridge run that resumes it.
  bool yield_pending;        // a yield is travelling up the host stack
  uint32_t yield_resume_pc;  // where the interpreter resumes
  int yield_depth;           // bridge_depth of the run that resumes it
};

// The state of a process that has run nothing yet.
constexpr BridgeState bridge_state_at_start() {
  BridgeState s{};
  s.bounce_mark = -1;
  return s;
}

extern BridgeState bridge_state;
