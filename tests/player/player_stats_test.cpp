// Frame-timing statistics, the "[fps]" line and the window title.

#include <gtest/gtest.h>

#include "player/player.h"

namespace {

// Five frames but four intervals, since the first work comes before any interval: average interval
// is (16 + 17 + 30 + 16.6) / 4 = 19.9 ms, average work (4 + 2 + 6 + 3 + 5) / 5 = 4 ms, and fps is
// 5 frames over 0.1 s = 50.
TEST(PlayerStats, LineOfAMeasuredRun) {
  PlayerStats s{};
  player_stats_add_work(&s, 0.004);
  const double intervals[] = {0.016, 0.017, 0.030, 0.0166};
  const double work[] = {0.002, 0.006, 0.003, 0.005};
  for (int i = 0; i < 4; ++i) {
    player_stats_add_interval(&s, intervals[i]);
    player_stats_add_work(&s, work[i]);
  }
  EXPECT_EQ(s.frames, 5u);
  EXPECT_EQ(s.intervals, 4u);
  EXPECT_EQ(s.long_intervals, 1u);  // only 30 ms is above 1.25 periods
  EXPECT_EQ(player_stats_line(s, 0.1),
            "[fps] frames=5 seconds=0.100000 fps=50.000 average_interval_ms=19.900 min_interval_ms=16.000 "
            "max_interval_ms=30.000 long_intervals=1 average_work_ms=4.000 max_work_ms=6.000\n");
}

// With no intervals and zero seconds, each rate and average comes out as 0 rather than a division
// by zero.
TEST(PlayerStats, LineWithoutFramesOrTime) {
  const PlayerStats s{};
  EXPECT_EQ(player_stats_line(s, 0.0),
            "[fps] frames=0 seconds=0.000000 fps=0.000 average_interval_ms=0.000 min_interval_ms=0.000 "
            "max_interval_ms=0.000 long_intervals=0 average_work_ms=0.000 max_work_ms=0.000\n");
}

TEST(PlayerStats, LongIntervalBoundary) {
  PlayerStats s{};
  // An interval equal to player_long_interval is not long; only one above it counts.
  player_stats_add_interval(&s, player_long_interval);
  EXPECT_EQ(s.long_intervals, 0u);
  player_stats_add_interval(&s, 0.0208);
  EXPECT_EQ(s.long_intervals, 1u);
  EXPECT_EQ(s.interval_min, player_long_interval);
  EXPECT_EQ(s.interval_max, 0.0208);
}

TEST(PlayerStats, TitleText) {
  // Frames over seconds, one decimal: 30 / 0.5 = 60.0 and 601 / 10 = 60.1; zero seconds gives 0.0.
  EXPECT_EQ(player_title_text(30, 0.5), "TornikRecomp - 60.0 FPS");
  EXPECT_EQ(player_title_text(601, 10.0), "TornikRecomp - 60.1 FPS");
  EXPECT_EQ(player_title_text(30, 0.0), "TornikRecomp - 0.0 FPS");
}

}  // namespace
