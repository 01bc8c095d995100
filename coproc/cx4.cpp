// The Cx4 coprocessor: its S-CPU window, data RAM and registers.
#include "coproc/cx4.h"

#include <cstdlib>
#include <cstring>

namespace {

bool in_window(uint16_t addr) { return addr >= 0x6000 && addr < 0x8000; }

bool is_data_ram(uint16_t addr) { return (addr & 0x0C00) != 0x0C00; }

}  // namespace

Cx4State* cx4_create(uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  Cx4State* cx4 = static_cast<Cx4State*>(std::calloc(1, sizeof(Cx4State)));
  if (cx4 == nullptr) return nullptr;
  cx4->rom_data = rom;
  cx4->rom_size = rom_size;
  cx4->sram_data = sram;
  cx4->sram_size = sram_size;
  cx4_reset(cx4);
  return cx4;
}

void cx4_load_firmware(Cx4State* cx4, const char* path) {}

void cx4_reset(Cx4State* cx4) {
  if (cx4 == nullptr) return;
  std::memset(cx4->data_ram, 0, sizeof cx4->data_ram);
  cx4->halt = 1;
  cx4->cache_enable = 0;
  cx4->dma_enable = 0;
  cx4->bus_pending = 0;
  cx4->irq_line = 0;
  cx4->last_master = 0;
}

void cx4_sync(Cx4State* cx4, uint64_t now) {
  if (cx4 == nullptr) return;
  cx4->last_master = now;
}

bool cx4_busy(const Cx4State* cx4) {
  return cx4 != nullptr && (cx4->cache_enable || cx4->dma_enable || cx4->bus_pending != 0);
}

uint8_t cx4_read(Cx4State* cx4, uint16_t addr) {
  if (cx4 == nullptr || !in_window(addr)) return 0;
  if (is_data_ram(addr)) return cx4->data_ram[addr & 0x0FFF];
  return 0;
}

void cx4_write(Cx4State* cx4, uint16_t addr, uint8_t value) {
  if (cx4 == nullptr || !in_window(addr)) return;
  if (is_data_ram(addr)) cx4->data_ram[addr & 0x0FFF] = value;
}

uint8_t cx4_read_vector(Cx4State* cx4, uint16_t addr) { return 0; }

uint8_t* cx4_ram_pointer(Cx4State* cx4, uint16_t addr) {
  if (cx4 == nullptr || !in_window(addr) || !is_data_ram(addr)) return nullptr;
  return &cx4->data_ram[addr & 0x0FFF];
}

uint8_t cx4_irq_line(const Cx4State* cx4) { return cx4 != nullptr ? cx4->irq_line : 0; }
