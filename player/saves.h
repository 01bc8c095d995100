#pragma once
// The save-RAM files of the windowed player. The cartridge's battery-backed
// save RAM is kept in "saves/save.srm" (its raw bytes, no header) between
// runs: loaded once after the runtime has started, written once at a normal
// end. A store writes "saves/save.srm.tmp" first and checks every byte and
// the close; only then does the previous file become "saves/save.srm.bak"
// (replacing an older backup) and the new one take its place, so a failed
// write leaves both the old file and its backup as they were. A load falls
// back to the backup when the file is missing, and a file of an earlier
// version, "saves/<game name>.srm", is migrated once.
//
// The process-wide calls (saves_make_dir, saves_load, saves_store) use the
// directory "saves" relative to the working directory, the registered game's
// name and the save RAM the runtime published; the *_at / SaveSlot forms take
// them as arguments.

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
// first "<dir>/save.srm.tmp", and the legacy "<dir>/<game name>.srm".
std::string saves_file_path(const std::string& dir);
std::string saves_backup_path(const std::string& dir);
std::string saves_temp_path(const std::string& dir);
std::string saves_legacy_path(const std::string& dir, const std::string& game_name);

// Creates the directory (first "saves" when the path begins with "saves/" or
// "saves\"). 0 when it exists afterwards, -1 otherwise; callers ignore it.
int saves_make_dir_at(const std::string& dir);

// Migration, then loading into slot.sram. Missing files are silent; a short
// file fills what it holds and prints "Error reading <path>".
void saves_load_slot(const SaveSlot& slot);
// Writes slot.sram to the save file with the backup kept. False, after
// printing "Unable to write <path>", when the file could not be written.
bool saves_store_slot(const SaveSlot& slot);

// The process-wide forms (directory "saves", the registered game, the save
// RAM the runtime published).
int saves_make_dir();
void saves_load();
bool saves_store();
