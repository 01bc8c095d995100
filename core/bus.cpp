// The memory bus. Work RAM is served first and directly; the I/O area goes to
// the register dispatch, coprocessor windows to the cartridge, then save RAM,
// then ROM through rom_pointer.
#include "core/bus.h"

#include <cstdio>
#include <cstdlib>

#include "coproc/cx4.h"
#include "coproc/sa1.h"
#include "coproc/vororfx.h"
#include "core/cart.h"
#include "core/io.h"
#include "core/snes.h"
#include "cpu65816/interp_cpu.h"

BusState bus_state = {};

namespace {

// What rom_pointer gives when there is no ROM copy at all: two zero bytes, so
// a 16-bit read stays inside.
const uint8_t kNoRom[2] = {0, 0};

// Where an address outside work RAM and the I/O area goes.
enum class CartRoute { kCart, kWindow, kSram, kRom };

inline bool low_bank(uint8_t bank) { return (bank & 0x40) == 0; }

inline Cart* bus_cart() { return snes != nullptr ? snes->cart : nullptr; }

inline void note_address(uint8_t bank, uint16_t addr) {
  Cart* cart = bus_cart();
  if (cart != nullptr) cart_note_address(cart, bank, addr);
}

inline void touch(uint16_t addr) {
  bus_state.io_touch_counter += 256;
  if (static_cast<uint16_t>(addr - 0x2140) < 0x40) bus_state.apu_touch_counter += 256;
}

// Work RAM base: the CpuState's pointer, or the machine's before the CPU is
// powered on.
inline uint8_t* wram_base(CpuState* c) {
  if (c->wram != nullptr) return c->wram;
  return snes != nullptr ? snes->wram : nullptr;
}

inline void watch(uint32_t offset, uint32_t count) {
  if (bus_state.bus_wram_watch_hook == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = offset + i;
    if (o >= 0x1E72 && o <= 0x1E79) {
      bus_state.bus_wram_watch_hook(o, interp_last_pc);
      return;
    }
  }
}

// Windows in $6000-$7FFF: Cx4 in every low bank, DSP-1 in banks $00-$1F and
// $80-$9F. While the Cx4 is busy it also supplies $FFC0-$FFFF of banks $00
// and $80 (the interrupt vectors).
inline bool in_coproc_window(const Cart* cart, uint8_t bank, uint16_t addr) {
  if (addr >= 0xFFC0 && (bank & 0x7F) == 0 && cart->type == cart_type_cx4) return cx4_busy(cart->cx4);
  if (addr < 0x6000 || addr >= 0x8000) return false;
  if (cart->type == cart_type_cx4) return low_bank(bank);
  if (cart->type == cart_type_dsp1_lorom || cart->type == cart_type_dsp1_hirom) return (bank & 0x60) == 0;
  return false;
}

inline CartRoute route_of(const Cart* cart, uint8_t bank, uint16_t addr, int32_t* sram_off) {
  if (cart != nullptr) {
    if (cart->type == cart_type_vororfx || cart->type == cart_type_sa1) return CartRoute::kCart;
    if (in_coproc_window(cart, bank, addr)) return CartRoute::kWindow;
  }
  const int32_t off = sram_offset(bank, addr);
  if (off >= 0) {
    *sram_off = off;
    return CartRoute::kSram;
  }
  return CartRoute::kRom;
}

// A word whose second byte lies past the end of the bank or of the region
// that holds its first byte: the end of a work-RAM bank ($7E:FFFF,
// $7F:FFFF), of the low-bank work-RAM mirror ($1FFF), of the APU ports
// ($217F) and of the I/O area ($5FFF), the end of a bank of a board that
// routes every address to the cartridge, and the end ($7FFF) of a
// coprocessor or save-RAM window. Such a word is two 8-bit accesses, so that
// each byte reaches its own region, the cartridge is told each address and
// the write logs see each byte.
inline bool word_crosses_edge(uint8_t bank, uint16_t addr) {
  if ((bank & 0xFE) == 0x7E) return addr == 0xFFFF;
  if (low_bank(bank) && addr < 0x6000) return addr == 0x1FFF || addr == 0x217F || addr == 0x5FFF;
  const Cart* cart = bus_cart();
  if (cart != nullptr && (cart->type == cart_type_vororfx || cart->type == cart_type_sa1)) return addr == 0xFFFF;
  if (addr != 0x7FFF) return false;
  if (cart != nullptr && in_coproc_window(cart, bank, addr)) return true;
  return sram_offset(bank, addr) >= 0;
}

void off_rails(uint32_t addr24) {
  if (bus_state.bus_warning_once) return;
  const char* env = std::getenv("QUORIX_OFFRAILS_STDERR");
  if (env != nullptr && env[0] != '\0' && env[0] != '0') {
    const char* name = current_routine_name != nullptr ? current_routine_name : "<none>";
    std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s\n",
                 static_cast<unsigned>(addr24 & 0xFFFFFF), cpu.PB, cpu.DB, cpu.S, name);
  }
  bus_state.bus_warning_once = 1;
}

