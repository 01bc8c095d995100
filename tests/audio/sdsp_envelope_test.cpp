// S-DSP envelopes: ADSR, the four GAIN modes, direct GAIN, release, timing.

#include "sdsp_test_support.h"

namespace {

TEST_F(SdspTest, EnvelopeStepEveryMode) {
    struct Case {
        const char* name;
        uint8_t state;
        bool gain;
        uint8_t gain_mode;
        uint16_t attack_period;
        uint16_t sustain_boundary;
        uint16_t start;
        uint16_t expected;
        uint8_t expected_state;
    };
    static const Case kCases[] = {
        {"release", kEnvRelease, false, 0, 0, 0x800, 100, 92, kEnvRelease},
        {"release floor", kEnvRelease, true, 2, 0, 0x800, 5, 0, kEnvRelease},
        {"linear down", kEnvSustain, true, 0, 0, 0x100, 100, 68, kEnvSustain},
        {"linear down floor", kEnvSustain, true, 0, 0, 0x100, 20, 0, kEnvSustain},
        {"exp down", kEnvSustain, true, 1, 0, 0x100, 0x7FF, 0x7F7, kEnvSustain},
        {"exp down 256", kEnvSustain, true, 1, 0, 0x100, 256, 255, kEnvSustain},
        {"exp down from 1", kEnvSustain, true, 1, 0, 0x100, 1, 0, kEnvSustain},
        {"exp down from 0", kEnvSustain, true, 1, 0, 0x100, 0, 0, kEnvSustain},
        {"linear up", kEnvSustain, true, 2, 0, 0x100, 100, 132, kEnvSustain},
        {"linear up ceiling", kEnvSustain, true, 2, 0, 0x100, 0x7F0, 0x7FF, kEnvSustain},
        {"bent below $600", kEnvSustain, true, 3, 0, 0x100, 0x5FF, 0x61F, kEnvSustain},
        {"bent at $600", kEnvSustain, true, 3, 0, 0x100, 0x600, 0x608, kEnvSustain},
        {"bent ceiling", kEnvSustain, true, 3, 0, 0x100, 0x7FC, 0x7FF, kEnvSustain},
        {"attack", kEnvAttack, false, 0, 20, 0x800, 0, 32, kEnvAttack},
        {"attack to decay", kEnvAttack, false, 0, 20, 0x800, 0x7C0, 0x7E0, kEnvDecay},
        {"attack rate 15", kEnvAttack, false, 0, 1, 0x800, 0, 1024, kEnvAttack},
        {"attack rate 15 tops", kEnvAttack, false, 0, 1, 0x800, 1024, 0x7FF, kEnvDecay},
        {"decay", kEnvDecay, false, 0, 1, 0x700, 0x7FF, 0x7F7, kEnvDecay},
        {"decay to sustain", kEnvDecay, false, 0, 1, 0x800, 0x7FF, 0x7F7, kEnvSustain},
        {"sustain", kEnvSustain, false, 0, 1, 0x800, 0x400, 0x3FC, kEnvSustain},
        {"gain moves attack to decay", kEnvAttack, true, 2, 0, 0x100, 0x7D0, 0x7F0, kEnvDecay},
        {"gain moves decay to sustain", kEnvDecay, true, 0, 0, 0x100, 100, 68, kEnvSustain},
    };
    for (const Case& c : kCases) {
        SdspVoice& v = dsp->voices[1];
        v.env_state = c.state;
        v.gain_mode = c.gain_mode;
        v.rate[0] = c.attack_period;
        v.sustain_boundary = c.sustain_boundary;
        v.envelope = c.start;
        sdsp_envelope_step(dsp, 1, c.gain);
        EXPECT_EQ(v.envelope, c.expected) << c.name;
        EXPECT_EQ(v.env_state, c.expected_state) << c.name;
    }
}

TEST_F(SdspTest, EnvelopeRegisterDecoding) {
    SdspVoice& v = dsp->voices[5];
    w(0x55, 0xDA);  // ADSR: attack $A, decay 5
    EXPECT_EQ(v.use_gain, 0);
    EXPECT_EQ(v.rate[0], rate_table[0xA * 2 + 1]);
    EXPECT_EQ(v.rate[1], rate_table[5 * 2 + 16]);
    w(0x56, 0x6B);  // sustain level 3, sustain rate $0B
    EXPECT_EQ(v.rate[2], rate_table[0x0B]);
    EXPECT_EQ(v.sustain_boundary, 4 * 256);
    w(0x57, 0xE5);  // GAIN mode 3, rate 5
    EXPECT_EQ(v.direct_gain, 0);
    EXPECT_EQ(v.gain_mode, 3);
    EXPECT_EQ(v.rate[3], rate_table[5]);
    w(0x57, 0x45);  // direct: level $45 * 16, mode and rate kept
    EXPECT_EQ(v.direct_gain, 1);
    EXPECT_EQ(v.direct_level, 0x450);
    EXPECT_EQ(v.gain_mode, 3);
    EXPECT_EQ(v.rate[3], rate_table[5]);
    w(0x55, 0x5A);
    EXPECT_EQ(v.use_gain, 1);
    EXPECT_EQ(sdsp_read(dsp, 0x55), 0x5A);
}

TEST_F(SdspTest, EnvelopeTimingFollowsRatePeriods) {
    w(kDspFlg, 0x20);
    SdspVoice& v = dsp->voices[0];
    // ADSR attack $A: period 20 samples, +32 a step.
    w(0x05, 0x8A);
    v.env_counter = 0;
    run(19);
    EXPECT_EQ(v.envelope, 0);
    run(1);
    EXPECT_EQ(v.envelope, 32);
    run(40);
    EXPECT_EQ(v.envelope, 96);
    EXPECT_EQ(sdsp_read(dsp, 0x08), 96 >> 4);  // ENVX

    // GAIN linear up at rate 31: +32 every sample.
    w(0x05, 0x00);
    w(0x07, 0xDF);
    v.env_counter = 0;
    run(3);
    EXPECT_EQ(v.envelope, 96 + 3 * 32);

    // GAIN rate 0 stops the envelope.
    w(0x07, 0xC0);
    run(50);
    EXPECT_EQ(v.envelope, 96 + 3 * 32);

    // Direct GAIN sets the level on the next sample, without counting.
    w(0x07, 0x12);
    sdsp_cycle(dsp);
    EXPECT_EQ(v.envelope, 0x120);

    // Release ignores GAIN and the rates: -8 a sample.
    w(kDspKoff, 0x01);
    run(2);  // the poll falls on one of these two samples
    const uint16_t level = v.envelope;
    EXPECT_EQ(v.env_state, kEnvRelease);
    run(4);
    EXPECT_EQ(v.envelope, level - 32);
}

TEST_F(SdspTest, AttackRate15ReachesDecayOnSecondStep) {
    dir_entry(0, 0, 0x0300, 0x0300);
    w(0x05, 0xFF);  // attack 15, decay 7 (period 2)
    w(0x06, 0xE0);  // sustain level 7: boundary $800, sustain rate 0
    w(kDspFlg, 0x20);
    w(kDspKon, 1);
    run(2);
    SdspVoice& v = dsp->voices[0];
    EXPECT_EQ(v.envelope, 1024);
    EXPECT_EQ(v.env_state, kEnvAttack);
    sdsp_cycle(dsp);
    EXPECT_EQ(v.envelope, 0x7FF);
    EXPECT_EQ(v.env_state, kEnvDecay);
    // Decay: exponential every second sample, and below the $800 boundary at once.
    sdsp_cycle(dsp);
    EXPECT_EQ(v.envelope, 0x7FF);
    EXPECT_EQ(v.env_state, kEnvDecay);
    sdsp_cycle(dsp);
    EXPECT_EQ(v.envelope, 0x7F7);
    EXPECT_EQ(v.env_state, kEnvSustain);
    // Sustain rate 0: frozen.
    run(100);
    EXPECT_EQ(v.envelope, 0x7F7);
}

}  // namespace
