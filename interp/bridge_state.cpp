// Process-wide values of the interpreter bridge.
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_internal.h"
#include "interp/bridge_mem.h"

int bridge_depth = 0;
int bounce_mark = -1;
bool lle_active = false;
uint16_t bridge_entry_s = 0;
uint64_t apu_pending_cycles = 0;
uint64_t bus_writes = 0;
uint64_t poll_reads = 0;
uint64_t poll_changes = 0;

uint32_t ibr_exit_pc = 0;
bool ibr_charging = false;
uint64_t ibr_charge = 0;
uint32_t ibr_access_count = 0;
uint8_t ibr_opcode = 0;
const BusPageMap* ibr_pages = nullptr;
bool ibr_step_left_memory = false;

uint32_t bridge_exit_pc() { return ibr_exit_pc; }

void lle_set_deadline(uint64_t time) { slice_deadline = time; }

void interp_bridge_reset() {
  // A run abandoned in the middle may have put off its last H/V catch-up.
  if (Snes* s = snes) snes_hv_sync(s);
  bridge_depth = 0;
  scheduler_depth = 0;
  bounce_depth = 0;
  bounce_mark = -1;
  lle_active = false;
  bridge_entry_s = 0;
  bridge_set_stepping(false);
  ibr_charging = false;
  yield_pending = false;
  yield_resume_pc = 0;
  yield_depth = 0;
}
