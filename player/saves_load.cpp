// The load of the save RAM at start: the legacy migration, one list of the
// files that may hold it (the save folder's, beside a followed link's
// target, and this save folder's fallback files), the choice among them,
// the read, and what becomes of the files not loaded.
//
// Every complete file that held save RAM before the load, other than the
// file loaded, outlives the run: the backup is one generation of its own,
// the save file is kept as the backup by the first store (or set aside by
// it, player/saves_store.cpp), and every other such file is set aside here
// (renamed in its own folder, save_set_aside) and named once, so that its
// name is free for the run's own stores. A file that cannot be read is set
// aside too, and the load goes on as if it were absent; one that can be
// neither read nor set aside is left where it is, and no store replaces or
// removes it (SavesLoad::blocked).

#include <cstdio>
#include <string>
#include <vector>

#include "player/platform.h"
#include "player/save_files.h"
#include "player/save_place.h"
#include "player/saves.h"
#include "player/saves_fallback.h"

namespace {

const char* const save_name = "save.srm";
const char* const kept_name = "save.srm.tmp";
const char* const backup_name = "save.srm.bak";

bool migration_applies(const SaveSlot& slot) { return !slot.game_name.empty() && slot.dir == saves_dir; }

// Copies the legacy file to the save file once: only while none of the save
// file, the kept file and the backup exists. The legacy file stays where it
// is.
void migrate_legacy(const SaveSlot& slot) {
  const SaveFolder here{slot.dir, nullptr};
  const SavePlace place = save_place_of(slot);
  const bool vacant = place.kind == SavePlace::free_name || (place.kind == SavePlace::linked && !place.info.exists);
  if (!vacant || save_folder_info(here, kept_name).regular || save_folder_info(here, backup_name).regular) return;
  const std::string legacy_name = slot.game_name + ".srm";
  if (legacy_name == save_name || !save_folder_info(here, legacy_name).regular) return;
  saves_make_dir_at(slot.dir);
  std::string why;
  if (!save_copy_file(here, legacy_name, place.folder, place.name, &why)) return;
  std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", saves_legacy_path(slot.dir, slot.game_name).c_str(),
               saves_file_path(slot.dir).c_str());
}

// The save folder's files a load may take, in the order that breaks a tie
// of times: the save file, the kept file, the part files (of the save file,
// of the kept file, beside a followed link's target), the backup.
std::vector<SaveCandidate> folder_candidates(const SaveSlot& slot, const SavePlace& place) {
  std::vector<SaveCandidate> found;
  const SaveFolder here{slot.dir, nullptr};
  auto add = [&](SaveKind kind, const SaveFolder& folder, const std::string& name) {
    const PlatFileInfo info = save_folder_info(folder, name);
    if (info.regular) found.push_back(SaveCandidate{kind, folder, name, save_folder_file(folder, name), info});
  };
  if (place.kind == SavePlace::file || place.kind == SavePlace::linked) add(SaveKind::save_file, place.folder, place.name);
  add(SaveKind::kept, here, kept_name);
  for (const std::string& name : save_part_names(here, save_name)) add(SaveKind::part, here, name);
  for (const std::string& name : save_part_names(here, kept_name)) add(SaveKind::part, here, name);
  if (place.kind == SavePlace::linked)
    for (const std::string& name : save_part_names(place.folder, place.name)) add(SaveKind::part, place.folder, name);
  add(SaveKind::backup, here, backup_name);
  return found;
}

SaveCandidate* find_kind(std::vector<SaveCandidate>& files, SaveKind kind) {
  for (SaveCandidate& c : files)
    if (c.kind == kind && !c.gone) return &c;
  return nullptr;
}

// `c` when it is complete and newer than `*best` (or there is no best yet).
void take_newer(SaveCandidate** best, SaveCandidate* c, const SaveSlot& slot) {
  if (c == nullptr || c->gone || !save_complete(c->info, slot)) return;
  if (*best == nullptr || c->info.modified > (*best)->info.modified) *best = c;
}

