// The interpreter bridge's run: steps the interpreter over the shared
// CpuState, keeps the machine in step after every instruction, bounces
// interpreted calls into recompiled bodies and decides where a run stops.
//
// Everything a run keeps lives in its RunContext on this function's frame:
// plain data only, because the frame watchdog may jump across it.
#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "coproc/cx4.h"
#include "coproc/sa1.h"
#include "coproc/vororfx.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/io.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_internal.h"
#include "interp/bridge_idle_loop.h"
#include "interp/bridge_mem.h"
#include "interp/bridge_upkeep.h"
#include "interp/interp_cpu_exec.h"
#include "interp/tier2.h"
#include "interp/wlog.h"
#include "interp/yield.h"
#include "kit/name_stack.h"
#include "kit/routine_table.h"

namespace {

// Opcodes the bridge looks at after a step.
constexpr uint8_t op_jsr = 0x20;
constexpr uint8_t op_jsl = 0x22;
constexpr uint8_t op_jsr_abs_x = 0xFC;
constexpr uint8_t op_rts = 0x60;
constexpr uint8_t op_rtl = 0x6B;
constexpr uint8_t op_rti = 0x40;
constexpr uint8_t op_jmp_ind = 0x6C;
constexpr uint8_t op_jmp_ind_x = 0x7C;
constexpr uint8_t op_jml_ind = 0xDC;
constexpr uint8_t op_cop = 0x02;
constexpr uint8_t op_xce = 0xFB;
constexpr uint8_t op_wai = 0xCB;
constexpr uint8_t op_stp = 0xDB;

struct RunContext {
  InterpCpu ic;
  IbrPathEntry path[ibr_path_len];  // the run's first steps
  IbrPathEntry ring[ibr_ring_len];  // written only while tracing
  IdleLoopTest idle;                // scheduled mode only
  uint64_t restart_writes;
  uint64_t restart_changes;
};

inline uint32_t pc_of(const InterpCpu& ic) { return (static_cast<uint32_t>(ic.PB) << 16) | ic.PC; }

inline void set_pc(InterpCpu& ic, uint32_t pc24) {
  ic.PB = static_cast<uint8_t>(pc24 >> 16);
  ic.PC = static_cast<uint16_t>(pc24);
}

inline uint8_t bit(uint8_t v) { return v != 0 ? 1 : 0; }

// The opcodes after which the bridge has anything to do besides its upkeep,
// one table of flags: the transfers (indirect jumps, calls and returns) it
// acts on, RTI, and WAI and STP (the only steps that leave the processor
// waiting or stopped, as a run starts with neither and raises no interrupt
// request).
constexpr uint8_t kOpSpecial = 1;
constexpr uint8_t kOpTransfer = 2;
struct SpecialOps {
  uint8_t flags[256];
};
constexpr SpecialOps make_special_ops() {
  SpecialOps t{};
  for (uint8_t op : {op_jsr, op_jsl, op_jsr_abs_x, op_rts, op_rtl, op_jmp_ind, op_jmp_ind_x, op_jml_ind})
    t.flags[op] = kOpSpecial | kOpTransfer;
  for (uint8_t op : {op_rti, op_wai, op_stp}) t.flags[op] = kOpSpecial;
  return t;
}
constexpr SpecialOps kSpecialOps = make_special_ops();
inline bool op_is_special(uint8_t op) { return (kSpecialOps.flags[op] & kOpSpecial) != 0; }
inline bool op_is_transfer(uint8_t op) { return (kSpecialOps.flags[op] & kOpTransfer) != 0; }

// Registers and flags from the CpuState (PB:PC is set by the caller).
void load_registers(InterpCpu& ic, const CpuState* cpu) {
  ic.A = cpu->A;
  ic.X = cpu->X;
  ic.Y = cpu->Y;
  ic.SP = cpu->S;
  ic.D = cpu->D;
  ic.DB = cpu->DB;
  ic.PB = cpu->PB;
  ic.C = bit(cpu->C);
  ic.Z = bit(cpu->Z);
  ic.V = bit(cpu->V);
  ic.N = bit(cpu->N);
  ic.I = bit(cpu->I);
  ic.Df = bit(cpu->Df);
  ic.Xf = bit(cpu->Xf);
  ic.M = bit(cpu->M);
  ic.E = bit(cpu->E);
}

// S lies above base: the 16-bit difference is in 1..$7FFF.
inline bool above(uint16_t s, uint16_t base) {
  const uint16_t d = static_cast<uint16_t>(s - base);
  return d >= 1 && d <= 0x7FFF;
}

inline uint8_t entry_mx(const InterpCpu& ic) { return static_cast<uint8_t>(ic.M * 2 + ic.Xf); }

bool watched_entry(const BridgeConfig& cfg, uint32_t pc24) {
  if (!cfg.watch || pc24 < cfg.watch_lo || pc24 > cfg.watch_hi) return false;
  return cfg.watch_any_frame || cfg.watch_frame == snes_frame_count();
}

void print_ring(const RunContext& r, long total, int count, const char* fmt) {
  const long n = total < count ? total : count;
  for (long k = total - n; k < total; ++k) {
    const IbrPathEntry& e = r.ring[k % ibr_ring_len];
    std::fprintf(stderr, fmt, e.pc24, e.opcode);
  }
}

// flag_addr: the bank-$00 address whose byte the report shows, -1 for none.
void report_bail(const RunContext& r, const CpuState* cpu, uint32_t entry_pc, long total, int32_t flag_addr) {
  if (!ibr_diag_allow(ibr_diag_cap)) return;
  const InterpCpu& ic = r.ic;
  const uint32_t pc = pc_of(ic);
  CpuState* c = const_cast<CpuState*>(cpu);
  const uint8_t op = bus_read8(c, ic.PB, ic.PC);
  const uint8_t flag = flag_addr < 0 ? 0 : bus_read8(c, 0, static_cast<uint16_t>(flag_addr));
  std::fprintf(stderr,
               "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
               "flag=$%02X\n",
               entry_pc, pc, op, ic.M, ic.Xf, ic.DB, ic.SP, ic.A, flag);
  std::fprintf(stderr, "[interp_cap] head:");
  const long path_count = total < ibr_path_len ? total : ibr_path_len;
  for (long k = 0; k < path_count; ++k) std::fprintf(stderr, " $%06X/%02X", r.path[k].pc24, r.path[k].opcode);
  std::fprintf(stderr, "\n");
  if (!ibr_cfg().trace) return;
  std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry_pc, total);
  std::fprintf(stderr, "[interp_trace] entry path:\n");
  for (long k = 0; k < path_count; ++k)
    std::fprintf(stderr, "    [%ld] $%06X op=$%02X\n", k, r.path[k].pc24, r.path[k].opcode);
  std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", total < 48 ? total : 48L);
  print_ring(r, total, 48, "    $%06X op=$%02X\n");
}

