// Handing sound over to the output blocks, and the wait for the device
// before the first frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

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

// A sound device as the platform layer drives it: blocks queued in order,
// held until the reserve is queued (and again after the device ran dry), and
// a device that takes up to `chunk` stereo frames at a time, one chunk's time
// apart, from `start_at` seconds on. Before then it takes nothing, except,
// when `first_take`, one chunk the moment it is first let play (PulseAudio's
// null sink takes one buffer and then nothing for a second or two).
struct FakeDevice {
  double start_at;
  int chunk;
  bool first_take;

  uint64_t queued = 0;  // stereo frames ever queued
  uint64_t taken = 0;   // stereo frames the device has taken
  uint64_t block_end[plat_audio_block_count] = {};
  bool playing = false;  // let play (not gathering the reserve)
  int gathered = 0;
  bool took_first = false;
  double next_take = -1.0;

  void advance(double now) {
    if (next_take < 0.0) next_take = start_at;
    while (next_take <= now) {
      if (playing) taken = std::min(queued, taken + static_cast<uint64_t>(chunk));
      next_take += chunk / static_cast<double>(player_audio_rate);
    }
  }
  bool done(int i, double now) {
    advance(now);
    return block_end[i] <= taken;
  }
  uint32_t done_mask(double now) {
    uint32_t mask = 0;
    for (int i = 0; i < plat_audio_block_count; ++i)
      if (done(i, now)) mask |= 1u << i;
    return mask;
  }
  void submit(int i, int frames, double now) {
    advance(now);
    if (playing && taken == queued) {
      playing = false;
      gathered = 0;
    }
    queued += static_cast<uint64_t>(frames);
    block_end[i] = queued;
    if (!playing && ++gathered >= plat_audio_reserve_blocks) {
      playing = true;
      if (first_take && !took_first) taken = std::min(queued, taken + static_cast<uint64_t>(chunk));
      took_first = true;
    }
  }
};

struct Simulated {
  AudioStartState state = AudioStartState::waiting;
  double wait_ended = 0.0;     // seconds after the device was opened
  int silent_blocks = 0;       // silent blocks handed over while waiting
  int dropped = 0;             // frames whose sound found no free block
  uint64_t most_queued = 0;    // stereo frames queued and not taken, once running
};

// The player's start on `dev`: the wait (polled every millisecond, as the
// player does) unless `wait` is false, then `frames` frames at the video
// rate handing their sound over.
Simulated simulate(FakeDevice dev, bool wait, int frames) {
  Simulated out;
  PlayerAudio audio{};
  double now = 0.0;
  if (wait) {
    PlayerAudioStart start{};
    for (int poll = 0; poll < 100000; ++poll, now += 0.001) {
      const AudioStartStep step = player_audio_start_step(&start, &audio, now, dev.done_mask(now));
      if (step.silence.frames > 0) {
        EXPECT_EQ(step.silence.frames, player_audio_silence_frames);
        dev.submit(step.silence.block, step.silence.frames, now);
        out.silent_blocks += 1;
      }
      if (step.state != AudioStartState::waiting) {
        out.state = step.state;
        break;
      }
    }
  }
  out.wait_ended = now;
  for (int frame = 0; frame < frames; ++frame) {
    const double t = now + frame / player_video_fps;
    const AudioHandover h = player_audio_step(&audio, dev.done(audio.next_block, t));
    if (h.frames > 0)
      dev.submit(h.block, h.frames, t);
    else
      out.dropped += 1;
    out.most_queued = std::max(out.most_queued, dev.queued - dev.taken);
  }
  return out;
}

