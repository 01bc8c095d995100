// Per-frame memory traces, the S-DSP output dump and the frame-rate line.

#include "runtime/frame_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/sdsp.h"
#include "seams/test_seams.h"
#include "support/cart_image.h"

namespace {

// Reads the whole file as bytes. A path that cannot be opened gives an empty string, and the
// checks that a trace wrote nothing rely on that.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits on newlines and drops them. A final newline adds no empty entry, so a line count equals
// the number of records written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Every variable the traces read. SetUp and TearDown clear each one, so a setting from the shell
// or from an earlier case cannot switch a trace on.
const char* const trace_variables[] = {"QUORIX_WRAM_TRACE_FILE", "QUORIX_APURAM_TRACE_FILE",
                                       "QUORIX_DSPREG_TRACE_FILE", "QUORIX_DSPOUT", "QUORIX_FPS"};

class FrameTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : trace_variables) unsetenv(v);
    // Closes any open trace file and returns the traces to the state where they have not yet
    // looked at their variable, so each case decides afresh.
    frame_trace_reset();
  }
  void TearDown() override {
    frame_trace_reset();
    // The frame-rate case installs a fake clock; this puts the default back.
    frame_trace_set_clock(nullptr);
    for (const char* v : trace_variables) unsetenv(v);
  }
  ScopedTempDir dir;
};

TEST_F(FrameTrace, WorkRamFirstFrameWritesEveryByteThenOnlyChanges) {
  const std::string path = dir.file("wram.jsonl");
  setenv("QUORIX_WRAM_TRACE_FILE", path.c_str(), 1);
  std::vector<uint8_t> ram(0x20000, 0);
  ram[0x0005] = 0xAB;
  ram[0x2000] = 0x77;  // beyond the traced $0000-$1FFF
  // The first step writes one line for each traced byte, 8192 in all, with old at 0x00. Later
  // steps write only the bytes that differ from the previous step.
  memory_trace_step(&wram_trace, ram.data());
  ram[0x0005] = 0xAC;
  ram[0x1FFF] = 0x01;
  ram[0x2001] = 0x55;
  memory_trace_step(&wram_trace, ram.data());
  memory_trace_step(&wram_trace, ram.data());  // nothing changed
  ram[0x0000] = 0x10;
  memory_trace_step(&wram_trace, ram.data());
  frame_trace_reset();  // closes (flushes) the file

  const std::vector<std::string> lines = lines_of(read_text(path));
  // 8192 lines for frame 1, two for frame 2 ($0005 and $1FFF; $2001 is not traced), none for frame
  // 3 and one for frame 4. Frame 3 still advances the frame number, which is why the last line
  // says f 4.
  ASSERT_EQ(lines.size(), 8192u + 2u + 1u);
  // Frames count from 1 and addresses have five hex digits. In frame 1 the line index equals the
  // address.
  EXPECT_EQ(lines[0], R"({"f":1,"adr":"0x00000","old":"0x00","val":"0x00"})");
  EXPECT_EQ(lines[5], R"({"f":1,"adr":"0x00005","old":"0x00","val":"0xab"})");
  EXPECT_EQ(lines[8191], R"({"f":1,"adr":"0x01fff","old":"0x00","val":"0x00"})");
  EXPECT_EQ(lines[8192], R"({"f":2,"adr":"0x00005","old":"0xab","val":"0xac"})");
  EXPECT_EQ(lines[8193], R"({"f":2,"adr":"0x01fff","old":"0x00","val":"0x01"})");
  EXPECT_EQ(lines[8194], R"({"f":4,"adr":"0x00000","old":"0x00","val":"0x10"})");
}

