// Per-frame traces: the three memory traces, the S-DSP output dump and the
// frame-rate line.
#include "runtime/frame_trace.h"

#include <cstdlib>
#include <ctime>

#include "audio/apu.h"
#include "audio/sdsp.h"
#include "files/path_file.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

namespace {

uint8_t wram_shadow[0x2000];
uint8_t apuram_shadow[0x10000];
uint8_t dspreg_shadow[128];

// One whole ring of dump bytes: 8192 frames of two 16-bit samples.
uint8_t dspout_buffer[kSdspRingFrames * 4];

// The fps line reads its seconds through seconds_clock, which frame_trace_set_clock can swap for a
// test clock; a null swap puts system_seconds back.
int64_t system_seconds() { return static_cast<int64_t>(std::time(nullptr)); }
int64_t (*seconds_clock)() = system_seconds;

bool env_set_not_empty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

// Decides an undecided trace from its variable; true while the trace is on.
bool decide(FrameTraceState* state, const char* variable) {
  // The variable is read only while the trace is undecided, so it is read at most once per trace
  // until frame_trace_reset makes the trace undecided again.
  if (*state == frame_trace_undecided) *state = env_set_not_empty(variable) ? frame_trace_on : frame_trace_off;
  return *state == frame_trace_on;
}

// Opens the trace's file on first use; a failed open (said on standard
// error) switches the trace off for good.
bool open_once(FrameTraceState* state, DiagFile* out, const char* variable, const char* mode) {
  // An open file means the trace was opened before, so the path variable is read only on the first
  // traced frame.
  if (out->file != nullptr) return true;
  const char* path = path_file_env(variable);
  // A path that is missing or empty switches the trace off exactly as a failed open does.
  if (path == nullptr || path[0] == '\0' || !diag_file_open(out, path, mode)) *state = frame_trace_off;
  return out->file != nullptr;
}

// After a write to the trace's file: a failed one is said once, closes the
// file and switches the trace off for good.
bool trace_wrote(FrameTraceState* state, DiagFile* out, bool ok) {
  // diag_file_wrote handles the reporting and closing, so any write or flush that fails leaves the
  // trace off from then on.
  if (diag_file_wrote(out, ok)) return true;
  *state = frame_trace_off;
  return false;
}

}  // namespace

MemoryTrace wram_trace = {"QUORIX_WRAM_TRACE_FILE", sizeof wram_shadow, wram_shadow, frame_trace_undecided,
                          {"[trace]", "work-RAM trace", nullptr, false, {}}, 0, 0};
MemoryTrace apuram_trace = {"QUORIX_APURAM_TRACE_FILE", sizeof apuram_shadow, apuram_shadow,
                            frame_trace_undecided, {"[trace]", "APU RAM trace", nullptr, false, {}}, 0, 0};
MemoryTrace dspreg_trace = {"QUORIX_DSPREG_TRACE_FILE", sizeof dspreg_shadow, dspreg_shadow,
                            frame_trace_undecided, {"[trace]", "S-DSP register trace", nullptr, false, {}}, 0, 0};
DspOutTrace dspout_trace = {frame_trace_undecided, {"[dspout]", "S-DSP output dump", nullptr, false, {}}, 0, 0, 0};
FpsLine fps_line = {0, 0};

void memory_trace_step(MemoryTrace* t, const uint8_t* bytes) {
  if (!decide(&t->state, t->variable)) return;
  if (!open_once(&t->state, &t->out, t->variable, "a")) return;
  std::FILE* const f = t->out.file;
  // Counts only the frames this trace actually ran on, so "f" is 1 on the first traced frame.
  t->frame += 1;
  // The first traced frame has no previous copy to compare with, so it writes every byte with
  // "old" 0x00 and fills the shadow. For work RAM that is 8192 lines.
  if (!t->first_done) {
    for (uint32_t i = 0; i < t->size; ++i) {
      t->shadow[i] = bytes[i];
      const int n = std::fprintf(f, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", t->frame, i,
                                 unsigned{bytes[i]});
      // A failed line stops the frame at once, and the trace is already off by then.
      if (!trace_wrote(&t->state, &t->out, n >= 0)) return;
    }
    t->first_done = 1;
  } else {
    for (uint32_t i = 0; i < t->size; ++i) {
      // Later frames write only the bytes that differ from the previous traced frame's copy.
      if (bytes[i] == t->shadow[i]) continue;
      const int n = std::fprintf(f, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t->frame,
                                 i, unsigned{t->shadow[i]}, unsigned{bytes[i]});
      if (!trace_wrote(&t->state, &t->out, n >= 0)) return;
      // The shadow takes the new byte only after its line was written.
      t->shadow[i] = bytes[i];
    }
  }
  // The file is flushed on every 30th traced frame. A failed flush switches the trace off like a
  // failed write.
  if (t->frame % 30 == 0) trace_wrote(&t->state, &t->out, std::fflush(f) == 0);
}

