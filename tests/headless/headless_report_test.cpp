// The headless runner's scans, report lines, picture writer and benchmark counters.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "headless/headless.h"
#include "support/cart_image.h"

namespace {

// Runs `print` against a temporary file and returns what it wrote.
template <typename F>
std::string captured(F print) {
  // The print callback writes into an anonymous temporary file, which the library removes when it
  // is closed, so a capture leaves nothing behind.
  FILE* f = std::tmpfile();
  print(f);
  std::string text;
  // Rewinding moves back to the start after the callback's writes so the reads below see all of
  // it; without it the reads would begin at the end and return nothing.
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) != 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An all-zero frame is dark, and a pixel whose only set bits are in its top byte keeps it dark;
// one set bit in any of the three low bytes lights it.
TEST(HeadlessScans, LitLooksOnlyAtTheColourBytes) {
  std::vector<uint32_t> pixels(headless_pixel_count, 0);
  EXPECT_FALSE(frame_is_lit(pixels.data(), pixels.size()));
  pixels[1234] = 0xFF000000u;  // the fourth byte alone
  EXPECT_FALSE(frame_is_lit(pixels.data(), pixels.size()));
  // Each colour goes in the last pixel, so the scan must reach the end of the buffer to see it;
  // 0x01, 0x0100 and 0x010000 test the three low bytes one at a time.
  for (uint32_t colour : {0x00000001u, 0x00000100u, 0x00010000u}) {
    pixels.back() = colour;
    EXPECT_TRUE(frame_is_lit(pixels.data(), pixels.size())) << std::hex << colour;
  }
}

// A silent block is inactive; a single -1 in its last position makes it active, so negative
// samples and the end of the buffer both count.
TEST(HeadlessScans, AudioActiveOnAnyNonZeroSample) {
  std::vector<int16_t> block(headless_audio_frames * 2, 0);
  EXPECT_FALSE(audio_is_active(block.data(), block.size()));
  block.back() = -1;
  EXPECT_TRUE(audio_is_active(block.data(), block.size()));
}

// 65 bytes hold the 64 hex digits of the 32-byte digest and the terminator; the second call shows
// that a length of zero digests no bytes at all.
TEST(HeadlessDigest, LowercaseHexOfSha256) {
  char hex[65];
  headless_digest_hex("abc", 3, hex);
  EXPECT_STREQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  headless_digest_hex("", 0, hex);
  EXPECT_STREQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Work RAM pairs are read low byte first: $0300/$0301 hold 34 12 and print as fcount=1234,
// $0312/$0313 hold 01 80 as flags=8001, $031A gives display=0f, and the three bytes from $0D00
// give handler=c0bbaa; registers print as lowercase hex, DB with two digits.
TEST(HeadlessReport, FrameTraceLine) {
  CpuState c{};
  c.S = 0x1FF0;
  c.A = 0xBEEF;
  c.X = 0x0012;
  c.Y = 0x3400;
  c.D = 0x0100;
  c.DB = 0x7E;
  c.M = 1;
  c.Xf = 0;
  c.master_clock = 123456789012ull;
  std::vector<uint8_t> wram(0x20000, 0);
  wram[0x0300] = 0x34;
  wram[0x0301] = 0x12;
  wram[0x0312] = 0x01;
  wram[0x0313] = 0x80;
  wram[0x031A] = 0x0F;
  wram[0x0D00] = 0xAA;
  wram[0x0D01] = 0xBB;
  wram[0x0D02] = 0xC0;
  std::string line = captured([&](FILE* f) { headless_print_frame_trace(f, 41, 0x00ABCD, &c, wram.data()); });
  EXPECT_EQ(line,
            "[frame] 41 pc=$00abcd master=123456789012 S=1ff0 A=beef X=0012 Y=3400 D=0100 DB=7e M=1 Xf=0 "
            "fcount=1234 flags=8001 display=0f handler=c0bbaa\n");
}

// Counts print in decimal, the resume PC as six hex digits and the last three values as two, each
// after a dollar sign, in this fixed key order.
TEST(HeadlessReport, SummaryLine) {
  HeadlessSummary s{};
  s.frames = 300;
  s.snes_frames = 300;
  s.resume_pc = 0x008123;
  s.lle_result = 1;
  s.lit_frames = 298;
  s.audio_active_frames = 7;
  s.nmi = 1;
  s.inidisp = 0x0F;
  s.bgmode = 0x09;
  s.main_screen = 0x15;
  EXPECT_EQ(captured([&](FILE* f) { headless_print_summary(f, &s); }),
            "frames=300 snes_frames=300 resume_pc=$008123 lle_result=1 lit_frames=298 audio_active_frames=7 "
            "nmi=1 inidisp=$0f bgmode=$09 main=$15\n");
}

// Only the last pixel and the last work RAM byte are non-zero, so a digest that stopped short of
// the end of either buffer would not match.
TEST(HeadlessReport, DigestLinesCoverTheWholePictureAndWorkRam) {
  std::vector<uint32_t> pixels(headless_pixel_count, 0);
  std::vector<uint8_t> wram(0x20000, 0);
  pixels.back() = 0x00010203;
  wram.back() = 9;
  char frame_hex[65], wram_hex[65];
  headless_digest_hex(pixels.data(), headless_frame_bytes, frame_hex);
  headless_digest_hex(wram.data(), wram.size(), wram_hex);
  EXPECT_EQ(captured([&](FILE* f) { headless_print_digests(f, pixels.data(), wram.data()); }),
            std::string("frame_sha256=") + frame_hex + "\nwram_sha256=" + wram_hex + "\n");
}

// Each pixel becomes three bytes from bits 23-16, 15-8 and 7-0, row by row from the top left:
// 0xFF112233 gives 11 22 33.
TEST(HeadlessPicture, PpmHeaderAndRgbOrder) {
  std::vector<uint32_t> pixels(headless_pixel_count, 0);
  pixels[0] = 0xFF112233;                        // fourth byte dropped
  pixels[255] = 0x00445566;                      // end of the first row
  pixels[256 * 223 + 17] = 0x00A0B0C0;           // last row
  ScopedTempDir dir;
  const std::string path = dir.file("frame.ppm");
  std::string reason = "untouched";
  ASSERT_TRUE(headless_write_ppm(path.c_str(), pixels.data(), &reason)) << reason;
  const std::vector<uint8_t> bytes = read_file(path);
  const std::string header = "P6\n256 224\n255\n";
  // The 15-byte header, then 256 × 224 × 3 = 172032 bytes of colour and nothing after them.
  ASSERT_EQ(bytes.size(), header.size() + 256u * 224u * 3u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
  const uint8_t* rgb = bytes.data() + header.size();
  EXPECT_EQ(rgb[0], 0x11);
  EXPECT_EQ(rgb[1], 0x22);
  EXPECT_EQ(rgb[2], 0x33);
  EXPECT_EQ(rgb[255 * 3 + 0], 0x44);
  EXPECT_EQ(rgb[255 * 3 + 2], 0x66);
  // Row 223, column 17: (256 × 223 + 17) × 3 = 171315.
  const size_t last = (256u * 223u + 17u) * 3u;
  EXPECT_EQ(rgb[last + 0], 0xA0);
  EXPECT_EQ(rgb[last + 1], 0xB0);
  EXPECT_EQ(rgb[last + 2], 0xC0);
}

// Every refusal of the picture says why: the system's text, or the kind of
// file the picture is never written to. Nothing here waits: a FIFO without a
// reader is refused before it is opened.
TEST(HeadlessPicture, RefusedPathsSayWhy) {
  std::vector<uint32_t> pixels(headless_pixel_count, 0);
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo(dir.file("frame.fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  // A path under a directory that does not exist and a directory get the system's error text; the
  // FIFO gets a fixed sentence.
  const Case cases[] = {
      {dir.file("missing/frame.ppm"), std::strerror(ENOENT)},
      {dir.path(), std::strerror(EISDIR)},
      {dir.file("frame.fifo"), "it is a FIFO, which would wait for a reader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason;
    EXPECT_FALSE(headless_picture_path_writable(c.path.c_str(), &reason));
    EXPECT_EQ(reason, c.reason);
    // Cleared so that the writer's own reason is checked, not the one the path check left.
    reason.clear();
    EXPECT_FALSE(headless_write_ppm(c.path.c_str(), pixels.data(), &reason));
    EXPECT_EQ(reason, c.reason);
  }
  // The line is a fixed prefix, the path, then the reason, ending in a newline.
  const std::string said = captured([&](FILE* err) { headless_say_picture_failure(err, "f.ppm", "a reason"); });
  EXPECT_EQ(said, "unable to write frame: f.ppm: a reason\n");
}

TEST(HeadlessReport, StartFailureSaysWhy) {
  EXPECT_EQ(captured([](FILE* err) { headless_say_start_failure(err, "unsupported NEC DSP board"); }),
            "unable to start the runtime: unsupported NEC DSP board\n");
  // An empty reason is replaced by a fixed sentence, so the line does not stop at the colon.
  EXPECT_EQ(captured([](FILE* err) { headless_say_start_failure(err, ""); }),
            "unable to start the runtime: no reason was given\n");
}

#ifdef __linux__
// A device takes the picture as it is: /dev/null throws it away, /dev/full
// opens (so the path is accepted before the run) and then refuses the bytes.
TEST(HeadlessPicture, DevicesAreWrittenAsTheyAre) {
  std::vector<uint32_t> pixels(headless_pixel_count, 0);
  std::string reason;
  EXPECT_TRUE(headless_picture_path_writable("/dev/null", &reason)) << reason;
  EXPECT_TRUE(headless_write_ppm("/dev/null", pixels.data(), &reason)) << reason;
  // /dev/full is used only where it opens; opening succeeds, so the path check passes, and the
  // write then fails with ENOSPC, whose system text becomes the reason.
  if (std::FILE* probe = std::fopen("/dev/full", "wb")) {
    std::fclose(probe);
    EXPECT_TRUE(headless_picture_path_writable("/dev/full", &reason)) << reason;
    EXPECT_FALSE(headless_write_ppm("/dev/full", pixels.data(), &reason));
    EXPECT_EQ(reason, std::strerror(ENOSPC));
  }
}
#endif

// The check before the frames run changes nothing: no new file appears, and
// an earlier picture keeps its bytes until the new one replaces it whole.
TEST(HeadlessPicture, PathCheckLeavesWhatIsThere) {
  ScopedTempDir dir;
  std::ofstream(dir.file("old.ppm")) << "an older picture";
  std::string reason;
  EXPECT_TRUE(headless_picture_path_writable(dir.file("frame.ppm").c_str(), &reason)) << reason;
  // Checking a path that does not exist yet accepts it without creating a file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("frame.ppm")));
  EXPECT_TRUE(headless_picture_path_writable(dir.file("old.ppm").c_str(), &reason)) << reason;
  const std::vector<uint8_t> kept = read_file(dir.file("old.ppm"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older picture");
  std::vector<uint32_t> pixels(headless_pixel_count, 0);
  ASSERT_TRUE(headless_write_ppm(dir.file("old.ppm").c_str(), pixels.data(), &reason)) << reason;
  // 15 header bytes and 172032 bytes of colour: the new picture replaced all 16 bytes of the old
  // text.
  EXPECT_EQ(std::filesystem::file_size(dir.file("old.ppm")), 15u + 256u * 224u * 3u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);  // no part file left
}

#ifdef __linux__
TEST(HeadlessOutput, FlushReportsAReportThatDidNotGoOut) {
  ScopedTempDir dir;
  std::FILE* ok = std::fopen(dir.file("out.txt").c_str(), "w");
  ASSERT_NE(ok, nullptr);
  std::fputs("frames=1\n", ok);
  const std::string none = captured([&](FILE* err) { EXPECT_TRUE(headless_report_flushed(ok, err)); });
  EXPECT_EQ(none, "");
  std::fclose(ok);

  // The text waits in the stream's buffer, so fputs succeeds; only the flush reaches the device,
  // meets ENOSPC and is reported with the system's text.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::fputs("frames=1\n", full);
  const std::string said = captured([&](FILE* err) { EXPECT_FALSE(headless_report_flushed(full, err)); });
  EXPECT_EQ(said, "unable to write the report to standard output: No space left on device\n");
  std::fclose(full);
  // The failure belonged to the other stream: standard output is still reported open afterwards.
  EXPECT_TRUE(headless_stdout_open());
}
#endif

// Work per frame is end minus start: 10, 20, 5 and 1 ms, 36 ms in all with 20 ms the largest, and
// only the 20 ms frame is a miss. Each frame after the first adds an interval, 3 here; a frame is
// changed when it differs from the copy of the one before, which only the third does.
TEST(HeadlessBenchmark, CountsMissesIntervalsAndChangedFrames) {
  std::vector<uint8_t> previous(headless_frame_bytes, 0);
  std::vector<uint32_t> pixels(headless_pixel_count, 0);
  HeadlessBench b{};
  b.previous = previous.data();
  headless_bench_frame(&b, 10.0, 10.010, pixels.data());  // first: no interval
  headless_bench_frame(&b, 10.1, 10.120, pixels.data());  // same picture, a miss
  pixels[7] = 1;
  headless_bench_frame(&b, 10.2, 10.205, pixels.data());  // changed
  headless_bench_frame(&b, 10.3, 10.301, pixels.data());  // same again
  EXPECT_EQ(b.timed_frames, 4u);
  EXPECT_EQ(b.deadline_misses, 1u);
  EXPECT_EQ(b.video_intervals, 3u);
  EXPECT_EQ(b.changed_frames, 1u);
  EXPECT_DOUBLE_EQ(b.start, 10.0);
  EXPECT_NEAR(b.largest_work, 0.020, 1e-9);
  EXPECT_NEAR(b.total_work, 0.036, 1e-9);
  // Pixel 7 begins at byte 7 × 4 = 28, where the value 1 of the last frames is found, so the copy
  // holds the latest picture.
  EXPECT_EQ(previous[28], 1);  // the copy follows the last timed frame

  // At 12.0 the wall time is 12.0 - 10.0 = 2 s, so 4 frames give 2 frames per second, and 36 ms of
  // work over 4 frames average 9 ms.
  const std::string line = captured([&](FILE* f) { headless_bench_print(f, &b, 12.0); });
  EXPECT_EQ(line,
            "benchmark_frames=4 wall_seconds=2.000000 throughput_fps=2.000 average_work_ms=9.000 "
            "max_work_ms=20.000 deadline_misses=1 video_intervals=3 changed_frames=1 changed_rate_hz=20.033\n");
}

// Without a timed frame nothing at all is printed.
TEST(HeadlessBenchmark, NoTimedFrameNoLine) {
  HeadlessBench b{};
  EXPECT_EQ(captured([&](FILE* f) { headless_bench_print(f, &b, 5.0); }), "");
}

// A single frame has no interval before it, so nothing can count as changed and the changed rate
// prints as zero.
TEST(HeadlessBenchmark, SingleFrameHasNoIntervals) {
  std::vector<uint8_t> previous(headless_frame_bytes, 0);
  std::vector<uint32_t> pixels(headless_pixel_count, 0);
  HeadlessBench b{};
  b.previous = previous.data();
  headless_bench_frame(&b, 1.0, 1.5, pixels.data());
  const std::string line = captured([&](FILE* f) { headless_bench_print(f, &b, 2.0); });
  EXPECT_NE(line.find("video_intervals=0 changed_frames=0 changed_rate_hz=0.000\n"), std::string::npos) << line;
}

TEST(HeadlessClock, SecondsNowIsMonotonic) {
  const double a = seconds_now();
  const double b = seconds_now();
  EXPECT_LE(a, b);
}

}  // namespace
