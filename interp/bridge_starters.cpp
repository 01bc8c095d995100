// The starters of interpreter runs: the one way every run is started, the
// scheduler's two entries, and the run in its full parameter form.
#include <cstdio>

#include "interp/bridge.h"
#include "interp/bridge_internal.h"

namespace {

// Maps a mode to the run's fields, with no dormant facilities. Only the interrupt mode without a
// stop at RTI stops at a return that leaves the stack: interp_run_interrupt passes stop_at_rti
// true, so its run ends at RTI and stop_at_return is false.
BridgeRun run_of_mode(uint32_t pc24, uint16_t s_entry, uint32_t* out_first_pc, uint32_t* out_return_pc, int mode,
                      bool stop_at_rti) {
  return BridgeRun{pc24,
                   s_entry,
                   mode == bridge_mode_scheduled,
                   stop_at_rti,
                   mode == bridge_mode_interrupt && !stop_at_rti,
                   out_first_pc,
                   out_return_pc,
                   nullptr};
}

}  // namespace

// Unlike bridge_start_run, this form leaves bridge_depth, the stepping switch and the entry S as
// they are. It adds the dormant facilities when any of them is asked for.
int interp_bridge_run(CpuState* cpu, uint32_t pc24, uint16_t s_entry, uint32_t* out_first_pc,
                      uint32_t* out_return_pc, int mode, uint16_t watch_addr, uint8_t wanted,
                      int restart_after_bounce, const uint32_t* stop_list, int stop_count,
                      bool stop_at_rti) {
  (void)wanted;  // the wait-loop mode's value; that mode is not built
  BridgeRun run = run_of_mode(pc24, s_entry, out_first_pc, out_return_pc, mode, stop_at_rti);
  // The record lives on this frame, and run.dormant points at it only for the bridge_run call
  // below, which returns before the frame ends.
  const BridgeDormant dormant{mode, watch_addr, restart_after_bounce != 0, stop_list, stop_count};
  // Example: mode scheduled, watch_addr 0, restart_after_bounce 0 and stop_count 0 leave
  // run.dormant null, so bridge_run_checked may pick the loop without checks. A stop list with a
  // count of 0 switches nothing on.
  const bool switched_on = (mode != bridge_mode_interrupt && mode != bridge_mode_scheduled) || watch_addr != 0 ||
                           restart_after_bounce != 0 || (stop_count > 0 && stop_list != nullptr);
  if (switched_on) run.dormant = &dormant;
  return bridge_run(cpu, run);
}

int bridge_start_run(CpuState* cpu, uint32_t pc24, uint16_t s_entry, uint32_t* out_first_pc,
                     uint32_t* out_return_pc, int mode, bool stop_at_rti) {
  const uint16_t saved_entry_s = bridge_state.bridge_entry_s;
  const bool saved_active = bridge_state.lle_active;
  // The depth is raised before the run so that the nesting test at the run's start counts this
  // run; each saved value is put back after it.
  ++bridge_state.bridge_depth;
  const bool saved_stepping = bridge_set_stepping(true);
  bridge_state.bridge_entry_s = s_entry;
  bridge_state.lle_active = true;
  const int r = bridge_run(cpu, run_of_mode(pc24, s_entry, out_first_pc, out_return_pc, mode, stop_at_rti));
  --bridge_state.bridge_depth;
  bridge_set_stepping(saved_stepping);
  bridge_state.bridge_entry_s = saved_entry_s;
  bridge_state.lle_active = saved_active;
  return r;
}

int interp_run_interrupt(CpuState* cpu, uint32_t vector_pc24) {
  return bridge_start_run(cpu, vector_pc24, cpu->S, nullptr, nullptr, bridge_mode_interrupt, true);
}

int interp_run_scheduled(CpuState* cpu, uint32_t resume_pc24) {
  ++scheduler_depth;
  const int r = bridge_start_run(cpu, resume_pc24, cpu->S, nullptr, nullptr, bridge_mode_scheduled, false);
  --scheduler_depth;
  // A yield that no run took up is dropped here with a line, so the next slice does not start with
  // it pending.
  if (bridge_state.yield_pending) {
    bridge_state.yield_pending = false;
    bridge_state.yield_depth = 0;
    std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                 bridge_state.yield_resume_pc);
  }
  return r;
}
