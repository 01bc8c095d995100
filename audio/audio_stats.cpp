// Audio statistics: the event and sample rings, the counters, the
// once-a-second records and the statistics line.
#include "audio/audio_stats.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "diag/diag_file.h"
#include "files/path_file.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

// The recorder starts with no open drop run and the statistics mode undecided (-1), so the first
// per-second tick reads QUORIX_AUDIO_STATS. constinit forces this to be constant initialization,
// done before any dynamic initializer could call a hook.
constinit AudioRecorder audio_recorder = [] {
  AudioRecorder r{};
  r.drop_run_event = kAudioNoEvent;
  r.stats_mode = -1;
  return r;
}();

// Each ring is written at its count masked by its power-of-two size, so once the count passes the
// size the oldest entries are overwritten.
AudioSamplePair audio_sample_ring[kAudioSampleRingSize];
AudioEvent audio_event_ring[kAudioEventRingSize];
AudioSecondRecord audio_second_ring[kAudioSecondRingSize];

namespace {

// audiodiag_set_clock can replace the clock and the reading spacing. A null frame_source makes
// port events record frame 0.
uint64_t (*recorder_clock)() = host_ms;
const int32_t* frame_source = nullptr;
uint32_t recorder_clock_samples = kAudioClockSamples;
// The statistics file, when QUORIX_AUDIO_STATS names one.
DiagFile stats_out = {"[audio]", "audio statistics file", nullptr, false, {}};

// The mask works only because kAudioEventRingSize is a power of two; event_count & kEventMask is
// the slot of the next event.
constexpr uint64_t kEventMask = kAudioEventRingSize - 1;

// Fills the slot at event_count and then advances the count, stamping the event with the samples
// produced so far and the current audio phase (truncated to eight bits).
void push_event(uint8_t kind, uint8_t port_or_reg, uint8_t value, uint32_t argument) {
  AudioRecorder& r = audio_recorder;
  AudioEvent& e = audio_event_ring[r.event_count & kEventMask];
  e.sample_index = r.produced;
  e.argument = argument;
  e.kind = kind;
  e.port_or_reg = port_or_reg;
  e.value = value;
  e.phase = static_cast<uint8_t>(r.audio_phase);
  r.event_count += 1;
}

// Reads through the machine's pointer at every port event, so the pointer must stay valid until it
// is replaced with null; a negative counter reads as a large unsigned number.
uint32_t frame_number() { return frame_source != nullptr ? static_cast<uint32_t>(*frame_source) : 0; }

// Keeps count, sum of squares and largest magnitude, from which a root-mean-square follows; d =
// -0.5 adds 0.25 to the sum and raises largest to 0.5 if it was below.
void diff_add(AudioDiffStat& s, double d) {
  s.count += 1;
  s.sum_squares += d * d;
  const double m = std::fabs(d);
  if (m > s.largest) s.largest = m;
}

// Stops the statistics line after a failed write to its file (said once
// on standard error with the path and the reason); the run goes on.
void stats_wrote(bool ok) {
  AudioRecorder& r = audio_recorder;
  // Standard error is never checked further; for the file, a false result from diag_file_wrote
  // drops the pointer and sets the mode to 0, so later ticks write nothing.
  if (r.stats_file == stderr || diag_file_wrote(&stats_out, ok)) return;
  r.stats_file = nullptr;
  r.stats_mode = 0;
}

// Decides once per run where the statistics line goes. A file that cannot
// be opened is said on standard error, and the line is off.
void decide_stats_mode() {
  AudioRecorder& r = audio_recorder;
  // The mode leaves -1 first, so every early return below leaves the line off and the decision is
  // never made again in the run.
  r.stats_mode = 0;
  const char* v = path_file_env("QUORIX_AUDIO_STATS");
  // Unset, empty or "0" means off, "1" means standard error, and any other value is a path opened
  // for appending.
  if (v == nullptr || v[0] == '\0' || std::strcmp(v, "0") == 0) return;
  if (std::strcmp(v, "1") == 0) {
    r.stats_file = stderr;
  } else {
    if (!diag_file_open(&stats_out, v, "a")) return;
    r.stats_file = stats_out.file;
  }
  r.stats_mode = 1;
  // The header names the twelve fields in the order write_stats_line prints them.
  stats_wrote(std::fputs(
                  "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
                  "occupancy hiwater prod_cpu prod_audio\n",
                  r.stats_file) >= 0);
}

void write_stats_line(uint32_t occupancy) {
  const AudioRecorder& r = audio_recorder;
  // The 64-bit counters are cast to unsigned long long to match %llu on every platform; occupancy
  // and hiwater are 32-bit and printed with %u.
  const int n = std::fprintf(r.stats_file, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu\n",
                             static_cast<unsigned long long>(recorder_clock()),
                             static_cast<unsigned long long>(r.produced),
                             static_cast<unsigned long long>(r.consumed),
                             static_cast<unsigned long long>(r.dropped),
                             static_cast<unsigned long long>(r.dropped_audible),
                             static_cast<unsigned long long>(r.drop_runs),
                             static_cast<unsigned long long>(r.underflows),
                             static_cast<unsigned long long>(r.consume_calls), static_cast<unsigned>(occupancy),
                             static_cast<unsigned>(r.hiwater), static_cast<unsigned long long>(r.prod_cpu),
                             static_cast<unsigned long long>(r.prod_audio));
  stats_wrote(n >= 0);
  // The flush depends on the mode being still 1, so a failed print that cleared stats_file is not
  // followed by fflush on a null pointer, which would flush every open stream.
  if (r.stats_mode == 1) stats_wrote(std::fflush(r.stats_file) == 0);
}

// The once-a-second part of a sample: per-second record, mode decision, line.
void second_tick(uint64_t now, uint32_t occupancy) {
  AudioRecorder& r = audio_recorder;
  r.last_second_ms = now;
  r.second_started = 1;
  // The per-second ring holds 4096 records; the 4097th overwrites the first.
  AudioSecondRecord& rec = audio_second_ring[r.second_count & (kAudioSecondRingSize - 1)];
  rec.ms = now;
  rec.produced = r.produced;
  rec.dropped = r.dropped;
  rec.consumed = r.consumed;
  rec.occupancy = occupancy;
  r.second_count += 1;
  // The environment is read at the first tick, which is the first produced sample, not at startup.
  if (r.stats_mode < 0) decide_stats_mode();
  if (r.stats_mode == 1) write_stats_line(occupancy);
}

}  // namespace

