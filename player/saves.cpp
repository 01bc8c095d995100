// Save-RAM files: the verified write through a temporary file, the backup
// rotation, the load of the newest complete file and the legacy migration.

#include "player/saves.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player/platform.h"

const char* const saves_dir = "saves";

namespace {

constexpr size_t copy_chunk = 4096;

std::string errno_text(int err) { return err != 0 ? std::strerror(err) : "unknown error"; }

bool regular_file(const std::string& path) { return plat_file_info(path.c_str()).regular; }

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

// Writes `size` bytes to a new file at `path` and makes them reach the disk;
// true only when every byte was written and the file closed cleanly. A failed
// file is removed; `*err` holds the reason's errno.
bool write_whole_file(const std::string& path, const uint8_t* bytes, uint32_t size, int* err) {
  errno = 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *err = errno;
    return false;
  }
  bool ok = true;
  errno = 0;
  if (size != 0 && std::fwrite(bytes, 1, size, f) != size) {
    *err = errno;
    ok = false;
  }
  ok = close_synced(f, err) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

// Copies the rest of `in` to a new file at `path`, with the same checks.
bool copy_whole_file(FILE* in, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  uint8_t chunk[copy_chunk];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, in);
    if (n > 0 && std::fwrite(chunk, 1, n, out) != n) {
      ok = false;
      break;
    }
    if (n < sizeof chunk) {
      ok = std::ferror(in) == 0;
      break;
    }
  }
  int err = 0;
  ok = close_synced(out, &err) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool migration_applies(const SaveSlot& slot) { return !slot.game_name.empty() && slot.dir == saves_dir; }

// Copies the legacy file to the save file once: only while none of the save
// file, the file of an unfinished store and the backup exists. The legacy
// file stays where it is.
void migrate_legacy(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  const std::string tmp = saves_temp_path(slot.dir);
  if (regular_file(path) || regular_file(tmp) || regular_file(saves_backup_path(slot.dir))) return;
  const std::string legacy = saves_legacy_path(slot.dir, slot.game_name);
  if (legacy == path) return;
  FILE* in = std::fopen(legacy.c_str(), "rb");
  if (in == nullptr) return;
  saves_make_dir_at(slot.dir);
  const bool copied = copy_whole_file(in, tmp);
  std::fclose(in);
  if (!copied) return;
  if (!plat_replace_file(tmp.c_str(), path.c_str())) {
    std::remove(tmp.c_str());
    return;
  }
  std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy.c_str(), path.c_str());
}

// The file a load reads: the newest complete one (at least the save-RAM
// size) of the save file, the file of an unfinished store and the backup, in
// that order of preference when their times are equal. Without a complete
// one, the save file or else the backup; empty when there is none.
std::string file_to_load(const SaveSlot& slot) {
  const std::string paths[3] = {saves_file_path(slot.dir), saves_temp_path(slot.dir), saves_backup_path(slot.dir)};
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

}  // namespace

std::string saves_file_path(const std::string& dir) { return dir + "/save.srm"; }
std::string saves_backup_path(const std::string& dir) { return saves_file_path(dir) + ".bak"; }
std::string saves_temp_path(const std::string& dir) { return saves_file_path(dir) + ".tmp"; }
std::string saves_legacy_path(const std::string& dir, const std::string& game_name) {
  return dir + "/" + game_name + ".srm";
}
std::string saves_probe_path(const std::string& dir) { return saves_file_path(dir) + ".probe"; }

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
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;

  const size_t got = slot.sram_size == 0 ? 0 : std::fread(slot.sram, 1, slot.sram_size, f);
  if (got < slot.sram_size) std::fprintf(stderr, "Error reading %s\n", path.c_str());
  std::fclose(f);
}

bool saves_store_slot(const SaveSlot& slot, bool keep_backup, std::string* message) {
  saves_make_dir_at(slot.dir);
  const std::string path = saves_file_path(slot.dir);
  const std::string tmp = saves_temp_path(slot.dir);
  std::string text;
  int err = 0;
  if (!write_whole_file(tmp, slot.sram, slot.sram_size, &err)) {
    text = "Unable to write " + path + ": " + errno_text(err);
  } else {
    // Only a regular file is kept as the backup; a failed backup does not
    // stop the new data from taking the save file's place.
    if (keep_backup && regular_file(path)) {
      const std::string backup = saves_backup_path(slot.dir);
      std::string why;
      if (!plat_replace_file(path.c_str(), backup.c_str(), &why))
        std::fprintf(stderr, "[saves] Unable to keep the backup %s: %s\n", backup.c_str(), why.c_str());
    }
    std::string why;
    if (plat_replace_file(tmp.c_str(), path.c_str(), &why)) return true;
    // The new data stays in the temporary file, which the next load takes.
    text = "Unable to write " + path + ": " + why + " (the new save RAM is kept in " + tmp + ")";
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  if (message != nullptr) *message = text;
  return false;
}

bool saves_probe_slot(const SaveSlot& slot, std::string* message) {
  saves_make_dir_at(slot.dir);
  const std::string probe = saves_probe_path(slot.dir);
  int err = 0;
  if (write_whole_file(probe, nullptr, 0, &err)) {
    std::remove(probe.c_str());
    return true;
  }
  if (message != nullptr) *message = "Unable to write " + saves_file_path(slot.dir) + ": " + errno_text(err);
  return false;
}
