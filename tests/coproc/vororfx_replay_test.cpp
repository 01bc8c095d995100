// The widescreen replay, reached by switching replay_mode on: capture at the
// configured start, the replay after STOP on copies with a widened right
// bound, PLOT and RPIX drawn into the output buffers.
#include <gtest/gtest.h>

#include <cstdint>

#include "vororfx_test_chip.h"

namespace {

constexpr uint16_t kMargin = 16;
constexpr uint16_t kRows = 8;

class Replay : public VororFxChip {
 protected:
  void SetUp() override {
    VororFxChip::SetUp();
    // Bounds words at RAM $0000 (left) and $0002 (right): x 0 .. 31.
    ram_[0x0002] = 31;
    // Plots row 2 from the left bound to the right bound in colour 5, then
    // reads pixel (40, 2) back into RAM $0010.
    put(0x8000, {0xA2, 0x02,              // IBT R2, #2
                 0xA0, 0x05,              // IBT R0, #5
                 0x4E,                    // COLOR
                 0x3D, 0xF1, 0x00, 0x00,  // LM R1, ($0000)
                 0x3D, 0xFC, 0x02, 0x00,  // LM R12, ($0002)
                 0xDC,                    // INC R12
                 0xFD, 0x11, 0x80,        // IWT R13, #$8011
                 0x4C,                    // $8011: PLOT
                 0x3C,                    // LOOP
                 0x01,                    // NOP
                 0xA1, 0x28,              // IBT R1, #40
                 0x3D, 0x4C,              // RPIX into R0
                 0x3E, 0xF0, 0x10, 0x00,  // SM ($0010), R0
                 0x00});                  // STOP
    const VororFxReplaySetup setup = {0x00, 0x8000, {0x0000, 0x0002}, kMargin, kRows};
    ASSERT_TRUE(vororfx_replay_configure(sfx_, &setup));
    sfx_->scmr = 0x01;  // 4 bits a pixel
  }
  uint8_t colour_at(int x, int y) const { return sfx_->replay_colour[y * sfx_->replay_width + x]; }
  uint8_t drawn_at(int x, int y) const { return sfx_->replay_drawn[y * sfx_->replay_width + x]; }
};

TEST_F(Replay, StaysOffWithoutReplayMode) {
  start(0x8000);
  EXPECT_EQ(sfx_->replay_armed, 0);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->replay_requested, 0);
  EXPECT_EQ(sfx_->replay_result, 0);
  EXPECT_EQ(vororfx_widescreen_replay(sfx_), 0);
  for (uint32_t i = 0; i < gsu_replay_buffer_size; ++i) ASSERT_EQ(sfx_->replay_colour[i], 0);
}

TEST_F(Replay, RunsTheCapturedProgramWithTheWidenedBound) {
  sfx_->replay_mode = 1;
  start(0x8000);
  EXPECT_EQ(sfx_->replay_armed, 1);
  EXPECT_EQ(sfx_->replay_width, 31 + 2 * kMargin + 1);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->replay_armed, 0);
  EXPECT_EQ(sfx_->replay_requested, 0);
  EXPECT_EQ(sfx_->replay_result, 1);

  // The replay drew the whole widened row 2 and nothing else.
  const int width = sfx_->replay_width;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(colour_at(x, y), y == 2 ? 5 : 0) << x << "," << y;
      EXPECT_EQ(drawn_at(x, y), y == 2 ? 1 : 0) << x << "," << y;
    }
  }
  // Its RPIX read the buffer: pixel 40 lies inside the widened row.
  EXPECT_EQ(sfx_->replay_work_ram[0x10], 5);
  EXPECT_EQ(sfx_->replay_work_ram[0x02], 31 + 2 * kMargin);
  // The chip's own run saw the narrow bounds and its own RAM.
  EXPECT_EQ(ram_[0x10], 0);
  EXPECT_EQ(ram_[0x02], 31);
  EXPECT_EQ(r(1), 40);
  EXPECT_EQ(sfx_->irq, 1);
}

TEST_F(Replay, DitherParityCountsFromTheMargin) {
  sfx_->replay_mode = 1;
  sfx_->por = 0x02;
  put(0x8003, {0xA5});  // IBT R0, #$A5
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  ASSERT_EQ(sfx_->replay_result, 1);
  // (x - 16) ^ 2 is odd exactly where x is odd.
  for (int x = 0; x < sfx_->replay_width; ++x) EXPECT_EQ(colour_at(x, 2), (x & 1) ? 0x0A : 0x05) << x;
}

TEST_F(Replay, CaptureNeedsTheConfiguredStartAndRoomForTheMargins) {
  sfx_->replay_mode = 1;
  struct Case {
    const char* name;
    uint8_t pbr;
    uint16_t pc;
    uint16_t left, right;
    bool armed;
  };
  const Case cases[] = {
      {"the configured start", 0x00, 0x8000, 0, 31, true},
      {"another R15", 0x00, 0x8002, 0, 31, false},
      {"another bank", 0x01, 0x8000, 0, 31, false},
      {"bounds out of order", 0x00, 0x8000, 40, 31, false},
      {"widest picture that fits", 0x00, 0x8000, 0, 413, true},
      {"one column too wide", 0x00, 0x8000, 0, 414, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sfx_->replay_armed = 0;
    sfx_->sfr = 0;
    ram_[0] = static_cast<uint8_t>(c.left);
    ram_[1] = 0;
    ram_[2] = static_cast<uint8_t>(c.right);
    ram_[3] = static_cast<uint8_t>(c.right >> 8);
    sfx_->pbr = c.pbr;
    start(c.pc);
    EXPECT_EQ(sfx_->replay_armed, c.armed ? 1 : 0);
  }
}

TEST_F(Replay, ConfigureRejectsBadSetups) {
  VororFxReplaySetup setup = {0x00, 0x8000, {0, 2}, 16, 0};
  EXPECT_FALSE(vororfx_replay_configure(sfx_, &setup));
  setup.rows = gsu_replay_max_rows + 1;
  EXPECT_FALSE(vororfx_replay_configure(sfx_, &setup));
  setup.rows = gsu_replay_max_rows;
  EXPECT_TRUE(vororfx_replay_configure(sfx_, &setup));
  EXPECT_FALSE(vororfx_replay_configure(sfx_, nullptr));

  VororFx* without_ram = vororfx_create(rom_.data(), kRomSize, nullptr, 0);
  ASSERT_NE(without_ram, nullptr);
  EXPECT_FALSE(vororfx_replay_configure(without_ram, &setup));
  vororfx_destroy(without_ram);
}

}  // namespace
