// The calls of a bridge run into recompiled bodies, and what their results
// make of the run.
#include "interp/bridge_bounce.h"

#include "core/bus.h"
#include "core/snes.h"
#include "interp/bridge_run_context.h"
#include "interp/bridge_trace.h"
#include "interp/run_result.h"
#include "kit/name_stack.h"

namespace {

// Runs the body of target for the call (host_return_valid 3 after JSL, else
// 2) with the machine marked as not stepping and the bounce counted open;
// returns the body's result.
int run_bounced_body(CpuState* cpu, uint32_t target, uint8_t op) {
  if (bridge_state.apu_pending_cycles >= ibr_cfg().apu_flush_thresh) apu_flush_pending(cpu);
  if (Snes* s = snes) snes_hv_sync(s);
  const bool saved_stepping = bridge_set_stepping(false);
  const int saved_bounce_depth = bounce_depth;
  const int saved_bounce_mark = bridge_state.bounce_mark;
  bridge_state.bounce_mark = name_stack_depth();
  bounce_depth = bridge_state.bridge_depth;
  const int result = dispatch_from_interpreter(cpu, target, op == op_jsl ? 3 : 2);
  bridge_set_stepping(saved_stepping);
  bounce_depth = saved_bounce_depth;
  bridge_state.bounce_mark = saved_bounce_mark;
  // The body may have run other interpreter runs: the page map is taken again.
  ibr_step.pages = &bus_page_map(cpu);
  return result;
}

}  // namespace

CallOutcome bridge_bounce(CpuState* cpu, InterpCpu& ic, uint8_t op, uint32_t site, uint32_t target,
                          uint16_t s_entry, bool scheduled, bool watched) {
  const uint16_t sp_pre = cpu->S;
  const int result = run_bounced_body(cpu, target, op);
  load_registers(ic, cpu);
  if (watched) bridge_trace_call_bounced(op, site, target, sp_pre, result, cpu->S);
  const uint32_t return_pc = (site + (op == op_jsl ? 4u : 3u) + routine_flags(target)) & 0xFFFFFF;
  switch (routine_end(result)) {
    case RoutineEnd::returned:
      set_pc(ic, return_pc);
      return {CallOutcome::bounced, 0};
    case RoutineEnd::yielded:
      if (bridge_state.bridge_depth != bridge_state.yield_depth) {
        // The yield belongs to an outer run.
        cpu_load_from_interp(&ic, cpu);
        return {CallOutcome::run_ends, bridge_run_stopped};
      }
      // This run resumes, from the registers loaded above.
      set_pc(ic, bridge_state.yield_resume_pc);
      bridge_trace_yield_resumed(target, sp_pre, ic.SP, watched);
      bridge_state.yield_pending = false;
      bridge_state.yield_depth = 0;
      return {CallOutcome::bounced, 0};
    case RoutineEnd::unwinding:
      break;
  }
  // A return that ended the interpreted caller's frame too, while the stack
  // is not above the run's entry: the run goes on after the call.
  if (result == 1 && !s_above(ic.SP, s_entry)) {
    set_pc(ic, return_pc);
    return {CallOutcome::bounced, 0};
  }
  cpu_load_from_interp(&ic, cpu);
  if (scheduled) {
    bridge_report_unabsorbed_unwind(result, target);
    return {CallOutcome::run_ends, bridge_run_stopped};
  }
  return {CallOutcome::run_ends, bridge_state.bridge_depth > 1 ? bridge_run_unwinding(result) : bridge_run_stopped};
}

bool bridge_stop_listed(const BridgeDormant& dormant, uint32_t pc24) {
  if (dormant.stop_list == nullptr) return false;
  for (int k = 0; k < dormant.stop_count; ++k)
    if (((dormant.stop_list[k] ^ pc24) & 0x7FFFFF) == 0) return true;
  return false;
}

int bridge_run_listed_body(CpuState* cpu, const InterpCpu& ic, uint32_t pc24) {
  cpu_load_from_interp(&ic, cpu);
  apu_flush_pending(cpu);
  if (Snes* s = snes) snes_hv_sync(s);
  if (routine_has_body(cpu, pc24)) {
    cpu->host_return_valid = 0;
    dispatch_from_interpreter(cpu, pc24, 0);
  }
  return bridge_run_stopped;
}
