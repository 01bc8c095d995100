// The process-wide save files: the directory "saves", the registered game's
// name and the save RAM that the runtime published to the bus, with a copy
// of what is on disk to tell when the game has changed its save RAM, the
// fallback folders the platform offers, and the background writer that
// stores it while the game runs.

#include <cstring>
#include <string>
#include <vector>

#include "core/bus.h"
#include "player/platform.h"
#include "player/save_writer.h"
#include "player/saves.h"
#include "runtime/runtime.h"

namespace {

// The save RAM as the last load or successful store left it on disk.
std::vector<uint8_t> on_disk;
// The copy handed to the writer, which becomes `on_disk` once written.
std::vector<uint8_t> in_flight;
// The file found at the load has been kept as the backup since.
bool backup_kept = false;
// The background writer (null: writes run on the caller's thread).
SaveWriter* writer = nullptr;
// A write run on the caller's thread whose result waits for the next poll:
// -1 none, else as saves_autosave_poll returns it.
int direct_result = -1;
std::string direct_message;
// The failure a write run here last put on standard error ("" none since
// the last success): the same failure again is not repeated.
std::string direct_told;
// Where the fallback file goes (the platform's folders until set), and what
// the first successful store makes out of date.
std::vector<std::string> fallback_dirs;
bool fallback_dirs_set = false;
std::vector<std::string> superseded;
// What the load left for the stores: the files they must neither replace
// nor remove, whether the save file holds save RAM that was not loaded
// (until a store has kept it as the backup), and the fallback folders it
// could not look into.
std::vector<std::string> blocked;
bool save_file_not_loaded = false;
std::vector<std::string> not_looked_at;

SaveSlot process_slot() {
  if (!fallback_dirs_set) {
    fallback_dirs = plat_fallback_dirs();
    fallback_dirs_set = true;
  }
  return SaveSlot{saves_dir, game_name(), bus_state.bus_sram, bus_state.bus_sram_size,
                  fallback_dirs, superseded, blocked, save_file_not_loaded, not_looked_at};
}

void remember(std::vector<uint8_t>* copy) {
  if (bus_state.bus_sram == nullptr || bus_state.bus_sram_size == 0) {
    copy->clear();
    return;
  }
  copy->assign(bus_state.bus_sram, bus_state.bus_sram + bus_state.bus_sram_size);
}

// A write of `in_flight` has finished: 1 in the save file, 2 kept
// elsewhere, 0 nowhere.
int written(int result) {
  if (result == 0) return 0;
  // What was kept elsewhere is written again only once the game changes it
  // again, as what reached the save file is.
  on_disk.swap(in_flight);
  if (result == 2) return 2;
  backup_kept = true;
  save_file_not_loaded = false;
  // Removed by that store; later ones need not look for it.
  superseded.clear();
  return 1;
}

int result_of(bool ok, bool kept) { return ok ? 1 : kept ? 2 : 0; }

}  // namespace

int saves_make_dir() { return saves_make_dir_at(saves_dir); }

void saves_set_fallback_dirs(const std::vector<std::string>& dirs) {
  fallback_dirs = dirs;
  fallback_dirs_set = true;
}

std::vector<std::string> saves_load() {
  blocked.clear();
  save_file_not_loaded = false;
  not_looked_at.clear();
  SavesLoad load = saves_load_slot(process_slot());
  superseded = load.superseded;
  blocked = load.blocked;
  save_file_not_loaded = load.save_file_not_loaded;
  not_looked_at = load.not_looked_at;
  remember(&on_disk);
  // The first store after a load keeps the file it replaces as the backup.
  backup_kept = false;
  return load.notices;
}

bool saves_store(std::string* message) {
  if (!saves_store_slot(process_slot(), !backup_kept, message)) return false;
  backup_kept = true;
  save_file_not_loaded = false;
  superseded.clear();
  remember(&on_disk);
  return true;
}

SavesCheck saves_check() { return saves_check_slot(process_slot()); }

bool saves_changed() {
  if (bus_state.bus_sram == nullptr || bus_state.bus_sram_size == 0) return false;
  const BusState& bus = bus_state;
  return on_disk.size() != bus.bus_sram_size || std::memcmp(on_disk.data(), bus.bus_sram, bus.bus_sram_size) != 0;
}

bool saves_autosave_start() {
  if (writer == nullptr) writer = save_writer_create(process_slot());
  // Sized once, so that handing over a copy allocates nothing.
  remember(&in_flight);
  on_disk.reserve(in_flight.size());
  return writer != nullptr;
}

bool saves_autosave_begin() {
  if (direct_result >= 0) return false;
  if (writer == nullptr) {
    // No thread: the write runs now, and reports at the next poll.
    direct_message.clear();
    remember(&in_flight);
    bool kept = false;
    const bool ok = saves_store_slot(process_slot(), !backup_kept, &direct_message, false, &kept);
    saves_tell_once(ok, direct_message, &direct_told);
    direct_result = result_of(ok, kept);
    return true;
  }
  if (!save_writer_submit(writer, bus_state.bus_sram, !backup_kept)) return false;
  remember(&in_flight);
  return true;
}

int saves_autosave_poll(std::string* message) {
  if (direct_result >= 0) {
    const int result = direct_result;
    direct_result = -1;
    if (result != 1 && message != nullptr) *message = direct_message;
    return written(result);
  }
  SaveWriterResult r{false, ""};
  if (writer == nullptr || !save_writer_poll(writer, &r)) return -1;
  if (!r.ok && message != nullptr) *message = r.message;
  return written(result_of(r.ok, r.kept));
}

void saves_autosave_stop() {
  SaveWriterResult r{false, ""};
  if (save_writer_destroy(writer, &r)) written(result_of(r.ok, r.kept));
  writer = nullptr;
  if (direct_result >= 0) written(direct_result);
  direct_result = -1;
}
