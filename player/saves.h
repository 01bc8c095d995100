#pragma once
// The save-RAM files of the windowed player. The cartridge's battery-backed
// save RAM is kept in "saves/save.srm" (its raw bytes, no header) between
// runs: loaded once after the runtime has started, and written, as a battery
// keeps it, shortly after the game changes it and once more at a normal end.
//
// A store writes the new bytes into a file of its own first, created under a
// name that nothing in the folder has yet ("saves/save.srm.<8 hex
// digits>.tmp"), checks every byte and the close and makes them reach the
// disk; only then does that file take the save file's place by one rename,
// which replaces the old file whole. So nothing left in the folder under
// another name can stop a store, and the save file is whole at every moment.
// The first store of a run keeps a copy of the previous save file as
// "saves/save.srm.bak" (replacing an older backup), made the same way. When
// something that is not a file stands where the save file goes, the new data
// is kept in "saves/save.srm.tmp", which the next load takes (as it takes the
// file an earlier version left there when it was stopped between its two
// renames). A load takes the newest complete file of save.srm, save.srm.tmp
// and save.srm.bak. A file of an earlier version, "saves/<game name>.srm", is
// migrated once. Every failure names the path in the way and the reason.
//
// The process-wide calls (saves_make_dir, saves_load, saves_store, ...) use
// the directory "saves" relative to the working directory, the registered
// game's name and the save RAM the runtime published; the *_slot forms take
// them as arguments.

#include <cstdint>
#include <string>
#include <vector>

// The saves directory, relative to the working directory.
extern const char* const saves_dir;

struct SaveSlot {
  std::string dir;        // directory of the files ("saves")
  std::string game_name;  // names the legacy file; empty: no migration
  uint8_t* sram;          // the save RAM (may be null when sram_size is 0)
  uint32_t sram_size;     // bytes of save RAM; also the file's length
};

// "<dir>/save.srm", its backup "<dir>/save.srm.bak", the file that keeps the
// new data when the save file cannot take it "<dir>/save.srm.tmp", and the
// legacy "<dir>/<game name>.srm".
std::string saves_file_path(const std::string& dir);
std::string saves_backup_path(const std::string& dir);
std::string saves_kept_path(const std::string& dir);
std::string saves_legacy_path(const std::string& dir, const std::string& game_name);
// Whether `name` (without its folder) has the form of the files that a store
// writes first: "save.srm.<8 hexadecimal digits>.tmp".
bool saves_is_part_name(const std::string& name);

// Creates the directory (first "saves" when the path begins with "saves/" or
// "saves\"). 0 when it exists afterwards, -1 otherwise; callers ignore it.
int saves_make_dir_at(const std::string& dir);

// Migration, then loading into slot.sram from the newest complete file (at
// least the save-RAM size) of save.srm, save.srm.tmp and save.srm.bak; a file
// other than save.srm is named on standard error. Missing files are silent.
// A file of another size than the save RAM says so on standard error: a
// shorter one ("Error reading <path>: N bytes found, M expected ...") fills
// what it holds, a longer one fills the save RAM and the rest is not used.
void saves_load_slot(const SaveSlot& slot);
// Writes slot.sram to the save file; with `keep_backup` a copy of the
// previous file becomes the backup first. False when the new data did not
// reach the save file: the message ("Unable to write <path>: <reason>", and
// where the data was kept when it was) is printed on standard error and,
// when `message` is given, stored there without its line end.
bool saves_store_slot(const SaveSlot& slot, bool keep_backup = true, std::string* message = nullptr);

// What the start-up check found in the folder (creating it when needed).
struct SavesCheck {
  // A store can put the save RAM where the next load finds it.
  bool will_keep;
  // One message a problem, naming the path in the way: the folder cannot
  // take a new file; the save file, the backup or the file that keeps the
  // data is not a file. When will_keep is false, the first is the reason.
  std::vector<std::string> problems;
};
SavesCheck saves_check_slot(const SaveSlot& slot);

// The process-wide forms (directory "saves", the registered game, the save
// RAM the runtime published).
int saves_make_dir();
void saves_load();
// Stores the save RAM on the caller's thread; the first successful store of
// the run keeps the previous file as the backup, later ones replace only the
// save file.
bool saves_store(std::string* message = nullptr);
SavesCheck saves_check();
// Whether the save RAM differs from what the last load or store left on disk.
bool saves_changed();

// Saving while the game runs, off the frame loop's thread: a copy of the save
// RAM goes to a background writer (player/save_writer.h), so that the frame
// only copies a few KiB and never waits for the disk.
// Starts the writer; false when no thread could be started (then each
// write runs at once on the caller's thread, as saves_store does).
bool saves_autosave_start();
// Hands the save RAM as it is now to the writer. False (nothing handed) when
// the previous write has not reported yet.
bool saves_autosave_begin();
// The result of a write handed over, once: 1 written, 0 failed (the message,
// already on standard error, in `*message` when given), -1 nothing finished.
int saves_autosave_poll(std::string* message = nullptr);
// Waits for the write in progress, takes its result and ends the writer.
void saves_autosave_stop();
