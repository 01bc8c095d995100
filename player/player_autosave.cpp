// Saving while running: when the save RAM that the game changed is written.

#include "player/player.h"

bool player_autosave_due(PlayerAutosave* a, bool differs, double now) {
  if (a->writing) return false;
  if (!differs) {
    a->pending = false;
    return false;
  }
  if (!a->pending) {
    a->pending = true;
    a->since = now;
  }
  return now - a->since >= player_autosave_delay && now >= a->not_before;
}

void player_autosave_started(PlayerAutosave* a) { a->writing = true; }

void player_autosave_written(PlayerAutosave* a, bool stored, double now) {
  a->writing = false;
  if (stored) {
    a->pending = false;
    return;
  }
  a->not_before = now + player_autosave_retry;
}
