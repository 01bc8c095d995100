// The process state around a whole-machine run of the sound tests.
#include <cstdlib>

#include "core/snes.h"
#include "seams/test_seams.h"
#include "sound_test_support.h"

void sound_machine_setup() {
  static ScopedTempDir dir;
  setenv("QUORIX_TIER2_MANIFEST", dir.file("coverage.json").c_str(), 1);
  unsetenv("QUORIX_TIER2_JOURNAL");
  game_harness_clear_process_state();
}

void sound_machine_release() {
  snes_destroy(snes);
  snes = nullptr;
  game_harness_clear_process_state();
}
