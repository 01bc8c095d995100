#pragma once
// The calls of a bridge run into recompiled bodies: an interpreted call
// whose target has a body runs that body (a bounce) and the run goes on
// after the call, at a yield's resume address, or ends; a call without one
// is recorded as a call gap and interpreted. Also the dormant stop list,
// which ends a run at a listed address and runs the body there.

#include <cstdint>

#include "core/cpu_state.h"
#include "interp/bridge_internal.h"
#include "interp/bridge_run_context.h"
#include "interp/bridge_trace.h"
#include "cpu65816/interp_cpu.h"
#include "interp/tier2.h"
#include "interp/yield.h"
#include "kit/routine_table.h"

// What an interpreted call came to.
struct CallOutcome {
  enum Kind : uint8_t {
    interpreted,  // the callee runs on the interpreter: the run goes on at PB:PC
    bounced,      // a body ran and the run goes on at PB:PC (after the call, or where the yield resumes)
    run_ends,     // a body ran and the run ends with `result` (the registers are in the CpuState)
  };
  Kind kind;
  int result;
};

// Runs the body of target for the call at site (opcode op) and turns its
// result into what the run does next. s_entry is the run's entry S;
// scheduled, the run is a scheduled slice; watched, QUORIX_IBRWATCH covers it.
CallOutcome bridge_bounce(CpuState* cpu, InterpCpu& ic, uint8_t op, uint32_t site, uint32_t target,
                          uint16_t s_entry, bool scheduled, bool watched);

// After a call instruction at site (opcode op): its return address is pushed
// and PB:PC is the callee. A callee kept interpreted (bounces switched off
// for scheduled runs, or a kept-interpreted target) or without a body is
// interpreted, and one without a body is recorded as a call gap; any other
// is bounced into.
inline CallOutcome bridge_call(CpuState* cpu, InterpCpu& ic, uint8_t op, uint32_t site, uint16_t s_entry,
                               bool scheduled, bool watched) {
  cpu_load_from_interp(&ic, cpu);
  const uint32_t target = pc_of(ic);
  const bool kept = (scheduled && !ibr_cfg().bounce_scheduled) || lle_target_kept_interpreted(target);
  const bool body = routine_has_body(cpu, target);
  if (!kept && body) return bridge_bounce(cpu, ic, op, site, target, s_entry, scheduled, watched);
  if (!body) tier2_count_site_hit(site, target, entry_mx(ic), tier2_call_gap, 1);
  if (watched) bridge_trace_call_interpreted(op, site, target, ic.SP);
  return {CallOutcome::interpreted, 0};
}

// The dormant stop list: pc24 is listed (compared in its low 23 bits).
bool bridge_stop_listed(const BridgeDormant& dormant, uint32_t pc24);
// Ends the run at the listed pc24: the registers go to the CpuState, the APU
// and the H/V position are brought up, and the body at pc24, when there is
// one, runs with host_return_valid 0. Returns the run's result (1).
int bridge_run_listed_body(CpuState* cpu, const InterpCpu& ic, uint32_t pc24);