TEST_F(FrameTrace, FileIsAppendedAndFlushedEveryThirtyFrames) {
  const std::string path = dir.file("regs.jsonl");
  // A line already in the file shows that the trace appends to it and does not truncate it.
  ASSERT_TRUE(write_file_bytes(path, {'x', '\n'}));
  setenv("QUORIX_DSPREG_TRACE_FILE", path.c_str(), 1);
  std::vector<uint8_t> regs(128, 0);
  // Step f sets register f to f. So frame 1 writes all 128 registers and each of frames 2 to 30
  // writes one change, giving 1 + 128 + 29 lines.
  for (int f = 1; f <= 30; ++f) {
    regs[f] = static_cast<uint8_t>(f);
    memory_trace_step(&dspreg_trace, regs.data());
  }
  // Without closing: frame 30 flushed everything so far.
  const std::vector<std::string> lines = lines_of(read_text(path));
  ASSERT_EQ(lines.size(), 1u + 128u + 29u);
  EXPECT_EQ(lines[0], "x");
  // One line past the leading x, then register 1 as the second of frame 1's 128 lines.
  EXPECT_EQ(lines[1 + 1], R"({"f":1,"adr":"0x00001","old":"0x00","val":"0x01"})");
  // Frame 30 changed register 30, which is 0x1e, to 30.
  EXPECT_EQ(lines.back(), R"({"f":30,"adr":"0x0001e","old":"0x00","val":"0x1e"})");
}

TEST_F(FrameTrace, EmptyOrUnsetVariableLeavesTheTraceOffForGood) {
  setenv("QUORIX_DSPREG_TRACE_FILE", "", 1);
  std::vector<uint8_t> regs(128, 1);
  memory_trace_step(&dspreg_trace, regs.data());
  // An empty value counts as off, just like an unset one.
  EXPECT_EQ(dspreg_trace.state, frame_trace_off);
  // Decided once: setting it later changes nothing.
  setenv("QUORIX_DSPREG_TRACE_FILE", dir.file("late.jsonl").c_str(), 1);
  memory_trace_step(&dspreg_trace, regs.data());
  // A trace that is off counts no frames at all.
  EXPECT_EQ(dspreg_trace.frame, 0u);
  EXPECT_EQ(read_text(dir.file("late.jsonl")), "");
}

// A trace whose file cannot be opened or written is named once on standard
// error with its path and the reason, and is off from then on.
TEST_F(FrameTrace, AFileThatFailsIsNamedOnceAndTheTraceGoesOff) {
  // A directory at the trace's path makes the open fail with "Is a directory".
  ASSERT_EQ(mkdir(dir.file("a_folder").c_str(), 0700), 0);
  struct Place {
    std::string path;
    std::string said;
  };
  const Place places[] = {
      {dir.file("no/such/dir/w.jsonl"), "cannot open work-RAM trace: " + dir.file("no/such/dir/w.jsonl") +
                                            ": No such file or directory\n"},
      {dir.file("a_folder"), "cannot open work-RAM trace: " + dir.file("a_folder") + ": Is a directory\n"},
      // The first frame's 8192 lines fill the buffer more than once.
      {"/dev/full", "failed writing work-RAM trace: /dev/full: No space left on device\n"},
  };
  std::vector<uint8_t> ram(0x2000, 0);
  for (const Place& p : places) {
    SCOPED_TRACE(p.path);
    // Without a reset, the previous place's off state would carry over and this place would never
    // be tried.
    frame_trace_reset();
    setenv("QUORIX_WRAM_TRACE_FILE", p.path.c_str(), 1);
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) {
      ram[0] = static_cast<uint8_t>(frame);
      memory_trace_step(&wram_trace, ram.data());
    }
    // Three frames yet exactly one message, so the failure is reported once and not on every step.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[trace] " + p.said);
    EXPECT_EQ(wram_trace.state, frame_trace_off);
    EXPECT_EQ(wram_trace.out.file, nullptr);
  }
}

