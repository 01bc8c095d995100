// MSU-1: configuration, registers, data file, tracks, mixing, pack search.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_out.h"
#include "audio/msu1.h"
#include "seams/test_seams.h"

namespace fs = std::filesystem;

namespace {

// Each fixture gets its own directory under the system temp path, named from two random_device
// draws. The destructor removes it recursively.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        // Two concatenated draws make a name clash between concurrent runs unlikely, and
        // create_directories then makes the directory.
        path = fs::temp_directory_path() / ("msu1_test_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // This uses the error_code overload, so a failed removal is ignored instead of throwing
        // from the destructor.
        fs::remove_all(path, ec);
    }
};

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    // The file is opened without a mode beyond binary, so any existing file is truncated. No error
    // is checked; a test sees a failed write only as a missing or short file.
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Track bytes: optional "MSU1" header with a loop point, then frames
// (left = 100 * (i + 1), right = -left).
std::vector<uint8_t> track_bytes(int frames, bool header, uint32_t loop = 0) {
    // The header is 8 bytes, "MSU1" and then the loop point little-endian. For example, loop 2
    // gives 4D 53 55 31 02 00 00 00. Each frame is 4 bytes: left then right, each int16
    // little-endian.
    std::vector<uint8_t> b;
    if (header) {
        b = {'M', 'S', 'U', '1', static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8),
             static_cast<uint8_t>(loop >> 16), static_cast<uint8_t>(loop >> 24)};
    }
    for (int i = 0; i < frames; i++) {
        // The int16 value stays exact only while 100 * (i + 1) <= 32767, which holds for the first
        // 327 frames. The tests only compare frames well below that.
        const int16_t l = static_cast<int16_t>(100 * (i + 1));
        const int16_t r = static_cast<int16_t>(-l);
        b.push_back(static_cast<uint8_t>(l));
        // Casting to uint16_t before the shift gives the two's-complement high byte of negative
        // samples. For example, -100 becomes 0x9C, 0xFF.
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8));
        b.push_back(static_cast<uint8_t>(r));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8));
    }
    return b;
}

// Runs msu1_init with QUORIX_MSU1 set to value (null: unset); returns stdout.
std::string init_with(const char* value) {
    // QUORIX_MSU1 is set or removed before msu1_init so that init reads the new value. Stdout is
    // captured so that tests can compare the exact log lines.
    if (value) {
        setenv("QUORIX_MSU1", value, 1);
    } else {
        unsetenv("QUORIX_MSU1");
    }
    ::testing::internal::CaptureStdout();
    msu1_init();
    return ::testing::internal::GetCapturedStdout();
}

// Tracks live at base + "-N.pcm" and the data file at base + ".msu", with base = <temp dir>/pack.
struct Msu1Test : ::testing::Test {
    TempDir dir;
    std::string base;
    void SetUp() override {
        base = (dir.path / "pack").string();
        set_audio_output_rate(44100);  // one track frame per output frame
    }
    void TearDown() override {
        // This unsets the variable and reinitialises, so msu1's global state from one test never
        // reaches the next.
        init_with(nullptr);
        audio_output_reset();
    }
    void select(uint16_t track) {
        // The low byte goes to $2004 and the high byte to $2005. For example, track 65535 writes
        // 0xFF to both.
        msu1_write(0x2004, static_cast<uint8_t>(track));
        msu1_write(0x2005, static_cast<uint8_t>(track >> 8));
    }
    std::vector<int16_t> mix(int frames, int16_t fill = 0) {
        // The interleaved stereo block is prefilled with fill because msu1_mix adds into it, as
        // VolumeClampAndSelectStops shows. A fill of 0 shows the track alone.
        std::vector<int16_t> block(static_cast<size_t>(2 * frames), fill);
        msu1_mix(block.data(), frames);
        return block;
    }
};

TEST_F(Msu1Test, OffWhenUnsetOrEmpty) {
    // Both an unset and an empty value leave MSU-1 off. Nothing is logged, reads give 0, and a
    // $2006 volume write is ignored.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(init_with(value), "");
        EXPECT_FALSE(msu1_active());
        EXPECT_EQ(msu1.enabled, 0);
        EXPECT_EQ(msu1.volume, 255);
        EXPECT_EQ(msu1_read(0x2002), 0);
        msu1_write(0x2006, 7);
        EXPECT_EQ(msu1.volume, 255);
    }
}

TEST_F(Msu1Test, KeywordsEnableWithoutPack) {
    // Keywords are matched without regard to case. They enable MSU-1 but leave it inactive until a
    // base path is known, so status reads 0.
    for (const char* value : {"1", "on", "ON", "True", "auto", "AuTo"}) {
        EXPECT_EQ(init_with(value), "[MSU-1] enabled: base='(awaiting ROM path)'\n") << value;
        EXPECT_EQ(msu1.enabled, 1);
        EXPECT_FALSE(msu1_active());
        EXPECT_EQ(msu1_read(0x2000), 0);
    }
}

