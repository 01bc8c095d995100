#pragma once
// Cx4 coprocessor of cartridge board type 4: a Hitachi HG51B processor with a
// two-page program cache, a 1024-entry 24-bit data ROM and 3 KiB of data RAM,
// driven by the S-CPU through the window $6000-$7FFF of banks $00-$3F/$80-$BF:
// data RAM at $6000-$6BFF (mirrored at $7000-$7BFF), registers at $7C00-$7FFF
// (mirrored at $6C00-$6FFF).
//
// This header holds the chip record, its S-CPU side, its clocking against the
// master clock and its data ROM; the processor core is in coproc/hg51b.h.

#include <cstdint>

#include "coproc/coprocessor.h"

// One execution start by the S-CPU ($7F4F written while halted).
struct Cx4StartRecord {
  uint32_t sequence;  // start_count when written
  uint16_t pb;
  uint8_t pc;
  uint32_t cache_base;
};

constexpr uint32_t cx4_start_ring_size = 4096;

struct Cx4State {
  uint16_t program_cache[2][256];  // two cache pages of 256 program words
  uint32_t data_rom[1024];         // 24-bit data-ROM entries
  uint8_t data_ram[3072];          // shared with the S-CPU window
  // Processor registers.
  uint16_t pb;  // program bank (15 bits): the page being executed
  uint8_t pc;   // word within the page
  uint8_t flag_n, flag_z, flag_c, flag_v, flag_i;
  uint32_t a;       // accumulator, 24 bits
  uint16_t p;       // page register (15 bits): target bank of far jumps and calls
  uint64_t mul;     // multiplier result, 48 bits
  uint32_t mdr;     // memory data register, 24 bits
  uint32_t rom_reg; // data-ROM result, 24 bits
  uint32_t ram_reg; // RAM data register, 24 bits
  uint32_t mar;     // memory address register, 24 bits
  uint32_t dpr;     // data pointer register, 24 bits
  uint32_t gpr[16]; // general registers, 24 bits each
  // Chip state and I/O latches.
  uint8_t lock;         // a DMA was refused: the chip only idles
  uint8_t halt;         // the processor is stopped
  uint8_t irq_disable;  // halting raises no interrupt
  uint8_t rom_config;   // stored bit of $7F52, without further effect
  uint8_t vector[32];   // bytes written at $7F60-$7F7F
  uint8_t wait_rom, wait_ram;  // wait states (3 bits) of cartridge ROM and save RAM
  uint8_t suspend_enable;
  uint8_t suspend_duration;  // in Cx4 cycles; 0 = until resumed
  uint8_t cache_enable;      // a program page load is requested
  uint8_t cache_page;        // 0 or 1
  uint8_t cache_lock[2];
  uint32_t cache_address[2];  // bus address each page was last loaded from
  uint32_t cache_base;        // base address of program memory, 24 bits
  uint16_t cache_pb;          // program bank to start at, 15 bits
  uint8_t cache_pc;           // word to start at
  uint8_t dma_enable;         // a DMA transfer is requested
  uint32_t dma_source, dma_target;  // 24-bit addresses
  uint16_t dma_length;
  // A processor bus access started through register $2E or $2F.
  uint8_t bus_enable, bus_reading, bus_writing;
  uint8_t bus_pending;   // cycles left until it completes
  uint32_t bus_address;  // 24 bits
  uint32_t stack[8];     // return addresses (bank x 256 + pc), entry 0 on top
  // Views of the cartridge's ROM copy and save RAM (owned by the Cart).
  const uint8_t* rom_data;
  uint32_t rom_size;
  uint8_t* sram_data;
  uint32_t sram_size;
  uint8_t irq_line;         // the interrupt line toward the S-CPU
  uint32_t data_rom_ready;  // 1 once the data ROM has been filled
  // Clocking.
  uint64_t last_master;      // master-clock time of the last synchronisation
  int64_t pending_cycles;    // Cx4 cycles owed to the processor (may go negative)
  uint32_t clock_remainder;  // remainder of the clock conversion
  uint32_t in_sync;          // 1 while cx4_sync runs
  // Debugging aids: nothing in the system reads these.
  Cx4StartRecord start_ring[cx4_start_ring_size];
  uint32_t start_count;
  uint64_t instructions;
  uint32_t rdrom_count;
  uint32_t rdrom_warned;
  uint8_t rdrom_bitmap[128];
  uint32_t rdrom_quarter_counts[4];
  uint32_t rdrom_min, rdrom_max, rdrom_seen;
};

