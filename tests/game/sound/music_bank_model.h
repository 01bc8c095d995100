#pragma once
// A synthetic music bank laid out in the cartridge as the sound data lays it
// out, and an independent model of its upload: the words each section sends
// and the slot tables it leaves, written from the formats of the
// instrument, sample, item and song records.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sound_test_support.h"

namespace musicbank {

// A word on ports 2-3 as the port-0 value that went with it shows it: a
// header word, a data word, or a message (any other port-0 value).
struct PortEvent {
  char kind;  // 'h', 'd' or 'm'
  uint16_t word;  // the word, or the port-0 value of a message
  bool operator==(const PortEvent& o) const { return kind == o.kind && word == o.word; }
};
void PrintTo(const PortEvent& e, std::ostream* os);
std::vector<PortEvent> port_events(const GameRun& run);

// Filler data of planted records and samples: n bytes first, first + step,
// first + 2 step, ... (mod 256).
std::vector<uint8_t> filler(size_t n, uint8_t first, uint8_t step);
// A 16-byte instrument record of filler with its sample number at byte 12.
std::vector<uint8_t> instrument_record(uint8_t sample, uint8_t first, uint8_t step);

// Window arithmetic of the sound data: the upper halves of consecutive banks.
uint32_t window_position(uint32_t a24);
uint32_t window_address(uint32_t position);

struct Cart {
  std::map<uint32_t, uint8_t> bytes;  // by upper-half address
  void put(uint32_t a24, const std::vector<uint8_t>& data);  // steps windows
  uint8_t at(uint32_t a24) const;  // a lower-half address of a bank reads its upper half
  // Plants every byte, and in banks other than $C4 its lower-half mirror.
  void plant(GameMachine& gm) const;
  void plant(const std::function<void(uint32_t, const std::vector<uint8_t>&)>& put) const;
};

struct SlotTables {
  std::array<uint8_t, 0x280> t;  // $7F:FC00-$7F:FE7F
  SlotTables() { t.fill(0xFF); }
  uint8_t& song(int i) { return t[static_cast<size_t>(i)]; }
  uint8_t& item(int i) { return t[0x80 + static_cast<size_t>(i)]; }
  uint8_t& instrument(int i) { return t[0x100 + static_cast<size_t>(i)]; }
  uint8_t& sample(int i) { return t[0x180 + static_cast<size_t>(i)]; }
  uint8_t& slot_sample(int i) { return t[0x200 + static_cast<size_t>(i)]; }
};

struct Bank {
  uint32_t instrument_table = 0xD18000;
  uint32_t sample_table = 0xD1A000;
  uint32_t item_table = 0xD1C000;
  uint32_t song_table = 0xD1E000;
  uint32_t lists = 0xD19F00;  // the three id lists, one after another
  std::vector<uint8_t> instruments, items, songs;
  uint16_t section_0810 = 0x1234;
  Cart cart;

  // Instrument id: its records (16 bytes each) at `offset` from the table.
  void instrument(uint8_t id, uint16_t offset, const std::vector<std::vector<uint8_t>>& records);
  // Sample r: position (from the table), length, loop offset and the data.
  void sample(uint8_t r, uint32_t position, uint16_t length, uint16_t loop, const std::vector<uint8_t>& data);
  // Item or song id in `table`: position, length and the data.
  void element(uint32_t table, uint8_t id, uint32_t position, uint16_t length, const std::vector<uint8_t>& data);
  uint32_t instrument_ids_at() const { return lists; }
  uint32_t item_ids_at() const { return lists + static_cast<uint32_t>(instruments.size()); }
  uint32_t song_ids_at() const { return item_ids_at() + static_cast<uint32_t>(items.size()); }
  // Plants the tables, the data and the id lists (into a harness machine, or
  // through `put` into any image).
  void plant(GameMachine& gm);
  void plant(const std::function<void(uint32_t, const std::vector<uint8_t>&)>& put);
  // The work page as parse_music_bank leaves it, and the slot tables.
  void prepare(GameCall& call, uint16_t upload_address, const SlotTables& tables) const;
};

// The sections as the formats give them: each appends its port events and
// moves `address` (apu_upload_address) and the slot tables on.
void model_instruments(const Bank& b, uint16_t& address, SlotTables& s, std::vector<PortEvent>& out);
void model_samples(const Bank& b, uint16_t& address, SlotTables& s, std::vector<PortEvent>& out);
void model_list(const Bank& b, bool songs, uint16_t& address, SlotTables& s, std::vector<PortEvent>& out);
void model_slot_tables(const Bank& b, uint16_t& address, SlotTables& s, std::vector<PortEvent>& out);
// The whole upload from $2200 on.
std::vector<PortEvent> model_upload(const Bank& b, SlotTables& s, uint16_t& address);

// Sound-CPU RAM as a sound program that stores each data word at the last
// header word (and moves on by 2) holds it after the events.
std::map<uint16_t, uint8_t> apply(const std::vector<PortEvent>& events);

}  // namespace musicbank
