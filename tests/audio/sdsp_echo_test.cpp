// S-DSP echo, noise, mute and the output ring.

#include "sdsp_test_support.h"

namespace {

// Echo with EDL 0: one frame at ESA * 256, read, filtered, written back.
TEST_F(SdspTest, EchoFeedbackOnSingleFrameBuffer) {
    w(kDspEsa, 0x40);
    w(kDspEdl, 0x00);
    put16(0x4000, 1000);
    put16(0x4002, -2000);
    w(0x7F, 64);  // FIR 7 (newest sample)
    w(kDspEvolL, 64);
    w(kDspEvolR, 64);
    w(kDspEfb, 64);
    w(kDspFlg, 0x00);  // echo writes on
    run(3);
    static const StereoFrame kFrames[3] = {{250, -500}, {62, -125}, {15, -32}};
    static const StereoFrame kBuffer[3] = {{250, -500}, {62, -126}, {14, -32}};
    // Frames worked out by hand: out = ((mem >> 1) * 64 >> 6) & ~1,
    // L = out * 64 >> 7, written back = (out * 64 >> 7) & ~1.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(frame(i).left, kFrames[i].left) << i;
        EXPECT_EQ(frame(i).right, kFrames[i].right) << i;
    }
    EXPECT_EQ(get16(0x4000), kBuffer[2].left);
    EXPECT_EQ(get16(0x4002), kBuffer[2].right);
    EXPECT_EQ(dsp->echo_position, 0);
}

// Coefficient 0 meets the oldest of the eight history samples.
TEST_F(SdspTest, EchoFirCoefficientZeroIsOldestSample) {
    w(kDspEsa, 0x40);
    put16(0x4000, 1000);
    w(0x0F, 64);  // FIR 0
    w(kDspEvolL, 64);
    w(kDspFlg, 0x20);  // echo writes off
    run(10);
    for (int i = 0; i < 7; i++) EXPECT_EQ(frame(i).left, 0) << i;
    for (int i = 7; i < 10; i++) EXPECT_EQ(frame(i).left, 250) << i;
    EXPECT_EQ(get16(0x4000), 1000);  // not written
}

// The seven older products are summed and wrapped to 16 bits before the
// newest is added with a clamp.
TEST_F(SdspTest, EchoFirSumWrapsThenClamps) {
    w(kDspEsa, 0x40);
    put16(0x4000, 32000);  // history value 16000
    for (int k = 0; k < 8; k++) w(static_cast<uint8_t>(k * 16 + 0x0F), 127);
    w(kDspEvolL, 127);
    w(kDspFlg, 0x20);
    run(8);
    // Sample 7: seven products 16000 * 127 >> 6 = 31750 each: sum 222250
    // wraps to 25642; plus 31750 clamps to 32767, bit 0 cleared: 32766.
    // L = 32766 * 127 >> 7 = 32510.
    EXPECT_EQ(frame(7).left, 32510);
    EXPECT_EQ(frame(6).left, static_cast<int16_t>(((static_cast<int16_t>(6 * 31750 - 65536) + 31750) & ~1) * 127 >> 7));
}

TEST_F(SdspTest, EchoBufferWrapsAtTopOfRamAndPassEnd) {
    // Voice 0 plays the frozen noise value (-16384) at direct level $7F0:
    // output -16256; echo input L -16256, R -8128.
    w(0x00, 64);
    w(0x01, 32);
    w(0x05, 0x00);
    w(0x07, 0x7F);
    w(kDspNon, 0x01);
    w(kDspEon, 0x01);
    w(kDspEsa, 0xFF);
    w(kDspEdl, 0x01);  // 512 frames from $FF00: frames 64.. lie at $0000..
    w(kDspFlg, 0x00);
    // The first pass still uses the reset length 1: one sample ends it.
    sdsp_cycle(dsp);
    EXPECT_EQ(dsp->echo_remaining, 512);
    EXPECT_EQ(dsp->echo_position, 0);
    EXPECT_EQ(dsp->voices[0].output, -16256);
    EXPECT_EQ(get16(0xFF00), -16256);
    EXPECT_EQ(get16(0xFF02), -8128);
    run(65);
    EXPECT_EQ(get16(0xFFFC), -16256);
    EXPECT_EQ(get16(0xFFFE), -8128);
    EXPECT_EQ(get16(0x0000), -16256);  // frame 64
    EXPECT_EQ(get16(0x0002), -8128);
    EXPECT_EQ(get16(0x0004), 0);       // frame 65 not yet written
    // EDL changes wait for the end of the pass.
    w(kDspEdl, 0x02);
    run(512 - 65 - 1);
    EXPECT_EQ(dsp->echo_position, 511);
    EXPECT_EQ(get16(0x06FC), 0);
    sdsp_cycle(dsp);
    EXPECT_EQ(get16(0x06FC), -16256);  // frame 511, the last one
    EXPECT_EQ(dsp->echo_position, 0);
    EXPECT_EQ(dsp->echo_remaining, 1024);
    EXPECT_EQ(get16(0x0700), 0);
}