TEST(PlayerAudioStart, TheFirstFramesSoundIsPlayedOnADeviceThatStartsLate) {
  struct Row {
    const char* device;
    double start_at;
    int chunk;
    bool first_take;
  };
  const Row rows[] = {
      {"plays at once", 0.0, 512, false},
      {"takes nothing for 1 s", 1.0, 512, false},
      {"takes nothing for 1.9 s", 1.9, 512, false},
      {"takes one buffer, then nothing for 1.5 s", 1.5, 512, true},
      {"takes more than a block, then nothing for 1.5 s", 1.5, 1024, true},
      {"takes 2048 frames at a time, from 0.5 s", 0.5, 2048, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.device);
    const FakeDevice dev{r.start_at, r.chunk, r.first_take};
    const Simulated s = simulate(dev, true, 1200);
    EXPECT_EQ(s.state, AudioStartState::playing);
    // The frames begin once the device plays, soon after it does.
    EXPECT_GE(s.wait_ended, r.start_at);
    EXPECT_LT(s.wait_ended, r.start_at + 0.2);
    EXPECT_EQ(s.dropped, 0);
    // And the sound stays in step: no more than the reserve, a frame's
    // sound and what the device takes at once are ever queued.
    EXPECT_LE(s.most_queued,
              static_cast<uint64_t>((plat_audio_reserve_blocks + 1) * plat_audio_block_frames + r.chunk));
    // Without the wait, the frames run while such a device takes nothing
    // and their sound is lost: the case that the wait is for.
    if (r.start_at >= 1.0) {
      EXPECT_GT(simulate(dev, false, 1200).dropped, 30);
    }
  }
}

TEST(PlayerAudioStart, ADeviceThatNeverPlaysIsGivenUpOnAtTheLimit) {
  struct Row {
    const char* device;
    int chunk;
    bool first_take;
    int silent_blocks;  // queued while waiting
  };
  const Row rows[] = {
      {"takes nothing", 512, false, plat_audio_reserve_blocks},
      {"takes part of a block, then nothing", 512, true, plat_audio_reserve_blocks},
      // Each block it finished made room for one more silent block; taking
      // what was queued at once is no playing.
      {"takes a block and more, then nothing", 1024, true, plat_audio_reserve_blocks + 1},
      {"takes all that is queued, then nothing", 2048, true, 2 * plat_audio_reserve_blocks},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.device);
    const FakeDevice dev{std::numeric_limits<double>::infinity(), r.chunk, r.first_take};
    const Simulated s = simulate(dev, true, 60);
    EXPECT_EQ(s.state, AudioStartState::given_up);
    EXPECT_GE(s.wait_ended, player_audio_start_limit);
    EXPECT_LT(s.wait_ended, player_audio_start_limit + 0.01);
    EXPECT_EQ(s.silent_blocks, r.silent_blocks);
  }
}

TEST(PlayerAudioStart, SilenceTakesTheNextBlocksAndTheFramesGoOnAfterIt) {
  PlayerAudio audio{};
  audio.next_block = 6;
  PlayerAudioStart start{};
  const uint32_t all_free = (1u << plat_audio_block_count) - 1;
  AudioStartStep step = player_audio_start_step(&start, &audio, 0.0, all_free);
  EXPECT_EQ(step.state, AudioStartState::waiting);
  EXPECT_EQ(step.silence.block, 6);
  EXPECT_EQ(step.silence.frames, player_audio_silence_frames);
  step = player_audio_start_step(&start, &audio, 0.001, all_free & ~(1u << 6));
  EXPECT_EQ(step.silence.block, 7);
  EXPECT_EQ(step.silence.frames, player_audio_silence_frames);
  // The reserve is queued: nothing more until a block finishes.
  step = player_audio_start_step(&start, &audio, 0.002, all_free & ~(1u << 6) & ~(1u << 7));
  EXPECT_EQ(step.silence.frames, 0);
  EXPECT_EQ(audio.next_block, 0);
  EXPECT_DOUBLE_EQ(audio.accumulator, 0.0);  // silence is not the frames' sound
  // Block 6 finished: block 0 is next.
  step = player_audio_start_step(&start, &audio, 0.003, all_free & ~(1u << 7));
  EXPECT_EQ(step.silence.block, 0);
  EXPECT_EQ(step.silence.frames, player_audio_silence_frames);
  EXPECT_EQ(audio.next_block, 1);
}

}  // namespace
