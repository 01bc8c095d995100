// The synthetic music bank and the model of its upload.
#include "music_bank_model.h"

#include <cstdio>
#include <ostream>

#include "game/wram.h"

namespace musicbank {

// Failing expectations print an event as its kind letter and four hex digits, for example h0800.
void PrintTo(const PortEvent& e, std::ostream* os) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%04X", e.kind, static_cast<unsigned>(e.word));
  *os << text;
}

// Ports 2 and 3 keep the last byte written to each. Every write to $2140 reports the word they
// hold at that moment, and writes to $2141 are ignored. A port-0 value with any of its low six
// bits set is a message. Otherwise bit 6 decides the kind: $40 gives a header, while $00 or $80
// gives data.
std::vector<PortEvent> port_events(const GameRun& run) {
  std::vector<PortEvent> out;
  uint8_t p2 = 0, p3 = 0;
  for (const BusWrite& w : run.writes) {
    if (w.a24 == 0x002142) p2 = w.value;
    if (w.a24 == 0x002143) p3 = w.value;
    if (w.a24 != 0x002140) continue;
    const uint16_t word = static_cast<uint16_t>(p2 | p3 << 8);
    if ((w.value & 0x3F) != 0) {
      out.push_back(PortEvent{'m', w.value});
    } else {
      out.push_back(PortEvent{(w.value & 0x40) != 0 ? 'h' : 'd', word});
    }
  }
  return out;
}

// The cast wraps each byte, so first $10 with step 13 gives $10, $1D, $2A and so on.
std::vector<uint8_t> filler(size_t n, uint8_t first, uint8_t step) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + step * i);
  return out;
}

std::vector<uint8_t> instrument_record(uint8_t sample, uint8_t first, uint8_t step) {
  std::vector<uint8_t> r = filler(16, first, step);
  r[12] = sample;
  return r;
}

// A position counts the upper halves of consecutive banks as one line of bytes. For example,
// $D1:A000 becomes $D1 * $8000 + $2000 = $68A000, and window_address turns that back into
// $D1:A000. One past $D1:FFFF is $D2:8000.
uint32_t window_position(uint32_t a24) { return (a24 >> 16) * 0x8000 + ((a24 & 0xFFFF) - 0x8000); }
uint32_t window_address(uint32_t position) { return (position >> 15) << 16 | 0x8000 | (position & 0x7FFF); }

// Each byte goes through its position, so data that passes $xx:FFFF continues at $8000 of the next
// bank.
void Cart::put(uint32_t a24, const std::vector<uint8_t>& data) {
  const uint32_t p = window_position(a24);
  for (size_t i = 0; i < data.size(); ++i) bytes[window_address(p + static_cast<uint32_t>(i))] = data[i];
}

// Bytes that were never put read as 0.
uint8_t Cart::at(uint32_t a24) const {
  const auto it = bytes.find(a24 | 0x8000);
  return it == bytes.end() ? 0 : it->second;
}

void Cart::plant(GameMachine& gm) const {
  plant([&gm](uint32_t a24, const std::vector<uint8_t>& data) { gm.plant(a24, data); });
}

// Because the map is ordered, consecutive addresses join into one run. A run breaks at a bank
// edge, because $D1:FFFF + 1 is $D20000 and not $D28000. Each run is planted at its own address
// and, outside bank $C4, again with bit 15 cleared.
void Cart::plant(const std::function<void(uint32_t, const std::vector<uint8_t>&)>& put) const {
  std::vector<uint8_t> run;
  uint32_t start = 0;
  auto flush = [&] {
    if (run.empty()) return;
    put(start, run);
    if ((start >> 16) != 0xC4) put(start & 0xFF7FFF, run);
    run.clear();
  };
  for (const auto& [a24, v] : bytes) {
    if (run.empty() || a24 != start + run.size()) {
      flush();
      start = a24;
    }
    run.push_back(v);
  }
  flush();
}

