// Handing sound over to the output blocks.

#include <gtest/gtest.h>

#include "player/player.h"

namespace {

TEST(PlayerAudio, SixHundredOneFramesHandOverTheWholeShare) {
  PlayerAudio a{};
  int64_t total = 0;
  int expected_block = 0;
  for (int frame = 0; frame < 601; ++frame) {
    const AudioHandover h = player_audio_step(&a, true);
    ASSERT_EQ(h.block, expected_block) << "frame " << frame;
    ASSERT_TRUE(h.frames == 533 || h.frames == 534) << "frame " << frame << ": " << h.frames;
    expected_block = (expected_block + 1) % plat_audio_block_count;
    total += h.frames;
  }
  EXPECT_EQ(total, 320406);
  EXPECT_GE(a.accumulator, 0.0);
  EXPECT_LT(a.accumulator, 1.0);
}

TEST(PlayerAudio, BusyBlockDropsTheFramesAndKeepsOnlyTheFraction) {
  PlayerAudio a{};
  a.next_block = 3;
  const AudioHandover dropped = player_audio_step(&a, false);
  EXPECT_EQ(dropped.frames, 0);
  EXPECT_EQ(a.next_block, 3);  // the same block is tried again next frame
  EXPECT_NEAR(a.accumulator, 0.1220203416141, 1e-9);
  const AudioHandover next = player_audio_step(&a, true);
  EXPECT_EQ(next.block, 3);
  EXPECT_EQ(next.frames, 533);  // not 1066: the dropped frames are not made up
  EXPECT_EQ(a.next_block, 4);
  EXPECT_NEAR(a.accumulator, 0.2440406832282, 1e-9);
}

TEST(PlayerAudio, AllBlocksBusyForManyFramesThenFreeAgain) {
  PlayerAudio a{};
  for (int i = 0; i < 100; ++i) EXPECT_EQ(player_audio_step(&a, false).frames, 0);
  EXPECT_LT(a.accumulator, 1.0);
  const AudioHandover h = player_audio_step(&a, true);
  EXPECT_TRUE(h.frames == 533 || h.frames == 534);
  EXPECT_LE(h.frames, plat_audio_block_frames);
}

TEST(PlayerAudio, BlockCountAndSizeAreTheDevicesLayout) {
  EXPECT_EQ(plat_audio_block_count, 8);
  EXPECT_EQ(plat_audio_block_frames * 4, 2144);  // bytes of one block
}

}  // namespace
