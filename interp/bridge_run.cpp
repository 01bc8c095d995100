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
#include "interp/bridge_mem.h"
#include "interp/interp_cpu_exec.h"
#include "interp/tier2.h"
#include "interp/wlog.h"
#include "interp/yield.h"
#include "kit/name_stack.h"
#include "kit/routine_table.h"

namespace {

constexpr uint64_t kApuFlushPending = 4096;
constexpr int kSpinSlots = 64;
constexpr int kSpinWindow = 64;
// A valid slot lies within the window because there are as many slots as
// steps in it (the idle-loop test relies on it).
static_assert(kSpinSlots == kSpinWindow && kSpinSlots == 64, "one slot per step of the window, one bit each");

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

// One state of the machine as the idle-loop test compares it: the
// interpreter's registers and flags (PB:PC among them) with irq_wanted (never
// raised in a bridge run), packed by spin_pack; how often the state had been
// met before, and the step of the state put on the same chain before it (a
// chain holds the states of one spread of the registers, newest first). The
// write and poll-read counts are part of the state too: every valid state
// holds the counts of the last change (RunContext::spin_writes, spin_polls),
// for a change ends the valid stretch (spin_from).
struct SpinSnapshot {
  uint64_t regs[3];
  int64_t prev;
  int repeats;
};
constexpr int kSpinHashes = 256;

struct RunContext {
  InterpCpu ic;
  IbrPathEntry path[ibr_path_len];  // the run's first steps
  IbrPathEntry ring[ibr_ring_len];  // written only while tracing
  SpinSnapshot spin[kSpinSlots];    // scheduled mode only; step t in slot t AND 63
  // For each 8-bit spread of the registers, the newest step whose state has
  // it and is on its chain (-1: none yet). States are put on their chains
  // only once a state is looked up (chained_upto: the first step not on one).
  int64_t spin_head[kSpinHashes];
  int64_t chained_upto;
  // For each low byte of PC, the newest step at such an address.
  int64_t pc_last[kSpinHashes];
  int64_t spin_from;        // the first step whose state is valid
  uint64_t spin_writes;  // bus_writes and poll_reads of every valid state
  uint64_t spin_polls;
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

// The state as three words, read field by field: the step has just stored
// them one by one, and a wider read across those stores would wait for them.
inline void spin_pack(const InterpCpu& ic, uint64_t regs[3]) {
  const auto at = [](uint64_t field, int shift) { return field << shift; };
  regs[0] = at(ic.A, 0) | at(ic.X, 16) | at(ic.Y, 32) | at(ic.SP, 48);
  regs[1] = at(ic.PC, 0) | at(ic.D, 16) | at(ic.PB, 32) | at(ic.DB, 40) | at(ic.C, 48) | at(ic.Z, 56);
  regs[2] = at(ic.V, 0) | at(ic.N, 8) | at(ic.I, 16) | at(ic.Df, 24) | at(ic.Xf, 32) | at(ic.M, 40) | at(ic.E, 48) |
            at(ic.irq_wanted, 56);
}

// The chain a state goes on: any spread of the registers will do (a state
// is always compared whole), so one multiply folds the three words.
inline uint8_t spin_tag_of(const uint64_t regs[3]) {
  const uint64_t h = (regs[0] ^ (regs[1] << 21 | regs[1] >> 43) ^ (regs[2] << 42 | regs[2] >> 22)) *
                     0x9E3779B97F4A7C15ull;
  return static_cast<uint8_t>(h >> 56);
}

// Idle-loop test of the scheduled mode: true when the current state was met
// twice before within the window (each visit no more than 64 steps after the
// one before it), with no bus write and no poll read (a read that left work
// RAM and ROM) in between.
//
// Step t (counted over the whole run) keeps its state in slot (t AND 63),
// over the state of step t - 64. A state matches an earlier one when that one
// is valid and holds the same registers, bus_writes and poll_reads; the new
// state's repeats are one more than the most of any matching state. Since the
// two counts only grow, a state with other counts can never match again: a
// change of either makes every earlier state invalid (spin_from), as does a
// new start of the step count, and the first step's state is never valid. So
// the valid states are the steps from spin_from to t - 1 no more than 64 back,
// all in their slots, and of two matching ones the newer has the more repeats
// (it met the older). The test walks the state's chain from its newest entry
// and takes the first with the same registers, stopping at the first entry
// outside the valid stretch (the chain only goes back in time).
//
// The counts are compared at the end of each step (spin_note_counts), which
// comes to the same as comparing them before the next one's test.
//
// A state can only match one at the same address, so while no state in the
// window has an address with the current PC's low byte (pc_last), the state
// is only kept in its slot and goes on its chain, with no repeats, at the
// next lookup that needs it.
[[gnu::always_inline]] inline bool idle_loop(RunContext& r, int64_t t, uint32_t pc) {
  const int64_t oldest = t - kSpinWindow > r.spin_from ? t - kSpinWindow : r.spin_from;
  uint64_t regs[3];
  spin_pack(r.ic, regs);
  SpinSnapshot& now = r.spin[t & (kSpinSlots - 1)];
  int64_t& pc_seen = r.pc_last[pc & (kSpinHashes - 1)];
  const bool same_pc = pc_seen >= oldest;
  pc_seen = t;
  if (!same_pc) {
    now.regs[0] = regs[0];
    now.regs[1] = regs[1];
    now.regs[2] = regs[2];
    return false;
  }
  // The states kept unchained met no state before them (repeats 0).
  for (int64_t j = r.chained_upto > oldest ? r.chained_upto : oldest; j < t; ++j) {
    SpinSnapshot& e = r.spin[j & (kSpinSlots - 1)];
    e.repeats = 0;
    int64_t& head = r.spin_head[spin_tag_of(e.regs)];
    e.prev = head;
    head = j;
  }
  const uint8_t tag = spin_tag_of(regs);
  const int64_t head = r.spin_head[tag];
  int best = -1;
  for (int64_t j = head; j >= oldest;) {
    const SpinSnapshot& s = r.spin[j & (kSpinSlots - 1)];
    if (s.regs[0] == regs[0] && s.regs[1] == regs[1] && s.regs[2] == regs[2]) {
      best = s.repeats;
      break;
    }
    j = s.prev;
  }
  if (best >= 1) return true;  // a third visit
  now.regs[0] = regs[0];
  now.regs[1] = regs[1];
  now.regs[2] = regs[2];
  now.prev = head;
  now.repeats = best + 1;
  r.spin_head[tag] = t;
  r.chained_upto = t + 1;
  return false;
}

// After step t: a write or a poll read since the last look makes
// every state so far invalid.
[[gnu::always_inline]] inline void spin_note_counts(RunContext& r, int64_t t) {
  const uint64_t writes = bus_writes;
  if (writes != r.spin_writes || poll_reads != r.spin_polls) {
    r.spin_from = t + 1;
    r.spin_writes = writes;
    r.spin_polls = poll_reads;
  }
}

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

// The H/V catch-up after each instruction, put off while nothing can see it
// (core/snes.h): quiet_until is the clock up to which no H/V interrupt can
// fall, taken again whenever an access left work RAM and ROM (it may have
// set the interrupt registers) and after every catch-up.
struct HvCatchUp {
  Snes* s;
  bool later;  // the cartridge does not clock its coprocessor by the mark
  bool coprocessor;  // a coprocessor to keep in step (cart_sync)
  // The put-off catch-up is this run's own: the last step recorded it and
  // nothing that could bring the position up to it has run since (no access
  // left work RAM and ROM, no other code).
  bool pending_ours;
  uint64_t quiet_until;

