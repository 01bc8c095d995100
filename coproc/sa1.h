#pragma once
// SA-1 coprocessor of cartridge board type 7: a second 65816 (run on its own
// InterpCpu) with its own memory controller, 2 KiB of I-RAM, the cartridge's
// save RAM as BW-RAM, a timer, an arithmetic unit, a variable-length bit
// reader, and a DMA unit that also converts bitmaps into planar characters.
//
// The console's own CPU (the S-CPU) reaches the chip through the cartridge:
// sa1_snes_read / sa1_snes_write for its registers $2200-$23FF, I-RAM at
// $3000-$37FF, the BW-RAM window $6000-$7FFF, BW-RAM banks $40-$4F and the
// ROM through the SA-1's banking. The SA-1 sees memory through sa1_cpu_read /
// sa1_cpu_write, the callbacks of its InterpCpu.
//
// Time: one SA-1 cycle is 2 master cycles. sa1_run_until steps the SA-1 one
// instruction at a time (plus the bus waits of that instruction) until its
// clock reaches the given master-clock time; the timer follows cycle by cycle.
// Nothing here allocates after sa1_create.
//
// The source is split by concern: sa1.cpp (record, S-CPU side, run loop,
// timer), sa1_memory.cpp (the SA-1's memory map, ROM banking, bitmap view),
// sa1_registers.cpp (SA-1 registers, arithmetic, bit reader) and sa1_dma.cpp
// (DMA and character conversion).

#include <cstdint>

#include "coproc/coprocessor.h"

struct InterpCpu;

struct Sa1 {
  // ---- memory ----
  // Views of the cartridge's ROM copy and save RAM (owned by the Cart);
  // bwram is null and bwram_size 0 when the cartridge has no save RAM.
  uint8_t* rom;
  uint32_t rom_size;
  uint8_t* bwram;
  uint32_t bwram_size;
  uint8_t iram[2048];
  // The SA-1's own processor (owned).
  InterpCpu* cpu;

  // ---- control written by the S-CPU ----
  // CCNT bits 7, 6, 5, 4: IRQ and NMI to the SA-1 (stored only), wait
  // (holds the SA-1 idle), reset (holds it in reset).
  uint8_t ccnt_irq;
  uint8_t ccnt_wait;
  uint8_t ccnt_reset;
  uint8_t ccnt_nmi;
  uint8_t ccnt_smeg;  // CCNT bits 0-3: message to the SA-1
  uint8_t sie_irq;    // SIE bit 7: S-CPU takes the SA-1's IRQ
  uint8_t sie_chdma;  // SIE bit 5: S-CPU takes the character-conversion IRQ
  uint16_t crv;       // SA-1 reset, NMI and IRQ vectors
  uint16_t cnv;
  uint16_t civ;

  // ---- control written by the SA-1 ----
  uint8_t scnt_irq;   // SCNT bit 7 (stored only)
  uint8_t scnt_siv;   // SCNT bit 6: the S-CPU's IRQ vector comes from siv
  uint8_t scnt_snv;   // SCNT bit 4: the S-CPU's NMI vector comes from snv
  uint8_t scnt_cmeg;  // SCNT bits 0-3: message to the S-CPU
  uint8_t cie_irq;    // CIE bits 7, 6, 5, 4: the SA-1's interrupt enables
  uint8_t cie_timer;
  uint8_t cie_dma;
  uint8_t cie_nmi;
  uint16_t snv;
  uint16_t siv;
  uint8_t tmc_linear;  // TMC bits 7, 1, 0
  uint8_t tmc_ven;
  uint8_t tmc_hen;
  uint16_t hcnt;  // timer compare values
  uint16_t vcnt;

