#pragma once
// Per-frame diagnostic traces, written by run_frame after each frame's
// schedule. Each is switched on by its own environment variable (read once)
// and costs nothing when off:
//   QUORIX_WRAM_TRACE_FILE    work RAM $0000-$1FFF   JSON lines of changed bytes
//   QUORIX_APURAM_TRACE_FILE  APU RAM $0000-$FFFF    JSON lines of changed bytes
//   QUORIX_DSPREG_TRACE_FILE  S-DSP registers $00-$7F JSON lines of changed bytes
//   QUORIX_DSPOUT             raw S-DSP output: 16-bit little-endian left, right
//   QUORIX_FPS                "[fps]" line once a calendar second (read every frame)
// The first traced frame of a memory trace writes every byte with "old"
// 0x00; later frames write the bytes that changed since the previous frame.
// A trace whose file cannot be opened or written is said once on standard
// error ("[trace] ...", "[dspout] ...", with the path and the reason) and is
// off from then on; the run goes on.

#include <cstdint>
#include <cstdio>

#include "diag/diag_file.h"

struct Apu;

enum FrameTraceState : int8_t {
  frame_trace_undecided = -1,
  frame_trace_off = 0,
  frame_trace_on = 1,
};

// One memory trace: its switch, output file, frame counter and the copy of
// the bytes as the previous traced frame saw them.
struct MemoryTrace {
  const char* variable;
  uint32_t size;
  uint8_t* shadow;
  FrameTraceState state;
  DiagFile out;
  uint32_t frame;
  uint8_t first_done;
};

// The S-DSP output dump.
struct DspOutTrace {
  FrameTraceState state;
  DiagFile out;
  uint8_t first_done;
  uint32_t last_count;  // output_ring write count seen last
  uint8_t gap_reported;
};

// The frame-rate line.
struct FpsLine {
  int32_t count;
  int64_t last_second;
};

extern MemoryTrace wram_trace;
extern MemoryTrace apuram_trace;
extern MemoryTrace dspreg_trace;
extern DspOutTrace dspout_trace;
extern FpsLine fps_line;

// The three memory traces, then the S-DSP dump, for the frame just scheduled.
// The APU traces need the Apu (and its S-DSP); without them they skip the frame.
void frame_trace_after_schedule(const uint8_t* work_ram, const Apu* apu);
// One memory trace step over `bytes` (the trace's size of them).
void memory_trace_step(MemoryTrace* t, const uint8_t* bytes);
// One S-DSP dump step over the ring and its free-running write count.
struct StereoFrame;
void dspout_trace_step(DspOutTrace* t, const StereoFrame* ring, uint32_t write_count);
// The "[fps]" line at the end of run_frame, while QUORIX_FPS is set; it reads
// the calendar time in whole seconds.
void frame_trace_fps_line(int32_t frames);
