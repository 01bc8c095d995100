// The golden music bank of the upload tests and the call that uploads it.
#include "music_bank_golden.h"

#include "game/wram.h"

namespace musicbank {

namespace {

// The golden bank's filler steps by 13.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) { return filler(n, seed, 13); }

// Each record is 16 bytes of that filler with its sample number at byte 12, which is where the
// instrument section looks for the samples to claim.
std::vector<uint8_t> record(uint8_t sample, uint8_t seed) { return instrument_record(sample, seed, 13); }

}  // namespace

Bank golden_bank() {
  Bank b;
  // List order gives these instruments slots 0, 1 and 2. Samples 9 and 4 each appear in two
  // instruments, so the slots are claimed in order of first use: 9, 4, $50, then 1.
  b.instruments = {6, 0x11, 2};
  b.instrument(6, 0x0300, {record(9, 0x10), record(4, 0x20)});
  b.instrument(0x11, 0x0400, {record(4, 0x30), record(0x50, 0x40), record(1, 0x50)});
  b.instrument(2, 0x0500, {record(9, 0x60)});
  b.sample(9, 0x1000, 0x24, 0x12, pattern(0x24, 0x01));
  // The odd length $11 sends 9 words, which covers all 18 filler bytes, and moves the upload
  // address on by $12.
  b.sample(4, 0x1100, 0x11, 0x09, pattern(0x12, 0x02));
  // Resolved from the table at $D1:A000, offset $7FE0 lands at $D2:9FE0.
  b.sample(0x50, 0x7FE0, 0x30, 0x00, pattern(0x30, 0x03));  // runs into the next window
  b.sample(1, 0x2000, 0x02, 0x00, pattern(0x02, 0x04));
  b.items = {3, 1};
  b.element(b.item_table, 3, 0x0200, 0x0B, pattern(0x0C, 0x05));
  b.element(b.item_table, 1, 0x0300, 0x08, pattern(0x08, 0x06));
  b.songs = {7, 0, 5};
  b.element(b.song_table, 7, 0x0200, 0x21, pattern(0x22, 0x07));
  b.element(b.song_table, 0, 0x0300, 0x04, pattern(0x04, 0x08));
  b.element(b.song_table, 5, 0x0400, 0x10, pattern(0x10, 0x09));
  b.section_0810 = 0x0C0D;
  return b;
}

GameCall upload_call(const Planter& put, Bank& b) {
  b.plant(put);
  std::vector<uint8_t> header;
  // The length counts the three count bytes and every id, so the golden bank gives 3 + 3 + 2 + 3 =
  // 11, stored low byte first.
  const size_t l = 3 + b.instruments.size() + b.items.size() + b.songs.size();
  header.push_back(static_cast<uint8_t>(l));
  header.push_back(static_cast<uint8_t>(l >> 8));
  for (const std::vector<uint8_t>* ids : {&b.instruments, &b.items, &b.songs}) {
    header.push_back(static_cast<uint8_t>(ids->size()));
    header.insert(header.end(), ids->begin(), ids->end());
  }
  put(bank_list_at, header);
  GameCall call = driver_call(load_music_bank_pc);
  SlotTables junk;
  junk.t.fill(0x5A);
  // Both values differ from the model's start of $2200 and all-$FF tables, so matching the model
  // depends on the upload setting both itself.
  b.prepare(call, 0x1111, junk);
  call.wram.w16(wram::music_bank_count, 1);
  call.wram.w16(wram::current_music_bank, 0);
  call.wram.w16(wram::music_bank_ptr, static_cast<uint16_t>(bank_list_at));
  call.wram.w16(wram::music_bank_ptr + 2, static_cast<uint16_t>(bank_list_at >> 16));
  return call;
}

GameCall upload_call(GameMachine& gm, Bank& b) {
  return upload_call([&gm](uint32_t a24, const std::vector<uint8_t>& data) { gm.plant(a24, data); }, b);
}

}  // namespace musicbank
