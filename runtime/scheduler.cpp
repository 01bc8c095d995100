// The frame scheduler and the per-frame entry: run_frame, schedule_frame
// and the picture pass.
#include "runtime/scheduler.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "audio/apu.h"
#include "audio/audio_out.h"
#include "audio/audio_stats.h"
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/io.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "kit/routine_table.h"
#include "kit/watchdog.h"
#include "ppu/ppu.h"
#include "runtime/frame_trace.h"
#include "runtime/runtime.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

SchedulerState scheduler = scheduler_state_at_start();

namespace {

// Both bits of a pair pressed at once.
bool both(uint32_t w, uint32_t a, uint32_t b) { return (w & a) != 0 && (w & b) != 0; }

}  // namespace

uint32_t joypad_filter(uint32_t joypad) {
  // Bits 24-31 are dropped first. The loop then tests controller 1 at shift 0 and controller 2 at
  // shift 12.
  uint32_t w = joypad & 0xFFFFFF;
  for (int shift = 0; shift <= 12; shift += 12) {
    const uint32_t up = 0x10u << shift, down = 0x20u << shift;
    const uint32_t left = 0x40u << shift, right = 0x80u << shift;
    // Example: 0x0030 (Up and Down held) becomes 0. 0x0070 keeps only Left, 0x0040.
    if (both(w, up, down)) w &= ~(up | down);
    if (both(w, left, right)) w &= ~(left | right);
  }
  return w;
}

void push_interrupt_frame(CpuState* c, uint32_t pc24) {
  cpu_pack_p(c);
  const uint8_t bytes[4] = {static_cast<uint8_t>(pc24 >> 16), static_cast<uint8_t>(pc24 >> 8),
                            static_cast<uint8_t>(pc24), c->P};
  // In emulation mode (E=1) the loop starts at index 1, so the bank byte is not pushed. Native
  // example: S=$01FF writes the bank at $01FF, the high byte at $01FE, the low byte at $01FD and P
  // at $01FC, leaving S=$01FB.
  for (int i = c->E ? 1 : 0; i < 4; ++i) {
    bus_write8(c, 0x00, c->S, bytes[i]);
    c->S = static_cast<uint16_t>(c->S - 1);
  }
}

namespace {

// Enters an interrupt handler at `entry` as the console would, with the main
// program's resume address as the interrupted one.
int32_t run_interrupt(uint32_t entry) {
  push_interrupt_frame(&cpu, scheduler.resume_pc);
  // Interrupts are masked and decimal mode is cleared before P is packed again, the same way the
  // console enters a handler.
  cpu.I = 1;
  cpu.Df = 0;
  cpu_pack_p(&cpu);
  return interp_run_interrupt(&cpu, entry);
}

}  // namespace

void schedule_frame() {
  const bool first = scheduler.scheduler_started == 0;
  const bool trace = std::getenv("TORNIK_SCHED_TRACE") != nullptr;

  // Only the first frame finds the deadline at 0, so it starts one frame after the current clock.
  if (scheduler.frame_deadline == 0) scheduler.frame_deadline = cpu.master_clock + sched_frame_master_cycles;
  if (scheduler.frame_deadline <= cpu.master_clock) {
    const uint64_t behind = cpu.master_clock - scheduler.frame_deadline;
    // A late deadline skips whole frames until it is past the clock. Example: deadline 1000000 and
    // clock 1400000 gives behind 400000, which adds 2 × 357368 for a deadline of 1714736. A
    // deadline equal to the clock moves on by one frame.
    scheduler.frame_deadline += sched_frame_master_cycles * (1 + behind / sched_frame_master_cycles);
  }
  // The deadline is in force only while the frame's slices run; it goes back to 0 further down.
  lle_set_deadline(scheduler.frame_deadline);

  if (first) {
    // The first frame powers the CPU on and runs no NMI. It also serves no IRQ in the loop below.
    cpu_power_on(&cpu, wram);
    scheduler.scheduler_started = 1;
  } else if (snes->nmi_enable) {
    snes->nmi_flag = 1;
    const uint64_t t = cpu.master_clock;
    scheduler.lle_result = run_interrupt(sched_nmi_entry);
    if (trace)
      std::fprintf(stderr, "[sched] f=%d nmi=%llu pc=$%06x deadline=%llu\n", static_cast<int>(snes->snes_frames),
                   static_cast<unsigned long long>(cpu.master_clock - t), static_cast<unsigned>(scheduler.resume_pc),
                   static_cast<unsigned long long>(scheduler.frame_deadline));
  }

  // When lle_result is 0, no further main slices run in this frame or in later ones, until
  // something sets it again.
  while (scheduler.lle_result != 0 && cpu.master_clock < scheduler.frame_deadline) {
    const uint64_t t = cpu.master_clock;
    if (!first && bridge_irq_pending() && cpu.I == 0) {
      scheduler.lle_result = run_interrupt(sched_irq_entry);
      if (trace)
        std::fprintf(stderr, "[sched] f=%d irq=%llu pc=$%06x\n", static_cast<int>(snes->snes_frames),
                     static_cast<unsigned long long>(cpu.master_clock - t), static_cast<unsigned>(scheduler.resume_pc));
      // Serving an IRQ goes straight back to the loop test, so the clock and lle_result are
      // checked again before the main program resumes.
      continue;
    }
    scheduler.lle_result = interp_run_scheduled(&cpu, scheduler.resume_pc);
    // The main program resumes where the interpreter left it, and NMI and IRQ frames push this
    // address.
    scheduler.resume_pc = bridge_exit_pc();
    if (trace)
      std::fprintf(stderr, "[sched] f=%d main=%llu resume=$%06x irq=%d\n", static_cast<int>(snes->snes_frames),
                   static_cast<unsigned long long>(cpu.master_clock - t), static_cast<unsigned>(scheduler.resume_pc),
                   snes->irq_flag ? 1 : 0);
    // A main slice ends the frame's work unless it stopped for an IRQ (the
    // H/V line or a coprocessor's: every source the slice stops for is
    // served, or a held line would stop each slice after one instruction).
    if (!(bridge_irq_pending() && cpu.I == 0)) break;
  }

  lle_set_deadline(0);
  // A frame whose work ended early jumps the clock to the deadline, and snes_catch_up brings the
  // rest of the machine to the same time.
  if (cpu.master_clock < scheduler.frame_deadline) {
    cpu.master_clock = scheduler.frame_deadline;
    snes_catch_up(snes, scheduler.frame_deadline);
  }
  // The next frame's deadline is already set, so the next call normally skips the two adjustments
  // above.
  scheduler.frame_deadline += sched_frame_master_cycles;
}

