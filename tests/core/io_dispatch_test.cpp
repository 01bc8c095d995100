// I/O dispatch: APU port time stamps, the order of port writes and read
// synchronisation, 16-bit port and VRAM accesses, the APU cycle runner,
// MEMSEL/HDMAEN shadows and the $2137 catch-up.
#include <gtest/gtest.h>

#include <string>

#include "snes_test_machine.h"

namespace {

class IoDispatch : public SnesTestMachine {
 protected:
  Apu* apu() { return machine_->apu; }
  const PortWrite& queued(uint32_t i) { return apu()->port_queue[(apu()->queue_read + i) & (kApuPortQueueSize - 1)]; }
};

TEST_F(IoDispatch, GuestTime) {
  struct Case {
    int32_t frames;
    uint64_t elapsed;
    uint64_t expected;
  };
  const Case cases[] = {
      {0, 0, 0},
      {10, 178684, 10 * 17088 + 8544},
      {0, 357367, 17087},
      {3, 400000, 3 * 17088 + 17087},  // past the frame's end: held at its last cycle
      {2, 357368, 2 * 17088 + 17087},
      {7, 21, 7 * 17088 + 1},
      {1000000, 1, 17088000000ull},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    machine_->snes_frames = c.frames;
    machine_->frame_start_clock = 5000000;
    cpu.master_clock = machine_->frame_start_clock + c.elapsed;
    EXPECT_EQ(apu_guest_time(), c.expected) << c.frames << " " << c.elapsed;
  }
  // A clock behind the frame start counts as past the frame's end.
  machine_->snes_frames = 4;
  cpu.master_clock = machine_->frame_start_clock - 1;
  EXPECT_EQ(apu_guest_time(), 4 * 17088u + 17087);
}

TEST_F(IoDispatch, PortWritesAreStampedAndQueued) {
  machine_->snes_frames = 10;
  machine_->frame_start_clock = 1000;
  cpu.master_clock = 1000 + 178684;
  bus_write8(&cpu, 0x00, 0x2141, 0x99);
  ASSERT_EQ(apu_queue_pending(apu()), 1u);
  EXPECT_EQ(queued(0).port, 1);
  EXPECT_EQ(queued(0).value, 0x99);
  EXPECT_EQ(apu()->last_caller_time, 179424u);
  // Every mirror of the four ports in $2140-$217F.
  cpu.master_clock += 2100;  // 100 APU cycles later
  bus_write8(&cpu, 0x80, 0x217E, 0x55);
  ASSERT_EQ(apu_queue_pending(apu()), 2u);
  EXPECT_EQ(queued(1).port, 2);
  EXPECT_EQ(apu()->last_caller_time, 179524u);
  EXPECT_EQ(queued(1).time - queued(0).time, 100u);
  // Nothing has reached the SPC700's side yet.
  EXPECT_EQ(apu()->port_in[1], 0);
  EXPECT_EQ(apu()->cycle_count, 0u);
}

TEST_F(IoDispatch, SixteenBitPortWriteWritesTheHighPortFirst) {
  io_write16(0x2140, 0x1234);
  ASSERT_EQ(apu_queue_pending(apu()), 2u);
  EXPECT_EQ(queued(0).port, 1);
  EXPECT_EQ(queued(0).value, 0x12);
  EXPECT_EQ(queued(1).port, 0);
  EXPECT_EQ(queued(1).value, 0x34);
  EXPECT_EQ(queued(0).time, queued(1).time);
  // $2143: port 0 (the next address, $2144) first, then port 3.
  bus_write16(&cpu, 0x00, 0x2143, 0xABCD);
  ASSERT_EQ(apu_queue_pending(apu()), 4u);
  EXPECT_EQ(queued(2).port, 0);
  EXPECT_EQ(queued(2).value, 0xAB);
  EXPECT_EQ(queued(3).port, 3);
  EXPECT_EQ(queued(3).value, 0xCD);
}

TEST_F(IoDispatch, PortReadRunsTheApuUpToTheWrite) {
  cpu.master_clock = 5000;
  const uint64_t t0 = apu_guest_time();
  bus_write8(&cpu, 0x00, 0x2142, 0x7B);
  EXPECT_EQ(apu()->port_in[2], 0);
  // A read at the same guest time returns only after the write has landed.
  apu()->port_out[2] = 0x3C;
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x2142), 0x3C);
  EXPECT_EQ(apu_queue_pending(apu()), 0u);
  EXPECT_EQ(apu()->port_in[2], 0x7B);
  EXPECT_GE(apu()->cycle_count, 1u);
  // A later read runs the APU to the read's own time.
  cpu.master_clock += 20910;  // about 1000 APU cycles
  bus_read8(&cpu, 0x00, 0x2140);
  EXPECT_EQ(apu()->cycle_count, apu_guest_time() - t0);  // the write was made at APU time 0
  EXPECT_GT(apu()->cycle_count, 990u);
}

