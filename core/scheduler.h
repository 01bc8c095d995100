#pragma once
// Frame scheduler and per-frame entry.

#include <cstdint>

// Frames completed, incremented by run_frame.
extern int32_t snes_frames;
