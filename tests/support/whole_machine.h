#pragma once
// Set-up and release of the whole machine for tests that build it with
// runtime_init: the process starts clean (runtime_reset_process_state), the
// machine starts with its start-up report kept off the test's output, and it
// is destroyed afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/snes.h"
#include "runtime/runtime.h"
#include "seams/test_seams.h"

inline void whole_machine_clean() { runtime_reset_process_state(); }

inline void whole_machine_release() {
  snes_destroy(snes);
  snes = nullptr;
  whole_machine_clean();
}

inline Snes* whole_machine_start(const std::vector<uint8_t>& rom) {
  testing::internal::CaptureStderr();
  Snes* machine = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  testing::internal::GetCapturedStderr();
  return machine;
}
