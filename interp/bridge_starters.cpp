// The starters of interpreter runs: the one way every run is started, and
// the scheduler's two entries.
#include <cstdio>

#include "interp/bridge.h"
#include "interp/bridge_internal.h"

int bridge_start_run(CpuState* cpu, uint32_t pc24, uint16_t s_entry, uint32_t* out_first_pc,
                     uint32_t* out_return_pc, int mode, bool stop_at_rti) {
  const uint16_t saved_entry_s = bridge_entry_s;
  const bool saved_active = lle_active;
  ++bridge_depth;
  const bool saved_stepping = bridge_set_stepping(true);
  bridge_entry_s = s_entry;
  lle_active = true;
  const int r = interp_bridge_run(cpu, pc24, s_entry, out_first_pc, out_return_pc, mode, 0, 0, 0, nullptr,
                                  0, stop_at_rti);
  --bridge_depth;
  bridge_set_stepping(saved_stepping);
  bridge_entry_s = saved_entry_s;
  lle_active = saved_active;
  return r;
}

int interp_run_interrupt(CpuState* cpu, uint32_t vector_pc24) {
  return bridge_start_run(cpu, vector_pc24, cpu->S, nullptr, nullptr, bridge_mode_interrupt, true);
}

int interp_run_scheduled(CpuState* cpu, uint32_t resume_pc24) {
  ++scheduler_depth;
  const int r = bridge_start_run(cpu, resume_pc24, cpu->S, nullptr, nullptr, bridge_mode_scheduled, false);
  --scheduler_depth;
  if (yield_pending) {
    yield_pending = false;
    yield_depth = 0;
    std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                 yield_resume_pc);
  }
  return r;
}
