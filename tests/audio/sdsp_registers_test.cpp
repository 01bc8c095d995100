// S-DSP reset state and register decoding.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/sdsp.h"

namespace {

struct DspFixture : ::testing::Test {
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    Sdsp* dsp = nullptr;
    void SetUp() override {
        dsp = sdsp_create(ram.data());
        ASSERT_NE(dsp, nullptr);
        sdsp_reset(dsp);
    }
    void TearDown() override { sdsp_destroy(dsp); }
};

TEST_F(DspFixture, ResetStateReadsBackMuteSoftResetAndEchoOff) {
    EXPECT_EQ(sdsp_read(dsp, kDspFlg), 0xE0);
    EXPECT_EQ(sdsp_read(dsp, kDspEndx), 0xFF);
    for (int r = 0; r < 128; r++) {
        if (r == kDspFlg || r == kDspEndx) continue;
        EXPECT_EQ(sdsp_read(dsp, static_cast<uint8_t>(r)), 0) << r;
    }
    EXPECT_EQ(dsp->mute, 1);
    EXPECT_EQ(dsp->soft_reset, 1);
    EXPECT_EQ(dsp->echo_write, 0);
    EXPECT_EQ(static_cast<uint16_t>(dsp->noise), 0xC000);
    EXPECT_EQ(dsp->echo_length, 1);
    EXPECT_EQ(dsp->echo_remaining, 1);
    EXPECT_EQ(sdsp_output_available(dsp), 0u);

    // Reading FLG and writing it back keeps the reset state.
    sdsp_write(dsp, kDspFlg, sdsp_read(dsp, kDspFlg));
    EXPECT_EQ(dsp->mute, 1);
    EXPECT_EQ(dsp->soft_reset, 1);
    EXPECT_EQ(dsp->echo_write, 0);
}

// After reset each voice's decoded fields are what writing its registers'
// reset values (all 0) gives: GAIN drives the envelope (ADSR1 bit 7 clear)
// at a direct level of 0, and the rates and the sustain boundary are those
// of ADSR1 = ADSR2 = 0. Also after a reset that follows other writes.
TEST_F(DspFixture, ResetVoiceFieldsAgreeWithTheRegisters) {
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "first reset" : "reset after writes");
        for (int i = 0; i < 8; i++) {
            const SdspVoice& v = dsp->voices[i];
            EXPECT_EQ(v.use_gain, 1) << i;
            EXPECT_EQ(v.direct_gain, 1) << i;
            EXPECT_EQ(v.direct_level, 0) << i;
            EXPECT_EQ(v.rate[0], rate_table[1]) << i;   // attack rate 0
            EXPECT_EQ(v.rate[1], rate_table[16]) << i;  // decay rate 0
            EXPECT_EQ(v.rate[2], 0) << i;               // sustain rate 0: never
            EXPECT_EQ(v.rate[3], 0) << i;
            EXPECT_EQ(v.gain_mode, 0) << i;
            EXPECT_EQ(v.sustain_boundary, 256) << i;
            EXPECT_EQ(v.envelope, 0) << i;
        }
        // Writing the values the registers hold changes nothing.
        std::vector<SdspVoice> before(dsp->voices, dsp->voices + 8);
        for (int i = 0; i < 8; i++)
            for (int low = 0; low <= 7; low++) {
                const uint8_t reg = static_cast<uint8_t>(i * 16 + low);
                sdsp_write(dsp, reg, sdsp_read(dsp, reg));
            }
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(std::memcmp(&before[i], &dsp->voices[i], sizeof(SdspVoice)), 0) << "voice " << i;

        for (int i = 0; i < 8; i++) {
            sdsp_write(dsp, static_cast<uint8_t>(i * 16 + 5), 0xFF);
            sdsp_write(dsp, static_cast<uint8_t>(i * 16 + 6), 0xE3);
            sdsp_write(dsp, static_cast<uint8_t>(i * 16 + 7), 0xC5);
        }
        sdsp_reset(dsp);
    }
}

