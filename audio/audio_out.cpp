// Audio output: resampler of the S-DSP output ring and audio_fill.

#include "audio/audio_out.h"

#include <cstdio>

#include "audio/apu.h"
#include "audio/msu1.h"
#include "audio/sdsp_internal.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

AudioOutput audio_output = {kDspOutputRate, -1.0, 0.0, 0, 0, 0, 0};

namespace {

// The APU whose S-DSP audio_fill drains: the machine's.
const Apu* source_apu = nullptr;

}  // namespace

#if defined(TORNIK_TEST_SEAMS)
void audio_output_reset() {
    audio_output = {kDspOutputRate, -1.0, 0.0, 0, 0, 0, 0};
    source_apu = nullptr;
}
#endif

void audio_output_set_source(const Apu* apu) { source_apu = apu; }

const Apu* audio_output_source() { return source_apu; }

void set_audio_output_rate(int32_t hz) {
    // A rate outside 8000-192000 Hz is ignored and the previous rate stays in place.
    if (hz >= 8000 && hz <= 192000) audio_output.output_rate = hz;
}

double audio_output_rate() { return audio_output.output_rate; }

namespace {

// Where the resampler writes: interleaved i16 pairs or StereoFrames.
struct InterleavedOut {
    int16_t* p;
    void put(int32_t i, int16_t l, int16_t r) const {
        p[2 * i] = l;
        p[2 * i + 1] = r;
    }
};
struct FrameOut {
    StereoFrame* p;
    void put(int32_t i, int16_t l, int16_t r) const {
        p[i].left = l;
        p[i].right = r;
    }
};

// Each call adjusts the read speed from how full the ring is, interpolates as many output frames
// as the ring can feed, and consumes the whole frames it passed. Any shortfall is filled with a
// fade-out followed by silence.
template <typename Out>
void resample(Sdsp* dsp, const Out& out, int32_t n) {
    if (n <= 0) return;
    AudioOutput& st = audio_output;
    const uint32_t avail = dsp ? sdsp_output_available(dsp) : 0;

    // A negative average means none has been taken yet, so the first reading seeds it instead of
    // being blended in.
    if (st.fill_average < 0.0) {
        st.fill_average = avail;
    } else {
        st.fill_average += 0.05 * (static_cast<double>(avail) - st.fill_average);
    }
    // A ring fuller than kTargetRingFill raises the step so it drains faster. At 1.5 times the
    // target the factor would be 1.025, which is clamped to 1.005.
    double factor = 1.0 + 0.05 * (st.fill_average - kTargetRingFill) / kTargetRingFill;
    if (factor > 1.005) factor = 1.005;
    if (factor < 0.995) factor = 0.995;
    const double step = factor * kDspOutputRate / st.output_rate;
    const double phase = st.resample_phase;

    // How many output frames the ring can feed: the last one interpolated
    // never reaches past the newest unread frame.
    int32_t count;
    // Frame n-1 reads ring frames k and k+1, with k = floor((n-1)*step+phase), so k+2 frames must
    // be available. For example, n=4, step 1.0 and phase 0.5 give k=3 and need=5.
    const double need = static_cast<double>(static_cast<int64_t>((n - 1) * step + phase)) + 2.0;
    if (static_cast<double>(avail) >= need) {
        count = n;
    } else if (avail < 2) {
        count = 0;
    } else {
        const double x = static_cast<double>(avail - 2) - phase;
        if (x <= 0.0) {
            count = 0;
        } else {
            // This is the largest count whose last position stays at or below avail-2. For
            // example, avail 5, phase 0.5 and step 1.0 give x=2.5 and a count of 3.
            const int64_t fit = static_cast<int64_t>(x / step) + 1;
            count = fit < n ? static_cast<int32_t>(fit) : n;
        }
    }

    int16_t last_l = 0, last_r = 0;
    for (int32_t i = 0; i < count; i++) {
        const double pos = i * step + phase;
        const uint32_t k = static_cast<uint32_t>(pos);
        const double t = pos - k;
        int16_t l0, r0, l1, r1;
        sdsp_peek_output(dsp, k, &l0, &r0);
        sdsp_peek_output(dsp, k + 1, &l1, &r1);
        int32_t l = static_cast<int32_t>(l0 + (l1 - l0) * t);
        int32_t r = static_cast<int32_t>(r0 + (r1 - r0) * t);
        // After an underflow, the gain rises from 0/kFadeFrames to full over kFadeFrames frames
        // and then switches off.
        if (st.fade_in_active == 1) {
            const int32_t m = st.fade_in_count < kFadeFrames ? st.fade_in_count : kFadeFrames;
            st.fade_in_count++;
            l = l * m / kFadeFrames;
            r = r * m / kFadeFrames;
            if (st.fade_in_count >= kFadeFrames) st.fade_in_active = 0;
        }
        last_l = static_cast<int16_t>(l);
        last_r = static_cast<int16_t>(r);
        out.put(i, last_l, last_r);
    }

    if (count > 0) {
        st.last_left = last_l;
        st.last_right = last_r;
        const double end = count * step + phase;
        // Only whole frames passed are consumed. The fraction carries over as the next call's
        // phase.
        const uint32_t used = static_cast<uint32_t>(end);
        sdsp_consume_output(dsp, used);
        st.resample_phase = end - used;
    }

    // The last sample ramps to 0 over at most kFadeFrames frames and silence fills the rest. The
    // following call then fades in.
    if (count < n) {
        st.fade_in_active = 1;
        st.fade_in_count = 0;
        sdsp_note_underflow(avail);
        const int32_t missing = n - count;
        const int32_t tail = missing < kFadeFrames ? missing : kFadeFrames;
        for (int32_t j = 0; j < tail; j++) {
            out.put(count + j, static_cast<int16_t>(st.last_left * (kFadeFrames - j) / kFadeFrames),
                    static_cast<int16_t>(st.last_right * (kFadeFrames - j) / kFadeFrames));
        }
        for (int32_t j = count + tail; j < n; j++) out.put(j, 0, 0);
        st.last_left = 0;
        st.last_right = 0;
    }
}

}  // namespace

void audio_resample(Sdsp* dsp, StereoFrame* out, int32_t frames) {
    resample(dsp, FrameOut{out}, frames);
}

void audio_fill(int16_t* block, int32_t frames, int32_t channels) {
    // Only stereo is produced. The first wrong request is reported, and every such call returns
    // with the block unfilled.
    if (channels != 2) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::fprintf(stderr,
                         "[audio] audio_fill: %d channels requested, only interleaved stereo (2) is "
                         "produced; block left unfilled\n",
                         static_cast<int>(channels));
        }
        return;
    }
    if (!block || frames <= 0) return;
    // With no source, dsp is null and avail is 0, so the whole block takes the underflow path.
    Sdsp* dsp = source_apu != nullptr ? source_apu->dsp : nullptr;
    resample(dsp, InterleavedOut{block}, frames);
    // The MSU-1 mix runs on the block after the resampler has written it, on underflow as well.
    msu1_mix(block, frames);
}
