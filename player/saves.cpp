// Save-RAM files: the verified write through a file of its own name, the
// backup copy, the fallback file outside the save folder, the choice of the
// file to load, the removal of what stores left behind, the start-up check
// of the folder and the legacy migration.

#include "player/saves.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player/platform.h"

const char* const saves_dir = "saves";

namespace {

constexpr size_t copy_chunk = 4096;
// Names tried before a store gives up finding one that is free.
constexpr int part_name_tries = 64;

std::string errno_text(int err) { return err != 0 ? std::strerror(err) : "unknown error"; }

// `name` in the folder `dir`, with the folder's own separator (a Windows
// folder named with backslashes only takes one more).
std::string in_dir(const std::string& dir, const std::string& name) {
  const bool backslashes = dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos;
  return dir + (backslashes ? "\\" : "/") + name;
}

bool regular_file(const std::string& path) { return plat_file_info(path.c_str()).regular; }

// What stands at `path` when it is not a regular file ("" when nothing does,
// or a regular file does).
std::string not_a_file(const std::string& path) {
  const PlatFileInfo info = plat_file_info(path.c_str());
  if (!info.exists || info.regular) return "";
  return path + (info.directory ? " is a directory" : " is not a regular file");
}

// Why no new file could be made in `dir` (errno `err`), naming what is in
// the way: the folder itself when it is not a directory.
std::string folder_reason(const std::string& dir, int err) {
  const PlatFileInfo info = plat_file_info(dir.c_str());
  if (info.exists && !info.directory) return dir + " is not a directory";
  if (!info.exists) return "cannot make the folder " + dir + ": " + errno_text(err);
  return "cannot write a new file in " + dir + ": " + errno_text(err);
}

// Flushes `f` to the disk and closes it; true when everything written
// reached the file. On failure `*err` holds the reason's errno.
bool close_synced(FILE* f, int* err) {
  bool ok = true;
  if (std::fflush(f) != 0 || std::ferror(f) != 0) {
    *err = errno;
    ok = false;
  } else if (!plat_sync_file(f)) {
    *err = errno;
    ok = false;
  }
  errno = 0;
  if (std::fclose(f) != 0 && ok) {
    *err = errno;
    ok = false;
  }
  return ok;
}

// The name of the save file, and the base of the names of its part files.
const char* const save_name = "save.srm";

// A name for a file that a store writes first, for the file `base` in `dir`:
// "<dir>/<base>.<8 hex>.tmp". Successive calls (from any thread) give
// different names; the counter's start differs from run to run.
std::string next_part_path(const std::string& dir, const std::string& base) {
  static std::atomic<uint32_t> counter{static_cast<uint32_t>(plat_counter()) * 2654435761u};
  const uint32_t n = counter.fetch_add(0x9E3779B9u);
  char tail[16];
  std::snprintf(tail, sizeof tail, ".%08x.tmp", static_cast<unsigned>(n));
  return in_dir(dir, base + tail);
}

// Creates a new file under a name nothing in `dir` has yet (a link in the
// way is not followed); its path in `*path`. Null with `*err` set when no
// file could be created.
FILE* create_part_file(const std::string& dir, const std::string& base, std::string* path, int* err) {
  for (int i = 0; i < part_name_tries; ++i) {
    *path = next_part_path(dir, base);
    errno = 0;
    FILE* f = plat_create_new_file(path->c_str());
    if (f != nullptr) return f;
    *err = errno;
    if (*err != EEXIST) return nullptr;  // the folder refuses it; another name would not help
  }
  return nullptr;
}

// Writes `size` bytes to a new file in `dir` and makes them reach the disk;
// true only when every byte was written and the file closed cleanly, with
// its path in `*path`. A failed file is removed; `*err` holds the reason's
// errno.
bool write_part_file(const std::string& dir, const std::string& base, const uint8_t* bytes, uint32_t size,
                     std::string* path, int* err) {
  FILE* f = create_part_file(dir, base, path, err);
  if (f == nullptr) return false;
  bool ok = true;
  errno = 0;
  if (size != 0 && std::fwrite(bytes, 1, size, f) != size) {
    *err = errno;
    ok = false;
  }
  ok = close_synced(f, err) && ok;
  if (!ok) std::remove(path->c_str());
  return ok;
}

// Copies the rest of `in` to a new file in `dir`, with the same checks;
// *read_failed tells a failed read of `in` from a failed write.
bool copy_to_part_file(FILE* in, const std::string& dir, std::string* path, int* err, bool* read_failed) {
  *read_failed = false;
  FILE* out = create_part_file(dir, save_name, path, err);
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
  ok = close_synced(out, err) && ok;
  if (!ok) std::remove(path->c_str());
  return ok;
}

// Copies the file at `from`, with its time of last write, to `to` through a
// new file in `dir`: `to` is replaced whole or not at all. False with the
// reason in `*why`.
bool copy_into_place(const std::string& from, const std::string& to, const std::string& dir, std::string* why) {
  errno = 0;
  FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) {
    *why = from + ": " + errno_text(errno);
    return false;
  }
  std::string part;
  int err = 0;
  bool read_failed = false;
  const bool copied = copy_to_part_file(in, dir, &part, &err, &read_failed);
  std::fclose(in);
  if (!copied) {
    *why = read_failed ? from + ": " + errno_text(err) : folder_reason(dir, err);
    return false;
  }
  // The copy is as old as its original (a failure here only makes it look
  // newer than it is).
  plat_set_modified_time(part.c_str(), plat_file_info(from.c_str()).modified);
  std::string reason;
  if (plat_replace_file(part.c_str(), to.c_str(), &reason)) return true;
  std::remove(part.c_str());
  *why = reason;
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

// A file a load may take, with its time of last write.
struct Candidate {
  std::string path;
  int64_t modified;
};

// A regular file at least as long as the save RAM.
bool complete_file(const PlatFileInfo& info, const SaveSlot& slot) {
  return info.regular && info.size >= slot.sram_size;
}

// `c` when it is newer than `best` (or there is no best yet).
void take_newer(Candidate* best, const Candidate& c) {
  if (best->path.empty() || c.modified > best->modified) *best = c;
}

// The newest complete fallback file in a folder of the user's own. One that
// stands elsewhere, or is not complete, is named and passed over.
std::string fallback_to_load(const SaveSlot& slot) {
  Candidate best{"", 0};
  for (const std::string& dir : slot.fallback_dirs) {
    const std::string path = saves_fallback_path(dir, slot.game_name);
    const PlatFileInfo info = plat_file_info(path.c_str());
    if (!info.exists) continue;
    std::string why;
    if (!plat_private_dir(dir.c_str(), false, &why)) {
      std::fprintf(stderr, "[saves] %s is not loaded: %s\n", path.c_str(), why.c_str());
    } else if (!info.regular) {
      std::fprintf(stderr, "[saves] %s is not loaded: it is not a regular file\n", path.c_str());
    } else if (!complete_file(info, slot)) {
      std::fprintf(stderr, "[saves] %s is not loaded: %llu bytes found, %llu expected\n", path.c_str(),
                   static_cast<unsigned long long>(info.size), static_cast<unsigned long long>(slot.sram_size));
    } else {
      take_newer(&best, Candidate{path, info.modified});
    }
  }
  return best.path;
}

// The part files in the save folder that are regular files, by name.
std::vector<std::string> part_files(const std::string& dir) {
  std::vector<std::string> names, paths;
  if (!plat_list_dir(dir.c_str(), &names)) return paths;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    if (saves_is_part_name(name) && regular_file(path)) paths.push_back(path);
  }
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
  Candidate newer{"", 0};
  std::vector<std::string> unfinished{saves_kept_path(slot.dir)};
  unfinished.insert(unfinished.end(), parts.begin(), parts.end());
  for (const std::string& path : unfinished) {
    const PlatFileInfo info = plat_file_info(path.c_str());
    if (complete_file(info, slot)) take_newer(&newer, Candidate{path, info.modified});
  }
  const PlatFileInfo main_info = plat_file_info(main_path.c_str());
  if (complete_file(main_info, slot))
    return !newer.path.empty() && newer.modified > main_info.modified ? newer.path : main_path;
  const PlatFileInfo backup_info = plat_file_info(backup.c_str());
  if (complete_file(backup_info, slot)) take_newer(&newer, Candidate{backup, backup_info.modified});
  if (!newer.path.empty()) return newer.path;
  if (main_info.regular) return main_path;
  if (backup_info.regular) return backup;
  return "";
}

