// S-DSP shadow mixer: float mix, detector windows and verdicts, arming,
// substitution and the decode cross-checks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/audio_stats.h"
#include "audio/sdsp_shadow.h"
#include "sdsp_test_support.h"
#include "seams/test_seams.h"

namespace {

// Each record is created with QUORIX_AUDIO_SHADOW cleared, so it starts unarmed whatever an
// earlier test or the shell left set. It is destroyed when the test scope ends, so every test gets
// a fresh record.
struct ShadowRecord {
    SdspShadow* s = nullptr;
    ShadowRecord() {
        unsetenv("QUORIX_AUDIO_SHADOW");
        s = sdsp_shadow_create();
    }
    ~ShadowRecord() { sdsp_shadow_destroy(s); }
};

TEST(SdspShadow, ArmingFromEnvironment) {
    struct Case {
        const char* value;  // null: unset
        uint32_t armed;
    };
    // Only an unset variable and exactly "0" leave the mixer unarmed. The empty string and "00"
    // both arm it, so reading the value as a number would fail these cases.
    static const Case kCases[] = {{nullptr, 0}, {"0", 0}, {"", 1}, {"1", 1}, {"00", 1}, {"yes", 1}};
    for (const Case& c : kCases) {
        if (c.value) {
            setenv("QUORIX_AUDIO_SHADOW", c.value, 1);
        } else {
            unsetenv("QUORIX_AUDIO_SHADOW");
        }
        ::testing::internal::CaptureStderr();
        SdspShadow* s = sdsp_shadow_create();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->armed, c.armed) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(err, c.armed ? "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; "
                                 "reverts to hardware mix on divergence)\n"
                               : "");
        // Every fresh record starts at unity gain, unhealthy, needing a single good window to
        // become healthy.
        EXPECT_EQ(s->gain, 1.0f);
        EXPECT_EQ(s->rearm_required, 1u);
        EXPECT_EQ(s->healthy, 0);
        sdsp_shadow_destroy(s);
    }
    // Leaves the variable unset for any later test in the same process.
    unsetenv("QUORIX_AUDIO_SHADOW");
}

TEST(SdspShadow, FirstGoodWindowMakesHealthyAndDegradesNeedLongerRuns) {
    ShadowRecord r;
    SdspShadow* s = r.s;
    // With rearm_required at 1, this one good window is enough to make the record healthy.
    shadow_correlation_verdict(s, 0.9, 1.0);
    EXPECT_EQ(s->healthy, 1);
    // bad, good, bad, bad, bad: degrades only at the fifth.
    const double bad_c = 0.2;
    // The good window that follows this bad one resets the bad run. Degrading therefore takes
    // three bad windows in a row, not three bad windows in total.
    shadow_correlation_verdict(s, bad_c, 1.0);
    shadow_correlation_verdict(s, 0.9, 1.0);
    shadow_correlation_verdict(s, bad_c, 1.0);
    shadow_correlation_verdict(s, bad_c, 1.0);
    EXPECT_EQ(s->healthy, 1);
    // The reason stays empty as long as the record has never degraded.
    EXPECT_EQ(s->reason[0], '\0');
    shadow_correlation_verdict(s, bad_c, 1.0);
    EXPECT_EQ(s->healthy, 0);
    EXPECT_STREQ(s->reason,
                 "shadow/canon correlation 0.20, level ratio 1.00 (driver variant or unsupported "
                 "feature)");
    // The first degrade doubles the number of good windows needed to re-arm, from 1 to 2.
    EXPECT_EQ(s->rearm_required, 2u);

    // Re-arm counts: 2, 4, 8, 16, then always 16; a bad window restarts the count.
    for (uint32_t need : {2u, 4u, 8u, 16u, 16u}) {
        EXPECT_EQ(s->rearm_required, need);
        // This takes need - 1 good windows, one short. The bad window after them restarts the
        // count, so the next need - 1 good windows are again not enough.
        for (uint32_t i = 0; i + 1 < need; i++) shadow_correlation_verdict(s, 0.9, 1.0);
        shadow_correlation_verdict(s, bad_c, 1.0);
        EXPECT_EQ(s->healthy, 0);
        for (uint32_t i = 0; i + 1 < need; i++) shadow_correlation_verdict(s, 0.9, 1.0);
        EXPECT_EQ(s->healthy, 0);
        // Correlation 0.6 and ratio 0.56 both lie just inside the good region, so this is the
        // needth good window in a row. Three windows with ratio 1.7 then degrade the record and
        // double the need, which caps at 16.
        shadow_correlation_verdict(s, 0.6, 0.56);
        EXPECT_EQ(s->healthy, 1);
        for (int i = 0; i < 3; i++) shadow_correlation_verdict(s, 0.6, 1.7);  // degrade
        EXPECT_EQ(s->healthy, 0);
    }
    EXPECT_EQ(s->rearm_required, 16u);
}