  // ---- memory control ----
  uint8_t mmc_mapped[4];  // bit 7 of CXB, DXB, EXB, FXB
  uint8_t mmc_bank[4];    // their bits 0-2
  uint8_t bmaps;          // 5 bits: the S-CPU's BW-RAM window bank (8 KiB units)
  uint8_t bmap_bitmap;    // BMAP bit 7: the SA-1's window shows the bitmap view
  uint8_t bmap;           // 7 bits: the SA-1's BW-RAM window bank
  uint8_t sbwe;           // bit 7 of SBWE and CBWE
  uint8_t cbwe;
  uint8_t bwpa;  // 4 bits: BW-RAM below 256 << bwpa is write-protected
  uint8_t siwp;  // write enables of the eight 256-byte I-RAM blocks
  uint8_t ciwp;

  // ---- DMA and character conversion ----
  uint8_t dcnt_enable;  // DCNT bits 7, 6, 5, 4, 2
  uint8_t dcnt_priority;
  uint8_t dcnt_cc;
  uint8_t dcnt_cc_type1;
  uint8_t dcnt_to_bwram;
  uint8_t dcnt_source;  // 0 ROM, 1 BW-RAM, 2 I-RAM, 3 none
  uint8_t cdma_end;     // CDMA bit 7 (stored only)
  uint8_t cdma_size;    // 0-5: 1 << n characters a bitmap row
  uint8_t cdma_depth;   // 0-2: 8, 4 or 2 bits a pixel
  uint32_t sda;         // 24-bit source and destination addresses
  uint32_t dda;
  uint16_t dtc;  // byte count (0 stands for 65536)
  uint8_t bbf_2bpp;
  uint8_t brf[16];  // bitmap register file

  // ---- arithmetic and variable-length bits ----
  uint8_t mcnt_acm;
  uint8_t mcnt_div;
  int16_t ma;
  uint16_t mb;
  uint64_t mr;  // 40-bit result
  uint8_t mr_overflow;
  uint8_t vbd_auto;
  uint8_t vbd_length;  // 1-16
  uint8_t vbit_offset;
  uint32_t vda;

  // ---- interrupt flags ----
  uint8_t sfr_irq;    // toward the S-CPU
  uint8_t sfr_chdma;
  uint8_t cfr_irq;    // toward the SA-1
  uint8_t cfr_timer;
  uint8_t cfr_dma;
  uint8_t cfr_nmi;

  // Timer latches (read of $2302).
  uint16_t hcr;
  uint16_t vcr;

  // ---- run state ----
  uint64_t clock;  // master-clock time the SA-1 has reached
  uint64_t steps;  // instructions stepped
  uint32_t timer_h;
  uint16_t timer_v;
  uint8_t brf_line;    // 0-15, line of character conversion type 2
  uint8_t cc1_active;  // character conversion type 1 in progress
  uint8_t last_data;   // last byte on the chip's buses; unmapped reads give it
  // Which SA-1 vector replaces the ROM's during the current step: 0 none, 1 NMI, 2 IRQ.
  uint8_t vector_mode;
  // Set when a register write turns (cie_nmi and cfr_nmi) from false to
  // true; the run loop raises the SA-1's NMI once for it and clears it, so
  // a handler runs once per raise however long the flag stays set.
  uint8_t nmi_edge;
  uint32_t wait_cycles;   // extra SA-1 cycles of the current step
  uint32_t snes_address;  // the S-CPU's last bus address (24 bits)
};

// ---- life cycle and the S-CPU's side ----

// The verbs through which the cartridge drives an SA-1 (coproc/coprocessor.h):
// read and write are sa1_snes_read (open bus $FF) and sa1_snes_write for
// every address of the board; run_until first notes the S-CPU's last bus
// address (sa1_note_snes_address), then runs sa1_run_until; released with
// sa1_destroy.
extern const CoprocessorVerbs sa1_verbs;

