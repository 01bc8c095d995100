// Save-RAM files: the verified write through a temporary file, the backup
// rotation, the load with its fall-backs and the legacy migration.

#include "player/saves.h"

#include <cstdio>

#include "player/platform.h"

const char* const saves_dir = "saves";

namespace {

constexpr size_t copy_chunk = 4096;

bool file_readable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Closes `f` and tells whether everything written to it reached the file.
bool close_checked(FILE* f) {
  const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
  const bool closed = std::fclose(f) == 0;
  return flushed && closed;
}

// Writes `size` bytes to a new file at `path`; true only when every byte was
// written and the file closed cleanly. A failed file is removed.
bool write_whole_file(const std::string& path, const uint8_t* bytes, uint32_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
  ok = close_checked(f) && ok;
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
  ok = close_checked(out) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool migration_applies(const SaveSlot& slot) { return !slot.game_name.empty() && slot.dir == saves_dir; }

// Copies the legacy file to the save file once: only while neither the save
// file nor its backup exists. The legacy file stays where it is.
void migrate_legacy(const SaveSlot& slot) {
  const std::string path = saves_file_path(slot.dir);
  if (file_readable(path) || file_readable(saves_backup_path(slot.dir))) return;
  const std::string legacy = saves_legacy_path(slot.dir, slot.game_name);
  if (legacy == path) return;
  FILE* in = std::fopen(legacy.c_str(), "rb");
  if (in == nullptr) return;
  saves_make_dir_at(slot.dir);
  const std::string tmp = saves_temp_path(slot.dir);
  const bool copied = copy_whole_file(in, tmp);
  std::fclose(in);
  if (!copied) return;
  if (!plat_replace_file(tmp.c_str(), path.c_str())) {
    std::remove(tmp.c_str());
    return;
  }
  std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy.c_str(), path.c_str());
}

}  // namespace

std::string saves_file_path(const std::string& dir) { return dir + "/save.srm"; }
std::string saves_backup_path(const std::string& dir) { return saves_file_path(dir) + ".bak"; }
std::string saves_temp_path(const std::string& dir) { return saves_file_path(dir) + ".tmp"; }
std::string saves_legacy_path(const std::string& dir, const std::string& game_name) {
  return dir + "/" + game_name + ".srm";
}

int saves_make_dir_at(const std::string& dir) {
  if (dir.size() > 6 && dir.compare(0, 5, "saves") == 0 && (dir[5] == '/' || dir[5] == '\\'))
    plat_make_dir("saves");
  return plat_make_dir(dir.c_str());
}

void saves_load_slot(const SaveSlot& slot) {
  if (migration_applies(slot)) migrate_legacy(slot);

  std::string path = saves_file_path(slot.dir);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    // The last store may have stopped between moving the old file to the
    // backup and putting the new one in place; the backup then holds the data.
    const std::string backup = saves_backup_path(slot.dir);
    f = std::fopen(backup.c_str(), "rb");
    if (f != nullptr) {
      std::fprintf(stderr, "[saves] %s is missing; loading %s\n", path.c_str(), backup.c_str());
      path = backup;
    }
  }
  if (f == nullptr && migration_applies(slot)) {
    // A legacy file that could not be copied is read where it is.
    path = saves_legacy_path(slot.dir, slot.game_name);
    f = std::fopen(path.c_str(), "rb");
  }
  if (f == nullptr) return;

  const size_t got = slot.sram_size == 0 ? 0 : std::fread(slot.sram, 1, slot.sram_size, f);
  if (got < slot.sram_size) std::fprintf(stderr, "Error reading %s\n", path.c_str());
  std::fclose(f);
}

bool saves_store_slot(const SaveSlot& slot) {
  saves_make_dir_at(slot.dir);
  const std::string path = saves_file_path(slot.dir);
  const std::string tmp = saves_temp_path(slot.dir);
  if (!write_whole_file(tmp, slot.sram, slot.sram_size)) {
    std::fprintf(stderr, "Unable to write %s\n", path.c_str());
    return false;
  }
  if (file_readable(path) && !plat_replace_file(path.c_str(), saves_backup_path(slot.dir).c_str())) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "Unable to write %s\n", path.c_str());
    return false;
  }
  if (!plat_replace_file(tmp.c_str(), path.c_str())) {
    // The previous data is in the backup, which the next load falls back to.
    std::remove(tmp.c_str());
    std::fprintf(stderr, "Unable to write %s\n", path.c_str());
    return false;
  }
  return true;
}