namespace {

// Table fields are big-endian. be16 and be32 read through positions, so a field that straddles a
// window edge reads its bytes from both banks.
void put_be16(Cart& c, uint32_t a24, uint16_t v) { c.put(a24, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
void put_be32(Cart& c, uint32_t a24, uint32_t v) {
  c.put(a24, {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
              static_cast<uint8_t>(v)});
}
uint16_t be16(const Cart& c, uint32_t a24) {
  const uint32_t p = window_position(a24);
  return static_cast<uint16_t>(c.at(window_address(p)) << 8 | c.at(window_address(p + 1)));
}
uint32_t be32(const Cart& c, uint32_t a24) {
  return static_cast<uint32_t>(be16(c, a24)) << 16 | be16(c, window_address(window_position(a24) + 2));
}
// Adds an offset to a table address in window positions, for example at_offset($D1:A000, $7FE0) =
// $D2:9FE0.
uint32_t at_offset(uint32_t table, uint32_t offset) { return window_address(window_position(table) + offset); }

// A block: its address as a header word, then (length + 1) / 2 words read
// little-endian from the cartridge; the address moves on by the even length.
void block(const Cart& c, uint32_t from, uint16_t length, uint16_t& address, std::vector<PortEvent>& out) {
  out.push_back(PortEvent{'h', address});
  const uint32_t p = window_position(from);
  for (uint32_t k = 0; k < (length + 1u) / 2; ++k) {
    out.push_back(PortEvent{'d', static_cast<uint16_t>(c.at(window_address(p + 2 * k)) |
                                                        c.at(window_address(p + 2 * k + 1)) << 8)});
  }
  // For example, address $2334 with length $11 sends 9 words and moves to ($2334 + $12) & $FFFE =
  // $2346.
  address = static_cast<uint16_t>((address + length + 1) & 0xFFFE);
}

// A single word sent as its own block, with a header at `address` and one data word, which moves
// the address on by 2.
void word(uint16_t value, uint16_t& address, std::vector<PortEvent>& out) {
  out.push_back(PortEvent{'h', address});
  out.push_back(PortEvent{'d', value});
  address = static_cast<uint16_t>(address + 2);
}

}  // namespace

// Each entry takes 4 bytes at 2 + 4 * id: the records' offset, then their length (16 per record).
// For id 6 these are at +$1A and +$1C.
void Bank::instrument(uint8_t id, uint16_t offset, const std::vector<std::vector<uint8_t>>& records) {
  put_be16(cart, at_offset(instrument_table, 2 + 4u * id), offset);
  put_be16(cart, at_offset(instrument_table, 4 + 4u * id), static_cast<uint16_t>(16 * records.size()));
  for (size_t i = 0; i < records.size(); ++i) cart.put(at_offset(instrument_table, offset + 16u * static_cast<uint32_t>(i)), records[i]);
}

// Each sample number has 8 bytes: a 32-bit position from the table start, then its length and loop
// offset.
void Bank::sample(uint8_t r, uint32_t position, uint16_t length, uint16_t loop, const std::vector<uint8_t>& data) {
  put_be32(cart, at_offset(sample_table, 8u * r), position);
  put_be16(cart, at_offset(sample_table, 8u * r + 4), length);
  put_be16(cart, at_offset(sample_table, 8u * r + 6), loop);
  cart.put(at_offset(sample_table, position), data);
}

// Each entry takes 8 bytes from 2 + 8 * id: the 32-bit position, two $EE bytes that the model
// never reads, and the length.
void Bank::element(uint32_t table, uint8_t id, uint32_t position, uint16_t length, const std::vector<uint8_t>& data) {
  put_be32(cart, at_offset(table, 2 + 8u * id), position);
  cart.put(at_offset(table, 6 + 8u * id), {0xEE, 0xEE});
  put_be16(cart, at_offset(table, 8 + 8u * id), length);
  cart.put(at_offset(table, position), data);
}

void Bank::plant(GameMachine& gm) {
  plant([&gm](uint32_t a24, const std::vector<uint8_t>& data) { gm.plant(a24, data); });
}

// The id lists are concatenated in the order that instrument_ids_at, item_ids_at and song_ids_at
// assume. Only bytes already in the cart are planted, so the tables must be filled before this
// call.
void Bank::plant(const std::function<void(uint32_t, const std::vector<uint8_t>&)>& put) {
  std::vector<uint8_t> ids = instruments;
  ids.insert(ids.end(), items.begin(), items.end());
  ids.insert(ids.end(), songs.begin(), songs.end());
  cart.put(lists, ids);
  cart.plant(put);
}

// Each 24-bit pointer is stored as an address word followed by a bank word. All $280 slot-table
// bytes are copied, including slot_sample.
void Bank::prepare(GameCall& call, uint16_t upload_address, const SlotTables& tables) const {
  auto ptr = [&](uint32_t cell, uint32_t a24) {
    call.wram.w16(cell, static_cast<uint16_t>(a24));
    call.wram.w16(cell + 2, static_cast<uint16_t>(a24 >> 16));
  };
  ptr(wram::instrument_table_ptr, instrument_table);
  ptr(wram::sample_table_ptr, sample_table);
  ptr(wram::item_table_ptr, item_table);
  ptr(wram::song_table_ptr, song_table);
  ptr(wram::bank_instrument_ids, instrument_ids_at());
  ptr(wram::bank_item_ids, item_ids_at());
  ptr(wram::bank_song_ids, song_ids_at());
  call.wram.w16(wram::bank_instrument_count, static_cast<uint16_t>(instruments.size()));
  call.wram.w16(wram::bank_item_count, static_cast<uint16_t>(items.size()));
  call.wram.w16(wram::bank_song_count, static_cast<uint16_t>(songs.size()));
  call.wram.w16(wram::apu_upload_address, upload_address);
  call.wram.w16(wram::section_0810_word, section_0810);
  for (uint32_t i = 0; i < 0x280; ++i) call.wram.w8(wram::sound_slot_tables + i, tables.t[i]);
}

// The section sends header $0800, its start address, and then a pointer word for each instrument.
// The first pointer follows the pointer table, and each later one adds the previous instrument's
// length. For the golden bank starting at $2200, the pointers are $2206, $2226 and $2256.
void model_instruments(const Bank& b, uint16_t& address, SlotTables& s, std::vector<PortEvent>& out) {
  out.push_back(PortEvent{'h', 0x0800});
  out.push_back(PortEvent{'d', address});
  uint16_t data_at = static_cast<uint16_t>(address + 2 * b.instruments.size());
  for (size_t i = 0; i < b.instruments.size(); ++i) {
    const uint8_t id = b.instruments[i];
    word(data_at, address, out);
    s.instrument(id) = static_cast<uint8_t>(i);
    data_at = static_cast<uint16_t>(data_at + be16(b.cart, at_offset(b.instrument_table, 4 + 4u * id)));
  }
  uint8_t next_slot = 0;
  for (const uint8_t id : b.instruments) {
    uint16_t offset = be16(b.cart, at_offset(b.instrument_table, 2 + 4u * id));
    const uint16_t length = be16(b.cart, at_offset(b.instrument_table, 4 + 4u * id));
    for (int r = 0; r < length / 16; ++r, offset = static_cast<uint16_t>(offset + 16)) {
      const uint32_t record = at_offset(b.instrument_table, offset);
      const uint8_t sample = b.cart.at(at_offset(record, 12));
      // Sample slots go to sample numbers in order of first use across all records. Each record is
      // then sent as its own 16-byte block.
      if (s.sample(sample) == 0xFF) s.sample(sample) = next_slot++;
      block(b.cart, record, 16, address, out);
    }
  }
  // Fills the reverse map from slot to sample number for every claimed slot.
  for (int r = 0; r < 0x80; ++r)
    if (s.sample(r) != 0xFF) s.slot_sample(s.sample(r)) = static_cast<uint8_t>(r);
}

void model_samples(const Bank& b, uint16_t& address, SlotTables& s, std::vector<PortEvent>& out) {
  // The address rounds up to a page boundary. For the golden bank, $2266 after six records becomes
  // $2300.
  address = static_cast<uint16_t>((address + 0xFF) & 0xFF00);
  std::vector<uint8_t> used;  // sample numbers of the used slots, ascending slots
  for (int k = 0; k < 0x80; ++k)
    if (s.slot_sample(k) != 0xFF) used.push_back(s.slot_sample(k));
  out.push_back(PortEvent{'h', 0x0802});
  out.push_back(PortEvent{'d', address});
  // The directory holds a start word and a loop word (start + loop offset) for each used slot, and
  // the data follows it. For the golden bank, the directory is $2300-$230F and sample 9 gets
  // $2310/$2322. Sample 4 then gets $2334/$233D, and the section ends at $2378.
  uint16_t data_at = static_cast<uint16_t>(address + 4 * used.size());
  for (const uint8_t r : used) {
    const uint32_t rec = at_offset(b.sample_table, 8u * r);
    const uint16_t length = be16(b.cart, at_offset(rec, 4));
    word(data_at, address, out);
    word(static_cast<uint16_t>(data_at + be16(b.cart, at_offset(rec, 6))), address, out);
    data_at = static_cast<uint16_t>((data_at + length + 1) & 0xFFFE);
  }
  for (const uint8_t r : used) {
    const uint32_t rec = at_offset(b.sample_table, 8u * r);
    // Each sample's position is taken relative to the sample table, not to its entry.
    block(b.cart, at_offset(b.sample_table, be32(b.cart, rec)), be16(b.cart, at_offset(rec, 4)), address, out);
  }
}

void model_list(const Bank& b, bool songs, uint16_t& address, SlotTables& s, std::vector<PortEvent>& out) {
  const std::vector<uint8_t>& ids = songs ? b.songs : b.items;
  const uint32_t table = songs ? b.song_table : b.item_table;
  // This is header $0804 for items or $0806 for songs, followed by the start address. An empty
  // list sends only this pair.
  out.push_back(PortEvent{'h', static_cast<uint16_t>(songs ? 0x0806 : 0x0804)});
  out.push_back(PortEvent{'d', address});
  if (ids.empty()) return;
  const uint16_t c = static_cast<uint16_t>(ids.size());
  uint16_t data_at = static_cast<uint16_t>(address + 2 + 2 * c);
  // The count word is sent byte-swapped, so 2 items send $0200.
  word(static_cast<uint16_t>(c >> 8 | (c & 0xFF) << 8), address, out);
  for (size_t i = 0; i < ids.size(); ++i) {
    // The pointers start after the count word and the pointer table. For the golden items at
    // $2378, those are $237E and $238A, because the odd length $0B rounds up to $0C.
    word(data_at, address, out);
    // An id of $80 or more lands in the table after this one.
    s.t[(songs ? 0u : 0x80u) + ids[i]] = static_cast<uint8_t>(i);
    data_at = static_cast<uint16_t>((data_at + be16(b.cart, at_offset(table, 8 + 8u * ids[i])) + 1) & 0xFFFE);
  }
  for (const uint8_t id : ids) {
    const uint32_t from = at_offset(table, be32(b.cart, at_offset(table, 2 + 8u * id)));
    block(b.cart, from, be16(b.cart, at_offset(table, 8 + 8u * id)), address, out);
  }
}

void model_slot_tables(const Bank& b, uint16_t& address, SlotTables& s, std::vector<PortEvent>& out) {
  // The four tables (songs, items, instruments and samples, $200 bytes in all) each send header
  // $0808 + 2t, their start address, and one block of 64 little-endian words. slot_sample is never
  // sent. A last $0810 header carries section_0810 and no address.
  for (uint16_t t = 0; t < 4; ++t) {
    out.push_back(PortEvent{'h', static_cast<uint16_t>(0x0808 + 2 * t)});
    out.push_back(PortEvent{'d', address});
    out.push_back(PortEvent{'h', address});
    for (size_t k = 0; k < 128; k += 2)
      out.push_back(PortEvent{'d', static_cast<uint16_t>(s.t[0x80u * t + k] | s.t[0x80u * t + k + 1] << 8)});
    address = static_cast<uint16_t>(address + 128);
  }
  out.push_back(PortEvent{'h', 0x0810});
  out.push_back(PortEvent{'d', b.section_0810});
}

std::vector<PortEvent> model_upload(const Bank& b, SlotTables& s, uint16_t& address) {
  std::vector<PortEvent> out;
  // The order matters. Samples need the slots that the instrument section claims, and the slot
  // tables need the indices that every earlier section writes.
  s = SlotTables();
  address = 0x2200;
  model_instruments(b, address, s, out);
  model_samples(b, address, s, out);
  model_list(b, false, address, s, out);
  model_list(b, true, address, s, out);
  model_slot_tables(b, address, s, out);
  return out;
}

// Messages are skipped. Each data word stores its low byte at the pointer and its high byte at the
// next address, and the pointer wraps within 16 bits.
std::map<uint16_t, uint8_t> apply(const std::vector<PortEvent>& events) {
  std::map<uint16_t, uint8_t> ram;
  uint16_t at = 0;
  for (const PortEvent& e : events) {
    if (e.kind == 'h') at = e.word;
    if (e.kind != 'd') continue;
    ram[at] = static_cast<uint8_t>(e.word);
    ram[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(e.word >> 8);
    at = static_cast<uint16_t>(at + 2);
  }
  return ram;
}

}  // namespace musicbank
