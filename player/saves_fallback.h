#pragma once
// The fallback file: where a save folder's save RAM goes when the folder
// cannot take it, in a folder of the user's own (SaveSlot::fallback_dirs).
//
// Each save folder has a fallback file of its own, "<game name>.<16 hex
// digits>.srm", the digits the first eight bytes of the SHA-256 of the save
// folder's absolute path, and beside it "<game name>.<16 hex digits>.folder"
// naming that folder (its whole absolute path and a line end), so that a
// start in another working folder never takes it, and a user can tell whose
// it is. A fallback file whose ".folder" names another folder, or cannot be
// read (a FIFO there is not waited on), is not this folder's: it is never
// loaded, replaced, set aside or removed. Every file in a fallback folder
// is reached through the folder's handle, checked once
// (plat_private_dir_open). A fallback folder that the load could not look
// into (it could not be opened, for a reason other than its absence or a
// refusal as not the user's own, or the ".folder" could not be read) is
// left alone for the run: a store opening it later, when the reason has
// passed, neither replaces nor removes anything there.
//
// "<game name>.srm" is the fallback file of an earlier version, shared by
// every save folder: it is never loaded or removed, only named at every
// load with what to do with it.

#include <string>
#include <vector>

#include "player/platform.h"
#include "player/save_files.h"
#include "player/saves.h"

// This save folder's fallback files and their part files in the fallback
// folders of the user's own, as a load's candidates: each complete fallback
// file, and every part file (a short one is for the load to remove). Each
// folder looked into stays open, its handle added to `*handles` for the
// caller to close. What is passed over is named on standard error: a folder
// that is not the user's own holding this folder's file, a file that is not
// this folder's, not a regular file or not complete, and the earlier
// version's shared file. A folder that could not be looked into goes into
// load->not_looked_at and its fallback file's path into load->blocked
// (even when whether it is there is unknown), named also in load->notices
// ("<file> is not loaded: <reason>", with ", if it is there," after the
// file when it was not seen; "<file> is not loaded: <why the .folder file
// cannot be read>, so whose it is is unknown" when it is there). The part
// files of the files naming the folder are removed, each named.
std::vector<SaveCandidate> fallback_survey(const SaveSlot& slot, std::vector<PlatDir*>* handles, SavesLoad* load);

// Writes the save RAM as this save folder's fallback file into the first
// fallback folder that takes it, through a part file and a rename, with the
// file that names the folder beside it. With `probe` nothing is written: a
// part file is made and removed again, as a store would make it. The path
// of the file that took it (or would), "" when none; `*refusals` names each
// folder passed over ("<fallback file>: <reason>"), a folder where a file of
// the slot's blocked ones stands at the fallback file's name among them
// ("<fallback file> could not be looked at when the player started" for a
// folder the load could not look into).
std::string fallback_keep(const SaveSlot& slot, bool probe, std::vector<std::string>* refusals);
// Once the save file holds the save RAM again (`where` says how): this
// save folder's fallback files, their part files and the files that name
// the folder go, each fallback file named; blocked files stay, and so does
// everything in a folder the load could not look into.
void fallback_remove_all(const SaveSlot& slot, const std::string& where);
