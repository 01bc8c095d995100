#pragma once
// The watchdogs' record and their tick. Internal to the routine kit: the
// watchdog's own source keeps the record, and the block head of kit/routine.h
// runs the tick inline.

#include <cstdint>

#include "core/snes.h"
#include "kit/watchdog.h"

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
// only every 2000th (boot) or 10000th (frame) call. May not return. Runs on
// the machine (its frame count tells boot from the later frames).
inline void WatchdogCheck() {
  if (snes->snes_frames == 0) {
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
