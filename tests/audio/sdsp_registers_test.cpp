// S-DSP reset state and register decoding.

#include <gtest/gtest.h>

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

}  // namespace