  void start(Snes* machine) {
    s = machine;
    pending_ours = false;
    later = s != nullptr && (s->cart == nullptr || s->cart->clock_source != &s->catch_up_mark);
    coprocessor = s != nullptr && s->cart != nullptr && cart_has_coprocessor(s->cart);
    quiet_until = later ? snes_hv_quiet_until(s) : 0;
  }

  // True when only the put-off time moved (no catch-up, no coprocessor, no
  // access that left work RAM and ROM): the interrupt lines are as they were.
  bool after_step(uint64_t now, bool left_memory) {
    if (later) {
      // The recorded time is the last step's, which the clock has not gone
      // below: only the bound is left to test.
      if (pending_ours && !left_memory && now <= quiet_until) {
        s->hv_pending_time = now;
        return true;
      }
      if (left_memory) quiet_until = snes_hv_quiet_until(s);
      const uint64_t from = s->hv_pending ? s->hv_pending_time : s->catch_up_mark;
      if (now <= quiet_until && now >= from) {
        snes_catch_up_later(s, now);
        pending_ours = !coprocessor;
        return false;
      }
      snes_catch_up(s, now);
      quiet_until = snes_hv_quiet_until(s);
      pending_ours = false;
      return false;
    }
    snes_catch_up(s, now);
    return false;
  }
};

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
  if (scheduled) {
    for (int64_t& head : r.spin_head) head = -1;
    for (int64_t& seen : r.pc_last) seen = -1;
    r.chained_upto = 0;
    r.spin_from = 1;  // the first step's state is never a match
    r.spin_writes = bus_writes;
    r.spin_polls = poll_reads;
  }
  r.restart_writes = bus_writes;
  r.restart_changes = poll_changes;

