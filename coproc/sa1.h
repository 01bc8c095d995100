#pragma once
// SA-1 coprocessor of cartridge board type 7: a second 65816 with its own
// memory controller, 2 KiB of I-RAM and the cartridge's save RAM as BW-RAM.
//
// For now the SA-1 stays held in reset: everything the S-CPU reads through it
// is open bus, writes are ignored and no host pointer is offered.

#include <cstdint>

struct InterpCpu;

struct Sa1 {
  // Views of the cartridge's ROM copy and save RAM (owned by the Cart).
  uint8_t* rom;
  uint32_t rom_size;
  uint8_t* bwram;
  uint32_t bwram_size;
  uint8_t iram[2048];
  // The SA-1's own processor (owned); not created yet.
  InterpCpu* cpu;
  uint8_t ccnt_reset;
  uint8_t sie_irq;
  uint8_t sie_chdma;
  uint8_t sfr_irq;
  uint8_t sfr_chdma;
  uint8_t last_data;
  // Master-clock time the SA-1 has reached.
  uint64_t clock;
  // The S-CPU's last bus address (24 bits).
  uint32_t snes_address;
};

// A new, reset record over the cartridge's memories, or null.
Sa1* sa1_create(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
void sa1_destroy(Sa1* sa1);
void sa1_reset(Sa1* sa1);
void sa1_note_snes_address(Sa1* sa1, uint32_t address);
void sa1_run_until(Sa1* sa1, uint64_t time);
// The S-CPU's view of the SA-1 cartridge; null gives `open_bus`.
uint8_t sa1_snes_read(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t open_bus);
void sa1_snes_write(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t value);
// Host pointer to the byte the S-CPU would read there, or null.
uint8_t* sa1_host_pointer(Sa1* sa1, uint8_t bank, uint16_t addr);
// True when an enabled SA-1 interrupt toward the S-CPU is pending; false for null.
bool sa1_irq_line(const Sa1* sa1);
