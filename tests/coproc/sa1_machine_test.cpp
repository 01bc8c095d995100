// An SA-1 cartridge run through the whole machine: an image with an SA-1
// board header (made here), started by the runtime and run frame by frame by
// the scheduler; its S-CPU and SA-1 programs (tests/coproc/asm/sa1_handoff.s)
// hand work to each other through I-RAM, the message registers, the SA-1's
// NMI and BW-RAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "core/snes.h"
#include "coproc/sa1.h"
#include "cpu65816/interp_cpu.h"
#include "support/asm_blob.h"
#include "support/cart_image.h"
#include "support/whole_machine.h"

namespace {

class Sa1Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    whole_machine_clean();
  }
  void TearDown() override {
    whole_machine_release();
  }
};

// A LoROM-layout image with the SA-1 board's header: map mode $23, chip $35
// (SA-1 with battery-backed RAM), 8 KiB of BW-RAM.
CartImage sa1_image(const std::vector<uint8_t>& code) {
  CartImage image = cart_image_make(CartMap::lorom);
  cart_image_set_map_mode(image, 0x23);
  cart_image_set_chip(image, 0x35);
  cart_image_set_ram_size_byte(image, 3);
  cart_image_put(image, 0x008000, code);
  cart_image_put(image, 0x00FF81, {0x5C, 0x00, 0x80, 0x00});  // JML $00:8000
  return image;
}

TEST_F(Sa1Machine, SnesAndSa1HandWorkToEachOther) {
  const std::vector<uint8_t> code = asm_blob_load("sa1_handoff");
  ASSERT_FALSE(code.empty());
  const std::vector<uint8_t> rom = cart_image_rom(sa1_image(code));
  ASSERT_NE(runtime_init(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  ASSERT_EQ(snes->cart->type, cart_type_sa1);
  ASSERT_NE(snes->cart->sa1, nullptr);
  EXPECT_EQ(snes->cart->sram_size, 8192u);
  std::vector<uint32_t> pixels(256 * 224, 0);
  set_frame_buffer(pixels.data(), 1024);

  for (int frame = 0; frame < 30 && wram[0x19] != 0xA5; ++frame) run_frame(0);
  ASSERT_EQ(wram[0x19], 0xA5) << "the S-CPU program did not finish";

  // Job 1: $1234 x -2 = -$2468.
  EXPECT_EQ(wram[0x10], 0x98);
  EXPECT_EQ(wram[0x11], 0xDB);
  EXPECT_EQ(wram[0x12], 0xFF);
  EXPECT_EQ(wram[0x13], 0xFF);
  // Job 2: the sum of 2i + 3 for i = 0..15 is 288, in I-RAM and in BW-RAM.
  EXPECT_EQ(wram[0x14], 0x20);
  EXPECT_EQ(wram[0x15], 0x01);
  EXPECT_EQ(wram[0x16], 0x20);
  EXPECT_EQ(wram[0x17], 0x01);
  EXPECT_EQ(wram[0x18], 1);  // the NMI handler ran once
  EXPECT_EQ(snes->cart->sram[0], 0x20);

  const Sa1* sa1 = snes->cart->sa1;
  EXPECT_EQ(sa1->scnt_cmeg, 2);
  EXPECT_EQ(sa1->cfr_nmi, 0);
  EXPECT_TRUE(sa1->cpu->waiting);
  EXPECT_EQ(sa1->cpu->E, 0);
  EXPECT_GT(sa1->steps, 50u);
  EXPECT_LE(sa1->clock, cpu.master_clock + 64);  // never far ahead of the S-CPU
  // When it all happened, pinned: the S-CPU's cycles and the SA-1's steps
  // and clock.
  EXPECT_EQ(cpu.cycles, 761u);
  EXPECT_EQ(sa1->steps, 1868u);
  EXPECT_EQ(sa1->clock, 5700u);
}

}  // namespace
