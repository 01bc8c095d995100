// Raster job A on the whole machine: a cartridge program runs the job's
// body (bounced into from the interpreter), the H/V timer interrupt comes at
// the line and dot the job wrote, the game's way through irq_handler_ptr
// reaches the raster routine, and the rendered picture shows what that
// routine changed. Registers and colours written by the CPU, interrupt
// handlers included, hold for the whole next picture (only HDMA changes
// them between lines), so the split shows on every line of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/io.h"
#include "core/snes.h"
#include "game/recomp_image.h"
#include "game/routines.h"
#include "kit/routine_table.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "support/asm_blob.h"
#include "support/cart_image.h"
#include "support/whole_machine.h"

namespace {

// The runtime's work RAM is the array `wram` here; the cells are named below.
constexpr uint32_t raster_job_a = 0xC543CA;
constexpr uint32_t raster_routine_a = 0xC543BB;
constexpr uint16_t irq_handler_ptr = 0x00D0;
constexpr uint32_t program = 0xC08000;  // main +0, IRQ +3, NMI +6, raster stand-in +9
constexpr uint16_t go = 0x0030, latch_h = 0x0020, latch_v = 0x0022, raster_runs = 0x0024, spins = 0x0032;

// The block heads the recompiled bodies pass.
std::vector<uint32_t> heads;
void note_head(CpuState*, uint32_t pc24, uint32_t) { heads.push_back(pc24); }

uint8_t red(uint32_t px) { return static_cast<uint8_t>(px >> 16); }
uint8_t blue(uint32_t px) { return static_cast<uint8_t>(px); }

// The runtime writes coverage files of its interpreter runs: into a
// directory of this process, not the working directory.
void coverage_files_in_temp() {
  static ScopedTempDir dir;
  setenv("QUORIX_TIER2_MANIFEST", dir.file("coverage.json").c_str(), 1);
  unsetenv("QUORIX_TIER2_JOURNAL");
}

class RasterPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    coverage_files_in_temp();
    whole_machine_clean();
    heads.clear();
    game_block_observer = note_head;
  }
  void TearDown() override {
    game_block_observer = nullptr;
    if (snes != nullptr) snes_destroy(snes);
    snes = nullptr;
    whole_machine_clean();
    routine_restore_bodies(routine_sources, routine_sources_count);
  }

  // The game's assembled sources, the program, the scheduler's fixed entries
  // and the jump from raster routine A's address to the stand-in.
  static std::vector<uint8_t> image() {
    CartImage img = cart_image_make(CartMap::hirom);
    for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
      const RecompSegment& seg = game_recomp_image.segments[i];
      cart_image_put(img, seg.pc24, std::vector<uint8_t>(seg.bytes, seg.bytes + seg.size));
    }
    const std::vector<uint8_t> code = asm_blob_load("title_raster_frame");
    EXPECT_FALSE(code.empty());
    cart_image_put(img, program, code);
    auto jml = [](uint32_t to) {
      return std::vector<uint8_t>{0x5C, static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8),
                                  static_cast<uint8_t>(to >> 16)};
    };
    cart_image_put(img, 0x00FF81, {0x78, 0x18, 0xFB});  // SEI, CLC, XCE
    cart_image_put(img, 0x00FF84, jml(program));
    cart_image_put(img, 0x00FF88, jml(program + 3));
    cart_image_put(img, 0x00FF8C, jml(program + 6));
    cart_image_put(img, raster_routine_a, jml(program + 9));
    return cart_image_rom(img);
  }
};

TEST_F(RasterPicture, SplitAtTheJobsLineReachesThePicture) {
  const std::vector<uint8_t> rom = image();
  ASSERT_NE(runtime_init(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  std::vector<uint32_t> pixels(256 * 224, 0);
  set_frame_buffer(pixels.data(), 1024);

  // Frame 1: the set-up and the job; the program waits with interrupts off.
  run_frame(0);
  render_frame();
  EXPECT_EQ(snes->vtime, 0x44);
  EXPECT_EQ(snes->htime, 0x70);
  EXPECT_EQ(wram[irq_handler_ptr] | wram[irq_handler_ptr + 1] << 8 | wram[irq_handler_ptr + 2] << 16,
            static_cast<int>(raster_routine_a));
  EXPECT_EQ(wram[raster_runs], 0);
  EXPECT_EQ(std::count(heads.begin(), heads.end(), raster_job_a), 1);  // the job's body ran
  for (int y : {0, 0x43, 0x44, 0x45, 223}) {
    const uint32_t px = pixels[static_cast<size_t>(y) * 256 + 128];
    EXPECT_GE(blue(px), 0xF0) << "line " << y;
    EXPECT_EQ(red(px), 0) << "line " << y;
  }

  // Frame 2: the timer interrupt at line $44 runs the raster routine once.
  wram[go] = 1;
  run_frame(0);
  render_frame();
  EXPECT_EQ(wram[raster_runs], 1);
  EXPECT_EQ(std::count(heads.begin(), heads.end(), 0xC40579u), 1);  // through call_function_at_00d0
  EXPECT_EQ(wram[latch_v] | wram[latch_v + 1] << 8, 0x44);
  const int h = wram[latch_h] | wram[latch_h + 1] << 8;
  EXPECT_GT(h, 0x70);   // a little after the dot: the handler's way there
  EXPECT_LT(h, 0x154);  // on the same line
  EXPECT_GT(wram[spins] | wram[spins + 1] << 8, 0);  // the program went on after it
  for (int y = 0; y < 224; ++y) {
    const uint32_t px = pixels[static_cast<size_t>(y) * 256 + 40];
    ASSERT_GE(red(px), 0xF0) << "line " << y;
    ASSERT_EQ(blue(px), 0) << "line " << y;
  }

  // Frame 3: once more, at the same line.
  run_frame(0);
  render_frame();
  EXPECT_EQ(wram[raster_runs], 2);
  EXPECT_EQ(wram[latch_v] | wram[latch_v + 1] << 8, 0x44);
}

}  // namespace
