// Where the save file goes: the save folder's "save.srm", or the file a
// link of the user's own leads to.

#include "player/save_place.h"

namespace {

const char* const save_name = "save.srm";

SavePlace in_the_way(const std::string& dir, const std::string& path, const PlatFileInfo& info,
                     const std::string& obstacle, bool directory) {
  SavePlace place{SavePlace::in_the_way, SaveFolder{dir, nullptr}, save_name, path, path, info};
  place.obstacle = obstacle;
  place.directory = directory;
  return place;
}

}  // namespace

SavePlace save_place_of(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  const PlatFileInfo entry = plat_entry_info(path.c_str());
  if (entry.link) {
    std::string target, refusal;
    if (!plat_link_target(path.c_str(), &target, &refusal))
      return in_the_way(slot.dir, path, entry, path + " is a link that is not followed: " + refusal, false);
    const PlatFileInfo info = plat_entry_info(target.c_str());
    if (info.exists && !info.regular) {
      const std::string what = info.directory ? " is a link to a directory" : " is a link to something not a regular file";
      return in_the_way(slot.dir, path, entry, path + what, false);
    }
    if (save_blocked(slot, target))
      return in_the_way(slot.dir, path, entry, target + " could be neither read nor set aside", false);
    return SavePlace{SavePlace::linked, SaveFolder{save_folder_of(target), nullptr}, save_name_of(target), target,
                     path + " (a link to " + target + ")", info};
  }
  if (entry.directory) return in_the_way(slot.dir, path, entry, path + " is a directory", true);
  if (entry.exists && !entry.regular) return in_the_way(slot.dir, path, entry, path + " is not a regular file", false);
  if (save_blocked(slot, path))
    return in_the_way(slot.dir, path, entry, path + " could be neither read nor set aside", false);
  return SavePlace{entry.exists ? SavePlace::file : SavePlace::free_name, SaveFolder{slot.dir, nullptr}, save_name,
                   path, path, entry};
}

std::string save_kept_obstacle(const SaveSlot& slot) {
  const std::string kept = saves_kept_path(slot.dir);
  const PlatFileInfo info = plat_entry_info(kept.c_str());
  if (info.directory) return kept + " is a directory";
  if (info.exists && !info.regular && !info.link) return kept + " is not a regular file";
  if (save_blocked(slot, kept)) return kept + " could be neither read nor set aside";
  return "";
}
