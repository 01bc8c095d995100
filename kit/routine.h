#pragma once
// The routine kit: the frame every recompiled routine runs in.
//
// A routine is a function `int name(CpuState* c)` named after the game's
// label and entry state (play_music_TK_M0X0). It returns 0 for a normal
// return, k > 0 to make its callers end k more frames (each caller returns the
// value less one), or yield_code when it hands control back to the
// interpreter run beneath it. Its body reads like the game code it carries:
//
//   int handler_early_exit_TK_M1X0(CpuState* c) {
//     ROUTINE(0xC30015);          // prologue: name stack, entry yield, entry record
//     BLOCK(0xC30015, 6);         // block head: watchdog, yield test, cycle charge
//     RTL(0xC30015);              // the return and its checks
//   }
//
// Blocks where branches land carry a C++ label (BRANCH/BNE/...); calls are
// JSL / JSR with the callee's RoutineEntry (game/routines.h) and the call's
// pc24; instructions are the functions of kit/routine_ops.h, each taking the
// frame `rf` that ROUTINE declares. Locals that a block needs go in braces
// of their own, so that no goto jumps over their initialisation.
//
// Everything a routine keeps lives in that frame or in plain locals: the
// frame watchdog may longjmp across it (see kit/watchdog.h), so nothing on a
// routine's stack may need a destructor.
//
// The kit lies below the interpreter floor: it reaches the interpreter's
// entries through the links of kit/routine_links.h, which the runtime start
// installs, and tests the yield gate (kit/yield_gate.h) inline.
//
// Variants of one game routine share one body written with ROUTINE_NAMED:
//
//   static int play_music(CpuState* c, const char* name) {
//     ROUTINE_NAMED(name, 0xC3002C);
//     ...
//   }
//   ROUTINE_VARIANT(play_music_TK_M0X0, play_music)
//   ROUTINE_VARIANT(play_music_TK_M1X0, play_music)

#include <cstdint>
#include <iterator>
#include <type_traits>

#include "core/cpu_state.h"
#include "core/io.h"
#include "kit/name_stack.h"
#include "kit/routine_table.h"
#include "kit/watchdog_internal.h"
#include "kit/yield_gate.h"

#if defined(TORNIK_TEST_SEAMS)
#include "kit/routine_links.h"
#endif

// One game entry point: its pc24 and its routine for each entry state (null
// where the variant does not exist or is not written yet).
struct RoutineEntry {
  uint32_t pc24;
  RoutineFn fn[4];   // M0X0, M0X1, M1X0, M1X1
  uint8_t variants;  // bit v: the game has variant v
};

// Code that has no recompiled routine at all: calls and jumps to it always
// fall back to the interpreter.
constexpr RoutineEntry code_at(uint32_t pc24) { return RoutineEntry{pc24 & 0xFFFFFFu, {}, 0}; }

// The local record of a running routine.
struct RoutineFrame {
  CpuState* c;
  int32_t expected;   // expected return pc24, -1 for none
  uint16_t entry_s;   // S at entry, or handed over by a tail jump
  uint8_t entry_hrv;  // host_return_valid at entry, or handed over
  uint8_t bank0;      // the routine's code is in bank $00 (8 master cycles a cycle)
  int result;         // what the routine returns when the prologue or a block head stops it
};
static_assert(std::is_trivially_destructible_v<RoutineFrame>,
              "routine frames are crossed by the frame watchdog's longjmp");

// --- Runtime services -----------------------------------------------------

// The pending entry: entry_s and host_return_valid handed from a tail jump to
// the next routine's prologue.
void set_pending_entry(uint16_t entry_s, uint8_t host_return_valid);
// 0 when none is pending; else fills the outputs given, clears it, returns 1.
int take_pending_entry(uint16_t* entry_s, uint8_t* host_return_valid);

// Frames to unwind to reach the outer routine whose entry_s equals s (1 for
// the direct caller), or -1 when none below the current routine matches.
int unwind_depth_for_s(uint16_t s);
// The same, matching frames whose entry_s + host_return_valid equals s.
int unwind_depth_for_return_slot(uint16_t s);

