// The boot and frame watchdogs, on a fake clock; the frame watchdog's jump
// back to its return point out of a running routine.

#include <csetjmp>
#include <cstdlib>
#include <string>

#include "seams/test_seams.h"
#include "support/routine_doubles.h"

namespace {

// Each read returns fake_ms and then adds fake_step. fake_reads counts the reads, so tests can
// check how often the watchdogs sample the clock.
uint64_t fake_ms;
uint64_t fake_step;  // added after each read
int fake_reads;

uint64_t fake_clock() {
  ++fake_reads;
  const uint64_t now = fake_ms;
  fake_ms += fake_step;
  return now;
}

// Every test starts and ends with a zeroed watchdog state and the fake clock installed. TearDown
// also restores the default clock and unsets the boot-limit variable, so a limit set by one test
// does not leak into the next.
class WatchdogTest : public RoutineFixture {
 protected:
  void SetUp() override {
    RoutineFixture::SetUp();
    watchdog = WatchdogState{0, 0, -1.0, 0.0, 0, 0, 0, 0, 0};
    fake_ms = 0;
    fake_step = 0;
    fake_reads = 0;
    watchdog_set_clock(fake_clock);
    stack_balance_reset();
  }
  void TearDown() override {
    watchdog_set_clock(nullptr);
    watchdog = WatchdogState{0, 0, -1.0, 0.0, 0, 0, 0, 0, 0};
    unsetenv("QUORIX_BOOT_WATCHDOG_SECS");
    RoutineFixture::TearDown();
  }
};

void checks(int n) {
  for (int i = 0; i < n; ++i) WatchdogCheck();
}

// With a one-second limit and the start at 500 ms, the clock is read once per 2000 checks. Reports
// appear at 3500 ms (3.0 s elapsed) and at 6600 ms (3.1 s after the previous report), and none
// appears at 5000 ms (only 1.5 s after a report).
TEST_F(WatchdogTest, BootWatchdogReportsEveryThreeSecondsAfterItsLimit) {
  snes->snes_frames = 0;
  setenv("QUORIX_BOOT_WATCHDOG_SECS", "1", 1);
  recomp_enter("boot_outer");
  recomp_enter("boot_inner");
  struct Step {
    uint64_t now_ms;  // clock at the 2000th call of the step
    bool reports;
    const char* line;
  };
  const Step steps[] = {
      {2000, false, nullptr},  // 1.5 s past the limit, but only 2 s of process time
      {3500, true, "[boot-watchdog] 3.0s in boot (frame 0); recomp depth=2, top=boot_inner\n"
                   "    [0] boot_inner\n    [1] boot_outer\n"},
      {5000, false, nullptr},  // 1.5 s after the last report
      {6600, true, "[boot-watchdog] 6.1s in boot (frame 0); recomp depth=2, top=boot_inner\n"},
  };
  fake_ms = 500;
  WatchdogCheck();  // the boot start time is taken at the first check
  int calls_done = 1;
  for (const Step& k : steps) {
    SCOPED_TRACE(k.now_ms);
    fake_ms = k.now_ms;
    testing::internal::CaptureStderr();
    // The start check counts as the first of the first step's 2000 calls. After that, each step
    // makes 2000 calls of its own.
    checks(2000 - calls_done);
    calls_done = 0;
    const std::string err = testing::internal::GetCapturedStderr();
    if (k.reports) {
      EXPECT_EQ(err.rfind(k.line, 0), 0u) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  EXPECT_EQ(fake_reads, 1 + 4);  // the start, then one read every 2000 calls
}

// Unset, non-numeric, negative and empty values all fall back to 8.0 s. From a start at 1 ms, 8001
// ms is exactly 8.0 s and stays silent, while 8100 ms, at 8.099 s, reports.
TEST_F(WatchdogTest, BootLimitDefaultsToEightSeconds) {
  snes->snes_frames = 0;
  for (const char* value : {static_cast<const char*>(nullptr), "abc", "-2", ""}) {
    // Each value runs between its own SetUp and TearDown, so the watchdog state and the
    // environment variable start fresh.
    SetUp();
    snes->snes_frames = 0;
    if (value != nullptr) setenv("QUORIX_BOOT_WATCHDOG_SECS", value, 1);
    fake_ms = 1;
    WatchdogCheck();
    fake_ms = 8001;  // exactly 8 s: not above the limit
    testing::internal::CaptureStderr();
    checks(1999);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(watchdog.boot_limit_s, 8.0);
    fake_ms = 8100;
    testing::internal::CaptureStderr();
    checks(2000);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    TearDown();
  }
}

// watchdog_frame_start reads the clock once, and after that the frame watchdog reads it only on
// every 10000th check. While disarmed, checks neither count nor read the clock.
TEST_F(WatchdogTest, FrameWatchdogReadsTheClockEvery10000Checks) {
  watchdog_frame_start();
  EXPECT_EQ(fake_reads, 1);
  checks(9999);
  EXPECT_EQ(fake_reads, 1);
  checks(1);
  EXPECT_EQ(fake_reads, 2);
  EXPECT_EQ(watchdog.frame_checks, 10000);
  // Disarmed: nothing counts.
  watchdog.armed = 0;
  checks(20000);
  EXPECT_EQ(fake_reads, 2);
  EXPECT_EQ(watchdog.frame_checks, 10000);
}

// Each BLOCK passes through the watchdog check before charging its 3 cycles, and the loop has no
// exit other than the watchdog's jump.
int spin_M0X0(CpuState* c) {
  ROUTINE(0xC4F000);
loop:
  BLOCK(0xC4F000, 3);
  goto loop;
}

TEST_F(WatchdogTest, FrameWatchdogJumpsBackOutOfARunningRoutine) {
  snes->snes_frames = 3;
  test_wram[0x0100] = 0x42;
  // The start read returns 0, and the read at each 10000th check returns 1000 ms more, so the read
  // at check 60000 sees 6000 ms and the watchdog fires.
  fake_step = 1000;  // one second per clock read
  watchdog_frame_start();
  push_return(0xC40100, 3);
  testing::internal::CaptureStderr();
  volatile int jumped = 0;
  // setjmp returns 0 at first and returns nonzero when the watchdog jumps back. jumped is volatile
  // so its value is still reliable after the longjmp.
  if (setjmp(watchdog_return_point) == 0) {
    spin_M0X0(&cpu);
  } else {
    jumped = 1;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(jumped, 1);
  // The game mode printed is the WRAM byte at $0100, 0x42 shown in decimal as 66.
  EXPECT_EQ(err.rfind("\n=== WATCHDOG: Frame 3 exceeded 6.0s ===\nGame mode: 66 | WatchdogCheck "
                      "calls: 60000\nCall stack (most recent first):\n  [0] spin_M0X0\n\n"
                      "=== stack-balance auditor: top 0 net-imbalanced funcs ===\n",
                      0),
            0u)
      << err;
  // The check runs before the cycle charge, so only 59999 blocks were charged.
  EXPECT_EQ(cpu.cycles, 3u * 59999);  // the 60000th block never charged
  EXPECT_EQ(name_stack_depth(), 1);     // abandoned without recomp_leave
  // Firing disarms the watchdog, and the next watchdog_frame_start clears the abandoned name stack
  // and arms it again.
  EXPECT_EQ(watchdog.armed, 0);
  // The next frame starts clean.
  watchdog_frame_start();
  EXPECT_EQ(name_stack_depth(), 0);
  EXPECT_EQ(watchdog.armed, 1);
}

TEST_F(WatchdogTest, FrameWatchdogReportsAnEmptyStack) {
  snes->snes_frames = 1;
  // With 2000 ms per read, the clock reaches 6000 ms at check 30000, so the jump comes well before
  // the 40000 checks end, with nothing on the name stack.
  fake_step = 2000;
  watchdog_frame_start();
  current_routine_name = "last_one";
  testing::internal::CaptureStderr();
  volatile int jumped = 0;
  if (setjmp(watchdog_return_point) == 0) {
    checks(40000);
  } else {
    jumped = 1;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(jumped, 1);
  EXPECT_NE(err.find("Call stack (most recent first):\n  (empty \xE2\x80\x94 last was last_one)\n\n"),
            std::string::npos)
      << err;
}

// watchdog_frame_start clears the name stack, any pending entry, interrupt nesting and both frame
// counters. It also records the clock as the frame's start and arms the watchdog.
TEST_F(WatchdogTest, FrameStartResetsTheFrameState) {
  recomp_enter("stale");
  set_pending_entry(0x01E0, 3);
  interrupt_nesting_enter();
  watchdog.frame_calls = 1234;
  watchdog.frame_checks = 99;
  fake_ms = 777;
  watchdog_frame_start();
  EXPECT_EQ(name_stack_depth(), 0);
  EXPECT_EQ(take_pending_entry(nullptr, nullptr), 0);
  EXPECT_FALSE(interrupt_nesting_active());
  EXPECT_EQ(watchdog.frame_calls, 0);
  EXPECT_EQ(watchdog.frame_checks, 0);
  EXPECT_EQ(watchdog.frame_start_ms, 777u);
  EXPECT_EQ(watchdog.armed, 1);
}

// Leaving at depth zero keeps the depth at zero, and nesting stays active until every enter has a
// matching leave.
TEST_F(WatchdogTest, InterruptNestingNeverGoesBelowZero) {
  EXPECT_FALSE(interrupt_nesting_active());
  interrupt_nesting_leave();
  EXPECT_FALSE(interrupt_nesting_active());
  interrupt_nesting_enter();
  interrupt_nesting_enter();
  interrupt_nesting_leave();
  EXPECT_TRUE(interrupt_nesting_active());
  interrupt_nesting_leave();
  EXPECT_FALSE(interrupt_nesting_active());
}

}  // namespace
