#pragma once
// The save-RAM files of the windowed player. The cartridge's battery-backed
// save RAM is kept in "saves/save.srm" (its raw bytes, no header) between
// runs: loaded once after the runtime has started, and written, as a battery
// keeps it, shortly after the game changes it and once more at a normal end.
//
// A store writes "saves/save.srm.tmp" first, checks every byte and the close
// and makes it reach the disk; only then does the previous file become
// "saves/save.srm.bak" (once a run, replacing an older backup) and the new
// one take its place. A failed write leaves the old files as they were; a
// file that is in the way (a directory where the save file should be) keeps
// the new data in the temporary file. A load takes the newest complete file
// of the three, so a store interrupted between its two renames loses
// nothing. A file of an earlier version, "saves/<game name>.srm", is
// migrated once. Failures name the system's reason.
//
// The process-wide calls (saves_make_dir, saves_load, saves_store, ...) use
// the directory "saves" relative to the working directory, the registered
// game's name and the save RAM the runtime published; the *_at / SaveSlot
// forms take them as arguments.

#include <cstdint>
#include <string>

// The saves directory, relative to the working directory.
extern const char* const saves_dir;

struct SaveSlot {
  std::string dir;        // directory of the files ("saves")
  std::string game_name;  // names the legacy file; empty: no migration
  uint8_t* sram;          // the save RAM (may be null when sram_size is 0)
  uint32_t sram_size;     // bytes of save RAM; also the file's length
};

// "<dir>/save.srm", its backup "<dir>/save.srm.bak", the file a store writes
// first "<dir>/save.srm.tmp", the legacy "<dir>/<game name>.srm", and the
// file that the start-up check creates and removes "<dir>/save.srm.probe".
std::string saves_file_path(const std::string& dir);
std::string saves_backup_path(const std::string& dir);
std::string saves_temp_path(const std::string& dir);
std::string saves_legacy_path(const std::string& dir, const std::string& game_name);
std::string saves_probe_path(const std::string& dir);

// Creates the directory (first "saves" when the path begins with "saves/" or
// "saves\"). 0 when it exists afterwards, -1 otherwise; callers ignore it.
int saves_make_dir_at(const std::string& dir);

// Migration, then loading into slot.sram from the newest complete file (at
// least the save-RAM size) of save.srm, save.srm.tmp and save.srm.bak; a
// file other than save.srm is named on standard error. Missing files are
// silent; when no file is complete, save.srm (else the backup) fills what it
// holds and "Error reading <path>" is printed.
void saves_load_slot(const SaveSlot& slot);
// Writes slot.sram to the save file; with `keep_backup` the previous file
// becomes the backup first. False when the new data did not reach the save
// file: the message ("Unable to write <path>: <reason>", and where the data
// was kept when it was) is printed on standard error and, when `message` is
// given, stored there without its line end.
bool saves_store_slot(const SaveSlot& slot, bool keep_backup = true, std::string* message = nullptr);
// Tries whether a store can create files in the directory (creating it when
// needed): creates and removes the probe file. False with the message
// "Unable to write <save file path>: <reason>" when it cannot.
bool saves_probe_slot(const SaveSlot& slot, std::string* message);

// The process-wide forms (directory "saves", the registered game, the save
// RAM the runtime published).
int saves_make_dir();
void saves_load();
// Stores the save RAM; the first successful store of the run keeps the
// previous file as the backup, later ones replace only the save file.
bool saves_store(std::string* message = nullptr);
bool saves_probe(std::string* message);
// Whether the save RAM differs from what the last load or store left on disk.
bool saves_changed();
