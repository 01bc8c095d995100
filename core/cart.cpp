// The cartridge record: creation, loading, memory map and coprocessor routing.
// The board's chip is driven through its verbs (coproc/coprocessor.h) only;
// the map below decides which addresses reach it.
#include "core/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "coproc/vororfx.h"

namespace {

// Banks $00-$3F and $80-$BF: the ones whose lower half holds work RAM and I/O.
inline bool is_low_bank(uint8_t bank) { return (bank & 0x40) == 0; }

inline bool in_6000_7fff(uint16_t addr) { return addr >= 0x6000 && addr < 0x8000; }

// LoROM save RAM: banks $70-$7D and $F0-$FF below $8000.
inline bool is_lorom_sram_area(uint8_t bank, uint16_t addr) {
  return addr < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0);
}

// The Cx4's window: $6000-$7FFF of the low banks.
inline bool is_cx4_window(uint8_t bank, uint16_t addr) { return is_low_bank(bank) && in_6000_7fff(addr); }

// The interrupt vectors $FFC0-$FFFF of banks $00 and $80, which a busy Cx4 supplies.
inline bool is_vector_area(uint8_t bank, uint16_t addr) { return addr >= 0xFFC0 && (bank & 0x7F) == 0; }

// The DSP-1's registers: $6000-$7FFF of banks $00-$1F and $80-$9F.
inline bool is_dsp1_window(uint8_t bank, uint16_t addr) {
  return in_6000_7fff(addr) && (bank & 0x7F) < 0x20;
}

// The DSP-1 boards' save RAM: $6000-$7FFF of banks $20-$3F and $A0-$BF.
inline bool is_dsp1_sram_window(uint8_t bank, uint16_t addr) {
  const uint8_t b = bank & 0x7F;
  return in_6000_7fff(addr) && b >= 0x20 && b < 0x40;
}

inline uint64_t source_clock(const Cart* cart) {
  return cart->clock_source != nullptr ? *cart->clock_source : 0;
}

// ROM offsets wrap at the ROM size (a power of two after loading, so the
// modulo is only taken for offsets beyond the image).
inline uint8_t* rom_at(Cart* cart, uint32_t offset) {
  if (offset >= cart->rom_size) offset %= cart->rom_size;
  return cart->rom + offset;
}

// Callers have checked that there is a ROM copy.
uint8_t* lorom_pointer(Cart* cart, uint8_t bank, uint16_t addr) {
  const uint32_t b = bank & 0x7F;
  if (addr < 0x8000 && b < 0x40) return nullptr;
  return rom_at(cart, b * 0x8000 + (addr & 0x7FFFu));
}

uint8_t* hirom_pointer(Cart* cart, uint8_t bank, uint16_t addr) {
  const uint32_t b = bank & 0x7F;
  if (addr < 0x8000 && b < 0x40) return nullptr;
  return rom_at(cart, (b & 0x3F) * 0x10000 + addr);
}

inline uint32_t lorom_sram_offset(const Cart* cart, uint8_t bank, uint16_t addr) {
  return ((bank & 0x0Fu) * 0x8000 + addr) & (cart->sram_size - 1);
}

inline uint32_t hirom_sram_offset(const Cart* cart, uint8_t bank, uint16_t addr) {
  return ((bank & 0x3Fu) * 0x2000 + (addr & 0x1FFFu)) & (cart->sram_size - 1);
}

inline uint32_t dsp1_sram_offset(const Cart* cart, uint16_t addr) {
  return (addr & 0x1FFFu) & (cart->sram_size - 1);
}

void write_lorom_sram(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
  if (cart->sram_size != 0 && is_lorom_sram_area(bank, addr))
    cart->sram[lorom_sram_offset(cart, bank, addr)] = value;
}

inline uint8_t byte_or_zero(const uint8_t* p) { return p != nullptr ? *p : 0; }

// The S-CPU's access to the chip's window.
inline uint8_t chip_read(Cart* cart, uint8_t bank, uint16_t addr) {
  return cart->coprocessor.verbs->read(cart->coprocessor.record, bank, addr);
}

inline void chip_write(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
  cart->coprocessor.verbs->write(cart->coprocessor.record, bank, addr, value);
}

// The chip that a board type carries; null for the plain boards.
const CoprocessorVerbs* board_chip(uint8_t type) {
  switch (type) {
    case cart_type_vororfx:
      return &vororfx_verbs;
    case cart_type_cx4:
      return &cx4_verbs;
    case cart_type_dsp1_lorom:
    case cart_type_dsp1_hirom:
      return &dsp1_verbs;
    case cart_type_sa1:
      return &sa1_verbs;
    default:
      return nullptr;
  }
}

