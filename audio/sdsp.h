#pragma once
// S-DSP: the console's sound generator. Eight BRR sample voices with pitch,
// pitch modulation, noise, ADSR/GAIN envelopes and stereo volume, an echo
// unit with an 8-tap FIR filter, and an output ring of stereo frames.
//
// The SPC700 side reaches the 128 registers through $F2/$F3 (sdsp_read,
// sdsp_write) and calls sdsp_cycle once every 32 SPC700 clocks; each call
// produces one StereoFrame (32040 a second) into output_ring. The DSP reads
// BRR samples and the echo buffer from the APU RAM the Apu hands to
// sdsp_create.

#include <cstdint>

struct SdspShadow;

// One stereo output frame: interleaved signed 16-bit left, right.
struct StereoFrame {
    int16_t left;
    int16_t right;
};

constexpr uint32_t kSdspRingFrames = 8192;  // output_ring size (power of two)
constexpr uint32_t kSdspRingMask = kSdspRingFrames - 1;

// Envelope states of SdspVoice::env_state.
constexpr uint8_t kEnvAttack = 0;
constexpr uint8_t kEnvDecay = 1;
constexpr uint8_t kEnvSustain = 2;
constexpr uint8_t kEnvRelease = 4;

// Register numbers of the global registers (voice x uses x * 16 + n).
enum SdspReg : uint8_t {
    kDspMvolL = 0x0C,
    kDspMvolR = 0x1C,
    kDspEvolL = 0x2C,
    kDspEvolR = 0x3C,
    kDspKon = 0x4C,
    kDspKoff = 0x5C,
    kDspFlg = 0x6C,
    kDspEndx = 0x7C,
    kDspEfb = 0x0D,
    kDspPmon = 0x2D,
    kDspNon = 0x3D,
    kDspEon = 0x4D,
    kDspDir = 0x5D,
    kDspEsa = 0x6D,
    kDspEdl = 0x7D,
};

struct SdspVoice {
    uint16_t pitch;            // 14-bit pitch
    uint16_t position;         // 4.12 read position within the current block
    uint8_t pitch_mod;         // PMON bit
    int16_t samples[19];       // 0-2: last three of the previous block, 3-18: current block (15-bit)
    uint8_t source;            // SRCN
    uint16_t brr_address;      // next BRR byte to read
    uint8_t brr_flags;         // end (bit 0) and loop (bit 1) of the block now playing
    int16_t brr_p1, brr_p2;    // BRR filter history
    uint8_t noise_on;          // NON bit
    uint16_t rate[4];          // periods in samples: attack, decay, sustain, GAIN
    uint16_t env_counter;      // samples counted toward the next envelope step
    uint8_t env_state;         // kEnvAttack .. kEnvRelease
    uint16_t sustain_boundary; // (SL + 1) * 256
    uint8_t use_gain;          // ADSR1 bit 7 clear
    uint8_t gain_mode;         // GAIN bits 5-6
    uint8_t direct_gain;       // GAIN bit 7 clear
    uint16_t direct_level;     // (GAIN & $7F) * 16
    uint16_t envelope;         // 0..$7FF
    uint8_t key_on;            // key-on waiting to be taken
    uint8_t key_off;           // KOFF bit
    int16_t output;            // this sample's voice output
    int8_t volume_left, volume_right;
    uint8_t echo_on;           // EON bit
};

