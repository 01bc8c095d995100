// End to end on a VororFX board: an image with the board's header whose
// 65816 program (tests/coproc/asm/vororfx_plot.s) starts a small GSU program
// that plots a few pixels; the machine runs frames through the scheduler and
// the interpreter, and the pixels are read from the chip's RAM through the
// S-CPU's bus and from the copy the 65816 program made.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "coproc/vororfx.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "core/snes.h"
#include "support/asm_blob.h"
#include "support/cart_image.h"
#include "support/whole_machine.h"

namespace {

// The GSU program at $01:8000 (ROM offset $8000), hand-assembled.
const std::vector<uint8_t> kGsuProgram = {
    0xA0, 0x03,              // IBT R0, #3
    0x4E,                    // COLOR
    0xA1, 0x00,              // IBT R1, #0
    0xA2, 0x00,              // IBT R2, #0
    0x4C,                    // PLOT (0, 0)
    0x4C,                    // PLOT (1, 0)
    0xA0, 0x05,              // IBT R0, #5
    0x4E,                    // COLOR
    0xA1, 0x09,              // IBT R1, #9
    0xA2, 0x0A,              // IBT R2, #10
    0x4C,                    // PLOT (9, 10)
    0xA0, 0x0F,              // IBT R0, #15
    0x4E,                    // COLOR
    0xA1, 0x14,              // IBT R1, #20
    0xA2, 0x03,              // IBT R2, #3
    0x4C,                    // PLOT (20, 3)
    0xA1, 0x09,              // IBT R1, #9
    0xA2, 0x0A,              // IBT R2, #10
    0x15, 0x3D, 0x4C,        // TO R5; RPIX: flushes the caches, R5 = colour of (9, 10)
    0x3E, 0xF5, 0x00, 0x08,  // SM ($0800), R5
    0x00, 0x01,              // STOP; NOP
};

// Where the pixels land (4 bits a pixel, 128 lines, screen at $70:0000):
// (0, 0) and (1, 0) in colour 3 are bits 7 and 6 of planes 0 and 1 of
// character 0; (9, 10) in colour 5 is bit 6 of planes 0 and 2 of row 2 of
// character 17 ($220); (20, 3) in colour 15 is bit 3 of all four planes of
// row 3 of character 32 ($400).
struct RamByte {
  uint32_t offset;
  uint8_t value;
};
const RamByte kExpected[] = {
    {0x0000, 0xC0}, {0x0001, 0xC0},                                  // (0, 0), (1, 0)
    {0x0224, 0x40}, {0x0234, 0x40},                                  // (9, 10)
    {0x0406, 0x08}, {0x0407, 0x08}, {0x0416, 0x08}, {0x0417, 0x08},  // (20, 3)
    {0x0800, 0x05}, {0x0801, 0x00},                                  // RPIX result
};

uint8_t expected_ram(uint32_t offset) {
  for (const RamByte& b : kExpected)
    if (b.offset == offset) return b.value;
  return 0;
}

class VororFxBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    whole_machine_clean();
  }
  void TearDown() override {
    whole_machine_release();
  }
};

TEST_F(VororFxBoard, CpuStartsAGsuProgramThatPlotsIntoItsRam) {
  CartImage image = cart_image_make(CartMap::lorom, 262144);
  cart_image_set_chip(image, 0x15);         // GSU with RAM and battery
  cart_image_set_ram_size_byte(image, 6);   // 64 KiB
  cart_image_put(image, sched_main_entry, {0x5C, 0x00, 0x80, 0x00});  // JML $008000
  cart_image_put(image, sched_irq_entry, {0x40});                      // RTI
  cart_image_put(image, sched_nmi_entry, {0x40});                      // RTI
  const std::vector<uint8_t> main_program = asm_blob_load("vororfx_plot");
  ASSERT_FALSE(main_program.empty());
  cart_image_put(image, 0x008000, main_program);
  cart_image_put(image, 0x018000, kGsuProgram);

  const std::vector<uint8_t> rom = cart_image_rom(image);
  ASSERT_NE(runtime_init(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  std::vector<uint32_t> pixels(256 * 224, 0);
  set_frame_buffer(pixels.data(), 1024);
  Cart* cart = snes->cart;
  ASSERT_EQ(cart->type, cart_type_vororfx);
  ASSERT_NE(cart->vororfx, nullptr);
  ASSERT_EQ(cart->sram_size, 65536u);

  for (int frame = 0; frame < 4 && wram[0x0010] != 0xA5; ++frame) run_frame(0);
  ASSERT_EQ(wram[0x0010], 0xA5) << "the 65816 program did not see the GSU stop";

  const VororFx* sfx = cart->vororfx;
  EXPECT_EQ(sfx->sfr & gsu_sfr_go, 0);
  EXPECT_EQ(sfx->irq, 0);  // acknowledged through $3031
  EXPECT_EQ(sfx->pbr, 1);
  EXPECT_EQ(sfx->regs[5].value, 5);

  // The chip's RAM through the S-CPU's bus, and the 65816 program's copy of it.
  for (uint32_t offset = 0; offset < 0x480; ++offset) {
    ASSERT_EQ(bus_read8(&cpu, 0x70, static_cast<uint16_t>(offset)), expected_ram(offset)) << std::hex << offset;
    ASSERT_EQ(wram[0x1000 + offset], expected_ram(offset)) << std::hex << offset;
  }
  EXPECT_EQ(bus_read8(&cpu, 0x70, 0x0800), 0x05);
  EXPECT_EQ(wram[0x0020], 0x05);
  EXPECT_EQ(wram[0x0021], 0x00);
  // When it all happened, pinned: the CPU's cycles (its waits for the GSU)
  // and the GSU's clock.
  EXPECT_EQ(cpu.cycles, 22031u);
  EXPECT_EQ(sfx->last_time, 166976u);
  EXPECT_EQ(sfx->budget, 3);
}

}  // namespace
