#pragma once
// The timing catch-up of a bridge run after each interpreted instruction:
// the instruction's master cycles on the clock, the H/V position, the
// coprocessor and the APU's pending cycles brought to the new time, and the
// CPU's IRQ input as it stands afterwards.
//
// Most steps stay in work RAM and ROM and can change none of it but the
// time: for them the upkeep comes to recording the put-off H/V time and
// adding the APU's pending cycles, as long as the clock stays short of the
// next H/V interrupt and of the APU's flush (quiet_until).

#include <cstdint>

#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_internal.h"

// The step's master cycles: its accesses' charge, plus 6 for each CPU cycle
// that no access covers. The step counts at least one CPU cycle. Returns the
// master cycles added to the clock.
[[gnu::always_inline]] inline uint64_t bridge_charge_step(CpuState* cpu, uint32_t n) {
  if (n < 1) n = 1;
  cpu->cycles += n;
  const uint64_t extra = ibr_step.charge + (n > ibr_step.access_count ? 6ull * (n - ibr_step.access_count) : 0);
  cpu->master_clock += extra;
  cpu->block_start_clock = cpu->master_clock;
  return extra;
}

// The H/V catch-up after each instruction, put off while nothing can see it
// (core/snes.h): quiet_until is the clock up to which no H/V interrupt can
// fall, taken again whenever an access left work RAM and ROM (it may have
// set the interrupt registers) and after every catch-up.
struct HvCatchUp {
  Snes* s;
  bool later;        // the cartridge does not clock its coprocessor by the mark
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

// kChecks: the run has checks to make (interp/bridge_trace.h); every step
// then takes the full upkeep and looks at the IRQ input again.
template <bool kChecks>
struct BridgeUpkeep {
  static constexpr uint64_t apu_flush_at = 4096;  // pending master cycles

  HvCatchUp hv;
  bool sa1_drops_apu;  // the APU's pending cycles are dropped (ibr_apu_cycles_dropped)
  // bridge_irq_pending(), taken again whenever it may have changed: after an
  // access that left work RAM and ROM, a catch-up, a coprocessor's steps or
  // other code.
  bool irq_line;
  // The last clock up to which a step that stays in work RAM and ROM needs
  // of the upkeep only the put-off H/V time and the APU's pending cycles:
  // the catch-up is the run's own (no coprocessor, no checks), no H/V
  // interrupt can fall and the APU is not due (0: every step takes the full
  // upkeep). Taken again after every full upkeep and every bounce.
  uint64_t quiet_until;

  void start() {
    hv.start(snes);
    sa1_drops_apu = ibr_apu_cycles_dropped();
    irq_line = bridge_irq_pending();
    quiet_until = 0;
  }

  // Other code ran (a bounce): it may have changed the machine.
  void after_other_code() {
    hv.start(snes);
    irq_line = bridge_irq_pending();
    quiet_until = 0;
  }

  // Something outside the step looked at the machine (an opcode peek).
  void looked() { hv.pending_ours = false; }

  // After a step that added extra master cycles; left_memory: one of its
  // accesses left work RAM and ROM.
  [[gnu::always_inline]] void after_step(CpuState* cpu, uint64_t extra, bool left_memory) {
    if (!left_memory && cpu->master_clock <= quiet_until) {
      // What the full upkeep below comes to for such a step.
      hv.s->hv_pending_time = cpu->master_clock;
      bridge_state.apu_pending_cycles += extra;
      return;
    }
    if (Snes* s = snes) {
      if (s != hv.s) hv.start(s);
      const bool quiet = hv.after_step(cpu->master_clock, left_memory);
      if (hv.coprocessor) cart_sync_coprocessor(s->cart, cpu->master_clock);
      if (!quiet || kChecks) irq_line = bridge_irq_pending();
    } else {
      irq_line = false;
    }
    if (!sa1_drops_apu) {
      bridge_state.apu_pending_cycles += extra;
      if (bridge_state.apu_pending_cycles >= apu_flush_at) apu_flush_pending(cpu);
    }
    quiet_until = quiet_bound(cpu);
  }

 private:
  uint64_t quiet_bound(const CpuState* cpu) const {
    if (kChecks || sa1_drops_apu || !hv.pending_ours || hv.s != snes) return 0;
    const uint64_t apu_due = cpu->master_clock + (apu_flush_at - bridge_state.apu_pending_cycles);
    return hv.quiet_until < apu_due - 1 ? hv.quiet_until : apu_due - 1;
  }
};
