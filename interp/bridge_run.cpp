// The interpreter bridge's run: the step loop. Each pass tests the stops of
// the scheduled mode, executes one instruction with its accesses charged,
// keeps the machine in step with it and looks at what the instruction was:
// STP, WAI, RTI, indirect jumps, calls and returns. The parts have files of
// their own: the timing catch-up (interp/bridge_upkeep.h), the idle-loop test
// (interp/bridge_idle_loop.h), the calls into recompiled bodies
// (interp/bridge_bounce.cpp) and the lines a run prints
// (interp/bridge_trace.cpp).
//
// Everything a run keeps lives in its RunContext on this function's frame:
// plain data only, because the frame watchdog may jump across it.
#include <cstdint>

#include "core/bus.h"
#include "core/cart.h"
#include "core/snes.h"
#include "cpu65816/interp_cpu_exec.h"
#include "interp/bridge.h"
#include "interp/bridge_bounce.h"
#include "interp/bridge_internal.h"
#include "interp/bridge_mem.h"
#include "interp/bridge_run_context.h"
#include "interp/bridge_trace.h"
#include "interp/bridge_upkeep.h"
#include "interp/run_result.h"
#include "interp/tier2.h"
#include "interp/wlog.h"
#include "kit/routine_table.h"

bool bridge_irq_pending() {
  const Snes* s = snes;
  if (s == nullptr) return false;
  if (s->irq_flag) return true;
  const Cart* cart = s->cart;
  return cart != nullptr && cart_irq_line(cart);
}

