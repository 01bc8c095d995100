// The process state around a whole-machine run of the sound tests.
#include <cstdlib>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "kit/routine_table.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "sound_test_support.h"

void sound_machine_setup() {
  static ScopedTempDir dir;
  setenv("QUORIX_TIER2_MANIFEST", dir.file("coverage.json").c_str(), 1);
  unsetenv("QUORIX_TIER2_JOURNAL");
  game_harness_clear_process_state();
  cpu = CpuState{};
  scheduler_reset_state();
}

void sound_machine_release() {
  snes_destroy(snes);
  snes = nullptr;
  bus_rom_base = nullptr;
  bus_sram = nullptr;
  bus_sram_size = 0;
  scheduler_reset_state();
  game_harness_clear_process_state();
  routine_restore_bodies(routine_sources, routine_sources_count);
  guest_clock_mode = 0;
  cpu = CpuState{};
}
