// Frame pacing: the waiting grades and the late-frame rule.

#include <gtest/gtest.h>

#include "player/player.h"

namespace {

TEST(PlayerPacing, DecisionTable) {
  struct Row {
    int64_t d;
    int64_t f;
    bool timer;
    PaceAction action;
    int64_t amount;
  };
  const int64_t ns = 1000000000;  // nanosecond counter
  const int64_t qpc = 10000000;   // 10 MHz performance counter
  const Row rows[] = {
      // Nothing to wait for.
      {0, ns, true, PaceAction::done, 0},
      {-5000000, ns, true, PaceAction::done, 0},
      {0, qpc, false, PaceAction::done, 0},
      // Timer above 0.25 ms: (d - f/4000) in 100 ns units.
      {16639264, ns, true, PaceAction::timer, 163892},
      {250001, ns, true, PaceAction::timer, 1},  // under one unit above the margin: at least 1
      {250100, ns, true, PaceAction::timer, 1},
      {251000, ns, true, PaceAction::timer, 10},
      {166392, qpc, true, PaceAction::timer, 163892},
      // At or below 0.25 ms with a timer: spin.
      {250000, ns, true, PaceAction::spin, 0},
      {1, ns, true, PaceAction::spin, 0},
      // Without a timer: Sleep above 2 ms for d*1000/f - 1 ms.
      {16639264, ns, false, PaceAction::sleep, 15},
      {2000001, ns, false, PaceAction::sleep, 1},
      {3999999, ns, false, PaceAction::sleep, 2},
      {50000, qpc, false, PaceAction::sleep, 4},
      // ...and spin at or below 2 ms.
      {2000000, ns, false, PaceAction::spin, 0},
      {1500000, ns, false, PaceAction::spin, 0},
      {20000, qpc, false, PaceAction::spin, 0},
  };
  for (const Row& r : rows) {
    const PaceStep s = player_pace_step(r.d, r.f, r.timer);
    EXPECT_EQ(s.action, r.action) << "d=" << r.d << " f=" << r.f << " timer=" << r.timer;
    EXPECT_EQ(s.amount, r.amount) << "d=" << r.d << " f=" << r.f << " timer=" << r.timer;
  }
}

TEST(PlayerPacing, ScheduleStaysAbsoluteUntilFramesBehind) {
  const double period = 16639264.0;  // one frame in nanoseconds
  const double target = 5e9;
  struct Row {
    int64_t now;
    double deadline;
  };
  const Row rows[] = {
      // Ahead of the deadline, or behind by less than three periods: the
      // deadline stands, so a late frame is made up by the following waits.
      {4990000000, target},
      {5000000000, target},
      {5005000000, target},          // 5 ms behind (a slow present)
      {5040000000, target},          // over two frames behind
      {5049917792, target},          // exactly three periods behind
      // Further behind: the schedule starts again from now.
      {5049917793, 5049917793.0},
      {5500000000, 5500000000.0},
  };
  for (const Row& r : rows) EXPECT_EQ(player_pace_deadline(target, r.now, period), r.deadline) << r.now;
}

TEST(PlayerPacing, SlowPresentsKeepTheFrameRate) {
  // A loop whose work and present take 4 + 6 ms of a 16.6 ms period, run on
  // a simulated counter: every frame is presented one period after the last.
  const int64_t f = 1000000000;
  const double period = static_cast<double>(f) / player_video_fps;
  double target = 0.0;
  int64_t now = 0;
  int64_t previous_present = -1;
  for (int frame = 0; frame < 600; ++frame) {
    now += 4000000;  // emulation and rendering
    target = player_pace_deadline(target + period, now, period);
    if (static_cast<double>(now) < target) now = static_cast<int64_t>(target);  // the wait
    const int64_t present = now;
    now += 6000000;  // presenting
    if (previous_present >= 0) {
      const double interval = static_cast<double>(present - previous_present);
      ASSERT_NEAR(interval, period, 1.0) << "frame " << frame;
    }
    previous_present = present;
  }
}

TEST(PlayerPacing, ConstantsMatchTheFrameRate) {
  EXPECT_NEAR(player_audio_frames_per_frame, 32040.0 / player_video_fps, 1e-9);
  EXPECT_NEAR(player_long_interval, 1.25 / player_video_fps, 1e-15);
}

}  // namespace