// Gives up the rest of a routine at the site: S := entry_s + hrv (a legacy
// hrv of 1 counts as 0); reports each site once (first 256). Returns 0.
int abandon_balanced(CpuState* c, uint32_t site, uint16_t entry_s, uint8_t host_return_valid);

// The empty hook every routine's prologue calls with its name.
void recomp_hook(const char* name);

// Hands control back to the interpreter run beneath: lle_begin_yield through
// the links; returns yield_code.
int routine_begin_yield(CpuState* c, uint32_t resume_pc24);

// --- Frame mechanics (used through the macros below) ----------------------

// Prologue. Returns false when the routine must not run (it yielded at entry);
// rf.result then holds what it returns.
bool routine_prologue(RoutineFrame& rf, CpuState* c, const char* name, uint32_t entry_pc24,
                      bool yields_at_entry);

// The yield tests of the prologue and the block head: must the routine hand
// control back to the interpreter run beneath it (lle_should_yield), and does
// a scheduled main slice run (lle_scheduler_active)? Production builds test
// the yield gate inline; test builds ask the linked interpreter floor, for
// which tests may stand in doubles (seams/test_seams.h).
inline bool routine_should_yield(CpuState* c) {
#if defined(TORNIK_TEST_SEAMS)
  return routine_interp.should_yield(c);
#else
  return routine_yield_due(c);
#endif
}
inline bool routine_scheduler_active() {
#if defined(TORNIK_TEST_SEAMS)
  return routine_interp.scheduler_active();
#else
  return scheduler_depth > 0;
#endif
}

// Master cycles a CPU cycle of this routine costs now.
inline uint32_t routine_cycle_cost(const RoutineFrame& rf) {
  return (rf.bank0 || !(io_state.memsel_fast & 1)) ? 8u : 6u;
}

// One run-time extra cycle (direct page with D low byte set, page crossing,
// taken branch), charged when it arises.
inline void routine_extra_cycle(RoutineFrame& rf) {
  rf.c->cycles += 1;
  rf.c->master_clock += routine_cycle_cost(rf);
}

// Block head. Returns false when the routine yields here (rf.result).
inline bool routine_block(RoutineFrame& rf, uint32_t pc24, uint32_t cycles) {
  WatchdogCheck();
  CpuState* c = rf.c;
  if (routine_should_yield(c)) {
    recomp_leave();
    rf.result = routine_begin_yield(c, pc24);
    return false;
  }
  c->cycles += cycles;
  c->block_start_clock = c->master_clock;
  c->master_clock += static_cast<uint64_t>(cycles) * routine_cycle_cost(rf);
  return true;
}

// JSL / JSR: push the return address (the call's last byte), call the
// callee's variant for the flags now or fall back to interp_call_gap. A
// non-zero result has already left the caller's frame (recomp_leave).
int routine_jsl(RoutineFrame& rf, const RoutineEntry& callee, uint32_t site);
int routine_jsr(RoutineFrame& rf, const RoutineEntry& callee, uint32_t site);

// RTL (size 3) and RTS (size 2) with the ten return cases.
int routine_return(RoutineFrame& rf, int size, uint32_t site);
int routine_rti(RoutineFrame& rf);

// Tail jump (JMP/JML, BRA/BRL or a taken branch out of the routine).
int routine_tail_jump(RoutineFrame& rf, const RoutineEntry& target, uint32_t site, bool long_jump);

// Computed jumps.
int routine_jump_known(RoutineFrame& rf, const RoutineEntry& target, uint32_t site);
int routine_jump_listed(RoutineFrame& rf, uint32_t target, const RoutineEntry* const* list,
                        size_t count, uint32_t site);
int routine_jump_table(RoutineFrame& rf, uint16_t index, const RoutineEntry* const* list,
                       size_t count, uint32_t site);
int routine_jump_unknown(RoutineFrame& rf, uint32_t site);

// --- The routine form -----------------------------------------------------
// Every macro below uses the routine's parameter `c` or the frame `rf`.

