// Messages for the user: standard error, and a message box where there is a
// desktop to show it on.

#include <cstdio>

#include "player/player.h"
#include "player/saves.h"

void player_tell(const char* text, bool warning) {
  std::fprintf(stderr, "%s\n", text);
  plat_message_box(text, warning);
}

PlayerSaveWarning player_save_warning(const SavesCheck& check) {
  PlayerSaveWarning w;
  for (size_t i = 0; i < check.problems.size(); ++i) {
    const bool stops = i == 0 && !check.will_keep;
    w.lines += check.problems[i] + (stops ? "; progress will not be saved" : "") + "\n";
    if (i > 0) w.box += "\n\n";
    w.box += check.problems[i];
  }
  if (!check.will_keep) w.box += "\n\nProgress will not be saved.";
  return w;
}
