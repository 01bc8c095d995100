#pragma once
// The save writer: one background thread that writes copies of the save RAM
// to the save files (saves_store_slot), so that the frame loop only copies a
// few KiB and never waits for the disk (a store makes its bytes reach the
// disk, which can take tens of milliseconds). The emulation stays on the
// player's one thread; the writer touches nothing of the machine, only its
// own copy, and takes one write at a time.

#include <cstdint>
#include <string>

#include "player/saves.h"

struct SaveWriter;

struct SaveWriterResult {
  bool ok;              // the copy reached the save file
  std::string message;  // the failure's message
  bool kept = false;    // not ok, but kept elsewhere (the kept or the fallback file)
};

// Starts the writer for the files of `slot` (slot.sram is not used; each
// write copies slot.sram_size bytes). A failed write puts its message on
// standard error, unless the previous write failed with the same message
// (a retry that meets the same obstacle says nothing new). Null when no
// thread could be started.
SaveWriter* save_writer_create(const SaveSlot& slot);
// Hands over a copy of `sram` to be written, keeping the previous save file as
// the backup first when `keep_backup`. False (nothing taken) while the
// previous write has not been reported by save_writer_poll.
bool save_writer_submit(SaveWriter* w, const uint8_t* sram, bool keep_backup);
// The result of the write handed over, once it has finished; false before.
bool save_writer_poll(SaveWriter* w, SaveWriterResult* out);
// Waits for the write in hand, ends the thread and frees the writer (null:
// nothing). True with the result in `*last` when a write had finished and not
// been polled.
bool save_writer_destroy(SaveWriter* w, SaveWriterResult* last);
