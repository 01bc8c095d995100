// S-DSP shadow mixer, its correlation detector and the decode cross-checks.

#include "audio/sdsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/sdsp_internal.h"

// The record starts zeroed and the correlation state is reset with a gain of 1. The armed flag is
// set only afterward, from the environment.
SdspShadow* sdsp_shadow_create() {
    SdspShadow* shadow = static_cast<SdspShadow*>(std::calloc(1, sizeof(SdspShadow)));
    if (!shadow) {
        std::fprintf(stderr, "[audio] out of memory allocating the S-DSP shadow mixer; hardware mix only\n");
        return nullptr;
    }
    shadow_correlation_init(shadow);
    const char* env = std::getenv("QUORIX_AUDIO_SHADOW");
    // The mixer is armed only when the variable is set to a value other than "0". Unarmed, it
    // still runs the checks and diagnostics but never replaces the output.
    if (!env || std::strcmp(env, "0") == 0) {
        shadow->armed = 0;
    } else {
        shadow->armed = 1;
        std::fprintf(stderr,
                     "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware "
                     "mix on divergence)\n");
    }
    return shadow;
}

void sdsp_shadow_destroy(SdspShadow* shadow) { std::free(shadow); }

void shadow_correlation_init(SdspShadow* shadow) {
    const uint32_t armed = shadow->armed;
    // Clears every field but armed, so reinitialising does not change whether the shadow may
    // substitute. healthy restarts at 0.
    std::memset(shadow, 0, sizeof *shadow);
    shadow->armed = armed;
    shadow->gain = 1.0f;
    // With rearm_required at 1, the first good window after init makes the shadow healthy.
    shadow->rearm_required = 1;
}

// The float mix; with `any_active` false every voice is at envelope 0 and
// adds nothing.
static inline void voice_mix(const SdspShadow* shadow, const Sdsp* dsp, bool any_active, float* out_left,
                             float* out_right) {
    float sum_left = 0.0f;
    float sum_right = 0.0f;
    if (any_active) {
        for (const SdspVoice& v : dsp->voices) {
            // A voice at envelope 0 adds a zero product: the sums stay exactly
            // what they are (they start at +0 and can never become -0).
            if (v.envelope == 0) continue;
            float value;
            if (v.noise_on) {
                value = static_cast<float>(dsp->noise);
            } else {
                // Half of a Catmull-Rom spline through a, b, c, with the point
                // after c taken equal to c.
                const int i = v.position >> 12;
                // t is the 8-bit fraction in bits 4-11 of the 4.12 position, giving 0 to 255/256.
                const float t = static_cast<float>((v.position >> 4) & 0xFF) / 256.0f;
                const float a = v.samples[i + 1];
                const float b = v.samples[i + 2];
                const float c = v.samples[i + 3];
                // The value is half the spline: t = 0 gives b/2 and t = 1 gives c/2.
                value = 0.25f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 3.0f * c) * t * t +
                                 (-a + 3.0f * b - 2.0f * c) * t * t * t);
            }
            // The 11-bit envelope over 2048 gives a factor just under 1. The voice volume is taken
            // over 64 and the main volume over 128.
            const float x = (static_cast<float>(v.envelope) / 2048.0f) * value;
            sum_left += x * (static_cast<float>(v.volume_left) / 64.0f);
            sum_right += x * (static_cast<float>(v.volume_right) / 64.0f);
        }
    }
    *out_left = (static_cast<float>(dsp->main_volume_left) / 128.0f) * shadow->gain * sum_left;
    *out_right = (static_cast<float>(dsp->main_volume_right) / 128.0f) * shadow->gain * sum_right;
}

void sdsp_shadow_voice_mix(const SdspShadow* shadow, const Sdsp* dsp, float* out_left,
                           float* out_right) {
    // Always walks every voice, skipping only those at envelope 0.
    voice_mix(shadow, dsp, true, out_left, out_right);
}