void dspout_trace_step(DspOutTrace* t, const StereoFrame* ring, uint32_t write_count) {
  if (!decide(&t->state, "QUORIX_DSPOUT")) return;
  if (!open_once(&t->state, &t->out, "QUORIX_DSPOUT", "wb")) return;
  // The first step only records where the ring's write count stands. Output produced before the
  // dump started is never written.
  if (!t->first_done) {
    t->first_done = 1;
    t->last_count = write_count;
    return;
  }
  uint32_t from = t->last_count;
  // Unsigned subtraction keeps the count right across the 32-bit wrap. From 0xFFFFFFF0 to 0x10,
  // produced is 0x20.
  const uint32_t produced = write_count - from;
  if (produced > kSdspRingFrames) {
    // The older frames were overwritten in the ring: dump only the newest
    // ring's worth, in order, and say once that the dump has a gap.
    if (!t->gap_reported) {
      std::fprintf(stderr, "[dspout] %u output frames were overwritten before they were dumped; skipping them\n",
                   produced - kSdspRingFrames);
      t->gap_reported = 1;
    }
    // Example: produced is 10000, so the note says 1808 frames were skipped, and the newest 8192
    // are dumped, starting at write_count - 8192.
    from = write_count - kSdspRingFrames;
  }
  size_t n = 0;
  // The loop uses != rather than <, so it also runs correctly when the count has wrapped. At most
  // one ring of 8192 frames is copied, which is 32768 bytes and just fills dspout_buffer.
  for (uint32_t c = from; c != write_count; ++c) {
    const StereoFrame& f = ring[c & kSdspRingMask];
    // Casting to uint16_t keeps the two's-complement bits of each sample, which are then stored
    // low byte first.
    const uint16_t l = static_cast<uint16_t>(f.left), r = static_cast<uint16_t>(f.right);
    dspout_buffer[n++] = static_cast<uint8_t>(l);
    dspout_buffer[n++] = static_cast<uint8_t>(l >> 8);
    dspout_buffer[n++] = static_cast<uint8_t>(r);
    dspout_buffer[n++] = static_cast<uint8_t>(r >> 8);
  }
  t->last_count = write_count;
  if (n != 0) trace_wrote(&t->state, &t->out, std::fwrite(dspout_buffer, 1, n, t->out.file) == n);
}

void frame_trace_after_schedule(const uint8_t* work_ram, const Apu* apu) {
  memory_trace_step(&wram_trace, work_ram);
  // Without an Apu, or without its S-DSP, the matching traces skip the frame, and their frame
  // counters do not advance.
  if (apu != nullptr) {
    memory_trace_step(&apuram_trace, apu->ram);
    if (apu->dsp != nullptr) memory_trace_step(&dspreg_trace, apu->dsp->regs);
  }
  if (apu != nullptr && apu->dsp != nullptr) {
    dspout_trace_step(&dspout_trace, apu->dsp->output_ring, apu->dsp->write_count);
  }
}

void frame_trace_fps_line(int32_t frames) {
  // Unlike the traces, the variable is read on every call, so setting or clearing it takes effect
  // on the next frame.
  if (std::getenv("QUORIX_FPS") == nullptr) return;
  fps_line.count += 1;
  const int64_t s = seconds_clock();
  // The first call only records the second. Each later change of second prints the count, which
  // includes the current frame. Example: 60 calls at second 100, then one at 101, prints 61.
  if (fps_line.last_second != 0 && s != fps_line.last_second) {
    std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", static_cast<int>(fps_line.count), static_cast<int>(frames));
    fps_line.count = 0;
  }
  fps_line.last_second = s;
}

#if defined(TORNIK_TEST_SEAMS)
void frame_trace_set_clock(int64_t (*seconds)()) { seconds_clock = seconds != nullptr ? seconds : system_seconds; }

void frame_trace_reset() {
  MemoryTrace* traces[3] = {&wram_trace, &apuram_trace, &dspreg_trace};
  for (MemoryTrace* t : traces) {
    diag_file_close(&t->out);
    // Clearing failure_told lets a later failure be reported again after the reset.
    t->out.failure_told = false;
    t->state = frame_trace_undecided;
    t->frame = 0;
    t->first_done = 0;
  }
  diag_file_close(&dspout_trace.out);
  dspout_trace.out.failure_told = false;
  dspout_trace.state = frame_trace_undecided;
  dspout_trace.first_done = 0;
  dspout_trace.last_count = 0;
  dspout_trace.gap_reported = 0;
  fps_line = {0, 0};
}
#endif
