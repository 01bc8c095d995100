// HDMA tables in ROM on a VororFX board, end to end: the 65816 program leaves
// the screen in forced blank and enables two HDMA channels whose tables lie
// in the board's ROM (bank $00, indirect data in bank $41); the picture pass
// reads them as the CPU reads that ROM, so the lines show the brightness and
// the backdrop colour the tables give. Before, the board's ROM had no host
// pointer, both channels ended at once and every line stayed blank.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/cart.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "support/cart_image.h"
#include "support/whole_machine.h"

namespace {

class VororFxHdma : public ::testing::Test {
 protected:
  void SetUp() override { whole_machine_clean(); }
  void TearDown() override { whole_machine_release(); }
};

// LDA #value / STA addr, with an 8-bit accumulator.
void store(std::vector<uint8_t>& code, uint16_t addr, uint8_t value) {
  code.insert(code.end(), {0xA9, value, 0x8D, static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)});
}

uint32_t red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }
uint32_t green(uint32_t pixel) { return (pixel >> 8) & 0xFF; }
uint32_t blue(uint32_t pixel) { return pixel & 0xFF; }

TEST_F(VororFxHdma, TablesInRomLightTheLines) {
  std::vector<uint8_t> code = {0x78, 0x18, 0xFB, 0xE2, 0x30};  // SEI, CLC, XCE, SEP #$30
  store(code, 0x2100, 0x80);  // forced blank
  store(code, 0x212C, 0x00);  // no layer: every pixel is the backdrop, colour 0
  // Channel 0: INIDISP, one register, table at $00:9000.
  store(code, 0x4300, 0x00);
  store(code, 0x4301, 0x00);
  store(code, 0x4302, 0x00);
  store(code, 0x4303, 0x90);
  store(code, 0x4304, 0x00);
  // Channel 1: CGADD twice then CGDATA twice, indirect, table at $00:9100,
  // data in bank $41.
  store(code, 0x4310, 0x43);
  store(code, 0x4311, 0x21);
  store(code, 0x4312, 0x00);
  store(code, 0x4313, 0x91);
  store(code, 0x4314, 0x00);
  store(code, 0x4317, 0x41);
  store(code, 0x420C, 0x03);
  code.insert(code.end(), {0x80, 0xFE});  // BRA *

  CartImage img = cart_image_make(CartMap::lorom, 262144);
  cart_image_set_chip(img, 0x15);        // GSU with RAM and battery
  cart_image_set_ram_size_byte(img, 6);  // 64 KiB
  cart_image_put(img, sched_main_entry, {0x5C, 0x00, 0x80, 0x00});  // JML $008000
  cart_image_put(img, sched_irq_entry, {0x40});                      // RTI
  cart_image_put(img, sched_nmi_entry, {0x40});                      // RTI
  cart_image_put(img, 0x008000, code);
  // Rows 0-31 blank, 32-127 at full brightness, from 128 on at brightness 7.
  cart_image_put(img, 0x009000, {0x20, 0x80, 0x60, 0x0F, 0x20, 0x07, 0x00});
  // Rows 0-95 red, from 96 on blue.
  cart_image_put(img, 0x009100, {0x60, 0x00, 0x20, 0x60, 0x04, 0x20, 0x00});
  // Bank $41 of the board shows ROM offset $12000 on at $2000 (whole 64 KiB
  // banks from $40 on, not the LoROM halves the image helper places by).
  const uint8_t colours[] = {0x00, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x7C};
  for (size_t i = 0; i < sizeof colours; ++i) img.rom[0x12000 + i] = colours[i];

  const std::vector<uint8_t> rom = cart_image_rom(img);
  Snes* machine = whole_machine_start(rom);
  ASSERT_NE(machine, nullptr);
  ASSERT_EQ(machine->cart->type, cart_type_vororfx);
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  set_frame_buffer(pixels.data(), 1024);
  run_frame(0);
  render_frame();

  const uint32_t full_red = pixels[32 * 256];
  const uint32_t full_blue = pixels[96 * 256];
  const uint32_t dim_blue = pixels[128 * 256];
  EXPECT_GT(red(full_red), 0u);
  EXPECT_EQ(green(full_red) | blue(full_red), 0u);
  EXPECT_GT(blue(full_blue), 0u);
  EXPECT_EQ(red(full_blue) | green(full_blue), 0u);
  EXPECT_GT(blue(dim_blue), 0u);
  EXPECT_LT(blue(dim_blue), blue(full_blue));
  EXPECT_EQ(red(dim_blue) | green(dim_blue), 0u);
  for (int row = 0; row < 224; ++row) {
    const uint32_t expected = row < 32 ? 0u : row < 96 ? full_red : row < 128 ? full_blue : dim_blue;
    for (int x = 0; x < 256; ++x) ASSERT_EQ(pixels[row * 256 + x], expected) << "row " << row << " x " << x;
  }
  // The CPU left INIDISP in forced blank; only the channels lit the lines.
  EXPECT_EQ(machine->ppu->INIDISP, 0x07);
}

}  // namespace
