// The yield protocol's queries and the five interpreter entries.
//
// An entry runs a nested interpreter run for a routine that cannot go on
// natively, records the site for coverage and turns the run's result into
// what the routine returns. Nothing here keeps objects with destructors on
// the stack: the frame watchdog may jump across these frames.
#include "interp/yield.h"

#include "interp/bridge.h"
#include "interp/bridge_internal.h"
#include "interp/run_result.h"
#include "interp/tier2.h"
#include "interp/wlog.h"
#include "kit/name_stack.h"
#include "kit/routine.h"
#include "kit/watchdog.h"
#include "kit/yield_gate.h"

const RoutineInterpLinks interp_floor_links = {
    lle_should_yield,    lle_begin_yield,  lle_scheduler_active,
    lle_frames_balanced, lle_returned_above_entry,
    interp_call_gap,     interp_resume_at, interp_resume_restore_s,
    interp_vector_entry, interp_indirect_dispatch,
    wlog_call_begin,     wlog_call_end,
};

namespace {

// a lies above b: the 16-bit difference a - b is in 1..$7FFF.
inline bool above(uint16_t a, uint16_t b) {
  const uint16_t d = static_cast<uint16_t>(a - b);
  return d >= 1 && d <= 0x7FFF;
}

inline uint8_t entry_mx_of(const CpuState* c) {
  return static_cast<uint8_t>((c->M != 0 ? 2 : 0) + (c->Xf != 0 ? 1 : 0));
}

// Steps 3-5 of every entry: a mode-0 run from pc24 with its own starter
// values, restored afterwards.
int entry_run(CpuState* c, uint32_t pc24, uint16_t s_entry, uint32_t* out_first_pc, uint32_t* out_return_pc,
              bool stop_at_rti) {
  return bridge_start_run(c, pc24, s_entry, out_first_pc, out_return_pc, bridge_mode_interrupt, stop_at_rti);
}

// The unwind count for a clean end whose S is not where a plain return
// leaves it: at least 1.
int unwind_at_least_one(const CpuState* c) {
  const int k = unwind_depth_for_return_slot(c->S);
  return k >= 1 ? k : 1;
}

}  // namespace

bool lle_should_yield(CpuState* c) { return c != nullptr && routine_yield_due(c); }

int lle_begin_yield(CpuState* c, uint32_t resume_pc24) {
  (void)c;
  take_pending_entry(nullptr, nullptr);
  bridge_state.yield_depth = bounce_depth;
  bridge_state.yield_resume_pc = resume_pc24 & 0xFFFFFF;
  bridge_state.yield_pending = true;
  return yield_code;
}

bool lle_scheduler_active() { return scheduler_depth > 0; }

bool lle_frames_balanced() {
  if (bounce_depth <= 0) return false;
  if (bridge_state.bounce_mark < 0) return true;
  const int depth = name_stack_depth();
  if (depth <= bridge_state.bounce_mark + 1) return true;
  const uint16_t mark_s = name_stack_entry_s(bridge_state.bounce_mark);
  for (int k = bridge_state.bounce_mark + 1; k < depth; ++k)
    if (name_stack_entry_s(k) != mark_s) return false;
  return true;
}

bool lle_returned_above_entry(uint16_t s_at_return, uint16_t s_now) {
  if (bounce_depth <= 0 || bridge_state.bounce_mark < 0 || !bridge_state.lle_active) return false;
  if (bridge_state.bounce_mark >= name_stack_depth()) return false;
  return above(s_at_return, name_stack_entry_s(bridge_state.bounce_mark)) && !above(s_now, bridge_state.bridge_entry_s);
}

int interp_indirect_dispatch(CpuState* c, uint32_t target, uint32_t site, uint16_t entry_s,
                             uint8_t host_return_valid) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  ++total_tier_hits;
  const uint8_t mx = entry_mx_of(c);
  // target = site: the routine hands over its own jump instruction, whose
  // destination only the run works out.
  const bool own_jump = target == site;
  const uint8_t kind = own_jump ? tier2_indirect_goto : tier2_indirect_dispatch;
  if (!own_jump) tier2_note_site(site, target, mx, kind, -1);
  const bool scoped = target == lle_wlog_scoped_target();
  if (scoped) wlog_call_begin("interp:scoped_target");
  uint32_t first_pc = target;
  const int r = entry_run(c, target, entry_s, &first_pc, nullptr, false);
  if (scoped) wlog_call_end();
  tier2_count_site_hit(site, own_jump ? first_pc : target, mx, kind, r);
  switch (entry_run_end(r)) {
    case EntryRunEnd::yielded: return yield_code;
    case EntryRunEnd::unwinding: return bridge_run_unwind_frames(r);
    case EntryRunEnd::bailed: return abandon_balanced(c, site, entry_s, host_return_valid);
    case EntryRunEnd::stopped: break;
  }
  if (c->S == static_cast<uint16_t>(entry_s + host_return_valid)) return 0;
  const int k = unwind_depth_for_return_slot(c->S);
  return k > 0 ? k : 0;
}