// The published interpolation: each product shifted by 11, the first three
// summed and wrapped, the fourth added with a clamp, bit 0 cleared.
static int32_t published_interpolation(const int16_t* s, int i, int f) {
    const uint16_t* g = gauss_table;
    // The four weights come from the table read forward and mirrored by the fraction f: g[255-f],
    // g[511-f], g[256+f] and g[f] for samples i to i+3.
    int32_t sum = ((s[i] * g[255 - f]) >> 11) + ((s[i + 1] * g[511 - f]) >> 11) +
                  ((s[i + 2] * g[256 + f]) >> 11);
    // The first three products are wrapped to 16 bits before the fourth is added, and only the
    // final sum is clamped.
    sum = sdsp_wrap16(sum) + ((s[i + 3] * g[f]) >> 11);
    return sdsp_clamp16(sum) & ~1;
}

// Float to int toward zero, limited to the int32 range.
static int32_t trunc_to_int(float x) {
    // The negated comparison also catches NaN, which returns 0. Values at or below -2^31 return
    // INT32_MIN.
    if (!(x > -2147483648.0f)) return x != x ? 0 : INT32_MIN;
    if (x >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(x);
}

// The shadow mix of one sample; `interpolation` holds the voices' hardware
// interpolations when the voice steps took them, or is null. With
// `any_active` false every voice is at envelope 0: none adds to the mix or
// has an interpolation to check.
static void shadow_mix(SdspShadow* shadow, const Sdsp* dsp, int16_t hw_left, int16_t hw_right,
                       int32_t* out_left, int32_t* out_right, const int16_t* interpolation,
                       bool any_active) {
    *out_left = hw_left;
    *out_right = hw_right;
    // With a null shadow the hardware sample passes through unchanged.
    if (!shadow) return;

    float mix_left = 0.0f;
    float mix_right = 0.0f;
    voice_mix(shadow, dsp, any_active, &mix_left, &mix_right);
    const int32_t int_left = trunc_to_int(mix_left);
    const int32_t int_right = trunc_to_int(mix_right);

    // The level difference is reported only for samples where the hardware output is non-zero.
    if (hw_left != 0 || hw_right != 0) {
        sdsp_note_level((hw_left - static_cast<double>(int_left)) / 32768.0,
                        (hw_right - static_cast<double>(int_right)) / 32768.0);
    }

    double diffs[8];
    unsigned count = 0;
    // The loop bound is 0 when no voice is active, so no interpolation check runs.
    for (int i = 0; i < (any_active ? 8 : 0); i++) {
        const SdspVoice& v = dsp->voices[i];
        if (v.noise_on || v.envelope == 0) continue;
        const int index = v.position >> 12;
        const int fraction = (v.position >> 4) & 0xFF;
        // Uses the interpolation the voice step already took when one is given; otherwise it is
        // worked out again here.
        const int32_t h = interpolation != nullptr ? interpolation[i]
                                                   : sdsp_voice_sample(dsp, i, index, fraction);
        const int32_t p = published_interpolation(v.samples, index, fraction);
        // Differences are in full-scale units, so one LSB is 1/32768.
        diffs[count++] = (h - p) / 32768.0;
    }
    if (count != 0) sdsp_note_mix_diffs(diffs, count);

    // Every sample feeds the detector, scaled to a full scale of ±1.
    shadow_correlation_check(shadow, hw_left / 32768.0f, hw_right / 32768.0f, mix_left / 32768.0f,
                             mix_right / 32768.0f);

    // A degradation reason set by the verdict is printed once and then cleared.
    if (shadow->reason[0] != '\0') {
        std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", shadow->reason);
        shadow->reason[0] = '\0';
    }

    // The output is replaced only while the shadow is armed and healthy. Otherwise the hardware
    // values written at the start remain.
    if (shadow->armed && shadow->healthy) {
        *out_left = sdsp_clamp16(int_left);
        *out_right = sdsp_clamp16(int_right);
    }
}

void sdsp_shadow_mix(SdspShadow* shadow, const Sdsp* dsp, int16_t hw_left, int16_t hw_right,
                     int32_t* out_left, int32_t* out_right) {
    shadow_mix(shadow, dsp, hw_left, hw_right, out_left, out_right, nullptr, true);
}

void sdsp_shadow_mix_stepped(SdspShadow* shadow, const Sdsp* dsp, int16_t hw_left, int16_t hw_right,
                             int32_t* out_left, int32_t* out_right) {
    shadow_mix(shadow, dsp, hw_left, hw_right, out_left, out_right, dsp->voice_interpolation,
               dsp->voices_active != 0);
}

// Correlation of hardware channel ch at points 56..1023 with the shadow
// channel lagged by s points; false when either series is flat.
static bool lagged_correlation(const SdspShadow* shadow, int ch, int lag, double* out) {
    // Starting at point 56 keeps n - lag at 0 or above for every lag up to 56.
    constexpr int kFirst = 56;
    constexpr int kCount = static_cast<int>(kShadowPointsPerWindow) - kFirst;
    double mean_h = 0.0;
    double mean_s = 0.0;
    for (int n = kFirst; n < static_cast<int>(kShadowPointsPerWindow); n++) {
        mean_h += shadow->hw_points[n][ch];
        mean_s += shadow->shadow_points[n - lag][ch];
    }
    mean_h /= kCount;
    mean_s /= kCount;
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (int n = kFirst; n < static_cast<int>(kShadowPointsPerWindow); n++) {
        const double x = shadow->hw_points[n][ch] - mean_h;
        const double y = shadow->shadow_points[n - lag][ch] - mean_s;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    // A flat series (sum of squares at or below 1e-12) gives no coefficient, and the caller skips
    // that channel.
    if (!(sxx > 1e-12 && syy > 1e-12)) return false;
    *out = sxy / std::sqrt(sxx * syy);
    return true;
}

bool shadow_correlation_window(SdspShadow* shadow, float hw_left, float hw_right, float sh_left,
                               float sh_right, double* correlation, double* ratio) {
    const float in[4] = {hw_left, hw_right, sh_left, sh_right};
    // A one-pole level follower: each sample moves each of the four levels 0.75% of the way toward
    // the absolute input.
    for (int i = 0; i < 4; i++) shadow->level[i] += (std::fabs(in[i]) - shadow->level[i]) * 0.0075f;

    shadow->decimation++;
    // Only one sample in kShadowDecimation records a point.
    if (shadow->decimation < kShadowDecimation) return false;
    shadow->decimation = 0;
    const uint32_t p = shadow->point_count;
    shadow->hw_points[p][0] = shadow->level[0];
    shadow->hw_points[p][1] = shadow->level[1];
    shadow->shadow_points[p][0] = shadow->level[2];
    shadow->shadow_points[p][1] = shadow->level[3];
    shadow->point_count++;
    // No verdict until the window holds kShadowPointsPerWindow points. Then the count restarts and
    // the window is evaluated.
    if (shadow->point_count < kShadowPointsPerWindow) return false;
    shadow->point_count = 0;

    double mhl = 0.0, mhr = 0.0, msl = 0.0, msr = 0.0;
    for (uint32_t n = 0; n < kShadowPointsPerWindow; n++) {
        mhl += shadow->hw_points[n][0];
        mhr += shadow->hw_points[n][1];
        msl += shadow->shadow_points[n][0];
        msr += shadow->shadow_points[n][1];
    }
    mhl /= kShadowPointsPerWindow;
    mhr /= kShadowPointsPerWindow;
    msl /= kShadowPointsPerWindow;
    msr /= kShadowPointsPerWindow;
    const double h = (mhl + mhr) / 2.0;
    // A mean hardware level below 0.002 of full scale counts as silence, and the window is
    // discarded without a verdict.
    if (h < 0.002) return false;  // silence: no verdict
    // r is the shadow mean level over the hardware mean level, so 1 means equal loudness and 1.3
    // means the shadow is 30% louder.
    const double r = ((msl + msr) / 2.0) / h;

    // The spread is the mean squared deviation of the hardware levels around their channel means.
    double spread = 0.0;
    for (uint32_t n = 0; n < kShadowPointsPerWindow; n++) {
        const double dl = shadow->hw_points[n][0] - mhl;
        const double dr = shadow->hw_points[n][1] - mhr;
        spread += dl * dl + dr * dr;
    }
    spread /= kShadowPointsPerWindow;

    double c;
    // A nearly constant hardware level cannot be correlated, so it counts as a correlation of 1
    // and the level ratio alone decides.
    if (spread <= 1e-10) {
        c = 1.0;
    } else {
        bool any = false;
        double best = 0.0;
        // Tries even lags of 0-56 points with the shadow lagging the hardware. It keeps the best
        // average over the channels that give a coefficient; if no lag gives one, c is 0.
        for (int lag = 0; lag <= 56; lag += 2) {
            double sum = 0.0;
            int channels = 0;
            for (int ch = 0; ch < 2; ch++) {
                double value;
                if (lagged_correlation(shadow, ch, lag, &value)) {
                    sum += value;
                    channels++;
                }
            }
            if (channels == 0) continue;
            const double lag_value = sum / channels;
            if (!any || lag_value > best) best = lag_value;
            any = true;
        }
        c = any ? best : 0.0;
    }
    *correlation = c;
    *ratio = r;
    return true;
}

void shadow_correlation_verdict(SdspShadow* shadow, double c, double r) {
    // A calibration window is uncalibrated, well correlated, and off in level by more than 15% but
    // within 0.2-5, with fewer than 6 such windows so far.
    if (!shadow->calibrated && c >= 0.7 && (r < 0.85 || r > 1.15) && r >= 0.2 && r <= 5.0 &&
        shadow->ratio_count < 6) {
        // The latest three ratios sit in a 3-slot ring indexed by ratio_count mod 3.
        shadow->ratio_samples[shadow->ratio_count % 3] = static_cast<float>(r);
        shadow->ratio_count++;
        // From the third window on, the three ratios must each lie within 10% of their mean.
        if (shadow->ratio_count >= 3) {
            const double m =
                (static_cast<double>(shadow->ratio_samples[0]) + shadow->ratio_samples[1] +
                 shadow->ratio_samples[2]) / 3.0;
            bool consistent = true;
            for (float s : shadow->ratio_samples) {
                if (!(std::fabs(s / m - 1.0) < 0.1)) consistent = false;
            }
            if (consistent) {
                // For example, ratios of 1.3, 1.32 and 1.28 have a mean of 1.3, so the gain goes
                // from 1 to about 0.77. The gain is clamped to 0.25-4.
                double g = shadow->gain / m;
                if (g < 0.25) g = 0.25;
                if (g > 4.0) g = 4.0;
                shadow->gain = static_cast<float>(g);
                shadow->calibrated = 1;
                shadow->mismatches = 0;
            }
        }
        // After 6 inconsistent calibration windows this branch is closed, and later windows get
        // the health verdict.
        return;  // a calibration window gets no health verdict
    }

    // A good window has a correlation of at least 0.5 and a level ratio of 0.55-1.6.
    const bool good = c >= 0.5 && r >= 0.55 && r <= 1.6;
    if (shadow->healthy) {
        if (good) {
            // While healthy, each good window pays down one mismatch, so isolated bad windows do
            // not degrade the shadow.
            if (shadow->mismatches > 0) shadow->mismatches--;
            return;
        }
        shadow->mismatches++;
        // Three net mismatches degrade the shadow: the reason is set for shadow_mix to print, and
        // the windows needed to re-arm double, from 1 to 2, 4, 8, then 16 at most.
        if (shadow->mismatches >= 3) {
            std::snprintf(shadow->reason, sizeof shadow->reason,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or "
                          "unsupported feature)",
                          c, r);
            shadow->healthy = 0;
            shadow->rearm_matches = 0;
            shadow->mismatches = 0;
            shadow->rearm_required = shadow->rearm_required * 2 > 16 ? 16 : shadow->rearm_required * 2;
        }
    } else if (good) {
        // While unhealthy, good windows must come in an unbroken run of rearm_required; any bad
        // window resets the run.
        shadow->rearm_matches++;
        if (shadow->rearm_matches >= shadow->rearm_required) {
            shadow->healthy = 1;
            shadow->mismatches = 0;
        }
    } else {
        shadow->rearm_matches = 0;
    }
}

void shadow_correlation_check(SdspShadow* shadow, float hw_left, float hw_right, float sh_left,
                              float sh_right) {
    double c = 0.0;
    double r = 0.0;
    if (shadow_correlation_window(shadow, hw_left, hw_right, sh_left, sh_right, &c, &r)) {
        shadow_correlation_verdict(shadow, c, r);
    }
}

// The reference decoder over one block's data bytes at `at`, with its own
// arithmetic on doubled values; writes the sixteen references.
template <int Filter>
static inline void reference_nibbles(const uint8_t* ram, uint16_t at, int range, int32_t P1, int32_t P2,
                                     int32_t* reference) {
    for (int k = 0; k < 16; k++) {
        // Data bytes are read high nibble first, and the address wraps at 16 bits.
        const uint8_t byte = ram[static_cast<uint16_t>(at + k / 2)];
        // (n ^ 8) - 8 sign-extends the nibble, mapping 8-15 to -8 to -1.
        const int32_t n = (((k & 1) ? byte & 0x0F : byte >> 4) ^ 8) - 8;
        int32_t s;
        if (range <= 12) {
            s = (n * (1 << range)) >> 1;
        } else {
            // Ranges 13-15 give -2048 for a negative nibble and 0 otherwise.
            s = n < 0 ? -2048 : 0;
        }
        const int32_t q = P2 >> 1;
        // P1 and P2 are doubled, and q equals the undoubled p2. The terms work out to p1*15/16 for
        // filter 1, 61/32 p1 - 15/16 p2 for filter 2, and 115/64 p1 - 13/16 p2 for filter 3, each
        // with its own rounding.
        if constexpr (Filter == 1) s += (P1 >> 1) + ((-P1) >> 5);
        if constexpr (Filter == 2) s += P1 - q + ((-3 * P1) >> 6) + (q >> 4);
        if constexpr (Filter == 3) s += P1 - q + ((-13 * P1) >> 7) + ((3 * q) >> 4);
        // The sum is clamped to 16 bits, then doubled and wrapped, so the history stays in doubled
        // form.
        const int32_t ref = sdsp_wrap16(sdsp_clamp16(s) * 2);
        reference[k] = ref;
        P2 = P1;
        P1 = ref;
    }
}

void sdsp_shadow_check_brr(const uint8_t* ram, uint16_t block, int16_t p1, int16_t p2,
                           const int16_t* samples) {
    const uint8_t header = ram[block];
    const int range = header >> 4;
    const uint16_t at = static_cast<uint16_t>(block + 1);
    int32_t hardware[16];
    int32_t reference[16];
    // Header bits 2-3 choose the filter instantiation; bits 4-7 give the range.
    switch ((header >> 2) & 3) {
    case 0: reference_nibbles<0>(ram, at, range, 2 * p1, 2 * p2, reference); break;
    case 1: reference_nibbles<1>(ram, at, range, 2 * p1, 2 * p2, reference); break;
    case 2: reference_nibbles<2>(ram, at, range, 2 * p1, 2 * p2, reference); break;
    default: reference_nibbles<3>(ram, at, range, 2 * p1, 2 * p2, reference); break;
    }
    // The hardware samples are doubled to compare against the doubled references.
    for (int k = 0; k < 16; k++) hardware[k] = 2 * samples[k];
    sdsp_note_brr_block(block, header, hardware, reference, p1, p2);
}

// The reference FIR over one channel, inlined into the per-sample check.
[[gnu::always_inline]] static inline int32_t shadow_echo_fir(const int16_t* history, const int8_t* fir,
                                                             unsigned newest) {
    int32_t sum = 0;
    for (unsigned k = 0; k < 7; k++) {
        const int32_t product = history[(newest + 1 + k) & 7] * fir[k];
        sum += product >> 6;
    }
    // Uses the same order as the echo unit's FIR: seven products wrapped, the newest product
    // wrapped and added, then clamped with bit 0 cleared.
    int32_t total = sdsp_wrap16(sum) + sdsp_wrap16((history[newest & 7] * fir[7]) >> 6);
    return sdsp_clamp16(total) & ~1;
}

int32_t sdsp_shadow_echo_fir(const int16_t* history, const int8_t* fir, unsigned newest) {
    return shadow_echo_fir(history, fir, newest);
}

void sdsp_shadow_check_echo(const int16_t* history_left, const int16_t* history_right,
                            const int8_t* fir, unsigned newest, int16_t out_left, int16_t out_right) {
    const int32_t ref_left = shadow_echo_fir(history_left, fir, newest);
    const int32_t ref_right = shadow_echo_fir(history_right, fir, newest);
    // Reports each channel's difference between the echo unit's FIR result and this reference,
    // which is 0 when they agree.
    sdsp_note_echo_diffs((out_left - ref_left) / 32768.0, (out_right - ref_right) / 32768.0);
}
