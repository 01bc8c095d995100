#pragma once
// The two hang detectors, ticked at the head of every recompiled block.
// Boot watchdog (frame 0): reports a long boot every few seconds and never
// stops anything. Frame watchdog (later frames): once a frame has run for more
// than 5 seconds of wall time it prints its report and jumps back to the
// return point that run_frame set, abandoning every routine and interpreter
// run in between.

#include <csetjmp>
#include <cstdint>

#include "runtime/scheduler.h"

// The frame watchdog's return point. run_frame sets it with setjmp right
// after watchdog_frame_start and then calls the schedule; the frame watchdog
// longjmps here with the value 1.
//
// The jump crosses every native frame between run_frame and the recompiled
// routine or interpreter step that made the check, without unwinding them:
// no object with a non-trivial destructor may live on any of those frames
// (routine frames, interpreter runs, the scheduler). Use plain records, fixed
// arrays and static storage there.
extern std::jmp_buf watchdog_return_point;

struct WatchdogState {
  // Boot watchdog.
  uint64_t boot_start_ms;       // 0 = not yet taken
  uint64_t boot_calls;
  double boot_limit_s;          // negative = not yet read
  double boot_last_report_s;
  // Frame watchdog.
  uint8_t armed;
  int frame_calls;              // 0..9999, the clock is read when it reaches 10000
  int frame_checks;             // checks in the current frame
  uint64_t frame_start_ms;
  // Interpreted-interrupt nesting count, never below 0.
  int interrupt_nesting;
};

extern WatchdogState watchdog;

constexpr int watchdog_boot_period = 2000;
constexpr int watchdog_frame_period = 10000;
constexpr double watchdog_frame_limit_s = 5.0;

// Slow paths of WatchdogCheck.
void watchdog_boot_start();
void watchdog_boot_check();
void watchdog_frame_check();

// The tick of both watchdogs: a compare and a counter step, the clock read
// only every 2000th (boot) or 10000th (frame) call. May not return.
inline void WatchdogCheck() {
  if (snes_frames == 0) {
    if (watchdog.boot_start_ms == 0) watchdog_boot_start();
    if (++watchdog.boot_calls % watchdog_boot_period == 0) watchdog_boot_check();
    return;
  }
  if (!watchdog.armed) return;
  ++watchdog.frame_checks;
  if (++watchdog.frame_calls < watchdog_frame_period) return;
  watchdog.frame_calls = 0;
  watchdog_frame_check();
}

// Arms the frame watchdog at the start of a frame: start time, counters,
// name stack emptied, pending entry dropped, interrupt nesting cleared.
void watchdog_frame_start();

bool interrupt_nesting_active();
void interrupt_nesting_enter();
void interrupt_nesting_leave();

// Milliseconds of wall time since the process started.
uint64_t watchdog_now_ms();

// Test seam: replaces the clock (null restores the process clock).
void watchdog_set_clock(uint64_t (*now_ms)());
