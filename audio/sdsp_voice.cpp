// S-DSP voices: BRR decoding, Gaussian interpolation, key-on/off and envelopes.

#include "audio/sdsp_internal.h"

static uint16_t directory_address(const Sdsp* dsp, uint8_t source, unsigned field) {
    const uint16_t entry = static_cast<uint16_t>(dsp->dir_base + source * 4 + field);
    return static_cast<uint16_t>(dsp->ram[entry] | (dsp->ram[static_cast<uint16_t>(entry + 1)] << 8));
}

// The Gaussian interpolation of four neighbouring samples; inlined into the
// per-sample step.
static inline int16_t interpolate(const int16_t* s, int fraction) {
    const uint16_t* g = gauss_table;
    const int32_t a = (s[0] * g[255 - fraction]) >> 10;
    const int32_t b = (s[1] * g[511 - fraction]) >> 10;
    const int32_t c = (s[2] * g[256 + fraction]) >> 10;
    const int32_t d = (s[3] * g[fraction]) >> 10;
    const int32_t t = sdsp_wrap16(a + b + c);
    return static_cast<int16_t>(sdsp_clamp16(t + d) >> 1);
}

int16_t sdsp_voice_sample(const Sdsp* dsp, int voice, int index, int fraction) {
    return interpolate(dsp->voices[voice].samples + index, fraction);
}

// The sixteen nibbles of a block's eight data bytes at `at` (wrapping at
// $FFFF) through one of the four filters, into 15-bit samples; p1 and p2 are
// the filter history, carried on.
template <int Filter>
static inline void decode_nibbles(const uint8_t* ram, uint16_t at, int range, int32_t* p1_io,
                                  int32_t* p2_io, int16_t* out) {
    int32_t p1 = *p1_io;
    int32_t p2 = *p2_io;
    for (int k = 0; k < 16; k++) {
        const uint8_t byte = ram[static_cast<uint16_t>(at + (k >> 1))];
        int32_t n = (k & 1) == 0 ? byte >> 4 : byte & 0x0F;
        n = (n ^ 8) - 8;  // signed 4-bit
        int32_t s;
        if (range <= 12) {
            s = (n * (1 << range)) >> 1;
        } else {
            s = n < 0 ? -2048 : 0;
        }
        if constexpr (Filter == 1) s += p1 + ((-p1) >> 4);
        if constexpr (Filter == 2) s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
        if constexpr (Filter == 3) s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
        s = sdsp_clamp16(s);
        s = sdsp_wrap16(s * 2) >> 1;  // held as a 15-bit value
        out[k] = static_cast<int16_t>(s);
        p2 = p1;
        p1 = s;
    }
    *p1_io = p1;
    *p2_io = p2;
}

void sdsp_decode_brr(Sdsp* dsp, int voice) {
    SdspVoice& v = dsp->voices[voice];
    v.samples[0] = v.samples[16];
    v.samples[1] = v.samples[17];
    v.samples[2] = v.samples[18];

    if (v.brr_flags & 1) {
        v.brr_address = directory_address(dsp, v.source, 2);
        if (v.brr_flags == 1) {  // end without loop: silence the voice
            v.env_state = kEnvRelease;
            v.envelope = 0;
        }
        dsp->regs[kDspEndx] = static_cast<uint8_t>(dsp->regs[kDspEndx] | (1u << voice));
    }

    const uint16_t block = v.brr_address;
    const uint8_t header = dsp->ram[v.brr_address];
    v.brr_address = static_cast<uint16_t>(v.brr_address + 1);
    v.brr_flags = header & 3;
    const int range = header >> 4;
    const int filter = (header >> 2) & 3;

    const int16_t p1_before = v.brr_p1;
    const int16_t p2_before = v.brr_p2;
    int32_t p1 = v.brr_p1;
    int32_t p2 = v.brr_p2;
    int16_t* const out = &v.samples[3];
    switch (filter) {
    case 0: decode_nibbles<0>(dsp->ram, v.brr_address, range, &p1, &p2, out); break;
    case 1: decode_nibbles<1>(dsp->ram, v.brr_address, range, &p1, &p2, out); break;
    case 2: decode_nibbles<2>(dsp->ram, v.brr_address, range, &p1, &p2, out); break;
    default: decode_nibbles<3>(dsp->ram, v.brr_address, range, &p1, &p2, out); break;
    }
    v.brr_address = static_cast<uint16_t>(v.brr_address + 8);
    v.brr_p1 = static_cast<int16_t>(p1);
    v.brr_p2 = static_cast<int16_t>(p2);

    sdsp_shadow_check_brr(dsp->ram, block, p1_before, p2_before, &v.samples[3]);
}

