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

inline unsigned timer_enables(const Apu* apu) {
  return apu->timers[0].enabled | apu->timers[1].enabled << 1 | apu->timers[2].enabled << 2;
}

// n clocks on which the processor does nothing more (it ran its instruction
// on the first, or is in the middle of one): due writes, S-DSP frames and
// timers as apu_cycle does them, the clocks between them counted at once.
inline void run_processor_free_clocks(Apu* apu, uint64_t n) {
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

// Runs clocks until cycle_count reaches `end`, an instruction at a time: the
// clock an instruction starts on applies the due writes and runs it, then
// that clock and the rest of the instruction's clocks do the S-DSP, timer and
// queue work that falls on them.
//
// Between events only the clock counts move: the next event's clock is
// worked out after each one (and again when an instruction switches a timer
// on or off), and the prescalers are brought up to the present only when
// something needs them.
void run_to(Apu* apu, uint64_t end) {
  Spc700* const spc = apu->spc;
  uint64_t counted = apu->cycle_count;  // the prescalers are exact at this clock
  const auto catch_up_prescalers = [&] {
    count_prescalers(apu, apu->cycle_count - counted);
    counted = apu->cycle_count;
  };
  uint64_t event_at = apu->cycle_count + clocks_to_event(apu, 32);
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
        const unsigned enables = timer_enables(apu);
        n = spc700_step(spc);
        if (timer_enables(apu) != enables) {
          catch_up_prescalers();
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
      catch_up_prescalers();
      run_processor_free_clocks(apu, run);
      counted = apu->cycle_count;
      event_at = apu->cycle_count + clocks_to_event(apu, 32);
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
