#pragma once
// Helpers shared by the APU tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "audio/apu.h"
#include "audio/spc700.h"

struct ApuDeleter {
  void operator()(Apu* a) const { apu_destroy(a); }
};
using ApuPtr = std::unique_ptr<Apu, ApuDeleter>;

// A created and reset APU.
inline ApuPtr make_apu() {
  ApuPtr apu(apu_create());
  if (apu) apu_reset(apu.get());
  return apu;
}

// A reset APU whose processor is stopped, so that only the queue, the
// S-DSP and the timers act on its clocks.
inline ApuPtr make_quiet_apu() {
  ApuPtr apu = make_apu();
  if (apu) apu->spc->stopped = 1;
  return apu;
}

// Puts a program into RAM at `origin`, hides the IPL ROM and starts the
// processor there on the next clock.
inline void load_program(Apu* apu, uint16_t origin, std::initializer_list<uint8_t> bytes) {
  uint16_t at = origin;
  for (uint8_t b : bytes) apu->ram[at++] = b;
  apu->ipl_visible = 0;
  apu->spc->pc = origin;
  apu->spc->stopped = 0;
  apu->opcode_countdown = 0;
}
