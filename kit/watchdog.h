#pragma once
// The two hang detectors, ticked at the head of every recompiled block
// (WatchdogCheck, kit/watchdog_internal.h). Boot watchdog (frame 0): reports
// a long boot every few seconds and never stops anything. Frame watchdog
// (later frames): once a frame has run for more than 5 seconds of wall time
// it prints its report and jumps back to the return point that run_frame set,
// abandoning every routine and interpreter run in between.

#include <csetjmp>
#include <cstdint>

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

// Arms the frame watchdog at the start of a frame: start time, counters,
// name stack emptied, pending entry dropped, interrupt nesting cleared.
void watchdog_frame_start();

// Interpreted-interrupt nesting, counted by the interpreter entries.
bool interrupt_nesting_active();
void interrupt_nesting_enter();
void interrupt_nesting_leave();

// Milliseconds of wall time since the process started.
uint64_t watchdog_now_ms();