TEST_F(Msu1Test, IdentifierStatusAndDataFile) {
    write_file(base + ".msu", {10, 11, 12, 13, 14});
    EXPECT_EQ(init_with(base.c_str()), "[MSU-1] enabled: base='" + base + "'\n");
    ASSERT_TRUE(msu1_active());
    std::string id;
    // The six registers $2002..$2007 spell the identifier one byte per read.
    for (uint16_t a = 0x2002; a <= 0x2007; a++) id += static_cast<char>(msu1_read(a));
    EXPECT_EQ(id, "S-MSU1");
    EXPECT_EQ(msu1_read(0x2000), 0x01);
    // Each $2001 read returns the next data byte and advances the position.
    EXPECT_EQ(msu1_read(0x2001), 10);
    EXPECT_EQ(msu1_read(0x2001), 11);
    // Seek to 3.
    msu1_write(0x2000, 3);
    // $2000..$2003 form the 32-bit offset, low byte first. The read after the $2003 write shows
    // the seek applied: offset 3 gives byte 13.
    msu1_write(0x2001, 0);
    msu1_write(0x2002, 0);
    msu1_write(0x2003, 0);
    EXPECT_EQ(msu1_read(0x2001), 13);
    EXPECT_EQ(msu1_read(0x2001), 14);
    EXPECT_EQ(msu1_read(0x2001), 0);  // end of file
    // Seek past the end, then back.
    msu1_write(0x2000, 0x00);
    // $2001 and $2002 still hold 0 from the seek above, so the offset is 0x01000000. That is past
    // the 5-byte file, so reads give 0.
    msu1_write(0x2003, 0x01);
    EXPECT_EQ(msu1_read(0x2001), 0);
    msu1_write(0x2000, 1);
    msu1_write(0x2003, 0);
    EXPECT_EQ(msu1_read(0x2009), 11);  // registers repeat every 8 bytes
}

// Offsets beyond 2 GiB: the position is carried in 64 bits.
TEST_F(Msu1Test, DataSeekBeyondTwoGigabytes) {
    const std::string path = base + ".msu";
    {
        std::ofstream f(path, std::ios::binary);
    }
    std::error_code ec;
    // The file is sized 0xC0000020 bytes without writing the gap, so platforms whose filesystem
    // can't do this skip the test.
    fs::resize_file(path, 0xC0000020ull, ec);
    if (ec) GTEST_SKIP() << "no sparse file support here: " << ec.message();
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(0xC0000010ll));
        f.put(static_cast<char>(0x5A));
    }
    init_with(base.c_str());
    msu1_write(0x2000, 0x10);
    msu1_write(0x2001, 0x00);
    msu1_write(0x2002, 0x00);
    // The four bytes 0x10, 0x00, 0x00, 0xC0 assemble to 0xC0000010. That is above 2^31, where the
    // marker byte 0x5A sits.
    msu1_write(0x2003, 0xC0);
    EXPECT_EQ(msu1_read(0x2001), 0x5A);
    EXPECT_EQ(msu1_read(0x2001), 0x00);
}

TEST_F(Msu1Test, MissingDataFileIsTriedOnce) {
    // The first $2001 read tries to open the missing .msu file and records the attempt.
    init_with(base.c_str());
    EXPECT_EQ(msu1_read(0x2001), 0);
    write_file(base + ".msu", {1, 2, 3});
    // The file now exists, and a seek is written, but data_tried stays 1, so no second open
    // happens and reads stay 0 until msu1_init runs again.
    msu1_write(0x2003, 0);
    EXPECT_EQ(msu1_read(0x2001), 0);
    EXPECT_EQ(msu1.data_tried, 1);
    EXPECT_EQ(msu1.data_file, nullptr);
}

TEST_F(Msu1Test, MissingTrackStatus) {
    init_with(base.c_str());
    select(3);
    // Setting repeat adds 0x20 to the missing-track status, yet playing stays 0 because there is
    // nothing to play.
    EXPECT_EQ(msu1_read(0x2000), 0x09);
    msu1_write(0x2007, 0x03);  // play + repeat
    EXPECT_EQ(msu1_read(0x2000), 0x29);
    EXPECT_EQ(msu1.playing, 0);
    // A directory by the track's name is not a track either.
    fs::create_directories(base + "-4.pcm");
    select(4);
    EXPECT_EQ(msu1.missing, 1);
}