// Traces that look at the instruction before it runs (only while tracing).
void trace_before(const RunContext& r, uint32_t pc24, uint8_t op, long total,
                  uint32_t prev_pc, uint8_t prev_op) {
  const BridgeConfig& cfg = ibr_cfg();
  const InterpCpu& ic = r.ic;
  if (cfg.trace && total > 0 && (prev_pc & 0xFFFF) >= 0x8000 && (pc24 & 0xFFFF) < 0x8000 &&
      ibr_diag_allow(ibr_diag_low_exec)) {
    std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                 prev_pc, prev_op, pc24, ic.M, ic.Xf, ic.DB, ic.SP, ic.A);
    print_ring(r, total, 64, " $%06X/%02X");
    std::fprintf(stderr, "\n");
  }
  if (cfg.trace && op == op_cop && ibr_diag_allow(ibr_diag_cop)) {
    std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc24, ic.M,
                 ic.Xf, ic.DB, ic.SP, ic.A);
    print_ring(r, total, 16, " $%06X/%02X");
    std::fprintf(stderr, "\n");
  }
  if (cfg.xce_trace && op == op_xce)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", static_cast<int>(snes_frame_count()), pc24,
                 ic.E, ic.C, ic.SP);
}

}  // namespace

bool bridge_irq_pending() {
  const Snes* s = snes;
  if (s == nullptr) return false;
  if (s->irq_flag) return true;
  const Cart* cart = s->cart;
  if (cart == nullptr) return false;
  if (cart->vororfx != nullptr && cart->vororfx->irq != 0) return true;
  if (cart->cx4 != nullptr && cx4_irq_line(cart->cx4)) return true;
  if (cart->sa1 != nullptr && sa1_irq_line(cart->sa1)) return true;
  return false;
}

