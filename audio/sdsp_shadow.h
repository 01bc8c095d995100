#pragma once
// S-DSP shadow mixer: a floating-point mix of the eight voices with a smoother
// interpolation, compared with the hardware mix over windows of 65536 samples
// by a level-envelope correlation detector. When armed (QUORIX_AUDIO_SHADOW)
// and judged healthy, the shadow mix replaces the hardware dry mix. Also runs
// cross-checks of BRR decoding, the echo FIR and the voice interpolation for
// the audio statistics.

#include <cstdint>

struct Sdsp;

struct SdspShadow {
    float level[4];                 // followers: hardware L, R, shadow L, R
    float hw_points[1024][2];       // hardware level points of the current window
    float shadow_points[1024][2];   // shadow level points of the current window
    uint32_t point_count;
    uint32_t decimation;            // samples since the last point
    uint32_t mismatches;            // net bad windows while healthy
    float gain;                     // level calibration factor of the shadow mix
    uint8_t calibrated;
    float ratio_samples[3];
    uint32_t ratio_count;           // calibration windows collected (at most 6)
    uint8_t healthy;
    uint32_t rearm_required;        // good windows in a row needed to become healthy
    uint32_t rearm_matches;         // good windows in a row while not healthy
    char reason[160];               // pending DEGRADED text; empty when none
    uint32_t armed;                 // substitution permitted
};

constexpr uint32_t kShadowPointsPerWindow = 1024;
constexpr uint32_t kShadowDecimation = 64;

// Allocates a zero-filled record (null when that fails, with a message),
// initialises the detector and reads QUORIX_AUDIO_SHADOW.
SdspShadow* sdsp_shadow_create();
void sdsp_shadow_destroy(SdspShadow* shadow);

// Per sample, after the main volume and before the echo: out_* receive the
// hardware values, or the shadow mix when armed and healthy.
void sdsp_shadow_mix(SdspShadow* shadow, const Sdsp* dsp, int16_t hw_left, int16_t hw_right,
                     int32_t* out_left, int32_t* out_right);
// The float mix of the eight voices (unclamped).
void sdsp_shadow_voice_mix(const SdspShadow* shadow, const Sdsp* dsp, float* out_left,
                           float* out_right);

// Detector. Inputs are full-scale 1.0.
void shadow_correlation_init(SdspShadow* shadow);
bool shadow_correlation_window(SdspShadow* shadow, float hw_left, float hw_right, float sh_left,
                               float sh_right, double* correlation, double* ratio);
void shadow_correlation_check(SdspShadow* shadow, float hw_left, float hw_right, float sh_left,
                              float sh_right);
// Applies the verdict of one judged window (calibration, health); used by
// shadow_correlation_check.
void shadow_correlation_verdict(SdspShadow* shadow, double correlation, double ratio);

// Cross-checks reported to the audio statistics.
void sdsp_shadow_check_brr(const uint8_t* ram, uint16_t block, int16_t p1, int16_t p2,
                           const int16_t* samples);
void sdsp_shadow_check_echo(const int16_t* history_left, const int16_t* history_right,
                            const int8_t* fir, unsigned newest, int16_t out_left, int16_t out_right);
int32_t sdsp_shadow_echo_fir(const int16_t* history, const int8_t* fir, unsigned newest);
