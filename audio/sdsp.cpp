// S-DSP record, registers, output ring and the per-sample mix.

#include "audio/sdsp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/sdsp_internal.h"

// Counter periods in samples per step, indexed by a 5-bit rate. Entry 0 is a period of 0, and the
// noise code treats a period of 0 as frozen.
const uint16_t rate_table[32] = {
    0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};

Sdsp* sdsp_create(uint8_t* ram) {
    // calloc leaves every field zero. The shadow may be null, and sdsp_cycle checks for that
    // before using it.
    Sdsp* dsp = static_cast<Sdsp*>(std::calloc(1, sizeof(Sdsp)));
    if (!dsp) {
        std::fprintf(stderr, "[sdsp] out of memory allocating the S-DSP\n");
        return nullptr;
    }
    dsp->ram = ram;
    dsp->shadow = sdsp_shadow_create();
    return dsp;
}

void sdsp_destroy(Sdsp* dsp) {
    if (!dsp) return;
    sdsp_shadow_destroy(dsp->shadow);
    std::free(dsp);
}

// Declared ahead so that sdsp_reset can rebuild each voice's decoded fields through the same path
// as a register write.
static void write_voice_register(SdspVoice* v, unsigned low, uint8_t value);

void sdsp_reset(Sdsp* dsp) {
    std::memset(dsp->regs, 0, sizeof dsp->regs);
    dsp->regs[kDspEndx] = 0xFF;
    // FLG holds the state the reset leaves: mute, soft reset, echo writes off.
    // A sound program that reads FLG and writes it back must keep that state.
    dsp->regs[kDspFlg] = 0xE0;
    // Clears the voices' decoded fields; the loop below then rebuilds them from the zeroed
    // register bytes.
    std::memset(dsp->voices, 0, sizeof dsp->voices);
    // Each voice's decoded fields agree with its registers as the reset
    // leaves them (all 0): ADSR1 = 0 means GAIN drives the envelope, GAIN = 0
    // is a direct level of 0, and the rates and the sustain boundary are
    // those of ADSR1 = ADSR2 = 0. A sound program that writes a voice's GAIN
    // and keys it on, relying on ADSR1 still being 0, hears it play.
    for (int voice = 0; voice < 8; voice++)
        for (unsigned low = 0; low <= 0x07; low++)
            write_voice_register(&dsp->voices[voice], low, dsp->regs[voice * 16 + low]);
    // With no voices_active bits set, the echo input and the shadow mix skip every voice until an
    // envelope rises above 0.
    dsp->voices_active = 0;
    dsp->voices_idle = 0;
    dsp->dir_base = 0;
    dsp->kon_phase = 0;
    dsp->mute = 1;
    dsp->soft_reset = 1;
    dsp->main_volume_left = 0;
    dsp->main_volume_right = 0;
    dsp->noise = static_cast<int16_t>(0xC000);
    dsp->noise_period = 0;
    dsp->noise_counter = 0;
    dsp->echo_write = 0;
    dsp->echo_volume_left = 0;
    dsp->echo_volume_right = 0;
    dsp->echo_feedback = 0;
    dsp->echo_base = 0;
    // An echo length of 1 frame with 1 frame remaining means the first echo step wraps
    // echo_position straight back to 0.
    dsp->echo_length = 1;
    dsp->echo_remaining = 1;
    dsp->echo_position = 0;
    dsp->fir_index = 0;
    std::memset(dsp->fir, 0, sizeof dsp->fir);
    std::memset(dsp->echo_history_left, 0, sizeof dsp->echo_history_left);
    std::memset(dsp->echo_history_right, 0, sizeof dsp->echo_history_right);
    std::memset(dsp->output_ring, 0, sizeof dsp->output_ring);
    dsp->write_count = 0;
    dsp->read_count = 0;
}

// Only the low 7 bits select a register. Reads return the stored byte, including ENDX, ENVX and
// OUTX as the voices update them.
uint8_t sdsp_read(const Sdsp* dsp, uint8_t reg) { return dsp->regs[reg & 0x7F]; }

