#pragma once
// The routine name stack: every recompiled routine records itself here on
// entry (recomp_enter) and removes itself on its way out (recomp_leave).
// Return logic and the interpreter entries look outer frames up by their
// entry stack pointer, the watchdogs print the stack, the stack-balance
// auditor counts how far each exit left S from a clean return, and routine
// names open the write log's call captures.
//
// The name of the routine now running is current_routine_name
// (core/cpu_state.h): the machine's own diagnostics print it too.

#include <cstdint>

constexpr int name_stack_capacity = 64;

void recomp_enter(const char* name);
void recomp_leave();

// The prologue's step that stores the routine's entry S in its own frame.
// Does nothing when the routine was not recorded (entered at full depth).
void name_stack_set_entry_s(uint16_t entry_s);

// Empties the stack (frame start).
void name_stack_clear();

// Recorded frames (0..64), and the entry S of recorded frame `frame` (0 is
// the outermost; the caller keeps it below the depth).
int name_stack_depth();
uint16_t name_stack_entry_s(int frame);

// "Recomp call stack (%d deep):" and the frames from the top down.
void print_call_stack();

// Stack-balance auditor: prints the n (at most 64) routines with the largest
// absolute net stack effect to standard error and flushes it.
void stack_balance_report(int n);
