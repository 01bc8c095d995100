/*
 * Storage for the two frame globals, both starting at zero.
 */
#include "core/scheduler.h"

int32_t snes_frames = 0;
uint64_t frame_start_clock = 0;
