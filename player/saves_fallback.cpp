// The fallback file of a save folder: its name, what a load finds of it,
// the write when the save folder fails, the removal once it works again.

#include "player/saves_fallback.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/sha256.h"
#include "player/platform.h"
#include "player/save_files.h"

namespace {

constexpr int folder_digest_bytes = 8;
// The longest file naming a folder that is read back.
constexpr size_t folder_note_limit = 65536;

std::string game_base(const std::string& game_name) { return game_name.empty() ? "save" : game_name; }

// The save folder's absolute path ("" when the working folder is unknown).
std::string folder_identity(const SaveSlot& slot) { return plat_absolute_path(slot.dir.c_str()); }

// "<game>.<16 hex>" for the save folder at `absolute`.
std::string stem_for(const std::string& game_name, const std::string& absolute) {
  uint8_t digest[sha256_digest_size];
  sha256_digest(absolute.data(), absolute.size(), digest);
  char hex[sha256_digest_size * 2 + 1];
  sha256_hex(digest, hex);
  return game_base(game_name) + "." + std::string(hex, folder_digest_bytes * 2);
}

// The names of a save folder's files in a fallback folder.
struct FallbackNames {
  std::string file;    // "<stem>.srm"
  std::string note;    // "<stem>.folder"
  std::string folder;  // the save folder's absolute path
};

bool names_for(const SaveSlot& slot, FallbackNames* names) {
  names->folder = folder_identity(slot);
  if (names->folder.empty()) return false;
  const std::string stem = stem_for(slot.game_name, names->folder);
  names->file = stem + ".srm";
  names->note = stem + ".folder";
  return true;
}

// The text of the file that names the save folder.
std::string note_text(const FallbackNames& names) { return names.folder + "\n"; }

// Whose the fallback file in a folder is, by the file beside it that names
// its save folder.
enum class Whose : uint8_t {
  own,         // that file names this save folder, or there is none
  another,     // it names another folder (two folders whose digests agree)
  unreadable,  // it cannot be read: whose the fallback file is is unknown
};

// Reads the file naming the folder; `*text` is the folder it names ("" and
// Whose::own when there is no such file; for Whose::unreadable, why).
Whose whose_file(const SaveFolder& folder, const FallbackNames& names, std::string* text) {
  text->clear();
  if (!save_folder_info(folder, names.note).exists) return Whose::own;
  std::string why;
  std::FILE* f = save_folder_read(folder, names.note, &why);
  if (f == nullptr) {
    *text = save_folder_file(folder, names.note) + " " + (why.rfind("is ", 0) == 0 ? why : "cannot be read: " + why);
    return Whose::unreadable;
  }
  char chunk[512];
  size_t n = 0;
  while (text->size() < folder_note_limit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *text = save_folder_file(folder, names.note) + " cannot be read";
    return Whose::unreadable;
  }
  // The whole path is compared: a folder's name may hold a line end too.
  if (*text == note_text(names)) return Whose::own;
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return Whose::another;
}

// What stands at a fallback file's name that no rename can replace ("" when
// nothing, or a regular file, does).
std::string in_the_way(const SaveFolder& folder, const std::string& name) {
  const PlatFileInfo info = save_folder_info(folder, name);
  if (!info.exists || info.regular) return "";
  return save_folder_file(folder, name) + (info.directory ? " is a directory" : " is not a regular file");
}

// Says that the earlier version's shared fallback file in `folder` is not
// loaded, and how to use it.
void name_shared_file(const SaveSlot& slot, const SaveFolder& folder) {
  const std::string shared = game_base(slot.game_name) + ".srm";
  if (!save_folder_info(folder, shared).regular) return;
  std::fprintf(stderr,
               "[saves] %s is not loaded: an earlier version kept the save RAM there without naming the save "
               "folder it belongs to; to use it, copy it over saves/save.srm in that folder while the player is "
               "not running\n",
               save_folder_file(folder, shared).c_str());
}

// Whether the load could not look into the fallback folder `dir`.
bool not_looked_at(const SaveSlot& slot, const std::string& dir) {
  return std::find(slot.not_looked_at.begin(), slot.not_looked_at.end(), dir) != slot.not_looked_at.end();
}

// Passes over the fallback folder `dir`, which could not be looked into
// for a reason that may be gone by the time a store comes: its fallback
// file `path` is blocked and the folder left alone for the run; `notice`
// ("" none) is said on standard error and kept for the start-up box.
void pass_over_folder(const std::string& dir, const std::string& path, const std::string& notice, SavesLoad* load) {
  load->not_looked_at.push_back(dir);
  load->blocked.push_back(path);
  if (notice.empty()) return;
  std::fprintf(stderr, "[saves] %s\n", notice.c_str());
  load->notices.push_back(notice);
}

}  // namespace