TEST(SdspShadow, GoodWindowBoundaries) {
    struct Case {
        double c, r;
        bool good;
    };
    // Cases at 0.5/0.55 and 0.5/1.6 are good while 0.49, 0.54 and 1.61 are bad. This pins a good
    // window as correlation at least 0.5 with a level ratio from 0.55 to 1.6, ends included.
    static const Case kCases[] = {{0.5, 0.55, true}, {0.5, 1.6, true},   {0.49, 1.0, false},
                                  {0.9, 0.54, false}, {0.9, 1.61, false}, {1.0, 1.0, true}};
    for (const Case& c : kCases) {
        ShadowRecord r;
        // Calibration windows give no verdict, so marking the record calibrated lets this first
        // window decide health on its own.
        r.s->calibrated = 1;  // keep calibration out of the way
        shadow_correlation_verdict(r.s, c.c, c.r);
        EXPECT_EQ(r.s->healthy, c.good ? 1 : 0) << c.c << " " << c.r;
    }
}

TEST(SdspShadow, CalibrationFromThreeConsistentRatios) {
    ShadowRecord r;
    SdspShadow* s = r.s;
    // These three uncalibrated windows are collected as ratios rather than judged.
    shadow_correlation_verdict(s, 0.8, 2.0);
    shadow_correlation_verdict(s, 0.8, 2.1);
    EXPECT_EQ(s->calibrated, 0);
    EXPECT_EQ(s->healthy, 0);  // calibration windows get no verdict
    shadow_correlation_verdict(s, 0.8, 1.9);
    EXPECT_EQ(s->calibrated, 1);
    // The mean ratio is (2.0 + 2.1 + 1.9) / 3 = 2.0, so the gain becomes its inverse, 0.5.
    EXPECT_FLOAT_EQ(s->gain, static_cast<float>(1.0 / ((2.0f + 2.1f + 1.9f) / 3.0)));
    EXPECT_EQ(s->healthy, 0);
    // Calibrated: a ratio of 2 is now just a bad window.
    shadow_correlation_verdict(s, 0.8, 2.0);
    EXPECT_EQ(s->healthy, 0);
    EXPECT_EQ(s->ratio_count, 3u);
    // rearm_required is still 1, so one good window makes the record healthy.
    shadow_correlation_verdict(s, 0.8, 1.0);
    EXPECT_EQ(s->healthy, 1);
}

TEST(SdspShadow, CalibrationGivesUpAfterSixWindowsAndGainIsLimited) {
    {
        ShadowRecord r;
        SdspShadow* s = r.s;
        static const double kRatios[6] = {0.3, 4.0, 0.5, 3.0, 0.4, 2.0};
        // Six widely scattered ratios never agree, so calibration stops collecting at six and the
        // gain stays at 1.
        for (double ratio : kRatios) shadow_correlation_verdict(s, 0.8, ratio);
        EXPECT_EQ(s->calibrated, 0);
        EXPECT_EQ(s->ratio_count, 6u);
        // Even three consistent ratios after the sixth window no longer calibrate.
        shadow_correlation_verdict(s, 0.8, 2.0);
        shadow_correlation_verdict(s, 0.8, 2.0);
        shadow_correlation_verdict(s, 0.8, 2.0);
        EXPECT_EQ(s->calibrated, 0);
        EXPECT_EQ(s->ratio_count, 6u);
        EXPECT_EQ(s->gain, 1.0f);
    }
    {
        ShadowRecord r;
        SdspShadow* s = r.s;
        // Three ratios of 0.2 agree, but their inverse of 5 is cut to the upper gain limit of 4.
        for (int i = 0; i < 3; i++) shadow_correlation_verdict(s, 0.8, 0.2);
        EXPECT_EQ(s->calibrated, 1);
        EXPECT_FLOAT_EQ(s->gain, 4.0f);  // 1 / 0.2 = 5, limited
    }
}

// Feeds whole windows of 65536 samples through the window collector.
static bool feed_window(SdspShadow* s, double (*hw)(int), double (*sh)(int), double* c, double* r) {
    bool judged = false;
    for (int i = 0; i < 65536; i++) {
        const float h = static_cast<float>(hw(i));
        const float x = static_cast<float>(sh(i));
        // Both channels of a side get the same value. The collector is expected to report a
        // judgement only on the last sample of the window, index 65535.
        judged = shadow_correlation_window(s, h, h, x, x, c, r);
        if (judged) {
            EXPECT_EQ(i, 65535);
        }
    }
    return judged;
}

