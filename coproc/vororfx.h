#pragma once
// VororFX (GSU) coprocessor of cartridge board type 3: a 16-bit RISC chip with
// sixteen registers, a 512-byte instruction cache, its own view of the
// cartridge ROM and RAM, and a plot unit that draws character graphics into
// its RAM through two 8-pixel caches.
//
// The S-CPU reaches it through the register window $3000-$32FF (registers at
// $3000-$303F, the code cache at $3100-$32FF) and reaches its ROM and RAM
// through the cartridge map. The chip runs only inside cart_sync, spending a
// master-cycle budget one whole instruction at a time; every cost is a byte
// fetched or accessed (see vororfx_step / vororfx_tick).
//
// Register and instruction names (SFR, PBR, ROMBR, RAMBR, CBR, SCBR, SCMR,
// CLSR, CFGR, BRAMR, VCR, COLR, POR; GO, ALT1, ALT2, B; PLOT, RPIX, ...) are
// the chip's published mnemonics.
//
// Code cache: the chip's fetch and the S-CPU's window index it the same way,
// relative to CBR. Cache byte i holds the code byte at PBR:(CBR + i); the
// S-CPU's $3100 + i reaches byte i & $1FF whatever CBR holds, and line
// i >> 4 covers bytes 16 x line .. 16 x line + 15 of it.

#include <cstdint>

#include "coproc/coprocessor.h"

// SFR bits.
constexpr uint16_t gsu_sfr_z = 1u << 1;
constexpr uint16_t gsu_sfr_cy = 1u << 2;
constexpr uint16_t gsu_sfr_s = 1u << 3;
constexpr uint16_t gsu_sfr_ov = 1u << 4;
constexpr uint16_t gsu_sfr_go = 1u << 5;
constexpr uint16_t gsu_sfr_r = 1u << 6;
constexpr uint16_t gsu_sfr_alt1 = 1u << 8;
constexpr uint16_t gsu_sfr_alt2 = 1u << 9;
constexpr uint16_t gsu_sfr_b = 1u << 12;
constexpr uint16_t gsu_sfr_irq = 1u << 15;

// The opcode the pipeline holds after creation, reset and STOP.
constexpr uint8_t gsu_nop_opcode = 0x01;

// Each step of one catch-up runs at most this many instructions.
constexpr uint32_t gsu_steps_per_run = 2000000;

// Widescreen replay: the output buffers hold 446 columns of 192 rows.
constexpr uint32_t gsu_replay_max_width = 446;
constexpr uint32_t gsu_replay_max_rows = 192;
constexpr uint32_t gsu_replay_buffer_size = gsu_replay_max_width * gsu_replay_max_rows;  // 85632
constexpr uint32_t gsu_replay_step_guard = 20000000;

struct GsuRegister {
  uint16_t value;
  // Set by every write. R14's starts a ROM buffer read after the current
  // instruction; R15's stops the automatic step of R15 (a jump).
  uint8_t written;
};

// One 8-pixel row of one character, gathered before it goes to RAM.
struct PlotCache {
  // (x >> 3) + (y << 5) of the row held; $FFFF matches no row.
  uint16_t key;
  // Bit i set when pixel i is present; pixel i is the one with x & 7 = 7 - i.
  uint8_t mask;
  uint8_t pixels[8];
};

struct GsuTraceEntry {
  uint64_t step;
  uint16_t r15;
  uint16_t sfr;
  uint8_t pbr;
  uint8_t opcode;
};

struct VororFx {
  // Views of the cartridge's ROM copy and save RAM (owned by the Cart).
  uint8_t* rom;
  uint32_t rom_size;
  uint32_t rom_mask;
  uint8_t* ram;
  uint32_t ram_size;
  uint32_t ram_mask;

