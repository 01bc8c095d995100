// Messages for the user: standard error, and a message box where there is a
// desktop to show it on.

#include <cstdio>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/saves.h"

void player_tell(const char* text, bool warning) {
  std::fprintf(stderr, "%s\n", text);
  plat_message_box(text, warning);
}

std::string player_start_failure_text(const std::string& reason) {
  return "Unable to initialize the SNES runtime: " + (reason.empty() ? std::string("no reason was given") : reason);
}

void player_tell_refused_image(const char* error, const char* path) {
  std::fprintf(stderr, "%s: %s\n", error, path);
  plat_message_box((std::string(error) + "\n\n" + path).c_str(), false);
}

PlayerSaveWarning player_save_warning(const SavesCheck& check, const std::vector<std::string>& set_aside) {
  PlayerSaveWarning w;
  // Where the save RAM goes when the save folder will not keep it, with the
  // fallback folders passed over on the way.
  std::string instead = "the save RAM will be kept in " + check.fallback + " instead";
  for (size_t i = 0; i < check.fallback_refusals.size(); ++i)
    instead += (i == 0 ? " (not in " : "; not in ") + check.fallback_refusals[i];
  if (!check.fallback_refusals.empty()) instead += ")";
  // When the save folder will not keep the save RAM, the first line says
  // where it goes instead, or that it goes nowhere.
  for (size_t i = 0; i < check.problems.size(); ++i) {
    std::string tail;
    if (i == 0 && !check.will_keep) tail = check.fallback.empty() ? "; progress will not be saved" : "; " + instead;
    w.lines += check.problems[i] + tail + "\n";
    if (i > 0) w.box += "\n\n";
    w.box += check.problems[i];
  }
  if (!check.will_keep) {
    if (check.fallback.empty()) {
      w.box += "\n\nProgress will not be saved.";
    } else {
      instead[0] = 'T';
      w.box += "\n\n" + instead + ".";
    }
  }
  w.box_notices = set_aside;
  return w;
}