// Makes `chip` the cartridge's coprocessor, with the typed view of its record
// that the rest of the machine reads.
void attach_coprocessor(Cart* cart, Coprocessor chip) {
  cart->coprocessor = chip;
  cart->vororfx = chip.verbs == &vororfx_verbs ? static_cast<VororFx*>(chip.record) : nullptr;
  cart->cx4 = chip.verbs == &cx4_verbs ? static_cast<Cx4State*>(chip.record) : nullptr;
  cart->dsp1 = chip.verbs == &dsp1_verbs ? static_cast<Dsp1*>(chip.record) : nullptr;
  cart->sa1 = chip.verbs == &sa1_verbs ? static_cast<Sa1*>(chip.record) : nullptr;
}

// Says why the load failed: on standard output as "Failed to load rom: why",
// and in `*reason` for the caller to pass on.
void report_load_failure(const char* why, std::string* reason) {
  std::printf("Failed to load rom: %s\n", why);
  std::fflush(stdout);
  if (reason != nullptr) *reason = why;
}

void report_allocation_failure(const char* what, uint32_t size, std::string* reason) {
  char why[96];
  std::snprintf(why, sizeof why, "unable to allocate %u bytes of %s", static_cast<unsigned>(size), what);
  report_load_failure(why, reason);
}

void destroy_coprocessor(Cart* cart) {
  const Coprocessor chip = cart->coprocessor;
  if (chip.record != nullptr) chip.verbs->free(chip.record);
  attach_coprocessor(cart, Coprocessor{nullptr, nullptr});
}

}  // namespace

Cart* cart_create(Snes* owner, uint64_t* clock_source) {
  Cart* cart = static_cast<Cart*>(std::calloc(1, sizeof(Cart)));
  if (cart == nullptr) return nullptr;
  cart->owner = owner;
  cart->type = cart_type_none;
  cart->clock_source = clock_source;
  return cart;
}

void cart_destroy(Cart* cart) {
  if (cart == nullptr) return;
  destroy_coprocessor(cart);
  std::free(cart->rom);
  std::free(cart->sram);
  std::free(cart);
}

void cart_set_clock_source(Cart* cart, uint64_t* clock_source) { cart->clock_source = clock_source; }

bool cart_load(Cart* cart, uint8_t type, const uint8_t* bytes, uint32_t size, uint32_t sram_size,
               std::string* reason) {
  if (cart == nullptr || (size != 0 && bytes == nullptr)) {
    if (reason != nullptr) *reason = "no cartridge or no image bytes";
    return false;
  }

  // Build the new board completely before touching the old one, so that a
  // failed allocation leaves the cartridge as it was.
  uint8_t* rom = nullptr;
  if (size != 0) {
    rom = static_cast<uint8_t*>(std::malloc(size));
    if (rom == nullptr) {
      report_allocation_failure("ROM", size, reason);
      return false;
    }
    std::memcpy(rom, bytes, size);
  }
  uint8_t* sram = nullptr;
  if (sram_size != 0) {
    sram = static_cast<uint8_t*>(std::calloc(sram_size, 1));
    if (sram == nullptr) {
      std::free(rom);
      report_allocation_failure("save RAM", sram_size, reason);
      return false;
    }
  }

  Coprocessor chip{board_chip(type), nullptr};
  if (chip.verbs != nullptr) {
    chip.record = chip.verbs->create(rom, size, sram, sram_size);
    if (chip.record == nullptr) {
      std::free(rom);
      std::free(sram);
      char why[96];
      std::snprintf(why, sizeof why, "unable to create the %s coprocessor", chip.verbs->name);
      report_load_failure(why, reason);
      return false;
    }
  }

  destroy_coprocessor(cart);
  std::free(cart->rom);
  std::free(cart->sram);
  cart->type = static_cast<CartType>(type);
  cart->rom = rom;
  cart->rom_size = size;
  cart->sram = sram;
  cart->sram_size = sram_size;
  attach_coprocessor(cart, chip);
  return true;
}

void cart_reset(Cart* cart) {
  const Coprocessor chip = cart->coprocessor;
  if (chip.record != nullptr) chip.verbs->reset(chip.record);
}

void cart_sync_coprocessor(Cart* cart, uint64_t now) {
  const Coprocessor chip = cart->coprocessor;
  if (chip.record != nullptr) chip.verbs->run_until(chip.record, now, cart->last_bus_address);
}

uint8_t cart_read_lorom(Cart* cart, uint8_t bank, uint16_t addr) {
  if (cart->sram_size != 0 && is_lorom_sram_area(bank, addr))
    return cart->sram[lorom_sram_offset(cart, bank, addr)];
  return byte_or_zero(cart_host_pointer(cart, bank, addr));
}

