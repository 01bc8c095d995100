// No interpreter runs yet: nothing is ever bounced into, so no routine has
// to yield, and each fall-back entry acts as an interpreter run that gave up
// at once: the stack is put back as its bail-out leaves it, and the routine
// goes on as if the code had returned.
#include "interp/yield.h"

bool lle_should_yield(CpuState*) { return false; }
int lle_begin_yield(CpuState*, uint32_t) { return yield_code; }
bool lle_scheduler_active() { return false; }
bool lle_frames_balanced() { return false; }
bool lle_returned_above_entry(uint16_t, uint16_t) { return false; }

int interp_indirect_dispatch(CpuState* c, uint32_t, uint32_t, uint16_t entry_s,
                             uint8_t host_return_valid) {
  c->S = static_cast<uint16_t>(entry_s + (host_return_valid == 1 ? 0 : host_return_valid));
  return 0;
}
int interp_vector_entry(CpuState* c, uint32_t target, uint32_t site, uint16_t entry_s,
                        uint8_t host_return_valid) {
  return interp_indirect_dispatch(c, target, site, entry_s, host_return_valid);
}
int interp_resume_at(CpuState*, uint32_t, uint32_t) { return 0; }
int interp_resume_restore_s(CpuState* c, uint32_t, uint32_t, uint16_t s_to_restore) {
  c->S = s_to_restore;
  return 0;
}
int interp_call_gap(CpuState* c, uint32_t, uint32_t, uint8_t return_size, uint32_t*) {
  c->S = static_cast<uint16_t>(c->S + return_size);
  return 0;
}
