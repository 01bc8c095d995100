#pragma once
// The DMA controller: eight channels at $4300-$437F. A $420B write runs the
// whole general transfer at once; HDMA runs during the picture pass, one
// step per channel after each line.

#include <cstdint>

struct Snes;

struct DmaChannel {
  uint8_t b_addr;        // BBAD: B-bus register $2100 + value
  uint16_t a_addr;       // A1T: A-bus address, also the HDMA table start
  uint8_t a_bank;        // A1B
  uint16_t size;         // DAS: bytes of a general transfer (0 = 65536)
  uint8_t ind_bank;      // DASB: bank of HDMA indirect data
  uint16_t table_addr;   // A2A: stored and read back only
  uint8_t line_counter;  // NLTR: stored and read back only
  uint8_t spare;         // $43xB and $43xF
  uint8_t dma_active;
  uint8_t hdma_active;
  uint8_t mode;       // DMAP bits 0-2
  uint8_t fixed;      // DMAP bit 3
  uint8_t decrement;  // DMAP bit 4
  uint8_t indirect;   // DMAP bit 6
  uint8_t b_to_a;     // DMAP bit 7
  uint8_t dmap_bit5;  // DMAP bit 5
  uint8_t pattern_index;
};

struct Dma {
  Snes* owner;
  DmaChannel channels[8];
  uint32_t timer;  // master cycles still owed, paid 2 per step
  uint8_t busy;    // 1 while a general transfer runs
};

// One channel's HDMA state for the duration of one picture. A table (or
// indirect data) in work RAM or in ROM that the bus reads directly is walked
// by host pointer. One where the bus has no host pointer (every address of a
// VororFX board, save RAM, a coprocessor window) is read by its A-bus
// address, byte by byte, as the CPU's bus reads it there; the address moves
// within its bank.
struct HdmaLineState {
  const uint8_t* table;     // next table byte; null when inactive, finished or read by address
  const uint8_t* indirect;  // next data byte in indirect mode
  uint32_t table_addr;      // next table byte's A-bus address, while read by address
  uint32_t indirect_addr;   // next data byte's A-bus address, while read by address
  uint8_t by_address;       // hdma_table_by_address | hdma_indirect_by_address
  uint8_t line_counter;
  uint8_t control;  // indirect x $40 | mode
  uint8_t b_reg;
  uint8_t ind_bank;
};
constexpr uint8_t hdma_table_by_address = 1;
constexpr uint8_t hdma_indirect_by_address = 2;

// Whether the channel still reads its table in this picture.
inline bool hdma_channel_live(const HdmaLineState* st) {
  return st->table != nullptr || (st->by_address & hdma_table_by_address) != 0;
}

// B-register offsets by transfer mode and byte position.
extern const uint8_t dma_pattern[8][4];
// Bytes an HDMA line transfers, by mode.
extern const uint8_t hdma_bytes_per_line[8];

// Observer of general DMA to VMDATA ($2118/$2119), called with (A bank,
// A address, VRAM address, size). Nothing installs one.
using DmaVramObserver = void (*)(uint8_t bank, uint16_t addr, uint16_t vram_addr, uint16_t size);
extern DmaVramObserver dma_vram_observer;

Dma* dma_create(Snes* owner);
void dma_controller_reset(Dma* d);
uint8_t dma_read_register(Dma* d, uint16_t addr);
void dma_write_register(Dma* d, uint16_t addr, uint8_t value);
// $420B (hdma false) or $420C (hdma true) channel selection.
void dma_enable_channels(Dma* d, uint8_t mask, bool hdma);
// One step of a general transfer; false when idle.
bool dma_tick(Dma* d);

void hdma_channel_start(HdmaLineState* st, const DmaChannel* ch);
void hdma_line_step(HdmaLineState* st);
// Host pointer for an HDMA table or data address: work RAM or the ROM copy,
// null when the address maps to neither (the channel then reads it by
// address, or ends where nothing answers).
const uint8_t* hdma_host_pointer(uint32_t addr24);
// Whether n bytes from p lie inside the work RAM or inside the ROM copy.
bool host_span_check(const uint8_t* p, uint32_t n);