TEST(SdspShadow, WindowJudgement) {
    double c = -1.0, r = -1.0;
    {
        ShadowRecord rec;  // silence: no verdict
        // A level this low records no envelope points and yields no verdict.
        EXPECT_FALSE(feed_window(rec.s, [](int) { return 0.001; }, [](int) { return 0.001; }, &c, &r));
        EXPECT_EQ(rec.s->point_count, 0u);
    }
    {
        // A level settled from the start: spread 0 counts as correlation 1.
        ShadowRecord rec;
        // Levels 0 and 1 are preset to the hardware value and levels 2 and 3 to the shadow value.
        // Every point is then constant from the start, and the ratio is 0.5 / 0.25 = 2.
        rec.s->level[0] = rec.s->level[1] = 0.25f;
        rec.s->level[2] = rec.s->level[3] = 0.5f;
        EXPECT_TRUE(feed_window(rec.s, [](int) { return 0.25; }, [](int) { return 0.5; }, &c, &r));
        EXPECT_EQ(c, 1.0);
        EXPECT_NEAR(r, 2.0, 1e-6);
    }
    {
        // Same slowly varying envelope on both sides: correlation ~1, ratio ~1.
        ShadowRecord rec;
        // sin(i / 3000) moves by about 22 radians over the 65536 samples, so the envelope varies
        // slowly and identically on both sides.
        auto wave = [](int i) { return 0.2 + 0.15 * std::sin(i / 3000.0); };
        EXPECT_TRUE(feed_window(rec.s, wave, wave, &c, &r));
        EXPECT_GT(c, 0.999);
        EXPECT_NEAR(r, 1.0, 1e-6);
    }
    {
        // Opposite envelopes: no positive correlation at any lag.
        ShadowRecord rec;
        // One side rises from 0.05 to 0.35 while the other falls from 0.35 to 0.05.
        auto up = [](int i) { return 0.05 + 0.3 * i / 65536.0; };
        auto down = [](int i) { return 0.35 - 0.3 * i / 65536.0; };
        EXPECT_TRUE(feed_window(rec.s, up, down, &c, &r));
        EXPECT_LT(c, 0.0);
    }
    {
        // A shadow envelope 20 points (1280 samples) ahead of the hardware
        // one is found at that lag (hardware point n meets shadow point n - s).
        ShadowRecord rec;
        // 1280 samples making 20 points means one point every 64 samples, which gives 1024 points
        // per window.
        auto hw = [](int i) { return 0.2 + 0.15 * std::sin(i / 2000.0); };
        auto sh = [](int i) { return 0.2 + 0.15 * std::sin((i + 1280) / 2000.0); };
        EXPECT_TRUE(feed_window(rec.s, hw, sh, &c, &r));
        EXPECT_GT(c, 0.99);
    }
}

TEST_F(SdspTest, ShadowVoiceMixFormula) {
    ShadowRecord rec;
    SdspVoice& v = dsp->voices[0];
    v.samples[1] = 100;   // a
    v.samples[2] = 1000;  // b
    v.samples[3] = 3000;  // c
    v.envelope = 2048;    // 1.0
    v.volume_left = 64;   // 1.0
    v.volume_right = -32; // -0.5
    dsp->main_volume_left = 64;
    dsp->main_volume_right = 64;
    float l = 0, r = 0;
    // At t = 0 the interpolated value is 0.25 * 2000 = 500, which is b / 2. The left output is 0.5
    // * 500 = 250, and the right is 0.5 * -250 = -125 because of the -0.5 volume.
    v.position = 0;  // t = 0: b / 2
    sdsp_shadow_voice_mix(rec.s, dsp, &l, &r);
    EXPECT_FLOAT_EQ(l, 0.5f * 500.0f);
    EXPECT_FLOAT_EQ(r, 0.5f * -250.0f);
    // 0x0800 is half of 0x1000, giving t = 0.5. The bracket is then 2000 + 1450 + 1050 - 387.5 =
    // 4112.5, the value is 1028.125 and the left output is 514.0625.
    v.position = 0x0800;  // t = 0.5
    sdsp_shadow_voice_mix(rec.s, dsp, &l, &r);
    const float t = 0.5f;
    const float value = 0.25f * (2000 + 2900 * t + (200 - 5000 + 9000) * t * t + (-100 + 3000 - 6000) * t * t * t);
    EXPECT_FLOAT_EQ(l, 0.5f * value);
    // Noise voices use the noise value; gain scales the mix.
    v.noise_on = 1;
    dsp->noise = -4000;
    rec.s->gain = 2.0f;
    // A noise voice ignores its samples. The expected left output is 0.5 * 2 * -4000 = -4000.
    sdsp_shadow_voice_mix(rec.s, dsp, &l, &r);
    EXPECT_FLOAT_EQ(l, 0.5f * 2.0f * -4000.0f);
}