  // ---- processor state (cleared by vororfx_reset from here on) ----
  GsuRegister regs[16];
  uint16_t sfr;
  uint8_t pbr;    // program bank, 7 bits
  uint8_t rombr;  // ROM buffer bank, 7 bits
  uint8_t rambr;  // RAM bank, 0 or 1
  uint16_t cbr;   // cache base, a multiple of 16
  uint8_t scbr;   // screen base in KiB
  uint8_t scmr;   // bits 0-1 depth, 2 and 5 height, 3 RAN, 4 RON
  uint8_t colr;
  uint8_t por;    // bit 0 draw colour 0, 1 dither, 2 high nibble, 3 freeze high, 4 OBJ layout
  uint8_t bramr;
  uint8_t vcr;
  uint8_t cfgr;   // bit 7 masks the IRQ, bit 5 fast multiply
  uint8_t clsr;   // bit 0: fast clock
  // The byte prefetched at R15, executed by the next step.
  uint8_t pipeline;
  // Address of the last RAM load or store instruction (SBK stores there).
  uint16_t ram_address;
  // Source and destination register numbers set by the prefixes.
  uint8_t sreg;
  uint8_t dreg;
  // Pending ROM buffer read: master cycles left (0 none) and the byte read.
  uint32_t rom_countdown;
  uint8_t rom_buffer;
  // Pending RAM write: master cycles left (0 none), address and value.
  uint32_t ram_countdown;
  uint16_t ram_write_address;
  uint8_t ram_write_value;
  uint8_t cache[512];
  uint8_t cache_valid[32];
  PlotCache primary;
  PlotCache secondary;
  // Master-clock time of the last vororfx_run_until and the cycles left to spend.
  uint64_t last_time;
  int64_t budget;
  // Raised by STOP unless CFGR masks it, lowered by the S-CPU's read of $3031:
  // the chip's interrupt line toward the S-CPU (vororfx_irq_line).
  uint8_t irq;
  uint64_t step_count;
  // Entry step_count & 255 is written before each instruction; kept for debugging.
  GsuTraceEntry trace[256];

  // ---- widescreen replay (kept by vororfx_reset; off unless replay_mode is 1) ----
  uint32_t replay_mode;
  // Output: colour index and drawn flag per pixel, row-major by replay_width.
  uint8_t* replay_colour;
  uint8_t* replay_drawn;
  // The record and RAM the replay runs on.
  VororFx* replay_work;
  uint8_t* replay_work_ram;
  // The record and RAM as they stood at capture.
  VororFx* replay_saved;
  uint8_t* replay_saved_ram;
  // Capture parameters: the start (PBR and R15) that arms a capture, the RAM
  // offsets of the program's left and right bound words, the columns added on
  // each side and the rows drawn.
  uint8_t replay_pbr;
  uint16_t replay_r15;
  uint32_t replay_bound_offset[2];
  uint16_t replay_margin;
  uint16_t replay_rows;
  // Width of the widened picture, stored at capture.
  uint16_t replay_width;
  uint8_t replay_armed;
  uint8_t replay_requested;
  // Set only in the working record while it runs: PLOT and RPIX go to the output buffers.
  uint8_t replay_running;
  uint8_t replay_result;
};

// The verbs through which the cartridge drives a VororFX
// (coproc/coprocessor.h): read and write are vororfx_snes_read and
// vororfx_snes_write for every address of the board; run_until is
// vororfx_run_until; the interrupt line is the irq flag; released with
// vororfx_destroy.
extern const CoprocessorVerbs vororfx_verbs;

// A new zero-filled record over the cartridge's memories in the reset state
// (sizes are powers of two; addresses are masked by size - 1), or null.
VororFx* vororfx_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
// Releases the replay buffers and the record; null is ignored.
void vororfx_destroy(VororFx* sfx);
// Everything 0 except the memory views, the replay state, both plot-cache
// keys ($FFFF), VCR (4) and the pipeline (NOP): the chip is stopped.
void vororfx_reset(VororFx* sfx);

// Advances the chip toward master-clock `time`: adds the elapsed cycles to the
// budget and steps while at least 6 are left (at most gsu_steps_per_run steps
// a call; what is left carries over). A time before the last one only resets
// the budget. Null is ignored.
void vororfx_run_until(VororFx* sfx, uint64_t time);
// One instruction, or 6 idle master cycles while GO is clear.
void vororfx_step(VororFx* sfx);
// Spends n master cycles: the ROM buffer read and RAM write countdowns run
// down (and complete) and the budget falls.
void vororfx_tick(VororFx* sfx, uint32_t n);
// The code byte at PBR:pc, through the cache when pc lies within 512 bytes of CBR.
uint8_t vororfx_fetch(VororFx* sfx, uint16_t pc);
// The chip's view of ROM (banks $00-$5F) and RAM ($70-$71); anything else reads 0.
uint8_t vororfx_bus_read(VororFx* sfx, uint32_t address);

