// MSU-1 track mixer: reads the 44.1 kHz track frames one block needs,
// resamples them linearly to the output rate and adds them to the block.

#include <cstdlib>
#include <cstring>

#include "audio/audio_out.h"
#include "audio/msu1.h"
#include "audio/msu1_internal.h"

// Mixer state kept between calls: a work buffer that only grows, up to 8 frames carried from the
// previous block, and the fractional read position into them.
Msu1Mixer msu1_mixer;

static int32_t clamp16(int32_t x) { return x < -32768 ? -32768 : (x > 32767 ? 32767 : x); }

// The buffer only ever grows. If realloc fails, the old buffer and its capacity stay valid and the
// caller skips the block.
static bool grow_mix_buffer(int32_t frames) {
    if (msu1_mixer.mix_capacity >= frames) return true;
    void* p = std::realloc(msu1_mixer.mix_buffer, static_cast<size_t>(frames) * sizeof(StereoFrame));
    if (!p) return false;
    msu1_mixer.mix_buffer = static_cast<StereoFrame*>(p);
    msu1_mixer.mix_capacity = frames;
    return true;
}

// Reads up to count frames into dst; returns how many whole frames arrived.
static int32_t read_frames(std::FILE* f, StereoFrame* dst, int32_t count) {
    uint8_t bytes[256 * 4];
    int32_t done = 0;
    while (done < count) {
        const int32_t chunk = (count - done) < 256 ? (count - done) : 256;
        // fread counts whole 4-byte items, so a partial frame at the end of the file is not
        // counted or converted.
        const size_t got = std::fread(bytes, 4, static_cast<size_t>(chunk), f);
        for (size_t i = 0; i < got; i++) {
            const uint8_t* b = bytes + i * 4;
            // Each frame is little-endian: bytes 0-1 hold left and bytes 2-3 hold right.
            dst[done + static_cast<int32_t>(i)].left = static_cast<int16_t>(b[0] | (b[1] << 8));
            dst[done + static_cast<int32_t>(i)].right = static_cast<int16_t>(b[2] | (b[3] << 8));
        }
        done += static_cast<int32_t>(got);
        // A short read means end of file or an error. The caller decides whether to seek to the
        // loop point and read again.
        if (got < static_cast<size_t>(chunk)) break;
    }
    return done;
}

void msu1_mix(int16_t* block, int32_t n) {
    if (!msu1.enabled || !msu1.base_known || !msu1.playing || !msu1.track_file || n <= 0) return;
    Msu1Mixer& mx = msu1_mixer;

    double rate = audio_output_rate();
    // A rate below 1 is treated as 44100, which makes step exactly 1.
    if (rate < 1.0) rate = 44100.0;
    // step is the number of track frames per output frame. For example, a 48000 Hz output gives a
    // step of 0.91875.
    const double step = 44100.0 / rate;

    // The last output frame reads frame floor((n-1)*step + carry) and the frame after it, hence
    // the +2. For example, n = 512, step 0.91875 and carry 0.5 give floor(469.97) + 2 = 471.
    int64_t need64 = static_cast<int64_t>((n - 1) * step + mx.carry_position) + 2;
    if (need64 < 2) need64 = 2;
    // Gives up on the block when the buffer's byte count would exceed INT32_MAX.
    if (need64 > INT32_MAX / static_cast<int64_t>(sizeof(StereoFrame))) return;
    const int32_t need = static_cast<int32_t>(need64);
    if (!grow_mix_buffer(need)) return;
    StereoFrame* frames = mx.mix_buffer;

    // The carried frames start this block's window, so position 0 here is exactly where the
    // previous block stopped reading.
    const int32_t keep = need < mx.carry_count ? need : mx.carry_count;
    std::memcpy(frames, mx.carry_frames, static_cast<size_t>(keep) * sizeof(StereoFrame));

    int32_t have = keep;
    bool repositioned = false;
    while (have < need) {
        have += read_frames(msu1.track_file, frames + have, need - have);
        if (have >= need) break;
        // End of the track (or a read error): loop once per block when
        // repeating, else stop and let the rest be silence.
        if (msu1.repeat && !repositioned) {
            // Only one seek is allowed per call, so a loop point at or past the end of the file
            // cannot loop endlessly within one block.
            repositioned = true;
            std::clearerr(msu1.track_file);
            const uint64_t loop = static_cast<uint64_t>(msu1.data_offset) +
                                  static_cast<uint64_t>(msu1.loop_point) * 4u;
            // A failed seek falls through and stops playback.
            if (msu1_file_seek(msu1.track_file, loop)) continue;
        }
        msu1.playing = 0;
        // Frames the file could not supply are zeroed so the interpolation reads silence.
        std::memset(frames + have, 0, static_cast<size_t>(need - have) * sizeof(StereoFrame));
        have = need;
    }

    // With volume 0 nothing is added, but the track position and carry still advance below.
    if (msu1.volume != 0) {
        const int32_t volume = msu1.volume;
        for (int32_t i = 0; i < n; i++) {
            const double x = i * step + mx.carry_position;
            const int32_t j = static_cast<int32_t>(x);
            // Both indices are clamped to need-1 so the interpolation never reads past the filled
            // window.
            const StereoFrame& a = frames[j < need - 1 ? j : need - 1];
            const StereoFrame& b = frames[j + 1 < need - 1 ? j + 1 : need - 1];
            const double u = x - j;
            const int32_t sl = static_cast<int32_t>((b.left - a.left) * u + a.left);
            const int32_t sr = static_cast<int32_t>((b.right - a.right) * u + a.right);
            // The sample is scaled by volume/255 before it is added, and the sum is clamped to 16
            // bits.
            block[2 * i] = static_cast<int16_t>(clamp16(block[2 * i] + sl * volume / 255));
            block[2 * i + 1] = static_cast<int16_t>(clamp16(block[2 * i + 1] + sr * volume / 255));
        }
    }

    // end is the fractional window position after n output frames. Its integer part is the number
    // of frames consumed.
    const double end = n * step + mx.carry_position;
    int32_t used = static_cast<int32_t>(end);
    if (used > need) used = need;
    int32_t carry = need - used;
    // At most 8 unread tail frames are carried into the next block.
    if (carry > 8) carry = 8;
    std::memcpy(mx.carry_frames, frames + used, static_cast<size_t>(carry) * sizeof(StereoFrame));
    mx.carry_count = carry;
    // The fractional part carries over, so the next block resumes between the same two frames.
    mx.carry_position = end - used;
}
