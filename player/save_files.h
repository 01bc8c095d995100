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
PlatFileInfo save_folder_info(const SaveFolder& folder, const std::string& name);
std::FILE* save_folder_read(const SaveFolder& folder, const std::string& name);
bool save_folder_replace(const SaveFolder& folder, const std::string& from, const std::string& to,
                         std::string* reason);
bool save_folder_remove(const SaveFolder& folder, const std::string& name, std::string* reason);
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
// and one rename. False with the reason (naming the file or the folder) in
// `*why`.
bool save_write_whole(const SaveFolder& folder, const std::string& name, const uint8_t* bytes, uint32_t size,
                      std::string* why);

// Reads the save RAM from `f` (the file `path`, `found` bytes long), closes
// it, and says on standard error when its size is not the save RAM's
// (`main_file`: it is the save file, kept whole as the backup at the next
// save). False when it could not be read.
bool save_read_into(const SaveSlot& slot, std::FILE* f, const std::string& path, uint64_t found, bool main_file);

// A file a load may take, with its time of last write.
struct SaveCandidate {
  std::string path;
  int64_t modified;
};
// `c` when it is newer than `best` (or there is no best yet).
void save_take_newer(SaveCandidate* best, const SaveCandidate& c);
// A regular file at least as long as the save RAM.
bool save_complete(const PlatFileInfo& info, const SaveSlot& slot);
