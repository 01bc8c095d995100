// No interpreter runs yet: nothing is ever bounced into, so no routine has
// to yield, and the fall-back entries return as if the code had run.
#include "interp/yield.h"

bool lle_should_yield(CpuState*) { return false; }
int lle_begin_yield(CpuState*, uint32_t) { return yield_code; }
bool lle_scheduler_active() { return false; }
bool lle_frames_balanced() { return false; }
bool lle_returned_above_entry(uint16_t, uint16_t) { return false; }

int interp_indirect_dispatch(CpuState*, uint32_t, uint32_t, uint16_t, uint8_t) { return 0; }
int interp_vector_entry(CpuState*, uint32_t, uint32_t, uint16_t, uint8_t) { return 0; }
int interp_resume_at(CpuState*, uint32_t, uint32_t) { return 0; }
int interp_resume_restore_s(CpuState*, uint32_t, uint32_t, uint16_t) { return 0; }
int interp_call_gap(CpuState*, uint32_t, uint32_t, uint8_t, uint32_t*) { return 0; }
