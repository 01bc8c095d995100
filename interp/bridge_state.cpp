// Process-wide values of the interpreter bridge.
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_internal.h"
#include "interp/bridge_mem.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

BridgeState bridge_state = bridge_state_at_start();
BridgeStep ibr_step = {};

uint32_t bridge_exit_pc() { return ibr_step.exit_pc; }

void lle_set_deadline(uint64_t time) { slice_deadline = time; }

void interp_bridge_reset() {
  // A run abandoned in the middle may have put off its last H/V catch-up.
  if (Snes* s = snes) snes_hv_sync(s);
  // The runs, bounces and yield; the pending APU cycles and the counters
  // carry on.
  BridgeState& b = bridge_state;
  b.bridge_depth = 0;
  scheduler_depth = 0;
  bounce_depth = 0;
  b.bounce_mark = -1;
  b.lle_active = false;
  b.bridge_entry_s = 0;
  bridge_set_stepping(false);
  ibr_step.charging = false;
  b.yield_pending = false;
  b.yield_resume_pc = 0;
  b.yield_depth = 0;
}

#if defined(TORNIK_TEST_SEAMS)
void interp_reset_process_state() {
  interp_bridge_reset();
  bridge_state = bridge_state_at_start();
  ibr_step = BridgeStep{};
  interp_last_pc = 0;
  ibr_hooks_reset();
  ibr_config_reset();
}
#endif
