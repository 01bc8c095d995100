// CPU I/O registers of the machine record: reset values, multiply/divide,
// NMI/IRQ flags, the H/V timer, HVBJOY, joypads, WRIO and the work-RAM port.
#include <gtest/gtest.h>

#include "snes_test_machine.h"

namespace {

class SnesRegisters : public SnesTestMachine {
 protected:
  uint8_t rd(uint16_t a) { return bus_read8(&cpu, 0x00, a); }
};

TEST_F(SnesRegisters, ResetValues) {
  EXPECT_EQ(rd(0x4216), 0x01);
  EXPECT_EQ(rd(0x4217), 0xFE);
  EXPECT_EQ(rd(0x4214), 0x01);
  EXPECT_EQ(rd(0x4215), 0x01);
  EXPECT_EQ(rd(0x4213), 0x00);
  EXPECT_EQ(rd(0x4210), 0x02);
  EXPECT_EQ(machine_->htime, 0x1FF);
  EXPECT_EQ(machine_->vtime, 0x1FF);
  EXPECT_EQ(machine_->wrmpya, 0xFF);
  EXPECT_EQ(machine_->wrdiv, 0xFFFF);
  // The write-only and unused registers read 0.
  for (uint16_t a : {0x4200, 0x4202, 0x420B, 0x420F, 0x421C, 0x421F}) EXPECT_EQ(rd(a), 0) << std::hex << a;
}

TEST_F(SnesRegisters, MultiplyAndDivide) {
  struct Mul {
    uint8_t a, b;
    uint16_t product;
  };
  for (const Mul& m : {Mul{0, 0, 0}, Mul{3, 5, 15}, Mul{0xFF, 0xFF, 0xFE01}, Mul{0x80, 2, 0x100}, Mul{1, 0xAB, 0xAB}}) {
    wr(0x4202, m.a);
    wr(0x4203, m.b);
    EXPECT_EQ(rd(0x4216) | rd(0x4217) << 8, m.product) << int(m.a) << "*" << int(m.b);
  }
  struct Div {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  };
  for (const Div& d : {Div{100, 7, 14, 2}, Div{0xFFFF, 0xFF, 0x101, 0}, Div{5, 10, 0, 5}, Div{0x1234, 0, 0xFFFF, 0x1234},
                       Div{0, 0, 0xFFFF, 0}, Div{0x8000, 1, 0x8000, 0}}) {
    wr(0x4204, static_cast<uint8_t>(d.dividend));
    wr(0x4205, static_cast<uint8_t>(d.dividend >> 8));
    wr(0x4206, d.divisor);
    // The results are there on the very next read.
    EXPECT_EQ(rd(0x4214) | rd(0x4215) << 8, d.quotient) << d.dividend << "/" << int(d.divisor);
    EXPECT_EQ(rd(0x4216) | rd(0x4217) << 8, d.remainder) << d.dividend << "%" << int(d.divisor);
  }
}

TEST_F(SnesRegisters, NmiFlagReadClearsIt) {
  machine_->nmi_flag = 1;
  EXPECT_EQ(rd(0x4210), 0x82);
  EXPECT_EQ(rd(0x4210), 0x02);
  EXPECT_EQ(machine_->nmi_flag, 0);
  // The H/V advance never raises the NMI flag, not even through vblank.
  snes_advance_hv(machine_, kMasterCyclesPerFrame, true);
  EXPECT_EQ(rd(0x4210), 0x02);
}

TEST_F(SnesRegisters, IrqFlagAndEnables) {
  machine_->irq_flag = 1;
  EXPECT_EQ(rd(0x4211), 0x80);
  EXPECT_EQ(rd(0x4211), 0x00);

  // Enabling the timer IRQs keeps a pending flag; clearing both drops it.
  machine_->irq_flag = 1;
  wr(0x4200, 0x30);
  EXPECT_EQ(machine_->irq_flag, 1);
  EXPECT_EQ(machine_->h_irq_enable, 1);
  EXPECT_EQ(machine_->v_irq_enable, 1);
  wr(0x4200, 0x81);
  EXPECT_EQ(machine_->irq_flag, 0);
  EXPECT_EQ(machine_->nmi_enable, 1);
  EXPECT_EQ(machine_->auto_joypad_enable, 1);
}

// Counts the IRQs over one frame, advancing in uneven slices (each shorter
// than a line, so no slice holds two trigger positions) and acknowledging
// each at once.
int irqs_in_one_frame(Snes* s) {
  int count = 0;
  uint32_t done = 0;
  uint32_t slice = 1;
  while (done < kMasterCyclesPerFrame) {
    const uint32_t step = std::min<uint32_t>(slice, kMasterCyclesPerFrame - done);
    snes_advance_hv(s, step, true);
    done += step;
    slice = slice * 3 % 1301 + 1;
    if (snes_read_io(s, 0x4211) & 0x80) ++count;
  }
  return count;
}

TEST_F(SnesRegisters, HvTimerIrqs) {
  struct Case {
    const char* what;
    uint8_t nmitimen;
    uint16_t htime, vtime;
    int per_frame;
  };
  const Case cases[] = {
      {"V only, line 10", 0x20, 0x1FF, 10, 1},
      {"V only, line 261", 0x20, 0, 261, 1},
      {"V only, line 262 never", 0x20, 0, 262, 0},
      {"V only, line 511 never", 0x20, 0, 511, 0},
      {"H only, every line", 0x10, 100, 0x1FF, 262},
      {"H only at 340", 0x10, 340, 0, 262},
      {"H only at 341 never", 0x10, 341, 0, 0},
      {"H and V", 0x30, 50, 20, 1},
      {"H and V, H out of range", 0x30, 400, 20, 0},
      {"disabled", 0x00, 50, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_->hpos = 0;
    machine_->vpos = 0;
    machine_->irq_flag = 0;
    wr(0x4207, static_cast<uint8_t>(c.htime));
    wr(0x4208, static_cast<uint8_t>(c.htime >> 8));
    wr(0x4209, static_cast<uint8_t>(c.vtime));
    wr(0x420A, static_cast<uint8_t>(c.vtime >> 8));
    EXPECT_EQ(machine_->htime, c.htime);
    EXPECT_EQ(machine_->vtime, c.vtime);
    wr(0x4200, c.nmitimen);
    EXPECT_EQ(irqs_in_one_frame(machine_), c.per_frame);
    // Only the IRQ check raises it: an advance without the check never does.
    machine_->irq_flag = 0;
    snes_advance_hv(machine_, kMasterCyclesPerFrame, false);
    EXPECT_EQ(machine_->irq_flag, 0);
  }
}

TEST_F(SnesRegisters, HvIrqFiresAtItsPosition) {
  wr(0x4207, 50);  // H position 200 master cycles
  wr(0x4208, 0);
  wr(0x4209, 20);
  wr(0x420A, 0);
  wr(0x4200, 0x30);
  snes_advance_hv(machine_, 20 * kMasterCyclesPerLine + 200, true);
  EXPECT_EQ(machine_->irq_flag, 0);  // the position itself not yet passed
  snes_advance_hv(machine_, 1, true);
  EXPECT_EQ(machine_->irq_flag, 1);
  EXPECT_EQ(machine_->vpos, 20);
  EXPECT_EQ(machine_->hpos, 201);
}

TEST_F(SnesRegisters, CatchUpFollowsTheClock) {
  machine_->catch_up_mark = 1000;
  snes_catch_up(machine_, 1000 + 3 * kMasterCyclesPerLine + 17);
  EXPECT_EQ(machine_->vpos, 3);
  EXPECT_EQ(machine_->hpos, 17);
  EXPECT_EQ(machine_->catch_up_mark, 1000u + 3 * kMasterCyclesPerLine + 17);
  // A time behind the mark only moves the mark.
  snes_catch_up(machine_, 50);
  EXPECT_EQ(machine_->catch_up_mark, 50u);
  EXPECT_EQ(machine_->vpos, 3);
  EXPECT_EQ(machine_->hpos, 17);
  // A whole frame comes back to the same position; the vblank flag follows.
  snes_catch_up(machine_, 50 + kMasterCyclesPerFrame);
  EXPECT_EQ(machine_->vpos, 3);
  EXPECT_EQ(machine_->hpos, 17);
  EXPECT_EQ(machine_->in_vblank, 0);
  snes_catch_up(machine_, 50 + kMasterCyclesPerFrame + 222 * kMasterCyclesPerLine);
  EXPECT_EQ(machine_->vpos, 225);
  EXPECT_EQ(machine_->in_vblank, 1);
}

TEST_F(SnesRegisters, CatchUpOverMoreThanFourBillionCycles) {
  machine_->catch_up_mark = 0;
  const uint64_t target = 0x100000000ull * 2 + 5;
  snes_catch_up(machine_, target);
  EXPECT_EQ(machine_->catch_up_mark, target);
  const uint64_t in_frame = target % kMasterCyclesPerFrame;
  EXPECT_EQ(machine_->vpos, in_frame / kMasterCyclesPerLine);
  EXPECT_EQ(machine_->hpos, in_frame % kMasterCyclesPerLine);
}

TEST_F(SnesRegisters, HvbjoyPollNudgesTheBeam) {
  const uint64_t clock = cpu.master_clock;
  const uint64_t mark = machine_->catch_up_mark;
  for (int i = 0; i < 22; ++i) rd(0x4212);
  // 22 x 64 = 1408 cycles: past one line end.
  EXPECT_EQ(machine_->vpos, 1);
  EXPECT_EQ(machine_->hpos, 1408 - kMasterCyclesPerLine);
  EXPECT_EQ(cpu.master_clock, clock);
  EXPECT_EQ(machine_->catch_up_mark, mark);

  // Interpreted code moves the beam by its own clock: no nudge.
  machine_->interp_stepping = true;
  rd(0x4212);
  EXPECT_EQ(machine_->hpos, 1408 - kMasterCyclesPerLine);
  machine_->interp_stepping = false;

  // The nudge never raises the H/V IRQ.
  wr(0x4207, 30);
  wr(0x4200, 0x10);
  for (int i = 0; i < 30; ++i) rd(0x4212);
  EXPECT_EQ(machine_->irq_flag, 0);
}

TEST_F(SnesRegisters, HvbjoyBits) {
  machine_->vpos = 100;
  machine_->hpos = 1024 - 64;
  EXPECT_EQ(rd(0x4212), 0x40);  // the nudge takes it to 1024: in hblank
  machine_->vpos = 240;
  machine_->hpos = 0;
  EXPECT_EQ(rd(0x4212), 0x80);
}

TEST_F(SnesRegisters, AutoJoypadBusyBit) {
  wr(0x4200, 0x01);
  machine_->interp_stepping = true;  // read without the nudge
  snes_advance_hv(machine_, kFirstVblankLine * kMasterCyclesPerLine, true);
  EXPECT_EQ(rd(0x4212) & 1, 0);
  snes_advance_hv(machine_, 1, true);
  EXPECT_EQ(rd(0x4212), 0x81);
  snes_advance_hv(machine_, 4222, true);
  EXPECT_EQ(rd(0x4212) & 1, 1);  // 4223 cycles after the start of line 225
  snes_advance_hv(machine_, 1, true);
  EXPECT_EQ(rd(0x4212) & 1, 0);  // 4224
  // Disabling the auto read ends a busy period at once.
  snes_advance_hv(machine_, kMasterCyclesPerFrame - 4224, true);
  snes_advance_hv(machine_, 100, true);
  EXPECT_EQ(rd(0x4212) & 1, 1);
  wr(0x4200, 0x00);
  EXPECT_EQ(rd(0x4212) & 1, 0);
}

TEST_F(SnesRegisters, AutoJoypadRegisters) {
  // B, Start, Down, A, R on controller 1; Y and L on controller 2.
  machine_->pad[0] = 0x001 | 0x008 | 0x020 | 0x100 | 0x800;
  machine_->pad[1] = 0x002 | 0x400;
  // JOY1H reads B Y Select Start Up Down Left Right in bits 7-0.
  EXPECT_EQ(rd(0x4219), 0x80 | 0x10 | 0x04);
  // JOY1L reads A X L R in bits 7-4.
  EXPECT_EQ(rd(0x4218), 0x80 | 0x10);
  EXPECT_EQ(rd(0x421B), 0x40);
  EXPECT_EQ(rd(0x421A), 0x20);
  EXPECT_EQ(rd(0x421C), 0);
  EXPECT_EQ(rd(0x421E), 0);
  EXPECT_EQ(joypad_bit_reverse(0x0001, 0x4219), 0x80);
  EXPECT_EQ(joypad_bit_reverse(0x8000, 0x4218), 0x01);
}

TEST_F(SnesRegisters, SerialJoypads) {
  const uint16_t pad1 = 0x0A5B;
  const uint16_t pad2 = 0x0F00;
  machine_->pad[0] = pad1;
  machine_->pad[1] = pad2;
  // While the strobe is high the ports read B of the live pads.
  wr(0x4016, 1);
  EXPECT_EQ(rd(0x4016), pad1 & 1);
  EXPECT_EQ(rd(0x4016), pad1 & 1);
  wr(0x4016, 0);
  machine_->pad[0] = 0;  // the latch holds what was there at the strobe
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(rd(0x4016), (pad1 >> i) & 1) << "bit " << i;
    EXPECT_EQ(rd(0x4017), (pad2 >> i) & 1) << "bit " << i;
  }
  EXPECT_EQ(rd(0x4016), 1);
  EXPECT_EQ(rd(0x4017), 1);
  EXPECT_EQ(rd(0x4016), 1);
  // Writing 0 again latches nothing new.
  wr(0x4016, 0);
  EXPECT_EQ(rd(0x4016), 1);
  EXPECT_EQ(joypad_serial_read(machine_, 2), 1);
}

TEST_F(SnesRegisters, WrioLatchesTheCounters) {
  machine_->hpos = 400;
  machine_->vpos = 77;
  wr(0x4201, 0x00);  // bit 7 was already clear: nothing latched
  EXPECT_EQ(machine_->ppu->counter_latched, 0);
  wr(0x4201, 0x80);
  EXPECT_EQ(rd(0x4213), 0x80);
  EXPECT_EQ(machine_->ppu->counter_latched, 0);
  wr(0x4201, 0x00);
  EXPECT_EQ(machine_->ppu->counter_latched, 1);
  EXPECT_EQ(machine_->ppu->latched_h, 100);
  EXPECT_EQ(machine_->ppu->latched_v, 77);
  EXPECT_EQ(rd(0x4213), 0x00);
}

TEST_F(SnesRegisters, WorkRamPort) {
  wr(0x2181, 0xFE);
  wr(0x2182, 0xFF);
  wr(0x2183, 0x01);
  EXPECT_EQ(machine_->wram_port_addr, 0x1FFFEu);
  wr(0x2180, 0x11);
  wr(0x2180, 0x22);  // at $1FFFF, then the port wraps to 0
  wr(0x2180, 0x33);
  EXPECT_EQ(wram_[0x1FFFE], 0x11);
  EXPECT_EQ(wram_[0x1FFFF], 0x22);
  EXPECT_EQ(wram_[0x00000], 0x33);
  EXPECT_EQ(machine_->wram_port_addr, 1u);
  // Only bit 0 of WMADDH counts; reads advance like writes.
  wr(0x2183, 0xFE);
  wr(0x2182, 0xFF);
  wr(0x2181, 0xFE);
  EXPECT_EQ(machine_->wram_port_addr, 0x0FFFEu);
  wram_[0x0FFFE] = 0x44;
  wram_[0x0FFFF] = 0x55;
  EXPECT_EQ(rd(0x2180), 0x44);
  EXPECT_EQ(rd(0x2180), 0x55);
  EXPECT_EQ(machine_->wram_port_addr, 0x10000u);
}

TEST_F(SnesRegisters, ResetKeepsPadsAndMark) {
  machine_->pad[0] = 0x123;
  machine_->catch_up_mark = 999;
  machine_->irq_flag = 1;
  machine_->wram_port_addr = 0x1234;
  wram_[5] = 0x77;
  snes_reset(machine_, false);
  EXPECT_EQ(machine_->pad[0], 0x123);
  EXPECT_EQ(machine_->catch_up_mark, 999u);
  EXPECT_EQ(machine_->irq_flag, 0);
  EXPECT_EQ(machine_->wram_port_addr, 0u);
  EXPECT_EQ(wram_[5], 0x77);  // a soft reset keeps work RAM
  snes_reset(machine_, true);
  EXPECT_EQ(wram_[5], 0x00);
}

TEST_F(SnesRegisters, RegisterBlockReset) {
  CpuRegisterBlock* r = machine_->regs;
  EXPECT_EQ(r->SP, 0x0100);
  EXPECT_EQ(r->I, 1);
  EXPECT_EQ(r->Xf, 1);
  EXPECT_EQ(r->M, 1);
  EXPECT_EQ(r->E, 1);
  EXPECT_EQ(r->A, 0);
  EXPECT_EQ(r->C, 0);
}

}  // namespace

