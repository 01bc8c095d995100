#pragma once
// Frame scheduler and per-frame entry.

#include <cstdint>

// Frames completed, incremented by run_frame.
extern int32_t snes_frames;
// master_clock at the start of the current frame, recorded by run_frame; the
// base of the APU port timing.
extern uint64_t frame_start_clock;