uint64_t host_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void audiodiag_note_sample(int16_t left, int16_t right, bool dropped, uint32_t occupancy) {
  AudioRecorder& r = audio_recorder;
  AudioSamplePair& s = audio_sample_ring[r.produced & (kAudioSampleRingSize - 1)];
  s.left = left;
  s.right = right;
  if (dropped) {
    // A run stays open until a clean sample, a consume or an S-DSP write closes it, and while its
    // event is at most a ring's length old and so not yet overwritten. Further drops then raise
    // its argument instead of pushing a new event: four dropped samples in a row give one event
    // with argument 4 and add 1 to drop_runs.
    if (r.drop_run_event != kAudioNoEvent && r.event_count - r.drop_run_event <= kAudioEventRingSize) {
      audio_event_ring[r.drop_run_event & kEventMask].argument += 1;
    } else {
      r.drop_run_event = r.event_count;
      push_event(kAudioEventDropRun, 0, 0, 1);
      r.drop_runs += 1;
    }
    r.dropped += 1;
    // A drop counts as audible when either channel lies outside -256..256; left 300 with right 0
    // counts, left 256 does not.
    if (left < -256 || left > 256 || right < -256 || right > 256) r.dropped_audible += 1;
  } else {
    r.drop_run_event = kAudioNoEvent;
  }
  r.produced += 1;
  // Phase 1 counts into prod_cpu and phase 2 into prod_audio; any other phase counts only in
  // produced.
  if (r.audio_phase == 1) {
    r.prod_cpu += 1;
  } else if (r.audio_phase == 2) {
    r.prod_audio += 1;
  }
  if (occupancy > r.hiwater) r.hiwater = occupancy;
  r.occupancy = occupancy;
  // The first sample of the run always makes a record; then one a second,
  // noticed at the first clock reading after the second has passed.
  if (r.second_started && ++r.clock_wait < recorder_clock_samples) return;
  // The wait restarts at every reading, whether or not a second has passed, so the clock is read
  // once per recorder_clock_samples samples.
  r.clock_wait = 0;
  const uint64_t now = recorder_clock();
  if (r.second_started && now - r.last_second_ms < 1000) return;
  second_tick(now, occupancy);
}

// Counts the call, adds the frames to consumed, keeps the largest single consume and pushes an
// event whose argument is the frames left in the ring; it also closes any drop run.
void audiodiag_note_consume(uint32_t frames, uint32_t frames_left) {
  AudioRecorder& r = audio_recorder;
  r.consume_calls += 1;
  r.occupancy = frames_left;
  r.drop_run_event = kAudioNoEvent;
  push_event(kAudioEventConsume, 0, 0, frames_left);
  r.consumed += frames;
  if (frames > r.max_consume) r.max_consume = frames;
}