// LoROM and HiROM boards show ROM in the upper half of every bank, and a
// HiROM board in the whole of banks $40-$7D and $C0-$FF: those reads take
// the board's rule directly. Null for everything else.
inline const uint8_t* plain_rom_byte(const Cart* cart, uint8_t bank, uint16_t addr) {
  if (cart == nullptr || cart->rom == nullptr || cart->rom_size == 0) return nullptr;
  uint32_t offset;
  if (cart->type == cart_type_lorom && (addr & 0x8000)) {
    offset = (static_cast<uint32_t>(bank & 0x7F) << 15) | (addr & 0x7FFFu);
  } else if (cart->type == cart_type_hirom && ((addr & 0x8000) || (bank & 0x40))) {
    offset = (static_cast<uint32_t>(bank & 0x3F) << 16) | addr;
  } else {
    return nullptr;
  }
  const uint32_t size = cart->rom_size;
  offset = (size & (size - 1)) == 0 ? offset & (size - 1) : offset % size;
  return cart->rom + offset;
}

// The byte the cartridge answers at bank:addr outside work RAM and the I/O
// area (its own memory map, a coprocessor window, save RAM); false where the
// bus reads ROM through a host pointer.
inline bool cart_routed_read(uint8_t bank, uint16_t addr, uint8_t* value) {
  Cart* cart = bus_cart();
  int32_t off = -1;
  switch (route_of(cart, bank, addr, &off)) {
    case CartRoute::kCart:
    case CartRoute::kWindow:
      *value = cart_read(cart, bank, addr);
      return true;
    case CartRoute::kSram:
      *value = bus_state.bus_sram[off];
      return true;
    case CartRoute::kRom:
      break;
  }
  return false;
}

// Byte read by the bus map, without noting the address or setting open bus.
uint8_t read_routed(CpuState* c, uint8_t bank, uint16_t addr) {
  if ((bank & 0xFE) == 0x7E || (low_bank(bank) && addr < 0x2000)) {
    uint8_t* w = wram_base(c);
    if (w == nullptr) return c->open_bus;
    return (bank & 0xFE) == 0x7E ? w[(static_cast<uint32_t>(bank & 1) << 16) | addr] : w[addr];
  }
  if (low_bank(bank) && addr < 0x6000) {
    touch(addr);
    return io_read(addr, c->open_bus);
  }
  uint8_t v;
  if (cart_routed_read(bank, addr, &v)) return v;
  return *rom_pointer((static_cast<uint32_t>(bank) << 16) | addr);
}

// Byte write by the bus map, without noting, open bus or write logs.
void write_routed(CpuState* c, uint8_t bank, uint16_t addr, uint8_t value) {
  if ((bank & 0xFE) == 0x7E || (low_bank(bank) && addr < 0x2000)) {
    uint8_t* w = wram_base(c);
    if (w == nullptr) return;
    const uint32_t off = (bank & 0xFE) == 0x7E ? ((static_cast<uint32_t>(bank & 1) << 16) | addr) : addr;
    w[off] = value;
    watch(off, 1);
    return;
  }
  if (low_bank(bank) && addr < 0x6000) {
    touch(addr);
    io_write(addr, value);
    return;
  }
  Cart* cart = bus_cart();
  int32_t off = -1;
  switch (route_of(cart, bank, addr, &off)) {
    case CartRoute::kCart:
    case CartRoute::kWindow:
      cart_write(cart, bank, addr, value);
      return;
    case CartRoute::kSram:
      bus_state.bus_sram[off] = value;
      return;
    case CartRoute::kRom:
      return;  // ROM is never written
  }
}

