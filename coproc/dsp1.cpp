// DSP-1 record: creation, reset, the host ports, clocking and the timing
// trace, and the verbs through which the cartridge drives it.
#include "coproc/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The chip runs at 7.6 MHz against the console's 21.477272 MHz master clock.
constexpr uint64_t kDspRate = 7600000;
// Each master cycle is worth 7600000/21477272 DSP cycles, a little over a third of one; dsp1_sync
// carries the leftover fraction in clock_remainder, so no time is lost across calls.
constexpr uint64_t kMasterRate = 21477272;
// A synchronisation runs at most the owed cycles plus this many instructions.
constexpr int64_t kSyncAllowance = 4096;

// One guard message for the whole process.
bool sync_guard_reported = false;

// These byte helpers serve the 16-bit data register, which the host moves one byte at a time, low
// byte first.
uint8_t low_byte(uint16_t v) { return static_cast<uint8_t>(v); }
uint8_t high_byte(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint16_t with_low(uint16_t v, uint8_t b) { return static_cast<uint16_t>((v & 0xFF00) | b); }
uint16_t with_high(uint16_t v, uint8_t b) { return static_cast<uint16_t>((v & 0x00FF) | (b << 8)); }

// Prints the timing lines when the interpreter raises rqm.
void write_timing_trace(const Dsp1* dsp) {
  // The elapsed count is in DSP cycles since the last host transfer that dsp1_timing_mark
  // recorded; timing_mark only moves while tracing is on.
  const unsigned long long elapsed = static_cast<unsigned long long>(dsp->dsp_cycles - dsp->timing_mark);
  std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", dsp->timing_command,
               static_cast<unsigned>(dsp->timing_stage), elapsed);
  uint8_t inputs = 0;
  uint8_t outputs = 0;
  if (!dsp1_command_word_counts(dsp->timing_command, &inputs, &outputs)) return;
  // The stage is 1 after the command byte and rises by one for each input word, so it equals
  // inputs + 1 only once the last input has arrived. The elapsed count is then the command's
  // compute time: a command with 2 inputs prints its compute line at stage 3. Output reads raise
  // the stage further, so later rqm edges print no compute line.
  if (dsp->timing_stage != inputs + 1u) return;
  std::fprintf(stderr, "[dsp1-compute] command=%02x input=", dsp->timing_command);
  for (uint8_t i = 0; i < dsp->timing_word_count; ++i)
    std::fprintf(stderr, "%s%04x", i == 0 ? "" : ",", static_cast<unsigned>(dsp->timing_words[i]));
  std::fprintf(stderr, " dsp_cycles=%llu\n", elapsed);
}

// Runs owed cycles on the interpreter.
void run_interpreter(Dsp1* dsp) {
  dsp->in_sync = 1;
  // in_sync stays 1 for the whole run, so a dsp1_sync reached meanwhile returns at once; the
  // budget is the owed cycles plus kSyncAllowance instructions.
  int64_t allowance = dsp->pending_cycles + kSyncAllowance;
  while (true) {
    if (allowance == 0) break;
    --allowance;
    if (dsp->firmware_loaded == 0) {
      // Without firmware nothing can run: only the first attempt warns, and the owed cycles are
      // dropped so they do not pile up.
      if (dsp->missing_warned++ == 0)
        std::fprintf(stderr,
                     "[dsp1] firmware missing; DSP-1 will not execute. Set QUORIX_DSP1_ROM or place "
                     "dsp1b.rom/dsp1.rom nearby.\n");
      dsp->pending_cycles = 0;
      break;
    }
    const uint8_t rqm_before = dsp->rqm;
    upd7725_step(dsp);
    // The timing trace is triggered only by a 0-to-1 edge of rqm, which is the firmware requesting
    // a host transfer.
    if (rqm_before == 0 && dsp->rqm == 1 && dsp1_timing_trace_enabled()) write_timing_trace(dsp);
    if (--dsp->pending_cycles <= 0) break;
  }
  // When the allowance is used up, the remaining owed cycles are discarded, and the message
  // appears once per process through sync_guard_reported.
  if (allowance == 0) {
    if (!sync_guard_reported) {
      sync_guard_reported = true;
      std::fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
    }
    dsp->pending_cycles = 0;
  }
  dsp->in_sync = 0;
}

