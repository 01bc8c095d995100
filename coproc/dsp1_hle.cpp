// DSP-1 firmware-free mode: the host command protocol, busy times, the host
// access trace and the stop report.
#include <cstdio>
#include <cstring>

#include "coproc/dsp1.h"

namespace {

// Each row gives a command byte, the number of 16-bit words the host writes after it, and the
// number of words it reads back.
struct WordCounts {
  uint8_t command, input_words, output_words;
};

// dsp1_command_word_counts scans this table in order. A command byte that is not listed stops the
// firmware-free mode. $80 takes no input words, so writing it runs the command at once.
constexpr WordCounts kWordCounts[] = {
    {0x00, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2}, {0x0A, 1, 4},
    {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x20, 2, 1}, {0x28, 3, 1}, {0x80, 0, 0},
};

// DSP cycles of $0A's next line, of the end of an output, and of each byte handshake.
constexpr uint32_t kNextLineBusy = 121;
// Set when the last byte of an output has been moved and the command returns to idle, rather than
// going on to another line.
constexpr uint32_t kOutputEndBusy = 3;
constexpr uint32_t kByteBusy = 2;
// A host access that sees no master time pass counts as this many cycles.
constexpr uint32_t kPollTick = 6;

// Entries go into a 32-slot ring indexed by the low five bits of the running count, so access n
// and access n+32 share a slot. The status byte packs rqm into bit 7, drs into bit 4 and drc into
// bit 2.
void trace_access(Dsp1* dsp, uint8_t value, uint8_t write) {
  Dsp1HostTraceEntry& e = dsp->host_trace[dsp->host_trace_count & 31];
  e.master = dsp->last_master;
  e.value = value;
  e.write = write;
  e.status = static_cast<uint8_t>(dsp->rqm << 7 | dsp->drs << 4 | dsp->drc << 2);
  e.phase = dsp->hle_phase;
  e.command = dsp->hle_command;
  e.input_bytes = dsp->hle_input_bytes;
  e.output_bytes = dsp->hle_output_bytes;
  ++dsp->host_trace_count;
}

// An even byte index picks the low byte and an odd one the high byte, so words move low byte
// first. For $1234, k=0 gives $34 and k=1 gives $12.
inline uint8_t byte_of(uint16_t word, unsigned k) {
  return static_cast<uint8_t>((k & 1) != 0 ? word >> 8 : word);
}

inline bool stopped(const Dsp1* dsp) { return dsp->hle_phase == dsp1_phase_stopped; }

// Busy time of $06, which depends on the parameters of the last $02.
uint32_t projection_busy(const Dsp1* dsp) {
  // The cycle count comes from comparing saved $02 parameters 0 and 5, and the current inputs 0
  // and 1, with fixed values. Any combination not listed gives 338. Example: s0=$0800 and i1=$0B10
  // give 334.
  const uint16_t s0 = dsp->hle_saved_params[0];
  const uint16_t s5 = dsp->hle_saved_params[5];
  const uint16_t i0 = dsp->hle_input[0];
  const uint16_t i1 = dsp->hle_input[1];
  if (s0 == 0x0800) return i1 >= 0x0B10 ? 334 : 336;
  if (s0 != 0x0EE0) return 338;
  if (i0 <= 0x0430) return s5 == 0x00C0 ? 327 : s5 == 0x8000 ? 339 : 334;
  if (i0 == 0x0E60) {
    if (s5 == 0x00C0) return (i1 & 0x80) != 0 ? 351 : 353;
    return s5 == 0x8000 ? 353 : 356;
  }
  if (i0 == 0x0EE0) {
    if (s5 == 0x00C0) {
      if (i1 == 0x0BD0 || i1 == 0x0B10) return 346;
      return i1 == 0x0A50 ? 342 : 344;
    }
    if (s5 == 0x8000) return 321;
    return i1 == 0x0BD0 ? 298 : 338;
  }
  return 338;
}

}  // namespace

// Either out-pointer may be null to skip that count. For an unknown command it returns false and
// writes neither.
bool dsp1_command_word_counts(uint8_t command, uint8_t* input_words, uint8_t* output_words) {
  for (const WordCounts& c : kWordCounts) {
    if (c.command != command) continue;
    if (input_words != nullptr) *input_words = c.input_words;
    if (output_words != nullptr) *output_words = c.output_words;
    return true;
  }
  return false;
}