// Master cycles and Cx4 cycles: 21,477,272 of the one take as long as
// 20,000,000 of the other.
constexpr uint64_t cx4_master_hz = 21477272;
constexpr uint64_t cx4_clock_hz = 20000000;

// ---- the chip ----

// The verbs through which the cartridge drives a Cx4 (coproc/coprocessor.h):
// created with its data ROM built (cx4_load_firmware without a path); read
// serves the window $6000-$7FFF and, at $FFC0-$FFFF, the vector bytes;
// run_until is cx4_sync; released with coprocessor_free.
extern const CoprocessorVerbs cx4_verbs;

// A new zero-filled record over the cartridge's memories (views, not owned) in
// the reset state; null when the allocation fails. The caller fills the data
// ROM with cx4_load_firmware and releases the record with coprocessor_free.
Cx4State* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
// Halted, nothing requested, registers, latches, cache and data RAM cleared,
// wait states 3; the data ROM, the views and the debugging aids stay.
// Null does nothing.
void cx4_reset(Cx4State* cx4);
// Runs the chip up to master-clock time `now`. Idle time is not banked; a
// synchronisation does at most the owed cycles + 4096 steps.
void cx4_sync(Cx4State* cx4, uint64_t now);

// S-CPU access to the window $6000-$7FFF (16-bit address); 0 / ignored for a
// null record or an address outside the window.
uint8_t cx4_read(Cx4State* cx4, uint16_t addr);
void cx4_write(Cx4State* cx4, uint16_t addr, uint8_t value);
// The register map, selected by $7C00 | (addr & $3FF); used by the S-CPU
// window and by the processor's own bus.
uint8_t cx4_read_io(Cx4State* cx4, uint16_t addr);
void cx4_write_io(Cx4State* cx4, uint16_t addr, uint8_t value);
// True while a page load or a DMA is requested or a processor bus access is pending.
bool cx4_busy(const Cx4State* cx4);
// What the S-CPU reads at $FFC0-$FFFF of banks $00/$80 while the chip is busy:
// register $7F40 + (addr & $3F), so the interrupt vectors come from $7F60-$7F7F.
uint8_t cx4_read_vector(Cx4State* cx4, uint16_t addr);
// Host pointer to the data-RAM byte for $6000-$6BFF and $7000-$7BFF, else null.
uint8_t* cx4_ram_pointer(Cx4State* cx4, uint16_t addr);
// The interrupt line toward the S-CPU; 0 for null.
uint8_t cx4_irq_line(const Cx4State* cx4);
// The status byte of $7F53-$7F5F: bit 0 suspended, bit 1 interrupt flag,
// bit 6 running, bit 7 busy.
uint8_t cx4_status(const Cx4State* cx4);

// ---- the data ROM ----

// Path tried first for a data-ROM file when set and not empty.
constexpr const char* cx4_rom_env = "QUORIX_CX4_ROM";
// Size of a data-ROM file: 1024 little-endian 24-bit entries.
constexpr uint32_t cx4_data_rom_file_size = 3072;

// Computes the table, then looks for a data-ROM file (QUORIX_CX4_ROM,
// "cx4.rom", "cx4.data.rom", "firmware/cx4.rom", then "cx4.rom" beside
// `path` when one is given); a file that matches is reported as verified, one
// that differs replaces the table. 0 for a null record, else 1.
int cx4_load_firmware(Cx4State* cx4, const char* path);
// Fills the data ROM from its closed forms; null does nothing.
void cx4_synthesize_data_rom(Cx4State* cx4);
// Compares the file at `path` with the table and adopts it when it differs.
// 1 when the file was read (verified or adopted); 0 when there is none at the
// path (silently) or, with a message naming the reason, when it is not a
// regular file (a FIFO or a device is never read), is a symbolic link that
// points nowhere, is not exactly 3072 bytes long or cannot be read.
int cx4_verify_data_rom_file(Cx4State* cx4, const char* path);
