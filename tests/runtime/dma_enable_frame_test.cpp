// A frame whose code starts two B-to-A DMA channels aimed at MDMAEN ($420B),
// each fixed, one byte, fed $03 from the work-RAM port over a work RAM all
// of $03: the transfer cannot
// select channels again (the A bus does not reach $420B), so the $420B write
// returns, the code after it runs and the frames go on. Before, the two
// channels re-armed each other inside the write for ever, where not even the
// frame watchdog could end it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/dma.h"
#include "core/snes.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "support/cart_image.h"
#include "support/whole_machine.h"

namespace {

class DmaEnableFrame : public ::testing::Test {
 protected:
  void SetUp() override { whole_machine_clean(); }
  void TearDown() override { whole_machine_release(); }
};

// LDA #value / STA addr, with an 8-bit accumulator.
void store(std::vector<uint8_t>& code, uint16_t addr, uint8_t value) {
  code.insert(code.end(), {0xA9, value, 0x8D, static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)});
}

TEST_F(DmaEnableFrame, ChannelsWritingMdmaenLetTheFrameGoOn) {
  std::vector<uint8_t> code = {0x78, 0x18, 0xFB, 0xE2, 0x30};  // SEI, CLC, XCE, SEP #$30
  // All of work RAM := $03, by two fixed 64 KiB transfers of a ROM byte into
  // WMDATA, so that the port never runs dry.
  store(code, 0x2181, 0x00);
  store(code, 0x2182, 0x00);
  store(code, 0x2183, 0x00);
  store(code, 0x4320, 0x08);  // A to B, fixed
  store(code, 0x4321, 0x80);  // into WMDATA
  store(code, 0x4322, 0x00);  // from $00:9000
  store(code, 0x4323, 0x90);
  store(code, 0x4324, 0x00);
  for (int half = 0; half < 2; ++half) {
    store(code, 0x4325, 0x00);  // 65536 bytes
    store(code, 0x4326, 0x00);
    store(code, 0x420B, 0x04);
  }
  store(code, 0x2181, 0x00);  // WMDATA reads from $7E:0500 on
  store(code, 0x2182, 0x05);
  store(code, 0x2183, 0x00);
  for (uint16_t base : {uint16_t{0x4300}, uint16_t{0x4310}}) {
    store(code, base + 0, 0x88);  // B to A, fixed
    store(code, base + 1, 0x80);  // from WMDATA
    store(code, base + 2, 0x0B);  // to $00:420B
    store(code, base + 3, 0x42);
    store(code, base + 4, 0x00);
    store(code, base + 5, 0x01);  // one byte
    store(code, base + 6, 0x00);
  }
  store(code, 0x420B, 0x03);
  store(code, 0x0010, 0xA5);  // reached only once the $420B write has returned
  code.insert(code.end(), {0xEE, 0x12, 0x00, 0x80, 0xFB});  // INC $0012, BRA back

  CartImage img = cart_image_make(CartMap::lorom, 131072);
  cart_image_put(img, sched_main_entry, {0x5C, 0x00, 0x80, 0x00});  // JML $008000
  cart_image_put(img, sched_irq_entry, {0x40});                      // RTI
  cart_image_put(img, sched_nmi_entry, {0x40});                      // RTI
  cart_image_put(img, 0x008000, code);
  cart_image_put(img, 0x009000, {0x03});
  const std::vector<uint8_t> rom = cart_image_rom(img);
  Snes* machine = whole_machine_start(rom);
  ASSERT_NE(machine, nullptr);
  std::vector<uint32_t> pixels(256 * 224);
  set_frame_buffer(pixels.data(), 1024);

  run_frame(0);
  EXPECT_EQ(wram[0x0010], 0xA5);
  EXPECT_EQ(wram[0x1FFFF], 0x03);
  const Dma* d = machine->dma;
  EXPECT_EQ(d->busy, 0);
  EXPECT_EQ(d->channels[0].size, 0);
  EXPECT_EQ(d->channels[1].size, 0);
  EXPECT_EQ(machine->wram_port_addr, 0x502u);  // one byte each, once
  const uint8_t count = wram[0x0012];
  run_frame(0);
  EXPECT_EQ(machine->snes_frames, 2);
  EXPECT_NE(wram[0x0012], count);  // the code after it keeps running
}

}  // namespace