// What a read of the page from bank:addr gives (BusPageReads) on a page
// that the bus does not read directly. The ROM area of a VororFX board (the
// GSU may hold the ROM) and the vector page of banks $00 and $80 of a Cx4 or
// SA-1 board (the chip may supply vectors) depend on the chip's state; every
// other page is one thing throughout, as the board's regions are whole pages.
uint8_t page_reads(const Cart* cart, uint8_t bank, uint16_t addr) {
  if (cart != nullptr) {
    const bool rom_area = (bank & 0xFE) != 0x7E && !(low_bank(bank) && addr < 0x8000);
    if (cart->type == cart_type_vororfx && rom_area && (bank & 0x7E) != 0x70) return bus_page_mixed;
    const bool vector_page = (bank & 0x7F) == 0 && addr == static_cast<uint16_t>(0x10000 - (1u << bus_page_shift));
    if ((cart->type == cart_type_cx4 || cart->type == cart_type_sa1) && vector_page) return bus_page_mixed;
  }
  return bus_reads_memory(bank, addr) ? bus_page_memory : bus_page_device;
}

}  // namespace

bool bus_reads_memory(uint8_t bank, uint16_t addr) {
  if ((bank & 0xFE) == 0x7E) return true;
  if (low_bank(bank) && addr < 0x8000) return addr < 0x2000;  // then I/O and the $6000 windows
  Cart* cart = bus_cart();
  if (cart == nullptr) return false;  // nothing maps it (rom_pointer's fallback)
  if (plain_rom_byte(cart, bank, addr) != nullptr) return true;
  switch (cart->type) {
    case cart_type_vororfx:
      // GSU RAM in banks $70, $71, $F0 and $F1; ROM everywhere else.
      return (bank & 0x7E) != 0x70 && cart->vororfx != nullptr && !vororfx_owns_rom(cart->vororfx);
    case cart_type_sa1:
      if (bank >= 0x40 && bank < 0x50) return false;  // BW-RAM
      // ROM through the SA-1's banks; none for a vector it supplies or an
      // address it leaves unmapped.
      return sa1_host_pointer(cart->sa1, bank, addr) != nullptr;
    default: {
      int32_t off = -1;
      if (route_of(cart, bank, addr, &off) != CartRoute::kRom) return false;
      return cart_host_pointer(cart, bank, addr) != nullptr;
    }
  }
}

const BusPageMap& bus_page_map(const CpuState* c) {
  static BusPageMap map;
  static uint32_t spare_address = 0;
  const Snes* s = snes;
  Cart* cart = s != nullptr ? s->cart : nullptr;
  const uint8_t type = cart != nullptr ? cart->type : cart_type_none;
  const uint8_t* rom = cart != nullptr ? cart->rom : nullptr;
  const uint32_t rom_size = cart != nullptr ? cart->rom_size : 0;
  if (map.built && map.wram == c->wram && map.machine == s && map.cart == cart && map.cart_type == type &&
      map.rom == rom && map.rom_size == rom_size && map.sram == bus_state.bus_sram &&
      map.sram_size == bus_state.bus_sram_size)
    return map;
  map.built = true;
  map.wram = c->wram;
  map.machine = s;
  map.cart = cart;
  map.cart_type = type;
  map.rom = rom;
  map.rom_size = rom_size;
  map.sram = bus_state.bus_sram;
  map.sram_size = bus_state.bus_sram_size;
  map.last_address = cart != nullptr ? &cart->last_bus_address : &spare_address;
  uint8_t* w = c->wram;
  for (uint32_t p = 0; p < bus_page_count; ++p) {
    const uint8_t bank = static_cast<uint8_t>(p >> (16 - bus_page_shift));
    const uint16_t addr = static_cast<uint16_t>(p << bus_page_shift);
    map.read[p] = nullptr;
    map.write[p] = nullptr;
    // bus_read8's own order: work RAM, then the plain ROM boards.
    if (w != nullptr && ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && addr < 0x2000))) {
      uint8_t* page = (bank & 0xFE) == 0x7E ? w + ((static_cast<uint32_t>(bank & 1) << 16) | addr) : w + addr;
      map.read[p] = page;
      map.write[p] = page;
      map.reads[p] = bus_page_memory;
      continue;
    }
    map.reads[p] = page_reads(cart, bank, addr);
    if (w == nullptr && ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && addr < 0x2000))) continue;
    const uint8_t* first = plain_rom_byte(cart, bank, addr);
    const uint8_t* last = plain_rom_byte(cart, bank, static_cast<uint16_t>(addr + bus_page_mask));
    if (first != nullptr && last == first + bus_page_mask) map.read[p] = first;
  }
  return map;
}

