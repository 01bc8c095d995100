// The save files' shared pieces: folders by path or by handle, part files
// written safely, the read into the save RAM.

#include "player/save_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Names tried before a store gives up finding one that is free.
constexpr int part_name_tries = 64;

// A name for a part file of `base`: "<base>.<8 hex>.tmp". Successive calls
// (from any thread) give different names; the counter's start differs from
// run to run.
std::string next_part_name(const std::string& base) {
  // The start comes from plat_counter, and fetch_add on the atomic hands each caller its own
  // value, even when threads call at once.
  static std::atomic<uint32_t> counter{static_cast<uint32_t>(plat_counter()) * 2654435761u};
  const uint32_t n = counter.fetch_add(0x9E3779B9u);
  char tail[16];
  // %08x always gives exactly 8 lowercase hex digits, the shape save_is_part_of accepts: n =
  // 0x1a2b gives ".00001a2b.tmp" (14 bytes with the null, within `tail`).
  std::snprintf(tail, sizeof tail, ".%08x.tmp", static_cast<unsigned>(n));
  return base + tail;
}

}  // namespace

// A zero errno means no system reason was captured, so "unknown error" is given instead.
std::string save_errno_text(int err) { return err != 0 ? std::strerror(err) : "unknown error"; }

std::string save_in_dir(const std::string& dir, const std::string& name) {
  // A Windows folder named with backslashes only takes one more.
  const bool backslashes = dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos;
  // For example, "C:\saves" gives "C:\saves\save.srm", while "saves" or "a\b/c" get '/'.
  return dir + (backslashes ? "\\" : "/") + name;
}

std::string save_folder_of(const std::string& path) {
  // Both separators count: "a/b\c" gives the folder "a/b" and the name "c".
  const size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) return ".";
  // A separator at position 0 keeps it, so "/save.srm" gives "/" rather than an empty folder.
  return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

