// MSU-1: registers, data file and track selection.

#include "audio/msu1.h"

#include <cstdlib>
#include <cstring>

#include "audio/msu1_internal.h"
#include "files/path_file.h"

Msu1 msu1;

// Seeks to an absolute offset and reports failure as false; offsets above INT64_MAX are refused,
// and outside Windows a 64-bit long is required at compile time.
bool msu1_file_seek(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return _fseeki64(f, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
    static_assert(sizeof(long) >= 8, "64-bit file offsets need a 64-bit long");
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
#endif
}

std::FILE* msu1_open_pack_file(const char* path) {
    PathStat info;
    // Only regular files are opened: a failed stat or a directory gives null without an open
    // attempt.
    if (path_file_stat(path, &info) != 0 || (static_cast<unsigned>(info.st_mode) & S_IFMT) != S_IFREG) return nullptr;
    return path_file_open(path, "rb");
}

// ASCII-only case folding; stops at the first difference or at a terminator both strings share.
static bool ascii_equal_nocase(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

void msu1_init() {
    // Open files are closed before the memset, which would otherwise lose their handles; the mixer
    // state is not touched.
    if (msu1.track_file) std::fclose(msu1.track_file);
    if (msu1.data_file) std::fclose(msu1.data_file);
    std::memset(&msu1, 0, sizeof msu1);
    msu1.volume = 255;

    const char* env = path_file_env("QUORIX_MSU1");
    if (!env || env[0] == '\0') return;
    msu1.enabled = 1;
    if (!(ascii_equal_nocase(env, "1") || ascii_equal_nocase(env, "on") ||
          ascii_equal_nocase(env, "auto") || ascii_equal_nocase(env, "true"))) {
        std::strncpy(msu1.base, env, kMsu1PathMax - 1);
        msu1.base[kMsu1PathMax - 1] = '\0';
        msu1.base_known = 1;
        msu1_autodetect_base();
    }
    std::printf("[MSU-1] enabled: base='%s'\n", msu1.base_known ? msu1.base : "(awaiting ROM path)");
    std::fflush(stdout);
}

bool msu1_active() { return msu1.enabled && msu1.base_known; }

// Opens "<base>.msu" on first need, once per run.
static std::FILE* data_file() {
    // The open is attempted once; a failure leaves data_file null until the next msu1_init.
    if (!msu1.data_tried) {
        msu1.data_tried = 1;
        char path[kMsu1PathMax];
        const int len = std::snprintf(path, sizeof path, "%s.msu", msu1.base);
        if (len > 0 && len < static_cast<int>(sizeof path)) msu1.data_file = msu1_open_pack_file(path);
    }
    return msu1.data_file;
}

static void select_track(uint16_t number) {
    if (msu1.track_file) {
        std::fclose(msu1.track_file);
        msu1.track_file = nullptr;
    }
    // Leftover resampler frames and status flags are cleared before the new track is opened, so
    // nothing from the previous track is mixed in.
    msu1_mixer.carry_position = 0.0;
    msu1.playing = 0;
    msu1.missing = 0;
    msu1_mixer.carry_count = 0;

    char path[kMsu1PathMax];
    const int len = std::snprintf(path, sizeof path, "%s-%u.pcm", msu1.base, static_cast<unsigned>(number));
    std::FILE* f = nullptr;
    if (len > 0 && len < static_cast<int>(sizeof path)) f = msu1_open_pack_file(path);
    if (!f) {
        msu1.missing = 1;
        return;
    }
    uint8_t header[8];
    // With an "MSU1" tag, data starts at byte 8 and the loop point is the little-endian value at
    // bytes 4-7. Otherwise the whole file is sound from byte 0 with loop point 0, rewound because
    // fread moved past the first bytes.
    if (std::fread(header, 1, 8, f) == 8 && std::memcmp(header, "MSU1", 4) == 0) {
        msu1.data_offset = 8;
        msu1.loop_point = static_cast<uint32_t>(header[4] | (header[5] << 8) | (header[6] << 16)) |
                          (static_cast<uint32_t>(header[7]) << 24);
    } else {
        msu1.data_offset = 0;
        msu1.loop_point = 0;
        std::clearerr(f);
        if (!msu1_file_seek(f, 0)) {
            std::fclose(f);
            msu1.missing = 1;
            return;
        }
    }
    msu1.track_file = f;
}

uint8_t msu1_read(uint16_t address) {
    if (!msu1_active()) return 0;
    switch (address & 7) {
    case 0:
        // Bit 0 is always set, bit 3 is missing, bit 4 is playing, bit 5 is repeat: a playing
        // track with repeat reads 0x31.
        return static_cast<uint8_t>(1 | (msu1.missing << 3) | (msu1.playing << 4) | (msu1.repeat << 5));
    case 1: {
        std::FILE* f = data_file();
        if (!f) return 0;
        const int c = std::fgetc(f);
        // The next data byte; end of file and a missing file both read 0.
        return c == EOF ? 0 : static_cast<uint8_t>(c);
    }
    // Registers 2 to 7 return the six identifier characters.
    case 2: return 'S';
    case 3: return '-';
    case 4: return 'M';
    case 5: return 'S';
    case 6: return 'U';
    default: return '1';
    }
}

void msu1_write(uint16_t address, uint8_t value) {
    if (!msu1_active()) return;
    switch (address & 7) {
    case 0: case 1: case 2:
        msu1.seek[address & 7] = value;
        break;
    case 3: {
        msu1.seek[3] = value;
        std::FILE* f = data_file();
        if (f) {
            // Writing the fourth byte completes the little-endian offset and seeks: bytes 0x00,
            // 0x10, 0x00, 0x00 give 4096.
            const uint64_t offset = static_cast<uint64_t>(msu1.seek[0]) |
                                    (static_cast<uint64_t>(msu1.seek[1]) << 8) |
                                    (static_cast<uint64_t>(msu1.seek[2]) << 16) |
                                    (static_cast<uint64_t>(msu1.seek[3]) << 24);
            std::clearerr(f);
            msu1_file_seek(f, offset);
        }
        break;
    }
    case 4: msu1.track = value; break;
    // Writing the high byte selects the track: $2004 = 2, then $2005 = 1, gives track 258.
    case 5: select_track(static_cast<uint16_t>(value * 256 + msu1.track)); break;
    case 6: msu1.volume = value; break;
    default:
        msu1.repeat = (value >> 1) & 1;
        // Bit 0 starts playback only while a track file is open and not missing; bit 1 sets
        // repeat.
        msu1.playing = ((value & 1) && msu1.track_file && !msu1.missing) ? 1 : 0;
        break;
    }
}
