// The HG51B's bus and what moves over it: the address map with its wait
// states, the background bus access, program-page loads, page advance and DMA.
#include "coproc/cx4.h"
#include "coproc/hg51b.h"

namespace {

// Cartridge ROM: the upper half of banks $00-$3F/$80-$BF and all of $C0-$FF.
inline bool is_rom(uint32_t x) { return (x & 0x408000) == 0x008000 || (x & 0xC00000) == 0xC00000; }

inline uint32_t rom_offset(uint32_t x) { return ((x >> 1) & 0x1F8000) | (x & 0x7FFF); }

// Cartridge save RAM: $0000-$7FFF of banks $70-$77.
inline bool is_sram(uint32_t x) { return (x & 0xF88000) == 0x700000; }

inline uint32_t sram_offset(uint32_t x) { return ((x >> 1) & 0x38000) | (x & 0x7FFF); }

// $6000-$7FFF of banks $00-$3F/$80-$BF: data RAM, except $6C00-$6FFF and
// $7C00-$7FFF, which are the registers.
inline bool is_data_ram(uint32_t x) { return (x & 0x40E000) == 0x006000 && (x & 0x0C00) != 0x0C00; }

inline bool is_io(uint32_t x) { return (x & 0x40EC00) == 0x006C00; }

}  // namespace

uint8_t cx4_bus_read(Cx4State* cx4, uint32_t addr) {
  const uint32_t x = addr & 0xFFFFFF;
  if (is_rom(x)) {
    if (cx4->rom_data == nullptr || cx4->rom_size == 0) return 0;
    return cx4->rom_data[rom_offset(x) % cx4->rom_size];
  }
  if (is_sram(x)) {
    if (cx4->sram_data == nullptr || cx4->sram_size == 0) return 0;
    return cx4->sram_data[sram_offset(x) % cx4->sram_size];
  }
  if (is_data_ram(x)) return cx4->data_ram[x & 0x0FFF];
  if (is_io(x)) return cx4_read_io(cx4, static_cast<uint16_t>(x & 0x3FF));
  return 0;
}

void cx4_bus_write(Cx4State* cx4, uint32_t addr, uint8_t value) {
  const uint32_t x = addr & 0xFFFFFF;
  if (is_rom(x)) return;
  if (is_sram(x)) {
    if (cx4->sram_data != nullptr && cx4->sram_size != 0) cx4->sram_data[sram_offset(x) % cx4->sram_size] = value;
    return;
  }
  if (is_data_ram(x)) {
    cx4->data_ram[x & 0x0FFF] = value;
    return;
  }
  if (is_io(x)) cx4_write_io(cx4, static_cast<uint16_t>(x & 0x3FF), value);
}

uint32_t cx4_bus_wait_states(const Cx4State* cx4, uint32_t addr) {
  const uint32_t x = addr & 0xFFFFFF;
  if (is_rom(x)) return 1u + cx4->wait_rom;
  if (is_sram(x)) return 1u + cx4->wait_ram;
  return 1;
}

void hg51b_wait(Cx4State* cx4, uint32_t n) {
  cx4->pending_cycles -= n;
  if (!cx4->bus_enable) return;
  if (cx4->bus_pending > n) {
    cx4->bus_pending = static_cast<uint8_t>(cx4->bus_pending - n);
    return;
  }
  cx4->bus_enable = 0;
  cx4->bus_pending = 0;
  if (cx4->bus_reading) {
    cx4->bus_reading = 0;
    cx4->mdr = cx4_bus_read(cx4, cx4->bus_address);
  }
  if (cx4->bus_writing) {
    cx4->bus_writing = 0;
    cx4_bus_write(cx4, cx4->bus_address, static_cast<uint8_t>(cx4->mdr));
  }
}

void hg51b_halt(Cx4State* cx4) {
  cx4->halt = 1;
  if (!cx4->irq_disable) {
    cx4->flag_i = 1;
    cx4->irq_line = 1;
  }
}

bool cx4_cache_load(Cx4State* cx4) {
  uint32_t address = (cx4->cache_base + static_cast<uint32_t>(cx4->pb) * 512) & 0xFFFFFF;
  if (cx4->cache_address[cx4->cache_page] != address) {
    cx4->cache_page ^= 1;
    if (cx4->cache_address[cx4->cache_page] != address) {
      // Fill the page just switched to, or the other one when it is locked.
      if (cx4->cache_lock[cx4->cache_page]) {
        cx4->cache_page ^= 1;
        if (cx4->cache_lock[cx4->cache_page]) {
          cx4->cache_enable = 0;
          return false;
        }
      }
      uint16_t* page = cx4->program_cache[cx4->cache_page];
      cx4->cache_address[cx4->cache_page] = address;
      for (int i = 0; i < 256; ++i) {
        hg51b_wait(cx4, cx4_bus_wait_states(cx4, address));
        const uint8_t lo = cx4_bus_read(cx4, address);
        const uint8_t hi = cx4_bus_read(cx4, address + 1);
        page[i] = static_cast<uint16_t>(lo | (hi << 8));
        address = (address + 2) & 0xFFFFFF;
      }
    }
  }
  cx4->cache_enable = 0;
  return true;
}

void hg51b_advance_pc(Cx4State* cx4) {
  ++cx4->pc;
  if (cx4->pc != 0) return;
  if (cx4->cache_page == 1) {
    hg51b_halt(cx4);
    return;
  }
  cx4->cache_page = 1;
  if (cx4->cache_lock[1]) {
    hg51b_halt(cx4);
    return;
  }
  cx4->pb = cx4->p;
  if (!cx4_cache_load(cx4)) hg51b_halt(cx4);
}

void cx4_dma(Cx4State* cx4) {
  for (uint32_t offset = 0; offset < cx4->dma_length; ++offset) {
    const uint32_t source = (cx4->dma_source + offset) & 0xFFFFFF;
    const uint32_t target = (cx4->dma_target + offset) & 0xFFFFFF;
    if ((is_rom(source) && is_rom(target)) || (is_sram(source) && is_sram(target))) {
      // Refused. The request goes with it, so that $7F53 (which clears the
      // lock) frees the chip instead of letting it retry and lock again.
      cx4->lock = 1;
      cx4->dma_enable = 0;
      return;
    }
    hg51b_wait(cx4, cx4_bus_wait_states(cx4, source));
    const uint8_t byte = cx4_bus_read(cx4, source);
    hg51b_wait(cx4, cx4_bus_wait_states(cx4, target));
    cx4_bus_write(cx4, target, byte);
  }
  cx4->dma_enable = 0;
}