// The machine's hook steps all three memory traces: work RAM, the APU's 64 KiB RAM and its 128 DSP
// registers. On the second call there is one change each, so every file has its first frame plus
// one line.
TEST_F(FrameTrace, AllThreeTracesFromTheMachine) {
  Apu* apu = apu_create();
  ASSERT_NE(apu, nullptr);
  apu_reset(apu);
  setenv("QUORIX_WRAM_TRACE_FILE", dir.file("w").c_str(), 1);
  setenv("QUORIX_APURAM_TRACE_FILE", dir.file("a").c_str(), 1);
  setenv("QUORIX_DSPREG_TRACE_FILE", dir.file("d").c_str(), 1);
  std::vector<uint8_t> ram(0x20000, 0);
  frame_trace_after_schedule(ram.data(), apu);
  apu->ram[0xFFFF] = 0x42;
  // XOR with 0x24 makes the register differ whatever its reset value, so a line is always written.
  const unsigned old_reg = apu->dsp->regs[0x7F];
  apu->dsp->regs[0x7F] = static_cast<uint8_t>(old_reg ^ 0x24);
  ram[0x1000] = 0x99;
  frame_trace_after_schedule(ram.data(), apu);
  frame_trace_reset();
  apu_destroy(apu);
  EXPECT_EQ(lines_of(read_text(dir.file("w"))).size(), 8192u + 1u);
  const std::vector<std::string> a = lines_of(read_text(dir.file("a")));
  ASSERT_EQ(a.size(), 65536u + 1u);
  EXPECT_EQ(a.back(), R"({"f":2,"adr":"0x0ffff","old":"0x00","val":"0x42"})");
  const std::vector<std::string> d = lines_of(read_text(dir.file("d")));
  ASSERT_EQ(d.size(), 128u + 1u);
  char expected[80];
  std::snprintf(expected, sizeof expected, R"({"f":2,"adr":"0x0007f","old":"0x%02x","val":"0x%02x"})", old_reg,
                old_reg ^ 0x24u);
  EXPECT_EQ(d.back(), expected);
}

TEST_F(FrameTrace, ApuTracesWaitForTheApu) {
  setenv("QUORIX_APURAM_TRACE_FILE", dir.file("a").c_str(), 1);
  std::vector<uint8_t> ram(0x20000, 0);
  // With no APU the APU RAM trace neither counts a frame nor writes. The file stays empty or
  // absent.
  frame_trace_after_schedule(ram.data(), nullptr);
  EXPECT_EQ(apuram_trace.frame, 0u);
  EXPECT_EQ(read_text(dir.file("a")), "");
}

// A ring whose entry at count c holds left = c, right = -c (16-bit).
std::vector<StereoFrame> numbered_ring(uint32_t up_to) {
  // Fills the ring with the last kSdspRingFrames counts before up_to, each at slot c &
  // kSdspRingMask. The count is unsigned, so for up_to 100 the start wraps to 0xFFFFE064.
  std::vector<StereoFrame> ring(kSdspRingFrames);
  for (uint32_t c = up_to - kSdspRingFrames; c != up_to; ++c)
    ring[c & kSdspRingMask] = {static_cast<int16_t>(c), static_cast<int16_t>(-static_cast<int32_t>(c))};
  return ring;
}

std::vector<int16_t> read_samples(const std::string& path) {
  // Joins byte pairs little-endian into samples, left then right. A trailing odd byte is dropped.
  const std::string bytes = read_text(path);
  std::vector<int16_t> out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return out;
}

TEST_F(FrameTrace, DspDumpWritesTheSamplesSinceTheLastFrame) {
  const std::string path = dir.file("dsp.raw");
  setenv("QUORIX_DSPOUT", path.c_str(), 1);
  std::vector<StereoFrame> ring = numbered_ring(20000);
  // The first step only records the write count. The second dumps counts 12000 to 12533, which is
  // 534 stereo frames.
  dspout_trace_step(&dspout_trace, ring.data(), 12000);  // first frame: only noted
  dspout_trace_step(&dspout_trace, ring.data(), 12534);
  dspout_trace_step(&dspout_trace, ring.data(), 12534);  // nothing new
  frame_trace_reset();
  const std::vector<int16_t> s = read_samples(path);
  ASSERT_EQ(s.size(), 534u * 2u);
  EXPECT_EQ(s[0], static_cast<int16_t>(12000));
  EXPECT_EQ(s[1], static_cast<int16_t>(-12000));
  // The left sample of the 534th frame is count 12533.
  EXPECT_EQ(s[533 * 2], static_cast<int16_t>(12533));
}