std::string save_name_of(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  // A path that ends in a separator, such as "saves/", gives an empty name.
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The folder is probed after the failure to pick the message: something that is not a directory
// comes first, then a folder that does not exist, else the errno of the failed create.
std::string save_folder_reason(const std::string& dir, int err) {
  const PlatFileInfo info = plat_file_info(dir.c_str());
  if (info.exists && !info.directory) return dir + " is not a directory";
  if (!info.exists) return "cannot make the folder " + dir + ": " + save_errno_text(err);
  return "cannot write a new file in " + dir + ": " + save_errno_text(err);
}

// The path is built even for a folder held by handle; messages and the path-based calls use it.
std::string save_folder_file(const SaveFolder& folder, const std::string& name) {
  return save_in_dir(folder.path, name);
}

PlatFileInfo save_folder_info(const SaveFolder& folder, const std::string& name) {
  // Like the other folder operations here, this goes through the handle when one is held and
  // through the built path otherwise.
  if (folder.handle != nullptr) return plat_dir_file_info(folder.handle, name.c_str());
  return plat_entry_info(save_folder_file(folder, name).c_str());
}

std::FILE* save_folder_read(const SaveFolder& folder, const std::string& name, std::string* reason) {
  if (folder.handle != nullptr) return plat_dir_open_read(folder.handle, name.c_str(), reason);
  return plat_open_read(save_folder_file(folder, name).c_str(), reason, false);
}

bool save_folder_replace(const SaveFolder& folder, const std::string& from, const std::string& to,
                         std::string* reason) {
  if (folder.handle != nullptr) return plat_dir_replace_file(folder.handle, from.c_str(), to.c_str(), reason);
  return plat_replace_file(save_folder_file(folder, from).c_str(), save_folder_file(folder, to).c_str(), reason);
}

bool save_folder_remove(const SaveFolder& folder, const std::string& name, std::string* reason) {
  if (folder.handle != nullptr) return plat_dir_remove_file(folder.handle, name.c_str(), reason);
  return plat_remove_file(save_folder_file(folder, name).c_str(), reason);
}

bool save_folder_sync(const SaveFolder& folder, std::string* reason) {
  if (folder.handle != nullptr) return plat_dir_sync(folder.handle, reason);
  return plat_sync_dir(folder.path.c_str(), reason);
}

bool save_folder_rename_new(const SaveFolder& folder, const std::string& from, const std::string& to,
                            std::string* reason) {
  if (folder.handle != nullptr) return plat_dir_rename_new(folder.handle, from.c_str(), to.c_str(), reason);
  return plat_rename_new(save_folder_file(folder, from).c_str(), save_folder_file(folder, to).c_str(), reason);
}

// The removal's reason goes to `why`, and a failure names the full path of the file.
void save_folder_remove_named(const SaveFolder& folder, const std::string& name, const std::string& done) {
  std::string why;
  if (save_folder_remove(folder, name, &why)) {
    std::fprintf(stderr, "[saves] %s\n", done.c_str());
  } else {
    std::fprintf(stderr, "[saves] Unable to remove %s: %s\n", save_folder_file(folder, name).c_str(), why.c_str());
  }
}

bool save_is_part_of(const std::string& name, const std::string& base) {
  const std::string tail = ".tmp";
  // The length must be the base, a dot, 8 digits and ".tmp": for the base "save.srm" that is 21,
  // as in "save.srm.12ab34cd.tmp".
  if (name.size() != base.size() + 1 + 8 + tail.size()) return false;
  if (name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') return false;
  if (name.compare(base.size() + 9, tail.size(), tail) != 0) return false;
  for (size_t i = base.size() + 1; i < base.size() + 9; ++i)
    if (name[i] == '\0' || std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
  return true;
}

std::vector<std::string> save_part_names(const SaveFolder& folder, const std::string& base) {
  std::vector<std::string> names, parts;
  // A listing that fails gives an empty list, the same as a folder with no part files.
  const bool listed = folder.handle != nullptr ? plat_dir_list(folder.handle, &names)
                                               : plat_list_dir(folder.path.c_str(), &names);
  if (!listed) return parts;
  // Sorted, so callers get the part files in a fixed order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (save_is_part_of(name, base) && save_folder_info(folder, name).regular) parts.push_back(name);
  return parts;
}

std::FILE* save_create_part(const SaveFolder& folder, const std::string& base, std::string* part, int* err) {
  // Each try takes a fresh name, so only a name that is already taken (EEXIST) leads to another
  // try.
  for (int i = 0; i < part_name_tries; ++i) {
    *part = next_part_name(base);
    // Cleared so that a create which fails without setting errno leaves 0, which is not EEXIST and
    // ends the loop.
    errno = 0;
    std::FILE* f = folder.handle != nullptr ? plat_dir_create_new_file(folder.handle, part->c_str())
                                            : plat_create_new_file(save_folder_file(folder, *part).c_str());
    if (f != nullptr) return f;
    *err = errno;
    if (*err != EEXIST) return nullptr;  // the folder refuses it; another name would not help
  }
  // Every name tried was taken; *err holds EEXIST.
  return nullptr;
}

bool save_close_synced(std::FILE* f, int* err) {
  bool ok = true;
  // fflush hands the stdio buffer to the system, and ferror also catches an earlier failed write
  // that this flush cannot show; only then does plat_sync_file push the bytes to the disk.
  if (std::fflush(f) != 0 || std::ferror(f) != 0) {
    *err = errno;
    ok = false;
  } else if (!plat_sync_file(f)) {
    *err = errno;
    ok = false;
  }
  errno = 0;
  // fclose runs even after a failure, so the file is always released, but its error is taken only
  // when nothing failed before it, which keeps the first errno.
  if (std::fclose(f) != 0 && ok) {
    *err = errno;
    ok = false;
  }
  return ok;
}

bool save_write_part(const SaveFolder& folder, const std::string& base, const uint8_t* bytes, uint32_t size,
                     std::string* part, int* err) {
  std::FILE* f = save_create_part(folder, base, part, err);
  if (f == nullptr) return false;
  bool ok = true;
  errno = 0;
  // A zero size writes nothing and leaves an empty file; errno is cleared first, so *err reflects
  // this write alone.
  if (size != 0 && std::fwrite(bytes, 1, size, f) != size) {
    *err = errno;
    ok = false;
  }
  // The close comes first in the expression, so it runs even after a failed write; written the
  // other way round, && would skip it.
  ok = save_close_synced(f, err) && ok;
  // The removal's own result is ignored; the reason reported stays the write's.
  if (!ok) save_folder_remove(folder, *part, nullptr);
  return ok;
}

bool save_write_whole(const SaveFolder& folder, const std::string& name, const uint8_t* bytes, uint32_t size,
                      std::string* why) {
  std::string part;
  int err = 0;
  if (!save_write_part(folder, name, bytes, size, &part, &err)) {
    *why = save_folder_reason(folder.path, err);
    return false;
  }
  // The rename comes only after the part file is whole and on the disk, so `name` holds either the
  // old bytes or the new ones, never a mix.
  if (save_folder_replace(folder, part, name, why)) {
    // Nothing is removed on the strength of this file; a folder that cannot
    // be flushed leaves it where the next load finds it all the same.
    save_folder_sync(folder, nullptr);
    return true;
  }
  // A rename that failed leaves the part file behind, so it is removed here; `why` keeps the
  // rename's reason.
  save_folder_remove(folder, part, nullptr);
  return false;
}

namespace {

// Each read and write moves at most one chunk of this size, held on the stack.
constexpr size_t copy_chunk = 4096;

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
    // A short read ends the loop, and ferror then tells a read error from the end of the file.
    const size_t n = std::fread(chunk, 1, sizeof chunk, in);
    // The bytes of a short last chunk are still written before the loop ends.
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
  // As in save_write_part, the close runs even when the copy loop failed.
  ok = save_close_synced(out, err) && ok;
  if (!ok) save_folder_remove(folder, *part, nullptr);
  return ok;
}

}  // namespace

bool save_copy_file(const SaveFolder& from, const std::string& from_name, const SaveFolder& to,
                    const std::string& to_name, std::string* why) {
  const std::string from_path = save_folder_file(from, from_name);
  std::string reason;
  std::FILE* in = save_folder_read(from, from_name, &reason);
  if (in == nullptr) {
    *why = from_path + ": " + reason;
    return false;
  }
  std::string part;
  int err = 0;
  bool read_failed = false;
  const bool copied = copy_to_part_file(in, to, to_name, &part, &err, &read_failed);
  // `in` is closed whether or not the copy succeeded.
  std::fclose(in);
  if (!copied) {
    *why = read_failed ? from_path + ": " + save_errno_text(err) : save_folder_reason(to.path, err);
    return false;
  }
  // The copy is as old as its original (a failure here only makes it look
  // newer than it is).
  plat_set_modified_time(save_folder_file(to, part).c_str(), save_folder_info(from, from_name).modified);
  // This uses the same rename-then-sync steps as save_write_whole, so `to_name` is replaced in one
  // step.
  if (save_folder_replace(to, part, to_name, why)) {
    save_folder_sync(to, nullptr);
    return true;
  }
  save_folder_remove(to, part, nullptr);
  return false;
}

bool save_read_file(const SaveSlot& slot, const SaveFolder& folder, const std::string& name, const std::string& path,
                    bool main_file, std::string* reason) {
  std::FILE* f = save_folder_read(folder, name, reason);
  if (f == nullptr) return false;
  // With no save RAM, the file only needs to open for the read to count as done.
  if (slot.sram_size == 0) {  // nothing is read into no save RAM
    std::fclose(f);
    return true;
  }
  // The file's size is used only to report a file longer than the save RAM.
  const uint64_t found = plat_stream_size(f);
  // Read whole first: a read that fails half way leaves the save RAM as it was.
  std::vector<uint8_t> bytes(slot.sram_size);
  errno = 0;
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  // errno is copied before fclose can change it.
  const int err = errno;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *reason = save_errno_text(err);
    return false;
  }
  // A short file replaces only what it holds: with 8192 bytes of save RAM and a 4096-byte file,
  // the first 4096 are replaced and the rest are kept.
  if (got > 0) std::memcpy(slot.sram, bytes.data(), got);
  const unsigned long long expected = slot.sram_size;
  if (got < slot.sram_size) {
    std::fprintf(stderr, "Error reading %s: %zu bytes found, %llu expected; the rest of the save RAM is left as it was\n",
                 path.c_str(), got, expected);
  } else if (found > slot.sram_size) {
    std::fprintf(stderr, "[saves] %s: %llu bytes found, %llu expected; the first %llu are loaded, the rest is not used%s\n",
                 path.c_str(), static_cast<unsigned long long>(found), expected, expected,
                 main_file ? " (the whole file is kept as the backup at the next save)" : "");
  }
  return true;
}

namespace {

// The same mark makes set-aside names and recognises them later.
const char* const set_aside_mark = ".set-aside-";

// The time now, in UTC, as "YYYYMMDDThhmmssZ".
std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#if defined(_WIN32)
  // gmtime_s and gmtime_r fill the local `parts` instead of a shared static struct.
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[32];
  // The stamp is always 16 characters, which fits in `text`.
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

bool save_set_aside(const SaveFolder& folder, const std::string& name, std::string* aside, std::string* reason) {
  // The stamp is taken once, so every try shares the same time and only the numbered suffix
  // changes.
  const std::string base = name + set_aside_mark + utc_stamp();
  for (int n = 1; n <= part_name_tries; ++n) {
    *aside = base;
    // The first try is "<name>.set-aside-<stamp>.srm", the second
    // "<name>.set-aside-<stamp>-2.srm", and so on.
    if (n > 1) aside->append("-").append(std::to_string(n));
    aside->append(".srm");
    // Cleared so that only an EEXIST from this rename leads to another try; any other failure
    // returns with its reason.
    errno = 0;
    if (save_folder_rename_new(folder, name, *aside, reason)) {
      // The sync's result is ignored, because the rename has already been made.
      save_folder_sync(folder, nullptr);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  // When all the names are taken, `reason` holds whatever the last rename left in it.
  return false;
}

// The mark counts anywhere in the name, not only after the save file's own name.
bool save_is_set_aside(const std::string& name) { return name.find(set_aside_mark) != std::string::npos; }

bool save_complete(const PlatFileInfo& info, const SaveSlot& slot) {
  // A longer file also counts as complete: 8200 bytes against 8192 bytes of save RAM passes.
  return info.regular && info.size >= slot.sram_size;
}

bool save_blocked(const SaveSlot& slot, const std::string& path) {
  // The paths are compared as exact strings, so the same file spelled another way does not match.
  return std::find(slot.blocked.begin(), slot.blocked.end(), path) != slot.blocked.end();
}
