// The H/V position as programs see it, pinned on the whole machine: a HiROM
// image whose program (runtime/asm/hv_probe.s) latches the H/V counter from
// its main loop, its NMI handler and its IRQ handler, polls HVBJOY, moves
// the H/V interrupt every frame through its H+V, V-only and H-only forms and
// waits for the NMI in an idle loop. The work RAM it leaves and, frame by
// frame, the clock, the resume address, the beam position and the
// interrupt flag are pinned by their digests: any change of when the
// position is brought along, of the interrupt timing or of the idle-loop
// stops shows here.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/io.h"
#include "core/sha256.h"
#include "core/snes.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "support/asm_blob.h"
#include "support/cart_image.h"
#include "support/whole_machine.h"

namespace {

constexpr int kFrames = 14;

std::string digest(const void* data, size_t size) {
  uint8_t d[sha256_digest_size];
  sha256_digest(data, size, d);
  return hex_string(d, sizeof d);
}

uint16_t word_at(uint32_t a) { return static_cast<uint16_t>(wram[a] | (wram[a + 1] << 8)); }

void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class HvProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    whole_machine_clean();
  }
  void TearDown() override {
    whole_machine_release();
  }
};

TEST_F(HvProbe, CounterReadingsInterruptsAndStopsArePinned) {
  const std::vector<uint8_t> code = asm_blob_load("hv_probe");
  ASSERT_FALSE(code.empty());
  CartImage image = cart_image_make(CartMap::hirom, 524288);
  cart_image_put(image, 0x008000, code);
  cart_image_put(image, sched_main_entry, {0x5C, 0x00, 0x80, 0x00});  // JML $008000
  cart_image_put(image, sched_nmi_entry, {0x5C, 0x04, 0x80, 0x00});   // JML $008004
  cart_image_put(image, sched_irq_entry, {0x5C, 0x08, 0x80, 0x00});   // JML $008008
  const std::vector<uint8_t> rom = cart_image_rom(image);
  testing::internal::CaptureStderr();
  Snes* s = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  testing::internal::GetCapturedStderr();
  ASSERT_NE(s, nullptr);
  std::vector<uint32_t> pixels(256 * 224, 0);
  set_frame_buffer(pixels.data(), 1024);

  std::vector<uint8_t> frames;
  for (int f = 0; f < kFrames; ++f) {
    run_frame(0);
    put_le(frames, cpu.master_clock, 8);
    put_le(frames, current_resume_pc(), 4);
    put_le(frames, static_cast<uint32_t>(current_lle_result()), 4);
    put_le(frames, s->hpos, 2);
    put_le(frames, s->vpos, 2);
    put_le(frames, s->irq_flag, 1);
    put_le(frames, s->auto_joypad_busy, 2);
  }

  // The program did what it is there for.
  EXPECT_GE(word_at(0x04), kFrames - 2) << "NMIs";
  EXPECT_GT(word_at(0x0A), 100) << "H/V interrupts";
  EXPECT_GT(word_at(0x08), 1000) << "HVBJOY polls";
  EXPECT_GT(word_at(0x0C), 256) << "main-loop passes";

  EXPECT_EQ(digest(frames.data(), frames.size()), "2969a2be0ce2e6cbe7aa0e6d51462b2a67b3f35be38324dff611a74987f0a864");
  EXPECT_EQ(digest(wram, wram_size), "50b7005d42d71133abff8fff7953b8df54b9049089d89f33758cb1c3a3e5913a");
}

}  // namespace
