// A coprocessor's interrupt line served like the H/V line, on the whole
// machine: a Cx4 board whose 65816 code starts an HG51B program and counts in
// X over ROM only (runtime/asm/cx4_irq_wait.s); the chip's halt raises its
// interrupt line. A main slice stops at that line once I is clear, and the
// scheduler enters the IRQ handler for it (from the second frame on, as for
// the H/V line), which notes X and returns with I set; the count then goes on
// to the end of the frames. Before, the scheduler served only the H/V flag:
// the held line stopped every slice after one instruction and the handler
// never ran. Where the handler cut the count, how often it ran, where the
// count stands and the clocks after three frames are pinned, with interrupts
// on from the start and turned on by CLI long after the chip halted.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "coproc/cx4.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "support/asm_blob.h"
#include "support/cart_image.h"
#include "support/cx4_sum_program.h"
#include "support/whole_machine.h"

namespace {

struct IrqCase {
  const char* what;
  uint16_t entry;  // $00:8000 interrupts on from the start, $00:8003 after CLI
  uint16_t irq_x;  // the count when the handler ran
  uint16_t x;      // the count after three frames
  uint64_t cycles;
  uint64_t master;
};

class CoprocIrqStop : public ::testing::TestWithParam<IrqCase> {
 protected:
  void SetUp() override {
    whole_machine_clean();
  }
  void TearDown() override {
    whole_machine_release();
  }
};

void PrintTo(const IrqCase& c, std::ostream* os) { *os << c.what; }

TEST_P(CoprocIrqStop, InterruptTakenWherePinned) {
  const IrqCase& c = GetParam();
  CartImage img = cart_image_make(CartMap::lorom, 131072);
  cart_image_set_chip(img, 0xF3);
  cart_image_set_developer_id(img, 0x33);
  cart_image_set_sub_type(img, 0x10);
  cart_image_put(img, 0x00FF81,
                 {0x5C, static_cast<uint8_t>(c.entry), static_cast<uint8_t>(c.entry >> 8), 0x00});  // main: JML
  cart_image_put(img, 0x00FF88, {0x5C, 0x06, 0x80, 0x00});                                          // IRQ: JML $008006
  cart_image_put(img, 0x00FF8C, {0x40});                                                            // NMI: RTI
  const std::vector<uint8_t> code = asm_blob_load("cx4_irq_wait");
  ASSERT_FALSE(code.empty());
  cart_image_put(img, 0x008000, code);
  cx4_put_sum_program(img, 10);

  const std::vector<uint8_t> rom = cart_image_rom(img);
  Snes* machine = whole_machine_start(rom);
  ASSERT_NE(machine, nullptr);
  ASSERT_EQ(machine->cart->type, cart_type_cx4);
  std::vector<uint32_t> pixels(256 * 224);
  set_frame_buffer(pixels.data(), 1024);

  for (int frame = 0; frame < 3; ++frame) run_frame(0);

  EXPECT_EQ(wram[0x102], 1);  // the handler ran once (it returns with I set)
  EXPECT_EQ(wram[0x100] | (wram[0x101] << 8), c.irq_x);
  EXPECT_EQ(cpu.X, c.x);
  EXPECT_EQ(cx4_irq_line(machine->cart->cx4), 1);  // nothing acknowledged it
  EXPECT_EQ(cpu.cycles, c.cycles);
  EXPECT_EQ(cpu.master_clock, c.master);
}

INSTANTIATE_TEST_SUITE_P(Entries, CoprocIrqStop,
                         ::testing::Values(IrqCase{"interrupts on from the start", 0x8000, 9916, 29762, 148897, 1072104},
                                           IrqCase{"interrupts on by a late CLI", 0x8003, 8550, 28397, 148215,
                                                   1072110}));

}  // namespace
