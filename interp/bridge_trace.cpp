// The lines a bridge run prints: traces switched on by the environment and
// the reports of a run's failures. All go to standard error; the repeating
// ones are limited per kind (ibr_diag_allow).
#include "interp/bridge_trace.h"

#include <cstdio>

#include "core/bus.h"
#include "core/snes.h"

namespace {

// The frame count is narrowed to int for the %d fields of the lines.
int frame_number() { return static_cast<int>(snes_frame_count()); }

// The last `count` entries of the ring (fewer when the run is younger).
void print_ring(const RunLog& log, long total, int count, const char* fmt) {
  // n is the smaller of total and count, and k runs over the last n step numbers modulo the ring
  // length. With total 100 and count 64, steps 36 to 99 are printed in order.
  const long n = total < count ? total : count;
  for (long k = total - n; k < total; ++k) {
    const IbrPathEntry& e = log.ring[k % ibr_ring_len];
    std::fprintf(stderr, fmt, e.pc24, e.opcode);
  }
}

}  // namespace

// The range is inclusive at both ends, and a watch tied to one frame matches only while the frame
// count equals it.
bool bridge_watched_entry(const BridgeConfig& cfg, uint32_t pc24) {
  if (!cfg.watch || pc24 < cfg.watch_lo || pc24 > cfg.watch_hi) return false;
  return cfg.watch_any_frame || cfg.watch_frame == snes_frame_count();
}

// Any one of these makes bridge_run pick the loop with checks; with all of them off, the per-step
// tests are left out.
bool bridge_run_checked(const BridgeRun& run) {
  const BridgeConfig& cfg = ibr_cfg();
  return cfg.trace || cfg.xce_trace || cfg.dtrace || wlog_state_requested() ||
         bridge_watched_entry(cfg, run.pc24 & 0xFFFFFF) || run.dormant != nullptr;
}

void bridge_trace_enter(uint32_t pc24, uint16_t s_entry, uint16_t cpu_s) {
  std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", frame_number(), pc24, s_entry,
               cpu_s);
}

void bridge_trace_before(const RunLog& log, const InterpCpu& ic, uint32_t pc24, uint8_t op, long total,
                         uint32_t prev_pc, uint8_t prev_op) {
  const BridgeConfig& cfg = ibr_cfg();
  // This catches a jump from the upper half of a bank to the lower half: the previous step ran at
  // $8000 or above and this one runs below it. total above 0 keeps prev_pc, which starts as the
  // entry address, out of the test.
  if (cfg.trace && total > 0 && (prev_pc & 0xFFFF) >= 0x8000 && (pc24 & 0xFFFF) < 0x8000 &&
      ibr_diag_allow(ibr_diag_low_exec)) {
    std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                 prev_pc, prev_op, pc24, ic.M, ic.Xf, ic.DB, ic.SP, ic.A);
    print_ring(log, total, 64, " $%06X/%02X");
    std::fprintf(stderr, "\n");
  }
  // COP reports carry the last 16 steps of the ring, while the low-half report carries the last
  // 64.
  if (cfg.trace && op == op_cop && ibr_diag_allow(ibr_diag_cop)) {
    std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc24, ic.M, ic.Xf,
                 ic.DB, ic.SP, ic.A);
    print_ring(log, total, 16, " $%06X/%02X");
    std::fprintf(stderr, "\n");
  }
  // The line is printed before the step, when C is the value XCE moves into E, so it shows E going
  // from its value now to C's.
  if (cfg.xce_trace && op == op_xce)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", frame_number(), pc24, ic.E, ic.C, ic.SP);
}

void bridge_trace_d(uint32_t pc24, uint8_t op, uint16_t d_before, uint16_t d_after, uint16_t s_before,
                    uint16_t s_after) {
  std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", frame_number(), pc24, op,
               d_before, d_after, s_before, s_after);
}