// Underflows are counted and update occupancy but push no event.
void audiodiag_note_underflow(uint32_t available) {
  audio_recorder.underflows += 1;
  audio_recorder.occupancy = available;
}

void audiodiag_note_dsp_write(uint8_t reg, uint8_t value) {
  AudioRecorder& r = audio_recorder;
  r.dsp_writes += 1;
  r.drop_run_event = kAudioNoEvent;
  push_event(kAudioEventDspWrite, reg, value, 0);
  // Writes of a nonzero value to register 0x4C are also counted in kon_writes.
  if (reg == 0x4C && value != 0) r.kon_writes += 1;
}

void audiodiag_note_cpu_port_write(uint8_t port, uint8_t value) {
  audio_recorder.cpu_port_writes += 1;
  // Every CPU-side write pushes an event carrying the frame number, unlike the reads, which are
  // filtered.
  push_event(kAudioEventCpuPortWrite, port & 3, value, frame_number());
}

void audiodiag_note_port_applied(uint8_t port, uint8_t value) {
  AudioRecorder& r = audio_recorder;
  const unsigned p = port & 3u;
  // A nonzero value applied while an earlier nonzero one at the same port is still unread by the
  // SPC side counts as an overwrite: applying 5, then 7 before any SPC read, adds 1. Applying 0
  // never leaves a value pending.
  if (r.applied_pending[p]) r.port_overwrites[p] += 1;
  r.applied_since_spc_read[p] = 1;
  r.applied_pending[p] = value != 0;
  push_event(kAudioEventPortApplied, static_cast<uint8_t>(p), value, frame_number());
}

void audiodiag_note_spc_port_read(uint8_t port, uint8_t value) {
  AudioRecorder& r = audio_recorder;
  const unsigned p = port & 3u;
  r.spc_port_reads += 1;
  r.applied_pending[p] = 0;
  // Every read is counted and clears the pending value, but an event is pushed only when the value
  // changed or a write was applied since the last noted read, so a polling loop adds a single
  // event.
  if (value == r.last_spc_read[p] && !r.applied_since_spc_read[p]) return;
  r.spc_port_reads_noted += 1;
  r.applied_since_spc_read[p] = 0;
  r.last_spc_read[p] = value;
  push_event(kAudioEventSpcPortRead, static_cast<uint8_t>(p), value, frame_number());
}

bool audiodiag_spc_port_read_repeats(uint8_t port, uint8_t value) {
  const AudioRecorder& r = audio_recorder;
  const unsigned p = port & 3u;
  // Mirrors the early-return test above, so a caller can batch repeated reads and pass them to
  // audiodiag_note_spc_port_read_repeats.
  return value == r.last_spc_read[p] && !r.applied_since_spc_read[p];
}

void audiodiag_note_spc_port_read_repeats(uint8_t port, uint64_t count) {
  AudioRecorder& r = audio_recorder;
  // Applies only the two effects a repeating read has above: the count and clearing the pending
  // value; the other per-port fields are already what such a read leaves them.
  r.spc_port_reads += count;
  r.applied_pending[port & 3u] = 0;
}

void audiodiag_note_spc_port_write(uint8_t port, uint8_t value) {
  AudioRecorder& r = audio_recorder;
  const unsigned p = port & 3u;
  r.spc_port_writes += 1;
  // spc_wrote is set even when the value repeats, so the next CPU read at that port is noted; the
  // event itself needs a changed value.
  r.spc_wrote[p] = 1;
  if (value == r.last_spc_write[p]) return;
  r.last_spc_write[p] = value;
  push_event(kAudioEventSpcPortWrite, static_cast<uint8_t>(p), value, frame_number());
}

void audiodiag_note_cpu_port_read(uint8_t port, uint8_t value) {
  AudioRecorder& r = audio_recorder;
  const unsigned p = port & 3u;
  // Same filter as the SPC-side read: an event only for a new value or after an SPC write, which
  // the noted read then clears.
  if (value == r.last_cpu_read[p] && !r.spc_wrote[p]) return;
  r.cpu_port_reads_noted += 1;
  r.spc_wrote[p] = 0;
  r.last_cpu_read[p] = value;
  push_event(kAudioEventCpuPortRead, static_cast<uint8_t>(p), value, frame_number());
}

void audiodiag_add_apu_cycles(int frame_boundary, uint64_t cycles) {
  // A nonzero frame_boundary sends the cycles to frame_apu_cycles, zero to port_apu_cycles.
  if (frame_boundary != 0) {
    audio_recorder.frame_apu_cycles += cycles;
  } else {
    audio_recorder.port_apu_cycles += cycles;
  }
}

