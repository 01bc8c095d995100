// The process-wide save files: the directory "saves", the registered game's
// name and the save RAM that the runtime published to the bus.

#include "core/bus.h"
#include "player/saves.h"
#include "runtime/runtime.h"

namespace {

SaveSlot process_slot() { return SaveSlot{saves_dir, game_name(), bus_sram, bus_sram_size}; }

}  // namespace

int saves_make_dir() { return saves_make_dir_at(saves_dir); }
void saves_load() { saves_load_slot(process_slot()); }
bool saves_store() { return saves_store_slot(process_slot()); }