std::string saves_fallback_path(const std::string& fallback_dir, const std::string& game_name,
                                const std::string& save_dir) {
  const std::string absolute = plat_absolute_path(save_dir.c_str());
  return save_in_dir(fallback_dir, stem_for(game_name, absolute) + ".srm");
}

std::vector<SaveCandidate> fallback_survey(const SaveSlot& slot, std::vector<PlatDir*>* handles, SavesLoad* load) {
  std::vector<SaveCandidate> found;
  FallbackNames names;
  if (slot.fallback_dirs.empty() || !names_for(slot, &names)) return found;
  for (const std::string& dir : slot.fallback_dirs) {
    std::string why;
    PlatDirFailure failure = PlatDirFailure::failed;
    PlatDir* handle = plat_private_dir_open(dir.c_str(), false, &why, &failure);
    if (handle == nullptr) {
      const std::string path = save_in_dir(dir, names.file);
      const bool seen = plat_entry_info(path.c_str()).exists;
      if (failure == PlatDirFailure::failed) {
        // The folder may open again for a store: whatever of this save
        // folder's is there stays as it is, whether or not it was seen.
        pass_over_folder(dir, path, path + (seen ? "" : ", if it is there,") + " is not loaded: " + why, load);
      } else if (failure == PlatDirFailure::not_private && seen) {
        // Only a folder that holds this save folder's file is worth a word.
        std::fprintf(stderr, "[saves] %s is not loaded: %s\n", path.c_str(), why.c_str());
      }
      continue;
    }
    handles->push_back(handle);
    const SaveFolder folder{dir, handle};
    name_shared_file(slot, folder);
    const std::string path = save_folder_file(folder, names.file);
    const PlatFileInfo info = save_folder_info(folder, names.file);
    std::string text;
    const Whose whose = whose_file(folder, names, &text);
    if (whose != Whose::own) {
      if (info.exists && whose == Whose::another)
        std::fprintf(stderr, "[saves] %s is not loaded: it was kept for the save folder %s\n", path.c_str(),
                     text.c_str());
      // Whose it is, and whose its part files are, may be told by the
      // time a store comes: they stay as they are.
      if (whose == Whose::unreadable)
        pass_over_folder(dir, path, info.exists ? path + " is not loaded: " + text + ", so whose it is is unknown" : "",
                         load);
      continue;  // nor are its part files this folder's
    }
    if (!info.exists) {
      // Its part files alone may still hold it.
    } else if (!info.regular) {
      std::fprintf(stderr, "[saves] %s is not loaded: it is not a regular file\n", path.c_str());
    } else if (!save_complete(info, slot)) {
      std::fprintf(stderr, "[saves] %s is not loaded: %llu bytes found, %llu expected\n", path.c_str(),
                   static_cast<unsigned long long>(info.size), static_cast<unsigned long long>(slot.sram_size));
    } else {
      found.push_back(SaveCandidate{SaveKind::fallback, folder, names.file, path, info});
    }
    for (const std::string& part : save_part_names(folder, names.file))
      found.push_back(SaveCandidate{SaveKind::fallback_part, folder, part, save_folder_file(folder, part),
                                    save_folder_info(folder, part)});
    for (const std::string& part : save_part_names(folder, names.note)) {
      save_folder_remove_named(folder, part,
                               "removed " + save_folder_file(folder, part) + ", left by a store that did not finish");
    }
  }
  return found;
}

