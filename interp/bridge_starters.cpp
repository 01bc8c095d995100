// The scheduler's two ways into the interpreter bridge.
#include <cstdio>

#include "interp/bridge.h"
#include "interp/yield.h"

int interp_run_interrupt(CpuState* cpu, uint32_t vector_pc24) {
  const bool saved_stepping = interp_stepping;
  const uint16_t saved_entry_s = bridge_entry_s;
  const bool saved_active = lle_active;
  ++bridge_depth;
  interp_stepping = true;
  bridge_entry_s = cpu->S;
  lle_active = true;
  const int r = interp_bridge_run(cpu, vector_pc24, cpu->S, nullptr, nullptr, bridge_mode_interrupt, 0, 0, 0,
                                  nullptr, 0, true);
  --bridge_depth;
  interp_stepping = saved_stepping;
  bridge_entry_s = saved_entry_s;
  lle_active = saved_active;
  return r;
}

int interp_run_scheduled(CpuState* cpu, uint32_t resume_pc24) {
  const bool saved_stepping = interp_stepping;
  const uint16_t saved_entry_s = bridge_entry_s;
  const bool saved_active = lle_active;
  ++bridge_depth;
  ++scheduler_depth;
  interp_stepping = true;
  bridge_entry_s = cpu->S;
  lle_active = true;
  const int r = interp_bridge_run(cpu, resume_pc24, cpu->S, nullptr, nullptr, bridge_mode_scheduled, 0, 0, 0,
                                  nullptr, 0, false);
  --scheduler_depth;
  --bridge_depth;
  interp_stepping = saved_stepping;
  bridge_entry_s = saved_entry_s;
  lle_active = saved_active;
  if (yield_pending) {
    yield_pending = false;
    yield_depth = 0;
    std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                 yield_resume_pc);
  }
  return r;
}