TEST_F(FrameTrace, DspDumpCountsAcrossTheWrapOfTheWriteCount) {
  const std::string path = dir.file("dsp.raw");
  setenv("QUORIX_DSPOUT", path.c_str(), 1);
  std::vector<StereoFrame> ring = numbered_ring(100);  // counts 0xFFFFE064 .. 99
  // 0x10 minus 0xFFFFFFF0 in unsigned arithmetic is 32. The dump takes 32 frames across the wrap,
  // and the first left sample 0xFFF0 reads as -16.
  dspout_trace_step(&dspout_trace, ring.data(), 0xFFFFFFF0u);
  dspout_trace_step(&dspout_trace, ring.data(), 0x10u);
  frame_trace_reset();
  const std::vector<int16_t> s = read_samples(path);
  ASSERT_EQ(s.size(), 32u * 2u);
  EXPECT_EQ(s[0], static_cast<int16_t>(0xFFF0));
  EXPECT_EQ(s[31 * 2], static_cast<int16_t>(0x000F));
}

TEST_F(FrameTrace, DspDumpKeepsOnlyTheNewestRingAfterAnOverrun) {
  const std::string path = dir.file("dsp.raw");
  setenv("QUORIX_DSPOUT", path.c_str(), 1);
  std::vector<StereoFrame> ring = numbered_ring(30000);
  dspout_trace_step(&dspout_trace, ring.data(), 1000);
  testing::internal::CaptureStderr();
  // 29000 frames were produced but only 8192 remain in the ring. The dump skips 29000 - 8192 =
  // 20808 frames and starts at count 21808.
  dspout_trace_step(&dspout_trace, ring.data(), 30000);  // 29000 produced, 8192 still in the ring
  dspout_trace_step(&dspout_trace, ring.data(), 30000);
  const std::string err = testing::internal::GetCapturedStderr();
  frame_trace_reset();
  const std::vector<int16_t> s = read_samples(path);
  ASSERT_EQ(s.size(), size_t{kSdspRingFrames} * 2u);
  EXPECT_EQ(s[0], static_cast<int16_t>(30000 - 8192));
  // The second-last sample is the left value of the newest frame.
  EXPECT_EQ(s[s.size() - 2], static_cast<int16_t>(29999));
  EXPECT_EQ(err, "[dspout] 20808 output frames were overwritten before they were dumped; skipping them\n");
}

TEST_F(FrameTrace, DspDumpReportsTheGapOnce) {
  setenv("QUORIX_DSPOUT", dir.file("dsp.raw").c_str(), 1);
  std::vector<StereoFrame> ring(kSdspRingFrames);
  testing::internal::CaptureStderr();
  dspout_trace_step(&dspout_trace, ring.data(), 0);
  // Both gaps, 9000 frames each, exceed the 8192-frame ring. Two overruns happen, yet only one
  // stderr line appears.
  dspout_trace_step(&dspout_trace, ring.data(), 9000);
  dspout_trace_step(&dspout_trace, ring.data(), 18000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines_of(err).size(), 1u) << err;
}

int64_t fake_seconds_value = 0;
int64_t fake_seconds() { return fake_seconds_value; }

TEST_F(FrameTrace, FpsLineWhenTheCalendarSecondChanges) {
  frame_trace_set_clock(fake_seconds);
  testing::internal::CaptureStderr();
  // While QUORIX_FPS is unset this frame is neither counted nor printed, and setting the variable
  // afterwards still takes effect.
  frame_trace_fps_line(1);  // unset: nothing counted
  setenv("QUORIX_FPS", "", 1);  // set, even empty
  fake_seconds_value = 1000;
  // Frames 1 to 3 are counted in second 1000. When the second changes at frame 4, frame 4 is
  // included: 4 fps. The new count holds frames 5 and 6, so 2 fps is printed at frame 6.
  frame_trace_fps_line(1);
  frame_trace_fps_line(2);
  frame_trace_fps_line(3);
  fake_seconds_value = 1001;
  frame_trace_fps_line(4);  // counts itself: 4 frames
  frame_trace_fps_line(5);
  fake_seconds_value = 1002;
  frame_trace_fps_line(6);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[fps] 4 fps (frame=4)\n[fps] 2 fps (frame=6)\n");
}

}  // namespace