// A new record over the cartridge's memories, in the reset state, with its
// own InterpCpu (BRK a real interrupt); null when an allocation fails.
Sa1* sa1_create(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
// Releases the InterpCpu and the record; null does nothing.
void sa1_destroy(Sa1* sa1);
// Back to the created state (held in reset, I-RAM cleared); null does nothing.
void sa1_reset(Sa1* sa1);
// Records the S-CPU's last bus address for the SA-1's bus-conflict waits.
void sa1_note_snes_address(Sa1* sa1, uint32_t address);
// Runs the SA-1 and its timer until its clock reaches master-clock `time`.
void sa1_run_until(Sa1* sa1, uint64_t time);
// The S-CPU's view of the SA-1 cartridge; null gives `open_bus`.
uint8_t sa1_snes_read(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t open_bus);
void sa1_snes_write(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t value);
// The S-CPU's writes of the SA-1's control registers ($2200-$23FF).
void sa1_snes_write_register(Sa1* sa1, uint16_t addr, uint8_t value);
// Host pointer to the byte the S-CPU would read there (I-RAM, BW-RAM, ROM),
// or null (unmapped, no BW-RAM, a substituted vector byte, null record).
uint8_t* sa1_host_pointer(Sa1* sa1, uint8_t bank, uint16_t addr);
// True when an enabled SA-1 interrupt toward the S-CPU is pending; false for null.
bool sa1_irq_line(const Sa1* sa1);
// Advances the timer by n master cycles, one at a time.
void sa1_timer_tick(Sa1* sa1, uint64_t n);

// ---- the SA-1's side ----

// The SA-1's read and write callbacks (user is the Sa1 record).
uint8_t sa1_cpu_read(void* user, uint32_t address);
void sa1_cpu_write(void* user, uint32_t address, uint8_t value);
// The SA-1's writes and reads of $2200-$23FF.
void sa1_cpu_write_register(Sa1* sa1, uint16_t addr, uint8_t value);
uint8_t sa1_cpu_read_register(Sa1* sa1, uint16_t addr);
// ROM through the SA-1's banking, with the S-CPU's vector substitution;
// `fallback` where no ROM is mapped.
uint8_t sa1_rom_read(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t fallback);
// Pixel i of the bitmap view of BW-RAM (2 or 4 bits a pixel by BBF).
uint8_t sa1_bitmap_read(Sa1* sa1, uint32_t index);
void sa1_bitmap_write(Sa1* sa1, uint32_t index, uint8_t value);
// The variable-length bit reader: low (high = false) or high byte of VDP;
// the high byte advances the reader in automatic mode.
uint8_t sa1_vbit_read(Sa1* sa1, bool high);
// A byte the bit reader sees at a 24-bit address, without side effects.
uint8_t sa1_bus_peek(const Sa1* sa1, uint32_t address);
// The ROM offset (wrapped at the ROM size) that the SA-1's banking gives
// bank:addr; false without ROM or where no ROM is mapped.
bool sa1_rom_offset(const Sa1* sa1, uint8_t bank, uint16_t addr, uint32_t* offset);
// True where the S-CPU's NMI or IRQ vector byte is replaced by SNV or SIV.
bool sa1_snes_vector_substituted(const Sa1* sa1, uint8_t bank, uint16_t addr);

// ---- BW-RAM ----

// The BW-RAM byte at `offset` (wrapped at the BW-RAM size), or null without BW-RAM.
uint8_t* sa1_bwram_pointer(Sa1* sa1, uint32_t offset);
// The BW-RAM byte at `offset` (wrapped at the BW-RAM size), or `fallback` without BW-RAM.
uint8_t sa1_bwram_read(const Sa1* sa1, uint32_t offset, uint8_t fallback);
// Stores a BW-RAM byte unless the write protection drops it (neither SBWE nor
// CBWE set and the offset inside the protected area) or there is no BW-RAM.
void sa1_bwram_write(Sa1* sa1, uint32_t offset, uint8_t value);

// ---- DMA and character conversion ----

// CDMA, SDA and DDA ($2231-$2237), written by either processor.
void sa1_write_dma_register(Sa1* sa1, uint16_t addr, uint8_t value);
// Runs a normal transfer to completion; its cost goes to wait_cycles.
void sa1_dma_run(Sa1* sa1);
// The S-CPU's BW-RAM read at `offset` while type-1 conversion runs.
uint8_t sa1_char_conv1_read(Sa1* sa1, uint32_t offset);
// One line of type-2 conversion from the bitmap register file.
void sa1_char_conv2_line(Sa1* sa1);
