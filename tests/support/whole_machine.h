#pragma once
// Set-up and release of the whole machine for tests that build it with
// runtime_init: the CPU record, the scheduler's state and the HDMA enable
// shadow start clean, and the machine is destroyed afterwards.

#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "runtime/scheduler.h"

inline void whole_machine_clean() {
  cpu = CpuState{};
  scheduler_reset_state();
  hdma_enable_shadow = 0;
}

inline void whole_machine_release() {
  snes_destroy(snes);
  snes = nullptr;
  whole_machine_clean();
}