TEST_F(SdspTest, MuteSilencesOutputButEchoIsStillWritten) {
    w(0x00, 64);
    w(0x05, 0x00);
    w(0x07, 0x7F);
    w(kDspNon, 0x01);
    w(kDspEon, 0x01);
    w(kDspMvolL, 127);
    w(kDspEsa, 0x20);
    w(kDspFlg, 0x40);  // mute, echo writes on
    run(4);
    EXPECT_EQ(sdsp_output_available(dsp), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(frame(i).left, 0);
    EXPECT_EQ(get16(0x2000), -16256);
    w(kDspFlg, 0x00);
    sdsp_cycle(dsp);
    EXPECT_NE(frame(4).left, 0);
}

TEST_F(SdspTest, NoiseGeneratorSequenceAndRate) {
    // Rate 0: never changes.
    w(kDspFlg, 0x20);
    run(100);
    EXPECT_EQ(static_cast<uint16_t>(dsp->noise), 0xC000);
    // Rate 31: one step a sample.
    w(kDspFlg, 0x3F);
    static const uint16_t kSequence[] = {0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080,
                                         0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0xC001,
                                         0xE000, 0x3000, 0x1800};
    for (uint16_t expected : kSequence) {
        sdsp_cycle(dsp);
        EXPECT_EQ(static_cast<uint16_t>(dsp->noise), expected);
    }
    // Rate 28 (period 4): one step every fourth sample.
    dsp->noise_counter = 0;
    w(kDspFlg, 0x3C);
    run(3);
    EXPECT_EQ(static_cast<uint16_t>(dsp->noise), 0x1800);
    sdsp_cycle(dsp);
    EXPECT_EQ(static_cast<uint16_t>(dsp->noise), 0x0C00);
}

TEST_F(SdspTest, NoiseVoiceUsesValueBeforeThisSamplesStep) {
    w(0x05, 0x00);
    w(0x07, 0x7F);
    w(kDspNon, 0x01);
    w(kDspFlg, 0x3F);
    sdsp_cycle(dsp);
    EXPECT_EQ(dsp->voices[0].output, (-16384 * 0x7F0) >> 11);
    sdsp_cycle(dsp);
    EXPECT_EQ(dsp->voices[0].output, (0x2000 * 0x7F0) >> 11);
}

TEST_F(SdspTest, OutputRingDropsWhenFullAndResumesAfterConsume) {
    run(8192);
    EXPECT_EQ(sdsp_output_available(dsp), 8192u);
    dsp->output_ring[0] = {1234, -1234};
    sdsp_cycle(dsp);  // ring full: dropped
    EXPECT_EQ(dsp->write_count, 8192u);
    EXPECT_EQ(dsp->output_ring[0].left, 1234);
    sdsp_consume_output(dsp, 1);
    EXPECT_EQ(sdsp_output_available(dsp), 8191u);
    sdsp_cycle(dsp);
    EXPECT_EQ(dsp->write_count, 8193u);
    EXPECT_EQ(dsp->output_ring[0].left, 0);  // overwritten by the new frame
    EXPECT_EQ(sdsp_output_available(dsp), 8192u);
    // A consume is limited to what is unread.
    sdsp_consume_output(dsp, 100000);
    EXPECT_EQ(sdsp_output_available(dsp), 0u);
    EXPECT_EQ(dsp->read_count, 8193u);
}

TEST_F(SdspTest, OutputRingCountsWrapAround) {
    dsp->write_count = 0xFFFFFFFEu;
    dsp->read_count = 0xFFFFFFFCu;
    EXPECT_EQ(sdsp_output_available(dsp), 2u);
    dsp->output_ring[0xFFFFFFFCu & kSdspRingMask] = {7, 8};
    int16_t l = 0, r = 0;
    sdsp_peek_output(dsp, 0, &l, &r);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(r, 8);
    run(3);
    EXPECT_EQ(dsp->write_count, 1u);
    EXPECT_EQ(sdsp_output_available(dsp), 5u);
    sdsp_consume_output(dsp, 5);
    EXPECT_EQ(dsp->read_count, 1u);
}

}  // namespace