// Prologue of a routine whose function name is its routine name.
#define ROUTINE(pc24) ROUTINE_NAMED(__func__, pc24)
// Prologue of a body shared by several variants (see ROUTINE_VARIANT).
#define ROUTINE_NAMED(name, pc24)                                   \
  RoutineFrame rf;                                                  \
  if (!routine_prologue(rf, c, (name), (pc24), false)) return rf.result
// The same for the routines that yield at entry while a scheduled slice runs.
#define ROUTINE_YIELDING(pc24) ROUTINE_NAMED_YIELDING(__func__, pc24)
#define ROUTINE_NAMED_YIELDING(name, pc24)                          \
  RoutineFrame rf;                                                  \
  if (!routine_prologue(rf, c, (name), (pc24), true)) return rf.result

// Defines variant `fn` as the shared body `body(CpuState*, const char* name)`.
#define ROUTINE_VARIANT(fn, body) \
  int fn(CpuState* c) { return body(c, #fn); }

// Block head: first pc24 of the block and its static cycle count.
#define BLOCK(pc24, cycles)                                   \
  do {                                                        \
    if (!routine_block(rf, (pc24), (cycles))) return rf.result; \
  } while (0)

// A conditional branch to a block of this routine; the taken branch costs
// one extra cycle. BRA inside the routine is a plain goto (its cycles are
// static).
#define BRANCH(cond, label)        \
  do {                             \
    if (cond) {                    \
      routine_extra_cycle(rf);     \
      goto label;                  \
    }                              \
  } while (0)
#define BEQ(label) BRANCH(rf.c->Z, label)
#define BNE(label) BRANCH(!rf.c->Z, label)
#define BCS(label) BRANCH(rf.c->C, label)
#define BCC(label) BRANCH(!rf.c->C, label)
#define BMI(label) BRANCH(rf.c->N, label)
#define BPL(label) BRANCH(!rf.c->N, label)
#define BVS(label) BRANCH(rf.c->V, label)
#define BVC(label) BRANCH(!rf.c->V, label)

// Calls. `callee` is a RoutineEntry (entry::label, or code_at(pc24)); site is
// the call instruction's pc24.
#define JSL(callee, site)                                   \
  do {                                                      \
    const int call_result_ = routine_jsl(rf, (callee), (site)); \
    if (routine_result_ends_caller(call_result_))           \
      return routine_result_passed_up(call_result_);        \
  } while (0)
#define JSR(callee, site)                                   \
  do {                                                      \
    const int call_result_ = routine_jsr(rf, (callee), (site)); \
    if (routine_result_ends_caller(call_result_))           \
      return routine_result_passed_up(call_result_);        \
  } while (0)

// Returns; site is the return instruction's pc24.
#define RTL(site) return routine_return(rf, 3, (site))
#define RTS(site) return routine_return(rf, 2, (site))
#define RTI() return routine_rti(rf)

// Tail jumps to another routine's entry. site: the jump's pc24 (JMP/JML), or
// the first pc24 of the branch's block (branches).
#define JML(target, site) return routine_tail_jump(rf, (target), (site), true)
#define JMP(target, site) return routine_tail_jump(rf, (target), (site), false)
#define BRANCH_OUT(cond, target, site)                            \
  do {                                                            \
    if (cond) {                                                   \
      routine_extra_cycle(rf);                                    \
      return routine_tail_jump(rf, (target), (site), false);      \
    }                                                             \
  } while (0)

// Computed jumps. `list` is an array of `const RoutineEntry*`.
// Through a pointer the game sets itself: the target compared with the list.
#define JUMP_LISTED(target, list, site) \
  return routine_jump_listed(rf, (target), (list), std::size(list), (site))
// A target known to be on the list.
#define JUMP_KNOWN(target, site) return routine_jump_known(rf, (target), (site))
// Through a ROM table indexed by a register (JMP (abs,X)): list[index / 2].
#define JUMP_TABLE(index, list, site) \
  return routine_jump_table(rf, (index), (list), std::size(list), (site))
// No list known: the interpreter executes the jump at site itself.
#define JUMP_UNKNOWN(site) return routine_jump_unknown(rf, (site))

#include "kit/routine_ops.h"
