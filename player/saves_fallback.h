#pragma once
// The fallback file: where a save folder's save RAM goes when the folder
// cannot take it, in a folder of the user's own (SaveSlot::fallback_dirs).
//
// Each save folder has a fallback file of its own, "<game name>.<16 hex
// digits>.srm", the digits the first eight bytes of the SHA-256 of the save
// folder's absolute path, and beside it "<game name>.<16 hex digits>.folder"
// naming that folder (its absolute path and a line end), so that a start in
// another working folder never takes it, and a user can tell whose it is.
// Every file in a fallback folder is reached through the folder's handle,
// checked once (plat_private_dir_open).
//
// "<game name>.srm" is the fallback file of an earlier version, shared by
// every save folder: it is never loaded or removed, only named at the load
// with what to do with it.

#include <string>
#include <vector>

#include "player/saves.h"

// The fallback file a load may take for the slot's save folder: the newest
// complete one of the fallback file and its part files in the fallback
// folders ("" path when there is none).
struct FallbackPick {
  std::string dir;   // the fallback folder
  std::string name;  // the file in it
  std::string path;  // both, for messages
  int64_t modified;
  bool part;         // a part file left by a store that did not finish
};
// Looks through the fallback folders; each file of this save folder passed
// over (a folder that is not the user's own, a file that is not complete or
// names another folder), and the earlier version's shared file, is named on
// standard error.
FallbackPick fallback_pick(const SaveSlot& slot);
// Reads the picked file into the save RAM. False when it could not be read.
bool fallback_read(const SaveSlot& slot, const FallbackPick& pick);
// Removes the part files of this save folder's fallback file, all but the
// file at `keep`, each named: they hold nothing newer than what was loaded.
void fallback_remove_parts(const SaveSlot& slot, const std::string& keep);

// Writes the save RAM as this save folder's fallback file into the first
// fallback folder that takes it, through a part file and a rename, with the
// file that names the folder beside it. With `probe` nothing is written: a
// part file is made and removed again, as a store would make it. The path
// of the file that took it (or would), "" when none; `*refusals` names each
// folder passed over ("<fallback file>: <reason>").
std::string fallback_keep(const SaveSlot& slot, bool probe, std::vector<std::string>* refusals);
// Once the save file holds the save RAM again (`where` says how): this
// save folder's fallback files, their part files and the files that name
// the folder go, each fallback file named.
void fallback_remove_all(const SaveSlot& slot, const std::string& where);