TEST_F(IoDispatch, SixteenBitPortReads) {
  for (int p = 0; p < 4; ++p) apu()->port_out[p] = static_cast<uint8_t>(0x10 + p);
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x2140), 0x1110);
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x2142), 0x1312);
  EXPECT_EQ(cpu.open_bus, 0x13);
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x2143), 0x1013);  // port 3 pairs with port 0
  EXPECT_EQ(cpu.open_bus, 0x10);
  EXPECT_EQ(bus_read16(&cpu, 0x80, 0x217D), 0x1211);
  // A 16-bit read of other registers is two byte reads.
  bus_write8(&cpu, 0x00, 0x4202, 3);
  bus_write8(&cpu, 0x00, 0x4203, 100);
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x4216), 300);
  EXPECT_EQ(apu_port_read16(0x4216), 300);
}

TEST_F(IoDispatch, FullQueueNeverDropsAWrite) {
  for (uint32_t i = 0; i < kApuPortQueueSize; ++i) {
    io_write(0x2140, static_cast<uint8_t>(i));
    cpu.master_clock += 21;
  }
  ASSERT_EQ(apu_queue_pending(apu()), kApuPortQueueSize);
  EXPECT_EQ(apu()->cycle_count, 0u);
  io_write(0x2141, 0xEE);
  // The writer ran the APU until the oldest write was applied.
  EXPECT_EQ(apu_queue_pending(apu()), kApuPortQueueSize);
  EXPECT_GE(apu()->cycle_count, 1u);
  EXPECT_EQ(apu()->port_in[0], 0x00);
  EXPECT_EQ(queued(kApuPortQueueSize - 1).port, 1);
  EXPECT_EQ(queued(kApuPortQueueSize - 1).value, 0xEE);
}

TEST_F(IoDispatch, RunApuDrainsTheAccumulator) {
  struct Case {
    double owed;
    uint64_t runs;
    double left;
  };
  for (const Case& c : {Case{12345.6, 10000, 0.0}, Case{9999.75, 9999, 0.75}, Case{10000.0, 10000, 0.0},
                        Case{0.5, 0, 0.5}, Case{-3.0, 0, 0.0}, Case{41.0, 41, 0.0}}) {
    const uint64_t before = apu()->cycle_count;
    machine_->apu_cycle_accumulator = c.owed;
    snes_run_apu(machine_);
    EXPECT_EQ(apu()->cycle_count - before, c.runs) << c.owed;
    EXPECT_DOUBLE_EQ(machine_->apu_cycle_accumulator, c.left) << c.owed;
  }
}

TEST_F(IoDispatch, PortWritesOutsideGuestClockModeLandAtOnce) {
  io_state.guest_clock_mode = 0;
  machine_->interp_stepping = true;  // no touch budget while the interpreter steps
  machine_->apu_cycle_accumulator = 50.0;
  io_write(0x2143, 0x66);
  EXPECT_EQ(apu()->port_in[3], 0x66);
  EXPECT_EQ(apu_queue_pending(apu()), 0u);
  EXPECT_EQ(apu()->cycle_count, 50u);
  machine_->apu_cycle_accumulator = 7.0;
  apu()->port_out[1] = 0x21;
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x2141), 0x21);
  EXPECT_EQ(apu()->cycle_count, 57u);
}

TEST_F(IoDispatch, TouchModeGrantsCyclesByPortTraffic) {
  io_state.guest_clock_mode = 0;
  bus_state.apu_touch_counter = 7 * 256;
  io_state.apu_touch_prev = 0;
  cpu.master_clock = 123456;
  io_write(0x2140, 0x01);  // 2 x 1792 / 7 = 512 cycles
  EXPECT_EQ(apu()->cycle_count, 512u);
  EXPECT_EQ(io_state.apu_touch_prev, 7u * 256);
  EXPECT_EQ(io_state.apu_last_sync_clock, 123456u);
  bus_state.apu_touch_counter += 256;
  apu_port_read_sync();  // 2 x 256 / 7 = 73.14...
  EXPECT_EQ(apu()->cycle_count, 512u + 73);
  EXPECT_NEAR(machine_->apu_cycle_accumulator, 512.0 / 7.0 - 73.0, 1e-9);
}

TEST_F(IoDispatch, GuestClockSyncTimeOutIsReported) {
  io_write(0x2140, 1);           // fixes the time base at APU time 0
  machine_->snes_frames = 100;             // 1708800 APU cycles later: more than one budget
  io_write(0x2140, 2);
  testing::internal::CaptureStderr();
  bus_read8(&cpu, 0x00, 0x2140);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[apu] CPU-port guest-clock sync timed out\n");
  EXPECT_EQ(apu()->cycle_count, static_cast<uint64_t>(kApuSyncBudget));
}

TEST_F(IoDispatch, UnmappedRegistersReadOpenBus) {
  load_cart(cart_type_lorom, patterned_rom(0x80000), 0);
  wram_[0x20] = 0xC7;
  bus_read8(&cpu, 0x00, 0x0020);
  for (uint16_t a : {0x2000, 0x2007, 0x20FF, 0x2181, 0x2200, 0x3000, 0x32FF, 0x4000, 0x4015, 0x4100, 0x4220,
                     0x4380, 0x5FFF}) {
    EXPECT_EQ(bus_read8(&cpu, 0x00, a), 0xC7) << std::hex << a;
  }
  EXPECT_EQ(io_read(0x3000, 0x19), 0x19);
}