namespace {

// Removes this save folder's fallback files, their part files and the
// files that name the folder from every fallback folder that holds them
// (not another folder's under the same name, nor a blocked file), each
// fallback file named "[saves] <before><path>".
void remove_own_files(const SaveSlot& slot, const std::string& before) {
  FallbackNames names;
  if (!names_for(slot, &names)) return;
  for (const std::string& dir : slot.fallback_dirs) {
    if (not_looked_at(slot, dir)) continue;  // what is there was never looked at
    std::string why, text;
    PlatDir* handle = plat_private_dir_open(dir.c_str(), false, &why);
    if (handle == nullptr) continue;
    const SaveFolder folder{dir, handle};
    if (whose_file(folder, names, &text) == Whose::own) {
      std::vector<std::string> gone = save_part_names(folder, names.file);
      if (save_folder_info(folder, names.file).regular) gone.push_back(names.file);
      bool all = true;
      for (const std::string& name : gone) {
        const std::string path = save_folder_file(folder, name);
        if (save_blocked(slot, path)) {
          all = false;
          continue;
        }
        save_folder_remove_named(folder, name, before + path);
      }
      for (const std::string& part : save_part_names(folder, names.note)) save_folder_remove(folder, part, nullptr);
      // The file that names the folder stays while a file it names does.
      if (all && save_folder_info(folder, names.note).regular) save_folder_remove(folder, names.note, nullptr);
    }
    plat_dir_close(handle);
  }
}

}  // namespace

std::string fallback_keep(const SaveSlot& slot, bool probe, std::vector<std::string>* refusals) {
  FallbackNames names;
  if (slot.fallback_dirs.empty()) return "";
  if (!names_for(slot, &names)) {
    refusals->push_back("a fallback file: the working folder's path is unknown");
    return "";
  }
  for (const std::string& dir : slot.fallback_dirs) {
    const std::string path = save_in_dir(dir, names.file);
    std::string why;
    PlatDir* handle = plat_private_dir_open(dir.c_str(), true, &why);
    if (handle == nullptr) {
      refusals->push_back(path + ": " + why);
      continue;
    }
    const SaveFolder folder{dir, handle};
    std::string obstacle = in_the_way(folder, names.file);
    if (obstacle.empty()) obstacle = in_the_way(folder, names.note);
    std::string text;
    const Whose whose = obstacle.empty() ? whose_file(folder, names, &text) : Whose::own;
    if (whose == Whose::another) obstacle = path + " holds the save RAM of the save folder " + text;
    if (whose == Whose::unreadable) obstacle = text;
    if (obstacle.empty() && save_blocked(slot, save_folder_file(folder, names.file)))
      obstacle = path + (not_looked_at(slot, dir) ? " could not be looked at when the player started"
                                                  : " could be neither read nor set aside");
    if (!obstacle.empty()) {
      plat_dir_close(handle);
      refusals->push_back(path + ": " + obstacle);
      continue;
    }
    bool kept = false;
    if (probe) {
      // Made and removed again, as the store would make it.
      std::string part;
      int err = 0;
      std::FILE* f = save_create_part(folder, names.file, &part, &err);
      if (f != nullptr) {
        std::fclose(f);
        save_folder_remove(folder, part, nullptr);
        kept = true;
      } else {
        why = save_folder_reason(dir, err);
      }
    } else {
      // The file that names the save folder first, so that the save RAM is
      // never there without it; it is written only when it says otherwise.
      const std::string note = note_text(names);
      kept = save_folder_info(folder, names.note).regular ||
             save_write_whole(folder, names.note, reinterpret_cast<const uint8_t*>(note.data()),
                              static_cast<uint32_t>(note.size()), &why);
      kept = kept && save_write_whole(folder, names.file, slot.sram, slot.sram_size, &why);
    }
    plat_dir_close(handle);
    if (kept) return path;
    refusals->push_back(path + ": " + why);
  }
  return "";
}

void fallback_remove_all(const SaveSlot& slot, const std::string& where) {
  remove_own_files(slot, "the save RAM is " + where + "; removed ");
}