// The save folder's choice: a complete save file, unless the kept file or a
// part file is complete and newer; the backup, a copy of an earlier save
// file, only when the save file is not complete: then the newest complete
// one of the kept file, the part files and the backup. Without a complete
// one, the save file, else the backup. Null when there is none.
SaveCandidate* folder_choice(std::vector<SaveCandidate>& files, const SaveSlot& slot) {
  SaveCandidate* newer = nullptr;
  for (SaveCandidate& c : files)
    if (c.kind == SaveKind::kept || c.kind == SaveKind::part) take_newer(&newer, &c, slot);
  SaveCandidate* main = find_kind(files, SaveKind::save_file);
  if (main != nullptr && save_complete(main->info, slot))
    return newer != nullptr && newer->info.modified > main->info.modified ? newer : main;
  SaveCandidate* backup = find_kind(files, SaveKind::backup);
  take_newer(&newer, backup, slot);
  if (newer != nullptr) return newer;
  return main != nullptr ? main : backup;
}

// The file a load reads: the newest complete fallback file when it is newer
// than the save folder's choice (or that is missing or not complete), else
// the save folder's choice.
SaveCandidate* choice(std::vector<SaveCandidate>& files, std::vector<SaveCandidate>& fallbacks, const SaveSlot& slot) {
  SaveCandidate* chosen = folder_choice(files, slot);
  SaveCandidate* fallback = nullptr;
  for (SaveCandidate& c : fallbacks) take_newer(&fallback, &c, slot);
  if (fallback == nullptr) return chosen;
  if (chosen == nullptr || !save_complete(chosen->info, slot) || fallback->info.modified > chosen->info.modified)
    return fallback;
  return chosen;
}

bool is_part(const SaveCandidate& c) { return c.kind == SaveKind::part || c.kind == SaveKind::fallback_part; }

const char* unfinished(const SaveCandidate& c) { return is_part(c) ? ", left by a store that did not finish" : ""; }

// Says which file is read, when it is not the save file.
void announce(const SaveSlot& slot, const SavePlace& place, const std::vector<SaveCandidate>& files,
              const SaveCandidate& c) {
  const std::string main_path = saves_file_path(slot.dir);
  if (c.kind == SaveKind::fallback || c.kind == SaveKind::fallback_part) {
    std::fprintf(stderr, "[saves] loading %s%s, where the save RAM was kept when %s could not be written\n",
                 c.path.c_str(), unfinished(c), main_path.c_str());
    return;
  }
  if (c.kind == SaveKind::save_file) return;
  bool unread = false;
  for (const SaveCandidate& f : files) unread = unread || (f.kind == SaveKind::save_file && f.gone);
  const char* why = unread                                    ? "could not be read"
                    : !place.info.exists                      ? "is missing"
                    : place.kind == SavePlace::in_the_way     ? "is not a file"
                                                              : "is older or incomplete";
  std::fprintf(stderr, "[saves] %s %s; loading %s%s\n", main_path.c_str(), why, c.path.c_str(), unfinished(c));
}

// Sets `c` aside, saying why (`why`: "it ...") and how to use it; one that
// cannot be set aside is left as it is and becomes one of the files no
// store replaces or removes.
void set_aside(const SaveSlot& slot, const SaveCandidate& c, const std::string& why, SavesLoad* load) {
  std::string aside, reason, notice;
  const std::string named = c.path + (is_part(c) ? std::string(unfinished(c)) + "," : "");
  if (save_set_aside(c.folder, c.name, &aside, &reason)) {
    notice = "set aside " + named + " as " + save_folder_file(c.folder, aside) + ": " + why +
             "; to use it, copy it over " + saves_file_path(slot.dir) + " while the player is not running";
  } else {
    notice = c.path + unfinished(c) + ": " + why + "; it could not be set aside (" + reason +
             "), so it stays as it is, and no store replaces or removes it";
    load->blocked.push_back(c.path);
  }
  std::fprintf(stderr, "[saves] %s\n", notice.c_str());
  load->notices.push_back(notice);
}

