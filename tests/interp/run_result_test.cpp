// How the interpreter floor reads results: a routine's at the run that
// bounced into it (the yield told by the flag, not the value) and a nested
// run's at the entry that started it.
#include <gtest/gtest.h>

#include "interp/run_result.h"

namespace {

struct ResultCase {
  const char* what;
  int result;
  bool yield_flag;
  RoutineEnd routine;
  EntryRunEnd entry;
};

}  // namespace

TEST(RunResult, RoutineAndNestedRunResultsReadByValueAndYieldFlag) {
  const ResultCase cases[] = {
      {"0, no yield", 0, false, RoutineEnd::returned, EntryRunEnd::bailed},
      {"1, no yield", 1, false, RoutineEnd::unwinding, EntryRunEnd::stopped},
      {"3, no yield", 3, false, RoutineEnd::unwinding, EntryRunEnd::unwinding},
      {"yield code passed up twice", yield_code - 2, true, RoutineEnd::yielded, EntryRunEnd::yielded},
      {"yield code without the flag", yield_code, false, RoutineEnd::unwinding, EntryRunEnd::unwinding},
      {"1 while a yield travels", 1, true, RoutineEnd::yielded, EntryRunEnd::yielded},
      // A body's 0 is a return whatever the flag says; a run's 0 with the
      // flag set still hands the yield on.
      {"0 while a yield travels", 0, true, RoutineEnd::returned, EntryRunEnd::yielded},
  };
  for (const ResultCase& c : cases) {
    bridge_state.yield_pending = c.yield_flag;
    EXPECT_EQ(routine_end(c.result), c.routine) << c.what;
    EXPECT_EQ(entry_run_end(c.result), c.entry) << c.what;
  }
  bridge_state.yield_pending = false;
}

TEST(RunResult, CallersPassNonZeroResultsUpLessOne) {
  EXPECT_FALSE(routine_result_ends_caller(0));
  EXPECT_TRUE(routine_result_ends_caller(1));
  EXPECT_EQ(routine_result_passed_up(1), 0);
  EXPECT_EQ(routine_result_passed_up(yield_code), yield_code - 1);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(bridge_run_unwind_frames(bridge_run_unwinding(k)), k);
  EXPECT_GT(bridge_run_unwinding(1), bridge_run_stopped);
}