// Removes the file at `path` and says `done` ("[saves] <done>"); a failure
// is named with its reason.
void remove_named(const std::string& path, const std::string& done) {
  errno = 0;
  if (std::remove(path.c_str()) == 0) {
    std::fprintf(stderr, "[saves] %s\n", done.c_str());
  } else {
    std::fprintf(stderr, "[saves] Unable to remove %s: %s\n", path.c_str(), errno_text(errno).c_str());
  }
}

// Writes the save RAM as the fallback file into the first fallback folder
// that takes it, through a new file of its own there as a store does. Its
// path, or "" when none took it; `*refusals` names each folder that did not
// ("<fallback file>: <reason>").
std::string keep_in_fallback(const SaveSlot& slot, std::vector<std::string>* refusals) {
  for (const std::string& dir : slot.fallback_dirs) {
    const std::string path = saves_fallback_path(dir, slot.game_name);
    std::string why;
    if (!plat_private_dir(dir.c_str(), true, &why)) {
      refusals->push_back(path + ": " + why);
      continue;
    }
    std::string part;
    int err = 0;
    const std::string base = path.substr(dir.size() + 1);
    if (!write_part_file(dir, base, slot.sram, slot.sram_size, &part, &err)) {
      refusals->push_back(path + ": " + folder_reason(dir, err));
      continue;
    }
    if (plat_replace_file(part.c_str(), path.c_str(), &why)) return path;
    std::remove(part.c_str());
    refusals->push_back(path + ": " + why);
  }
  return "";
}

