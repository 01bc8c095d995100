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
// renames). A file of an earlier version, "saves/<game name>.srm", is
// migrated once. Every failure names the path in the way and the reason.
//
// A save file that is a link to a file stays a link, when every link on the
// way is the user's own (a link another user planted is not followed, and
// nothing in its target's folder is touched): a store writes the file it
// leads to, through a part file beside that file and one rename over it, so
// that file too is whole at every moment (the backup stays in the save
// folder). Where that folder cannot take it, the store has failed, and the
// new data goes where a failed store's does. A link that is not followed,
// or leads to a directory, stays too: it stands in the save file's way.
// A save folder that is a link is judged the same way (at the load, the
// start-up check and each store): one that is not followed is never looked
// into, and each store goes to the fallback file (player/save_place.h).
//
// When the save folder takes the save RAM neither as the save file nor as the
// kept file (the folder became read-only or full, or a file stands where it
// was), the store writes it, the same safe way, as the save folder's own
// fallback file into the first folder of the user's own that takes it
// (plat_fallback_dirs: the user's data folder, else the temporary folder;
// player/saves_fallback.h), and its message names that file. The fallback
// file belongs to its save folder alone: a start in another folder neither
// loads nor removes it.
//
// A load takes the newer (by the files' times) of the fallback file and what
// the save folder offers: a complete save.srm, unless save.srm.tmp or a part
// file that a store left behind when it was stopped ("save.srm.<8 hex
// digits>.tmp", or the kept file's "save.srm.tmp.<8 hex digits>.tmp") is
// complete and newer; else the newest complete one of those and save.srm.bak.
// So a backup, a copy of an earlier save file, never wins over a complete
// save file, whatever the files' times (a save file restored with its old
// time is loaded), and the copy a store was making for the backup
// ("save.srm.bak.<8 hex digits>.tmp") is never loaded.
//
// No save RAM from before a run is thrown away unless the run loaded it:
// every other complete file that held it is set aside at the load (renamed
// in its own folder to "<name>.set-aside-<UTC time>.srm", named once with
// how to use it, and never loaded, removed or named again), but the save
// file, which the first store keeps as the backup, and the backup itself.
// A file that cannot be read is set aside too. The loaded part file, the
// kept file and the fallback file go once a store has put the save RAM into
// save.srm and that rename is on disk (the folder is flushed first).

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
  std::string game_name;  // names the legacy and the fallback file; empty: no migration
  uint8_t* sram;          // the save RAM (may be null when sram_size is 0)
  uint32_t sram_size;     // bytes of save RAM; also the file's length
  // Folders for the fallback file, the most wanted first (the process-wide
  // forms: plat_fallback_dirs). Empty: the save RAM is kept nowhere else.
  std::vector<std::string> fallback_dirs = {};
  // Files whose save RAM a successful store has put into the save file: each
  // successful store removes those still there and names them (the part
  // file a load took, from SavesLoad::superseded).
  std::vector<std::string> superseded = {};
  // Files that held save RAM before the run and that the load could
  // neither use nor set aside (SavesLoad::blocked): no store replaces or
  // removes them; one at the save file's, the kept file's or a fallback
  // file's name stands in that place's way.
  std::vector<std::string> blocked = {};
  // The save file held complete save RAM that the load did not take
  // (SavesLoad::save_file_not_loaded): a store that keeps the backup and
  // fails to sets the save file aside before it replaces it.
  bool save_file_not_loaded = false;
  // Fallback folders the load could not look into (SavesLoad::not_looked_at):
  // no store writes, replaces or removes anything of this save folder's
  // there (their fallback files are among `blocked`).
  std::vector<std::string> not_looked_at = {};
};

// "<dir>/save.srm", its backup "<dir>/save.srm.bak", the file that keeps the
// new data when the save file cannot take it "<dir>/save.srm.tmp", and the
// legacy "<dir>/<game name>.srm".
std::string saves_file_path(const std::string& dir);
std::string saves_backup_path(const std::string& dir);
std::string saves_kept_path(const std::string& dir);
std::string saves_legacy_path(const std::string& dir, const std::string& game_name);
// The fallback file of the save folder `save_dir` in the fallback folder
// `fallback_dir`: "<game name>.<16 hex digits>.srm" ("save.<...>.srm"
// without a name), the digits from the save folder's absolute path, with the
// fallback folder's own separator.
std::string saves_fallback_path(const std::string& fallback_dir, const std::string& game_name,
                                const std::string& save_dir);
// Whether `name` (without its folder) has the form of the files that a store
// writes first: "save.srm.<8 hexadecimal digits>.tmp".
bool saves_is_part_name(const std::string& name);

