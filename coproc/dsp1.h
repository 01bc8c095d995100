#pragma once
// DSP-1 coprocessor of cartridge board types 5 (LoROM) and 6 (HiROM): a NEC
// uPD7725 signal processor whose data register ($6000-$6FFF of banks
// $00-$1F/$80-$9F) and status register ($7000-$7FFF) the S-CPU reads and
// writes.
//
// The chip's program is not part of this system. When the user supplies it as
// an 8192-byte file (QUORIX_DSP1_ROM, "dsp1b.rom", "dsp1.rom", "dsp1.bin",
// the same under "firmware/", or beside the path the loader is given), the
// uPD7725 interpreter runs it instruction by instruction at 7.6 MHz, kept in
// step with the master clock. Without a file the chip serves a firmware-free
// mode: the host ports speak the program's command protocol directly and the
// commands $00 $02 $04 $06 $08 $0A $0C $10 $18 $20 $28 $80 are computed in
// 16-bit fixed point; any other command stops that mode with a report.

#include <cstdint>

#include "coproc/coprocessor.h"

// Flags of one accumulator.
struct Upd7725Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

// One host access seen in firmware-free mode.
struct Dsp1HostTraceEntry {
  uint64_t master;  // last_master at the access
  uint8_t value;
  uint8_t write;   // 1 write, 0 read
  uint8_t status;  // rqm << 7 | drs << 4 | drc << 2
  uint8_t phase;
  uint8_t command;
  uint8_t input_bytes;
  uint8_t output_bytes;
};

// What command $02 leaves for the projection commands $06 and $0A.
struct Dsp1Projection {
  int16_t sin_azimuth, cos_azimuth;
  int16_t sin_zenith, cos_zenith;
  // Viewing direction.
  int16_t nx, ny, nz;
  // Point on the screen plane.
  int16_t gx, gy, gz;
  // Screen distance normalised, and as given (used unsigned by $06).
  int16_t screen_coef, screen_exp;
  int16_t screen_distance;
  // Height of the centre of projection, normalised.
  int16_t centre_z_coef, centre_z_exp;
  // Screen distance x cosine of the zenith angle.
  int16_t screen_cos;
  // 1 / cosine of the zenith angle.
  int16_t secant_coef, secant_exp;
  // 1 once $02 has completed.
  uint8_t valid;
};

// Firmware-free protocol phases.
enum Dsp1HlePhase : uint8_t {
  dsp1_phase_idle = 0,
  dsp1_phase_input = 1,
  dsp1_phase_output = 2,
  dsp1_phase_stopped = 3,
};

struct Dsp1 {
  uint32_t program_rom[2048];  // 24-bit instruction words
  uint16_t data_rom[1024];
  uint16_t ram[256];
  uint16_t stack[16];
  uint16_t pc;  // 11 bits
  uint16_t rp;  // 10 bits
  uint16_t dp;  // 8 bits
  uint8_t sp;   // 4 bits
  uint16_t si, so;
  int16_t k, l, m, n;
  int16_t a, b;
  uint16_t tr, trb;
  // Data register shared with the host.
  uint16_t dr;
  // Status register bits (0 or 1): drc 1 is an 8-bit data register, rqm 1 a
  // requested host transfer, drs the first byte of a 16-bit transfer done.
  uint8_t p0, p1, ei, serial_in_bit, serial_out_bit, drc, dma, drs, usf0, usf1, rqm;
  // Serial acknowledges; nothing outside the chip sets them.
  uint8_t siack, soack;
  Upd7725Flags acc_flags_a, acc_flags_b;
  uint32_t firmware_loaded;
  // 1 when no firmware was found (firmware-free mode).
  uint32_t hle_mode;
  // Attempts to run the interpreter without firmware.
  uint32_t missing_warned;
  // 1 while dsp1_sync runs.
  uint32_t in_sync;
  // Master-clock time the chip has been brought to (never goes back).
  uint64_t last_master;
  uint32_t clock_remainder;
  // DSP cycles owed to the interpreter.
  int64_t pending_cycles;
  // Instructions executed (one cycle each).
  uint64_t dsp_cycles;
  uint64_t host_reads, host_writes;
  uint64_t command_histogram[256];
  // Timing trace (QUORIX_DSP1_TIMING_TRACE).
  uint64_t timing_mark;
  uint8_t timing_command;
  uint16_t timing_stage;
  uint16_t timing_words[7];
  uint8_t timing_word_count;
  // Ring of the last host accesses in firmware-free mode.
  Dsp1HostTraceEntry host_trace[32];
  uint64_t host_trace_count;
  Dsp1Projection projection;
  // Firmware-free protocol state.
  uint16_t hle_input[7];
  uint16_t hle_output[4];
  uint8_t hle_phase;
  uint8_t hle_command;
  uint8_t hle_input_words, hle_output_words;
  uint8_t hle_input_bytes, hle_output_bytes;
  // Set by a host write during the output phase.
  uint8_t hle_output_written;
  uint8_t hle_stop_command;
  // Busy countdown in DSP cycles.
  uint32_t hle_busy;
  // Input words of the last command $02.
  uint16_t hle_saved_params[7];
  // Master time of the previous host data access, and whether there was one.
  uint64_t hle_last_access;
  uint8_t hle_accessed;
};

// ---- the chip as the cartridge sees it ----

// The verbs through which the cartridge drives a DSP-1 (coproc/coprocessor.h):
// created with its firmware searched for (dsp1_load_firmware without a
// path); read and write reach the data register at $6000-$6FFF and the status
// register at $7000-$7FFF (address bit 12); run_until is dsp1_sync; no
// interrupt line; released with coprocessor_free.
extern const CoprocessorVerbs dsp1_verbs;

