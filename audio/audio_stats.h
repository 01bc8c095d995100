#pragma once
// Audio statistics and event recorder.
//
// The audio paths call these hooks as they work: every sample the S-DSP
// produces, every consume of its output ring, every S-DSP register write,
// every access to the CPU-to-APU port pair on either side, the APU cycles the
// CPU side runs and the shadow mixer's cross-check differences. The hooks fill
// in-memory rings and counters; once a second of wall time they can write one
// statistics line to standard error or to a file (QUORIX_AUDIO_STATS). Nothing
// else in the program reads the recorder: it never influences sound or timing.

#include <cstdint>
#include <cstdio>

// One recorded event (16 bytes).
struct AudioEvent {
  uint64_t sample_index;  // samples produced when the event was made
  uint32_t argument;      // kind-dependent
  uint8_t kind;           // 1-8, see AudioEventKind
  uint8_t port_or_reg;    // APU port 0-3 or S-DSP register
  uint8_t value;
  uint8_t phase;          // audio phase at the time
};
static_assert(sizeof(AudioEvent) == 16, "AudioEvent is 16 bytes");

enum AudioEventKind : uint8_t {
  kAudioEventDspWrite = 1,
  kAudioEventDropRun = 2,
  kAudioEventConsume = 3,
  kAudioEventCpuPortWrite = 4,
  kAudioEventSpcPortRead = 5,
  kAudioEventSpcPortWrite = 6,
  kAudioEventCpuPortRead = 7,
  kAudioEventPortApplied = 8,
};

// One per-second record.
struct AudioSecondRecord {
  uint64_t ms;
  uint64_t produced;
  uint64_t dropped;
  uint64_t consumed;
  uint32_t occupancy;
};

// Running statistics of one kind of cross-check difference.
struct AudioDiffStat {
  uint64_t count;
  double sum_squares;
  double largest;
};

// The first BRR sample on which the S-DSP and the reference decoder differed.
struct AudioBrrMismatch {
  uint8_t latched;
  uint16_t block_address;
  uint8_t header;
  uint8_t sample_index;
  int32_t hardware;
  int32_t reference;
  int32_t p1;
  int32_t p2;
};

constexpr uint32_t kAudioSampleRingSize = 4194304;  // 16 MiB of StereoFrame pairs
constexpr uint32_t kAudioEventRingSize = 524288;    // 8 MiB of events
constexpr uint32_t kAudioSecondRingSize = 4096;
constexpr uint64_t kAudioNoEvent = ~uint64_t{0};
// Samples between two readings of the host clock for the once-a-second
// records (about a millisecond of sound): the records report whole
// milliseconds once a second, so a reading every sample would only cost time.
constexpr uint32_t kAudioClockSamples = 32;

// The recorder's counters and switches: one static instance, audio_recorder.
struct AudioRecorder {
  uint32_t audio_phase;  // 1 while a CPU-side path runs the APU
  uint64_t produced, prod_cpu, prod_audio;
  uint64_t dropped, drop_runs, dropped_audible;
  uint64_t consumed, underflows, consume_calls;
  uint64_t dsp_writes, kon_writes;
  uint32_t hiwater, occupancy, max_consume;
  uint64_t event_count, second_count;
  uint64_t drop_run_event;  // kAudioNoEvent when no drop run is open
  uint64_t frame_apu_cycles, port_apu_cycles;
  uint64_t touch_grants;
  uint32_t touch_last;
  uint64_t touch_cycles;
  uint64_t cpu_port_writes, cpu_port_reads_noted;
  uint64_t spc_port_reads, spc_port_reads_noted, spc_port_writes;
  uint64_t port_overwrites[4];
  uint8_t last_cpu_read[4], spc_wrote[4];
  uint8_t applied_since_spc_read[4], applied_pending[4];
  uint8_t last_spc_read[4], last_spc_write[4];
  AudioDiffStat brr_diff, echo_diff, voice_diff, mix_diff;
  AudioBrrMismatch brr_first_mismatch;
  int32_t stats_mode;  // -1 not yet decided, 0 off, 1 on
  FILE* stats_file;
  uint64_t last_second_ms;
  uint8_t second_started;  // a per-second record has been made
  uint32_t clock_wait;     // samples since the clock was last read
};

// One produced sample as the recorder keeps it.
struct AudioSamplePair {
  int16_t left;
  int16_t right;
};

extern AudioRecorder audio_recorder;
// The rings: written, never read by the program. Static storage for the life
// of the process (16 MiB, 8 MiB and 160 KiB).
extern AudioSamplePair audio_sample_ring[kAudioSampleRingSize];
extern AudioEvent audio_event_ring[kAudioEventRingSize];
extern AudioSecondRecord audio_second_ring[kAudioSecondRingSize];

// Monotonic wall-clock milliseconds.
uint64_t host_ms();

// Hooks. Ports are taken modulo 4.
void audiodiag_note_sample(int16_t left, int16_t right, bool dropped, uint32_t occupancy);
void audiodiag_note_consume(uint32_t frames, uint32_t frames_left);
void audiodiag_note_underflow(uint32_t available);
void audiodiag_note_dsp_write(uint8_t reg, uint8_t value);
void audiodiag_note_cpu_port_write(uint8_t port, uint8_t value);
void audiodiag_note_port_applied(uint8_t port, uint8_t value);
void audiodiag_note_spc_port_read(uint8_t port, uint8_t value);
// True when a read of `value` at port would only be counted: the same value
// as the last read there, with no write applied since.
bool audiodiag_spc_port_read_repeats(uint8_t port, uint8_t value);
// `count` reads at port that repeat the last one, as that many
// audiodiag_note_spc_port_read calls would note them.
void audiodiag_note_spc_port_read_repeats(uint8_t port, uint64_t count);
void audiodiag_note_spc_port_write(uint8_t port, uint8_t value);
void audiodiag_note_cpu_port_read(uint8_t port, uint8_t value);
void audiodiag_add_apu_cycles(int frame_boundary, uint64_t cycles);
void audiodiag_note_touch(int flag, uint64_t cycles);
void audiodiag_set_phase(int phase);
void audiodiag_note_brr_diff(uint16_t block_address, uint8_t header, uint8_t sample_index,
                             int32_t hardware, int32_t reference, int32_t p1, int32_t p2);
// The sixteen samples of one BRR block at once: audiodiag_note_brr_diff for
// sample 0 to 15 in order.
void audiodiag_note_brr_block(uint16_t block_address, uint8_t header, const int32_t* hardware,
                              const int32_t* reference, int32_t p1, int32_t p2);
void audiodiag_note_echo_diff(double diff);
// Both channels' echo differences of one sample: left, then right.
void audiodiag_note_echo_diffs(double left_diff, double right_diff);
void audiodiag_note_mix_diff(double diff);
// The voices' interpolation differences of one sample, in voice order.
void audiodiag_note_mix_diffs(const double* diffs, unsigned count);
void audiodiag_note_level(double left_diff, double right_diff);

// Where the port events take their frame number from: the machine's frame
// counter, which the machine hands over when it is created and takes back
// when it is destroyed. While none is set, events record frame 0.
void audiodiag_set_frame_source(const int32_t* frames);
const int32_t* audiodiag_frame_source();
