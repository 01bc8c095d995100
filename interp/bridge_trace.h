#pragma once
// The lines a bridge run prints: the traces switched on by the environment
// (QUORIX_IBRWATCH, QUORIX_INTERP_TRACE, QUORIX_INTERP_DTRACE,
// QUORIX_XCE_TRACE, QUORIX_YIELD_STACK_DIAG, QUORIX_WLOG_STATE's register
// copy) and the reports of the run's failures (step cap, STP, nesting, an
// unwind a scheduled run cannot absorb). The lines are made out of line in
// interp/bridge_trace.cpp; what a step looks at is here, inline.

#include <cstdint>

#include "core/cpu_state.h"
#include "interp/bridge_internal.h"
#include "interp/bridge_run_context.h"
#include "cpu65816/interp_cpu.h"
#include "interp/wlog.h"

// The run's entry lies in the QUORIX_IBRWATCH range, in the watched frame.
bool bridge_watched_entry(const BridgeConfig& cfg, uint32_t pc24);
// The run has anything to check per step: a trace, a watch, a write log's
// register copy, or a dormant facility.
bool bridge_run_checked(const BridgeRun& run);

// ---- lines ----
void bridge_trace_enter(uint32_t pc24, uint16_t s_entry, uint16_t cpu_s);
// Before an instruction (QUORIX_INTERP_TRACE, QUORIX_XCE_TRACE).
void bridge_trace_before(const RunLog& log, const InterpCpu& ic, uint32_t pc24, uint8_t op, long total,
                         uint32_t prev_pc, uint8_t prev_op);
void bridge_trace_d(uint32_t pc24, uint8_t op, uint16_t d_before, uint16_t d_after, uint16_t s_before,
                    uint16_t s_after);
void bridge_trace_return(uint8_t op, uint32_t pc24, uint16_t sp, uint16_t s_entry, bool leaves);
void bridge_trace_call_interpreted(uint8_t op, uint32_t pc24, uint32_t target, uint16_t sp);
void bridge_trace_call_bounced(uint8_t op, uint32_t pc24, uint32_t target, uint16_t sp_pre, int result,
                               uint16_t sp_post);
void bridge_trace_yield_resumed(uint32_t target, uint16_t sp_pre, uint16_t sp, bool watched);

// ---- reports ----
// The step cap (the first 32 of the process, then the trace's report):
// flag_addr is the bank-$00 address whose byte the report shows, or -1 for
// none (the interrupt mode).
void bridge_report_bail(const RunLog& log, const InterpCpu& ic, CpuState* cpu, uint32_t entry_pc, long total,
                        int32_t flag_addr);
void bridge_report_stp(uint32_t pc24, uint32_t entry_pc);
void bridge_report_nesting(uint32_t pc24);
void bridge_report_unabsorbed_unwind(int result, uint32_t target);

// What the checks of one run look at per step; with kChecks false every
// switch is off at compile time.
template <bool kChecks>
struct RunTrace {
  bool wlog_state_;  // the registers go to the CpuState before each step (write log)
  bool watched_;     // QUORIX_IBRWATCH covers the run
  bool peek_;        // a trace looks at the opcode before the step
  bool ring_;        // the last steps are kept (QUORIX_INTERP_TRACE)
  bool dtrace_;      // changes of D are shown (QUORIX_INTERP_DTRACE)
  uint32_t prev_pc;  // the last step's address and opcode
  uint8_t prev_op;

  void start(const BridgeConfig& cfg, uint32_t pc24) {
    wlog_state_ = kChecks && wlog_state_requested();
    watched_ = kChecks && bridge_watched_entry(cfg, pc24);
    peek_ = kChecks && (cfg.trace || cfg.xce_trace);
    ring_ = kChecks && cfg.trace;
    dtrace_ = kChecks && cfg.dtrace;
    prev_pc = pc24;
    prev_op = 0;
  }
  bool wlog_state() const { return kChecks && wlog_state_; }
  bool watched() const { return kChecks && watched_; }
  bool peek() const { return kChecks && peek_; }
  bool dtrace() const { return kChecks && dtrace_; }

  // The step `total` at pc24 ran opcode op: into the path log while the run
  // is young, into the ring while tracing.
  [[gnu::always_inline]] void record(RunLog& log, long total, uint32_t pc24, uint8_t op) {
    if (total < ibr_path_len) log.path[total] = {pc24, op};
    if (kChecks && ring_) log.ring[total % ibr_ring_len] = {pc24, op};
    prev_pc = pc24;
    prev_op = op;
  }
};