// Creates the directory (first "saves" when the path begins with "saves/" or
// "saves\"). 0 when it exists afterwards, -1 otherwise; callers ignore it.
// Nothing is made where a name on the way is a link that is not followed
// (save_folder_refusal).
int saves_make_dir_at(const std::string& dir);

// What a load took, and what it found.
struct SavesLoad {
  std::string path;  // the file read ("" none)
  // What the first successful store makes out of date (the part file read),
  // for SaveSlot::superseded.
  std::vector<std::string> superseded;
  // Files holding save RAM that could neither be used nor set aside, for
  // SaveSlot::blocked.
  std::vector<std::string> blocked = {};
  // The save file held complete save RAM that was not loaded, for
  // SaveSlot::save_file_not_loaded.
  bool save_file_not_loaded = false;
  // Fallback folders that could not be looked into: opened for a reason
  // other than their absence or a refusal as not the user's own (too many
  // open files, a failing disk), or whose file naming the save folder
  // could not be read. Their fallback files' paths are in `blocked`, named
  // in `notices` when seen or when whether they are there is unknown; for
  // SaveSlot::not_looked_at.
  std::vector<std::string> not_looked_at = {};
  // What the load set aside (or could not), each said once: the lines it
  // put on standard error without their "[saves] ", for the start-up box.
  std::vector<std::string> notices = {};
};
// Migration, then loading into slot.sram from the file chosen as above (a
// complete file is at least the save-RAM size); a file other than save.srm
// is named on standard error. Every other complete file that held save RAM
// is set aside (or, for the save file, left for the first store to keep as
// the backup), and so is a file that cannot be read, each named with how to
// use it; each short part file removed is named. Missing files are silent.
// A file of another size than the save RAM says so on standard error: a
// shorter one ("Error reading <path>: N bytes found, M expected ...") fills
// what it holds, a longer one fills the save RAM and the rest is not used.
SavesLoad saves_load_slot(const SaveSlot& slot);
// Writes slot.sram to the save file; with `keep_backup` a copy of the
// previous file becomes the backup first (where that copy fails and the
// save file holds save RAM that was not loaded, it is set aside instead,
// and where that fails too, it is not replaced). True when the new data
// reached the save file; then, once the folder is flushed, the kept file,
// the superseded files and the save folder's fallback files are removed
// (all but the kept file named on standard error; never a blocked file, nor
// anything in a fallback folder the load could not look into). False
// otherwise: the message ("Unable to write <path>: <reason>",
// and where the data was kept, or why not even the fallback file took it) is
// printed on standard error when `tell`, and stored without its line end in
// `*message` when given; `*kept`, when given, tells whether the data was kept
// all the same (in the kept file or the fallback file).
bool saves_store_slot(const SaveSlot& slot, bool keep_backup = true, std::string* message = nullptr,
                      bool tell = true, bool* kept = nullptr);
// For stores made with `tell` false, one after another: puts a failed
// store's message on standard error unless it is `*told`, the one last put
// there, which it then becomes; a successful store (`ok`) forgets it. A
// retry that meets the same obstacle says nothing new.
void saves_tell_once(bool ok, const std::string& message, std::string* told);

// What the start-up check found in the folder (creating it when needed).
struct SavesCheck {
  // A store can put the save RAM where the next load finds it.
  bool will_keep;
  // One message a problem, naming the path in the way: the folder is a
  // link that is not followed, or cannot take a new file; the save file,
  // the backup or the file that keeps the data is not a file. When
  // will_keep is false, the first is the reason.
  std::vector<std::string> problems;
  // When will_keep is false: the fallback file that will keep the save RAM
  // instead ("" when no fallback folder takes a new file either), and each
  // fallback folder passed over before it ("<fallback file>: <reason>").
  std::string fallback = {};
  std::vector<std::string> fallback_refusals = {};
};
SavesCheck saves_check_slot(const SaveSlot& slot);

// The process-wide forms (directory "saves", the registered game, the save
// RAM the runtime published, the platform's fallback folders).
int saves_make_dir();
// Puts the process-wide fallback file into `dirs` instead of the platform's
// folders (tests use a temporary folder).
void saves_set_fallback_dirs(const std::vector<std::string>& dirs);
// Loads the save RAM; the part file it took is removed by the first
// successful store. Returns what it set aside (SavesLoad::notices).
std::vector<std::string> saves_load();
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
// The result of a write handed over, once: 1 written to the save file, 2
// kept elsewhere (the kept file or the fallback file), 0 kept nowhere (the
// message of 0 and 2 in `*message` when given; on standard error unless it
// is the one the previous failed write already gave there), -1 nothing
// finished.
int saves_autosave_poll(std::string* message = nullptr);
// Waits for the write in progress, takes its result and ends the writer.
void saves_autosave_stop();