// How `c` compares with the file loaded, by the files' times.
std::string written(const SaveCandidate& c, const SaveCandidate& loaded) {
  const char* when = c.info.modified < loaded.info.modified    ? "earlier than"
                     : c.info.modified == loaded.info.modified ? "at the same time as"
                                                               : "later than";
  return std::string("it was written ") + when + " " + loaded.path + ", which is loaded (by the files' times)";
}

// Copies of the save file that a store's backup left unfinished
// ("save.srm.bak.<8 hex digits>.tmp"): never loaded, and removed while the
// save file they were copied from is there, complete and readable.
void remove_unfinished_backups(const SaveSlot& slot, std::vector<SaveCandidate>& files) {
  const SaveCandidate* main = find_kind(files, SaveKind::save_file);
  if (main == nullptr || !save_complete(main->info, slot)) return;
  const SaveFolder here{slot.dir, nullptr};
  for (const std::string& name : save_part_names(here, backup_name)) {
    const std::string path = save_folder_file(here, name);
    save_folder_remove_named(here, name, "removed " + path + ", a copy for the backup that a store did not finish");
  }
}

}  // namespace

SavesLoad saves_load_slot(const SaveSlot& slot) {
  // A save folder that is a link not followed is not looked into: only the
  // fallback files may be loaded (the start-up check names the link).
  const bool folder_used = save_folder_refusal(slot.dir).empty();
  if (folder_used && migration_applies(slot)) migrate_legacy(slot);

  SavesLoad load;
  const SavePlace place = save_place_of(slot);
  std::vector<SaveCandidate> files;
  if (folder_used) files = folder_candidates(slot, place);
  std::vector<PlatDir*> handles;
  std::vector<SaveCandidate> fallbacks = fallback_survey(slot, &handles, &load);

  // The chosen file is read; one that cannot be read is set aside, and the
  // choice is made again without it.
  const SaveCandidate* loaded = nullptr;
  while (SaveCandidate* c = choice(files, fallbacks, slot)) {
    announce(slot, place, files, *c);
    std::string why;
    if (save_read_file(slot, c->folder, c->name, c->path, c->kind == SaveKind::save_file, &why)) {
      loaded = c;
      break;
    }
    c->gone = true;
    set_aside(slot, *c, "it cannot be read (" + why + ")", &load);
  }
  if (loaded != nullptr) {
    load.path = loaded->path;
    // A part file read whole goes once a store has put its save RAM into
    // the save file (a fallback file's, with the fallback file).
    if (loaded->kind == SaveKind::part) load.superseded.push_back(loaded->path);
  } else if (folder_used && migration_applies(slot)) {
    // A legacy file that could not be copied is read where it is.
    const SaveFolder here{slot.dir, nullptr};
    const std::string legacy_name = slot.game_name + ".srm";
    const std::string legacy = saves_legacy_path(slot.dir, slot.game_name);
    std::string why;
    if (save_folder_info(here, legacy_name).regular) {
      if (save_read_file(slot, here, legacy_name, legacy, false, &why)) {
        load.path = legacy;
      } else {
        std::fprintf(stderr, "Error reading %s: %s\n", legacy.c_str(), why.c_str());
      }
    }
  }

  // What was not loaded: short part files hold nothing worth keeping and
  // go; every other complete file outlives the run.
  for (std::vector<SaveCandidate>* list : {&files, &fallbacks}) {
    for (const SaveCandidate& c : *list) {
      if (&c == loaded || c.gone) continue;
      if (!save_complete(c.info, slot)) {
        if (is_part(c)) save_folder_remove_named(c.folder, c.name, "removed " + c.path + unfinished(c));
        continue;
      }
      if (c.kind == SaveKind::backup) continue;  // one generation, replaced by the first store
      if (c.kind == SaveKind::save_file) {
        // Kept as the backup by the first store that replaces it.
        load.save_file_not_loaded = true;
        continue;
      }
      if (loaded != nullptr) {
        set_aside(slot, c, written(c, *loaded), &load);
      } else {
        set_aside(slot, c, "it was not loaded", &load);
      }
    }
  }
  for (PlatDir* handle : handles) plat_dir_close(handle);
  remove_unfinished_backups(slot, files);
  return load;
}
