// The store of the save RAM: into the first of its places that takes it,
// in this order: the save file (or the file a followed link leads to), the
// save folder's kept file, the save folder's fallback file; else nowhere.
// Each is written through a part file, every byte checked and made to reach
// the disk, and one rename. Once the save file holds it and the folder is
// flushed, the files the store makes out of date go.

#include <cstdio>
#include <string>
#include <vector>

#include "player/platform.h"
#include "player/save_files.h"
#include "player/save_place.h"
#include "player/saves.h"
#include "player/saves_fallback.h"

namespace {

const char* const backup_name = "save.srm.bak";

// After a store that reached the save file: the files whose save RAM it now
// holds go, all but the kept file named; never a blocked one.
void remove_out_of_date(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  // An older kept file is now out of date.
  const std::string kept = saves_kept_path(slot.dir);
  if (plat_entry_info(kept.c_str()).regular && !save_blocked(slot, kept)) plat_remove_file(kept.c_str());
  for (const std::string& old : slot.superseded) {
    if (!plat_entry_info(old.c_str()).regular || save_blocked(slot, old)) continue;
    const SaveFolder folder{save_folder_of(old), nullptr};
    save_folder_remove_named(folder, save_name_of(old), "removed " + old + ": its save RAM is now in " + path);
  }
  fallback_remove_all(slot, "in " + path + " again");
}

// Keeps the new data in the save folder's kept file, where the next load
// looks for it, when the save file cannot take it; adds what happened to
// `*text`. True when the kept file took it.
bool keep_in_folder(const SaveSlot& slot, std::string* text) {
  const std::string kept = saves_kept_path(slot.dir);
  std::string why;
  if (save_blocked(slot, kept)) {
    *text += "; nor could it be kept in " + kept + ": " + save_kept_obstacle(slot);
    return false;
  }
  if (save_write_whole(SaveFolder{slot.dir, nullptr}, save_name_of(kept), slot.sram, slot.sram_size, &why)) {
    *text += " (the new save RAM is kept in " + kept + ")";
    return true;
  }
  *text += "; nor could it be kept in " + kept + ": " + why;
  return false;
}

// Before the save file is replaced: with `keep_backup` a copy of it becomes
// the backup, keeping its time. Only a regular file is kept; a failed backup
// does not stop the new data, unless the save file holds save RAM the run
// did not load: then it is set aside instead, and where that fails too it is
// not replaced (false, the reason in `*why`).
bool make_way(const SaveSlot& slot, const SavePlace& place, bool keep_backup, std::string* why) {
  if (!keep_backup || !place.info.regular) return true;
  const std::string backup = saves_backup_path(slot.dir);
  std::string reason;
  if (save_copy_file(place.folder, place.name, SaveFolder{slot.dir, nullptr}, backup_name, &reason)) return true;
  std::fprintf(stderr, "[saves] Unable to keep the backup %s: %s\n", backup.c_str(), reason.c_str());
  if (!slot.save_file_not_loaded) return true;
  std::string aside;
  if (save_set_aside(place.folder, place.name, &aside, &reason)) {
    std::fprintf(stderr,
                 "[saves] %s, which was not loaded, is set aside as %s instead: to use it, copy it over %s while the "
                 "player is not running\n",
                 place.path.c_str(), save_folder_file(place.folder, aside).c_str(),
                 saves_file_path(slot.dir).c_str());
    return true;
  }
  *why = place.path + " holds save RAM that was not loaded, and it could be neither kept as the backup nor set aside (" +
         reason + ")";
  return false;
}

// What the message of a failed store adds about the fallback file.
std::string fallback_text(const std::string& kept_in, const std::vector<std::string>& refusals) {
  std::string text;
  if (!kept_in.empty()) {
    text = "; the save RAM is kept in " + kept_in + " instead";
    for (size_t i = 0; i < refusals.size(); ++i) text += (i == 0 ? " (not in " : "; not in ") + refusals[i];
    if (!refusals.empty()) text += ")";
    return text;
  }
  for (size_t i = 0; i < refusals.size(); ++i)
    text += (i == 0 ? "; nor could it be kept in " : "; nor in ") + refusals[i];
  return text;
}

// The save file's place: true when the new data took it. Otherwise `*text`
// says why, and `*in_folder` whether the kept file took the data instead.
bool store_in_save_file(const SaveSlot& slot, const SavePlace& place, bool keep_backup, std::string* text,
                        bool* in_folder) {
  if (place.kind == SavePlace::in_the_way && !place.directory) {
    // Nothing is renamed over a link that is not followed, a FIFO or a file
    // that must stay.
    *text = "Unable to write " + place.shown + ": " + place.obstacle;
    *in_folder = keep_in_folder(slot, text);
    return false;
  }
  std::string part;
  int err = 0;
  if (!save_write_part(place.folder, place.name, slot.sram, slot.sram_size, &part, &err)) {
    *text = "Unable to write " + place.shown + ": " + save_folder_reason(place.folder.path, err);
    // The folder the link leads to failed; the save folder may still keep it.
    if (place.kind == SavePlace::linked) *in_folder = keep_in_folder(slot, text);
    return false;
  }
  std::string why;
  if (make_way(slot, place, keep_backup, &why) && save_folder_replace(place.folder, part, place.name, &why)) {
    // The rename reaches the disk before any file it makes redundant goes.
    std::string reason;
    if (save_folder_sync(place.folder, &reason)) {
      remove_out_of_date(slot);
    } else {
      std::fprintf(stderr, "[saves] Unable to flush %s (%s): the files %s makes out of date are left\n",
                   place.folder.path.c_str(), reason.c_str(), place.shown.c_str());
    }
    return true;
  }
  *text = "Unable to write " + place.shown + ": " + why;
  const std::string kept_path = saves_kept_path(slot.dir);
  if (place.kind == SavePlace::linked || save_blocked(slot, kept_path)) {
    save_folder_remove(place.folder, part, nullptr);
    *in_folder = keep_in_folder(slot, text);
  } else if (save_folder_replace(place.folder, part, save_name_of(kept_path), &why)) {
    // The new data is kept where the next load looks for it.
    save_folder_sync(place.folder, nullptr);
    *text += " (the new save RAM is kept in " + kept_path + ")";
    *in_folder = true;
  } else {
    save_folder_remove(place.folder, part, nullptr);
    *text += "; nor could it be kept in " + kept_path + ": " + why;
  }
  return false;
}

}  // namespace

bool saves_store_slot(const SaveSlot& slot, bool keep_backup, std::string* message, bool tell, bool* kept) {
  if (kept != nullptr) *kept = false;
  std::string text;
  bool in_folder = false;  // the new data is in the save folder's kept file
  const std::string refusal = save_folder_refusal(slot.dir);
  if (!refusal.empty()) {
    // Nothing is made or written under a save folder that is a link not
    // followed: the save RAM goes to the fallback file.
    text = "Unable to write " + saves_file_path(slot.dir) + ": " + refusal;
  } else {
    saves_make_dir_at(slot.dir);
    if (store_in_save_file(slot, save_place_of(slot), keep_backup, &text, &in_folder)) return true;
  }
  std::string kept_in;
  if (!in_folder) {
    // Nothing in the save folder holds the new data: it goes where the next
    // load looks for it too.
    std::vector<std::string> refusals;
    kept_in = fallback_keep(slot, false, &refusals);
    text += fallback_text(kept_in, refusals);
  }
  if (kept != nullptr) *kept = in_folder || !kept_in.empty();
  if (tell) std::fprintf(stderr, "%s\n", text.c_str());
  if (message != nullptr) *message = text;
  return false;
}