// A new, zero-filled and reset record (no mode chosen yet), or null.
Dsp1* dsp1_create();
// Searches for a firmware file; `path` (may be null) adds its directory to the
// search. A QUORIX_DSP1_ROM that names nothing is said on standard error (the
// names searched by default are passed over silently when absent). Returns 1
// when one was loaded; 0 otherwise, with the firmware-free mode on; 0 for a
// null record.
int dsp1_load_firmware(Dsp1* dsp, const char* path);
// Clears registers, status, flags, the stack and the clocking; in
// firmware-free mode also that mode's state. Keeps the firmware, the mode,
// the counters and the traces. Null does nothing.
void dsp1_reset(Dsp1* dsp);
// select 0: the data register; select 1: the status register's high byte. Null reads 0.
uint8_t dsp1_read(Dsp1* dsp, uint8_t select);
// select 0 writes the data register; status writes are ignored.
void dsp1_write(Dsp1* dsp, uint8_t select, uint8_t value);
// Runs the chip up to master-clock time `now` (earlier times are ignored).
void dsp1_sync(Dsp1* dsp, uint64_t now);

// ---- firmware and interpreter ----

// Reads a firmware file into the record; false (skipped) when there is none
// at the path, silently, or, with a message naming the reason ("[dsp1] <path>
// <reason> - ignoring it, the search goes on"), when it is not a regular file
// (a FIFO or a device is never read), is a symbolic link that points nowhere,
// is not exactly 8192 bytes long or cannot be read.
bool dsp1_read_firmware_file(Dsp1* dsp, const char* path);
// Decodes 8192 firmware bytes in whichever byte order they hold, marks the
// firmware loaded and resets; returns "reversed" (big-endian) or "ares".
const char* dsp1_decode_firmware(Dsp1* dsp, const uint8_t* bytes);
// Executes the instruction at pc and updates the multiplier.
void upd7725_step(Dsp1* dsp);
void upd7725_exec_op(Dsp1* dsp, uint32_t opcode);
void upd7725_exec_jp(Dsp1* dsp, uint32_t opcode);
void upd7725_write_dst(Dsp1* dsp, uint8_t dst, uint16_t value);
// The 16-bit status word built from the status bits.
uint16_t upd7725_status_word(const Dsp1* dsp);
// QUORIX_DSP1_TIMING_TRACE, read once per process.
bool dsp1_timing_trace_enabled();
void dsp1_timing_mark(Dsp1* dsp);

// ---- firmware-free mode ----

// Host data-register access in firmware-free mode.
void dsp1_hle_poll_tick(Dsp1* dsp);
uint8_t dsp1_hle_read_data(Dsp1* dsp);
void dsp1_hle_write_data(Dsp1* dsp, uint8_t value);
// Computes the current command; false when it stopped the mode.
bool dsp1_hle_run_command(Dsp1* dsp);
// Ends an output phase; true when command $0A went on with the next line.
bool dsp1_hle_output_done(Dsp1* dsp);
// Stops the mode for good and reports the last host accesses.
void dsp1_hle_stop(Dsp1* dsp, uint8_t command);
// Busy time after the current command's last input byte, in DSP cycles.
uint32_t dsp1_hle_busy_cycles(const Dsp1* dsp);
// Input and output word counts of a command; false when it is unsupported.
bool dsp1_command_word_counts(uint8_t command, uint8_t* input_words, uint8_t* output_words);
// Computes one command. False when the command is unsupported, the counts do
// not fit it, a buffer is missing, a projection command has no state, or the
// command's own check fails.
bool dsp1_hle_execute(Dsp1Projection* projection, uint8_t command, const uint16_t* input,
                      uint8_t input_count, uint16_t* output, uint8_t output_capacity,
                      uint8_t* output_count);
// Clears the projection state.
void dsp1_hle_init(Dsp1Projection* projection);
// The projection commands on their state: $02 sets the parameters (7 inputs,
// 4 outputs; false for a zenith angle out of range), $06 projects a point (3,
// 3) and $0A gives one screen line's coefficients (1, 4); the last two are
// false before a successful $02.
bool dsp1_projection_parameters(Dsp1Projection* projection, const uint16_t* input, uint16_t* output);
bool dsp1_projection_point(const Dsp1Projection* projection, const uint16_t* input, uint16_t* output);
bool dsp1_projection_line(const Dsp1Projection* projection, const uint16_t* input, uint16_t* output);

// ---- 16-bit fixed-point arithmetic of the firmware-free commands ----

// Sine of the angle's high byte (1/256 turn steps), scaled by 32768.
int16_t dsp1_hle_sine_step(int16_t angle);
// Sine and cosine of an angle in 1/65536 turns, interpolated between steps.
int16_t dsp1_hle_sin(int16_t angle);
int16_t dsp1_hle_cos(int16_t angle);
// 1 / (coefficient x 2^exponent) as coefficient and exponent.
void dsp1_hle_inverse(int16_t coefficient, int16_t exponent, int16_t* out_coefficient,
                      int16_t* out_exponent);
// Shifts out the leading sign bits; the exponent drops by their count.
void dsp1_hle_normalize(int16_t value, int16_t* coefficient, int16_t* exponent);
// Count of leading bits below bit 15 equal to the sign (15 for 0 and -1).
int dsp1_hle_sign_bits(int16_t value);
// The square-root table entry for k (about 4096 x sqrt(k)).
int16_t dsp1_hle_sqrt(int32_t k);
// Normalisation of a 32-bit value to a 16-bit mantissa and its shift count.
void dsp1_hle_wide_normalize(int32_t value, int16_t* mantissa, int* count);
// c x 2^exponent as the commands scale it: saturating up, truncating down.
int16_t dsp1_hle_scale(int16_t coefficient, int exponent);