namespace {

// The run has a trace, a watch, a write log's state, or a dormant facility
// to look at.
bool run_checked(const BridgeRun& run) {
  const BridgeConfig& cfg = ibr_cfg();
  return cfg.trace || cfg.xce_trace || cfg.dtrace || wlog_state_requested() ||
         watched_entry(cfg, run.pc24 & 0xFFFFFF) || run.dormant != nullptr;
}

// The bank-$00 address whose byte the step-cap report shows (-1: none): the
// watch address in every mode but the interrupt mode.
int32_t bail_flag_addr(bool scheduled, const BridgeDormant* dormant) {
  const bool interrupt_mode = !scheduled && (dormant == nullptr || dormant->mode == bridge_mode_interrupt);
  if (interrupt_mode) return -1;
  return dormant != nullptr ? dormant->watch_addr : 0;
}

// kChecks: the run has checks to make (run_checked); without them the loop
// leaves those tests out.
template <bool kChecks, bool kScheduled>
int run_steps(CpuState* cpu, const BridgeRun& run) {
  const BridgeConfig& cfg = ibr_cfg();
  const uint32_t pc24 = run.pc24 & 0xFFFFFF;
  const uint16_t s_entry = run.s_entry;
  const bool stop_at_rti = run.stop_at_rti;
  const bool stop_at_return = !kScheduled && run.stop_at_return;
  uint32_t* const out_first_pc = run.out_first_pc;
  uint32_t* const out_return_pc = run.out_return_pc;
  const BridgeDormant* const dormant = kChecks ? run.dormant : nullptr;
  constexpr bool scheduled = kScheduled;

  if (bridge_depth > interp_bridge_max_nesting) {
    if (ibr_diag_allow(ibr_diag_nesting))
      std::fprintf(stderr, "[interp_bridge] runs nested %d deep at $%06X; the run is refused\n", bridge_depth,
                   pc24);
    if (scheduled) ibr_exit_pc = pc24;
    return 0;
  }

  RunContext r;
  InterpCpu& ic = r.ic;
  ic.user = cpu;
  ic.read8 = ibr_read8;
  ic.write8 = ibr_write8;
  ic.read16 = ibr_read16;
  ic.write16 = ibr_write16;
  load_registers(ic, cpu);
  set_pc(ic, pc24);
  ic.irq_wanted = 0;
  ic.nmi_wanted = 0;
  ic.waiting = 0;
  ic.stopped = 0;
  ic.brk_noop = 1;
  ic.cycles = 0;
  if (scheduled) r.idle.start();
  r.restart_writes = bus_writes;
  r.restart_changes = poll_changes;

  ibr_pages = &bus_page_map(cpu);
  BridgeUpkeep<kChecks> upkeep;
  upkeep.start();

  const bool wlog_state = kChecks && wlog_state_requested();
  const bool watched = kChecks && watched_entry(cfg, pc24);
  const bool peek = kChecks && (cfg.trace || cfg.xce_trace);
  const bool trace = kChecks && cfg.trace;
  const bool dtrace = kChecks && cfg.dtrace;
  if (watched)
    std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n",
                 static_cast<int>(snes_frame_count()), pc24, s_entry, cpu->S);

  int i = 0;
  long total = 0;
  uint32_t prev_pc = pc24;
  uint8_t prev_op = 0;
  const int step_cap = cfg.step_cap;
  // The slice's end (none: the largest clock), taken again after any step
  // that could have run other code.
  const auto deadline_now = [] { return slice_deadline != 0 ? slice_deadline : UINT64_MAX; };
  uint64_t deadline = deadline_now();
  // A call of the last step bounced into other code, which may have written
  // or made poll reads after that step's (e) test.
  bool bounced = false;

