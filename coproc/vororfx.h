#pragma once
// VororFX (GSU) coprocessor of cartridge board type 3.
//
// For now the GSU never runs: its register window $3000-$32FF reads 0 and
// ignores writes, and the S-CPU reaches its ROM and RAM directly.

#include <cstdint>

struct VororFx {
  // Views of the cartridge's ROM copy and save RAM (owned by the Cart).
  uint8_t* rom;
  uint32_t rom_size;
  uint32_t rom_mask;
  uint8_t* ram;
  uint32_t ram_size;
  uint32_t ram_mask;
  uint16_t sfr;
  uint8_t vcr;
  // Set when the GSU stops with its interrupt unmasked; the interpreter
  // bridge reads it as an IRQ source.
  uint8_t irq;
  uint64_t last_time;
};

// A new record over the cartridge's memories (sizes are powers of two), or null.
VororFx* vororfx_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void vororfx_destroy(VororFx* sfx);
void vororfx_reset(VororFx* sfx);
void vororfx_run_until(VororFx* sfx, uint64_t time);
// The S-CPU's register window $3000-$32FF.
uint8_t vororfx_read_register(VororFx* sfx, uint16_t addr);
void vororfx_write_register(VororFx* sfx, uint16_t addr, uint8_t value);
// S-CPU access to GSU RAM and ROM; offsets are masked to the memory's size.
uint8_t vororfx_cpu_read_ram(VororFx* sfx, uint32_t offset, uint8_t default_value);
void vororfx_cpu_write_ram(VororFx* sfx, uint32_t offset, uint8_t value);
uint8_t vororfx_cpu_read_rom(VororFx* sfx, uint32_t offset, uint8_t default_value);