int32_t sram_offset(uint8_t bank, uint16_t addr) {
  if (bus_state.bus_sram_size == 0 || bus_state.bus_sram == nullptr) return -1;
  const Cart* cart = bus_cart();
  const uint8_t type = cart != nullptr ? cart->type : cart_type_none;
  const uint32_t mask = bus_state.bus_sram_size - 1;
  switch (type) {
    case cart_type_lorom:
      if (addr < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0))
        return static_cast<int32_t>(((static_cast<uint32_t>(bank & 0x0F) << 15) + addr) & mask);
      return -1;
    case cart_type_hirom:
      if (low_bank(bank) && addr >= 0x6000 && addr < 0x8000)
        return static_cast<int32_t>(((static_cast<uint32_t>(bank & 0x3F) << 13) + (addr & 0x1FFFu)) & mask);
      return -1;
    case cart_type_dsp1_lorom:
    case cart_type_dsp1_hirom:
      if ((bank & 0x60) == 0x20 && addr >= 0x6000 && addr < 0x8000)
        return static_cast<int32_t>((addr & 0x1FFFu) & mask);
      return -1;
    default:
      return -1;
  }
}

void bus_publish_cart(const Cart* cart) {
  bus_state.bus_rom_base = cart->rom;
  bus_state.bus_sram = cart->sram;
  bus_state.bus_sram_size = cart->sram_size;
}

bool bus_cart_read(uint8_t bank, uint16_t addr, uint8_t* value) {
  if ((bank & 0xFE) == 0x7E || (low_bank(bank) && addr < 0x6000)) return false;
  return cart_routed_read(bank, addr, value);
}

const uint8_t* rom_pointer(uint32_t addr24) {
  const uint8_t bank = static_cast<uint8_t>(addr24 >> 16);
  const uint16_t addr = static_cast<uint16_t>(addr24);
  Cart* cart = bus_cart();
  const uint8_t* p = nullptr;
  if (cart != nullptr) {
    if (cart->type == cart_type_cx4 && low_bank(bank) && addr >= 0x6000 && addr < 0x8000) {
      const uint8_t* ram = cx4_ram_pointer(cart->cx4, addr);
      if (ram != nullptr) return ram;
    }
    p = cart_host_pointer(cart, bank, addr);
  }
  if ((bank & 0xFE) == 0x7E || p == nullptr) off_rails(addr24);
  if (p != nullptr) return p;
  return bus_state.bus_rom_base != nullptr ? bus_state.bus_rom_base : kNoRom;
}

uint8_t bus_read8(CpuState* c, uint8_t bank, uint16_t addr) {
  Cart* cart = bus_cart();
  if (cart != nullptr) cart_note_address(cart, bank, addr);
  uint8_t* w = c->wram;
  uint8_t v;
  if ((bank & 0xFE) == 0x7E && w != nullptr) {
    v = w[(static_cast<uint32_t>(bank & 1) << 16) | addr];
  } else if (!(bank & 0x40) && addr < 0x2000 && w != nullptr) {
    v = w[addr];
  } else if (const uint8_t* p = plain_rom_byte(cart, bank, addr)) {
    v = *p;
  } else {
    v = read_routed(c, bank, addr);
  }
  c->open_bus = v;
  return v;
}