TEST_F(Msu1Test, TrackWithHeaderPlaysAndLoopsShortRegionStops) {
    // Six frames with a header and loop point 2 give data_offset 8 (the header length) and a loop
    // point counted in frames.
    write_file(base + "-258.pcm", track_bytes(6, true, 2));
    init_with(base.c_str());
    select(258);  // $2004 = 2, $2005 = 1
    EXPECT_EQ(msu1.missing, 0);
    EXPECT_EQ(msu1.data_offset, 8u);
    EXPECT_EQ(msu1.loop_point, 2u);
    auto silent = mix(4);
    for (int16_t s : silent) EXPECT_EQ(s, 0);  // not playing yet
    msu1_write(0x2007, 0x03);
    // The status is 0x31 while playing and drops to 0x21 once playback stops.
    EXPECT_EQ(msu1_read(0x2000), 0x31);
    // Frames 0..5, then the loop from frame 2: 0 1 2 3 4 5 2 3 | 4 5 2 3 4 5 then
    // a second shortfall in the same block: silence and stop.
    static const int kFirst[8] = {0, 1, 2, 3, 4, 5, 2, 3};
    auto b = mix(8);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(b[2 * i], 100 * (kFirst[i] + 1)) << i;
        EXPECT_EQ(b[2 * i + 1], -100 * (kFirst[i] + 1)) << i;
    }
    EXPECT_EQ(msu1.playing, 1);
    static const int kSecond[8] = {4, 5, 2, 3, 4, 5, -1, -1};
    b = mix(8);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(b[2 * i], kSecond[i] < 0 ? 0 : 100 * (kSecond[i] + 1)) << i;
    }
    EXPECT_EQ(msu1.playing, 0);
    EXPECT_EQ(msu1_read(0x2000), 0x21);
}

