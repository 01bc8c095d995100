// Cx4 clocking: master cycles converted to Cx4 cycles with the remainder
// kept, and the chip's steps that spend them.
#include <algorithm>
#include <cstdio>

#include "coproc/cx4.h"
#include "coproc/hg51b.h"

namespace {

// Steps a synchronisation may take beyond the cycles it owes.
constexpr int64_t kStepSlack = 4096;

// The guard's message is printed once per process, whichever record trips it.
uint32_t guard_trips = 0;

// Nothing requested, nothing running: owed cycles would only be waited away.
bool is_idle(const Cx4State* cx4) {
  return !cx4->cache_enable && !cx4->dma_enable && cx4->bus_pending == 0 && cx4->halt && !cx4->lock &&
         !cx4->suspend_enable;
}

// A one-cycle wait of a state that the wait does not change (locked, suspended
// without end, halted). Without a bus access to advance, the run of such
// steps up to the end of the owed cycles or of the allowance is taken at once:
// the same cycles, the same steps, the same end.
void wait_one_cycle_steps(Cx4State* cx4, int64_t* allowance) {
  if (cx4->bus_enable) {
    hg51b_wait(cx4, 1);
    return;
  }
  const int64_t steps = std::min(cx4->pending_cycles, *allowance + 1);
  cx4->pending_cycles -= steps;
  *allowance -= steps - 1;
}

void fetch_and_execute(Cx4State* cx4) {
  if (!cx4_cache_load(cx4)) {
    hg51b_halt(cx4);
    return;
  }
  const uint16_t word = cx4->program_cache[cx4->cache_page][cx4->pc];
  hg51b_advance_pc(cx4);
  hg51b_wait(cx4, 1);
  ++cx4->instructions;
  hg51b_execute(cx4, word);
}

void step(Cx4State* cx4, int64_t* allowance) {
  if (cx4->lock) {
    wait_one_cycle_steps(cx4, allowance);
  } else if (cx4->suspend_enable) {
    if (cx4->suspend_duration != 0) {
      hg51b_wait(cx4, cx4->suspend_duration);
      cx4->suspend_enable = 0;
      cx4->suspend_duration = 0;
    } else {
      wait_one_cycle_steps(cx4, allowance);
    }
  } else if (cx4->cache_enable) {
    cx4_cache_load(cx4);
  } else if (cx4->dma_enable) {
    cx4_dma(cx4);
  } else if (cx4->halt) {
    wait_one_cycle_steps(cx4, allowance);
  } else {
    fetch_and_execute(cx4);
  }
}

}  // namespace

void cx4_sync(Cx4State* cx4, uint64_t now) {
  if (cx4 == nullptr || cx4->in_sync) return;
  const uint64_t last = cx4->last_master;
  cx4->last_master = now;
  if (now <= last) return;  // a clock that goes back only moves the reference

  const uint64_t t = (now - last) * cx4_clock_hz + cx4->clock_remainder;
  cx4->pending_cycles += static_cast<int64_t>(t / cx4_master_hz);
  cx4->clock_remainder = static_cast<uint32_t>(t % cx4_master_hz);
  if (cx4->pending_cycles <= 0) return;
  if (is_idle(cx4)) {
    cx4->pending_cycles = 0;  // idle time is not banked
    return;
  }

  cx4->in_sync = 1;
  int64_t allowance = cx4->pending_cycles + kStepSlack;
  while (allowance > 0) {
    --allowance;
    step(cx4, &allowance);
    if (cx4->pending_cycles <= 0) break;
  }
  if (allowance == 0) {
    if (guard_trips++ == 0)
      std::fputs("[cx4] sync guard tripped \xE2\x80\x94 Cx4 is not converging\n", stderr);
    cx4->pending_cycles = 0;
  }
  cx4->in_sync = 0;
}