namespace {

class SnesBusPaths : public SnesTestMachine {};

TEST_F(SnesBusPaths, ABusReads) {
  load_cart(cart_type_lorom, patterned_rom(0x80000), 0x2000);
  wram_[0x0123] = 0x11;
  wram_[0x1ABCD] = 0x22;
  machine_->cart->sram[0x0042] = 0x33;
  machine_->dma->channels[2].b_addr = 0x44;
  machine_->apu->port_out[1] = 0x55;
  machine_->rddiv = 0x6677;
  struct Case {
    uint32_t addr;
    int value;
  };
  const Case cases[] = {
      {0x000123, 0x11}, {0x800123, 0x11}, {0x7FABCD, 0x22}, {0x700042, 0x33}, {0x004321, 0x44},
      {0x802141, 0x55}, {0x00217D, 0x55}, {0x004215, 0x66}, {0x002181, 0x00}, {0x0021FF, 0x00},
      {0x008000, rom_byte(0)},  {0x4D1234, rom_byte(0x69234)},
      {0x002000, 0x00},  // the cartridge's: nothing there on LoROM
      {0x004000, 0x00},
  };
  for (const Case& c : cases) EXPECT_EQ(snes_read(machine_, c.addr), c.value) << std::hex << c.addr;
}

TEST_F(SnesBusPaths, ABusWrites) {
  load_cart(cart_type_lorom, patterned_rom(0x80000), 0x2000);
  snes_write(machine_, 0x7E0010, 0x01);
  snes_write(machine_, 0xBF0011, 0x02);
  snes_write(machine_, 0x702000, 0x03);  // save RAM offset 0 (8 KiB)
  snes_write(machine_, 0x004202, 9);
  snes_write(machine_, 0x004203, 9);
  snes_write(machine_, 0x004305, 0x77);
  snes_write(machine_, 0x002181, 0x80);
  snes_write(machine_, 0x002180, 0x04);
  snes_write(machine_, 0x002100, 0x0F);
  snes_write(machine_, 0x002142, 0x05);
  snes_write(machine_, 0x008000, 0x06);  // ROM: nothing
  EXPECT_EQ(wram_[0x10], 0x01);
  EXPECT_EQ(wram_[0x11], 0x02);
  EXPECT_EQ(machine_->cart->sram[0], 0x03);
  EXPECT_EQ(machine_->rdmpy, 81);
  EXPECT_EQ(machine_->dma->channels[0].size & 0xFF, 0x77);
  EXPECT_EQ(wram_[0x80], 0x04);
  EXPECT_EQ(machine_->ppu->INIDISP, 0x0F);
  ASSERT_EQ(apu_queue_pending(machine_->apu), 1u);
  EXPECT_EQ(machine_->apu->port_queue[0].port, 2);
  EXPECT_EQ(machine_->cart->rom[0], rom_byte(0));
}

TEST_F(SnesBusPaths, BBus) {
  machine_->apu->port_out[3] = 0x99;
  wram_[0x0200] = 0x42;
  snes_write_b(machine_, 0x81, 0x00);
  snes_write_b(machine_, 0x82, 0x02);
  snes_write_b(machine_, 0x83, 0x00);
  EXPECT_EQ(snes_read_b(machine_, 0x80), 0x42);
  EXPECT_EQ(snes_read_b(machine_, 0x7F), 0x99);
  EXPECT_EQ(snes_read_b(machine_, 0x81), 0x00);
  EXPECT_EQ(snes_read_b(machine_, 0xFF), 0x00);
  snes_write_b(machine_, 0x80, 0x24);
  EXPECT_EQ(wram_[0x0201], 0x24);
  snes_write_b(machine_, 0x05, 0x03);  // BGMODE
  EXPECT_EQ(machine_->ppu->BGMODE, 0x03);
  snes_write_b(machine_, 0x41, 0x12);
  ASSERT_EQ(apu_queue_pending(machine_->apu), 1u);
  EXPECT_EQ(machine_->apu->port_queue[0].port, 1);
  snes_write_b(machine_, 0x84, 0x12);  // nothing there
  snes_write_b(machine_, 0xFF, 0x12);
  EXPECT_EQ(machine_->wram_port_addr, 0x0202u);
}

}  // namespace
