#pragma once
// How the interpreter floor reads the results that come back to it: a
// routine's result at the bridge run that bounced into it, and a bridge
// run's result at the starter or interpreter entry that started it.
//
// A routine returns 0 (it returned to its caller), k > 0 (its return ended k
// more callers' frames) or, when it handed control back to the interpreter,
// yield_code less one for every routine frame the yield passed on its way up
// (kit/routine_table.h). The value alone does not tell a yield: the flag that
// lle_begin_yield set does.
//
// A bridge run returns 0 when it bailed at the step cap (or was refused), 1
// when it stopped, and n + 2 when a nested run ended because a bounced body
// returned the unwind count n, which the entry that started it passes on.

#include "interp/bridge_internal.h"
#include "kit/routine_table.h"

// ---- a routine's result, at the run that bounced into it ----
enum class RoutineEnd : uint8_t {
  returned,   // 0: the run goes on after the call
  yielded,    // the yield flag is set: a run resumes at yield_resume_pc
  unwinding,  // k > 0: the return left frames below the bounce
};

inline RoutineEnd routine_end(int result) {
  if (result == 0) return RoutineEnd::returned;
  return bridge_state.yield_pending ? RoutineEnd::yielded : RoutineEnd::unwinding;
}

// ---- a bridge run's result ----
constexpr int bridge_run_bailed = 0;
constexpr int bridge_run_stopped = 1;
// A nested run ended by a bounced body's unwind count, and the count again.
constexpr int bridge_run_unwinding(int frames) { return frames + 2; }
constexpr int bridge_run_unwind_frames(int result) { return result - 2; }

// How an interpreter entry's nested run ended, as the routine that called the
// entry sees it: a yield travelling on, an unwind count to pass on, or the
// entry's own case of a bail or a stop.
enum class EntryRunEnd : uint8_t { yielded, unwinding, bailed, stopped };

inline EntryRunEnd entry_run_end(int result) {
  if (bridge_state.yield_pending) return EntryRunEnd::yielded;
  if (result > bridge_run_stopped) return EntryRunEnd::unwinding;
  return result == bridge_run_bailed ? EntryRunEnd::bailed : EntryRunEnd::stopped;
}
