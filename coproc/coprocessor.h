#pragma once
// What every coprocessor shares: the one set of verbs through which the
// cartridge drives the chip of its board, and the plain release of a record.
//
// Each chip exports one constant table of verbs (cx4_verbs, dsp1_verbs,
// sa1_verbs, vororfx_verbs) over its own functions; the cartridge keeps the
// table with the chip's record (Coprocessor) and calls nothing else to
// create, reset, address, clock, ask and free it. Which S-CPU addresses reach
// the chip is the cartridge's memory map: read and write are called only for
// the addresses of the chip's window (every address of the board for the
// SA-1 and the VororFX, which stand between the S-CPU and the cartridge's
// memories).

#include <cstdint>

struct CoprocessorVerbs {
  // The chip's name in messages ("Cx4", "DSP-1", "SA-1", "VororFX").
  const char* name;
  // A new record over the cartridge's ROM copy and save RAM (views the chip
  // keeps but does not own; the save RAM may be null with size 0), in its
  // reset state and ready to run; null when an allocation fails.
  void* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
  // Back to the reset state; the memories keep their contents.
  void (*reset)(void* chip);
  // The S-CPU's read and write of bank:addr in the chip's window.
  uint8_t (*read)(void* chip, uint8_t bank, uint16_t addr);
  void (*write)(void* chip, uint8_t bank, uint16_t addr, uint8_t value);
  // Runs the chip up to master-clock time `now`. `bus_address` is the S-CPU's
  // last bus address (bank x $10000 + address), which the SA-1 waits on when
  // both processors want the same memory.
  void (*run_until)(void* chip, uint64_t now, uint32_t bus_address);
  // True while the chip holds its interrupt line toward the S-CPU raised
  // (always false for a chip without one). Only reads the record.
  bool (*irq_line)(const void* chip);
  // Releases the record and everything it owns.
  void (*free)(void* chip);
};

// A board's coprocessor: its record and its chip's verbs; both null on a
// board without one.
struct Coprocessor {
  const CoprocessorVerbs* verbs;
  void* record;
};

// Releases a Cx4State or Dsp1 record (or the SA-1's interpreter CPU); null does nothing.
void coprocessor_free(void* record);
