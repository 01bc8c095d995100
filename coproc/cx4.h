#pragma once
// Cx4 coprocessor of cartridge board type 4: its S-CPU window $6000-$7FFF of
// banks $00-$3F/$80-$BF (3 KiB of data RAM at $6000-$6BFF, mirrored at
// $7000-$7BFF; registers at $6C00-$6FFF and $7C00-$7FFF).
//
// For now the processor never runs: the data RAM is real, the registers read
// 0 and ignore writes, and the chip is never busy.

#include <cstdint>

struct Cx4State {
  uint8_t data_ram[3072];
  uint8_t halt;
  uint8_t cache_enable;
  uint8_t dma_enable;
  uint8_t bus_pending;
  // Views of the cartridge's ROM copy and save RAM (owned by the Cart).
  uint8_t* rom_data;
  uint32_t rom_size;
  uint8_t* sram_data;
  uint32_t sram_size;
  // The interrupt line toward the S-CPU.
  uint8_t irq_line;
  uint64_t last_master;
};

// A new zero-filled record over those memories in the reset state, or null.
Cx4State* cx4_create(uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
// Builds the data ROM; `path` (or null) names an optional data-ROM file to cross-check.
void cx4_load_firmware(Cx4State* cx4, const char* path);
void cx4_reset(Cx4State* cx4);
// Runs the chip up to master-clock time `now`.
void cx4_sync(Cx4State* cx4, uint64_t now);
// True while a cache load, a DMA or a bus access of the chip is pending.
bool cx4_busy(const Cx4State* cx4);
uint8_t cx4_read(Cx4State* cx4, uint16_t addr);
void cx4_write(Cx4State* cx4, uint16_t addr, uint8_t value);
// The interrupt-vector byte the chip supplies for $FFC0-$FFFF while busy.
uint8_t cx4_read_vector(Cx4State* cx4, uint16_t addr);
// Host pointer into data RAM for $6000-$6BFF and $7000-$7BFF, else null.
uint8_t* cx4_ram_pointer(Cx4State* cx4, uint16_t addr);
// Non-zero while the chip holds its interrupt line raised; 0 for null.
uint8_t cx4_irq_line(const Cx4State* cx4);
