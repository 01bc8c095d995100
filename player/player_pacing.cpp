// Frame pacing: the waiting grades and the absolute frame schedule.

#include "player/player.h"

PaceStep player_pace_step(int64_t d, int64_t f, bool have_timer) {
  if (d <= 0) return {PaceAction::done, 0};
  const int64_t timer_margin = f / 4000;  // 0.25 ms
  if (have_timer && d > timer_margin) {
    // The timer is set 0.25 ms early so the final stretch is covered by a sleep or spin; with f =
    // 10^7 and d = 100000, it waits 97500 units (9.75 ms).
    int64_t units = (d - timer_margin) * 10000000 / f;
    if (units < 1) units = 1;
    return {PaceAction::timer, units};
  }
  if (d > f / 500) return {PaceAction::sleep, d * 1000 / f - 1};
  return {PaceAction::spin, 0};
}

double player_pace_deadline(double target, int64_t now, double period) {
  const double behind = static_cast<double>(now) - target;
  // Being up to three periods late keeps the target, so the next waits shrink; beyond that, the
  // schedule restarts at now.
  return behind > player_pace_reset_frames * period ? static_cast<double>(now) : target;
}