// The fallback file a store would write: in the first fallback folder that
// takes a new file (tried as a store does, and left as it was); "" when none
// does.
std::string fallback_that_takes(const SaveSlot& slot) {
  for (const std::string& dir : slot.fallback_dirs) {
    const std::string path = saves_fallback_path(dir, slot.game_name);
    std::string why, part;
    int err = 0;
    if (!plat_private_dir(dir.c_str(), true, &why)) continue;
    FILE* f = create_part_file(dir, path.substr(dir.size() + 1), &part, &err);
    if (f == nullptr) continue;
    std::fclose(f);
    std::remove(part.c_str());
    return path;
  }
  return "";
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

// Once the save folder holds the save RAM again (`where` says how), the
// fallback files, which a load would take first, go, each named.
void remove_fallback_files(const SaveSlot& slot, const std::string& where) {
  for (const std::string& dir : slot.fallback_dirs) {
    const std::string fallback = saves_fallback_path(dir, slot.game_name);
    std::string why;
    if (regular_file(fallback) && plat_private_dir(dir.c_str(), false, &why))
      remove_named(fallback, "the save RAM is " + where + "; removed " + fallback);
  }
}

// After a store that reached the save file: the files whose save RAM it now
// holds go, all but the kept file named.
void remove_out_of_date(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  // An older kept file is now out of date.
  const std::string kept = saves_kept_path(slot.dir);
  if (regular_file(kept)) std::remove(kept.c_str());
  for (const std::string& old : slot.superseded)
    if (regular_file(old)) remove_named(old, "removed " + old + ": its save RAM is now in " + path);
  remove_fallback_files(slot, "in " + path + " again");
}

// Reads `path` into the save RAM and says so when its size is not the save
// RAM's. False when the file could not be opened or read.
bool load_file(const SaveSlot& slot, const std::string& path) {
  errno = 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "Error reading %s: %s\n", path.c_str(), errno_text(errno).c_str());
    return false;
  }
  if (slot.sram_size == 0) {  // nothing is read into no save RAM
    std::fclose(f);
    return true;
  }
  errno = 0;
  const size_t got = std::fread(slot.sram, 1, slot.sram_size, f);
  const int err = errno;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  const uint64_t found = plat_file_info(path.c_str()).size;
  const unsigned long long expected = slot.sram_size;
  if (failed) {
    std::fprintf(stderr, "Error reading %s: %s (%zu of %llu bytes read)\n", path.c_str(), errno_text(err).c_str(),
                 got, expected);
  } else if (got < slot.sram_size) {
    std::fprintf(stderr, "Error reading %s: %zu bytes found, %llu expected; the rest of the save RAM is left as it was\n",
                 path.c_str(), got, expected);
  } else if (found > slot.sram_size) {
    const bool main_file = path == saves_file_path(slot.dir);
    std::fprintf(stderr, "[saves] %s: %llu bytes found, %llu expected; the first %llu are loaded, the rest is not used%s\n",
                 path.c_str(), static_cast<unsigned long long>(found), expected, expected,
                 main_file ? " (the whole file is kept as the backup at the next save)" : "");
  }
  return !failed;
}

}  // namespace

std::string saves_file_path(const std::string& dir) { return dir + "/save.srm"; }
std::string saves_backup_path(const std::string& dir) { return saves_file_path(dir) + ".bak"; }
std::string saves_kept_path(const std::string& dir) { return saves_file_path(dir) + ".tmp"; }
std::string saves_legacy_path(const std::string& dir, const std::string& game_name) {
  return dir + "/" + game_name + ".srm";
}
std::string saves_fallback_path(const std::string& fallback_dir, const std::string& game_name) {
  return in_dir(fallback_dir, (game_name.empty() ? std::string("save") : game_name) + ".srm");
}

