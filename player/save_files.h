#pragma once
// What the save-RAM files' code shares (player/saves.cpp and
// player/saves_fallback.cpp): a folder that files are made in, by its path
// or through a handle held open (player/platform.h), and the safe write of
// a file there: a part file of a name of its own, every byte checked and
// made to reach the disk, then one rename over the file it replaces.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/platform.h"
#include "player/saves.h"

// A folder for save files: `path` names it; with `handle` every file in it
// is reached through that handle (and a link at a name is not followed),
// else through the path.
struct SaveFolder {
  std::string path;
  PlatDir* handle;
};

// The system's text for errno `err`.
std::string save_errno_text(int err);
// `name` in the folder `dir`, with the folder's own separator.
std::string save_in_dir(const std::string& dir, const std::string& name);
// The folder part of `path` and its last name.
std::string save_folder_of(const std::string& path);
std::string save_name_of(const std::string& path);
// Why no new file could be made in `dir` (errno `err`), naming what is in
// the way: the folder itself when it is not a directory.
std::string save_folder_reason(const std::string& dir, int err);

// The file `name` of the folder, for messages.
std::string save_folder_file(const SaveFolder& folder, const std::string& name);
// What stands at `name`; a link there is not followed.
PlatFileInfo save_folder_info(const SaveFolder& folder, const std::string& name);
// Opens the regular file `name` for reading, never through a link and never
// waiting. Null with the reason in `*reason`.
std::FILE* save_folder_read(const SaveFolder& folder, const std::string& name, std::string* reason);
bool save_folder_replace(const SaveFolder& folder, const std::string& from, const std::string& to,
                         std::string* reason);
bool save_folder_remove(const SaveFolder& folder, const std::string& name, std::string* reason);
// Makes the renames made in the folder reach the disk (plat_sync_dir).
bool save_folder_sync(const SaveFolder& folder, std::string* reason);
// Renames `from` to `to` only while nothing has the name `to`.
bool save_folder_rename_new(const SaveFolder& folder, const std::string& from, const std::string& to,
                            std::string* reason);
// Removes `name` from the folder and says `done` ("[saves] <done>"); a
// failure is named with its reason.
void save_folder_remove_named(const SaveFolder& folder, const std::string& name, const std::string& done);

// Whether `name` is a part file of `base`: "<base>.<8 hexadecimal digits>.tmp".
bool save_is_part_of(const std::string& name, const std::string& base);
// The part files of `base` in the folder that are regular files, by name.
std::vector<std::string> save_part_names(const SaveFolder& folder, const std::string& base);

// Creates a new part file of `base` in the folder under a name nothing has
// yet; its name in `*part`. Null with `*err` set when none could be made.
std::FILE* save_create_part(const SaveFolder& folder, const std::string& base, std::string* part, int* err);
// Flushes `f` to the disk and closes it; true when everything written
// reached the file. On failure `*err` holds the reason's errno.
bool save_close_synced(std::FILE* f, int* err);
// Writes `size` bytes to a new part file of `base` and makes them reach the
// disk; true only when every byte was written and the file closed cleanly,
// with its name in `*part`. A failed file is removed; `*err` holds the
// reason's errno.
bool save_write_part(const SaveFolder& folder, const std::string& base, const uint8_t* bytes, uint32_t size,
                     std::string* part, int* err);
// Writes `size` bytes as the file `name` of the folder, through a part file
// and one rename, and makes that rename reach the disk. False with the
// reason (naming the file or the folder) in `*why`.
bool save_write_whole(const SaveFolder& folder, const std::string& name, const uint8_t* bytes, uint32_t size,
                      std::string* why);

// Copies the regular file `from_name` of `from` (never through a link),
// with its time of last write, to `to_name` in `to`, through a part file of
// `to_name`'s own there (so that no load takes an unfinished copy for
// another file): `to_name` is replaced whole or not at all. False with the
// reason (naming the file read or the folder written) in `*why`.
bool save_copy_file(const SaveFolder& from, const std::string& from_name, const SaveFolder& to,
                    const std::string& to_name, std::string* why);

// Reads the file `name` of the folder (shown as `path`) into the save RAM:
// the whole of it is read first, and only a read without error changes the
// save RAM. Says on standard error when its size is not the save RAM's (a
// shorter file fills what it holds; `main_file`: it is the save file, kept
// whole as the backup at the next save). False with the reason (the
// system's, or what stands there) in `*reason` when it could not be read.
bool save_read_file(const SaveSlot& slot, const SaveFolder& folder, const std::string& name, const std::string& path,
                    bool main_file, std::string* reason);

// Sets the file `name` of the folder aside: renames it, within its folder,
// to "<name>.set-aside-<UTC time: YYYYMMDDThhmmssZ>.srm" (with "-2", "-3",
// ... before ".srm" when that name is taken), never replacing anything, a
// name that no load takes and nothing removes. The new name in `*aside`;
// false with the reason.
bool save_set_aside(const SaveFolder& folder, const std::string& name, std::string* aside, std::string* reason);
// Whether `name` is a set-aside file's name.
bool save_is_set_aside(const std::string& name);

// What a load may take: the kinds of files that hold save RAM.
enum class SaveKind : uint8_t {
  save_file,      // saves/save.srm, or the file its link leads to
  kept,           // saves/save.srm.tmp
  part,           // a part file of the save file or the kept file
  backup,         // saves/save.srm.bak
  fallback,       // the save folder's fallback file
  fallback_part,  // a part file of it
};
// A file a load may take.
struct SaveCandidate {
  SaveKind kind;
  SaveFolder folder;
  std::string name;  // in the folder
  std::string path;  // for messages
  PlatFileInfo info;
  // Passed over since: it could not be read (set aside, or left as it is).
  bool gone = false;
};
// A regular file at least as long as the save RAM.
bool save_complete(const PlatFileInfo& info, const SaveSlot& slot);
// Whether `path` is one of the slot's files that no store replaces or
// removes (SaveSlot::blocked).
bool save_blocked(const SaveSlot& slot, const std::string& path);