// Exponential decrease: drops by 1/256 of the level plus one; 0 stays 0.
static uint16_t exponential_decrease(uint16_t envelope) {
    const int32_t e = envelope;
    return static_cast<uint16_t>(e - (((e - 1) >> 8) + 1));
}

// One release step: down by 8, stopping at 0.
static inline void release_step(SdspVoice& v) {
    const int32_t e = v.envelope - 8;
    v.envelope = static_cast<uint16_t>(e < 0 ? 0 : e);
}

void sdsp_envelope_step(Sdsp* dsp, int voice, bool gain) {
    SdspVoice& v = dsp->voices[voice];
    if (v.env_state == kEnvRelease) {
        release_step(v);
        return;
    }
    int32_t e = v.envelope;
    if (gain) {
        switch (v.gain_mode) {
        case 0: e -= 32; if (e < 0) e = 0; break;
        case 1: e = exponential_decrease(static_cast<uint16_t>(e)); break;
        case 2: e += 32; if (e > 0x7FF) e = 0x7FF; break;
        default: e += (e < 0x600) ? 32 : 8; if (e > 0x7FF) e = 0x7FF; break;
        }
    } else if (v.env_state == kEnvAttack) {
        e += (v.rate[0] == 1) ? 1024 : 32;
        if (e > 0x7FF) e = 0x7FF;
    } else {
        e = exponential_decrease(static_cast<uint16_t>(e));
    }
    if (v.env_state == kEnvAttack) {
        if (e >= 0x7E0) {
            v.env_state = kEnvDecay;
            if (e > 0x7FF) e = 0x7FF;
        }
    } else if (v.env_state == kEnvDecay) {
        if (e < v.sustain_boundary) v.env_state = kEnvSustain;
    }
    v.envelope = static_cast<uint16_t>(e);
}

// The sample a voice plays at its present position: the noise generator's
// value or the interpolation of its decoded samples.
static inline int32_t voice_source_sample(const Sdsp* dsp, const SdspVoice& v) {
    if (v.noise_on) return dsp->noise;
    return interpolate(v.samples + (v.position >> 12), (v.position >> 4) & 0xFF);
}

// A voice at envelope 0 staying there: its output and the envelope and
// output registers are 0.
static inline void voice_silent(Sdsp* dsp, int voice) {
    dsp->regs[voice * 16 + 8] = 0;
    dsp->voices[voice].output = 0;
    dsp->regs[voice * 16 + 9] = 0;
}

// What a voice step leaves: a voice at envelope 0 (output 0), one at
// envelope 0 released with no key-on waiting (Sdsp::voices_idle), or an
// active one (envelope above 0).
enum VoiceAfterStep { kVoiceSilent, kVoiceIdle, kVoiceActive };

