// Save-RAM files: the verified write through a part file, the backup copy,
// a save file that is a link, the choice of the file to load (with the
// save folder's fallback file, player/saves_fallback.cpp), the removal of
// what stores left behind, the start-up check of the folder and the legacy
// migration.

#include "player/saves.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player/platform.h"
#include "player/save_files.h"
#include "player/saves_fallback.h"

const char* const saves_dir = "saves";

namespace {

constexpr size_t copy_chunk = 4096;

// The name of the save file, and the base of the names of its part files.
const char* const save_name = "save.srm";

bool regular_file(const std::string& path) { return plat_file_info(path.c_str()).regular; }

// What stands at `path` when it is not a regular file ("" when nothing does,
// or a regular file does).
std::string not_a_file(const std::string& path) {
  const PlatFileInfo info = plat_file_info(path.c_str());
  if (!info.exists || info.regular) return "";
  return path + (info.directory ? " is a directory" : " is not a regular file");
}

SaveFolder folder_at(const std::string& dir) { return SaveFolder{dir, nullptr}; }

// Where a store puts the save file. A save file that is a link to a file
// (kept elsewhere, a synced folder say) stays a link: the store replaces
// the file the link leads to, through a part file beside it.
struct SaveTarget {
  bool linked;
  std::string path;   // the file replaced: saves/save.srm, or the link's target
  SaveFolder folder;  // its folder
  std::string name;   // its name there
  std::string shown;  // the save file as messages name it
};

SaveTarget save_target(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  std::string target;
  // A link to a directory or the like is something in the save file's way,
  // as the same thing standing there would be.
  if (plat_link_target(path.c_str(), &target)) {
    const PlatFileInfo info = plat_file_info(target.c_str());
    if (!info.exists || info.regular) {
      return SaveTarget{true, target, folder_at(save_folder_of(target)), save_name_of(target),
                        path + " (a link to " + target + ")"};
    }
  }
  return SaveTarget{false, path, folder_at(slot.dir), save_name, path};
}

// Copies the rest of `in` to a new part file of `base` in `folder`, with the
// same checks as a store's; *read_failed tells a failed read of `in` from a
// failed write.
bool copy_to_part_file(std::FILE* in, const SaveFolder& folder, const std::string& base, std::string* part, int* err,
                       bool* read_failed) {
  *read_failed = false;
  std::FILE* out = save_create_part(folder, base, part, err);
  if (out == nullptr) return false;
  uint8_t chunk[copy_chunk];
  bool ok = true;
  for (;;) {
    errno = 0;
    const size_t n = std::fread(chunk, 1, sizeof chunk, in);
    if (n > 0 && std::fwrite(chunk, 1, n, out) != n) {
      *err = errno;
      ok = false;
      break;
    }
    if (n < sizeof chunk) {
      if (std::ferror(in) != 0) {
        *err = errno;
        *read_failed = true;
        ok = false;
      }
      break;
    }
  }
  ok = save_close_synced(out, err) && ok;
  if (!ok) save_folder_remove(folder, *part, nullptr);
  return ok;
}

// Copies the file at `from`, with its time of last write, to `to` in the
// folder `dir`, through a part file of `to`'s own name there (so that no
// load takes an unfinished copy of the backup for a store's new data): `to`
// is replaced whole or not at all. False with the reason in `*why`.
bool copy_into_place(const std::string& from, const std::string& to, const std::string& dir, std::string* why) {
  errno = 0;
  std::FILE* in = plat_open_read(from.c_str());
  if (in == nullptr) {
    *why = from + ": " + save_errno_text(errno);
    return false;
  }
  const SaveFolder folder = folder_at(dir);
  const std::string base = save_name_of(to);
  std::string part;
  int err = 0;
  bool read_failed = false;
  const bool copied = copy_to_part_file(in, folder, base, &part, &err, &read_failed);
  std::fclose(in);
  if (!copied) {
    *why = read_failed ? from + ": " + save_errno_text(err) : save_folder_reason(dir, err);
    return false;
  }
  // The copy is as old as its original (a failure here only makes it look
  // newer than it is).
  const std::string part_path = save_folder_file(folder, part);
  plat_set_modified_time(part_path.c_str(), plat_file_info(from.c_str()).modified);
  if (save_folder_replace(folder, part, base, why)) return true;
  save_folder_remove(folder, part, nullptr);
  return false;
}

bool migration_applies(const SaveSlot& slot) { return !slot.game_name.empty() && slot.dir == saves_dir; }

// Copies the legacy file to the save file once: only while none of the save
// file, the kept file and the backup exists. The legacy file stays where it
// is.
void migrate_legacy(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  if (regular_file(path) || regular_file(saves_kept_path(slot.dir)) || regular_file(saves_backup_path(slot.dir)))
    return;
  const std::string legacy = saves_legacy_path(slot.dir, slot.game_name);
  if (legacy == path || !regular_file(legacy)) return;
  saves_make_dir_at(slot.dir);
  std::string why;
  if (!copy_into_place(legacy, path, slot.dir, &why)) return;
  std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy.c_str(), path.c_str());
}