int run_frame(uint32_t joypad) {
  io_state.guest_clock_mode = 1;
  const uint32_t w = joypad_filter(joypad);
  // Each controller gets its 12 bits: bits 0-11 go to pad[0] and bits 12-23 to pad[1].
  snes->pad[0] = static_cast<uint16_t>(w & 0xFFF);
  snes->pad[1] = static_cast<uint16_t>((w >> 12) & 0xFFF);
  snes->frame_start_clock = cpu.master_clock;
  watchdog_frame_start();

  // The frame watchdog longjmps back here (value 1) from inside the
  // schedule; everything the schedule was running is abandoned and the frame
  // ends with its usual tail.
  if (setjmp(watchdog_return_point) == 0) {
    const GameDescriptor* d = registered_game();
    if (d != nullptr && d->schedule_frame != nullptr)
      d->schedule_frame();
    else
      schedule_frame();
  } else {
    // The abandoned run may have left the interpreter bridge part-way through, so it is reset
    // before the frame's tail.
    interp_bridge_reset();
  }

  if (scheduler.frame_hook != nullptr) scheduler.frame_hook(snes->snes_frames, wram);
  ppu_heartbeat(snes->snes_frames, cpu.wram, cpu.S);
  frame_trace_after_schedule(wram, snes->apu);
  // The hook, heartbeat and traces see the count before this frame is added.
  snes->snes_frames += 1;

  Apu* apu = snes->apu;
  audiodiag_set_phase(1);
  const uint64_t c0 = apu->cycle_count;
  // The target is absolute: after the first frame it is 1 × 17088 APU cycles, after the second
  // 34176, and so on. A false result means the budget of 0x100000 steps ran out first.
  const bool ok = apu_run_until(apu, static_cast<uint64_t>(snes->snes_frames) * sched_frame_apu_cycles,
                                sched_apu_frame_budget);
  audiodiag_add_apu_cycles(1, apu->cycle_count - c0);
  audiodiag_set_phase(0);
  if (!ok) std::fputs("[apu] frame-boundary guest-clock sync timed out\n", stderr);

  frame_trace_fps_line(snes->snes_frames);
  return 0;
}

void render_frame() {
  Ppu* ppu = snes->ppu;
  Dma* dma = snes->dma;
  ppu_set_extra_columns(ppu, 0);
  dma_enable_channels(dma, io_state.hdma_enable_shadow, true);

  // The channels that take part are decided once, at the picture's start.
  HdmaLineState lines[8];
  int active = 0;
  // Active channels are packed into lines[0..active), so the per-line loop touches only those.
  for (int ch = 0; ch < 8; ++ch) {
    if (!dma->channels[ch].hdma_active) continue;
    hdma_channel_start(&lines[active], &dma->channels[ch]);
    ++active;
  }
  for (int line = 0; line < sched_picture_lines; ++line) {
    ppu_run_line(ppu, line);
    for (int i = 0; i < active; ++i) hdma_line_step(&lines[i]);
  }
  ppu_latch_overscan(ppu);
  ppu_start_vblank(ppu);
}

int32_t current_lle_result() { return scheduler.lle_result; }
uint32_t current_resume_pc() { return scheduler.resume_pc; }

#if defined(TORNIK_TEST_SEAMS)
void scheduler_reset_state() {
  if (snes != nullptr) {
    snes->snes_frames = 0;
    snes->frame_start_clock = 0;
  }
  // The state goes back to resume_pc at the main entry, lle_result 1, deadline 0, not started and
  // no frame hook.
  scheduler = scheduler_state_at_start();
}

void runtime_reset_process_state() {
  core_reset_process_state();
  kit_reset_process_state();
  routine_restore_bodies(routine_sources, routine_sources_count);
  interp_reset_process_state();
  scheduler_reset_state();
  frame_trace_reset();
  audiodiag_clear();
  audio_output_reset();
  if (snes != nullptr) audio_output_set_source(snes->apu);
  ppu_diag_rearm();
}
#endif