TEST_F(Msu1Test, TrackWithoutHeaderLoopsToByteZeroAndEndsWithoutRepeat) {
    // Ten headerless frames start at byte 0 and loop to frame 0.
    write_file(base + "-1.pcm", track_bytes(10, false));
    write_file(base + "-2.pcm", track_bytes(1, false));  // 4 bytes: shorter than a header
    init_with(base.c_str());
    select(1);
    EXPECT_EQ(msu1.data_offset, 0u);
    EXPECT_EQ(msu1.loop_point, 0u);
    msu1_write(0x2007, 0x01);  // play, no repeat
    auto b = mix(8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(b[2 * i], 100 * (i + 1));
    b = mix(8);
    // The second block gets frames 8 and 9 (900, 1000), then zeros once the track ends without
    // repeat.
    EXPECT_EQ(b[0], 900);
    EXPECT_EQ(b[2], 1000);
    for (int i = 2; i < 8; i++) EXPECT_EQ(b[2 * i], 0);
    EXPECT_EQ(msu1.playing, 0);

    // With repeat it wraps to byte 0.
    select(1);
    msu1_write(0x2007, 0x03);
    mix(8);
    b = mix(4);
    EXPECT_EQ(b[0], 900);
    EXPECT_EQ(b[2], 1000);
    EXPECT_EQ(b[4], 100);
    EXPECT_EQ(b[6], 200);
    EXPECT_EQ(msu1.playing, 1);

    // The 4-byte file has no header: one frame from byte 0.
    select(2);
    // A 4-byte file is too short for the 8-byte header, so it is read as one frame from byte 0.
    EXPECT_EQ(msu1.missing, 0);
    EXPECT_EQ(msu1.data_offset, 0u);
    msu1_write(0x2007, 0x01);
    b = mix(3);
    EXPECT_EQ(b[0], 100);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(msu1.playing, 0);
}

TEST_F(Msu1Test, VolumeClampAndSelectStops) {
    write_file(base + "-5.pcm", track_bytes(100, true, 0));
    init_with(base.c_str());
    select(5);
    msu1_write(0x2007, 0x01);
    // At volume 0, frames 0..3 are consumed silently, so the next mix starts at frame 4.
    msu1_write(0x2006, 0);  // silent, but the track advances
    auto b = mix(4, 50);
    for (int16_t s : b) EXPECT_EQ(s, 50);
    msu1_write(0x2006, 128);
    b = mix(1, 1000);
    EXPECT_EQ(b[0], 1000 + 500 * 128 / 255);  // frame 4: 500 -> 250
    EXPECT_EQ(b[1], 1000 - 500 * 128 / 255);
    // Frame 5 is 600, and 600 * 128 / 255 = 301. Left gives 32801 and clamps, while right stays in
    // range.
    b = mix(1, 32500);
    EXPECT_EQ(b[0], 32767);  // 32500 + 301 clamped
    EXPECT_EQ(b[1], 32500 - 301);
    msu1_write(0x2006, 255);
    b = mix(1, -32700);
    // Frame 6 is 700 at full volume. Right gives -32700 - 700 = -33400, which clamps to -32768.
    EXPECT_EQ(b[0], -32700 + 700);
    EXPECT_EQ(b[1], -32768);
    // Selecting a track stops playback until $2007 bit 0 is written.
    select(5);
    EXPECT_EQ(msu1.playing, 0);
    b = mix(2);
    EXPECT_EQ(b[0], 0);
    msu1_write(0x2007, 0x01);
    b = mix(2);
    EXPECT_EQ(b[0], 100);
}

TEST_F(Msu1Test, ResamplesToTheOutputRate) {
    write_file(base + "-1.pcm", track_bytes(3000, true, 0));
    init_with(base.c_str());
    select(1);
    msu1_write(0x2007, 0x01);
    // Twenty outputs at step 2 leave the position at frame 40.
    set_audio_output_rate(22050);  // step 2: every second track frame
    auto b = mix(10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(b[2 * i], 100 * (2 * i + 1)) << i;
    b = mix(10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(b[2 * i], 100 * (2 * (i + 10) + 1)) << i;
    set_audio_output_rate(88200);  // step 0.5: halfway frames interpolate
    b = mix(4);
    // At step 0.5 the outputs are frame 40 (4100), the midpoint 4150, frame 41 (4200), then 4250.
    EXPECT_EQ(b[0], 4100);
    EXPECT_EQ(b[2], 4150);
    EXPECT_EQ(b[4], 4200);
    EXPECT_EQ(b[6], 4250);
}

TEST_F(Msu1Test, OverlongPathsAreNotPresent) {
    // A base that fits but whose track and data names do not.
    std::string longbase = (dir.path / std::string(1018 - dir.path.string().size(), 'x')).string();
    ASSERT_EQ(longbase.size(), 1019u);
    init_with(longbase.c_str());
    ASSERT_TRUE(msu1_active());
    EXPECT_EQ(std::string(msu1.base), longbase);
    select(65535);
    // The track and data names built from this base don't fit, so they count as missing, and data
    // reads give 0.
    EXPECT_EQ(msu1.missing, 1);
    EXPECT_EQ(msu1_read(0x2001), 0);
    // A value longer than the base buffer is cut to 1023 characters.
    const std::string toolong(3000, 'y');
    init_with(toolong.c_str());
    EXPECT_EQ(std::string(msu1.base).size(), 1023u);
    select(1);
    EXPECT_EQ(msu1.missing, 1);
}

TEST_F(Msu1Test, DirectorySearchPicksMostCommonPrefix) {
    const fs::path packs = dir.path / "packs";
    fs::create_directories(packs);
    // Only names of the form prefix-number.pcm count. a-.pcm adds nothing to a, and c-1.wav, x.pcm
    // and readme.txt are skipped.
    for (const char* name : {"a-1.pcm", "a-2.pcm", "b-7.pcm", "x.pcm", "-1.pcm", "a-.pcm",
                             "c-1.wav", "readme.txt", "b-9.PCM"}) {
        write_file(packs / name, track_bytes(1, false));
    }
    // b has 2 (b-7.pcm, b-9.PCM) like a: the tie goes to the first listed (a).
    const std::string expected = packs.string() + "/a";
    // One or two trailing separators give the same base, so they are stripped before the prefix is
    // joined on.
    std::vector<std::string> values = {packs.string(), packs.string() + "/", packs.string() + "//"};
#ifdef _WIN32
    values.push_back(packs.string() + "\\/\\");
#endif
    for (const std::string& value : values) {
        const std::string out = init_with(value.c_str());
        EXPECT_EQ(out, "[MSU-1] pack base auto-detected: " + expected + " (2 tracks)\n"
                       "[MSU-1] enabled: base='" + expected + "'\n")
            << value;
        EXPECT_EQ(std::string(msu1.base), expected);
    }
    // b-10.pcm raises b to 3 tracks, so b now wins over a.
    write_file(packs / "b-10.pcm", track_bytes(1, false));
    init_with(packs.string().c_str());
    EXPECT_EQ(std::string(msu1.base), packs.string() + "/b");
    // The chosen prefix plays.
    select(10);
    EXPECT_EQ(msu1.missing, 0);
}

TEST_F(Msu1Test, DirectoryWithoutTracksKeepsBase) {
    // A directory with no track files is kept as the base itself, and no auto-detect line is
    // printed.
    const fs::path empty = dir.path / "empty";
    fs::create_directories(empty);
    write_file(empty / "notes.txt", {1});
    const std::string out = init_with(empty.string().c_str());
    EXPECT_EQ(out, "[MSU-1] enabled: base='" + empty.string() + "'\n");
    EXPECT_EQ(std::string(msu1.base), empty.string());
}

}  // namespace