// The paths of the part files of the save file: in the save folder, and
// beside the file a linked save file leads to.
std::vector<std::string> part_paths(const SaveSlot& slot, const SaveTarget& target) {
  std::vector<std::string> paths;
  const SaveFolder folder = folder_at(slot.dir);
  for (const std::string& name : save_part_names(folder, save_name)) paths.push_back(save_folder_file(folder, name));
  if (target.linked)
    for (const std::string& name : save_part_names(target.folder, target.name))
      paths.push_back(save_folder_file(target.folder, name));
  return paths;
}

// The file in the save folder that a load reads. A complete save file wins
// unless the kept file or a part file (a store stopped before its rename) is
// complete and newer; the backup, a copy of an earlier save file, only when
// the save file is not complete: then the newest complete one of the kept
// file, the part files and the backup, in that order of preference when
// their times are equal. Without a complete one, the save file or else the
// backup; empty when there is none.
std::string file_to_load(const SaveSlot& slot, const std::vector<std::string>& parts) {
  const std::string main_path = saves_file_path(slot.dir), backup = saves_backup_path(slot.dir);
  SaveCandidate newer{"", 0};
  std::vector<std::string> unfinished{saves_kept_path(slot.dir)};
  unfinished.insert(unfinished.end(), parts.begin(), parts.end());
  for (const std::string& path : unfinished) {
    const PlatFileInfo info = plat_file_info(path.c_str());
    if (save_complete(info, slot)) save_take_newer(&newer, SaveCandidate{path, info.modified});
  }
  const PlatFileInfo main_info = plat_file_info(main_path.c_str());
  if (save_complete(main_info, slot))
    return !newer.path.empty() && newer.modified > main_info.modified ? newer.path : main_path;
  const PlatFileInfo backup_info = plat_file_info(backup.c_str());
  if (save_complete(backup_info, slot)) save_take_newer(&newer, SaveCandidate{backup, backup_info.modified});
  if (!newer.path.empty()) return newer.path;
  if (main_info.regular) return main_path;
  if (backup_info.regular) return backup;
  return "";
}

// Whether a load takes the fallback file over the save folder's `chosen`
// file: when that is missing or not complete, or older.
bool fallback_wins(const SaveSlot& slot, const FallbackPick& fallback, const std::string& chosen) {
  if (fallback.path.empty()) return false;
  if (chosen.empty()) return true;
  const PlatFileInfo info = plat_file_info(chosen.c_str());
  return !save_complete(info, slot) || fallback.modified > info.modified;
}

// Reads the file at `path` into the save RAM. False when it could not be
// opened or read.
bool load_file(const SaveSlot& slot, const std::string& path) {
  errno = 0;
  std::FILE* f = plat_open_read(path.c_str());
  if (f == nullptr) {
    std::fprintf(stderr, "Error reading %s: %s\n", path.c_str(), save_errno_text(errno).c_str());
    return false;
  }
  return save_read_into(slot, f, path, plat_stream_size(f), path == saves_file_path(slot.dir));
}