void bridge_trace_return(uint8_t op, uint32_t pc24, uint16_t sp, uint16_t s_entry, bool leaves) {
  std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, pc24, sp, s_entry,
               leaves ? 1 : 0);
}

void bridge_trace_call_interpreted(uint8_t op, uint32_t pc24, uint32_t target, uint16_t sp) {
  std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, pc24, target,
               sp);
}

void bridge_trace_call_bounced(uint8_t op, uint32_t pc24, uint32_t target, uint16_t sp_pre, int result,
                               uint16_t sp_post) {
  std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", op, pc24,
               target, sp_pre, result, sp_post);
}

// The stack line is printed only when the diagnostic is on and the frame count has reached 5390.
void bridge_trace_yield_resumed(uint32_t target, uint16_t sp_pre, uint16_t sp, bool watched) {
  if (watched) std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X\n", bridge_state.yield_resume_pc, sp);
  if (ibr_cfg().yield_stack_diag && snes_frame_count() >= 5390)
    std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                 frame_number(), target, sp_pre, sp, bridge_state.yield_resume_pc);
}

void bridge_report_bail(const RunLog& log, const InterpCpu& ic, CpuState* cpu, uint32_t entry_pc, long total,
                        int32_t flag_addr) {
  // At most the allowance of ibr_diag_cap reports are printed, and the rest return here without
  // reading memory.
  if (!ibr_diag_allow(ibr_diag_cap)) return;
  const uint32_t pc = pc_of(ic);
  // The opcode at the stopped address is read again through the bus, because the run's log holds
  // only steps already made.
  const uint8_t op = bus_read8(cpu, ic.PB, ic.PC);
  // A negative flag_addr, the interrupt mode's value, shows 0 without a read.
  const uint8_t flag = flag_addr < 0 ? 0 : bus_read8(cpu, 0, static_cast<uint16_t>(flag_addr));
  std::fprintf(stderr,
               "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
               "flag=$%02X\n",
               entry_pc, pc, op, ic.M, ic.Xf, ic.DB, ic.SP, ic.A, flag);
  std::fprintf(stderr, "[interp_cap] head:");
  // The head holds the run's first steps, which are fewer than ibr_path_len when the run stopped
  // sooner.
  const long path_count = total < ibr_path_len ? total : ibr_path_len;
  for (long k = 0; k < path_count; ++k) std::fprintf(stderr, " $%06X/%02X", log.path[k].pc24, log.path[k].opcode);
  std::fprintf(stderr, "\n");
  // The full path and the last steps follow only while QUORIX_INTERP_TRACE's trace is on, because
  // only then is the ring written.
  if (!ibr_cfg().trace) return;
  std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry_pc, total);
  std::fprintf(stderr, "[interp_trace] entry path:\n");
  for (long k = 0; k < path_count; ++k)
    std::fprintf(stderr, "    [%ld] $%06X op=$%02X\n", k, log.path[k].pc24, log.path[k].opcode);
  std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", total < 48 ? total : 48L);
  print_ring(log, total, 48, "    $%06X op=$%02X\n");
}

void bridge_report_stp(uint32_t pc24, uint32_t entry_pc) {
  if (ibr_diag_allow(ibr_diag_stp))
    std::fprintf(stderr, "[interp_bridge] STP at $%06X halts the processor; run from $%06X ended\n", pc24,
                 entry_pc);
}

void bridge_report_nesting(uint32_t pc24) {
  if (ibr_diag_allow(ibr_diag_nesting))
    std::fprintf(stderr, "[interp_bridge] runs nested %d deep at $%06X; the run is refused\n",
                 bridge_state.bridge_depth, pc24);
}

// Printed when a scheduled run meets an unwind it cannot absorb, limited per kind like the other
// reports.
void bridge_report_unabsorbed_unwind(int result, uint32_t target) {
  if (ibr_diag_allow(ibr_diag_nlr_exit))
    std::fprintf(stderr, "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X\n", result, target);
}
