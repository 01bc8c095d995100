#pragma once
// Frame scheduler and per-frame entry. The front-ends run the console one
// video frame at a time: run_frame with the frame's joypad word runs all CPU
// work of the frame, then render_frame draws its picture.
//
// run_frame hands the CPU work to the registered descriptor's schedule_frame,
// which divides the frame's 357368 master cycles as the console does: the NMI
// handler first, then slices of the main program, with IRQ handlers whenever
// the IRQ line is up. All three run on the interpreter floor, which bounces
// into recompiled routines. After the schedule come the PPU heartbeat, the
// per-frame traces, the frame count and the APU's run to the frame boundary.
//
// The frame watchdog may jump back into run_frame from any depth of the
// schedule (see kit/watchdog.h): nothing between run_frame and the
// interpreter keeps objects with destructors on its stack.

#include <cstdint>

struct CpuState;

// Fixed entries of the game's code: the reset code's main program, and the
// NMI and IRQ handlers (the cartridge's vectors are not read).
constexpr uint32_t sched_main_entry = 0x00FF81;
constexpr uint32_t sched_nmi_entry = 0x00FF8C;
constexpr uint32_t sched_irq_entry = 0x00FF88;
// One frame: 357368 master cycles (262 lines of 1364), 17088 APU cycles.
constexpr uint64_t sched_frame_master_cycles = 357368;
constexpr uint64_t sched_frame_apu_cycles = 17088;
// Step budget of the APU's run to the frame boundary.
constexpr int32_t sched_apu_frame_budget = 0x100000;
// Lines of one picture pass: line 0 starts the frame, 1-224 are drawn.
constexpr int sched_picture_lines = 225;

// ---- scheduler state (process-wide) ----
// The frame count and the frame's start clock are the machine's
// (Snes::snes_frames, Snes::frame_start_clock), kept by run_frame.
// Per-frame hook called after the schedule with (the frame count, work RAM).
// Nothing installs one.
using FrameHook = void (*)(int32_t frame, uint8_t* work_ram);

struct SchedulerState {
  // Master-clock time at which the current frame's slices stop; 0 before the
  // first frame.
  uint64_t frame_deadline;
  // Where the main program goes on (pc24); starts at sched_main_entry.
  uint32_t resume_pc;
  // Result of the scheduler's last interpreter run; starts at 1. Main slices
  // run only while it is non-zero (a run that bails returns 0).
  int32_t lle_result;
  // 1 once schedule_frame has run (the CPU has been powered on).
  uint8_t scheduler_started;
  FrameHook frame_hook;
};

// The state of a process that has run no frame yet.
constexpr SchedulerState scheduler_state_at_start() {
  SchedulerState s{};
  s.resume_pc = sched_main_entry;
  s.lle_result = 1;
  return s;
}

extern SchedulerState scheduler;

// ---- per-frame entry ----
// Runs all CPU work of one frame with the joypad word (bits 0-11 controller
// 1, bits 12-23 controller 2, bits 24-31 ignored). Always returns 0.
int run_frame(uint32_t joypad);
// The descriptor's scheduler; run_frame calls it through the descriptor.
void schedule_frame();
// Draws the frame into the buffer given to set_frame_buffer: lines 0-224 with
// one HDMA step of each active channel after every line.
void render_frame();

// Clears a pressed Up+Down or Left+Right pair of each controller and drops
// bits 24-31.
uint32_t joypad_filter(uint32_t joypad);
// Packs P and pushes an interrupt frame for pc24 at S in bank $00: the bank
// (native mode only), the high byte, the low byte and P, S -= 1 after each.
void push_interrupt_frame(CpuState* c, uint32_t pc24);

// Read-only views of the scheduler state for the front-ends.
int32_t current_lle_result();
uint32_t current_resume_pc();
