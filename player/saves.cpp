// Save-RAM files: their names, the folder, the start-up check of what a
// store will meet, and the one-time telling of a repeated failure. The
// load is in player/saves_load.cpp, the store in player/saves_store.cpp.

#include "player/saves.h"

#include <cstdio>

#include "player/platform.h"
#include "player/save_files.h"
#include "player/save_place.h"
#include "player/saves_fallback.h"

const char* const saves_dir = "saves";

namespace {

// The name of the save file, and the base of the names of its part files.
const char* const save_name = "save.srm";

// What stands at `path` when it is not a regular file and no rename would
// replace it ("" when nothing does, a regular file does, or a link that a
// rename replaces).
std::string not_a_file(const std::string& path) {
  const PlatFileInfo info = plat_entry_info(path.c_str());
  if (!info.exists || info.regular || info.link) return "";
  return path + (info.directory ? " is a directory" : " is not a regular file");
}

// Whether a new file can be made in `folder` (made and removed again);
// `*err` holds the reason's errno when not.
bool takes_new_file(const SaveFolder& folder, const std::string& base, int* err) {
  std::string part;
  std::FILE* f = save_create_part(folder, base, &part, err);
  if (f == nullptr) return false;
  std::fclose(f);
  save_folder_remove(folder, part, nullptr);
  return true;
}

}  // namespace

std::string saves_file_path(const std::string& dir) { return dir + "/save.srm"; }
std::string saves_backup_path(const std::string& dir) { return saves_file_path(dir) + ".bak"; }
std::string saves_kept_path(const std::string& dir) { return saves_file_path(dir) + ".tmp"; }
std::string saves_legacy_path(const std::string& dir, const std::string& game_name) {
  return dir + "/" + game_name + ".srm";
}

bool saves_is_part_name(const std::string& name) { return save_is_part_of(name, save_name); }

int saves_make_dir_at(const std::string& dir) {
  // Nothing is made under a link that is not followed.
  if (!save_folder_refusal(dir).empty()) return -1;
  if (dir.size() > 6 && dir.compare(0, 5, "saves") == 0 && (dir[5] == '/' || dir[5] == '\\'))
    plat_make_dir("saves");
  return plat_make_dir(dir.c_str());
}

void saves_tell_once(bool ok, const std::string& message, std::string* told) {
  if (ok) {
    told->clear();
  } else if (message != *told) {
    std::fprintf(stderr, "%s\n", message.c_str());
    *told = message;
  }
}

SavesCheck saves_check_slot(const SaveSlot& slot) {
  SavesCheck check{true, {}};
  const std::string path = saves_file_path(slot.dir);
  const SaveFolder folder{slot.dir, nullptr};
  const std::string refusal = save_folder_refusal(slot.dir);
  if (!refusal.empty()) {
    // Not probed: nothing is made under a link that is not followed.
    check.will_keep = false;
    check.problems.push_back("Unable to write " + path + ": " + refusal);
    check.fallback = fallback_keep(slot, true, &check.fallback_refusals);
    return check;
  }
  saves_make_dir_at(slot.dir);

  int err = 0;
  if (!takes_new_file(folder, save_name, &err)) {
    check.will_keep = false;
    check.problems.push_back("Unable to write " + path + ": " + save_folder_reason(slot.dir, err));
    check.fallback = fallback_keep(slot, true, &check.fallback_refusals);
    return check;  // the files in a folder that cannot be written do not matter
  }

  const std::string kept = saves_kept_path(slot.dir);
  const SavePlace place = save_place_of(slot);
  const std::string file_obstacle = place.kind == SavePlace::in_the_way ? place.obstacle : "";
  const std::string kept_obstacle = save_kept_obstacle(slot);
  // A linked save file whose target's folder takes no new file: the store
  // fails there, and the kept file takes the save RAM instead.
  std::string link_obstacle;
  if (place.kind == SavePlace::linked && !takes_new_file(place.folder, place.name, &err))
    link_obstacle = "Unable to write " + place.shown + ": " + save_folder_reason(place.folder.path, err);
  if (!link_obstacle.empty() && kept_obstacle.empty()) {
    check.problems.push_back(link_obstacle + "; the save RAM will be kept in " + kept + " until it can be");
  } else if (!link_obstacle.empty()) {
    check.will_keep = false;
    check.problems.push_back(link_obstacle + "; nor can it be kept in " + kept + ": " + kept_obstacle);
    check.fallback = fallback_keep(slot, true, &check.fallback_refusals);
  } else if (!file_obstacle.empty() && kept_obstacle.empty()) {
    check.problems.push_back(file_obstacle + ": the save RAM will be kept in " + kept + " until it is removed");
  } else if (!file_obstacle.empty()) {
    check.will_keep = false;
    check.problems.push_back("Unable to write " + path + ": " + file_obstacle + " and " + kept_obstacle);
    check.fallback = fallback_keep(slot, true, &check.fallback_refusals);
  }
  const std::string backup_obstacle = not_a_file(saves_backup_path(slot.dir));
  if (!backup_obstacle.empty())
    check.problems.push_back(backup_obstacle + ": the previous save file cannot be kept as the backup");
  return check;
}