uint16_t bus_read16(CpuState* c, uint8_t bank, uint16_t addr) {
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  if (word_crosses_edge(bank, addr)) {
    // The second address wraps within the bank ($7E:FFFF reads $7E:0000).
    const uint8_t first = bus_read8(c, bank, addr);
    return static_cast<uint16_t>(first | (bus_read8(c, bank, next) << 8));
  }
  note_address(bank, addr);
  uint8_t lo;
  uint8_t hi;
  if ((bank & 0xFE) == 0x7E) {
    uint8_t* w = wram_base(c);
    if (w == nullptr) return static_cast<uint16_t>(c->open_bus * 0x101);
    const uint32_t base = static_cast<uint32_t>(bank & 1) << 16;
    lo = w[base | addr];
    hi = w[base | next];
  } else if (low_bank(bank) && addr < 0x6000) {
    if (addr < 0x1FFF) {
      uint8_t* w = wram_base(c);
      if (w == nullptr) return static_cast<uint16_t>(c->open_bus * 0x101);
      lo = w[addr];
      hi = w[next];
    } else {
      touch(addr);
      if (static_cast<uint16_t>(addr - 0x2140) < 0x40) {
        // Both ports from one APU synchronisation.
        const uint16_t v = apu_port_read16(addr);
        c->open_bus = static_cast<uint8_t>(v >> 8);
        return v;
      }
      lo = io_read(addr, c->open_bus);
      c->open_bus = lo;
      hi = io_read(next, lo);
    }
  } else if (const uint8_t* rom = plain_rom_byte(bus_cart(), bank, addr)) {
    const Cart* cart = bus_cart();
    lo = rom[0];
    hi = rom + 1 == cart->rom + cart->rom_size ? cart->rom[0] : rom[1];
  } else {
    Cart* cart = bus_cart();
    int32_t off = -1;
    switch (route_of(cart, bank, addr, &off)) {
      case CartRoute::kCart:
      case CartRoute::kWindow:
        // Both bytes inside the window (word_crosses_edge took the rest).
        lo = cart_read(cart, bank, addr);
        hi = cart_read(cart, bank, next);
        break;
      case CartRoute::kSram: {
        lo = bus_state.bus_sram[off];
        const int32_t off2 = sram_offset(bank, next);  // inside the window, as above
        hi = off2 >= 0 ? bus_state.bus_sram[off2] : read_routed(c, bank, next);
        break;
      }
      case CartRoute::kRom:
      default: {
        const uint8_t* p = rom_pointer((static_cast<uint32_t>(bank) << 16) | addr);
        lo = p[0];
        // The high byte is the next byte of the ROM copy; after the copy's
        // last byte it wraps to the first.
        if (cart != nullptr && cart->rom != nullptr && p + 1 == cart->rom + cart->rom_size) {
          hi = cart->rom[0];
        } else {
          hi = p[1];
        }
        break;
      }
    }
  }
  c->open_bus = hi;
  return static_cast<uint16_t>(lo | (hi << 8));
}

void bus_write8(CpuState* c, uint8_t bank, uint16_t addr, uint8_t value) {
  note_address(bank, addr);
  c->open_bus = value;
  if (bus_state.bus_write_tap != nullptr) bus_state.bus_write_tap(bank, addr, value, 1);
  uint8_t* w = c->wram;
  if (w != nullptr && ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && addr < 0x2000))) {
    const uint32_t off = (bank & 0xFE) == 0x7E ? ((static_cast<uint32_t>(bank & 1) << 16) | addr) : addr;
    w[off] = value;
    if (bus_state.bus_wram_watch_hook != nullptr) watch(off, 1);
    return;
  }
  write_routed(c, bank, addr, value);
}

void bus_write16(CpuState* c, uint8_t bank, uint16_t addr, uint16_t value) {
  const uint8_t lo = static_cast<uint8_t>(value);
  const uint8_t hi = static_cast<uint8_t>(value >> 8);
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  if (word_crosses_edge(bank, addr)) {
    // The second address wraps within the bank ($1FFF's high byte goes to
    // the register $2000).
    bus_write8(c, bank, addr, lo);
    bus_write8(c, bank, next, hi);
    return;
  }
  note_address(bank, addr);
  c->open_bus = lo;
  if (bus_state.bus_write_tap != nullptr) bus_state.bus_write_tap(bank, addr, value, 2);
  if ((bank & 0xFE) == 0x7E || (low_bank(bank) && addr < 0x2000)) {
    uint8_t* w = wram_base(c);
    if (w != nullptr) {
      const uint32_t off = (bank & 0xFE) == 0x7E ? ((static_cast<uint32_t>(bank & 1) << 16) | addr) : addr;
      w[off] = lo;
      w[off + 1] = hi;
      watch(off, 2);
    }
  } else if (low_bank(bank) && addr < 0x6000) {
    touch(addr);
    io_write16(addr, value);
  } else {
    Cart* cart = bus_cart();
    int32_t off = -1;
    switch (route_of(cart, bank, addr, &off)) {
      case CartRoute::kCart:
      case CartRoute::kWindow:
        // Both bytes inside the window (word_crosses_edge took the rest).
        cart_write(cart, bank, addr, lo);
        cart_write(cart, bank, next, hi);
        break;
      case CartRoute::kSram: {
        bus_state.bus_sram[off] = lo;
        const int32_t off2 = sram_offset(bank, next);  // inside the window, as above
        if (off2 >= 0) {
          bus_state.bus_sram[off2] = hi;
        } else {
          write_routed(c, bank, next, hi);
        }
        break;
      }
      case CartRoute::kRom:
        break;  // ROM is never written
    }
  }
  c->open_bus = hi;
}