namespace {

// The run's InterpCpu from the CpuState, at pc24 with the bridge's hooks;
// the idle-loop test and the step count's restart values at their start.
[[gnu::always_inline]] inline void start_context(RunContext& r, CpuState* cpu, uint32_t pc24, bool scheduled) {
  InterpCpu& ic = r.ic;
  ic.user = cpu;
  ic.read8 = ibr_read8;
  ic.write8 = ibr_write8;
  ic.read16 = ibr_read16;
  ic.write16 = ibr_write16;
  load_registers(ic, cpu);
  set_pc(ic, pc24);
  ic.irq_wanted = 0;
  ic.nmi_wanted = 0;
  ic.waiting = 0;
  ic.stopped = 0;
  ic.brk_noop = 1;
  ic.cycles = 0;
  if (scheduled) r.idle.start();
  r.restart_writes = bridge_state.bus_writes;
  r.restart_changes = bridge_state.poll_changes;
}

// The slice's end (none: the largest clock).
inline uint64_t deadline_now() { return slice_deadline != 0 ? slice_deadline : UINT64_MAX; }

// (c) One instruction with its accesses charged (interp/bridge_mem.h);
// returns its CPU cycles.
[[gnu::always_inline]] inline uint32_t step_charged(InterpCpu& ic, CpuState* cpu) {
  ibr_step.charge = 0;
  ibr_step.access_count = 0;
  ibr_step.charging = true;
  cpu->block_start_clock = cpu->master_clock;
  ibr_step.left_memory = false;
  const uint32_t n = interp_exec::Exec<BridgeMem>::step(&ic);
  ibr_step.charging = false;
  return n;
}

// (i) An indirect jump whose destination has no body is recorded as a goto gap.
void note_indirect_jump(CpuState* cpu, const InterpCpu& ic, uint32_t site) {
  cpu_load_from_interp(&ic, cpu);
  const uint32_t dest = pc_of(ic);
  if (!routine_has_body(cpu, dest)) tier2_count_site_hit(site, dest, entry_mx(ic), tier2_goto_gap, 1);
}

// Every stop: the registers go back to the CpuState, the APU gets its
// pending cycles.
int finish(const InterpCpu& ic, CpuState* cpu, int result) {
  cpu_load_from_interp(&ic, cpu);
  apu_flush_pending(cpu);
  return result;
}

// The bank-$00 address whose byte the step-cap report shows (-1: none): the
// watch address in every mode but the interrupt mode.
int32_t bail_flag_addr(bool scheduled, const BridgeDormant* dormant) {
  const bool interrupt_mode = !scheduled && (dormant == nullptr || dormant->mode == bridge_mode_interrupt);
  if (interrupt_mode) return -1;
  return dormant != nullptr ? dormant->watch_addr : 0;
}

// kChecks: the run has checks to make (bridge_run_checked); without them the
// loop leaves those tests out. kScheduled: a scheduled slice.
template <bool kChecks, bool kScheduled>
int run_steps(CpuState* cpu, const BridgeRun& run) {
  const uint32_t entry = run.pc24 & 0xFFFFFF;
  if (bridge_state.bridge_depth > interp_bridge_max_nesting) {
    bridge_report_nesting(entry);
    if (kScheduled) ibr_step.exit_pc = entry;
    return bridge_run_bailed;
  }
  const uint16_t s_entry = run.s_entry;
  const bool stop_at_rti = run.stop_at_rti;
  const bool stop_at_return = !kScheduled && run.stop_at_return;
  uint32_t* const out_first_pc = run.out_first_pc;
  uint32_t* const out_return_pc = run.out_return_pc;
  const BridgeDormant* const dormant = kChecks ? run.dormant : nullptr;
  const BridgeConfig& cfg = ibr_cfg();
  const int step_cap = cfg.step_cap;

  RunContext r;
  InterpCpu& ic = r.ic;
  start_context(r, cpu, entry, kScheduled);
  ibr_step.pages = &bus_page_map(cpu);
  BridgeUpkeep<kChecks> upkeep;
  upkeep.start();
  RunTrace<kChecks> trace;
  trace.start(cfg, entry);
  if (trace.watched()) bridge_trace_enter(entry, s_entry, cpu->S);

  int i = 0;       // steps since the start or the last restart of the count
  long total = 0;  // steps of the run
  // The slice's end, taken again after any step that could have run other code.
  uint64_t deadline = deadline_now();
  // A call of the last step bounced into other code, which may have written
  // or made poll reads after that step's (e) test.
  bool bounced = false;

  for (;;) {
    const uint32_t pc = pc_of(ic);

    // (a) stops of the scheduled mode, tested before the instruction: a
    // pending IRQ, the deadline, an idle loop.
    if (kScheduled && ((upkeep.irq_line && i > 0 && !ic.I) || cpu->master_clock >= deadline ||
                       r.idle.third_visit(ic, total, pc))) {
      ibr_step.exit_pc = pc;
      break;
    }
    if (kChecks && dormant != nullptr && bridge_stop_listed(*dormant, pc))
      return bridge_run_listed_body(cpu, ic, pc);

    // (b) the opcode: peeked before the step only while a trace needs it,
    // else taken from the step's own opcode fetch (the same byte).
    uint8_t op = 0;
    if (trace.peek()) {
      op = ibr_read8(cpu, pc);
      upkeep.looked();
      bridge_trace_before(r.log, ic, pc, op, total, trace.prev_pc, trace.prev_op);
    }
    const uint16_t d_before = ic.D;
    const uint16_t s_before = ic.SP;

    // (c) execute one instruction with its accesses charged.
    if (trace.wlog_state()) {
      cpu_load_from_interp(&ic, cpu);
      wlog_interp_pc = pc;
    }
    const uint32_t n = step_charged(ic, cpu);
    if (!trace.peek()) op = ibr_step.opcode;
    trace.record(r.log, total, pc, op);

    // (d) upkeep: the clock, the H/V position, the coprocessor, the APU.
    const bool left_memory = ibr_step.left_memory;
    upkeep.after_step(cpu, bridge_charge_step(cpu, n), left_memory);
    if (trace.dtrace() && ic.D != d_before) bridge_trace_d(pc, op, d_before, ic.D, s_before, ic.SP);

    // STP halts the processor for good: end the run instead of spinning.
    const bool special = op_is_special(op);
    if (special && ic.stopped) {
      bridge_report_stp(pc, entry);
      if (kScheduled) ibr_step.exit_pc = pc;
      return finish(ic, cpu, bridge_run_bailed);
    }

    // (e) a write or a changed poll value restarts the scheduled step count
    // and makes every state so far invalid for the idle-loop test. Poll reads
    // are made only by accesses that leave work RAM and ROM (the hooks), by
    // the opcode peek of a trace, or by code a call bounced into.
    const bool polls_possible = left_memory || bounced || kChecks;
    bounced = false;
    if (kScheduled && (bridge_state.bus_writes != r.restart_writes ||
                       (polls_possible && bridge_state.poll_changes != r.restart_changes))) {
      i = 0;
      r.idle.restart(total);
      r.restart_writes = bridge_state.bus_writes;
      r.restart_changes = bridge_state.poll_changes;
    }

    if (special) {
      // (f) WAI ends a scheduled slice after it; interrupt runs pass it over.
      if (ic.waiting) {
        ic.waiting = 0;
        if (kScheduled) {
          ibr_step.exit_pc = pc_of(ic);
          break;
        }
      }
      // (g) interrupt handlers end at their RTI.
      if (stop_at_rti && op == op_rti) break;
    }

    // (h)
    if (i == 0 && out_first_pc != nullptr) *out_first_pc = pc_of(ic);

    // (i)-(k) jumps, calls and returns.
    if (special && op_is_transfer(op)) {
      if (op_is_indirect_jump(op)) note_indirect_jump(cpu, ic, pc);

      // (j) calls: bounce into a recompiled body, or interpret the callee.
      if (op_is_call(op)) {
        const CallOutcome call = bridge_call(cpu, ic, op, pc, s_entry, kScheduled, trace.watched());
        if (call.kind == CallOutcome::run_ends) return call.result;
        if (call.kind == CallOutcome::bounced) {
          // The body may have changed the machine and the slice's end.
          upkeep.after_other_code();
          deadline = deadline_now();
          bounced = true;
          if (kChecks && dormant != nullptr && dormant->restart_after_bounce) {
            i = 0;
            r.idle.restart(total);
          }
        }
      }

      // (k) entries stop when a return leaves the stack above their entry.
      if (stop_at_return && op_is_return(op)) {
        const bool leaves = ic.SP > s_entry;
        if (trace.watched()) bridge_trace_return(op, pc, ic.SP, s_entry, leaves);
        if (leaves) {
          if (out_return_pc != nullptr) *out_return_pc = pc_of(ic);
          break;
        }
      }
    }

    // A write of the step itself has restarted the count in (e), which brought
    // the idle-loop counts along; what is left are poll reads and what a
    // bounce did after (e).
    if (kScheduled && (left_memory || bounced || kChecks)) r.idle.note_counts(total);
    if (left_memory) deadline = deadline_now();

    // (l) the step cap.
    ++total;
    if (++i >= step_cap) {
      bridge_report_bail(r.log, ic, cpu, entry, total, bail_flag_addr(kScheduled, dormant));
      if (kScheduled) ibr_step.exit_pc = pc_of(ic);
      return finish(ic, cpu, bridge_run_bailed);
    }
  }
  return finish(ic, cpu, bridge_run_stopped);
}

}  // namespace

int bridge_run(CpuState* cpu, const BridgeRun& run) {
  int result;
  if (bridge_run_checked(run))
    result = run.scheduled ? run_steps<true, true>(cpu, run) : run_steps<true, false>(cpu, run);
  else
    result = run.scheduled ? run_steps<false, true>(cpu, run) : run_steps<false, false>(cpu, run);
  // Whatever looks at the machine after the run sees the H/V position where
  // the run left the clock.
  if (Snes* s = snes) snes_hv_sync(s);
  return result;
}
