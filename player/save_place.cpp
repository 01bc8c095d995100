// Where the save file goes: the save folder's "save.srm", or the file a
// link of the user's own leads to.

#include "player/save_place.h"

#include <vector>

namespace {

// The save file's name inside the save folder, and the name an in-the-way place reports.
const char* const save_name = "save.srm";

SavePlace in_the_way(const std::string& dir, const std::string& path, const PlatFileInfo& info,
                     const std::string& obstacle, bool directory) {
  // An in-the-way place always names the save folder by path, "save.srm", and the link's own path
  // (not a target), so the obstacle text carries all the detail.
  SavePlace place{SavePlace::in_the_way, SaveFolder{dir, nullptr}, save_name, path, path, info};
  place.obstacle = obstacle;
  place.directory = directory;
  return place;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_absolute(const std::string& path) {
  // A leading separator or a drive form like "C:..." counts as absolute; so does a bare "C:".
  return (!path.empty() && is_separator(path[0])) || (path.size() > 1 && path[1] == ':');
}

}  // namespace

std::string save_folder_refusal(const std::string& dir) {
  // The path up to the end of each name, the last name alone for an
  // absolute path.
  std::vector<std::string> names;
  if (is_absolute(dir)) {
    size_t end = dir.size();
    while (end > 1 && is_separator(dir[end - 1])) --end;
    names.push_back(dir.substr(0, end));
  } else {
    // Each prefix ends where a name ends: "a//b/c" gives "a", "a//b" and "a//b/c", and doubled
    // separators give no empty names.
    for (size_t at = 0; at <= dir.size(); ++at)
      if ((at == dir.size() || is_separator(dir[at])) && at > 0 && !is_separator(dir[at - 1]))
        names.push_back(dir.substr(0, at));
  }
  for (const std::string& name : names) {
    // Only links are judged, and a link is passed when plat_link_target resolves it.
    if (!plat_entry_info(name.c_str()).link) continue;
    std::string target, refusal;
    if (plat_link_target(name.c_str(), &target, &refusal)) continue;
    // An empty refusal from plat_link_target still refuses the link, with a general reason.
    return name + " is a link that is not followed: " + (refusal.empty() ? "it cannot be read" : refusal);
  }
  return "";
}

SavePlace save_place_of(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  // Nothing under a save folder that is not used is looked at.
  const std::string folder_refusal = save_folder_refusal(slot.dir);
  if (!folder_refusal.empty())
    return in_the_way(slot.dir, path, PlatFileInfo{false, false, false, 0, 0, false}, folder_refusal, false);
  const PlatFileInfo entry = plat_entry_info(path.c_str());
  if (entry.link) {
    std::string target, refusal;
    if (!plat_link_target(path.c_str(), &target, &refusal))
      return in_the_way(slot.dir, path, entry, path + " is a link that is not followed: " + refusal, false);
    const PlatFileInfo info = plat_entry_info(target.c_str());
    // A target that does not exist yet passes, and the store creates it.
    if (info.exists && !info.regular) {
      const std::string what = info.directory ? " is a link to a directory" : " is a link to something not a regular file";
      return in_the_way(slot.dir, path, entry, path + what, false);
    }
    // Blocking is checked against the target, since that is the file a store would replace.
    if (save_blocked(slot, target))
      return in_the_way(slot.dir, path, entry, target + " could be neither read nor set aside", false);
    // The folder and the name come from the target, so stores write their part files beside it;
    // messages name both the link and the target.
    return SavePlace{SavePlace::linked, SaveFolder{save_folder_of(target), nullptr}, save_name_of(target), target,
                     path + " (a link to " + target + ")", info};
  }
  // This is the only case that sets `directory`, since a rename cannot replace a directory.
  if (entry.directory) return in_the_way(slot.dir, path, entry, path + " is a directory", true);
  if (entry.exists && !entry.regular) return in_the_way(slot.dir, path, entry, path + " is not a regular file", false);
  if (save_blocked(slot, path))
    return in_the_way(slot.dir, path, entry, path + " could be neither read nor set aside", false);
  // The kind depends only on whether something exists at the path; the earlier checks already
  // turned away everything that is not a regular file.
  return SavePlace{entry.exists ? SavePlace::file : SavePlace::free_name, SaveFolder{slot.dir, nullptr}, save_name,
                   path, path, entry};
}

std::string save_kept_obstacle(const SaveSlot& slot) {
  const std::string kept = saves_kept_path(slot.dir);
  const PlatFileInfo info = plat_entry_info(kept.c_str());
  if (info.directory) return kept + " is a directory";
  // A link at the kept file is not an obstacle, because a rename replaces it rather than following
  // it.
  if (info.exists && !info.regular && !info.link) return kept + " is not a regular file";
  if (save_blocked(slot, kept)) return kept + " could be neither read nor set aside";
  return "";
}
