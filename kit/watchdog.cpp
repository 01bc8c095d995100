// The boot and frame watchdogs: their clock, slow paths, reports and the
// frame watchdog's jump back to run_frame.
#include "kit/watchdog.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "kit/name_stack_internal.h"
#include "kit/routine.h"
#include "kit/watchdog_internal.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

// watchdog_frame_check longjmps here with the value 1. The setjmp that filled it must still be in
// a live frame when that happens.
std::jmp_buf watchdog_return_point;
namespace {
// The record of a process whose watchdogs have not started.
constexpr WatchdogState watchdog_at_start = {0, 0, -1.0, 0.0, 0, 0, 0, 0, 0};
}  // namespace

// The shared watchdog record. A negative boot_limit_s means the limit has not yet been read from
// the environment.
WatchdogState watchdog = watchdog_at_start;

namespace {

// Captured during static initialisation, so process_clock_ms counts from that moment.
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

uint64_t process_clock_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - process_start)
                                   .count());
}

// The clock behind watchdog_now_ms. Passing null to watchdog_set_clock restores process_clock_ms.
uint64_t (*clock_ms)() = process_clock_ms;

double seconds(uint64_t ms) { return static_cast<double>(ms) / 1000.0; }

// QUORIX_BOOT_WATCHDOG_SECS as a decimal fraction of seconds; 8 when unset or
// not a finite, non-negative number.
double boot_limit_from_env() {
  const char* text = std::getenv("QUORIX_BOOT_WATCHDOG_SECS");
  if (text == nullptr) return 8.0;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // strtod must consume at least one character without a range error. Example: "2.5 " gives 2.5
  // once the trailing whitespace is skipped, while "2.5s" and "-1" both fall back to 8.
  if (end == text || errno != 0 || !std::isfinite(v) || v < 0.0) return 8.0;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  if (*end != '\0') return 8.0;
  return v;
}

}  // namespace

uint64_t watchdog_now_ms() { return clock_ms(); }

void watchdog_set_clock(uint64_t (*now_ms)()) {
  clock_ms = now_ms != nullptr ? now_ms : process_clock_ms;
}

#if defined(TORNIK_TEST_SEAMS)
void watchdog_reset_state() { watchdog = watchdog_at_start; }
#endif

void watchdog_boot_start() { watchdog.boot_start_ms = watchdog_now_ms(); }

void watchdog_boot_check() {
  // The limit is read from the environment once, on the first check.
  if (watchdog.boot_limit_s < 0.0) watchdog.boot_limit_s = boot_limit_from_env();
  const uint64_t now = watchdog_now_ms();
  const double elapsed = seconds(now) - seconds(watchdog.boot_start_ms);
  // Reports only after the boot limit has passed, and then at most once per 3 seconds of clock
  // time.
  if (!(elapsed > watchdog.boot_limit_s) || !(seconds(now) - watchdog.boot_last_report_s > 3.0))
    return;
  watchdog.boot_last_report_s = seconds(now);
  const NameStack& ns = name_stack;
  // The innermost name on the stack, or the last routine name when the stack is empty.
  const char* top = ns.depth > 0 ? ns.name[ns.depth - 1] : current_routine_name;
  std::fprintf(stderr, "[boot-watchdog] %.1fs in boot (frame 0); recomp depth=%d, top=%s\n",
               elapsed, ns.depth, top ? top : "(none)");
  // Prints at most 16 entries, innermost first.
  for (int i = ns.depth - 1, shown = 0; i >= 0 && shown < 16; --i, ++shown)
    std::fprintf(stderr, "    [%d] %s\n", shown, ns.name[i] ? ns.name[i] : "(null)");
  std::fflush(stderr);
}

void watchdog_frame_check() {
  const double elapsed = seconds(watchdog_now_ms()) - seconds(watchdog.frame_start_ms);
  if (!(elapsed > watchdog_frame_limit_s)) return;
  const NameStack& ns = name_stack;
  // The work-RAM byte at $0100 is printed as the game mode; 0 is printed when work RAM is not
  // mapped.
  const int game_mode = cpu.wram != nullptr ? cpu.wram[0x0100] : 0;
  std::fprintf(stderr,
               "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: "
               "%d\nCall stack (most recent first):\n",
               snes_frame_count(), elapsed, game_mode, watchdog.frame_checks);
  for (int i = ns.depth - 1, shown = 0; i >= 0; --i, ++shown)
    std::fprintf(stderr, "  [%d] %s\n", shown, ns.name[i] ? ns.name[i] : "(null)");
  if (ns.depth == 0)
    std::fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n",
                 current_routine_name ? current_routine_name : "(none)");
  std::fprintf(stderr, "\n");
  stack_balance_report(15);
  std::fflush(stderr);
  // Disarmed before the jump; watchdog_frame_start arms it again for the next frame.
  watchdog.armed = 0;
  // Does not return: execution resumes where watchdog_return_point was set, with setjmp yielding
  // 1.
  std::longjmp(watchdog_return_point, 1);
}

// Resets the per-frame counters, clears the name stack and drops any pending entry, then arms.
// Elapsed time in watchdog_frame_check is measured from this call, so it must run at the start of
// each frame.
void watchdog_frame_start() {
  watchdog.frame_start_ms = watchdog_now_ms();
  watchdog.frame_calls = 0;
  watchdog.frame_checks = 0;
  name_stack_clear();
  take_pending_entry(nullptr, nullptr);
  watchdog.interrupt_nesting = 0;
  watchdog.armed = 1;
}

bool interrupt_nesting_active() { return watchdog.interrupt_nesting != 0; }

void interrupt_nesting_enter() { ++watchdog.interrupt_nesting; }

// Never drops below zero, so a leave without a matching enter is ignored.
void interrupt_nesting_leave() {
  if (watchdog.interrupt_nesting > 0) --watchdog.interrupt_nesting;
}