static void write_voice_register(SdspVoice* v, unsigned low, uint8_t value) {
    switch (low) {
    case 0x0: v->volume_left = static_cast<int8_t>(value); break;
    case 0x1: v->volume_right = static_cast<int8_t>(value); break;
    // Writing the low byte keeps bits 8-13, and the high register keeps only 6 bits, so pitch
    // never exceeds $3FFF.
    case 0x2: v->pitch = static_cast<uint16_t>((v->pitch & 0x3F00) | value); break;
    case 0x3: v->pitch = static_cast<uint16_t>(((value << 8) | (v->pitch & 0xFF)) & 0x3FFF); break;
    case 0x4: v->source = value; break;
    case 0x5:
        // The 4-bit attack rate maps to odd table entries 1-31, so attack $F uses rate_table[31] =
        // 1 (a step every sample). The 3-bit decay rate maps to even entries 16-30.
        v->rate[0] = rate_table[(value & 0x0F) * 2 + 1];
        v->rate[1] = rate_table[((value >> 4) & 7) * 2 + 16];
        v->use_gain = (value & 0x80) ? 0 : 1;
        break;
    case 0x6:
        v->rate[2] = rate_table[value & 0x1F];
        // Bits 5-7 are the sustain level SL, and the boundary is (SL+1)*256. For example, SL = 7
        // gives $800.
        v->sustain_boundary = static_cast<uint16_t>(((value >> 5) + 1) * 256);
        break;
    case 0x7:
        // GAIN bit 7 clear selects a direct level of (value & $7F)*16, which is at most $7F0. Bit
        // 7 set selects a mode from bits 5-6 and a rate from bits 0-4. The fields of whichever
        // form is not selected keep their last values.
        v->direct_gain = (value & 0x80) ? 0 : 1;
        if (value & 0x80) {
            v->gain_mode = (value >> 5) & 3;
            v->rate[3] = rate_table[value & 0x1F];
        } else {
            v->direct_level = static_cast<uint16_t>((value & 0x7F) * 16);
        }
        break;
    default: break;  // ENVX, OUTX and the unused slots are only stored
    }
}

void sdsp_write(Sdsp* dsp, uint8_t reg, uint8_t value) {
    // The register number is masked to 0-127 before the write is reported to the statistics.
    reg &= 0x7F;
    sdsp_note_dsp_write(reg, value);
    const unsigned hi = reg >> 4;
    const unsigned low = reg & 0x0F;
    // A low nibble of 0-B on any row addresses voice hi; write_voice_register only stores slots
    // 8-B.
    if (low <= 0x0B) {
        write_voice_register(&dsp->voices[hi], low, value);
    } else if (low == 0x0F) {
        // The $xF registers are the eight FIR coefficients, where row hi is the tap number.
        dsp->fir[hi] = static_cast<int8_t>(value);
    } else if (low == 0x0C) {
        switch (hi) {
        case 0: dsp->main_volume_left = static_cast<int8_t>(value); break;
        case 1: dsp->main_volume_right = static_cast<int8_t>(value); break;
        case 2: dsp->echo_volume_left = static_cast<int8_t>(value); break;
        case 3: dsp->echo_volume_right = static_cast<int8_t>(value); break;
        case 4:
            // KON latches key_on for each voice and clears those voices' idle bits, so their next
            // steps run in full.
            for (int i = 0; i < 8; i++) dsp->voices[i].key_on = (value >> i) & 1;
            dsp->voices_idle &= static_cast<uint8_t>(~value);
            break;
        case 5:
            for (int i = 0; i < 8; i++) dsp->voices[i].key_off = (value >> i) & 1;
            break;
        case 6:
            dsp->soft_reset = (value >> 7) & 1;
            dsp->mute = (value >> 6) & 1;
            // FLG bit 5 set turns echo writes off, and bits 0-4 select the noise rate.
            dsp->echo_write = (value & 0x20) ? 0 : 1;
            dsp->noise_period = rate_table[value & 0x1F];
            break;
        case 7:
            // The stored byte is forced to 0, so ENDX reads 0 after any write to it.
            value = 0;  // any write to ENDX clears it
            break;
        }
    } else if (low == 0x0D) {
        switch (hi) {
        case 0: dsp->echo_feedback = static_cast<int8_t>(value); break;
        case 2:
            for (int i = 0; i < 8; i++) dsp->voices[i].pitch_mod = (value >> i) & 1;
            break;
        case 3:
            for (int i = 0; i < 8; i++) dsp->voices[i].noise_on = (value >> i) & 1;
            break;
        case 4:
            for (int i = 0; i < 8; i++) dsp->voices[i].echo_on = (value >> i) & 1;
            break;
        // DIR and ESA are page numbers, so the address is value * 256.
        case 5: dsp->dir_base = static_cast<uint16_t>(value << 8); break;
        case 6: dsp->echo_base = static_cast<uint16_t>(value << 8); break;
        case 7: {
            // EDL is counted in units of 512 four-byte frames (2 KiB). A value of 0 is held as a
            // 1-frame buffer.
            const uint16_t len = static_cast<uint16_t>((value & 0x0F) * 512);
            dsp->echo_length = len ? len : 1;  // takes effect when the current pass ends
            break;
        }
        default: break;  // $1D is only stored
        }
    }
    // $xE is only stored.
    dsp->regs[reg] = value;
}