TEST_F(IoDispatch, MemselAndHdmaenShadows) {
  bus_write8(&cpu, 0x00, 0x420D, 0xFF);
  EXPECT_EQ(io_state.memsel_fast, 1);
  bus_write8(&cpu, 0x80, 0x420D, 0xFE);
  EXPECT_EQ(io_state.memsel_fast, 0);
  bus_write8(&cpu, 0x00, 0x420C, 0x05);
  EXPECT_EQ(io_state.hdma_enable_shadow, 0x05);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(machine_->dma->channels[c].hdma_active, (0x05 >> c) & 1) << c;
  // A reset of the machine keeps both.
  snes_reset(machine_, true);
  EXPECT_EQ(io_state.hdma_enable_shadow, 0x05);
  bus_write8(&cpu, 0x00, 0x420D, 0x01);
  snes_reset(machine_, true);
  EXPECT_EQ(io_state.memsel_fast, 1);
}

TEST_F(IoDispatch, SerialJoypadThroughTheDispatch) {
  machine_->pad[0] = 0x0005;
  io_write(0x4016, 1);
  io_write(0x4016, 0);
  EXPECT_EQ(io_read(0x4016, 0), 1);
  EXPECT_EQ(io_read(0x4016, 0), 0);
  EXPECT_EQ(io_read(0x4016, 0), 1);
  EXPECT_EQ(io_read(0x4017, 0), 0);
  // $4017 writes go nowhere.
  io_write(0x4017, 1);
  EXPECT_EQ(machine_->serial_strobe, 0);
}

TEST_F(IoDispatch, SixteenBitVramStore) {
  Ppu* ppu = machine_->ppu;
  struct Case {
    uint8_t vmain;
    uint16_t step;
  };
  for (const Case& c : {Case{0x00, 1}, Case{0x80, 1}, Case{0x01, 32}, Case{0x82, 128}, Case{0x0C, 1}}) {
    bus_write8(&cpu, 0x00, 0x2115, c.vmain);
    bus_write16(&cpu, 0x00, 0x2116, 0x1234);
    bus_write16(&cpu, 0x00, 0x2118, 0xABCD);
    // The whole word at the address as set (no remapping), one step.
    EXPECT_EQ(ppu->vram[0x1234], 0xABCD) << int(c.vmain);
    EXPECT_EQ(ppu->vram_addr, 0x1234 + c.step) << int(c.vmain);
    ppu->vram[0x1234] = 0;
  }
  // A byte store still follows VMAIN.
  bus_write8(&cpu, 0x00, 0x2115, 0x80);
  bus_write16(&cpu, 0x00, 0x2116, 0x0100);
  bus_write8(&cpu, 0x00, 0x2118, 0x11);
  EXPECT_EQ(ppu->vram_addr, 0x0100);
  bus_write8(&cpu, 0x00, 0x2119, 0x22);
  EXPECT_EQ(ppu->vram_addr, 0x0101);
  EXPECT_EQ(ppu->vram[0x0100], 0x2211);
}

TEST_F(IoDispatch, CounterLatchCatchesTheBeamUp) {
  bus_write8(&cpu, 0x00, 0x4209, 5);
  bus_write8(&cpu, 0x00, 0x420A, 0);
  bus_write8(&cpu, 0x00, 0x4200, 0x20);
  machine_->catch_up_mark = cpu.master_clock;
  cpu.master_clock += 10 * kMasterCyclesPerLine + 100;
  EXPECT_EQ(machine_->irq_flag, 0);
  bus_read8(&cpu, 0x00, 0x2137);
  EXPECT_EQ(machine_->vpos, 10);
  EXPECT_EQ(machine_->hpos, 100);
  EXPECT_EQ(machine_->irq_flag, 1);
  EXPECT_EQ(machine_->catch_up_mark, cpu.master_clock);
  EXPECT_EQ(machine_->ppu->latched_v, 10);
  EXPECT_EQ(machine_->ppu->latched_h, 25);
  // Other PPU reads do not move the beam.
  cpu.master_clock += 1000;
  bus_read8(&cpu, 0x00, 0x213F);
  EXPECT_EQ(machine_->hpos, 100);
}

TEST_F(IoDispatch, WorkRamPortThroughTheDispatch) {
  bus_write8(&cpu, 0x00, 0x2181, 0x00);
  bus_write8(&cpu, 0x00, 0x2182, 0x30);
  bus_write8(&cpu, 0x00, 0x2183, 0x01);
  bus_write16(&cpu, 0x00, 0x2180, 0x0201);  // $2180 then $2181
  EXPECT_EQ(wram_[0x13000], 0x01);
  EXPECT_EQ(machine_->wram_port_addr, 0x13002u);
}

}  // namespace