// Data register reads and writes when the firmware talks to the host.
uint8_t firmware_read_data(Dsp1* dsp) {
  // With drc 1 the register is 8 bits wide, so one read ends the request. In 16-bit mode the first
  // read returns the low byte and sets drs; the second returns the high byte, clears rqm and drs,
  // and marks a timing stage.
  if (dsp->drc == 1) {
    dsp->rqm = 0;
    return low_byte(dsp->dr);
  }
  if (dsp->drs == 0) {
    dsp->drs = 1;
    return low_byte(dsp->dr);
  }
  dsp->rqm = 0;
  dsp->drs = 0;
  dsp1_timing_mark(dsp);
  return high_byte(dsp->dr);
}

void firmware_write_data(Dsp1* dsp, uint8_t value) {
  if (dsp->drc == 1) {
    // A byte written in 8-bit mode while a transfer is requested starts a new command: it is
    // tallied in the histogram and restarts the trace's stage and word count.
    if (dsp->rqm == 1) {
      ++dsp->command_histogram[value];
      dsp->timing_command = value;
      dsp->timing_stage = 0;
      dsp->timing_word_count = 0;
    }
    dsp->dr = with_low(dsp->dr, value);
    dsp->rqm = 0;
    dsp1_timing_mark(dsp);
    return;
  }
  // 16-bit writes arrive low byte first. Only the second byte completes the word and ends the
  // request, and while tracing the word is kept as one of at most 7 input words.
  if (dsp->drs == 0) {
    dsp->dr = with_low(dsp->dr, value);
    dsp->drs = 1;
    return;
  }
  dsp->dr = with_high(dsp->dr, value);
  dsp->rqm = 0;
  dsp->drs = 0;
  if (dsp1_timing_trace_enabled() && dsp->timing_word_count < 7)
    dsp->timing_words[dsp->timing_word_count++] = dsp->dr;
  dsp1_timing_mark(dsp);
}

}  // namespace

Dsp1* dsp1_create() {
  // calloc leaves hle_mode at 0, so the reset skips the firmware-free state, and no mode is chosen
  // until dsp1_load_firmware runs.
  Dsp1* dsp = static_cast<Dsp1*>(std::calloc(1, sizeof(Dsp1)));
  if (dsp == nullptr) return nullptr;
  dsp1_reset(dsp);
  return dsp;
}

void dsp1_reset(Dsp1* dsp) {
  if (dsp == nullptr) return;
  std::memset(dsp->stack, 0, sizeof dsp->stack);
  dsp->pc = dsp->rp = dsp->dp = 0;
  dsp->sp = 0;
  dsp->si = dsp->so = 0;
  dsp->k = dsp->l = dsp->m = dsp->n = 0;
  dsp->a = dsp->b = 0;
  dsp->tr = dsp->trb = 0;
  dsp->dr = 0;
  dsp->p0 = dsp->p1 = dsp->ei = dsp->serial_in_bit = dsp->serial_out_bit = 0;
  dsp->drc = dsp->dma = dsp->drs = dsp->usf0 = dsp->usf1 = dsp->rqm = 0;
  dsp->siack = dsp->soack = 0;
  dsp->acc_flags_a = Upd7725Flags{};
  dsp->acc_flags_b = Upd7725Flags{};
  dsp->pending_cycles = 0;
  dsp->clock_remainder = 0;
  dsp->last_master = 0;
  // Firmware-free mode starts ready for a command byte: the register is 8 bits wide (drc 1) and a
  // request is pending (rqm 1), so the host can write the command at once.
  if (dsp->hle_mode != 0) {
    std::memset(dsp->hle_input, 0, sizeof dsp->hle_input);
    std::memset(dsp->hle_output, 0, sizeof dsp->hle_output);
    dsp->hle_phase = dsp1_phase_idle;
    dsp->hle_command = 0;
    dsp->hle_input_words = dsp->hle_output_words = 0;
    dsp->hle_input_bytes = dsp->hle_output_bytes = 0;
    dsp->hle_output_written = 0;
    dsp->hle_stop_command = 0;
    dsp->hle_busy = 0;
    std::memset(dsp->hle_saved_params, 0, sizeof dsp->hle_saved_params);
    dsp->hle_last_access = 0;
    dsp->hle_accessed = 0;
    dsp1_hle_init(&dsp->projection);
    dsp->drc = 1;
    dsp->drs = 0;
    dsp->rqm = 1;
  }
}