  for (;;) {
    const uint32_t pc = pc_of(ic);

    // (a) stops of the scheduled mode, tested before the instruction.
    if (scheduled) {
      if (upkeep.irq_line && i > 0 && !ic.I) {
        ibr_exit_pc = pc;
        break;
      }
      if (cpu->master_clock >= deadline) {
        ibr_exit_pc = pc;
        break;
      }
      if (r.idle.third_visit(ic, total, pc)) {
        ibr_exit_pc = pc;
        break;
      }
    }
    if (kChecks && dormant != nullptr && dormant->stop_count > 0 && dormant->stop_list != nullptr) {
      bool listed = false;
      for (int k = 0; k < dormant->stop_count && !listed; ++k)
        listed = ((dormant->stop_list[k] ^ pc) & 0x7FFFFF) == 0;
      if (listed) {
        cpu_load_from_interp(&ic, cpu);
        apu_flush_pending(cpu);
        if (Snes* s = snes) snes_hv_sync(s);
        if (routine_has_body(cpu, pc)) {
          cpu->host_return_valid = 0;
          dispatch_from_interpreter(cpu, pc, 0);
        }
        return 1;
      }
    }

    // (b) the opcode: peeked before the step only while a trace needs it,
    // else taken from the step's own opcode fetch (the same byte).
    uint8_t op = 0;
    if (peek) {
      op = ibr_read8(cpu, pc);
      upkeep.looked();  // the peek may have looked at the position
      trace_before(r, pc, op, total, prev_pc, prev_op);
    }
    const uint16_t d_before = ic.D;
    const uint16_t s_before = ic.SP;

    // (c) execute one instruction with its accesses charged.
    ibr_charge = 0;
    ibr_access_count = 0;
    ibr_charging = true;
    if (wlog_state) {
      cpu_load_from_interp(&ic, cpu);
      wlog_interp_pc = pc;
    }
    cpu->block_start_clock = cpu->master_clock;
    ibr_step_left_memory = false;
    const uint32_t n = interp_exec::Exec<BridgeMem>::step(&ic);
    ibr_charging = false;
    if (!peek) op = ibr_opcode;
    if (total < ibr_path_len) r.path[total] = {pc, op};
    if (trace) r.ring[total % ibr_ring_len] = {pc, op};
    prev_pc = pc;
    prev_op = op;

    // (d) upkeep: the clock, the H/V position, the coprocessor, the APU.
    const bool left_memory = ibr_step_left_memory;
    upkeep.after_step(cpu, bridge_charge_step(cpu, n), left_memory);
    if (dtrace && ic.D != d_before)
      std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
                   static_cast<int>(snes_frame_count()), pc, op, d_before, ic.D, s_before, ic.SP);

    // STP halts the processor for good: end the run instead of spinning.
    const bool special = op_is_special(op);
    if (special && ic.stopped) {
      if (ibr_diag_allow(ibr_diag_stp))
        std::fprintf(stderr, "[interp_bridge] STP at $%06X halts the processor; run from $%06X ended\n", pc,
                     pc24);
      if (scheduled) ibr_exit_pc = pc;
      cpu_load_from_interp(&ic, cpu);
      apu_flush_pending(cpu);
      return 0;
    }

    // (e) a write or a changed poll value restarts the scheduled step count.
    // Poll reads are made only by accesses that leave work RAM and ROM (the
    // hooks), by the opcode peek of a trace, or by code a call bounced into.
    const bool polls_possible = left_memory || bounced || kChecks;
    bounced = false;
    if (scheduled &&
        (bus_writes != r.restart_writes || (polls_possible && poll_changes != r.restart_changes))) {
      // Every state so far becomes invalid too: the counts as they stand
      // are the ones the next states hold.
      i = 0;
      r.idle.restart(total);
      r.restart_writes = bus_writes;
      r.restart_changes = poll_changes;
    }

    // (f) WAI ends a scheduled slice after it; interrupt runs pass it over.
    if (special && ic.waiting) {
      ic.waiting = 0;
      if (scheduled) {
        ibr_exit_pc = pc_of(ic);
        break;
      }
    }

    // (g) interrupt handlers end at their RTI.
    if (special && stop_at_rti && op == op_rti) break;

    // (h)
    if (out_first_pc != nullptr && i == 0) *out_first_pc = pc_of(ic);

