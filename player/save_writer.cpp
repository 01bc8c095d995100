// The save writer's thread and its hand-over: one job slot and one result
// slot under a mutex, held only to copy the save RAM or a flag.

#include "player/save_writer.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

struct SaveWriter {
  SaveSlot slot;                  // slot.sram points at `data`
  std::vector<uint8_t> data;      // the copy being (or to be) written
  std::mutex lock;
  std::condition_variable wake;
  bool job = false;               // a copy waits in `data`
  bool keep_backup = false;
  bool busy = false;              // handed over and not yet polled
  bool finished = false;          // `result` holds the finished write's result
  bool stop = false;
  SaveWriterResult result{false, ""};
  // The failure last put on standard error ("" none since the last success),
  // touched by the thread alone: a write that fails the same way again, as
  // retries do, does not repeat it.
  std::string told;
  std::thread thread;
};

namespace {

void save_writer_run(SaveWriter* w) {
  std::unique_lock<std::mutex> held(w->lock);
  for (;;) {
    w->wake.wait(held, [w] { return w->job || w->stop; });
    if (!w->job) return;  // stopped with nothing to write
    w->job = false;
    const bool keep_backup = w->keep_backup;
    // `data` is not touched by the other side while the write is busy.
    held.unlock();
    std::string message;
    bool kept = false;
    const bool ok = saves_store_slot(w->slot, keep_backup, &message, false, &kept);
    saves_tell_once(ok, message, &w->told);
    held.lock();
    w->result = SaveWriterResult{ok, message, kept};
    w->finished = true;
  }
}

}  // namespace

SaveWriter* save_writer_create(const SaveSlot& slot) {
  SaveWriter* w = new SaveWriter();
  w->slot = slot;
  w->data.assign(slot.sram_size, 0);
  w->slot.sram = w->data.data();
  try {
    w->thread = std::thread(save_writer_run, w);
  } catch (const std::system_error&) {
    delete w;
    return nullptr;
  }
  return w;
}

bool save_writer_submit(SaveWriter* w, const uint8_t* sram, bool keep_backup) {
  {
    std::lock_guard<std::mutex> held(w->lock);
    if (w->busy) return false;
    if (!w->data.empty()) std::memcpy(w->data.data(), sram, w->data.size());
    w->keep_backup = keep_backup;
    w->job = true;
    w->busy = true;
  }
  w->wake.notify_one();
  return true;
}

bool save_writer_poll(SaveWriter* w, SaveWriterResult* out) {
  std::lock_guard<std::mutex> held(w->lock);
  if (!w->finished) return false;
  *out = w->result;
  w->finished = false;
  w->busy = false;
  return true;
}

bool save_writer_destroy(SaveWriter* w, SaveWriterResult* last) {
  if (w == nullptr) return false;
  {
    std::lock_guard<std::mutex> held(w->lock);
    w->stop = true;
  }
  w->wake.notify_one();
  w->thread.join();
  const bool finished = w->finished;
  if (finished) *last = w->result;
  delete w;
  return finished;
}