uint8_t dsp1_read(Dsp1* dsp, uint8_t select) {
  if (dsp == nullptr) return 0;
  ++dsp->host_reads;
  if (select != 0) return high_byte(upd7725_status_word(dsp));
  if (dsp->hle_mode != 0) {
    dsp1_hle_poll_tick(dsp);
    return dsp1_hle_read_data(dsp);
  }
  return firmware_read_data(dsp);
}

void dsp1_write(Dsp1* dsp, uint8_t select, uint8_t value) {
  // Status writes return before counting, so host_writes counts data writes only.
  if (dsp == nullptr || select != 0) return;
  ++dsp->host_writes;
  if (dsp->hle_mode != 0) {
    dsp1_hle_poll_tick(dsp);
    dsp1_hle_write_data(dsp, value);
    return;
  }
  firmware_write_data(dsp, value);
}

void dsp1_sync(Dsp1* dsp, uint64_t now) {
  if (dsp == nullptr || dsp->in_sync != 0) return;
  const uint64_t last = dsp->last_master;
  // A clock that goes back is not counted again when it catches up.
  if (now <= last) return;
  dsp->last_master = now;
  // Elapsed master cycles become DSP cycles with the carried remainder. For example, 3 master
  // cycles from a remainder of 0 give t = 22800000, d = 1 and a new remainder of 1322728.
  const uint64_t t = (now - last) * kDspRate + dsp->clock_remainder;
  const uint64_t d = t / kMasterRate;
  dsp->clock_remainder = static_cast<uint32_t>(t % kMasterRate);
  // Firmware-free mode has no interpreter: the DSP cycles only count down the last command's busy
  // time, and rqm rises once that time is used up.
  if (dsp->hle_mode != 0) {
    if (dsp->hle_busy != 0) {
      if (d >= dsp->hle_busy) {
        dsp->hle_busy = 0;
        dsp->rqm = 1;
      } else {
        dsp->hle_busy -= static_cast<uint32_t>(d);
      }
    }
    return;
  }
  dsp->pending_cycles += static_cast<int64_t>(d);
  // The owed balance builds up across calls, and a balance not above zero runs nothing.
  if (dsp->pending_cycles <= 0) return;
  run_interpreter(dsp);
}

bool dsp1_timing_trace_enabled() {
  // The result is cached after the first call, and only a value beginning with '1' turns the trace
  // on.
  static int enabled = -1;
  if (enabled < 0) {
    const char* env = std::getenv("QUORIX_DSP1_TIMING_TRACE");
    enabled = env != nullptr && env[0] == '1' ? 1 : 0;
  }
  return enabled == 1;
}

void dsp1_timing_mark(Dsp1* dsp) {
  if (!dsp1_timing_trace_enabled()) return;
  ++dsp->timing_stage;
  dsp->timing_mark = dsp->dsp_cycles;
}

// ---- the cartridge's verbs ----

namespace {

Dsp1* as_dsp1(void* chip) { return static_cast<Dsp1*>(chip); }

// The DSP-1 works on its own memories only; the cartridge's are not its.
void* verb_create(uint8_t*, uint32_t, uint8_t*, uint32_t) {
  Dsp1* dsp = dsp1_create();
  // No path hint is given. When no file is found, the record is still returned, in firmware-free
  // mode.
  if (dsp != nullptr) dsp1_load_firmware(dsp, nullptr);
  return dsp;
}

void verb_reset(void* chip) { dsp1_reset(as_dsp1(chip)); }

// Address bit 12 selects the register: $6000-$6FFF data, $7000-$7FFF status.
uint8_t verb_read(void* chip, uint8_t, uint16_t addr) {
  // For example, $6000-$6FFF has bit 12 clear and reaches the data register, while $7000-$7FFF has
  // it set and reaches the status register. The bank argument is ignored.
  return dsp1_read(as_dsp1(chip), static_cast<uint8_t>((addr >> 12) & 1));
}

void verb_write(void* chip, uint8_t, uint16_t addr, uint8_t value) {
  dsp1_write(as_dsp1(chip), static_cast<uint8_t>((addr >> 12) & 1), value);
}

void verb_run_until(void* chip, uint64_t now, uint32_t) { dsp1_sync(as_dsp1(chip), now); }

// The DSP-1 has no interrupt line toward the S-CPU.
bool verb_irq_line(const void*) { return false; }

}  // namespace

const CoprocessorVerbs dsp1_verbs = {
    "DSP-1", verb_create, verb_reset, verb_read, verb_write, verb_run_until, verb_irq_line, coprocessor_free,
};
