#pragma once
// Yield protocol and the interpreter entries that recompiled routines fall
// back on when they cannot go on natively.

#include <cstdint>

#include "core/cpu_state.h"

constexpr int yield_code = 0x40000000;

bool lle_should_yield(CpuState* c);
int lle_begin_yield(CpuState* c, uint32_t resume_pc24);
bool lle_scheduler_active();
bool lle_frames_balanced();
bool lle_returned_above_entry(uint16_t s_at_return, uint16_t s_now);

int interp_indirect_dispatch(CpuState* c, uint32_t target, uint32_t site, uint16_t entry_s,
                             uint8_t host_return_valid);
int interp_vector_entry(CpuState* c, uint32_t target, uint32_t site, uint16_t entry_s,
                        uint8_t host_return_valid);
int interp_resume_at(CpuState* c, uint32_t pc24, uint32_t site);
int interp_resume_restore_s(CpuState* c, uint32_t pc24, uint32_t site, uint16_t s_to_restore);
int interp_call_gap(CpuState* c, uint32_t target, uint32_t site, uint8_t return_size,
                    uint32_t* out_return_pc);
