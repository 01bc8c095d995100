// Audio output: resampler rate control, fades, rate limits, audio_fill.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/audio_out.h"
#include "audio/audio_stats.h"
#include "audio/sdsp.h"
#include "seams/test_seams.h"

namespace {

// Each test gets a zeroed 64 KiB RAM for the S-DSP, a freshly created and reset S-DSP, and reset
// output and recorder state. `pushed` counts every frame push tried, including dropped ones, and
// is the index handed to the generators, so a ramp continues where the last push left off.
// `dropped` counts frames refused because the ring was full.
struct AudioOutTest : ::testing::Test {
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    Sdsp* dsp = nullptr;
    uint64_t pushed = 0;
    uint64_t dropped = 0;

    void SetUp() override {
        dsp = sdsp_create(ram.data());
        ASSERT_NE(dsp, nullptr);
        sdsp_reset(dsp);
        audio_output_reset();
        audiodiag_clear();
    }
    void TearDown() override {
        audio_output_reset();
        sdsp_destroy(dsp);
    }
    // The machine's Apu as audio_fill drains it, over this fixture's S-DSP.
    Apu* apu = nullptr;
    // The Apu comes from calloc, so every field is zero except `dsp`, which points at this
    // fixture's S-DSP. audio_fill then drains that ring as it would drain the machine's.
    void use_as_machine_dsp() {
        apu = static_cast<Apu*>(std::calloc(1, sizeof(Apu)));
        ASSERT_NE(apu, nullptr);
        apu->dsp = dsp;
        audio_output_set_source(apu);
    }
    // This runs after TearDown. When a test never called use_as_machine_dsp, `apu` is still null
    // and free does nothing.
    ~AudioOutTest() override { std::free(apu); }
    // Stores frames into the ring as the S-DSP would (dropped when full).
    void push(int n, int16_t (*left)(uint64_t), int16_t (*right)(uint64_t)) {
        // A frame is dropped once the ring already holds kSdspRingFrames. `pushed` still advances
        // for a dropped frame, so a later frame keeps its generator index.
        for (int i = 0; i < n; i++, pushed++) {
            if (sdsp_output_available(dsp) >= kSdspRingFrames) {
                dropped++;
                continue;
            }
            // write_count only ever grows and is masked into the ring, so the frames available are
            // write_count minus read_count.
            dsp->output_ring[dsp->write_count & kSdspRingMask] = {left(pushed), right(pushed)};
            dsp->write_count++;
        }
    }
    void push_ramp(int n) {
        // Frame k of the whole test holds (10k, −10k). After push_ramp(100) on a fresh fixture,
        // frame 98 is (980, −980).
        push(n, [](uint64_t i) { return static_cast<int16_t>(10 * i); },
             [](uint64_t i) { return static_cast<int16_t>(-10 * static_cast<int64_t>(i)); });
    }
    void push_constant(int n) {
        push(n, [](uint64_t) { return int16_t{1000}; }, [](uint64_t) { return int16_t{-1000}; });
    }
};

// 534 frames asked of a ring holding 100: factor 0.995, 99 frames from the
// ring, 98 consumed, phase 0.505, a 64-frame fade, then 371 zeros.
TEST_F(AudioOutTest, FirstCallWithShortRing) {
    // The first call seeds fill_average with the 100 frames available instead of averaging.
    // Position after 99 outputs is 99 × 0.995 = 98.505: 98 frames are consumed, the phase is
    // 0.505, and 2 frames stay in the ring.
    push_ramp(100);
    std::vector<StereoFrame> out(534, StereoFrame{1, 1});
    audio_resample(dsp, out.data(), 534);
    EXPECT_EQ(audio_output.fill_average, 100.0);
    EXPECT_EQ(sdsp_output_available(dsp), 2u);
    EXPECT_NEAR(audio_output.resample_phase, 0.505, 1e-9);
    for (int i = 0; i < 99; i++) {
        const double pos = i * 0.995;
        // Outputs interpolate linearly between neighbouring ramp frames and truncate toward zero.
        // Output 1 lies at 0.995 and gives 9.95, so 9. Output 98 lies at 97.51 and gives 975.
        EXPECT_EQ(out[i].left, static_cast<int16_t>(10.0 * pos)) << i;
        EXPECT_EQ(out[i].right, static_cast<int16_t>(-10.0 * pos)) << i;
    }
    EXPECT_EQ(out[1].left, 9);
    EXPECT_EQ(out[98].left, 975);
    EXPECT_EQ(out[98].right, -975);
    for (int j = 0; j < 64; j++) {
        // The fade starts from the last interpolated frame, 975, and divides with integer steps.
        // Step j = 0 gives the full 975, and step 63 gives 975 / 64 = 15.
        EXPECT_EQ(out[99 + j].left, 975 * (64 - j) / 64) << j;
        EXPECT_EQ(out[99 + j].right, -975 * (64 - j) / 64) << j;
    }
    // 99 ring frames plus 64 fade frames end at index 163. The rest of the block is silence.
    for (int i = 163; i < 534; i++) {
        EXPECT_EQ(out[i].left, 0);
        EXPECT_EQ(out[i].right, 0);
    }
    EXPECT_EQ(audio_recorder.underflows, 1u);
    EXPECT_EQ(audio_recorder.occupancy, 100u);
    EXPECT_EQ(audio_output.fade_in_active, 1);
    EXPECT_EQ(audio_output.last_left, 0);
}

// The second call moves the average 5% of the way from 1000 toward the level read between the
// calls. That level is 1000 minus what the first call consumed.
TEST_F(AudioOutTest, FillAverageFollowsByFivePercent) {
    push_constant(1000);
    std::vector<StereoFrame> out(10);
    audio_resample(dsp, out.data(), 10);
    EXPECT_EQ(audio_output.fill_average, 1000.0);
    const uint32_t avail = sdsp_output_available(dsp);
    audio_resample(dsp, out.data(), 10);
    EXPECT_DOUBLE_EQ(audio_output.fill_average, 1000.0 + 0.05 * (avail - 1000.0));
}

TEST_F(AudioOutTest, UnitStepPassesFramesUnchanged) {
    // With fill_average preset to 2136, the level the control aims at, and 2136 frames in the
    // ring, the factor is 1. The default rate of 32040 then gives a step of exactly 1, so frames
    // pass through unchanged and no phase remains.
    push_ramp(2136);
    audio_output.fill_average = 2136.0;
    std::vector<StereoFrame> out(534);
    audio_resample(dsp, out.data(), 534);
    for (int i = 0; i < 534; i++) {
        EXPECT_EQ(out[i].left, 10 * i);
        EXPECT_EQ(out[i].right, -10 * i);
    }
    EXPECT_EQ(dsp->read_count, 534u);
    EXPECT_EQ(audio_output.resample_phase, 0.0);
}

// Consumption reveals the step: frames * factor * 32040 / rate.
TEST_F(AudioOutTest, StepFollowsFactorLimitsAndRate) {
    // The cases fit a factor of 1 + 0.05 × (fill_average − 2136) / 2136, clamped to [0.995,
    // 1.005]. 2349.6 gives 1 + 0.05 × 0.1 = 1.005 exactly, and 534 × 1.005 = 536.67 consumes 536.
    // Each `avail` sits next to its preset average, so the 5% update barely moves it.
    struct Case {
        double fill_average;
        int avail;
        int32_t rate;
        int32_t frames;
        uint32_t consumed;
        double phase;
    };
    static const Case kCases[] = {
        {2349.6, 2350, 32040, 534, 536, 534 * 1.005 - 536},  // factor at the upper limit
        {4000.0, 4000, 32040, 534, 536, 534 * 1.005 - 536},
        {1922.4, 1922, 32040, 534, 531, 534 * 0.995 - 531},  // lower limit
        {2136.0, 2136, 48000, 1000, 667, 0.5},               // step 0.6675
        {2136.0, 2136, 16020, 100, 200, 0.0},                // step 2
    };
    for (const Case& c : kCases) {
        // Setting read_count to write_count empties the ring, so exactly c.avail frames are there
        // when the case runs.
        dsp->read_count = dsp->write_count;
        push_constant(c.avail);
        // The reset comes after the push and before the preset average and the rate, so no earlier
        // case's phase, fade or average leaks into this one.
        audio_output_reset();
        audio_output.fill_average = c.fill_average;
        set_audio_output_rate(c.rate);
        const uint32_t before = dsp->read_count;
        std::vector<StereoFrame> out(static_cast<size_t>(c.frames));
        audio_resample(dsp, out.data(), c.frames);
        EXPECT_EQ(dsp->read_count - before, c.consumed) << c.fill_average << " " << c.rate;
        EXPECT_NEAR(audio_output.resample_phase, c.phase, 1e-9) << c.fill_average << " " << c.rate;
        EXPECT_EQ(audio_recorder.underflows, 0u);
    }
}

TEST_F(AudioOutTest, EmptyOrSingleFrameRingFadesLastFrame) {
    // The first call seeds the average at 600, which clamps the factor to 0.995 and leaves frames
    // over. last_left ends as 1000, the constant's value.
    push_constant(600);
    std::vector<StereoFrame> out(534);
    audio_resample(dsp, out.data(), 534);
    ASSERT_EQ(audio_output.last_left, 1000);
    // Leave one frame in the ring.
    dsp->read_count = dsp->write_count - 1;
    out.assign(100, StereoFrame{5, 5});
    // One frame cannot be interpolated, so this counts as an underrun. The frame stays in the
    // ring, and the output fades from last_left 1000 to zero over 64 frames.
    audio_resample(dsp, out.data(), 100);
    EXPECT_EQ(sdsp_output_available(dsp), 1u);
    for (int j = 0; j < 64; j++) {
        EXPECT_EQ(out[j].left, 1000 * (64 - j) / 64);
        EXPECT_EQ(out[j].right, -1000 * (64 - j) / 64);
    }
    for (int j = 64; j < 100; j++) EXPECT_EQ(out[j].left, 0);
    // A second underrun in a row fades from silence.
    out.assign(100, StereoFrame{5, 5});
    // The first underrun left last_left at 0, so this fade runs from silence and writes only
    // zeros.
    audio_resample(dsp, out.data(), 100);
    for (const StereoFrame& f : out) {
        EXPECT_EQ(f.left, 0);
        EXPECT_EQ(f.right, 0);
    }
    EXPECT_EQ(audio_recorder.underflows, 2u);
}

TEST_F(AudioOutTest, FadeInAfterUnderrunSpansCalls) {
    std::vector<StereoFrame> out(10);
    // An underrun on an empty ring arms the fade-in for the next frames that arrive.
    audio_resample(dsp, out.data(), 10);  // empty ring: underrun
    ASSERT_EQ(audio_output.fade_in_active, 1);
    // The input is constant, so the output values do not depend on the step. This call sees 200
    // frames above the target, which keeps it far from another underrun.
    push_constant(2136 + 200);
    audio_output.fill_average = 2136.0;
    out.assign(40, StereoFrame{});
    audio_resample(dsp, out.data(), 40);
    for (int i = 0; i < 40; i++) {
        // The fade-in scales frame i by i / 64, counted across calls. The first call covers i =
        // 0..39, and the second continues at 40.
        EXPECT_EQ(out[i].left, 1000 * i / 64) << i;
        EXPECT_EQ(out[i].right, -1000 * i / 64) << i;
    }
    EXPECT_EQ(audio_output.fade_in_active, 1);
    audio_resample(dsp, out.data(), 40);
    for (int i = 0; i < 24; i++) EXPECT_EQ(out[i].left, 1000 * (40 + i) / 64) << i;
    for (int i = 24; i < 40; i++) EXPECT_EQ(out[i].left, 1000) << i;  // the 65th frame on
    EXPECT_EQ(audio_output.fade_in_active, 0);
}

// A count of zero or below returns before anything is touched. fill_average keeps the −1.0 that
// audio_output_reset leaves, and the ring keeps all 100 frames.
TEST_F(AudioOutTest, ZeroFramesChangesNothing) {
    push_constant(100);
    StereoFrame sentinel{7, 7};
    audio_resample(dsp, &sentinel, 0);
    audio_resample(dsp, &sentinel, -5);
    EXPECT_EQ(sentinel.left, 7);
    EXPECT_EQ(audio_output.fill_average, -1.0);
    EXPECT_EQ(sdsp_output_available(dsp), 100u);
    EXPECT_EQ(audio_recorder.underflows, 0u);
}

// The accepted range is 8000 to 192000, both ends included. A value just outside it, or a negative
// one, leaves the rate at 32040 in every case checked here.
TEST_F(AudioOutTest, OutputRateLimits) {
    EXPECT_EQ(audio_output_rate(), 32040.0);
    set_audio_output_rate(7999);
    EXPECT_EQ(audio_output_rate(), 32040.0);
    set_audio_output_rate(192001);
    EXPECT_EQ(audio_output_rate(), 32040.0);
    set_audio_output_rate(-48000);
    EXPECT_EQ(audio_output_rate(), 32040.0);
    set_audio_output_rate(8000);
    EXPECT_EQ(audio_output_rate(), 8000.0);
    set_audio_output_rate(192000);
    EXPECT_EQ(audio_output_rate(), 192000.0);
    set_audio_output_rate(44100);
    EXPECT_EQ(audio_output_rate(), 44100.0);
}

// fill_average equal to the ring level gives a step of 1, so the interleaved left/right pairs
// reproduce the ramp exactly. The 99 prefill shows that every slot is written.
TEST_F(AudioOutTest, AudioFillWritesInterleavedStereoFromSource) {
    use_as_machine_dsp();
    push_ramp(2136);
    audio_output.fill_average = 2136.0;
    std::vector<int16_t> block(2 * 534, 99);
    audio_fill(block.data(), 534, 2);
    for (int i = 0; i < 534; i++) {
        EXPECT_EQ(block[2 * i], 10 * i);
        EXPECT_EQ(block[2 * i + 1], -10 * i);
    }
}

TEST_F(AudioOutTest, AudioFillRefusesOtherChannelCountsOnce) {
    use_as_machine_dsp();
    push_constant(2136);
    std::vector<int16_t> block(4 * 100, 99);
    ::testing::internal::CaptureStderr();
    // Counts of 4 and 1 both write nothing, consume nothing and leave the average at its reset
    // value.
    audio_fill(block.data(), 100, 4);
    audio_fill(block.data(), 100, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (int16_t s : block) EXPECT_EQ(s, 99);
    EXPECT_EQ(sdsp_output_available(dsp), 2136u);
    EXPECT_EQ(audio_output.fill_average, -1.0);
    // Said once per process (an earlier test in this program may have said it).
    size_t lines = 0;
    for (char c : err) lines += c == '\n';
    EXPECT_LE(lines, 1u);
    if (lines == 1) {
        EXPECT_NE(err.find("4 channels"), std::string::npos) << err;
    }
}

// The whole road: the APU runs four frames of clocks (2136 S-DSP frames of a
// noise voice), audio_fill takes one frame's block from the machine's Apu.
TEST(AudioFill, DrainsTheMachinesApu) {
    // Voice 0 plays at volume 0x40 on both sides with ADSR1 0, GAIN 0x7F and noise on. The main
    // volumes are equal, so left and right must match.
    audio_output_reset();
    Apu* apu = apu_create();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    sdsp_write(apu->dsp, 0x00, 0x40);
    sdsp_write(apu->dsp, 0x01, 0x40);
    sdsp_write(apu->dsp, 0x05, 0x00);
    sdsp_write(apu->dsp, 0x07, 0x7F);
    sdsp_write(apu->dsp, kDspNon, 0x01);
    sdsp_write(apu->dsp, kDspMvolL, 0x40);
    sdsp_write(apu->dsp, kDspMvolR, 0x40);
    sdsp_write(apu->dsp, kDspFlg, 0x3C);
    // Four frames of APU clocks produce 4 × 534 = 2136 S-DSP frames, which is the control's
    // target. The first fill therefore runs at a step of 1 and takes exactly 534.
    apu_run_cycles(apu, 4 * kApuCyclesPerFrame);
    ASSERT_EQ(sdsp_output_available(apu->dsp), 2136u);
    audio_output_set_source(apu);
    std::vector<int16_t> block(2 * 534, 0);
    audio_fill(block.data(), 534, 2);
    audio_output_set_source(nullptr);
    EXPECT_EQ(sdsp_output_available(apu->dsp), 2136u - 534u);
    int nonzero = 0;
    for (int i = 0; i < 534; i++) {
        EXPECT_EQ(block[2 * i], block[2 * i + 1]);
        nonzero += block[2 * i] != 0;
    }
    EXPECT_GT(nonzero, 500);
    apu_destroy(apu);
    audio_output_reset();
}

// No source is set, because SetUp reset the output and this test never names one. audio_fill
// writes zeros over the 99s.
TEST_F(AudioOutTest, AudioFillWithoutSourceIsSilence) {
    std::vector<int16_t> block(2 * 50, 99);
    audio_fill(block.data(), 50, 2);
    for (int16_t s : block) EXPECT_EQ(s, 0);
}

// Long runs: the S-DSP produces 534 frames a video frame; the headless runner
// takes 534 output frames a frame, the player 533.1220203416141 on average
// (at most 536 a block). The control must settle the ring near 2136 frames
// (runner) or where the step absorbs the difference (player: factor
// 534 / 533.122, fill 2136 * (1 + 0.001647 / 0.05) = 2206), never run dry and
// never overflow.
TEST_F(AudioOutTest, LongRunFillLevelAtRunnerAndPlayerRates) {
    // `total` carries the fraction from frame to frame, so the player asks for 533 or 534 frames
    // and averages 533.122. Each request is capped at 536.
    struct Case {
        const char* name;
        double per_frame;
        double expected_fill;
    };
    // For the player, 534 / 533.122 = 1.001647. The factor formula then needs the fill to sit at
    // 2136 × (1 + 0.001647 / 0.05) ≈ 2206.4.
    static const Case kCases[] = {{"runner", 534.0, 2136.0}, {"player", 533.1220203416141, 2206.4}};
    for (const Case& c : kCases) {
        dsp->read_count = dsp->write_count;
        audio_output_reset();
        audiodiag_clear();
        double total = 0.0;
        double sum = 0.0;
        uint32_t lowest = 0xFFFFFFFF, highest = 0;
        std::vector<StereoFrame> out(536);
        const int kFrames = 30000;
        for (int f = 0; f < kFrames; f++) {
            push(534, [](uint64_t i) { return static_cast<int16_t>((i * 37) % 2000); },
                 [](uint64_t i) { return static_cast<int16_t>((i * 91) % 3000 - 1500); });
            total += c.per_frame;
            int32_t n = static_cast<int32_t>(total);
            if (n > 536) n = 536;
            total -= n;
            audio_resample(dsp, out.data(), n);
            const uint32_t avail = sdsp_output_available(dsp);
            // Only the last 10000 of the 30000 frames count, so the settling at the start stays
            // out of the mean and the extremes.
            if (f >= kFrames - 10000) {
                sum += avail;
                if (avail < lowest) lowest = avail;
                if (avail > highest) highest = avail;
            }
        }
        const double mean = sum / 10000.0;
        EXPECT_EQ(audio_recorder.underflows, 0u) << c.name;
        EXPECT_EQ(dropped, 0u) << c.name;
        // Measured after the consume, so one frame's 534 below the control's view.
        EXPECT_NEAR(mean, c.expected_fill - 534.0, 3.0) << c.name;
        EXPECT_GE(lowest, static_cast<uint32_t>(c.expected_fill - 534.0 - 5.0)) << c.name;
        EXPECT_LE(highest, static_cast<uint32_t>(c.expected_fill - 534.0 + 5.0)) << c.name;
    }
}

}  // namespace