void sdsp_cycle(Sdsp* dsp) {
    int32_t left = 0;
    int32_t right = 0;
    sdsp_voices_run(dsp, &left, &right);
    // The main volume is signed 8-bit over 128, so $7F scales by 127/128 and $80 inverts the
    // signal.
    left = sdsp_clamp16((left * dsp->main_volume_left) >> 7);
    right = sdsp_clamp16((right * dsp->main_volume_right) >> 7);

    // The shadow mixer sees the dry mix after main volume and may replace it. Echo is added
    // afterward in either case.
    if (dsp->shadow) {
        int32_t out_left = left;
        int32_t out_right = right;
        sdsp_shadow_mix_stepped(dsp->shadow, dsp, static_cast<int16_t>(left),
                                static_cast<int16_t>(right), &out_left, &out_right);
        left = out_left;
        right = out_right;
    }

    sdsp_echo_step(dsp, &left, &right);

    // Mute zeroes only the output. The echo step has already run and may have written RAM.
    if (dsp->mute) {
        left = 0;
        right = 0;
    }

    // The counter is incremented before the comparison, so a period of 1 advances the LFSR every
    // sample and a period of N every N samples.
    if (dsp->noise_period != 0) {
        dsp->noise_counter++;
        if (dsp->noise_counter >= dsp->noise_period) {
            dsp->noise_counter = 0;
            const uint16_t n = static_cast<uint16_t>(dsp->noise);
            const uint16_t b = (n ^ (n >> 1)) & 1;
            // The feedback bit (bit 0 XOR bit 1) goes into bit 14 and also bit 15, which keeps the
            // 16-bit value sign-extended from 15 bits.
            dsp->noise = static_cast<int16_t>(((n & 0x7FFE) >> 1) | (b << 14) | (b << 15));
        }
    }

    // Both counters run free as uint32, so their difference is the fill level even after they
    // wrap.
    uint32_t fill = dsp->write_count - dsp->read_count;
    bool dropped = true;
    // A frame is stored only while fewer than kSdspRingFrames are pending. When the ring is full
    // the frame is dropped, but the statistics still see it.
    if (fill <= kSdspRingMask) {
        StereoFrame& f = dsp->output_ring[dsp->write_count & kSdspRingMask];
        f.left = static_cast<int16_t>(left);
        f.right = static_cast<int16_t>(right);
        dsp->write_count++;
        fill++;
        dropped = false;
    }
    sdsp_note_sample(static_cast<int16_t>(left), static_cast<int16_t>(right), dropped, fill);

    // kon_phase toggles every sample, so key-on and key-off are taken on every second sample.
    dsp->kon_phase = static_cast<uint8_t>(1 - dsp->kon_phase);
}

uint32_t sdsp_output_available(const Sdsp* dsp) { return dsp->write_count - dsp->read_count; }

void sdsp_consume_output(Sdsp* dsp, uint32_t frames) {
    const uint32_t available = sdsp_output_available(dsp);
    // Consumes at most what is available. A count of 0 does nothing and reports nothing.
    const uint32_t k = frames < available ? frames : available;
    if (k == 0) return;
    dsp->read_count += k;
    sdsp_note_consume(k, available - k);
}

void sdsp_peek_output(const Sdsp* dsp, uint32_t offset, int16_t* left, int16_t* right) {
    // offset counts from the oldest unconsumed frame and is masked into the ring.
    const StereoFrame& f = dsp->output_ring[(dsp->read_count + offset) & kSdspRingMask];
    *left = f.left;
    *right = f.right;
}
