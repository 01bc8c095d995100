#pragma once
// Audio output: turns the S-DSP output ring (32040 frames a second) into
// blocks of interleaved signed 16-bit stereo at the front-end's rate, with a
// slow rate control that holds the ring near four video frames of sound,
// a fade-out when the ring runs dry and a fade-in afterwards; then mixes in
// the MSU-1 track.

#include <cstdint>

#include "audio/sdsp.h"

struct Apu;

// Module state, one for the process; never reset by machine resets.
struct AudioOutput {
    double output_rate;     // Hz; 32040 until set_audio_output_rate accepts another
    double fill_average;    // smoothed unread ring frames; -1 before the first call
    double resample_phase;  // fractional ring position carried between calls
    int32_t fade_in_active; // 1 after an underrun until 64 frames have faded in
    int32_t fade_in_count;  // frames produced since the fade-in began
    int16_t last_left;      // last frame produced from the ring
    int16_t last_right;
};

extern AudioOutput audio_output;

constexpr double kDspOutputRate = 32040.0;
constexpr double kTargetRingFill = 2136.0;  // four video frames of S-DSP output
constexpr int32_t kFadeFrames = 64;

// Fills frames interleaved stereo frames (left, right) into block: the
// resampled output of the machine's S-DSP (the source's dsp; an empty ring
// while there is none), then the MSU-1 track. channels must be 2: any other
// count fills nothing and is reported once on standard error.
void audio_fill(int16_t* block, int32_t frames, int32_t channels);
// Writes exactly frames frames (nothing when frames <= 0) and consumes from
// the ring what they used. A null dsp reads as an empty ring.
void audio_resample(Sdsp* dsp, StereoFrame* out, int32_t frames);
// Accepts 8000..192000 Hz; other values are ignored.
void set_audio_output_rate(int32_t hz);
double audio_output_rate();
// The APU whose S-DSP audio_fill drains: the machine hands over its own
// when it is created and takes it back when it is destroyed.
void audio_output_set_source(const Apu* apu);
const Apu* audio_output_source();
