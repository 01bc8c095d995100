#pragma once
// MSU-1 cartridge extension: registers $2000-$2007 give the game a
// byte-readable data file with a seekable position and 44.1 kHz stereo
// audio tracks, which are resampled and mixed into every audio block.
// Optional: QUORIX_MSU1 names the pack (base path of "<base>.msu" and
// "<base>-<n>.pcm", or a directory searched for the most common prefix).

#include <cstdint>
#include <cstdio>

#include "audio/sdsp.h"

constexpr int kMsu1PathMax = 1024;  // base and built paths, terminator included

struct Msu1 {
    uint8_t enabled;       // QUORIX_MSU1 is set and not empty
    uint8_t base_known;    // base holds a pack base path
    char base[kMsu1PathMax];
    std::FILE* track_file; // the open track file, or null
    uint32_t loop_point;   // in stereo frames
    uint32_t data_offset;  // byte offset of the first frame: 8 with a header, 0 without
    uint8_t playing;
    uint8_t repeat;
    uint8_t missing;       // opening the last requested track failed
    uint8_t volume;        // 0-255
    uint16_t track;        // byte last written to $2004 (low byte of the track number)
    std::FILE* data_file;  // the open data file, or null
    uint8_t data_tried;    // opening the data file has been attempted
    uint8_t seek[4];       // data seek offset bytes ($2000-$2003)
};

// Track mixer state beside it; not cleared by msu1_init.
struct Msu1Mixer {
    StereoFrame* mix_buffer;  // frames read from the track for one block
    int32_t mix_capacity;     // frames
    int32_t carry_count;      // 0-8
    StereoFrame carry_frames[8];
    double carry_position;
};

extern Msu1 msu1;
extern Msu1Mixer msu1_mixer;

// Clears the state and reads QUORIX_MSU1 (once per game registration).
void msu1_init();
// Enabled and a pack base known: the registers are mapped.
bool msu1_active();
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
// Adds the playing track to an interleaved stereo block at the output rate.
void msu1_mix(int16_t* block, int32_t frames);
// When base names a directory, picks the most common track-file prefix in it.
void msu1_autodetect_base();
