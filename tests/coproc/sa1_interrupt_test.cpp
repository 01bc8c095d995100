// SA-1 programs (tests/coproc/asm/sa1_programs.s) on the chip: the
// arithmetic unit from code, messages both ways, and the SA-1's interrupts
// (IRQ and NMI from the S-CPU, timer, DMA end, BRK) in emulation and native
// mode, with the NMI taken once per raise.
#include <gtest/gtest.h>

#include <cstdint>

#include "sa1_test_chip.h"

namespace {

class Sa1Programs : public Sa1Chip {
 protected:
  void SetUp() override {
    Sa1Chip::SetUp();
    plant_programs();
    set_vectors(entry(prog_count_nmi), entry(prog_count_irq));
  }
  uint8_t irq_count() const { return sa1->iram[0x010]; }
  uint8_t nmi_count() const { return sa1->iram[0x020]; }
};

TEST_F(Sa1Programs, MultiplyResultReachesTheSnesThroughIram) {
  start(entry(prog_multiply));
  run_to_stop();
  const uint8_t want[5] = {0xFE, 0xFF, 0xFF, 0xFF, 0x00};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(snes_read(0x3000 + i), want[i]) << i;
}

TEST_F(Sa1Programs, MessagesBothWays) {
  struct Case {
    uint8_t ccnt;
    uint8_t sfr;
  };
  const Case cases[] = {{0x05, 0x85}, {0x0A, 0x8A}, {0x00, 0x80}};
  for (const Case& c : cases) {
    sa1_reset(sa1);
    set_vectors(entry(prog_count_nmi), entry(prog_count_irq));
    start(entry(prog_message), c.ccnt);
    run_to_stop();
    EXPECT_EQ(sa1->iram[0], c.ccnt & 0x0F);
    EXPECT_EQ(snes_read(0x2300), c.sfr);
    EXPECT_FALSE(sa1_irq_line(sa1));
    snes_write(0x2201, 0x80);
    EXPECT_TRUE(sa1_irq_line(sa1));
    snes_write(0x2202, 0x80);
    EXPECT_FALSE(sa1_irq_line(sa1));
    EXPECT_EQ(snes_read(0x2300), c.sfr & 0x0F);
  }
}

// Emulation mode follows the interpreter: the frame is PC and P (no bank
// byte), through the vectors at $FFFA (NMI) and $FFFE (IRQ), which the SA-1
// takes from CNV and CIV.
TEST_F(Sa1Programs, IrqFromTheSnesInEmulationMode) {
  start(entry(prog_emulation_main));
  run(2000);
  EXPECT_TRUE(sa1->cpu->waiting);
  EXPECT_EQ(irq_count(), 0);

  snes_write(0x2200, 0x80);  // IRQ to the SA-1
  run(2000);
  EXPECT_EQ(irq_count(), 1);
  EXPECT_EQ(sa1->iram[0x011], 0xFC);  // S inside the handler: three bytes pushed
  const uint16_t resume = entry(prog_after_wai);
  EXPECT_EQ(sa1->iram[0x1FF], resume >> 8);
  EXPECT_EQ(sa1->iram[0x1FE], resume & 0xFF);
  EXPECT_EQ(sa1->iram[0x1FD] & 0x14, 0x00);  // B clear, I clear as pushed
  EXPECT_EQ(sa1->cpu->SP, 0x01FF);
  EXPECT_EQ(sa1->cpu->E, 1);
  EXPECT_EQ(sa1->cfr_irq, 0);

  snes_write(0x2200, 0x80);
  run(2000);
  EXPECT_EQ(irq_count(), 2);
}

TEST_F(Sa1Programs, NmiHandlerRunsOncePerRaise) {
  start(entry(prog_emulation_main));
  run(2000);
  for (uint8_t n = 1; n <= 3; ++n) {
    snes_write(0x2200, 0x10);  // NMI to the SA-1
    run(4000);
    EXPECT_EQ(nmi_count(), n);
    EXPECT_EQ(sa1->iram[0x021], 0xFC);
    EXPECT_EQ(sa1->cpu->SP, 0x01FF);
    EXPECT_EQ(sa1->cfr_nmi, 0);
  }
  EXPECT_EQ(irq_count(), 0);
}

TEST_F(Sa1Programs, NmiFlagLeftSetDoesNotReenterTheHandler) {
  set_vectors(entry(prog_keep_nmi), entry(prog_count_irq));
  start(entry(prog_emulation_main));
  run(2000);
  snes_write(0x2200, 0x10);
  run(50000);
  EXPECT_EQ(nmi_count(), 1);
  EXPECT_EQ(sa1->cfr_nmi, 1);
  EXPECT_EQ(sa1->cpu->SP, 0x01FF);  // the stack did not walk down
  EXPECT_TRUE(sa1->cpu->waiting);

  snes_write(0x2200, 0x10);  // the flag is still set: no new edge
  run(4000);
  EXPECT_EQ(nmi_count(), 1);

  cpu_write(0x220B, 0x10);  // cleared (as the SA-1's CIC would), then raised again
  snes_write(0x2200, 0x10);
  run(4000);
  EXPECT_EQ(nmi_count(), 2);

  // Enabling the NMI while the flag is set is an edge too.
  cpu_write(0x220A, 0x80);
  run(1000);
  cpu_write(0x220A, 0x90);
  run(4000);
  EXPECT_EQ(nmi_count(), 3);
  EXPECT_EQ(sa1->cpu->SP, 0x01FF);
}

TEST_F(Sa1Programs, InterruptsInNativeMode) {
  start(entry(prog_native_main));
  run(2000);
  ASSERT_EQ(sa1->cpu->E, 0);
  snes_write(0x2200, 0x80);
  run(2000);
  EXPECT_EQ(irq_count(), 1);
  EXPECT_EQ(sa1->iram[0x011], 0xFB);  // PB, PC and P: four bytes
  const uint16_t resume = entry(prog_native_after_wai);
  EXPECT_EQ(sa1->iram[0x1FF], 0x00);
  EXPECT_EQ(sa1->iram[0x1FE], resume >> 8);
  EXPECT_EQ(sa1->iram[0x1FD], resume & 0xFF);
  EXPECT_EQ(sa1->cpu->SP, 0x01FF);

  snes_write(0x2200, 0x10);
  run(2000);
  EXPECT_EQ(nmi_count(), 1);
  EXPECT_EQ(sa1->iram[0x021], 0xFB);
  EXPECT_EQ(sa1->cpu->SP, 0x01FF);

  // Both at once: the NMI first, then the IRQ.
  snes_write(0x2200, 0x90);
  run(4000);
  EXPECT_EQ(nmi_count(), 2);
  EXPECT_EQ(irq_count(), 2);
}

TEST_F(Sa1Programs, TimerIrq) {
  set_vectors(entry(prog_count_nmi), entry(prog_timer_irq));
  start(entry(prog_timer_main));
  run(5 * 1364);
  EXPECT_GE(sa1->iram[0x030], 4);
  EXPECT_LE(sa1->iram[0x030], 5);
  const uint16_t h = static_cast<uint16_t>(sa1->iram[0x031] | (sa1->iram[0x032] << 8));
  EXPECT_GE(h, 100);  // latched in the handler, shortly after the match at H = 100
  EXPECT_LT(h, 130);
  EXPECT_EQ(sa1->cpu->SP, 0x01FF);
}

TEST_F(Sa1Programs, DmaEndIrq) {
  set_vectors(entry(prog_count_nmi), entry(prog_dma_irq));
  start(entry(prog_dma_main));
  run(4000);
  EXPECT_EQ(sa1->iram[0x040], 1);
  const uint32_t source = entry(prog_dma_source) - 0x8000u;
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(sa1->iram[0x400 + i], rom[source + i]) << i;
  EXPECT_EQ(sa1->dtc, 0);
  EXPECT_EQ(sa1->cfr_dma, 0);
  EXPECT_EQ(sa1->cpu->SP, 0x01FF);
}

TEST_F(Sa1Programs, BrkIsASoftwareInterrupt) {
  const uint16_t handler = entry(prog_brk_handler);
  rom[0x7FFE] = static_cast<uint8_t>(handler);  // the ROM's emulation-mode IRQ/BRK vector
  rom[0x7FFF] = static_cast<uint8_t>(handler >> 8);
  start(entry(prog_brk));
  run_to_stop();
  EXPECT_EQ(sa1->iram[0x050], 1);
  EXPECT_EQ(sa1->iram[0x051], 0x77);
  EXPECT_EQ(sa1->cpu->SP, 0x01FF);
}

}  // namespace
