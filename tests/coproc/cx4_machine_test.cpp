// A Cx4 board run through the whole machine: an image with a Cx4 header, an
// HG51B program in its ROM and 65816 code that has the chip copy data by DMA,
// starts the program, waits for it and copies the results into work RAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "core/snes.h"
#include "coproc/cx4.h"
#include "support/asm_blob.h"
#include "support/cart_image.h"
#include "support/whole_machine.h"

namespace {

// At $01:8000: sums 10 + 9 + ... + 1 in a loop, then a subroutine stores the
// sum, data-ROM entry 1, a ROM byte read over the chip's bus and a product
// in data RAM $000-$005, and the program halts.
constexpr uint16_t kProgram[] = {
    0x6400,  // 00 a := 0
    0xE060,  //    gpr0 := a            sum
    0x640A,  //    a := 10
    0xE061,  //    gpr1 := a            count
    0x6060,  // 04 a := gpr0
    0x8061,  //    a += gpr1
    0xE060,  //    gpr0 := a
    0x6061,  //    a := gpr1
    0x9401,  //    a -= 1
    0xE061,  //    gpr1 := a
    0x0C0C,  //    jump to 0C when zero
    0x0804,  //    jump to 04
    0x2810,  // 0C call 10
    0xFC00,  //    halt
    0x0000,  0x0000,
    0xF800,  // 10 a, p, ram_reg, dpr := 0
    0x6060,  //    a := gpr0
    0xE00C,  //    ram_reg := a
    0xEC00,  //    data RAM [dpr + 0] := byte 0
    0x7401,  //    rom_reg := data-ROM entry 1
    0x6008,  //    a := rom_reg
    0xE00C,  //    ram_reg := a
    0xEC01,  //    [1] := byte 0
    0xED02,  //    [2] := byte 1
    0xEE03,  //    [3] := byte 2
    0x6490,  //    a := $90
    0xDC08,  //    a <<= 8              $9000
    0x8403,  //    a += 3               $9003
    0xE013,  //    mar := a
    0x602E,  //    start a bus read of ROM at mar
    0x1C00,  //    wait for it: mdr := the byte
    0xE10C,  //    ram_reg := mdr
    0xEC04,  //    [4] := byte 0
    0x6455,  //    a := $55
    0x9C03,  //    mul := a x 3
    0x6002,  //    a := mul bits 0-23
    0xE00C,  //    ram_reg := a
    0xEC05,  //    [5] := byte 0
    0x3C00,  //    return
};

class Cx4Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    whole_machine_clean();
  }
  void TearDown() override {
    whole_machine_release();
  }
};

TEST_F(Cx4Machine, SCpuRunsAProgramOnTheChip) {
  CartImage img = cart_image_make(CartMap::lorom, 131072);
  cart_image_set_chip(img, 0xF3);
  cart_image_set_developer_id(img, 0x33);
  cart_image_set_sub_type(img, 0x10);
  cart_image_put(img, 0x00FF81, {0x5C, 0x00, 0x80, 0x00});  // main: JML $008000
  cart_image_put(img, 0x00FF88, {0x40});                    // IRQ: RTI
  cart_image_put(img, 0x00FF8C, {0x40});                    // NMI: RTI
  const std::vector<uint8_t> code = asm_blob_load("coproc_cx4_start");
  ASSERT_FALSE(code.empty());
  cart_image_put(img, 0x008000, code);
  std::vector<uint8_t> data(16);
  for (uint8_t i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  cart_image_put(img, 0x009000, data);
  for (uint32_t k = 0; k < std::size(kProgram); ++k) cart_image_put_word(img, 0x018000 + 2 * k, kProgram[k]);

  const std::vector<uint8_t> rom = cart_image_rom(img);
  Snes* machine = whole_machine_start(rom);
  ASSERT_NE(machine, nullptr);
  ASSERT_EQ(machine->cart->type, cart_type_cx4);
  Cx4State* cx4 = machine->cart->cx4;
  ASSERT_NE(cx4, nullptr);
  std::vector<uint32_t> pixels(256 * 224);
  set_frame_buffer(pixels.data(), 1024);

  for (int frame = 0; frame < 4 && wram[0x124] == 0; ++frame) run_frame(0);

  ASSERT_EQ(wram[0x124], 1) << "the 65816 program did not finish";
  const uint8_t results[16] = {0x37, 0x00, 0x00, 0x80, 0xA3, 0xFF};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(wram[0x100 + i], results[i]) << "data RAM $" << i;
    EXPECT_EQ(cx4->data_ram[i], results[i]) << i;
    EXPECT_EQ(wram[0x110 + i], 0xA0 + i) << "DMA byte " << i;
  }
  EXPECT_EQ(wram[0x120], 55);  // general register 0 through $7F80-$7F82
  EXPECT_EQ(wram[0x121], 0);
  EXPECT_EQ(wram[0x122], 0);
  EXPECT_EQ(wram[0x123], 0x02);  // halted with the interrupt flag
  EXPECT_EQ(cx4_irq_line(cx4), 1);
  EXPECT_EQ(cx4->start_count, 1u);
  EXPECT_EQ(cx4->rdrom_count, 1u);
  EXPECT_EQ(cx4->halt, 1);
  EXPECT_EQ(cx4->stack[0], 0u);
  // When it all happened, pinned: the CPU's cycles (the program's waits for
  // the chip) and the chip's clock.
  EXPECT_EQ(cpu.cycles, 746u);
  EXPECT_EQ(cx4->last_master, 5726u);
  EXPECT_EQ(cx4->pending_cycles, 0);
  EXPECT_EQ(cx4->clock_remainder, 3185696u);
}

}  // namespace
