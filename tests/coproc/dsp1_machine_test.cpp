// End to end: a cartridge image with a DSP-1 LoROM board header, whose 65816
// program (tests/coproc/asm/dsp1_commands.s) sends firmware-free commands
// through $6000/$7000 and keeps the answers in work RAM, run on the machine.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "core/cart.h"
#include "core/cart_header.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "seams/test_seams.h"
#include "core/snes.h"
#include "dsp1_test_support.h"
#include "interp/bridge.h"
#include "support/asm_blob.h"
#include "support/cart_image.h"

namespace {

uint8_t machine_wram[0x20000];

class Dsp1Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_reset_process_state();
    snes = snes_create(machine_wram);
    ASSERT_NE(snes, nullptr);
    cart_set_clock_source(snes->cart, &cpu.block_start_clock);
    snes_reset(snes, true);
    cpu_power_on(&cpu, machine_wram);
    cpu.E = 0;
    cpu.M = 1;
    cpu.Xf = 1;
    cpu.I = 1;
    cpu_pack_p(&cpu);
    snes->catch_up_mark = cpu.master_clock;
    io_state.guest_clock_mode = 1;
  }

  void TearDown() override {
    snes_destroy(snes);
    snes = nullptr;
    runtime_reset_process_state();
    cpu_power_on(&cpu, nullptr);
  }

  // Loads the image through the header check, with no firmware file in reach.
  void load(const CartImage& image) {
    const std::vector<uint8_t> bytes = cart_image_file_bytes(image);
    ScopedFirmwareDir no_firmware;
    testing::internal::CaptureStderr();
    const bool loaded = load_cartridge_image(snes->cart, bytes.data(), bytes.size());
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    EXPECT_NE(said.find("[dsp1] no firmware found"), std::string::npos) << said;
    bus_publish_cart(snes->cart);
  }

  // Runs the program at pc24 as an interrupt handler, until its RTI.
  int run_handler(uint32_t pc24) {
    const uint8_t frame[4] = {static_cast<uint8_t>(pc24 >> 16), 0x12, 0x34, cpu.P};
    for (uint8_t b : frame) {
      bus_write8(&cpu, 0, cpu.S, b);
      --cpu.S;
    }
    return interp_run_interrupt(&cpu, pc24);
  }

  uint16_t answer(size_t index) const {
    return static_cast<uint16_t>(machine_wram[0x200 + 2 * index] | machine_wram[0x201 + 2 * index] << 8);
  }
};

}  // namespace

TEST_F(Dsp1Machine, ProgramSendsCommandsThroughTheBoardsWindow) {
  CartImage image = cart_image_make(CartMap::lorom, 262144, 0xEA);
  cart_image_set_chip(image, 0x03);
  cart_image_set_map_mode(image, 0x20);
  const std::vector<uint8_t> code = asm_blob_load("dsp1_commands");
  ASSERT_FALSE(code.empty());
  cart_image_put(image, 0x008000, code);
  load(image);
  ASSERT_EQ(snes->cart->type, cart_type_dsp1_lorom);
  ASSERT_NE(snes->cart->dsp1, nullptr);
  ASSERT_EQ(snes->cart->dsp1->hle_mode, 1u);

  EXPECT_EQ(run_handler(0x008000), 1);
  ASSERT_EQ(machine_wram[0x100], 0xA5) << "the script did not finish";

  // Lines 1 and 2 of the 45-degree view; line 1 is the line 0 worked out by hand.
  Dsp1Projection view{};
  uint16_t out[4] = {};
  uint8_t count = 0;
  const uint16_t tilted[7] = {0x0000, 0x0000, 0x0100, 0x0000, 0x0100, 0x0000, 0x2000};
  ASSERT_TRUE(dsp1_hle_execute(&view, 0x02, tilted, 7, out, 4, &count));
  const uint16_t line2_input[1] = {2};
  uint16_t line2[4] = {};
  ASSERT_TRUE(dsp1_hle_execute(&view, 0x0A, line2_input, 1, line2, 4, &count));

  const std::vector<uint16_t> expected = {
      0x2000,                                   // $00
      0x2001,                                   // $20
      0x5A81, 0x5A81,                           // $04
      0x001C, 0x0000,                           // $08
      0x1FFF, 0xF001,                           // $0C
      0x5556, 0x0001,                           // $10
      0x1800,                                   // $18
      0x4E6A,                                   // $28
      0x0000, 0x8001, 0x0000, 0x0000,           // $02 straight down
      0x003F, 0x001F, 0x00FF,                   // $06
      0x0100, 0x0000, 0x0000, 0x0100,           // $0A line 0
      0x0100, 0x0000, 0x0000, 0x0100,           // line 1 (the same looking straight down)
      0x0000, 0xFF00, 0x0000, 0xFF02,           // $02 at 45 degrees
      0x0169, 0x0000, 0x0000, 0x01FF,           // $0A line 1
      line2[0], line2[1], line2[2], line2[3],   // line 2
      0x3FFF,                                   // $28
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(answer(i), expected[i]) << "answer word " << i;
  // When it all happened, pinned: the CPU's cycles and clock (its waits for
  // the chip) and the chip's clock.
  EXPECT_EQ(cpu.cycles, 6904u);
  EXPECT_EQ(cpu.master_clock, 53474u);
  EXPECT_EQ(snes->cart->dsp1->last_master, 53474u);
  EXPECT_EQ(snes->cart->dsp1->clock_remainder, 9459216u);
  EXPECT_NE(line2[0], 0x0169);

  const Dsp1* dsp = snes->cart->dsp1;
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_idle);
  EXPECT_EQ(dsp->command_histogram[0x0A], 2u);
  EXPECT_EQ(dsp->command_histogram[0x28], 2u);
  EXPECT_EQ(dsp->command_histogram[0x80], 1u);
  EXPECT_EQ(dsp->last_master, cpu.master_clock) << "kept in step after every instruction";
}