int interp_vector_entry(CpuState* c, uint32_t target, uint32_t site, uint16_t entry_s,
                        uint8_t host_return_valid) {
  target &= 0xFFFFFF;
  if (bounce_depth > 0) return lle_begin_yield(c, target);
  if (interrupt_nesting_active()) {
    // An interpreted interrupt handler reached through a vector: runs to its
    // RTI. The nesting count stays 0 in this game, so this is never taken.
    ++total_tier_hits;
    const uint8_t mx = entry_mx_of(c);
    tier2_note_site(target, target, mx, tier2_indirect_dispatch, -1);
    interrupt_nesting_enter();
    const int r = entry_run(c, target, c->S, nullptr, nullptr, true);
    interrupt_nesting_leave();
    tier2_count_site_hit(target, target, mx, tier2_indirect_dispatch, r);
    switch (entry_run_end(r)) {
      case EntryRunEnd::yielded: return yield_code;
      case EntryRunEnd::unwinding: return bridge_run_unwind_frames(r);
      case EntryRunEnd::bailed:
      case EntryRunEnd::stopped: return 0;
    }
  }
  return interp_indirect_dispatch(c, target, site, entry_s, host_return_valid);
}

int interp_resume_at(CpuState* c, uint32_t pc24, uint32_t site) {
  pc24 &= 0xFFFFFF;
  site &= 0xFFFFFF;
  if (bounce_depth > 0 && lle_frames_balanced() &&
      (bridge_state.bounce_mark <= 0 || !bridge_state.lle_active || !above(c->S, bridge_state.bridge_entry_s)))
    return lle_begin_yield(c, pc24);
  ++total_tier_hits;
  const uint8_t mx = entry_mx_of(c);
  tier2_note_site(site, pc24, mx, tier2_indirect_dispatch, -1);
  const uint16_t s_at_call = c->S;
  const int r = entry_run(c, pc24, s_at_call, nullptr, nullptr, false);
  tier2_count_site_hit(site, pc24, mx, tier2_indirect_dispatch, r);
  switch (entry_run_end(r)) {
    case EntryRunEnd::yielded: return yield_code;
    case EntryRunEnd::unwinding: return bridge_run_unwind_frames(r);
    case EntryRunEnd::bailed: c->S = s_at_call; return 0;
    case EntryRunEnd::stopped: break;
  }
  return unwind_at_least_one(c);
}

int interp_resume_restore_s(CpuState* c, uint32_t pc24, uint32_t site, uint16_t s_to_restore) {
  pc24 &= 0xFFFFFF;
  site &= 0xFFFFFF;
  ++total_tier_hits;
  const uint8_t mx = entry_mx_of(c);
  tier2_note_site(site, pc24, mx, tier2_indirect_dispatch, -1);
  const int r = entry_run(c, pc24, c->S, nullptr, nullptr, false);
  tier2_count_site_hit(site, pc24, mx, tier2_indirect_dispatch, r);
  switch (entry_run_end(r)) {
    case EntryRunEnd::yielded: return yield_code;
    case EntryRunEnd::unwinding: return bridge_run_unwind_frames(r);
    case EntryRunEnd::bailed: c->S = s_to_restore; return 0;
    case EntryRunEnd::stopped: break;
  }
  return 0;
}

int interp_call_gap(CpuState* c, uint32_t target, uint32_t site, uint8_t return_size,
                    uint32_t* out_return_pc) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  ++total_tier_hits;
  const uint8_t mx = entry_mx_of(c);
  tier2_note_site(site, target, mx, tier2_indirect_dispatch, -1);
  const uint16_t s_at_call = c->S;
  const uint16_t s_returned = static_cast<uint16_t>(s_at_call + return_size);
  const int r = entry_run(c, target, s_at_call, nullptr, out_return_pc, false);
  tier2_count_site_hit(site, target, mx, tier2_indirect_dispatch, r);
  switch (entry_run_end(r)) {
    case EntryRunEnd::yielded: return yield_code;
    case EntryRunEnd::unwinding: return bridge_run_unwind_frames(r);
    case EntryRunEnd::bailed: c->S = s_returned; return 0;
    case EntryRunEnd::stopped: break;
  }
  if (c->S == s_returned) return 0;
  return unwind_at_least_one(c);
}
