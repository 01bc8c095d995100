// The SPC700-side address space: IPL overlay, I/O registers, timers.

#include <gtest/gtest.h>

#include "audio/apu.h"
#include "audio/sdsp.h"
#include "tests/audio/apu_test_util.h"

namespace {

TEST(ApuRegisters, IplOverlayHidesAndShowsRamWrittenUnderIt) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  apu_spc_write(a, 0xFFC0, 0x12);  // written through to RAM while the ROM is visible
  apu_spc_write(a, 0xFFFF, 0x34);
  EXPECT_EQ(apu_spc_read(a, 0xFFC0), 0xCD);
  EXPECT_EQ(apu_spc_read(a, 0xFFFF), 0xFF);
  apu_spc_write(a, 0x00F1, 0x00);  // bit 7 clear hides the ROM
  EXPECT_EQ(a->ipl_visible, 0);
  EXPECT_EQ(apu_spc_read(a, 0xFFC0), 0x12);
  EXPECT_EQ(apu_spc_read(a, 0xFFFF), 0x34);
  EXPECT_EQ(apu_spc_read(a, 0xFFBF), 0x00);
  apu_spc_write(a, 0x00F1, 0x80);
  EXPECT_EQ(apu_spc_read(a, 0xFFC0), 0xCD);
}

TEST(ApuRegisters, ReadsOfTheRegisterPage) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  for (uint16_t r = 0xF0; r <= 0xFF; ++r) apu_spc_write(a, r, 0xA5);
  // Every value also lands in RAM, where the S-DSP and the traces see it.
  for (uint16_t r = 0xF0; r <= 0xFF; ++r) EXPECT_EQ(a->ram[r], 0xA5) << r;
  a->port_in[0] = 1;
  a->port_in[3] = 4;
  EXPECT_EQ(apu_spc_read(a, 0xF0), 0);
  EXPECT_EQ(apu_spc_read(a, 0xF1), 0);
  EXPECT_EQ(apu_spc_read(a, 0xF2), 0xA5);
  EXPECT_EQ(apu_spc_read(a, 0xF4), 1);
  EXPECT_EQ(apu_spc_read(a, 0xF7), 4);
  EXPECT_EQ(a->port_out[0], 0xA5);  // the SPC700 writes the other direction
  EXPECT_EQ(apu_spc_read(a, 0xF8), 0xA5);
  EXPECT_EQ(apu_spc_read(a, 0xF9), 0xA5);
  for (uint16_t r = 0xFA; r <= 0xFC; ++r) EXPECT_EQ(apu_spc_read(a, r), 0) << r;
  EXPECT_EQ(a->timers[1].target, 0xA5);
  // Only page 0 holds registers.
  a->ram[0x01F4] = 0x77;
  a->ram[0x01FD] = 0x66;
  EXPECT_EQ(apu_spc_read(a, 0x01F4), 0x77);
  EXPECT_EQ(apu_spc_read(a, 0x01FD), 0x66);
}

TEST(ApuRegisters, DspAddressAndDataPair) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  apu_spc_write(a, 0xF2, 0x0C);  // MVOLL
  apu_spc_write(a, 0xF3, 0x40);
  EXPECT_EQ(sdsp_read(a->dsp, 0x0C), 0x40);
  EXPECT_EQ(apu_spc_read(a, 0xF3), 0x40);
  // $80-$FF: writes reach nothing, reads mirror $00-$7F.
  apu_spc_write(a, 0xF2, 0x8C);
  apu_spc_write(a, 0xF3, 0x11);
  EXPECT_EQ(sdsp_read(a->dsp, 0x0C), 0x40);
  EXPECT_EQ(apu_spc_read(a, 0xF3), 0x40);
  EXPECT_EQ(apu_spc_read(a, 0xF2), 0x8C);
}

TEST(ApuRegisters, ControlClearsPortsAndRestartsTimers) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  for (int i = 0; i < 4; ++i) {
    a->port_in[i] = static_cast<uint8_t>(i + 1);
    a->port_out[i] = static_cast<uint8_t>(i + 9);
  }
  apu_spc_write(a, 0xF1, 0x10);
  EXPECT_EQ(a->port_in[0], 0);
  EXPECT_EQ(a->port_in[1], 0);
  EXPECT_EQ(a->port_in[2], 3);
  apu_spc_write(a, 0xF1, 0x30);
  EXPECT_EQ(a->port_in[2], 0);
  EXPECT_EQ(a->port_in[3], 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a->port_out[i], i + 9);

  // Only a 0-to-1 change of an enable bit clears divider and counter.
  ApuTimer& t0 = a->timers[0];
  apu_spc_write(a, 0xF1, 0x01);
  t0.counter = 7;
  t0.divider = 3;
  t0.prescaler = 50;
  apu_spc_write(a, 0xF1, 0x01);
  EXPECT_EQ(t0.counter, 7);
  EXPECT_EQ(t0.divider, 3);
  apu_spc_write(a, 0xF1, 0x00);
  EXPECT_EQ(t0.enabled, 0);
  EXPECT_EQ(t0.counter, 7);
  apu_spc_write(a, 0xF1, 0x01);
  EXPECT_EQ(t0.counter, 0);
  EXPECT_EQ(t0.divider, 0);
  EXPECT_EQ(t0.prescaler, 50);  // the prescaler keeps running
}