void audiodiag_note_touch(int flag, uint64_t cycles) {
  audio_recorder.touch_grants += 1;
  audio_recorder.touch_last = flag != 0;
  audio_recorder.touch_cycles += cycles;
}

void audiodiag_set_phase(int phase) { audio_recorder.audio_phase = static_cast<uint32_t>(phase); }

namespace {

inline void note_brr_diff(uint16_t block_address, uint8_t header, uint8_t sample_index,
                          int32_t hardware, int32_t reference, int32_t p1, int32_t p2) {
  AudioRecorder& r = audio_recorder;
  // The gap is scaled by 1/32768: hardware 100 against reference 36 adds 64/32768, about 0.00195.
  diff_add(r.brr_diff, (static_cast<double>(hardware) - static_cast<double>(reference)) / 32768.0);
  // Only the first differing sample is latched; later mismatches change only the statistics, until
  // audiodiag_clear resets the recorder.
  if (hardware != reference && !r.brr_first_mismatch.latched) {
    AudioBrrMismatch& m = r.brr_first_mismatch;
    m.latched = 1;
    m.block_address = block_address;
    m.header = header;
    m.sample_index = sample_index;
    m.hardware = hardware;
    m.reference = reference;
    m.p1 = p1;
    m.p2 = p2;
  }
}

}  // namespace

void audiodiag_note_brr_diff(uint16_t block_address, uint8_t header, uint8_t sample_index,
                             int32_t hardware, int32_t reference, int32_t p1, int32_t p2) {
  note_brr_diff(block_address, header, sample_index, hardware, reference, p1, p2);
}

void audiodiag_note_brr_block(uint16_t block_address, uint8_t header, const int32_t* hardware,
                              const int32_t* reference, int32_t p1, int32_t p2) {
  // Sixteen zero differences only count: the sum of squares stays what it is
  // (it is never -0) and so does the largest.
  if (std::memcmp(hardware, reference, 16 * sizeof(int32_t)) == 0) {
    audio_recorder.brr_diff.count += 16;
    return;
  }
  // Otherwise each sample goes through note_brr_diff with its index, so the first differing one in
  // the block can be latched.
  for (unsigned k = 0; k < 16; ++k) {
    note_brr_diff(block_address, header, static_cast<uint8_t>(k), hardware[k], reference[k], p1, p2);
  }
}

void audiodiag_note_echo_diff(double diff) { diff_add(audio_recorder.echo_diff, diff); }

void audiodiag_note_echo_diffs(double left_diff, double right_diff) {
  // Two differences per call, so the echo count rises by two per sample.
  diff_add(audio_recorder.echo_diff, left_diff);
  diff_add(audio_recorder.echo_diff, right_diff);
}

void audiodiag_note_mix_diff(double diff) { diff_add(audio_recorder.voice_diff, diff); }

void audiodiag_note_mix_diffs(const double* diffs, unsigned count) {
  for (unsigned i = 0; i < count; ++i) diff_add(audio_recorder.voice_diff, diffs[i]);
}

// One count per call for both channels: sum_squares takes the mean of the two squares and largest
// the bigger magnitude, so 0.3 and -0.4 add 0.125 and give at least 0.4.
void audiodiag_note_level(double left_diff, double right_diff) {
  AudioDiffStat& s = audio_recorder.mix_diff;
  s.count += 1;
  s.sum_squares += (left_diff * left_diff + right_diff * right_diff) / 2.0;
  const double m = std::fmax(std::fabs(left_diff), std::fabs(right_diff));
  if (m > s.largest) s.largest = m;
}

// Only the pointer is stored; frame_number dereferences it later.
void audiodiag_set_frame_source(const int32_t* frames) { frame_source = frames; }

const int32_t* audiodiag_frame_source() { return frame_source; }

#if defined(TORNIK_TEST_SEAMS)
void audiodiag_clear() {
  AudioRecorder& r = audio_recorder;
  diag_file_close(&stats_out);
  // Resets counters and switches to the same start state as the static initializer; the rings keep
  // their contents.
  r = AudioRecorder{};
  r.drop_run_event = kAudioNoEvent;
  r.stats_mode = -1;
}

void audiodiag_set_clock(uint64_t (*clock)(), uint32_t samples_per_reading) {
  recorder_clock = clock != nullptr ? clock : host_ms;
  recorder_clock_samples = clock != nullptr ? samples_per_reading : kAudioClockSamples;
  // A spacing of 0 becomes 1, so the clock is read at every sample instead of the wait test never
  // letting a reading through.
  if (recorder_clock_samples == 0) recorder_clock_samples = 1;
}
#endif
