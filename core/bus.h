#pragma once
// The 24-bit memory bus: the one path from recompiled and interpreted code
// to work RAM, the I/O registers, the cartridge windows, save RAM and ROM.

#include <cstdint>

#include "core/cpu_state.h"

uint8_t bus_read8(CpuState* c, uint8_t bank, uint16_t addr);
uint16_t bus_read16(CpuState* c, uint8_t bank, uint16_t addr);
void bus_write8(CpuState* c, uint8_t bank, uint16_t addr, uint8_t value);
void bus_write16(CpuState* c, uint8_t bank, uint16_t addr, uint16_t value);

// The write tap: while set, every bus write is offered to it, in order and
// before it is routed, with its bank, address, value (the low byte alone for
// width 1) and width (1 for bus_write8, 2 for bus_write16). The write logs
// set it while they log; tests may set their own to keep an ordered record of
// the writes. One tap at a time; null when nothing watches.
using BusWriteTap = void (*)(uint8_t bank, uint16_t addr, uint16_t value, int width);

// Hook called after a work-RAM write that touches offsets $1E72-$1E79, with
// the offset and the interpreter's last instruction address (interp_last_pc).
// Nothing installs one.
using BusWramWatchHook = void (*)(uint32_t offset, uint32_t pc24);

// The bus's process-wide state, one record (all zero at start).
struct BusState {
  // Published by the runtime start after the cartridge load: the start of
  // the cartridge's ROM copy, its save RAM (or null) and the save RAM's size.
  const uint8_t* bus_rom_base;
  uint8_t* bus_sram;
  uint32_t bus_sram_size;

  // Once-flag shared by the off-rails ROM pointer report and the DMA source
  // warning: whichever comes first silences both.
  uint8_t bus_warning_once;

  // Touch counters: +256 for each access to $2000-$5FFF of banks $00-$3F and
  // $80-$BF (a 16-bit access counts once), and +256 on apu_touch_counter
  // when the address is an APU port ($2140-$217F).
  uint64_t io_touch_counter;
  uint64_t apu_touch_counter;

  BusWriteTap bus_write_tap;
  BusWramWatchHook bus_wram_watch_hook;
};
extern BusState bus_state;

struct Cart;
// Publishes the cartridge's ROM copy, its save RAM and the save RAM's size
// (the runtime start, after the load).
void bus_publish_cart(const Cart* cart);

// The bus's plain memory as host pointers, 8 KiB pages over the 24-bit
// space: for a page of work RAM or of ROM that the bus reads directly,
// read[p] + (address & bus_page_mask) is the byte bus_read8 returns there;
// for a page of work RAM, write[p] is where bus_write8 puts it. Null where
// the bus has more to do (I/O, coprocessor windows, save RAM, open bus, a
// ROM page that wraps inside). Side effects that a direct access must still
// make: the address noted at *last_address, the value as the CPU's open bus;
// a write only while no write tap and no work-RAM watch hook is set.
//
// reads[p] tells what a read of the page gives: bus_page_memory where every
// byte is work RAM or ROM (bus_reads_memory is true throughout, so every
// page of read[] is one), bus_page_device where none is, bus_page_mixed
// where it depends on the address or on a coprocessor's state (ask
// bus_reads_memory).
constexpr uint32_t bus_page_shift = 13;
constexpr uint32_t bus_page_mask = (1u << bus_page_shift) - 1;
constexpr uint32_t bus_page_count = 1u << (24 - bus_page_shift);
enum BusPageReads : uint8_t { bus_page_memory, bus_page_device, bus_page_mixed };
struct Snes;
struct Cart;
struct BusPageMap {
  const uint8_t* read[bus_page_count];
  uint8_t* write[bus_page_count];
  uint8_t reads[bus_page_count];  // BusPageReads
  uint32_t* last_address;  // the cartridge's last bus address (a spare cell without one)
  // What the pages were made from.
  const uint8_t* wram;
  const Snes* machine;
  const Cart* cart;
  uint8_t cart_type;
  const uint8_t* rom;
  uint32_t rom_size;
  const uint8_t* sram;  // bus_sram and bus_sram_size
  uint32_t sram_size;
  bool built;
};
// The page map for accesses by c as the bus maps them now: made again
// whenever the work RAM, the machine, its cartridge, the board type, the ROM
// copy or the published save RAM differ from those it was made from. One map
// for the process.
const BusPageMap& bus_page_map(const CpuState* c);

// True when bus_read8 at bank:addr gives a byte of work RAM or of the ROM
// copy read as ROM: a byte that only the CPU's own writes or the image
// decide. False for the I/O registers (the MSU-1's among them), the
// coprocessors' windows and the bytes a coprocessor supplies in the ROM area
// (a busy Cx4's vectors, the SA-1's vectors, ROM while the GSU holds it),
// save RAM, BW-RAM, I-RAM, GSU RAM and addresses that nothing maps.
bool bus_reads_memory(uint8_t bank, uint16_t addr);

// Save-RAM offset of bank:addr, or -1 when the bus does not treat it as save
// RAM.
int32_t sram_offset(uint8_t bank, uint16_t addr);
// The byte bus_read8 reads at bank:addr where the bus hands the address to
// the cartridge (every address of a board whose cartridge serves its own
// memory map, a coprocessor window, save RAM), read without noting the
// address or changing the open-bus value. False, with *value untouched, for
// work RAM, the I/O area and ROM that the bus reads through a host pointer,
// and, on boards whose memory map the bus keeps itself, for addresses that
// map to nothing.
bool bus_cart_read(uint8_t bank, uint16_t addr, uint8_t* value);
// Host pointer to the ROM byte at a 24-bit address; never null. An address
// that maps to no ROM gives the first byte of the ROM copy (reported once).
const uint8_t* rom_pointer(uint32_t addr24);