// The busy time after the last input byte. $02 and $06 depend on their inputs, and any unlisted
// command, such as $80, gets 2.
uint32_t dsp1_hle_busy_cycles(const Dsp1* dsp) {
  switch (dsp->hle_command) {
    case 0x00:
    case 0x04:
    case 0x0C:
    case 0x20: return 4;
    case 0x08:
    case 0x18: return 6;
    case 0x0A: return 130;
    case 0x10: return 40;
    case 0x28: return 65;
    case 0x02: {
      const uint16_t i0 = dsp->hle_input[0];
      if (i0 == 0x0880) return 529;
      if (i0 == 0x0800) return 483;
      if (i0 == 0x0EE0) {
        const uint16_t i5 = dsp->hle_input[5];
        return i5 == 0x8000 ? 505 : i5 == 0x00C0 ? 517 : 521;
      }
      return 503;
    }
    case 0x06: return projection_busy(dsp);
    default: return 2;
  }
}

// A host access made while the master clock has not moved since the previous access counts as
// kPollTick DSP cycles of hle_busy. rqm rises once hle_busy runs out. Example: 10 drops to 4, and
// the next repeat clears it and sets rqm. The first access only records the time.
void dsp1_hle_poll_tick(Dsp1* dsp) {
  if (dsp->hle_accessed != 0 && dsp->hle_last_access == dsp->last_master && dsp->hle_busy != 0) {
    if (dsp->hle_busy <= kPollTick) {
      dsp->hle_busy = 0;
      dsp->rqm = 1;
    } else {
      dsp->hle_busy -= kPollTick;
    }
  }
  dsp->hle_last_access = dsp->last_master;
  dsp->hle_accessed = 1;
}

// Returns 0 outside the output phase or while rqm is low, but every read is traced.
uint8_t dsp1_hle_read_data(Dsp1* dsp) {
  uint8_t value = 0;
  if (dsp->hle_phase == dsp1_phase_output && dsp->rqm == 1) {
    const unsigned k = dsp->hle_output_bytes;
    // The word index is masked to 0..3, matching the four output words handed to dsp1_hle_execute.
    value = byte_of(dsp->hle_output[(k >> 1) & 3], k);
    const unsigned next = k + 1;
    dsp->hle_output_bytes = static_cast<uint8_t>(next);
    dsp->drs = next & 1;
    // rqm only drops after a word's second byte. With 2 output words, reads 1 and 3 keep rqm up,
    // read 2 starts a kByteBusy wait, and read 4 ends the output.
    if ((next & 1) == 0) {
      if (next == 2u * dsp->hle_output_words) {
        // For $0A this may rerun the command for the next line, hence the longer wait. The stop
        // check is needed because a failed rerun stops the mode, and the stop's rqm 0 and hle_busy
        // 0 must stand.
        const bool next_line = dsp1_hle_output_done(dsp);
        if (!stopped(dsp)) {
          dsp->rqm = 0;
          dsp->hle_busy = next_line ? kNextLineBusy : kOutputEndBusy;
        }
      } else {
        dsp->hle_busy = kByteBusy;
        dsp->rqm = 0;
      }
    }
  }
  trace_access(dsp, value, 0);
  return value;
}

void dsp1_hle_write_data(Dsp1* dsp, uint8_t value) {
  // Traced before any change, so the entry shows the state the byte found.
  trace_access(dsp, value, 1);
  switch (dsp->hle_phase) {
    case dsp1_phase_idle: {
      // Every command byte is counted, including those that then stop the mode.
      ++dsp->command_histogram[value];
      dsp->hle_command = value;
      uint8_t inputs = 0;
      uint8_t outputs = 0;
      if (!dsp1_command_word_counts(value, &inputs, &outputs)) {
        dsp1_hle_stop(dsp, value);
        return;
      }
      dsp->hle_input_words = inputs;
      dsp->hle_output_words = outputs;
      dsp->hle_input_bytes = dsp->hle_output_bytes = 0;
      dsp->hle_output_written = 0;
      // Each input byte keeps the other half of its word, so stale words from the previous command
      // must be cleared first.
      std::memset(dsp->hle_input, 0, sizeof dsp->hle_input);
      // On success run_command has raised rqm. It is lowered again here so the host waits
      // kByteBusy cycles even for a command without input.
      if (inputs == 0) {
        if (dsp1_hle_run_command(dsp)) {
          dsp->rqm = 0;
          dsp->hle_busy = kByteBusy;
        }
        return;
      }
      dsp->hle_phase = dsp1_phase_input;
      dsp->drc = 0;
      dsp->drs = 0;
      dsp->rqm = 0;
      dsp->hle_busy = kByteBusy;
      return;
    }
    case dsp1_phase_input: {
      const unsigned k = dsp->hle_input_bytes;
      // Byte k fills word k/2 modulo 7, with odd bytes going into the high half. Writing $34 then
      // $12 gives $1234.
      uint16_t& word = dsp->hle_input[(k >> 1) % 7];
      word = (k & 1) != 0 ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
                          : static_cast<uint16_t>((word & 0xFF00) | value);
      const unsigned next = k + 1;
      dsp->hle_input_bytes = static_cast<uint8_t>(next);
      dsp->drs = next & 1;
      // After the last byte the command runs and its busy time applies. If the run fails, the stop
      // has already set rqm and hle_busy to 0.
      if (next == 2u * dsp->hle_input_words) {
        if (dsp1_hle_run_command(dsp)) {
          dsp->hle_busy = dsp1_hle_busy_cycles(dsp);
          dsp->rqm = 0;
        }
      } else if ((next & 1) == 0) {
        dsp->rqm = 0;
        dsp->hle_busy = kByteBusy;
      }
      return;
    }
    case dsp1_phase_output: {
      // A host write during output is counted as an output byte and its value is ignored. Marking
      // it here blocks the $0A next-line continuation in dsp1_hle_output_done.
      dsp->hle_output_written = 1;
      const unsigned next = dsp->hle_output_bytes + 1u;
      dsp->hle_output_bytes = static_cast<uint8_t>(next);
      dsp->drs = next & 1;
      if (next == 2u * dsp->hle_output_words) {
        dsp1_hle_output_done(dsp);
        if (!stopped(dsp)) {
          dsp->hle_busy = kOutputEndBusy;
          dsp->rqm = 0;
        }
      } else if ((next & 1) == 0) {
        dsp->rqm = 0;
        dsp->hle_busy = kByteBusy;
      }
      return;
    }
    default:
      return;
  }
}

