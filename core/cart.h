#pragma once
// The cartridge in the console: the ROM copy, the battery-backed save RAM, the
// board type that decides the memory map, and the one coprocessor some boards
// carry. The bus hands every cartridge address it does not serve itself to
// cart_read / cart_write; cart_host_pointer gives direct ROM access.

#include <cstdint>
#include <string>

#include "coproc/coprocessor.h"

struct Snes;
struct VororFx;
struct Cx4State;
struct Dsp1;
struct Sa1;

enum CartType : uint8_t {
  cart_type_none = 0,
  cart_type_lorom = 1,
  cart_type_hirom = 2,
  cart_type_vororfx = 3,
  cart_type_cx4 = 4,
  cart_type_dsp1_lorom = 5,
  cart_type_dsp1_hirom = 6,
  cart_type_sa1 = 7,
};

struct Cart {
  Snes* owner;
  CartType type;
  // The cartridge's own copy of the ROM image (owned).
  uint8_t* rom;
  uint32_t rom_size;
  // Save RAM, zero-filled at load, or null (owned); its size is a power of two or 0.
  uint8_t* sram;
  uint32_t sram_size;
  // The master-clock value coprocessors are brought up to before each cartridge access.
  uint64_t* clock_source;
  // bank x $10000 + address of the CPU's last bus access.
  uint32_t last_bus_address;
  // The board's coprocessor (owned); at most one is non-null.
  VororFx* vororfx;
  Cx4State* cx4;
  Dsp1* dsp1;
  Sa1* sa1;
  // The same record with its chip's verbs, through which the cartridge
  // creates, resets, addresses, clocks, asks and frees it; null on a board
  // without a coprocessor.
  Coprocessor coprocessor;
};

// A zero-filled cartridge with no board (type 0) whose coprocessors follow the
// clock behind `clock_source` (the machine passes its catch_up_mark); null when
// the allocation fails.
Cart* cart_create(Snes* owner, uint64_t* clock_source);
// Frees the cartridge with its ROM copy, save RAM and coprocessor; null does nothing.
void cart_destroy(Cart* cart);
void cart_set_clock_source(Cart* cart, uint64_t* clock_source);

// Makes `cart` a board of `type` over a copy of `size` image bytes (the caller
// keeps its bytes) with `sram_size` bytes of zeroed save RAM, and creates the
// board's coprocessor. Returns false, with a message on standard output
// ("Failed to load rom: why"), why in `*reason` when given, and the
// cartridge left exactly as it was, when an allocation fails.
bool cart_load(Cart* cart, uint8_t type, const uint8_t* bytes, uint32_t size, uint32_t sram_size,
               std::string* reason = nullptr);

// Resets the coprocessor, if any; ROM and save RAM keep their contents.
void cart_reset(Cart* cart);

// Every bus access records its address first.
inline void cart_note_address(Cart* cart, uint8_t bank, uint16_t addr) {
  cart->last_bus_address = (static_cast<uint32_t>(bank) << 16) | addr;
}

// Brings the coprocessor up to master-clock time `now`. Runs after every
// interpreted instruction, so a board without a coprocessor returns at once.
void cart_sync_coprocessor(Cart* cart, uint64_t now);
inline bool cart_has_coprocessor(const Cart* cart) { return cart->coprocessor.record != nullptr; }
inline void cart_sync(Cart* cart, uint64_t now) {
  if (cart_has_coprocessor(cart)) cart_sync_coprocessor(cart, now);
}

// True while the board's coprocessor holds its interrupt line toward the CPU
// raised. Asked after every step that left work RAM and ROM, so a board
// without a coprocessor answers with one test.
inline bool cart_irq_line(const Cart* cart) {
  const Coprocessor& chip = cart->coprocessor;
  return chip.record != nullptr && chip.verbs->irq_line(chip.record);
}

// A cartridge read or write by board type; unmapped reads give 0, unmapped
// writes (and every ROM write) are ignored.
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t addr);
void cart_write(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value);

// The plain board paths: LoROM and HiROM reads (save RAM or ROM), HiROM save-RAM writes.
uint8_t cart_read_lorom(Cart* cart, uint8_t bank, uint16_t addr);
uint8_t cart_read_hirom(Cart* cart, uint8_t bank, uint16_t addr);
void cart_write_hirom_sram(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value);

// Host pointer to the ROM byte at bank:addr, or null where the board maps no ROM.
uint8_t* cart_host_pointer(Cart* cart, uint8_t bank, uint16_t addr);
