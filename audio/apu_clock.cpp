// APU clocking and the CPU-to-APU port queue.
//
// One SPC700 clock does, in this order: apply the queued port writes that
// have become due, run the processor (a whole instruction on the first of its
// clocks), produce an S-DSP frame on every 32nd clock, step the timers.
//
// Most clocks do nothing but count: the processor is in the middle of an
// instruction, the S-DSP is between frames, the timer prescalers are between
// ticks and no queued write is due. The runners below go an instruction at a
// time and count such clocks in one step; what happens on which clock is
// exactly what single apu_cycle calls would do.

#include "audio/apu.h"
#include "audio/audio_stats.h"
#include "audio/sdsp.h"
#include "audio/spc700.h"

namespace {

constexpr uint8_t kTimerPeriod[3] = {128, 128, 16};

inline void apply_due_writes(Apu* apu) {
  while (apu->queue_read != apu->queue_write) {
    const PortWrite& w = apu->port_queue[apu->queue_read & (kApuPortQueueSize - 1)];
    if (w.time > apu->cycle_count) break;
    apu->port_in[w.port] = w.value;
    audiodiag_note_port_applied(w.port, w.value);
    apu->queue_read += 1;
  }
}

inline void step_timers(Apu* apu) {
  for (unsigned i = 0; i < 3; ++i) {
    ApuTimer& t = apu->timers[i];
    if (t.prescaler == 0) {
      t.prescaler = kTimerPeriod[i];
      if (t.enabled) {
        t.divider = static_cast<uint8_t>(t.divider + 1);
        if (t.divider == t.target) {
          t.divider = 0;
          t.counter = (t.counter + 1) & 15;
        }
      }
    }
    t.prescaler = static_cast<uint8_t>(t.prescaler - 1);
  }
}

inline void one_clock(Apu* apu) {
  apply_due_writes(apu);
  if (apu->opcode_countdown == 0) {
    apu->opcode_countdown = static_cast<uint8_t>(spc700_step(apu->spc) - 1);
  } else {
    apu->opcode_countdown -= 1;
  }
  if ((apu->clock_counter & 31) == 0) sdsp_cycle(apu->dsp);
  step_timers(apu);
  apu->clock_counter += 1;
  apu->cycle_count += 1;
}

// Clocks from now on (at most `limit`) before the queued write that falls
// due next; 0 when one is due now.
inline uint64_t clocks_to_due_write(const Apu* apu, uint64_t limit) {
  if (apu->queue_read == apu->queue_write) return limit;
  const uint64_t due = apu->port_queue[apu->queue_read & (kApuPortQueueSize - 1)].time;
  if (due <= apu->cycle_count) return 0;
  return due - apu->cycle_count < limit ? due - apu->cycle_count : limit;
}

// Clocks from now on (at most `limit`) before the next one with work beside
// the processor: a queued write falling due, an S-DSP frame or an enabled
// timer's tick. A disabled timer's prescaler only wraps around, which
// count_quiet_clocks does by arithmetic (a prescaler above its period, which
// only a test can set, still ends the stretch).
inline uint64_t clocks_to_event(const Apu* apu, uint64_t limit) {
  uint64_t k = clocks_to_due_write(apu, limit);
  if (k == 0) return 0;
  const uint32_t to_sample = (0u - apu->clock_counter) & 31u;
  if (to_sample < k) k = to_sample;
  // Written out per timer: the periods are constants then.
  const auto bound = [&k](const ApuTimer& t, unsigned period) {
    if (t.prescaler < k && (t.enabled || t.prescaler >= period)) k = t.prescaler;
  };
  bound(apu->timers[0], kTimerPeriod[0]);
  bound(apu->timers[1], kTimerPeriod[1]);
  bound(apu->timers[2], kTimerPeriod[2]);
  return k;
}

// Runs the prescalers down by n clocks without events (clocks_to_event(apu,
// n) == n), wrapping around their period where a disabled timer passes its
// tick.
inline void count_prescalers(Apu* apu, uint64_t n) {
  const auto run_down = [n](ApuTimer& t, unsigned period) {
    if (t.prescaler >= n) {
      t.prescaler = static_cast<uint8_t>(t.prescaler - n);
    } else {
      t.prescaler = static_cast<uint8_t>((t.prescaler - n) & (period - 1u));
    }
  };
  run_down(apu->timers[0], kTimerPeriod[0]);
  run_down(apu->timers[1], kTimerPeriod[1]);
  run_down(apu->timers[2], kTimerPeriod[2]);
}

// Counts n clocks without events.
inline void count_quiet_clocks(Apu* apu, uint64_t n) {
  count_prescalers(apu, n);
  apu->clock_counter += static_cast<uint32_t>(n);
  apu->cycle_count += n;
}

// n clocks on which the processor does nothing more (it ran its instruction
// on the first, or is in the middle of one): due writes, S-DSP frames and
// timers as apu_cycle does them, the clocks between them counted at once.
[[gnu::always_inline]] inline void run_processor_free_clocks(Apu* apu, uint64_t n) {
  for (;;) {
    const uint64_t k = clocks_to_event(apu, n);
    count_quiet_clocks(apu, k);
    n -= k;
    if (n == 0) return;
    apply_due_writes(apu);
    if ((apu->clock_counter & 31) == 0) sdsp_cycle(apu->dsp);
    step_timers(apu);
    apu->clock_counter += 1;
    apu->cycle_count += 1;
    n -= 1;
    if (n == 0) return;
  }
}

// True when no timer is on and each prescaler lies within its period (only
// a test sets one above): the timers have no events then, their prescalers
// only wrap around, and counting them can wait until something needs them.
inline bool timers_quiet(const Apu* apu) {
  const ApuTimer* t = apu->timers;
  return !(t[0].enabled | t[1].enabled | t[2].enabled) && t[0].prescaler < kTimerPeriod[0] &&
         t[1].prescaler < kTimerPeriod[1] && t[2].prescaler < kTimerPeriod[2];
}

// run_processor_free_clocks while the timers are quiet, leaving the
// prescalers where they are: only due writes and S-DSP frames are events.
[[gnu::always_inline]] inline void run_free_clocks_timers_quiet(Apu* apu, uint64_t n) {
  for (;;) {
    uint64_t k = clocks_to_due_write(apu, n);
    const uint32_t to_sample = (0u - apu->clock_counter) & 31u;
    if (to_sample < k) k = to_sample;
    apu->clock_counter += static_cast<uint32_t>(k);
    apu->cycle_count += k;
    n -= k;
    if (n == 0) return;
    apply_due_writes(apu);
    if ((apu->clock_counter & 31) == 0) sdsp_cycle(apu->dsp);
    apu->clock_counter += 1;
    apu->cycle_count += 1;
    n -= 1;
    if (n == 0) return;
  }
}

// ---- wait loops -------------------------------------------------------------
//
// Sound programs spend much of their time in wait loops: one or two
// instructions that read a port or a timer counter and branch back while it
// has not changed (the boot ROM's "CMP $F4,#$CC / BNE", a driver's
// "MOV Y,$FD / BEQ"). Once a pass leaves every register and flag as it found
// them, the passes after it change nothing but the clock, until what the loop
// reads can change: a queued port write falls due, or the timer it reads
// ticks. Such passes are counted at once; the S-DSP frames, timers and writes
// on their clocks run as on any processor-free clock.

enum SpinSource : uint8_t { kSpinNothing, kSpinPort, kSpinTimer };

struct Spin {
  uint8_t period;         // clocks of one pass; 0: the processor is not in such a loop
  uint8_t branch_cycles;  // last_cycles after a pass: its taken branch
  uint8_t source;         // what a pass reads (SpinSource)
  uint8_t index;          // port 0-3 or timer 0-2
};

// A code byte as the processor would fetch it; false at the I/O registers
// (whose reads act) and in RAM the echo unit may overwrite meanwhile.
inline bool peek_code(const Apu* apu, uint16_t address, uint8_t* out) {
  if ((address & 0xFFF0) == 0x00F0) return false;
  if (address >= 0xFFC0 && apu->ipl_visible) {
    *out = apu_ipl_rom[address - 0xFFC0];
    return true;
  }
  if (sdsp_echo_may_write(apu->dsp, address)) return false;
  *out = apu->ram[address];
  return true;
}

// A loop's operand: a port ($F4-$F7) whose read now would only be counted,
// or a timer counter ($FD-$FF) at 0, which its read leaves at 0. Both keep
// their value until an event.
inline bool spin_operand(const Apu* apu, uint16_t address, Spin* spin, uint8_t* value) {
  if (address >= 0x00F4 && address <= 0x00F7) {
    const uint8_t p = static_cast<uint8_t>(address - 0xF4);
    *value = apu->port_in[p];
    if (!audiodiag_spc_port_read_repeats(p, *value)) return false;
    spin->source = kSpinPort;
    spin->index = p;
    return true;
  }
  if (address >= 0x00FD && address <= 0x00FF) {
    const uint8_t i = static_cast<uint8_t>(address - 0xFD);
    if (apu->timers[i].counter != 0) return false;
    *value = 0;
    spin->source = kSpinTimer;
    spin->index = i;
    return true;
  }
  return false;
}

// The wait loop whose head the processor is at (an instruction start), or
// period 0. The forms: BRA to itself; CBNE d / BBS d.n / BBC d.n to itself;
// MOV A|X|Y,d|!a or CMP A|X|Y,d|!a or CMP d,#i, then BPL, BMI, BCC, BCS, BNE
// or BEQ back to it. A pass must find the flags and registers it leaves
// already in place, and its branch taken.
Spin find_spin(const Apu* apu) {
  const Spc700* s = apu->spc;
  const uint16_t head = s->pc;
  const auto code = [apu, head](unsigned i, uint8_t* out) {
    return peek_code(apu, static_cast<uint16_t>(head + i), out);
  };
  const uint16_t page = s->flag_p ? 0x100 : 0x000;
  Spin spin{};
  uint8_t op = 0;
  if (!code(0, &op)) return spin;
  uint8_t b1 = 0;
  uint8_t b2 = 0;
  uint8_t value = 0;
  if (op == 0x2F) {  // BRA to itself
    if (!code(1, &b1) || b1 != 0xFE) return spin;
    spin.branch_cycles = spc700_cycle_table[op];
    spin.period = spin.branch_cycles;
    return spin;
  }
  const bool bit_branch = (op & 0x0F) == 0x03;
  if (op == 0x2E || bit_branch) {  // CBNE d / BBS d.n / BBC d.n to itself
    if (!code(1, &b1) || !code(2, &b2) || b2 != 0xFD) return spin;
    if (!spin_operand(apu, static_cast<uint16_t>(page | b1), &spin, &value)) return Spin{};
    const bool taken = bit_branch ? (((value >> (op >> 5)) & 1) == ((op & 0x10) == 0)) : s->a != value;
    if (!taken) return Spin{};
    spin.branch_cycles = static_cast<uint8_t>(spc700_cycle_table[op] + 2);
    spin.period = spin.branch_cycles;
    return spin;
  }
  unsigned length = 0;
  switch (op) {
    case 0xE4: case 0xF8: case 0xEB: case 0x64: case 0x3E: case 0x7E:  // d
      length = 2;
      break;
    case 0xE5: case 0xE9: case 0xEC: case 0x65: case 0x1E: case 0x5E:  // !a
    case 0x78:                                                         // CMP d,#i
      length = 3;
      break;
    default:
      return spin;
  }
  // The branch back first: most instructions of these forms are no loop.
  uint8_t branch_op = 0;
  uint8_t rel = 0;
  if (!code(length + 1, &rel) || rel != static_cast<uint8_t>(0u - (length + 2))) return spin;
  if (!code(length, &branch_op) || !code(1, &b1) || (length == 3 && !code(2, &b2))) return spin;
  uint16_t address = static_cast<uint16_t>(page | b1);
  uint8_t imm = 0;
  if (op == 0x78) {
    imm = b1;
    address = static_cast<uint16_t>(page | b2);
  } else if (length == 3) {
    address = static_cast<uint16_t>(b1 | b2 << 8);
  }
  if (!spin_operand(apu, address, &spin, &value)) return Spin{};
  // The flags a pass leaves (a load keeps C).
  uint8_t reg = 0;
  uint8_t n = 0;
  uint8_t z = 0;
  uint8_t c = s->flag_c;
  const auto compare = [&](uint8_t a, uint8_t b) {
    c = a >= b;
    n = static_cast<uint8_t>(a - b) >> 7;
    z = a == b;
  };
  switch (op) {
    case 0xE4: case 0xE5: reg = s->a; break;
    case 0xF8: case 0xE9: reg = s->x; break;
    case 0xEB: case 0xEC: reg = s->y; break;
    case 0x64: case 0x65: compare(s->a, value); break;
    case 0x3E: case 0x1E: compare(s->x, value); break;
    case 0x7E: case 0x5E: compare(s->y, value); break;
    default: compare(value, imm); break;  // CMP d,#i
  }
  if (op == 0xE4 || op == 0xE5 || op == 0xF8 || op == 0xE9 || op == 0xEB || op == 0xEC) {
    if (reg != value) return Spin{};
    n = value >> 7;
    z = value == 0;
  }
  if (n != s->flag_n || z != s->flag_z || c != s->flag_c) return Spin{};
  bool taken = false;
  switch (branch_op) {
    case 0x10: taken = !n; break;  // BPL
    case 0x30: taken = n; break;   // BMI
    case 0x90: taken = !c; break;  // BCC
    case 0xB0: taken = c; break;   // BCS
    case 0xD0: taken = !z; break;  // BNE
    case 0xF0: taken = z; break;   // BEQ
    default: return Spin{};
  }
  if (!taken) return Spin{};
  spin.branch_cycles = static_cast<uint8_t>(spc700_cycle_table[branch_op] + 2);
  spin.period = static_cast<uint8_t>(spc700_cycle_table[op] + spin.branch_cycles);
  return spin;
}

// Whole passes of `spin` that can be counted at once from an instruction
// start, ending by `end`: each must read what the first reads, so they start
// before the next queued write falls due (a port loop) or no later than the
// clock of its timer's next tick (a timer loop). The prescalers are exact.
uint64_t spin_passes(const Apu* apu, const Spin& spin, uint64_t end) {
  const uint64_t now = apu->cycle_count;
  uint64_t k = (end - now) / spin.period;
  if (spin.source == kSpinPort && apu->queue_read != apu->queue_write) {
    const uint64_t due = apu->port_queue[apu->queue_read & (kApuPortQueueSize - 1)].time;
    const uint64_t before = due > now ? (due - now + spin.period - 1) / spin.period : 0;
    if (before < k) k = before;
  } else if (spin.source == kSpinTimer && apu->timers[spin.index].enabled) {
    const uint64_t upto = apu->timers[spin.index].prescaler / spin.period + 1u;
    if (upto < k) k = upto;
  }
  return k;
}

// Runs clocks until cycle_count reaches `end`, an instruction at a time: the
// clock an instruction starts on applies the due writes and runs it, then
// that clock and the rest of the instruction's clocks do the S-DSP, timer and
// queue work that falls on them.
//
// Between events only the clock counts move: the next event's clock is
// worked out after each one (and again when an instruction writes the timer
// enables), and the prescalers are brought up to the present only when
// something needs them (while the timers are quiet, not even at events).
void run_to(Apu* apu, uint64_t end) {
  Spc700* const spc = apu->spc;
  uint64_t counted = apu->cycle_count;  // the prescalers are exact at this clock
  const auto catch_up_prescalers = [&] {
    count_prescalers(apu, apu->cycle_count - counted);
    counted = apu->cycle_count;
  };
  bool quiet = timers_quiet(apu);
  // The processor-free clocks of an instruction (or of counted wait-loop
  // passes) with their events; then the next event's clock.
  uint64_t event_at = 0;
  const auto run_free = [&](uint64_t clocks) {
    if (quiet) {
      run_free_clocks_timers_quiet(apu, clocks);
    } else {
      catch_up_prescalers();
      run_processor_free_clocks(apu, clocks);
      counted = apu->cycle_count;
    }
    event_at = apu->cycle_count + clocks_to_event(apu, 32);
  };
  event_at = apu->cycle_count + clocks_to_event(apu, 32);
  // Looked for where a run starts and after each jump a few bytes back.
  bool look_for_spin = true;
  while (apu->cycle_count < end) {
    uint64_t n;
    if (apu->opcode_countdown == 0) {
      if (apu->cycle_count >= event_at) apply_due_writes(apu);  // writes fall due on event clocks
      if (spc->stopped) {
        // A stopped processor answers "1 clock" on every clock and does
        // nothing else: every clock up to the end is processor-free.
        spc->last_cycles = 0;
        n = end - apu->cycle_count;
      } else {
        if (look_for_spin) {
          look_for_spin = false;
          const Spin spin = find_spin(apu);
          if (spin.period != 0) {
            if (!quiet) catch_up_prescalers();
            const uint64_t passes = spin_passes(apu, spin, end);
            if (passes != 0) {
              if (spin.source == kSpinPort) audiodiag_note_spc_port_read_repeats(spin.index, passes);
              spc->last_cycles = spin.branch_cycles;
              run_free(passes * spin.period);
              look_for_spin = true;
              continue;
            }
          }
        }
        const uint16_t pc = spc->pc;
        n = spc700_step(spc);
        // A wait loop's branch goes back to itself or to the instruction
        // before it, two or three bytes back.
        look_for_spin = static_cast<uint16_t>(pc - spc->pc) <= 3;
        if (apu->control_written) {
          // $F1 may have switched a timer on or off: its ticks become events
          // or stop being ones.
          apu->control_written = 0;
          catch_up_prescalers();
          quiet = timers_quiet(apu);
          event_at = apu->cycle_count + clocks_to_event(apu, 32);
        }
      }
    } else {
      n = apu->opcode_countdown;
    }
    uint64_t run = end - apu->cycle_count;
    if (run > n) run = n;
    if (apu->cycle_count + run <= event_at) {
      apu->clock_counter += static_cast<uint32_t>(run);
      apu->cycle_count += run;
    } else {
      run_free(run);
    }
    apu->opcode_countdown = static_cast<uint8_t>(n - run);
  }
  catch_up_prescalers();
}

}  // namespace