// Input from $02 is saved for projection_busy. The output capacity passed is 4 words, and the
// count returned becomes hle_output_words. A command with no output goes straight back to idle
// with drc 1.
bool dsp1_hle_run_command(Dsp1* dsp) {
  if (dsp->hle_command == 0x02) std::memcpy(dsp->hle_saved_params, dsp->hle_input, sizeof dsp->hle_saved_params);
  uint8_t count = 0;
  if (!dsp1_hle_execute(&dsp->projection, dsp->hle_command, dsp->hle_input, dsp->hle_input_words,
                        dsp->hle_output, 4, &count)) {
    dsp1_hle_stop(dsp, dsp->hle_command);
    return false;
  }
  dsp->hle_output_words = count;
  dsp->hle_output_bytes = 0;
  dsp->hle_output_written = 0;
  dsp->drs = 0;
  dsp->rqm = 1;
  if (count == 0) {
    dsp->hle_phase = dsp1_phase_idle;
    dsp->hle_command = 0;
    dsp->hle_input_words = dsp->hle_output_words = 0;
    dsp->hle_input_bytes = 0;
    dsp->drc = 1;
  } else {
    dsp->hle_phase = dsp1_phase_output;
    dsp->drc = 0;
  }
  return true;
}

bool dsp1_hle_output_done(Dsp1* dsp) {
  // Returns true only when $0A continues with another line. Otherwise it resets to idle like
  // run_command's no-output case.
  if (dsp->hle_command == 0x0A && dsp->hle_output_written == 0) {
    // Reading on without a write asks for the next screen line.
    ++dsp->hle_input[0];
    // The result is ignored here. A failure leaves the stopped phase, which both callers check.
    dsp1_hle_run_command(dsp);
    return true;
  }
  dsp->hle_phase = dsp1_phase_idle;
  dsp->hle_command = 0;
  dsp->hle_input_words = dsp->hle_output_words = 0;
  dsp->hle_input_bytes = dsp->hle_output_bytes = 0;
  dsp->hle_output_written = 0;
  dsp->drc = 1;
  dsp->drs = 0;
  dsp->rqm = 1;
  return false;
}

// Once stopped, read_data returns 0 and write_data ignores every byte. The loop prints the newest
// min(count, 32) entries, oldest first. Example: a count of 40 prints accesses 8..39, from slots
// 8..31 and then 0..7.
void dsp1_hle_stop(Dsp1* dsp, uint8_t command) {
  dsp->hle_phase = dsp1_phase_stopped;
  dsp->hle_stop_command = command;
  dsp->drc = 1;
  dsp->drs = 0;
  dsp->rqm = 0;
  // No countdown left over from before the stop may raise rqm again.
  dsp->hle_busy = 0;
  const uint64_t shown = dsp->host_trace_count < 32 ? dsp->host_trace_count : 32;
  for (uint64_t i = dsp->host_trace_count - shown; i < dsp->host_trace_count; ++i) {
    const Dsp1HostTraceEntry& e = dsp->host_trace[i & 31];
    std::fprintf(stderr,
                 "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                 static_cast<unsigned long long>(e.master), e.write != 0 ? 'W' : 'R', e.value, e.status,
                 static_cast<unsigned>(e.phase), e.command, static_cast<unsigned>(e.input_bytes),
                 static_cast<unsigned>(e.output_bytes));
  }
  std::fprintf(stderr,
               "[dsp1] HLE stopped on unsupported or invalid command %02x; provide DSP-1 firmware to continue\n",
               command);
}