struct Sdsp {
    uint8_t* ram;              // the owning Apu's 64 KiB RAM
    SdspShadow* shadow;        // shadow mixer; null when its allocation failed
    uint8_t regs[128];         // register bytes as last written (ENDX/ENVX/OUTX also by the voices)
    SdspVoice voices[8];
    uint16_t dir_base;         // DIR * 256
    uint8_t kon_phase;         // key-on/off are taken on samples where it is 1
    uint8_t mute;              // FLG bit 6
    uint8_t soft_reset;        // FLG bit 7
    int8_t main_volume_left, main_volume_right;
    int16_t noise;             // 15-bit LFSR, sign-extended to 16 bits
    uint16_t noise_period;     // samples per noise step; 0 = frozen
    uint16_t noise_counter;
    uint8_t echo_write;        // FLG bit 5 clear
    int8_t echo_volume_left, echo_volume_right;
    int8_t echo_feedback;
    uint16_t echo_base;        // ESA * 256
    uint16_t echo_length;      // in 4-byte frames; 1 when EDL is 0
    uint16_t echo_remaining;   // frames left in the current pass
    uint16_t echo_position;    // current echo frame
    uint8_t fir_index;         // slot of the newest history sample
    int8_t fir[8];
    int16_t echo_history_left[8], echo_history_right[8];
    // This sample's interpolation of each voice at its position, taken by the
    // voice step for the shadow mixer's cross-check (valid for the voices
    // that check looks at: envelope above 0, noise off).
    int16_t voice_interpolation[8];
    // Bit n set while voice n's envelope ended its last step above 0: the
    // voices whose output can be other than 0. Kept by the voice steps.
    uint8_t voices_active;
    // Bit n set when voice n ended its last step released at envelope 0 with
    // no key-on waiting: until a KON write keys it (which clears the bit),
    // its step only moves its read position. Kept by the voice steps.
    uint8_t voices_idle;
    StereoFrame output_ring[kSdspRingFrames];
    uint32_t write_count;      // frames stored since reset (free-running)
    uint32_t read_count;       // frames consumed since reset (free-running)
};

// Published tables: Gaussian interpolation (512 entries) and counter rates
// in samples per step (32 entries, 0 = never).
extern const uint16_t gauss_table[512];
extern const uint16_t rate_table[32];

// Allocates a zero-filled record around the APU RAM (64 KiB) and creates its
// shadow mixer. Returns null when the allocation fails (and says so on
// standard error). The record is not reset here: call sdsp_reset.
Sdsp* sdsp_create(uint8_t* ram);
// Frees the record and its shadow mixer; null is ignored.
void sdsp_destroy(Sdsp* dsp);
// Reset state: mute, soft reset, echo writes off (FLG reads $E0), ENDX $FF,
// voices cleared, output ring emptied. The shadow mixer is not touched.
void sdsp_reset(Sdsp* dsp);
// Register access, reg 0-127 (the APU masks the address).
uint8_t sdsp_read(const Sdsp* dsp, uint8_t reg);
void sdsp_write(Sdsp* dsp, uint8_t reg, uint8_t value);
// Produces one stereo frame into output_ring (dropped when the ring is full).
void sdsp_cycle(Sdsp* dsp);

// True when the echo unit may write the RAM byte at address while no
// register changes: echo writes on and the byte inside the buffer as the
// current pass or the following ones lay it out.
inline bool sdsp_echo_may_write(const Sdsp* dsp, uint16_t address) {
    if (!dsp->echo_write) return false;
    uint32_t frames = static_cast<uint32_t>(dsp->echo_position) + dsp->echo_remaining;
    if (dsp->echo_length > frames) frames = dsp->echo_length;
    return static_cast<uint16_t>(address - dsp->echo_base) < frames * 4;
}

// Output ring access for the resampler.
uint32_t sdsp_output_available(const Sdsp* dsp);
void sdsp_consume_output(Sdsp* dsp, uint32_t frames);
void sdsp_peek_output(const Sdsp* dsp, uint32_t offset, int16_t* left, int16_t* right);

// Steps of one sample, also used by the shadow mixer and the tests.
void sdsp_voice_step(Sdsp* dsp, int voice);
void sdsp_decode_brr(Sdsp* dsp, int voice);
int16_t sdsp_voice_sample(const Sdsp* dsp, int voice, int index, int fraction);
void sdsp_echo_step(Sdsp* dsp, int32_t* left, int32_t* right);
void sdsp_envelope_step(Sdsp* dsp, int voice, bool gain);
