// S-DSP echo: buffer in APU RAM, 8-tap FIR filter, feedback.

#include <cstring>

#include "audio/sdsp_internal.h"

// The FIR over both channels' histories: coefficient 0 meets the oldest
// sample, coefficient 7 the newest; seven products summed in 32 bits then
// wrapped, the newest added after, clamped, bit 0 cleared. (The seven
// products cannot overflow the sum, so their order does not matter.)
static inline void echo_fir(const Sdsp* dsp, unsigned newest, int32_t* out_left, int32_t* out_right) {
    const int16_t* hl = dsp->echo_history_left;
    const int16_t* hr = dsp->echo_history_right;
    const int8_t* fir = dsp->fir;
    int32_t sum_left = 0;
    int32_t sum_right = 0;
    for (unsigned k = 0; k < 7; k++) {
        const unsigned at = (newest + 1 + k) & 7;
        sum_left += (hl[at] * fir[k]) >> 6;
        sum_right += (hr[at] * fir[k]) >> 6;
    }
    const int32_t last_left = sdsp_wrap16((hl[newest] * fir[7]) >> 6);
    const int32_t last_right = sdsp_wrap16((hr[newest] * fir[7]) >> 6);
    *out_left = sdsp_clamp16(sdsp_wrap16(sum_left) + last_left) & ~1;
    *out_right = sdsp_clamp16(sdsp_wrap16(sum_right) + last_right) & ~1;
}

void sdsp_echo_step(Sdsp* dsp, int32_t* left, int32_t* right) {
    const uint16_t a = static_cast<uint16_t>(dsp->echo_base + dsp->echo_position * 4);
    const unsigned n = dsp->fir_index;
    dsp->echo_history_left[n] = static_cast<int16_t>(sdsp_ram_read16(dsp->ram, a) >> 1);
    dsp->echo_history_right[n] =
        static_cast<int16_t>(sdsp_ram_read16(dsp->ram, static_cast<uint16_t>(a + 2)) >> 1);

    int32_t out_left = 0;
    int32_t out_right = 0;
    uint64_t coefficients = 0;
    std::memcpy(&coefficients, dsp->fir, sizeof coefficients);
    if (coefficients != 0) {
        echo_fir(dsp, n, &out_left, &out_right);
        sdsp_shadow_check_echo(dsp->echo_history_left, dsp->echo_history_right, dsp->fir, n,
                               static_cast<int16_t>(out_left), static_cast<int16_t>(out_right));
        *left = sdsp_clamp16(*left + ((out_left * dsp->echo_volume_left) >> 7));
        *right = sdsp_clamp16(*right + ((out_right * dsp->echo_volume_right) >> 7));
    } else {
        // With every coefficient 0 the filter and its reference both give 0,
        // and the dry mix (already within range) keeps its value.
        sdsp_note_echo_diffs(0.0, 0.0);
    }

    // The echo input (0 while no voice is active: every output is 0).
    int32_t echo_left = 0;
    int32_t echo_right = 0;
    if (dsp->voices_active != 0) {
        for (const SdspVoice& v : dsp->voices) {
            if (!v.echo_on) continue;
            echo_left = sdsp_clamp16(echo_left + ((v.output * v.volume_left) >> 6));
            echo_right = sdsp_clamp16(echo_right + ((v.output * v.volume_right) >> 6));
        }
    }
    echo_left = sdsp_clamp16(echo_left + ((out_left * dsp->echo_feedback) >> 7)) & ~1;
    echo_right = sdsp_clamp16(echo_right + ((out_right * dsp->echo_feedback) >> 7)) & ~1;

    if (dsp->echo_write) {
        sdsp_ram_write16(dsp->ram, a, static_cast<int16_t>(echo_left));
        sdsp_ram_write16(dsp->ram, static_cast<uint16_t>(a + 2), static_cast<int16_t>(echo_right));
    }

    dsp->fir_index = static_cast<uint8_t>((dsp->fir_index + 1) & 7);
    dsp->echo_position++;
    dsp->echo_remaining--;
    if (dsp->echo_remaining == 0) {
        dsp->echo_remaining = dsp->echo_length;
        dsp->echo_position = 0;
    }
}