// The S-CPU's register window $3000-$32FF.
uint8_t vororfx_read_register(VororFx* sfx, uint16_t addr);
void vororfx_write_register(VororFx* sfx, uint16_t addr, uint8_t value);
// The S-CPU's access to any address of a VororFX board: the register window
// ($3000-$32FF of banks $00-$3F/$80-$BF), the chip's RAM (banks $70, $71,
// $F0, $F1: offset (bank & 1) x $10000 + address) and the ROM (32 KiB pages
// at $8000-$FFFF of banks $00-$3F, whole banks from $40; the lower halves of
// the low banks read 0 and ignore writes, as ROM does). No synchronisation:
// the I/O dispatch brings the chip up to time before its register window.
uint8_t vororfx_snes_read(VororFx* sfx, uint8_t bank, uint16_t addr);
void vororfx_snes_write(VororFx* sfx, uint8_t bank, uint16_t addr, uint8_t value);
// The interrupt line toward the S-CPU (the irq flag); false for null.
bool vororfx_irq_line(const VororFx* sfx);
// S-CPU access to the chip's RAM and ROM; offsets are masked to the memory's
// size. While GO is set, RAN hides the RAM (reads give `default_value`) and RON
// replaces the ROM by the vector pattern.
uint8_t vororfx_cpu_read_ram(VororFx* sfx, uint32_t offset, uint8_t default_value);
void vororfx_cpu_write_ram(VororFx* sfx, uint32_t offset, uint8_t value);
uint8_t vororfx_cpu_read_rom(VororFx* sfx, uint32_t offset, uint8_t default_value);
// True while the GSU holds the ROM (GO and RON set): the S-CPU reads the
// vector pattern there instead of the ROM.
bool vororfx_owns_rom(const VororFx* sfx);

// ---- instruction set ----
// Carries out one opcode; R15 points one byte past it and the pipeline holds the byte there.
void vororfx_execute(VororFx* sfx, uint8_t opcode);
// The next instruction byte as an operand (the pipeline), refilling the pipeline.
uint8_t vororfx_fetch_operand(VororFx* sfx);
// A RAM byte in bank RAMBR + $70, after any pending RAM write has landed.
uint8_t vororfx_ram_read(VororFx* sfx, uint16_t address);
// Queues a RAM write (after any pending one has landed); it lands 5 or 6 master cycles later.
void vororfx_ram_write(VororFx* sfx, uint16_t address, uint8_t value);

// ---- plotting ----
// 24-bit RAM address of plane 0 of row y & 7 of the character holding pixel (x, y).
uint32_t vororfx_plot_address(const VororFx* sfx, uint8_t x, uint8_t y);
// Writes a pixel cache's row to RAM (merging with RAM when it is not full) and empties it.
void vororfx_plot_flush(VororFx* sfx, PlotCache* cache);
// PLOT: the pixel at (R1, R2) in COLR, then R1 += 1.
void vororfx_plot(VororFx* sfx);
// RPIX: the colour of the pixel at (R1, R2) into the destination register.
void vororfx_rpix(VororFx* sfx);
// COLR from a byte through the colour rule of POR (COLOR and GETC).
void vororfx_set_colour(VororFx* sfx, uint8_t value);

// ---- widescreen replay ----
struct VororFxReplaySetup {
  uint8_t pbr;
  uint16_t r15;
  uint32_t bound_offset[2];
  uint16_t margin;
  uint16_t rows;  // 1 .. gsu_replay_max_rows
};
// Stores the capture parameters and allocates the replay's six buffers (once).
// False, with nothing changed, for a record without RAM, rows outside
// 1 .. 192, or a failed allocation. replay_mode is left as it is.
bool vororfx_replay_configure(VororFx* sfx, const VororFxReplaySetup* setup);
// Runs the captured program again on copies of the record and RAM with the
// right bound widened by 2 x margin, drawing into the output buffers, until it
// stops or gsu_replay_step_guard steps have run. 1 when the copy stopped;
// 0 when replay_mode is not 1, nothing was captured or the guard ran out.
uint8_t vororfx_widescreen_replay(VororFx* sfx);