uint8_t cart_read_hirom(Cart* cart, uint8_t bank, uint16_t addr) {
  if (cart->sram_size != 0 && is_low_bank(bank) && in_6000_7fff(addr))
    return cart->sram[hirom_sram_offset(cart, bank, addr)];
  return byte_or_zero(cart_host_pointer(cart, bank, addr));
}

void cart_write_hirom_sram(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
  if (cart->sram_size != 0 && is_low_bank(bank) && in_6000_7fff(addr))
    cart->sram[hirom_sram_offset(cart, bank, addr)] = value;
}

uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t addr) {
  switch (cart->type) {
    case cart_type_lorom:
      return cart_read_lorom(cart, bank, addr);
    case cart_type_hirom:
      return cart_read_hirom(cart, bank, addr);
    case cart_type_vororfx:
      // Every address goes through the GSU (its registers, its RAM, the ROM
      // it may hold). ROM and RAM accesses do not bring it up to time; the
      // I/O dispatch does before its register window.
      return chip_read(cart, bank, addr);
    case cart_type_cx4:
      cart_sync(cart, source_clock(cart));
      if (is_cx4_window(bank, addr) || (is_vector_area(bank, addr) && cx4_busy(cart->cx4)))
        return chip_read(cart, bank, addr);
      return cart_read_lorom(cart, bank, addr);
    case cart_type_dsp1_lorom:
    case cart_type_dsp1_hirom:
      cart_sync(cart, source_clock(cart));
      if (is_dsp1_window(bank, addr)) return chip_read(cart, bank, addr);
      if (cart->sram_size != 0 && is_dsp1_sram_window(bank, addr))
        return cart->sram[dsp1_sram_offset(cart, addr)];
      return cart->type == cart_type_dsp1_hirom ? cart_read_hirom(cart, bank, addr)
                                                : cart_read_lorom(cart, bank, addr);
    case cart_type_sa1:
      // Every address goes through the SA-1's memory map.
      cart_sync(cart, source_clock(cart));
      return chip_read(cart, bank, addr);
    default:
      return 0;
  }
}

void cart_write(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
  switch (cart->type) {
    case cart_type_lorom:
      write_lorom_sram(cart, bank, addr, value);
      return;
    case cart_type_hirom:
      cart_write_hirom_sram(cart, bank, addr, value);
      return;
    case cart_type_vororfx:
      chip_write(cart, bank, addr, value);
      return;
    case cart_type_cx4:
      cart_sync(cart, source_clock(cart));
      if (is_cx4_window(bank, addr))
        chip_write(cart, bank, addr, value);
      else
        write_lorom_sram(cart, bank, addr, value);
      return;
    case cart_type_dsp1_lorom:
    case cart_type_dsp1_hirom:
      cart_sync(cart, source_clock(cart));
      if (is_dsp1_window(bank, addr))
        chip_write(cart, bank, addr, value);
      else if (cart->sram_size != 0 && is_dsp1_sram_window(bank, addr))
        cart->sram[dsp1_sram_offset(cart, addr)] = value;
      else if (cart->type == cart_type_dsp1_hirom)
        cart_write_hirom_sram(cart, bank, addr, value);
      else
        write_lorom_sram(cart, bank, addr, value);
      return;
    case cart_type_sa1:
      cart_sync(cart, source_clock(cart));
      chip_write(cart, bank, addr, value);
      return;
    default:
      return;
  }
}

uint8_t* cart_host_pointer(Cart* cart, uint8_t bank, uint16_t addr) {
  if (cart->rom == nullptr || cart->rom_size == 0 || bank == 0x7E || bank == 0x7F) return nullptr;
  switch (cart->type) {
    case cart_type_lorom:
      if (cart->sram_size != 0 && is_lorom_sram_area(bank, addr)) return nullptr;
      return lorom_pointer(cart, bank, addr);
    case cart_type_hirom:
      return hirom_pointer(cart, bank, addr);
    case cart_type_cx4:
      return lorom_pointer(cart, bank, addr);
    case cart_type_dsp1_lorom:
    case cart_type_dsp1_hirom:
      if (is_dsp1_window(bank, addr)) return nullptr;
      if (cart->sram_size != 0 && is_dsp1_sram_window(bank, addr)) return nullptr;
      return cart->type == cart_type_dsp1_hirom ? hirom_pointer(cart, bank, addr)
                                                : lorom_pointer(cart, bank, addr);
    case cart_type_sa1:
      return sa1_host_pointer(cart->sa1, bank, addr);
    default:
      return nullptr;
  }
}