    // (i)-(k) look at jumps, calls and returns only.
    if (special && op_is_transfer(op)) {
      // (i) indirect jumps without a body are recorded as goto gaps.
      if (op == op_jmp_ind || op == op_jmp_ind_x || op == op_jml_ind) {
        cpu_load_from_interp(&ic, cpu);
        const uint32_t dest = pc_of(ic);
        if (!routine_has_body(cpu, dest)) tier2_count_site_hit(pc, dest, entry_mx(ic), tier2_goto_gap, 1);
      }

      // (j) calls: bounce into a recompiled body, or interpret the callee.
      if (op == op_jsr || op == op_jsl || op == op_jsr_abs_x) {
        cpu_load_from_interp(&ic, cpu);
        const uint32_t target = pc_of(ic);
        const bool kept = (scheduled && !cfg.bounce_scheduled) || lle_target_kept_interpreted(target);
        const bool body = routine_has_body(cpu, target);
        if (kept || !body) {
          if (!body) tier2_count_site_hit(pc, target, entry_mx(ic), tier2_call_gap, 1);
          if (watched)
            std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, pc,
                         target, ic.SP);
        } else {
          if (apu_pending_cycles >= cfg.apu_flush_thresh) apu_flush_pending(cpu);
          if (Snes* s = snes) snes_hv_sync(s);
          const bool saved_stepping = bridge_set_stepping(false);
          const int saved_bounce_depth = bounce_depth;
          const int saved_bounce_mark = bounce_mark;
          bounce_mark = name_stack_depth();
          bounce_depth = bridge_depth;
          const uint16_t sp_pre = cpu->S;
          const int rr = dispatch_from_interpreter(cpu, target, op == op_jsl ? 3 : 2);
          bridge_set_stepping(saved_stepping);
          bounce_depth = saved_bounce_depth;
          bounce_mark = saved_bounce_mark;
          // The body may have run other interpreter runs, or changed the
          // machine: the page map and the H/V bound are taken again.
          ibr_pages = &bus_page_map(cpu);
          upkeep.after_other_code();
          deadline = deadline_now();
          bounced = true;
          load_registers(ic, cpu);
          if (watched)
            std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", op,
                         pc, target, sp_pre, rr, cpu->S);
          const uint32_t return_pc = (pc + (op == op_jsl ? 4u : 3u) + routine_flags(target)) & 0xFFFFFF;
          if (rr == 0) {
            set_pc(ic, return_pc);
          } else if (yield_pending) {
            if (bridge_depth != yield_depth) {
              cpu_load_from_interp(&ic, cpu);
              return 1;  // the yield belongs to an outer run
            }
            load_registers(ic, cpu);
            set_pc(ic, yield_resume_pc);
            if (watched) std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X\n", yield_resume_pc, ic.SP);
            if (cfg.yield_stack_diag && snes_frame_count() >= 5390)
              std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                           static_cast<int>(snes_frame_count()), target, sp_pre, ic.SP, yield_resume_pc);
            yield_pending = false;
            yield_depth = 0;
          } else if (rr == 1 && !above(ic.SP, s_entry)) {
            set_pc(ic, return_pc);
          } else {
            cpu_load_from_interp(&ic, cpu);
            if (scheduled) {
              if (ibr_diag_allow(ibr_diag_nlr_exit))
                std::fprintf(stderr, "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X\n", rr,
                             target);
              return 1;
            }
            return bridge_depth > 1 ? rr + 2 : 1;
          }
          if (kChecks && dormant != nullptr && dormant->restart_after_bounce) {
            i = 0;
            r.idle.restart(total);
          }
        }
      }

      // (k) entries stop when a return leaves the stack above their entry.
      if (stop_at_return && (op == op_rts || op == op_rtl)) {
        const bool leaves = ic.SP > s_entry;
        if (watched)
          std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, pc, ic.SP,
                       s_entry, leaves ? 1 : 0);
        if (leaves) {
          if (out_return_pc != nullptr) *out_return_pc = pc_of(ic);
          break;
        }
      }
    }

    // A write of the step itself has restarted the count in (e), which brought
    // the idle-loop counts along; what is left are poll reads and what a
    // bounce did after (e).
    if (scheduled && (left_memory || bounced || kChecks)) r.idle.note_counts(total);
    if (left_memory) deadline = deadline_now();

    // (l) the step cap.
    ++total;
    if (++i >= step_cap) {
      report_bail(r, cpu, pc24, total, bail_flag_addr(kScheduled, dormant));
      if (scheduled) ibr_exit_pc = pc_of(ic);
      cpu_load_from_interp(&ic, cpu);
      apu_flush_pending(cpu);
      return 0;
    }
  }

  cpu_load_from_interp(&ic, cpu);
  apu_flush_pending(cpu);
  return 1;
}

}  // namespace

int bridge_run(CpuState* cpu, const BridgeRun& run) {
  int result;
  if (run_checked(run))
    result = run.scheduled ? run_steps<true, true>(cpu, run) : run_steps<true, false>(cpu, run);
  else
    result = run.scheduled ? run_steps<false, true>(cpu, run) : run_steps<false, false>(cpu, run);
  // Whatever looks at the machine after the run sees the H/V position where
  // the run left the clock.
  if (Snes* s = snes) snes_hv_sync(s);
  return result;
}