bool saves_is_part_name(const std::string& name) {
  const std::string head = "save.srm.", tail = ".tmp";
  if (name.size() != head.size() + 8 + tail.size()) return false;
  if (name.compare(0, head.size(), head) != 0 || name.compare(head.size() + 8, tail.size(), tail) != 0) return false;
  for (size_t i = head.size(); i < head.size() + 8; ++i)
    if (name[i] == '\0' || std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
  return true;
}

int saves_make_dir_at(const std::string& dir) {
  if (dir.size() > 6 && dir.compare(0, 5, "saves") == 0 && (dir[5] == '/' || dir[5] == '\\'))
    plat_make_dir("saves");
  return plat_make_dir(dir.c_str());
}

SavesLoad saves_load_slot(const SaveSlot& slot) {
  if (migration_applies(slot)) migrate_legacy(slot);

  SavesLoad loaded;
  const std::string main_path = saves_file_path(slot.dir);
  const std::vector<std::string> parts = part_files(slot.dir);
  std::string path = fallback_to_load(slot);
  if (!path.empty()) {
    std::fprintf(stderr, "[saves] loading %s, where the save RAM was kept when %s could not be written\n",
                 path.c_str(), main_path.c_str());
  } else {
    path = file_to_load(slot, parts);
    const bool part = std::find(parts.begin(), parts.end(), path) != parts.end();
    if (!path.empty() && path != main_path) {
      const PlatFileInfo main_info = plat_file_info(main_path.c_str());
      const char* why = !main_info.exists    ? "is missing"
                        : !main_info.regular ? "is not a file"
                                             : "is older or incomplete";
      std::fprintf(stderr, "[saves] %s %s; loading %s%s\n", main_path.c_str(), why, path.c_str(),
                   part ? ", left by a store that did not finish" : "");
    }
  }
  if (path.empty() && migration_applies(slot)) {
    // A legacy file that could not be copied is read where it is.
    const std::string legacy = saves_legacy_path(slot.dir, slot.game_name);
    if (regular_file(legacy)) path = legacy;
  }
  // A part file read whole goes once a store has put its save RAM into the
  // save file; one that could not be read stays.
  const bool read = !path.empty() && load_file(slot, path);
  if (read && std::find(parts.begin(), parts.end(), path) != parts.end()) loaded.superseded.push_back(path);
  loaded.path = path;
  // The part files not taken hold nothing newer than the file taken.
  for (const std::string& p : parts)
    if (p != path) remove_named(p, "removed " + p + ", left by a store that did not finish");
  return loaded;
}

bool saves_store_slot(const SaveSlot& slot, bool keep_backup, std::string* message, bool tell) {
  saves_make_dir_at(slot.dir);
  const std::string path = saves_file_path(slot.dir);
  std::string part;
  std::string text;
  int err = 0;
  bool in_folder = false;  // the new data is in the save folder after all
  if (!write_part_file(slot.dir, save_name, slot.sram, slot.sram_size, &part, &err)) {
    text = "Unable to write " + path + ": " + folder_reason(slot.dir, err);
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
    if (plat_replace_file(part.c_str(), path.c_str(), &why)) {
      remove_out_of_date(slot);
      return true;
    }
    text = "Unable to write " + path + ": " + why;
    // The new data is kept where the next load looks for it.
    const std::string kept = saves_kept_path(slot.dir);
    std::string kept_why;
    if (plat_replace_file(part.c_str(), kept.c_str(), &kept_why)) {
      text += " (the new save RAM is kept in " + kept + ")";
      in_folder = true;
      remove_fallback_files(slot, "kept in " + kept + " now");
    } else {
      std::remove(part.c_str());
      text += "; nor could it be kept in " + kept + ": " + kept_why;
    }
  }
  if (!in_folder) {
    // Nothing in the save folder holds the new data: it goes where the next
    // load looks first.
    std::vector<std::string> refusals;
    const std::string kept_in = keep_in_fallback(slot, &refusals);
    text += fallback_text(kept_in, refusals);
  }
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

  std::string part;
  int err = 0;
  FILE* f = create_part_file(slot.dir, save_name, &part, &err);
  if (f == nullptr) {
    check.will_keep = false;
    check.problems.push_back("Unable to write " + path + ": " + folder_reason(slot.dir, err));
    check.fallback = fallback_that_takes(slot);
    return check;  // the files in a folder that cannot be written do not matter
  }
  std::fclose(f);
  std::remove(part.c_str());

  const std::string kept = saves_kept_path(slot.dir);
  const std::string file_obstacle = not_a_file(path);
  const std::string kept_obstacle = not_a_file(kept);
  if (!file_obstacle.empty() && kept_obstacle.empty()) {
    check.problems.push_back(file_obstacle + ": the save RAM will be kept in " + kept + " until it is removed");
  } else if (!file_obstacle.empty()) {
    check.will_keep = false;
    check.problems.push_back("Unable to write " + path + ": " + file_obstacle + " and " + kept_obstacle);
    check.fallback = fallback_that_takes(slot);
  }
  const std::string backup_obstacle = not_a_file(saves_backup_path(slot.dir));
  if (!backup_obstacle.empty())
    check.problems.push_back(backup_obstacle + ": the previous save file cannot be kept as the backup");
  return check;
}
