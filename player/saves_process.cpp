// The process-wide save files: the directory "saves", the registered game's
// name and the save RAM that the runtime published to the bus, with a copy
// of what is on disk to tell when the game has changed its save RAM.

#include <cstring>
#include <vector>

#include "core/bus.h"
#include "player/saves.h"
#include "runtime/runtime.h"

namespace {

// The save RAM as the last load or successful store left it on disk.
std::vector<uint8_t> on_disk;
// The previous file has been kept as the backup in this run.
bool backup_kept = false;

SaveSlot process_slot() { return SaveSlot{saves_dir, game_name(), bus_sram, bus_sram_size}; }

void remember_on_disk() {
  if (bus_sram == nullptr || bus_sram_size == 0) {
    on_disk.clear();
    return;
  }
  on_disk.assign(bus_sram, bus_sram + bus_sram_size);
}

}  // namespace

int saves_make_dir() { return saves_make_dir_at(saves_dir); }

void saves_load() {
  saves_load_slot(process_slot());
  remember_on_disk();
}

bool saves_store(std::string* message) {
  if (!saves_store_slot(process_slot(), !backup_kept, message)) return false;
  backup_kept = true;
  remember_on_disk();
  return true;
}

bool saves_probe(std::string* message) { return saves_probe_slot(process_slot(), message); }

bool saves_changed() {
  if (bus_sram == nullptr || bus_sram_size == 0) return false;
  return on_disk.size() != bus_sram_size || std::memcmp(on_disk.data(), bus_sram, bus_sram_size) != 0;
}