// Copies of the save file that a store's backup left unfinished
// ("save.srm.bak.<8 hex digits>.tmp"): never loaded, and removed while the
// save file they were copied from is there, complete.
void remove_unfinished_backups(const SaveSlot& slot) {
  if (!save_complete(plat_file_info(saves_file_path(slot.dir).c_str()), slot)) return;
  const SaveFolder folder = folder_at(slot.dir);
  const std::string backup = save_name_of(saves_backup_path(slot.dir));
  for (const std::string& name : save_part_names(folder, backup)) {
    const std::string path = save_folder_file(folder, name);
    save_folder_remove_named(folder, name, "removed " + path + ", a copy for the backup that a store did not finish");
  }
}

// After a store that reached the save file: the files whose save RAM it now
// holds go, all but the kept file named.
void remove_out_of_date(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  // An older kept file is now out of date.
  const std::string kept = saves_kept_path(slot.dir);
  if (regular_file(kept)) plat_remove_file(kept.c_str());
  for (const std::string& old : slot.superseded) {
    if (!regular_file(old)) continue;
    const SaveFolder folder = folder_at(save_folder_of(old));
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
  if (save_write_whole(folder_at(slot.dir), save_name_of(kept), slot.sram, slot.sram_size, &why)) {
    *text += " (the new save RAM is kept in " + kept + ")";
    return true;
  }
  *text += "; nor could it be kept in " + kept + ": " + why;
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
  if (dir.size() > 6 && dir.compare(0, 5, "saves") == 0 && (dir[5] == '/' || dir[5] == '\\'))
    plat_make_dir("saves");
  return plat_make_dir(dir.c_str());
}

SavesLoad saves_load_slot(const SaveSlot& slot) {
  if (migration_applies(slot)) migrate_legacy(slot);

  SavesLoad loaded;
  const std::string main_path = saves_file_path(slot.dir);
  const SaveTarget target = save_target(slot);
  const std::vector<std::string> parts = part_paths(slot, target);
  std::string path = file_to_load(slot, parts);
  const FallbackPick fallback = fallback_pick(slot);
  bool read = false;
  const bool took_fallback = fallback_wins(slot, fallback, path);
  if (took_fallback) {
    std::fprintf(stderr, "[saves] loading %s%s, where the save RAM was kept when %s could not be written\n",
                 fallback.path.c_str(), fallback.part ? ", left by a store that did not finish" : "",
                 main_path.c_str());
    path = fallback.path;
    read = fallback_read(slot, fallback);
  } else {
    const bool part = std::find(parts.begin(), parts.end(), path) != parts.end();
    if (!path.empty() && path != main_path) {
      const PlatFileInfo main_info = plat_file_info(main_path.c_str());
      const char* why = !main_info.exists    ? "is missing"
                        : !main_info.regular ? "is not a file"
                                             : "is older or incomplete";
      std::fprintf(stderr, "[saves] %s %s; loading %s%s\n", main_path.c_str(), why, path.c_str(),
                   part ? ", left by a store that did not finish" : "");
    }
    if (!fallback.path.empty()) {
      std::fprintf(stderr,
                   "[saves] %s holds older save RAM than %s; it is removed once the save RAM reaches %s\n",
                   fallback.path.c_str(), path.c_str(), main_path.c_str());
    }
    if (path.empty() && migration_applies(slot)) {
      // A legacy file that could not be copied is read where it is.
      const std::string legacy = saves_legacy_path(slot.dir, slot.game_name);
      if (regular_file(legacy)) path = legacy;
    }
    // A part file read whole goes once a store has put its save RAM into the
    // save file; one that could not be read stays.
    read = !path.empty() && load_file(slot, path);
    if (read && part) loaded.superseded.push_back(path);
  }
  loaded.path = path;
  // The part files not taken hold nothing newer than the file taken.
  for (const std::string& p : parts) {
    if (p == path) continue;
    const SaveFolder folder = folder_at(save_folder_of(p));
    save_folder_remove_named(folder, save_name_of(p), "removed " + p + ", left by a store that did not finish");
  }
  fallback_remove_parts(slot, took_fallback && fallback.part ? path : "");
  remove_unfinished_backups(slot);
  return loaded;
}

bool saves_store_slot(const SaveSlot& slot, bool keep_backup, std::string* message, bool tell, bool* kept) {
  if (kept != nullptr) *kept = false;
  saves_make_dir_at(slot.dir);
  const std::string path = saves_file_path(slot.dir);
  const SaveTarget target = save_target(slot);
  std::string part;
  std::string text;
  int err = 0;
  bool in_folder = false;  // the new data is in the save folder after all
  if (!save_write_part(target.folder, target.name, slot.sram, slot.sram_size, &part, &err)) {
    text = "Unable to write " + target.shown + ": " + save_folder_reason(target.folder.path, err);
    // The folder the link leads to failed; the save folder may still keep it.
    if (target.linked) in_folder = keep_in_folder(slot, &text);
  } else {
    // A copy of the previous file becomes the backup, so that the save file
    // stays in place meanwhile; it keeps that file's time. Only a regular
    // file is kept; a failed backup does not stop the new data from taking
    // the save file's place.
    if (keep_backup && regular_file(path)) {
      const std::string backup = saves_backup_path(slot.dir);
      std::string why;
      if (!copy_into_place(path, backup, slot.dir, &why))
        std::fprintf(stderr, "[saves] Unable to keep the backup %s: %s\n", backup.c_str(), why.c_str());
    }
    std::string why;
    if (save_folder_replace(target.folder, part, target.name, &why)) {
      remove_out_of_date(slot);
      return true;
    }
    text = "Unable to write " + target.shown + ": " + why;
    const std::string kept_path = saves_kept_path(slot.dir);
    if (target.linked) {
      save_folder_remove(target.folder, part, nullptr);
      in_folder = keep_in_folder(slot, &text);
    } else if (save_folder_replace(target.folder, part, save_name_of(kept_path), &why)) {
      // The new data is kept where the next load looks for it.
      text += " (the new save RAM is kept in " + kept_path + ")";
      in_folder = true;
    } else {
      save_folder_remove(target.folder, part, nullptr);
      text += "; nor could it be kept in " + kept_path + ": " + why;
    }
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
  saves_make_dir_at(slot.dir);
  const std::string path = saves_file_path(slot.dir);
  std::vector<std::string> refusals;

  int err = 0;
  if (!takes_new_file(folder_at(slot.dir), save_name, &err)) {
    check.will_keep = false;
    check.problems.push_back("Unable to write " + path + ": " + save_folder_reason(slot.dir, err));
    check.fallback = fallback_keep(slot, true, &refusals);
    return check;  // the files in a folder that cannot be written do not matter
  }

  const std::string kept = saves_kept_path(slot.dir);
  const SaveTarget target = save_target(slot);
  const std::string file_obstacle = not_a_file(path);
  const std::string kept_obstacle = not_a_file(kept);
  // A linked save file whose target's folder takes no new file: the store
  // fails there, and the kept file takes the save RAM instead.
  std::string link_obstacle;
  if (file_obstacle.empty() && target.linked && !takes_new_file(target.folder, target.name, &err))
    link_obstacle = "Unable to write " + target.shown + ": " + save_folder_reason(target.folder.path, err);
  if (!link_obstacle.empty() && kept_obstacle.empty()) {
    check.problems.push_back(link_obstacle + "; the save RAM will be kept in " + kept + " until it can be");
  } else if (!link_obstacle.empty()) {
    check.will_keep = false;
    check.problems.push_back(link_obstacle + "; nor can it be kept in " + kept + ": " + kept_obstacle);
    check.fallback = fallback_keep(slot, true, &refusals);
  } else if (!file_obstacle.empty() && kept_obstacle.empty()) {
    check.problems.push_back(file_obstacle + ": the save RAM will be kept in " + kept + " until it is removed");
  } else if (!file_obstacle.empty()) {
    check.will_keep = false;
    check.problems.push_back("Unable to write " + path + ": " + file_obstacle + " and " + kept_obstacle);
    check.fallback = fallback_keep(slot, true, &refusals);
  }
  const std::string backup_obstacle = not_a_file(saves_backup_path(slot.dir));
  if (!backup_obstacle.empty())
    check.problems.push_back(backup_obstacle + ": the previous save file cannot be kept as the backup");
  return check;
}