TEST(ApuRegisters, CounterReadClears) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  a->timers[0].counter = 9;
  a->timers[2].counter = 3;
  EXPECT_EQ(apu_spc_read(a, 0xFD), 9);
  EXPECT_EQ(apu_spc_read(a, 0xFD), 0);
  EXPECT_EQ(apu_spc_read(a, 0xFF), 3);
  EXPECT_EQ(a->timers[2].counter, 0);
  // Counters cannot be written.
  a->timers[1].counter = 5;
  apu_spc_write(a, 0xFE, 0x0F);
  EXPECT_EQ(a->timers[1].counter, 5);
}

// Counter steps seen over `clocks` clocks for a timer enabled from clock 0.
int counter_steps(int timer, uint8_t target, int clocks) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  apu_spc_write(a, static_cast<uint16_t>(0xFA + timer), target);
  apu_spc_write(a, 0xF1, static_cast<uint8_t>(1u << timer));
  int steps = 0;
  uint8_t last = 0;
  for (int i = 0; i < clocks; ++i) {
    apu_cycle(a);
    const uint8_t c = a->timers[timer].counter;
    if (c != last) {
      steps += 1;
      EXPECT_EQ(c, (last + 1) & 15) << "counter moves one step at a time";
      last = c;
    }
  }
  return steps;
}

TEST(ApuTimers, RatesAndTargets) {
  struct Case {
    int timer;
    uint8_t target;
    int clocks;
    int steps;
  };
  // The first prescaler tick falls on clock 0; then every 128 (timers 0, 1)
  // or 16 (timer 2) clocks; the counter steps every `target` ticks, 256 for 0.
  const Case cases[] = {
      {0, 1, 128 * 10, 10},        {1, 1, 128 * 10 + 1, 11}, {2, 1, 16 * 40, 40},
      {0, 4, 128 * 40, 10},        {2, 3, 16 * 30, 10},      {2, 0, 4096 * 3, 3},
      {2, 0, 8176, 1}, {2, 0, 8177, 2},  {0, 0, 128 * 256 * 2, 2}, {1, 255, 128 * 255, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(counter_steps(c.timer, c.target, c.clocks), c.steps)
        << "timer " << c.timer << " target " << int(c.target) << " clocks " << c.clocks;
  }
}

TEST(ApuTimers, CounterWrapsAtSixteen) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  apu_spc_write(a, 0xFC, 1);
  apu_spc_write(a, 0xF1, 0x04);
  for (int i = 0; i < 16 * 17; ++i) apu_cycle(a);
  // Ticks on clocks 0, 16, ..., 256: 17 steps, wrapped to 1.
  EXPECT_EQ(a->timers[2].counter, 1);
}

TEST(ApuTimers, DisabledTimerKeepsItsPrescalerRunning) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  apu_spc_write(a, 0xFA, 1);
  for (int i = 0; i < 200; ++i) apu_cycle(a);
  EXPECT_EQ(a->timers[0].counter, 0);
  EXPECT_EQ(a->timers[0].divider, 0);
  // Ticks came at clocks 0 and 128; the next one is at 256.
  EXPECT_EQ(a->timers[0].prescaler, 56);
  apu_spc_write(a, 0xF1, 0x01);
  for (int i = 0; i < 56; ++i) apu_cycle(a);
  EXPECT_EQ(a->timers[0].counter, 0);
  apu_cycle(a);  // clock 256
  EXPECT_EQ(a->timers[0].counter, 1);
}

TEST(ApuTimers, StoreToCounterClearsItButMovDpDpDoesNot) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  // MOV $FD,A reads its destination first: the counter clears.
  load_program(a, 0x0200, {0xC4, 0xFD});
  a->spc->a = 0x42;
  a->timers[0].counter = 6;
  apu_cycle(a);
  EXPECT_EQ(a->timers[0].counter, 0);
  EXPECT_EQ(a->ram[0xFD], 0x42);
  // MOV $FD,$10 does not read the destination.
  load_program(a, 0x0300, {0xFA, 0x10, 0xFD});
  a->ram[0x10] = 0x24;
  a->timers[0].counter = 6;
  apu_cycle(a);
  EXPECT_EQ(a->timers[0].counter, 6);
  EXPECT_EQ(a->ram[0xFD], 0x24);
}

}  // namespace
