// Save-RAM files: the verified write through a file of its own name, the
// backup copy, the load of the newest complete file, the start-up check of
// the folder and the legacy migration.

#include "player/saves.h"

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

// A name for a file that a store writes first: "<dir>/save.srm.<8 hex>.tmp".
// Successive calls (from any thread) give different names; the counter's
// start differs from run to run.
std::string next_part_path(const std::string& dir) {
  static std::atomic<uint32_t> counter{static_cast<uint32_t>(plat_counter()) * 2654435761u};
  const uint32_t n = counter.fetch_add(0x9E3779B9u);
  char name[32];
  std::snprintf(name, sizeof name, "/save.srm.%08x.tmp", static_cast<unsigned>(n));
  return dir + name;
}

// Creates a new file under a name nothing in `dir` has yet; its path in
// `*path`. Null with `*err` set when no file could be created.
FILE* create_part_file(const std::string& dir, std::string* path, int* err) {
  for (int i = 0; i < part_name_tries; ++i) {
    *path = next_part_path(dir);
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
bool write_part_file(const std::string& dir, const uint8_t* bytes, uint32_t size, std::string* path, int* err) {
  FILE* f = create_part_file(dir, path, err);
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
  FILE* out = create_part_file(dir, path, err);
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

// The file a load reads: the newest complete one (at least the save-RAM
// size) of the save file, the kept file and the backup, in that order of
// preference when their times are equal. Without a complete one, the save
// file or else the backup; empty when there is none.
std::string file_to_load(const SaveSlot& slot) {
  const std::string paths[3] = {saves_file_path(slot.dir), saves_kept_path(slot.dir), saves_backup_path(slot.dir)};
  int best = -1;
  int64_t best_time = 0;
  for (int i = 0; i < 3; ++i) {
    const PlatFileInfo info = plat_file_info(paths[i].c_str());
    if (!info.regular || info.size < slot.sram_size) continue;
    if (best < 0 || info.modified > best_time) {
      best = i;
      best_time = info.modified;
    }
  }
  if (best >= 0) return paths[best];
  if (regular_file(paths[0])) return paths[0];
  if (regular_file(paths[2])) return paths[2];
  return "";
}

// Reads `path` into the save RAM and says so when its size is not the save
// RAM's.
void load_file(const SaveSlot& slot, const std::string& path) {
  errno = 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "Error reading %s: %s\n", path.c_str(), errno_text(errno).c_str());
    return;
  }
  if (slot.sram_size == 0) {  // nothing is read into no save RAM
    std::fclose(f);
    return;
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
}

}  // namespace

std::string saves_file_path(const std::string& dir) { return dir + "/save.srm"; }
std::string saves_backup_path(const std::string& dir) { return saves_file_path(dir) + ".bak"; }
std::string saves_kept_path(const std::string& dir) { return saves_file_path(dir) + ".tmp"; }
std::string saves_legacy_path(const std::string& dir, const std::string& game_name) {
  return dir + "/" + game_name + ".srm";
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

void saves_load_slot(const SaveSlot& slot) {
  if (migration_applies(slot)) migrate_legacy(slot);

  const std::string main_path = saves_file_path(slot.dir);
  std::string path = file_to_load(slot);
  if (!path.empty() && path != main_path) {
    const PlatFileInfo main_info = plat_file_info(main_path.c_str());
    const char* why = !main_info.exists ? "is missing" : !main_info.regular ? "is not a file" : "is older or incomplete";
    std::fprintf(stderr, "[saves] %s %s; loading %s\n", main_path.c_str(), why, path.c_str());
  }
  if (path.empty() && migration_applies(slot)) {
    // A legacy file that could not be copied is read where it is.
    const std::string legacy = saves_legacy_path(slot.dir, slot.game_name);
    if (regular_file(legacy)) path = legacy;
  }
  if (!path.empty()) load_file(slot, path);
}

bool saves_store_slot(const SaveSlot& slot, bool keep_backup, std::string* message) {
  saves_make_dir_at(slot.dir);
  const std::string path = saves_file_path(slot.dir);
  std::string part;
  std::string text;
  int err = 0;
  if (!write_part_file(slot.dir, slot.sram, slot.sram_size, &part, &err)) {
    text = "Unable to write " + path + ": " + folder_reason(slot.dir, err);
  } else {
    // A copy of the previous file becomes the backup, so that the save file
    // stays in place meanwhile; it keeps that file's time, which a load
    // compares. Only a regular file is kept; a failed backup does not stop
    // the new data from taking the save file's place.
    if (keep_backup && regular_file(path)) {
      const std::string backup = saves_backup_path(slot.dir);
      std::string why;
      if (!copy_into_place(path, backup, slot.dir, &why))
        std::fprintf(stderr, "[saves] Unable to keep the backup %s: %s\n", backup.c_str(), why.c_str());
    }
    std::string why;
    if (plat_replace_file(part.c_str(), path.c_str(), &why)) {
      // An older kept file is now out of date.
      const std::string kept = saves_kept_path(slot.dir);
      if (regular_file(kept)) std::remove(kept.c_str());
      return true;
    }
    text = "Unable to write " + path + ": " + why;
    // The new data is kept where the next load looks for it.
    const std::string kept = saves_kept_path(slot.dir);
    std::string kept_why;
    if (plat_replace_file(part.c_str(), kept.c_str(), &kept_why)) {
      text += " (the new save RAM is kept in " + kept + ")";
    } else {
      std::remove(part.c_str());
      text += "; nor could it be kept in " + kept + ": " + kept_why;
    }
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  if (message != nullptr) *message = text;
  return false;
}

SavesCheck saves_check_slot(const SaveSlot& slot) {
  SavesCheck check{true, {}};
  saves_make_dir_at(slot.dir);
  const std::string path = saves_file_path(slot.dir);

  std::string part;
  int err = 0;
  FILE* f = create_part_file(slot.dir, &part, &err);
  if (f == nullptr) {
    check.will_keep = false;
    check.problems.push_back("Unable to write " + path + ": " + folder_reason(slot.dir, err));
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
  }
  const std::string backup_obstacle = not_a_file(saves_backup_path(slot.dir));
  if (!backup_obstacle.empty())
    check.problems.push_back(backup_obstacle + ": the previous save file cannot be kept as the backup");
  return check;
}