TEST_F(SdspTest, ShadowSubstitutesOnlyWhenArmedAndHealthy) {
    ShadowRecord rec;
    SdspVoice& v = dsp->voices[0];
    for (int16_t& s : v.samples) s = 16000;
    v.envelope = 2048;
    v.volume_left = 127;
    v.volume_right = 127;
    dsp->main_volume_left = 127;
    dsp->main_volume_right = -128;
    int32_t l = 0, r = 0;
    // Neither healthy nor armed, so the hardware values pass through unchanged.
    sdsp_shadow_mix(rec.s, dsp, 123, -456, &l, &r);
    EXPECT_EQ(l, 123);
    EXPECT_EQ(r, -456);
    rec.s->healthy = 1;
    sdsp_shadow_mix(rec.s, dsp, 123, -456, &l, &r);
    EXPECT_EQ(l, 123);  // not armed
    rec.s->armed = 1;
    // Armed and healthy together is the one case where the shadow mix replaces the hardware mix.
    sdsp_shadow_mix(rec.s, dsp, 123, -456, &l, &r);
    // 8000 * 127/64 * 127/128 = 15751.95..., and -8000 * 127/64 * 128/128 clamps? no: -15875.
    float fl = 0, fr = 0;
    sdsp_shadow_voice_mix(rec.s, dsp, &fl, &fr);
    // Casting to int32_t truncates toward zero, so the test pins a truncated float mix rather than
    // a rounded one.
    EXPECT_EQ(l, static_cast<int32_t>(fl));
    EXPECT_EQ(r, static_cast<int32_t>(fr));
    // A mix beyond 16 bits is clamped.
    for (int i = 1; i < 4; i++) dsp->voices[i] = v;
    sdsp_shadow_mix(rec.s, dsp, 0, 0, &l, &r);
    EXPECT_EQ(l, 32767);
    EXPECT_EQ(r, -32768);
    // Without a record the hardware mix stands.
    sdsp_shadow_mix(nullptr, dsp, 5, 6, &l, &r);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(r, 6);
}

TEST_F(SdspTest, ShadowDegradeIsPrintedOnce) {
    ShadowRecord rec;
    // A non-empty reason on an unhealthy record is what triggers the DEGRADED line.
    std::snprintf(rec.s->reason, sizeof rec.s->reason, "test reason");
    int32_t l = 0, r = 0;
    ::testing::internal::CaptureStderr();
    sdsp_shadow_mix(rec.s, dsp, 1, 1, &l, &r);
    // The second call prints nothing, so the message is reported only once per degrade.
    sdsp_shadow_mix(rec.s, dsp, 1, 1, &l, &r);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[audio] SNES S-DSP shadow DEGRADED: test reason\n");
}

// The S-DSP's BRR decode and echo FIR agree with the second formulations.
TEST_F(SdspTest, CrossChecksAgreeWithTheDsp) {
    // Clears the recorder so the counts below cover only this test.
    audiodiag_clear();
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator keeps its bits 16 to 23, so every run feeds the
    // same bytes.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    SdspVoice& v = dsp->voices[0];
    for (int block = 0; block < 400; block++) {
        // The address and flags are reset before each block, so every decode reads the same nine
        // bytes at $2000 that were just refilled.
        v.brr_address = 0x2000;
        v.brr_flags = 0;
        // A block is one header plus eight data bytes, which is 16 samples, so 400 blocks give 400
        // * 16 comparisons.
        for (int i = 0; i < 9; i++) ram[0x2000 + i] = next();
        sdsp_decode_brr(dsp, 0);
    }
    EXPECT_EQ(audio_recorder.brr_diff.count, 400u * 16u);
    // A largest difference of 0 and no latched mismatch mean the two decodes agree exactly.
    EXPECT_EQ(audio_recorder.brr_diff.largest, 0.0);
    EXPECT_EQ(audio_recorder.brr_first_mismatch.latched, 0);

    // Echo: random buffer contents and coefficients.
    w(kDspEsa, 0x30);
    w(kDspEdl, 0x01);
    for (int i = 0; i < 2048; i++) ram[0x3000 + i] = next();
    // Writes to registers $0F, $1F and so on up to $7F, setting the eight FIR coefficients.
    for (int k = 0; k < 8; k++) w(static_cast<uint8_t>(k * 16 + 0x0F), next());
    // Leaves the soft reset and mute that the reset FLG value holds, so the DSP runs.
    w(kDspFlg, 0x20);
    run(600);
    // Each sample is checked once per stereo channel.
    EXPECT_EQ(audio_recorder.echo_diff.count, 2u * 600u);
    EXPECT_EQ(audio_recorder.echo_diff.largest, 0.0);
}

}  // namespace
