#pragma once
// Yield protocol and the interpreter entries that recompiled routines fall
// back on when they cannot go on natively.
//
// A yield: a routine that must stop running natively (the slice deadline has
// passed, or a return leaves the bounced call) records where the interpreter
// goes on and returns yield_code; every host frame passes a non-zero result
// up until it reaches the bridge run whose bounce is innermost open, which
// resumes interpreting at the recorded address.
//
// The five entries start a nested interpreter run from a routine that has no
// body for its next address, record the site for coverage and return what
// the calling routine must return: 0, an unwind count k > 0, or yield_code.

#include <cstdint>

#include "core/cpu_state.h"
#include "kit/routine_links.h"
#include "kit/routine_table.h"

// The interpreter floor's entries as the routine kit calls them: the lle_*
// queries and interp_* entries below and the write log's call capture. The
// runtime start installs them with routine_link_interp.
extern const RoutineInterpLinks interp_floor_links;

// True while a scheduled run has a bounce open, a slice deadline is set and
// the master clock has reached it (the yield gate, kit/yield_gate.h).
bool lle_should_yield(CpuState* c);
// Drops a pending tail-jump entry, records the yield for the innermost open
// bounce and returns yield_code.
int lle_begin_yield(CpuState* c, uint32_t resume_pc24);
// True while a scheduled main slice runs.
bool lle_scheduler_active();
// True when every routine started since the innermost bounce has pushed
// nothing net (see the name stack).
bool lle_frames_balanced();
// True when a return (S before its pulls, S after) leaves the bounced call
// while the interpreted caller's frame is still live.
bool lle_returned_above_entry(uint16_t s_at_return, uint16_t s_now);

// ---- interpreter entries ----
// A computed jump whose target has no body; entry_s and host_return_valid
// are the calling routine's own entry values. target = site: the routine
// hands over its own jump instruction (kind indirect_goto).
int interp_indirect_dispatch(CpuState* c, uint32_t target, uint32_t site, uint16_t entry_s,
                             uint8_t host_return_valid);
// An indirect or vectored jump: yields when a bounce is open, else as
// interp_indirect_dispatch.
int interp_vector_entry(CpuState* c, uint32_t target, uint32_t site, uint16_t entry_s,
                        uint8_t host_return_valid);
// A computed return address without a body.
int interp_resume_at(CpuState* c, uint32_t pc24, uint32_t site);
// The same for bounce_dispatch, with the S to restore after a bail.
int interp_resume_restore_s(CpuState* c, uint32_t pc24, uint32_t site, uint16_t s_to_restore);
// A JSR/JSL (return address of return_size bytes already pushed) whose
// target has no body for the current M and Xf; out_return_pc, when given,
// receives the address the callee's return went to.
int interp_call_gap(CpuState* c, uint32_t target, uint32_t site, uint8_t return_size,
                    uint32_t* out_return_pc);

// ---- kept-interpreted call targets ----
// Reads QUORIX_LLE_INTERP_TARGET and QUORIX_LLE_INTERP_TARGET_FILE once.
void lle_load_target_file();
// True when an interpreted call to target must stay interpreted although it
// has a body: equal to QUORIX_LLE_INTERP_TARGET in the low 23 bits, or in the
// sorted target list (exact 24-bit match).
bool lle_target_kept_interpreted(uint32_t target);
// Sorted-list order of two targets: -1, 0 or 1 (unsigned 32-bit).
int lle_target_compare(uint32_t a, uint32_t b);
// The scoped write-log target (QUORIX_WLOG_INTERP_TARGET, default $BB8CB5).
uint32_t lle_wlog_scoped_target();