TEST_F(DspFixture, RegisterWritesDecode) {
    sdsp_write(dsp, 0x32, 0xCD);  // voice 3 pitch low
    sdsp_write(dsp, 0x33, 0xFF);  // pitch high: 14 bits kept
    EXPECT_EQ(dsp->voices[3].pitch, 0x3FCD);
    sdsp_write(dsp, 0x32, 0x01);
    EXPECT_EQ(dsp->voices[3].pitch, 0x3F01);
    EXPECT_EQ(sdsp_read(dsp, 0x33), 0xFF);  // the register keeps the byte as written
    sdsp_write(dsp, 0x70, 0x80);
    sdsp_write(dsp, 0x71, 0x7F);
    EXPECT_EQ(dsp->voices[7].volume_left, -128);
    EXPECT_EQ(dsp->voices[7].volume_right, 127);
    sdsp_write(dsp, 0x64, 0x42);
    EXPECT_EQ(dsp->voices[6].source, 0x42);

    sdsp_write(dsp, kDspMvolL, 0x90);
    sdsp_write(dsp, kDspMvolR, 0x10);
    sdsp_write(dsp, kDspEvolL, 0xF0);
    sdsp_write(dsp, kDspEvolR, 0x20);
    sdsp_write(dsp, kDspEfb, 0xC0);
    EXPECT_EQ(dsp->main_volume_left, -112);
    EXPECT_EQ(dsp->main_volume_right, 16);
    EXPECT_EQ(dsp->echo_volume_left, -16);
    EXPECT_EQ(dsp->echo_volume_right, 32);
    EXPECT_EQ(dsp->echo_feedback, -64);
    for (int k = 0; k < 8; k++) sdsp_write(dsp, static_cast<uint8_t>(k * 16 + 0x0F), static_cast<uint8_t>(0xF8 + k));
    for (int k = 0; k < 8; k++) EXPECT_EQ(dsp->fir[k], -8 + k);

    sdsp_write(dsp, kDspKon, 0xA5);
    sdsp_write(dsp, kDspKoff, 0x5A);
    sdsp_write(dsp, kDspPmon, 0x0F);
    sdsp_write(dsp, kDspNon, 0xF0);
    sdsp_write(dsp, kDspEon, 0x81);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(dsp->voices[i].key_on, (0xA5 >> i) & 1) << i;
        EXPECT_EQ(dsp->voices[i].key_off, (0x5A >> i) & 1) << i;
        EXPECT_EQ(dsp->voices[i].pitch_mod, (0x0F >> i) & 1) << i;
        EXPECT_EQ(dsp->voices[i].noise_on, (0xF0 >> i) & 1) << i;
        EXPECT_EQ(dsp->voices[i].echo_on, (0x81 >> i) & 1) << i;
    }
    sdsp_write(dsp, kDspKon, 0x01);  // a 0 bit cancels a waiting key-on
    EXPECT_EQ(dsp->voices[2].key_on, 0);

    sdsp_write(dsp, kDspDir, 0x12);
    sdsp_write(dsp, kDspEsa, 0xFE);
    EXPECT_EQ(dsp->dir_base, 0x1200);
    EXPECT_EQ(dsp->echo_base, 0xFE00);
    sdsp_write(dsp, kDspEdl, 0xF3);
    EXPECT_EQ(dsp->echo_length, 3 * 512);
    EXPECT_EQ(dsp->echo_remaining, 1);  // the running pass is not cut short
    sdsp_write(dsp, kDspEdl, 0x00);
    EXPECT_EQ(dsp->echo_length, 1);

    sdsp_write(dsp, kDspFlg, 0x5C);
    EXPECT_EQ(dsp->soft_reset, 0);
    EXPECT_EQ(dsp->mute, 1);
    EXPECT_EQ(dsp->echo_write, 1);
    EXPECT_EQ(dsp->noise_period, rate_table[0x1C]);
    EXPECT_EQ(sdsp_read(dsp, kDspFlg), 0x5C);

    sdsp_write(dsp, kDspEndx, 0xFF);
    EXPECT_EQ(sdsp_read(dsp, kDspEndx), 0);  // any write clears ENDX

    // Stored-only registers.
    for (uint8_t reg : {0x08, 0x19, 0x2A, 0x3B, 0x4E, 0x1D}) {
        sdsp_write(dsp, reg, 0x77);
        EXPECT_EQ(sdsp_read(dsp, reg), 0x77) << int(reg);
    }
}

TEST(SdspTables, RateAndGaussTables) {
    EXPECT_EQ(rate_table[0], 0);
    EXPECT_EQ(rate_table[1], 2048);
    EXPECT_EQ(rate_table[26], 6);
    EXPECT_EQ(rate_table[31], 1);
    for (int i = 2; i < 32; i++) EXPECT_LT(rate_table[i], rate_table[i - 1]) << i;
    for (int i = 0; i < 16; i++) EXPECT_EQ(gauss_table[i], 0);
    EXPECT_EQ(gauss_table[510], 1305);
    EXPECT_EQ(gauss_table[511], 1305);
    for (int i = 1; i < 512; i++) EXPECT_GE(gauss_table[i], gauss_table[i - 1]) << i;
    // The four taps at any fraction sum to about 2048 (unity at the >> 11 scale).
    for (int f = 0; f < 256; f++) {
        const int sum = gauss_table[255 - f] + gauss_table[511 - f] + gauss_table[256 + f] + gauss_table[f];
        EXPECT_NEAR(sum, 2048, 8) << f;
    }
}

TEST(SdspCreate, CreateStoresRamAndShadow) {
    std::vector<uint8_t> ram(65536, 0);
    Sdsp* dsp = sdsp_create(ram.data());
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->ram, ram.data());
    EXPECT_NE(dsp->shadow, nullptr);
    // Not reset by creation: every field zero.
    EXPECT_EQ(dsp->mute, 0);
    EXPECT_EQ(sdsp_read(dsp, kDspEndx), 0);
    sdsp_destroy(dsp);
    sdsp_destroy(nullptr);
}

}  // namespace
