// The VororFX (GSU) coprocessor: creation and its register window.
#include "coproc/vororfx.h"

#include <cstdlib>

namespace {

uint32_t mask_of(uint32_t size) { return size != 0 ? size - 1 : 0; }

}  // namespace

VororFx* vororfx_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
  VororFx* sfx = static_cast<VororFx*>(std::calloc(1, sizeof(VororFx)));
  if (sfx == nullptr) return nullptr;
  sfx->rom = rom;
  sfx->rom_size = rom_size;
  sfx->rom_mask = mask_of(rom_size);
  sfx->ram = ram;
  sfx->ram_size = ram_size;
  sfx->ram_mask = mask_of(ram_size);
  vororfx_reset(sfx);
  return sfx;
}

void vororfx_destroy(VororFx* sfx) { std::free(sfx); }

void vororfx_reset(VororFx* sfx) {
  if (sfx == nullptr) return;
  sfx->sfr = 0;
  sfx->irq = 0;
  sfx->vcr = 4;
  sfx->last_time = 0;
}

void vororfx_run_until(VororFx* sfx, uint64_t time) {
  if (sfx == nullptr) return;
  sfx->last_time = time;
}

uint8_t vororfx_read_register(VororFx* sfx, uint16_t addr) { return 0; }

void vororfx_write_register(VororFx* sfx, uint16_t addr, uint8_t value) {}

uint8_t vororfx_cpu_read_ram(VororFx* sfx, uint32_t offset, uint8_t default_value) {
  if (sfx == nullptr || sfx->ram == nullptr) return default_value;
  return sfx->ram[offset & sfx->ram_mask];
}

void vororfx_cpu_write_ram(VororFx* sfx, uint32_t offset, uint8_t value) {
  if (sfx == nullptr || sfx->ram == nullptr) return;
  sfx->ram[offset & sfx->ram_mask] = value;
}

uint8_t vororfx_cpu_read_rom(VororFx* sfx, uint32_t offset, uint8_t default_value) {
  if (sfx == nullptr || sfx->rom == nullptr) return default_value;
  return sfx->rom[offset & sfx->rom_mask];
}
