// A 65816 program that waits on a coprocessor's register, run on the whole
// machine: the wait lasts as long as the chip takes, and the program goes on
// in the same frame once the chip answers. The waits read nothing but the
// chip's register (no write, no other poll) and see the same value many
// times in a row, so a wait taken for an idle loop would end the frame's CPU
// work at each one and do one job a frame. Each program does its jobs one
// after another and marks the end; the frames it took are bounded well
// below one a job:
// - SA-1: 1000 messages through CCNT, each answered in SFR some 160 SA-1
//   cycles later (coproc/asm/sa1_messages.s);
// - Cx4: 200 runs of an HG51B program, each waited for on the status
//   register $7F5E (coproc/asm/cx4_jobs.s);
// - DSP-1: 100 projection-parameter commands, each byte waited for on RQM of
//   the status register at $7000 (coproc/asm/dsp1_jobs.s).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "dsp1_test_support.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "support/asm_blob.h"
#include "support/cart_image.h"
#include "support/cx4_sum_program.h"
#include "support/whole_machine.h"

namespace {

// The board's image around its program, entered at $00:FF81.
CartImage sa1_board(const std::vector<uint8_t>& code) {
  CartImage img = cart_image_make(CartMap::lorom);
  cart_image_set_map_mode(img, 0x23);
  cart_image_set_chip(img, 0x35);
  cart_image_set_ram_size_byte(img, 3);
  cart_image_put(img, 0x008000, code);
  return img;
}

CartImage cx4_board(const std::vector<uint8_t>& code) {
  CartImage img = cart_image_make(CartMap::lorom, 131072);
  cart_image_set_chip(img, 0xF3);
  cart_image_set_developer_id(img, 0x33);
  cart_image_set_sub_type(img, 0x10);
  cart_image_put(img, 0x008000, code);
  cx4_put_sum_program(img, 100);
  return img;
}

CartImage dsp1_board(const std::vector<uint8_t>& code) {
  CartImage img = cart_image_make(CartMap::lorom, 262144, 0xEA);
  cart_image_set_chip(img, 0x03);
  cart_image_set_map_mode(img, 0x20);
  cart_image_put(img, 0x008000, code);
  return img;
}

struct WaitCase {
  const char* what;
  const char* program;  // asm_blob_load name
  CartImage (*board)(const std::vector<uint8_t>& code);
  uint8_t type;
  uint16_t count_at;  // work-RAM word of jobs done
  uint16_t done_at;   // work-RAM byte that becomes $A5
  uint16_t jobs;
  int frames;         // the most frames the jobs may take
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.what; }

class StatusWaitMachine : public ::testing::TestWithParam<WaitCase> {
 protected:
  void SetUp() override { whole_machine_clean(); }
  void TearDown() override { whole_machine_release(); }
};

TEST_P(StatusWaitMachine, JobsTakeTheFramesTheirWorkNeeds) {
  const WaitCase& c = GetParam();
  const std::vector<uint8_t> code = asm_blob_load(c.program);
  ASSERT_FALSE(code.empty());
  CartImage img = c.board(code);
  cart_image_put(img, 0x00FF81, {0x5C, 0x00, 0x80, 0x00});  // main: JML $008000
  cart_image_put(img, 0x00FF88, {0x40});                    // IRQ: RTI
  cart_image_put(img, 0x00FF8C, {0x40});                    // NMI: RTI
  const std::vector<uint8_t> rom = cart_image_rom(img);
  Snes* machine = nullptr;
  {
    ScopedFirmwareDir no_firmware;  // the DSP-1 without firmware, the Cx4 without a data-ROM file
    machine = whole_machine_start(rom);
  }
  ASSERT_NE(machine, nullptr);
  ASSERT_EQ(machine->cart->type, c.type);
  std::vector<uint32_t> pixels(256 * 224);
  set_frame_buffer(pixels.data(), 1024);

  constexpr int kFrameLimit = 50;
  int frames = 0;
  while (frames < kFrameLimit && wram[c.done_at] != 0xA5) {
    run_frame(0);
    ++frames;
  }
  EXPECT_EQ(wram[c.count_at] | (wram[c.count_at + 1] << 8), c.jobs);
  EXPECT_EQ(wram[c.done_at], 0xA5);
  EXPECT_LE(frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, StatusWaitMachine,
    ::testing::Values(
        WaitCase{"SA-1 messages answered in SFR", "sa1_messages", sa1_board, cart_type_sa1, 0x12, 0x14, 1000, 4},
        WaitCase{"Cx4 programs waited for on $7F5E", "cx4_jobs", cx4_board, cart_type_cx4, 0x10, 0x12, 200, 2},
        WaitCase{"DSP-1 commands waited for on RQM", "dsp1_jobs", dsp1_board, cart_type_dsp1_lorom, 0x10, 0x12, 100,
                 2}));

}  // namespace