  ibr_pages = &bus_page_map(cpu);
  HvCatchUp hv;
  hv.start(snes);

  const bool wlog_state = kChecks && wlog_state_requested();
  const bool watched = kChecks && watched_entry(cfg, pc24);
  const bool peek = kChecks && (cfg.trace || cfg.xce_trace);
  const bool trace = kChecks && cfg.trace;
  const bool dtrace = kChecks && cfg.dtrace;
  const bool sa1_drops_apu = ibr_apu_cycles_dropped();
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
  // bridge_irq_pending(), taken again whenever it may have changed: after an
  // access that left work RAM and ROM, a catch-up, a coprocessor's steps or
  // other code.
  bool irq_line = bridge_irq_pending();
  // The last clock up to which a step that stays in work RAM and ROM needs
  // of the upkeep only the put-off H/V time and the APU's pending cycles:
  // the catch-up is the run's own (no coprocessor, no checks), no H/V
  // interrupt can fall and the APU is not due (0: every step takes the
  // full upkeep). Taken again after every full upkeep and every bounce.
  const auto quiet_upkeep_bound = [&]() -> uint64_t {
    if (kChecks || sa1_drops_apu || !hv.pending_ours || hv.s != snes) return 0;
    const uint64_t apu_due = cpu->master_clock + (kApuFlushPending - apu_pending_cycles);
    return hv.quiet_until < apu_due - 1 ? hv.quiet_until : apu_due - 1;
  };
  uint64_t quiet_upkeep_until = 0;

  for (;;) {
    const uint32_t pc = pc_of(ic);

    // (a) stops of the scheduled mode, tested before the instruction.
    if (scheduled) {
      if (irq_line && i > 0 && !ic.I) {
        ibr_exit_pc = pc;
        break;
      }
      if (cpu->master_clock >= deadline) {
        ibr_exit_pc = pc;
        break;
      }
      if (idle_loop(r, total, pc)) {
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
      hv.pending_ours = false;  // the peek may have looked at the position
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
    uint32_t n = interp_exec::Exec<BridgeMem>::step(&ic);
    ibr_charging = false;
    if (!peek) op = ibr_opcode;
    if (total < ibr_path_len) r.path[total] = {pc, op};
    if (trace) r.ring[total % ibr_ring_len] = {pc, op};
    prev_pc = pc;
    prev_op = op;

    // (d) upkeep: the clock, the H/V position, the coprocessor, the APU.
    if (n < 1) n = 1;
    cpu->cycles += n;
    const uint64_t extra = ibr_charge + (n > ibr_access_count ? 6ull * (n - ibr_access_count) : 0);
    cpu->master_clock += extra;
    cpu->block_start_clock = cpu->master_clock;
    const bool left_memory = ibr_step_left_memory;
    if (!left_memory && cpu->master_clock <= quiet_upkeep_until) {
      // What the full upkeep below comes to for such a step.
      hv.s->hv_pending_time = cpu->master_clock;
      apu_pending_cycles += extra;
    } else {
      if (Snes* s = snes) {
        if (s != hv.s) hv.start(s);
        const bool quiet = hv.after_step(cpu->master_clock, left_memory);
        if (hv.coprocessor) cart_sync_coprocessor(s->cart, cpu->master_clock);
        if (!quiet || kChecks) irq_line = bridge_irq_pending();
      } else {
        irq_line = false;
      }
      if (!sa1_drops_apu) {
        apu_pending_cycles += extra;
        if (apu_pending_cycles >= kApuFlushPending) apu_flush_pending(cpu);
      }
      quiet_upkeep_until = quiet_upkeep_bound();
    }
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
      r.spin_from = total + 1;
      r.restart_writes = r.spin_writes = bus_writes;
      r.restart_changes = poll_changes;
      r.spin_polls = poll_reads;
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
          hv.start(snes);
          deadline = deadline_now();
          irq_line = bridge_irq_pending();
          quiet_upkeep_until = 0;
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
            r.spin_from = total + 1;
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
    if (scheduled && (left_memory || bounced || kChecks)) spin_note_counts(r, total);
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
