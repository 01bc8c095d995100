#pragma once
// Helpers shared by the S-DSP source files (not part of its public interface).

#include <cstdint>

#include "audio/audio_stats.h"
#include "audio/sdsp.h"
#include "audio/sdsp_shadow.h"

inline int32_t sdsp_clamp16(int32_t x) {
    return x < -32768 ? -32768 : (x > 32767 ? 32767 : x);
}

// Keeps the low 16 bits as a signed value.
inline int32_t sdsp_wrap16(int32_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x)); }

// Little-endian 16-bit access to APU RAM; addresses wrap at $FFFF.
inline int16_t sdsp_ram_read16(const uint8_t* ram, uint16_t addr) {
    return static_cast<int16_t>(ram[addr] | (ram[static_cast<uint16_t>(addr + 1)] << 8));
}
inline void sdsp_ram_write16(uint8_t* ram, uint16_t addr, int16_t value) {
    ram[addr] = static_cast<uint8_t>(value);
    ram[static_cast<uint16_t>(addr + 1)] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

// Steps the eight voices of one sample and returns their dry mix, each
// voice's output times its volume summed with a clamp (before the main
// volume).
void sdsp_voices_run(Sdsp* dsp, int32_t* left, int32_t* right);

// sdsp_shadow_mix with the voices' interpolations already taken by this
// sample's voice steps (Sdsp::voice_interpolation) instead of worked out
// again, and no voice looked at while none is active.
void sdsp_shadow_mix_stepped(SdspShadow* shadow, const Sdsp* dsp, int16_t hw_left, int16_t hw_right,
                             int32_t* out_left, int32_t* out_right);

// Reports to the audio statistics recorder.
inline void sdsp_note_dsp_write(uint8_t reg, uint8_t value) { audiodiag_note_dsp_write(reg, value); }
inline void sdsp_note_sample(int16_t left, int16_t right, bool dropped, uint32_t occupancy) {
    audiodiag_note_sample(left, right, dropped, occupancy);
}
inline void sdsp_note_consume(uint32_t frames, uint32_t left) { audiodiag_note_consume(frames, left); }
inline void sdsp_note_underflow(uint32_t available) { audiodiag_note_underflow(available); }
inline void sdsp_note_level(double left, double right) { audiodiag_note_level(left, right); }
inline void sdsp_note_mix_diffs(const double* d, unsigned count) { audiodiag_note_mix_diffs(d, count); }
inline void sdsp_note_echo_diffs(double left, double right) { audiodiag_note_echo_diffs(left, right); }
inline void sdsp_note_brr_block(uint16_t block, uint8_t header, const int32_t* hardware,
                                const int32_t* reference, int32_t p1, int32_t p2) {
    audiodiag_note_brr_block(block, header, hardware, reference, p1, p2);
}
