#include "core/scheduler.h"

int32_t snes_frames = 0;