[[gnu::always_inline]] static inline VoiceAfterStep voice_step(Sdsp* dsp, int voice) {
    SdspVoice& v = dsp->voices[voice];

    int32_t step = v.pitch;
    if (voice > 0 && v.pitch_mod) {
        step = (((dsp->voices[voice - 1].output >> 4) + 1024) * step) >> 10;
        if (step > 0x3FFF) step = 0x3FFF;
        if (step < 0) step = 0;
    }
    if (v.position + step > 0xFFFF) sdsp_decode_brr(dsp, voice);
    v.position = static_cast<uint16_t>(v.position + step);

    // A released voice at envelope 0 with no key-on to take this sample
    // stays there (key-off and soft reset only release it again): its
    // envelope, output and their registers are 0.
    if (v.envelope == 0 && v.env_state == kEnvRelease &&
        !(dsp->kon_phase == 1 && v.key_on && !v.key_off)) {
        voice_silent(dsp, voice);
        return v.key_on ? kVoiceSilent : kVoiceIdle;
    }

    // The sample is taken at the new position, before a key-on clears the
    // samples; it only reaches the output through the envelope, so it is
    // worked out only when the envelope ends the step above zero (or now,
    // when a key-on is about to clear what it is made from).
    int32_t sample = 0;
    bool sampled = false;

    if (dsp->kon_phase == 1) {
        if (v.key_off) {
            v.env_state = kEnvRelease;
        } else if (v.key_on) {
            sample = voice_source_sample(dsp, v);
            sampled = true;
            // Starts at once; the first block is decoded when the read
            // position next wraps.
            v.key_on = 0;
            v.brr_flags = 0;
            v.brr_address = directory_address(dsp, v.source, 0);
            for (int16_t& s : v.samples) s = 0;
            v.envelope = 0;
            v.env_state = kEnvAttack;
        }
    }

    if (dsp->soft_reset) {
        v.env_state = kEnvRelease;
        v.envelope = 0;
    }

    if (v.env_state == kEnvRelease) {
        release_step(v);
    } else if (v.use_gain && v.direct_gain) {
        v.envelope = v.direct_level;
    } else {
        const uint16_t period = v.use_gain ? v.rate[3] : v.rate[v.env_state < 2 ? v.env_state : 2];
        if (period != 0) {
            v.env_counter++;
            if (v.env_counter >= period) {
                v.env_counter = 0;
                sdsp_envelope_step(dsp, voice, v.use_gain != 0);
            }
        }
    }

    dsp->regs[voice * 16 + 8] = static_cast<uint8_t>(v.envelope >> 4);
    const bool active = v.envelope != 0;
    if (active) {
        if (!sampled) sample = voice_source_sample(dsp, v);
        // The shadow mixer's cross-check interpolates the samples as they
        // are now: the value just taken, or 0 once a key-on has cleared them.
        dsp->voice_interpolation[voice] = static_cast<int16_t>(v.noise_on || sampled ? 0 : sample);
    }
    v.output = static_cast<int16_t>((sample * v.envelope) >> 11);
    dsp->regs[voice * 16 + 9] = static_cast<uint8_t>(v.output >> 7);
    if (active) return kVoiceActive;
    return v.env_state == kEnvRelease && !v.key_on ? kVoiceIdle : kVoiceSilent;
}

void sdsp_voice_step(Sdsp* dsp, int voice) {
    const uint8_t bit = static_cast<uint8_t>(1u << voice);
    const VoiceAfterStep after = voice_step(dsp, voice);
    dsp->voices_active &= static_cast<uint8_t>(~bit);
    dsp->voices_idle &= static_cast<uint8_t>(~bit);
    if (after == kVoiceActive) dsp->voices_active |= bit;
    if (after == kVoiceIdle) dsp->voices_idle |= bit;
}

void sdsp_voices_run(Sdsp* dsp, int32_t* left, int32_t* right) {
    int32_t l = 0;
    int32_t r = 0;
    if (dsp->voices_idle == 0xFF) {
        // Every voice idle: each step only moves the read position (by the
        // plain pitch: the voice before is silent, which leaves a pitch
        // modulation at its unmodulated value) and writes 0 for the
        // envelope, the output and their registers.
        for (int i = 0; i < 8; i++) {
            SdspVoice& v = dsp->voices[i];
            if (v.position + v.pitch > 0xFFFF) sdsp_decode_brr(dsp, i);
            v.position = static_cast<uint16_t>(v.position + v.pitch);
            voice_silent(dsp, i);
        }
        dsp->voices_active = 0;
        *left = 0;
        *right = 0;
        return;
    }
    unsigned active = 0;
    unsigned idle = 0;
    for (int i = 0; i < 8; i++) {
        const VoiceAfterStep after = voice_step(dsp, i);
        if (after == kVoiceIdle) idle |= 1u << i;
        // A silent voice's output is 0: it would add 0 to a sum already
        // within range.
        if (after != kVoiceActive) continue;
        active |= 1u << i;
        const SdspVoice& v = dsp->voices[i];
        l = sdsp_clamp16(l + ((v.output * v.volume_left) >> 6));
        r = sdsp_clamp16(r + ((v.output * v.volume_right) >> 6));
    }
    dsp->voices_active = static_cast<uint8_t>(active);
    dsp->voices_idle = static_cast<uint8_t>(idle);
    *left = l;
    *right = r;
}