void apu_cycle(Apu* apu) { one_clock(apu); }

void apu_run_cycles(Apu* apu, uint64_t n) { run_to(apu, apu->cycle_count + n); }

bool apu_run_until(Apu* apu, uint64_t caller_time, int32_t budget) {
  if (!apu->time_based) return true;
  if (caller_time < apu->caller_base) return true;
  uint64_t goal = caller_time - apu->caller_base + apu->apu_base;
  if (apu->last_queued_time > goal) goal = apu->last_queued_time;
  uint64_t left = budget > 0 ? static_cast<uint64_t>(budget) : 0;
  for (;;) {
    const bool due = apu->queue_read != apu->queue_write &&
                     apu->port_queue[apu->queue_read & (kApuPortQueueSize - 1)].time <= goal;
    if (apu->cycle_count >= goal && !due) return true;
    if (left == 0) return false;
    // Below the goal every clock up to it runs anyway (budget permitting);
    // at or past it, one more clock applies the due write.
    uint64_t n = apu->cycle_count < goal ? goal - apu->cycle_count : 1;
    if (n > left) n = left;
    run_to(apu, apu->cycle_count + n);
    left -= n;
  }
}

bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t caller_time) {
  if (apu->queue_write - apu->queue_read >= kApuPortQueueSize) return false;
  if (!apu->time_based || caller_time < apu->last_caller_time) {
    apu->caller_base = caller_time;
    apu->apu_base = apu->cycle_count;
    apu->time_based = 1;
  }
  uint64_t a = caller_time - apu->caller_base + apu->apu_base;
  if (a < apu->cycle_count) {
    // The APU has already run past the mapped time: re-base onto its present.
    apu->caller_base = caller_time;
    apu->apu_base = apu->cycle_count;
    a = apu->cycle_count;
  }
  if (a < apu->last_queued_time) a = apu->last_queued_time;
  PortWrite& w = apu->port_queue[apu->queue_write & (kApuPortQueueSize - 1)];
  w.time = a;
  w.port = port & 3;
  w.value = value;
  apu->queue_write += 1;
  apu->last_queued_time = a;
  apu->last_caller_time = caller_time;
  return true;
}
