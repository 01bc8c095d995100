#pragma once
// The yield gate: the interpreter bridge's slice deadline and depth counts,
// held by the routine kit so that the yield test of every block head and
// prologue runs inline. The interpreter bridge keeps them up to date (it sets
// the deadline for the scheduler and counts its scheduled runs and bounces).
// They stay three values of their own: gathered in one record, the block
// head loads the deadline through the record's address once more.

#include <cstdint>

#include "core/cpu_state.h"

// Master-clock time at which the current main slice stops; 0 = none.
extern uint64_t slice_deadline;
// Scheduled interpreter runs in progress.
extern int scheduler_depth;
// bridge_depth of the run whose bounce is the innermost open one; 0 = none.
extern int bounce_depth;

// True while a scheduled run has a bounce open, a slice deadline is set and
// the master clock has reached it: a recompiled routine must hand control
// back to the interpreter run beneath it. The clock is compared first, so a
// running slice short of its deadline costs one comparison.
inline bool routine_yield_due(const CpuState* c) {
  return c->master_clock >= slice_deadline && slice_deadline != 0 && scheduler_depth > 0 &&
         bounce_depth > 0;
}
