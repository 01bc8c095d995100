// S-DSP voices: BRR playback, interpolation, block end and loop, key timing.

#include <cstdint>

#include "sdsp_test_support.h"

namespace {

// Voice 0 plays a two-block sample: block A (range 11, filter 0) then block
// B (range 10, filter 1, end + loop) which loops onto itself. Pitch $1000
// (one sample per output sample), GAIN direct $7F, volumes 64/32, main
// volume 127. Expected values worked out by hand from the decoding,
// interpolation and mixing rules.
TEST_F(SdspTest, VoicePlaysBrrSampleWithLoop) {
    dir_entry(0x0200, 0, 0x0300, 0x0309);
    put(0x0300, {0xB0, 0x12, 0x34, 0x56, 0x7F, 0xED, 0xCB, 0xA9, 0x80});
    put(0x0309, {0xA7, 0x77, 0x77, 0x00, 0x00, 0x99, 0x99, 0x10, 0x01});
    w(0x00, 0x40);  // VOLL
    w(0x01, 0x20);  // VOLR
    w(0x02, 0x00);
    w(0x03, 0x10);  // pitch $1000
    w(0x04, 0x00);  // source 0
    w(0x05, 0x00);  // ADSR1 bit 7 clear: GAIN
    w(0x07, 0x7F);  // direct level $7F0
    w(kDspMvolL, 127);
    w(kDspMvolR, 127);
    w(kDspDir, 0x02);
    w(kDspEndx, 0);
    w(kDspFlg, 0x20);
    w(kDspKon, 0x01);

    static const int16_t kOutput[70] = {
        0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,
        0,     0,     0,     0,     185,   1017,  2034,  3050,  4067,  5083,  6100,  5447,
        265,   -2035, -3052, -4068, -5085, -6101, -7118, -6465, -820,  3523,  6860,  9989,
        12273, 12148, 11388, 10675, 9359,  5858,  1933,  -1746, -4452, -4493, -4121, -3771,
        -2562, 604,   4124,  7423,  9867,  9893,  9272,  8692,  7499,  4115,  300,   -3277,
        -5888, -5840, -5383, -4954, -3673, -437,  3148,  6508,  9010,  9089};
    static const StereoFrame kFrames[] = {
        {183, 91},     {1009, 504},   {2018, 1009},  {3026, 1513},  {4035, 2017},
        {5043, 2521},  {6052, 3026},  {5404, 2701},  {262, 130},    {-2020, -1011},
        {-3029, -1515}, {-4037, -2019}, {-5046, -2524}, {-6054, -3028}, {-7063, -3532},
        {-6415, -3208}, {-814, -407},  {3495, 1747},  {6806, 3403},  {9910, 4954},
        {12177, 6088}, {12053, 6026},  {11299, 5649}, {10591, 5295}, {9285, 4642}};

    for (int t = 0; t < 70; t++) {
        sdsp_cycle(dsp);
        ASSERT_EQ(dsp->voices[0].output, kOutput[t]) << "sample " << t;
        // Block B ends (with loop) when its successor is decoded at sample 47.
        EXPECT_EQ(sdsp_read(dsp, kDspEndx), t < 47 ? 0 : 1) << "sample " << t;
    }
    for (int k = 0; k < 25; k++) {
        EXPECT_EQ(frame(16 + k).left, kFrames[k].left) << k;
        EXPECT_EQ(frame(16 + k).right, kFrames[k].right) << k;
    }
    EXPECT_EQ(sdsp_output_available(dsp), 70u);
    EXPECT_EQ(dsp->voices[0].brr_address, 0x0312);
    EXPECT_EQ(dsp->voices[0].envelope, 0x7F0);  // looping keeps the envelope
    EXPECT_EQ(sdsp_read(dsp, 0x08), 0x7F);      // ENVX
    EXPECT_EQ(sdsp_read(dsp, 0x09), static_cast<uint8_t>(9089 >> 7));  // OUTX
}

TEST_F(SdspTest, BlockEndWithoutLoopSilencesAndJumpsToLoopAddress) {
    dir_entry(0x0100, 3, 0x0400, 0x0500);
    put(0x0400, {0xC1, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});  // end, no loop
    put(0x0500, {0xC0, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
    w(kDspDir, 0x01);
    w(0x34, 3);     // voice 3 source 3
    w(0x33, 0x3F);  // pitch $3F00: a block every ~4 samples
    w(0x35, 0x00);
    w(0x37, 0x7F);
    w(kDspEndx, 0);
    w(kDspFlg, 0x20);
    w(kDspKon, 0x08);
    run(2);  // key-on taken on the second sample
    SdspVoice& v = dsp->voices[3];
    EXPECT_EQ(v.brr_address, 0x0400);
    // Run to the decode of the first block, then to the next block boundary.
    int guard = 0;
    while (v.brr_address != 0x0409 && guard++ < 100) sdsp_cycle(dsp);
    EXPECT_EQ(v.brr_flags, 1);
    EXPECT_EQ(v.samples[3], 7 << 11);
    EXPECT_EQ(sdsp_read(dsp, kDspEndx), 0);
    while (v.brr_address == 0x0409 && guard++ < 100) sdsp_cycle(dsp);
    EXPECT_EQ(sdsp_read(dsp, kDspEndx), 0x08);
    EXPECT_EQ(v.brr_address, 0x0509);  // decoded on from the loop address
    EXPECT_EQ(v.env_state, kEnvRelease);
    EXPECT_EQ(v.samples[3], 1 << 11);
    // Release from 0 stays 0: the voice decodes on in silence. (GAIN direct
    // no longer applies in release.)
    EXPECT_EQ(v.envelope, 0);
    run(8);
    EXPECT_EQ(v.output, 0);
}

TEST_F(SdspTest, BrrRangesAndFilters) {
    struct Case {
        uint8_t header;
        uint8_t data0;
        int16_t p1, p2;
        int16_t first, second;
    };
    // first/second: the first two decoded samples (15-bit), worked out by hand.
    static const Case kCases[] = {
        {0x00, 0x7F, 0, 0, 3, -1},          // range 0: (n << 0) >> 1
        {0xC0, 0x18, 0, 0, 2048, -16384},    // range 12
        {0xD0, 0x18, 0, 0, 0, -2048},        // range 13: 0 or -2048
        {0xF0, 0x7F, 0, 0, 0, -2048},        // range 15
        {0x04, 0x00, 1600, 0, 1500, 1406},   // filter 1: s += p1 - p1/16
        {0x08, 0x00, 1000, 500, 1437, 1801}, // filter 2
        {0x0C, 0x00, 1000, 500, 1389, 1682}, // filter 3
        {0xB0, 0x77, 0, 0, 7168, 7168},      // range 11
        {0xC4, 0x70, 16000, 0, -3432, -3218},// 15-bit wrap without clamp
        {0xC8, 0x70, 16383, 0, -1, -15362},  // filter 2 clamps to 32767, then wraps
        {0xC8, 0x80, -16384, 0, 0, 15360},   // clamps to -32768
    };
    for (const Case& c : kCases) {
        SdspVoice& v = dsp->voices[0];
        v.brr_address = 0x1000;
        v.brr_flags = 0;
        v.brr_p1 = c.p1;
        v.brr_p2 = c.p2;
        put(0x1000, {c.header, c.data0, 0, 0, 0, 0, 0, 0, 0});
        sdsp_decode_brr(dsp, 0);
        EXPECT_EQ(v.samples[3], c.first) << std::hex << int(c.header);
        EXPECT_EQ(v.samples[4], c.second) << std::hex << int(c.header);
        EXPECT_EQ(v.brr_address, 0x1009);
        EXPECT_EQ(v.brr_p1, v.samples[18]);
        EXPECT_EQ(v.brr_p2, v.samples[17]);
    }
}

TEST_F(SdspTest, BrrAddressWrapsAtTopOfRam) {
    SdspVoice& v = dsp->voices[0];
    v.brr_address = 0xFFFC;
    put(0xFFFC, {0xC0, 0x10, 0x00, 0x00});
    put(0x0000, {0x00, 0x00, 0x00, 0x00, 0x01});
    sdsp_decode_brr(dsp, 0);
    EXPECT_EQ(v.brr_address, 0x0005);
    EXPECT_EQ(v.samples[3], 2048);
    EXPECT_EQ(v.samples[18], 2048);  // low nibble of the byte at $0004
}

TEST_F(SdspTest, GaussianInterpolationAtFractions) {
    SdspVoice& v = dsp->voices[2];
    for (int i = 0; i < 19; i++) v.samples[i] = 0;
    v.samples[4] = 10000;
    v.samples[5] = 10000;
    v.samples[6] = 10000;
    v.samples[7] = 10000;
    // Fraction 0: weights G[255] + G[511] + G[256] + G[0] = 370 + 1305 + 374 + 0.
    EXPECT_EQ(sdsp_voice_sample(dsp, 2, 4, 0), (((10000 * 370) >> 10) + ((10000 * 1305) >> 10) +
                                                ((10000 * 374) >> 10)) >> 1);
    // Fraction 128: G[127] + G[383] + G[384] + G[128] = 56 + 965 + 969 + 58.
    EXPECT_EQ(sdsp_voice_sample(dsp, 2, 4, 128),
              (((10000 * 56) >> 10) + ((10000 * 965) >> 10) + ((10000 * 969) >> 10) +
               ((10000 * 58) >> 10)) >> 1);
    // Full-scale samples: the three-term sum wraps at 16 bits, the fourth clamps.
    for (int i = 4; i < 8; i++) v.samples[i] = 16383;
    const int32_t a = (16383 * 370) >> 10, b = (16383 * 1305) >> 10, c = (16383 * 374) >> 10;
    EXPECT_EQ(sdsp_voice_sample(dsp, 2, 4, 0), static_cast<int16_t>(a + b + c) >> 1);
    // -5920 - 20880 - 5984 = -32784 wraps to 32752.
    for (int i = 4; i < 8; i++) v.samples[i] = -16384;
    EXPECT_EQ(sdsp_voice_sample(dsp, 2, 4, 0), 16376);
}

TEST_F(SdspTest, PitchZeroFreezesTheVoice) {
    dir_entry(0, 0, 0x0300, 0x0300);
    put(0x0300, {0xC3, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    w(0x03, 0x10);
    w(0x05, 0x00);
    w(0x07, 0x7F);
    w(kDspFlg, 0x20);
    w(kDspKon, 1);
    run(20);  // first block decoded at sample 15
    SdspVoice& v = dsp->voices[0];
    EXPECT_EQ(v.brr_address, 0x0309);
    w(0x03, 0x00);  // pitch 0
    const uint16_t pos = v.position;
    const int16_t out = v.output;
    EXPECT_NE(out, 0);
    run(100);
    EXPECT_EQ(v.position, pos);
    EXPECT_EQ(v.brr_address, 0x0309);
    EXPECT_EQ(v.output, out);
}

TEST_F(SdspTest, PitchModulationFromPreviousVoiceIsLimited) {
    w(kDspFlg, 0x20);
    // Voice 0 outputs a constant level: noise off, samples set directly.
    SdspVoice& v0 = dsp->voices[0];
    SdspVoice& v1 = dsp->voices[1];
    w(0x05, 0x00);
    w(0x07, 0x7F);  // voice 0 GAIN direct $7F0
    for (int16_t& s : v0.samples) s = 16000;
    // Voice 1 pitch $3000 modulated by voice 0.
    w(0x13, 0x30);
    w(kDspPmon, 0x03);  // bit 0 is ignored
    sdsp_cycle(dsp);
    // Voice 0 (pitch 0) output: interpolation of 16000s, envelope $7F0.
    const int32_t s0 = sdsp_voice_sample(dsp, 0, 0, 0);
    EXPECT_EQ(v0.position, 0);  // PMON bit 0 does nothing
    EXPECT_EQ(v0.output, (s0 * 0x7F0) >> 11);
    // (output >> 4) + 1024 = 1962 for output 15000ish: step = 1962 * $3000 >> 10, limited.
    const int32_t step = (((v0.output >> 4) + 1024) * 0x3000) >> 10;
    ASSERT_GT(step, 0x3FFF);
    EXPECT_EQ(v1.position, 0x3FFF);
    // A small modulator: step below the limit.
    for (int16_t& s : v0.samples) s = 0;
    sdsp_cycle(dsp);
    EXPECT_EQ(v0.output, 0);
    EXPECT_EQ(v1.position, 0x3FFF + 0x3000);
}

// KON is polled on every second sample; after reset the first poll is on the
// second sample.
TEST_F(SdspTest, KeyOnAndKeyOffTiming) {
    dir_entry(0, 0, 0x0300, 0x0300);
    w(0x05, 0x8F);  // ADSR, attack rate 15
    w(kDspFlg, 0x20);
    SdspVoice& v = dsp->voices[0];
    w(kDspKon, 1);
    sdsp_cycle(dsp);  // phase 0: not taken
    EXPECT_EQ(v.key_on, 1);
    EXPECT_EQ(v.brr_address, 0);
    sdsp_cycle(dsp);  // phase 1: taken: envelope from 0, attack adds 1024 at once
    // (the untouched voice was already ramping in the cleared attack state and
    // would have reached $7FF without the key-on)
    EXPECT_EQ(v.key_on, 0);
    EXPECT_EQ(v.env_state, kEnvAttack);
    EXPECT_EQ(v.envelope, 1024);
    EXPECT_EQ(v.brr_address, 0x0300);

    // KON written and then cleared before the next poll: nothing starts.
    SdspVoice& v2 = dsp->voices[2];
    w(0x25, 0x8F);
    w(kDspKon, 0x04);
    sdsp_cycle(dsp);  // phase 0
    w(kDspKon, 0x00);
    sdsp_cycle(dsp);  // phase 1
    EXPECT_EQ(v2.key_on, 0);
    EXPECT_EQ(v2.brr_address, 0);  // never started: the start address was not loaded

    // KOFF: release on the next poll sample, 8 a sample.
    w(kDspKoff, 0x01);
    const uint16_t before = v.envelope;
    sdsp_cycle(dsp);  // phase 0: not yet
    EXPECT_EQ(v.env_state, kEnvDecay);
    EXPECT_EQ(v.envelope, before);  // decay period 64: unchanged so far
    sdsp_cycle(dsp);  // phase 1: release
    EXPECT_EQ(v.env_state, kEnvRelease);
    EXPECT_EQ(v.envelope, before - 8);

    // A key-on waits while KOFF stays set.
    w(kDspKon, 0x01);
    run(6);
    EXPECT_EQ(v.env_state, kEnvRelease);
    EXPECT_EQ(v.key_on, 1);
    w(kDspKoff, 0x00);
    sdsp_cycle(dsp);  // phase 0
    EXPECT_EQ(v.env_state, kEnvRelease);
    sdsp_cycle(dsp);  // phase 1: starts
    EXPECT_EQ(v.env_state, kEnvAttack);
    EXPECT_EQ(v.envelope, 1024);
}

TEST_F(SdspTest, KeyOnKeepsPositionAndEndx) {
    dir_entry(0, 0, 0x0300, 0x0300);
    put(0x0300, {0xC3, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    w(0x03, 0x04);  // pitch $400
    w(0x05, 0x00);
    w(0x07, 0x7F);
    w(kDspFlg, 0x20);
    sdsp_cycle(dsp);
    const uint16_t pos = dsp->voices[0].position;
    EXPECT_EQ(pos, 0x0400);
    w(kDspKon, 1);
    sdsp_cycle(dsp);  // taken now
    EXPECT_EQ(dsp->voices[0].position, 0x0800);
    EXPECT_EQ(sdsp_read(dsp, kDspEndx), 0xFF);  // not cleared by key-on
}

TEST_F(SdspTest, SoftResetHoldsEveryVoiceSilent) {
    dir_entry(0, 0, 0x0300, 0x0300);
    put(0x0300, {0xC3, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    w(0x03, 0x10);
    w(0x05, 0x00);
    w(0x07, 0x7F);
    w(0x00, 0x7F);
    w(kDspMvolL, 0x7F);
    w(kDspKon, 1);
    run(64);  // FLG still as reset: soft reset and mute
    EXPECT_EQ(dsp->voices[0].envelope, 0);
    EXPECT_EQ(dsp->voices[0].env_state, kEnvRelease);
    for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(frame(i).left, 0);
}

// A sound program that writes a voice's GAIN but never its ADSR1 (0 since
// reset, which selects GAIN) hears the voice at the GAIN's level.
TEST_F(SdspTest, VoiceWithOnlyGainWrittenSounds) {
    dir_entry(0, 0, 0x0300, 0x0300);
    put(0x0300, {0xC3, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    w(0x00, 0x7F);  // VOLL
    w(0x01, 0x7F);  // VOLR
    w(0x03, 0x10);  // pitch $1000
    w(0x07, 0x7F);  // GAIN: direct level $7F0; ADSR1 and ADSR2 left as reset
    w(kDspMvolL, 0x7F);
    w(kDspMvolR, 0x7F);
    w(kDspFlg, 0x20);
    w(kDspKon, 1);
    run(64);
    EXPECT_EQ(dsp->voices[0].envelope, 0x7F0);
    EXPECT_EQ(sdsp_read(dsp, 0x08), 0x7F);  // ENVX
    bool sounded = false;
    for (uint32_t i = 0; i < 64; i++) sounded = sounded || frame(i).left != 0 || frame(i).right != 0;
    EXPECT_TRUE(sounded);
}

}  // namespace
