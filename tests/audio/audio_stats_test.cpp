// Audio statistics and the event recorder.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/audio_stats.h"
#include "seams/test_seams.h"

namespace {

// The header the recorder writes before its first line, with twelve column names; tests compare it
// with a captured line plus "\n" because lines_of drops newlines.
constexpr const char* kHeader =
    "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
    "occupancy hiwater prod_cpu prod_audio\n";

// The time the injected clock returns; SetUp starts it at 5000, so the first line's ms is 5000,
// and tests move it on by 1000 to cross a second.
uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

class AudioStats : public ::testing::Test {
 protected:
  // Each test starts with the variable unset and the recorder cleared, so the stats mode is
  // decided afresh; the fake clock makes second boundaries depend only on fake_now.
  void SetUp() override {
    unsetenv("QUORIX_AUDIO_STATS");
    audiodiag_clear();
    fake_now = 5000;
    audiodiag_set_clock(fake_clock);
  }
  // Clearing here also closes any statistics file a test opened, and nullptr puts back the default
  // clock so later suites are unaffected.
  void TearDown() override {
    audiodiag_clear();
    audiodiag_set_clock(nullptr);
    unsetenv("QUORIX_AUDIO_STATS");
  }

  // Maps a running event number to its ring slot by masking low bits, which relies on
  // kAudioEventRingSize being a power of two; a number a full ring older shares the slot with the
  // newer event that overwrote it.
  static const AudioEvent& event(uint64_t number) {
    return audio_event_ring[number & (kAudioEventRingSize - 1)];
  }
  // event_count counts every event ever recorded, so the newest one has number event_count - 1.
  static const AudioEvent& last_event() { return event(audio_recorder.event_count - 1); }
};

// Splits on '\n' with getline, which strips the newline; text ending in a newline yields no empty
// last element.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id in the name keeps parallel runs apart, and removing first discards leftovers from
// an earlier run.
std::filesystem::path fresh_dir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("tornik_audio_stats_") + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Unset, empty and "0" all leave the mode at 0 with nothing written, yet two samples a second
// apart still make two per-second records.
TEST_F(AudioStats, OffWhenUnsetEmptyOrZero) {
  // The cast gives the initializer list one element type, so nullptr can stand for the unset case.
  for (const char* value : {static_cast<const char*>(nullptr), "", "0"}) {
    // Cleared inside the loop so each value gets its own decision on the first sample.
    audiodiag_clear();
    if (value) {
      setenv("QUORIX_AUDIO_STATS", value, 1);
    } else {
      unsetenv("QUORIX_AUDIO_STATS");
    }
    ::testing::internal::CaptureStderr();
    audiodiag_note_sample(1, 2, false, 10);
    fake_now += 1000;
    audiodiag_note_sample(1, 2, false, 10);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << (value ? value : "(unset)");
    EXPECT_EQ(audio_recorder.stats_mode, 0);
    EXPECT_EQ(audio_recorder.second_count, 2u);  // the per-second records are kept anyway
  }
}

// Trace: the first sample at 5000 gives produced 1, occupancy and hiwater 7, prod_cpu 1 (phase 1).
// The drop at 5999 raises hiwater to 8192; the sample at 6000 prints cumulative counts: produced
// 3, dropped 1, drop_runs 1, occupancy 12.
TEST_F(AudioStats, OneWritesHeaderAndALineASecondToStandardError) {
  setenv("QUORIX_AUDIO_STATS", "1", 1);
  ::testing::internal::CaptureStderr();
  audiodiag_set_phase(1);
  audiodiag_note_sample(100, -100, false, 7);  // first sample: decision, header, line
  audiodiag_set_phase(0);
  // 5999 is still inside the second that began at 5000; only reaching 6000 makes the next line.
  fake_now += 999;
  audiodiag_note_sample(0, 0, true, 8192);  // within the second: no line
  fake_now += 1;
  audiodiag_note_sample(0, 0, false, 12);  // a second later: a line
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "\n", kHeader);
  EXPECT_EQ(lines[1], "5000 1 0 0 0 0 0 0 7 7 1 0");
  EXPECT_EQ(lines[2], "6000 3 0 1 0 1 0 0 12 8192 1 0");
  EXPECT_EQ(audio_recorder.second_count, 2u);
  // Slot 0 holds the 5000 record, slot 1 the 6000 one.
  EXPECT_EQ(audio_second_ring[1].ms, 6000u);
  EXPECT_EQ(audio_second_ring[1].produced, 3u);
  EXPECT_EQ(audio_second_ring[1].dropped, 1u);
  EXPECT_EQ(audio_second_ring[1].occupancy, 12u);
}

// Counts calls so the test can see how often the recorder reads its clock.
uint64_t clock_readings = 0;
uint64_t counted_clock() {
  ++clock_readings;
  return fake_now;
}

// With a stride of 32 the clock is read on samples 1, 33 and 65. A second that passes between
// readings is noticed only at the next reading, so the record made at sample 65 has ms 6000 and
// produced 65.
TEST_F(AudioStats, ClockReadOnTheFirstSampleThenOnceEveryStride) {
  clock_readings = 0;
  audiodiag_set_clock(counted_clock, 32);
  audiodiag_note_sample(0, 0, false, 1);  // the first sample reads it and makes a record
  EXPECT_EQ(clock_readings, 1u);
  EXPECT_EQ(audio_recorder.second_count, 1u);
  for (int i = 2; i <= 32; ++i) audiodiag_note_sample(0, 0, false, 1);
  EXPECT_EQ(clock_readings, 1u);
  audiodiag_note_sample(0, 0, false, 1);  // sample 33
  EXPECT_EQ(clock_readings, 2u);
  for (int i = 34; i <= 40; ++i) audiodiag_note_sample(0, 0, false, 1);
  fake_now += 1000;  // a second has passed after sample 40 ...
  for (int i = 41; i <= 64; ++i) audiodiag_note_sample(0, 0, false, 1);
  EXPECT_EQ(audio_recorder.second_count, 1u);  // ... unseen until the next reading
  audiodiag_note_sample(0, 0, false, 7);       // sample 65
  EXPECT_EQ(clock_readings, 3u);
  ASSERT_EQ(audio_recorder.second_count, 2u);
  EXPECT_EQ(audio_second_ring[1].ms, 6000u);
  EXPECT_EQ(audio_second_ring[1].produced, 65u);
  EXPECT_EQ(audio_second_ring[1].occupancy, 7u);
  EXPECT_EQ(audio_recorder.produced, 65u);  // every sample is counted in any case
}

// Any other value is a file path opened for appending; each clear starts a new run that writes the
// header again, so two one-sample runs give header, line, header, line.
TEST_F(AudioStats, OtherValuesArePathsAppendedWithAHeaderPerRun) {
  const auto dir = fresh_dir("path");
  const auto file = dir / "stats.txt";
  setenv("QUORIX_AUDIO_STATS", file.string().c_str(), 1);
  for (int run = 0; run < 2; ++run) {
    audiodiag_clear();  // a new run of the process
    audiodiag_note_sample(0, 0, false, 1);
  }
  audiodiag_clear();  // closes the file
  const std::vector<std::string> lines = lines_of(read_file(file));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0] + "\n", kHeader);
  EXPECT_EQ(lines[2] + "\n", kHeader);
  std::filesystem::remove_all(dir);
}

// Only the exact strings "0" and "1" are modes; "01" and "10" are file names, relative to a
// working directory moved into the temporary folder.
TEST_F(AudioStats, ValuesStartingWithZeroOrOneArePaths) {
  const auto dir = fresh_dir("digits");
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  for (const char* name : {"01", "10"}) {
    audiodiag_clear();
    setenv("QUORIX_AUDIO_STATS", name, 1);
    ::testing::internal::CaptureStderr();
    audiodiag_note_sample(0, 0, false, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(audio_recorder.stats_mode, 1);
  }
  // Closes the second file before the working directory is restored.
  audiodiag_clear();
  std::filesystem::current_path(old_cwd);
  EXPECT_TRUE(std::filesystem::exists(dir / "01"));
  EXPECT_TRUE(std::filesystem::exists(dir / "10"));
  std::filesystem::remove_all(dir);
}

// A file that cannot be opened or written is named once on standard error
// with its path and the reason; the line stops, and the records go on.
TEST_F(AudioStats, AFileThatFailsIsNamedOnceAndTheLineStops) {
  // A missing parent directory and a directory path fail at open; /dev/full opens but fails at
  // write.
  const auto dir = fresh_dir("unwritable");
  std::filesystem::create_directories(dir / "a_folder");
  const std::string missing = (dir / "no/such/dir/stats.txt").string();
  const std::string folder = (dir / "a_folder").string();
  // Pairs a path with the exact text expected on standard error for it.
  struct Place {
    std::string path;
    std::string said;
  };
  const Place places[] = {
      {missing, "[audio] cannot open audio statistics file: " + missing + ": No such file or directory\n"},
      {folder, "[audio] cannot open audio statistics file: " + folder + ": Is a directory\n"},
      // The header and the first line go out at the first line's flush.
      {"/dev/full", "[audio] failed writing audio statistics file: /dev/full: No space left on device\n"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.path);
    audiodiag_clear();
    setenv("QUORIX_AUDIO_STATS", p.path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    // Three seconds of samples: the failure is reported once, the mode falls back to 0, and all
    // three per-second records are still made.
    for (int second = 0; second < 3; ++second) {
      audiodiag_note_sample(0, 0, false, 1);
      fake_now += 1000;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), p.said);
    EXPECT_EQ(audio_recorder.stats_mode, 0);
    EXPECT_EQ(audio_recorder.second_count, 3u);
  }
  std::filesystem::remove_all(dir);
}

// Ten dropped samples in a row make a single DropRun event whose argument is the run length, 10,
// and whose sample_index is that of the run's first sample, 0.
TEST_F(AudioStats, DropRuns) {
  const uint64_t e0 = audio_recorder.event_count;
  for (int i = 0; i < 10; ++i) audiodiag_note_sample(0, 0, true, 8192);
  EXPECT_EQ(audio_recorder.event_count, e0 + 1);
  EXPECT_EQ(event(e0).kind, kAudioEventDropRun);
  EXPECT_EQ(event(e0).argument, 10u);
  EXPECT_EQ(event(e0).sample_index, 0u);
  EXPECT_EQ(audio_recorder.drop_runs, 1u);
  EXPECT_EQ(audio_recorder.dropped, 10u);

  // A consume, a register write or a kept sample ends the run.
  audiodiag_note_consume(100, 8092);
  // Trace: runs start at this sample, at the one after the register write, and at the last one, so
  // drop_runs 4; dropped 10+3 = 13 and produced 10+4 = 14.
  audiodiag_note_sample(0, 0, true, 8192);
  audiodiag_note_dsp_write(0x2C, 0);
  audiodiag_note_sample(0, 0, true, 8192);
  audiodiag_note_sample(0, 0, false, 8100);
  audiodiag_note_sample(0, 0, true, 8192);
  EXPECT_EQ(audio_recorder.drop_runs, 4u);
  EXPECT_EQ(audio_recorder.dropped, 13u);
  EXPECT_EQ(audio_recorder.produced, 14u);
}

// A dropped sample counts as audible only when a channel's magnitude exceeds 256; 256 and -256 do
// not count.
TEST_F(AudioStats, AudibleDrops) {
  struct Case {
    int16_t l, r;
    bool audible;
  };
  const Case cases[] = {{256, -256, false}, {257, 0, true}, {0, -257, true}, {-256, 256, false}};
  for (const Case& c : cases) {
    const uint64_t before = audio_recorder.dropped_audible;
    audiodiag_note_sample(c.l, c.r, true, 8192);
    EXPECT_EQ(audio_recorder.dropped_audible - before, c.audible ? 1u : 0u) << c.l << "," << c.r;
  }
}

// CPU port writes add events without ending a run. With ring size - 1 writes between, the run's
// event is still in the ring and grows to argument 2; with ring size writes its slot is
// overwritten, so a new run event with argument 1 starts and drop_runs becomes 2.
TEST_F(AudioStats, DropRunWhoseEventWasOverwrittenStartsANewOne) {
  for (uint64_t between : {uint64_t{kAudioEventRingSize} - 1, uint64_t{kAudioEventRingSize}}) {
    audiodiag_clear();
    audiodiag_note_sample(0, 0, true, 8192);
    const uint64_t run_event = audio_recorder.event_count - 1;
    for (uint64_t i = 0; i < between; ++i) audiodiag_note_cpu_port_write(0, 1);
    audiodiag_note_sample(0, 0, true, 8192);
    if (between < kAudioEventRingSize) {
      EXPECT_EQ(audio_recorder.drop_runs, 1u);
      EXPECT_EQ(event(run_event).argument, 2u);
    } else {
      EXPECT_EQ(audio_recorder.drop_runs, 2u);
      EXPECT_EQ(last_event().kind, kAudioEventDropRun);
      EXPECT_EQ(last_event().argument, 1u);
    }
  }
}

// Samples made in phase 1 count toward prod_cpu; phase 0 samples count toward neither prod_cpu nor
// prod_audio. hiwater keeps the largest occupancy (9), occupancy the latest (3).
TEST_F(AudioStats, SampleCountersAndPhase) {
  audiodiag_note_sample(0, 0, false, 5);
  audiodiag_set_phase(1);
  audiodiag_note_sample(0, 0, false, 9);
  audiodiag_note_sample(0, 0, false, 3);
  audiodiag_set_phase(0);
  EXPECT_EQ(audio_recorder.produced, 3u);
  EXPECT_EQ(audio_recorder.prod_cpu, 2u);
  EXPECT_EQ(audio_recorder.prod_audio, 0u);
  EXPECT_EQ(audio_recorder.hiwater, 9u);
  EXPECT_EQ(audio_recorder.occupancy, 3u);
  // An underflow replaces occupancy with its argument and counts once.
  audiodiag_note_underflow(2);
  EXPECT_EQ(audio_recorder.underflows, 1u);
  EXPECT_EQ(audio_recorder.occupancy, 2u);
  // Consumes sum to 47 with max 40; the event keeps the second argument and the number of samples
  // produced so far, 3.
  audiodiag_note_consume(40, 1);
  audiodiag_note_consume(7, 0);
  EXPECT_EQ(audio_recorder.consumed, 47u);
  EXPECT_EQ(audio_recorder.consume_calls, 2u);
  EXPECT_EQ(audio_recorder.max_consume, 40u);
  EXPECT_EQ(last_event().kind, kAudioEventConsume);
  EXPECT_EQ(last_event().argument, 0u);
  EXPECT_EQ(last_event().sample_index, 3u);
  EXPECT_EQ(audio_sample_ring[1].left, 0);
}

// Both writes to 0x4C count as DSP writes but only the non-zero one counts as a key-on; each event
// keeps the phase at the time of the write.
TEST_F(AudioStats, DspWritesAndKeyOns) {
  audiodiag_set_phase(1);
  audiodiag_note_dsp_write(0x4C, 0x01);
  audiodiag_set_phase(0);
  audiodiag_note_dsp_write(0x4C, 0x00);
  audiodiag_note_dsp_write(0x5C, 0xFF);
  EXPECT_EQ(audio_recorder.dsp_writes, 3u);
  EXPECT_EQ(audio_recorder.kon_writes, 1u);
  const AudioEvent& e = event(audio_recorder.event_count - 3);
  EXPECT_EQ(e.kind, kAudioEventDspWrite);
  EXPECT_EQ(e.port_or_reg, 0x4C);
  EXPECT_EQ(e.value, 0x01);
  EXPECT_EQ(e.phase, 1);
  EXPECT_EQ(e.argument, 0u);
}

TEST_F(AudioStats, PortTraffic) {
  // CPU writes: every one makes an event; ports are taken modulo 4.
  audiodiag_note_cpu_port_write(5, 0x22);
  EXPECT_EQ(last_event().kind, kAudioEventCpuPortWrite);
  EXPECT_EQ(last_event().port_or_reg, 1);
  EXPECT_EQ(audio_recorder.cpu_port_writes, 1u);

  // Applied values: a non-zero value replaced before the SPC700 read it.
  audiodiag_note_port_applied(0, 0x10);
  audiodiag_note_port_applied(0, 0x11);
  EXPECT_EQ(audio_recorder.port_overwrites[0], 1u);
  // The SPC700 reads: noted because a write was applied since the last read,
  // even though the value equals the one read last time... first time differs.
  audiodiag_note_spc_port_read(0, 0x11);
  EXPECT_EQ(audio_recorder.spc_port_reads_noted, 1u);
  const uint64_t e = audio_recorder.event_count;
  audiodiag_note_spc_port_read(0, 0x11);  // same value, nothing applied since
  EXPECT_EQ(audio_recorder.event_count, e);
  // The apply and the read together add two events, even though the value read is unchanged.
  audiodiag_note_port_applied(0, 0x11);  // same value applied again
  audiodiag_note_spc_port_read(0, 0x11);
  EXPECT_EQ(audio_recorder.event_count, e + 2);
  EXPECT_EQ(last_event().kind, kAudioEventSpcPortRead);
  // Every read is counted, whether or not it made an event.
  EXPECT_EQ(audio_recorder.spc_port_reads, 3u);
  // A read happened since the last apply, so replacing 0x11 is not an overwrite.
  audiodiag_note_port_applied(0, 0x12);  // read since: no overwrite
  EXPECT_EQ(audio_recorder.port_overwrites[0], 1u);

  // SPC700 writes: an event only when the value changes.
  audiodiag_note_spc_port_write(2, 0x33);
  audiodiag_note_spc_port_write(2, 0x33);
  EXPECT_EQ(audio_recorder.spc_port_writes, 2u);
  const uint64_t spc_write_events = audio_recorder.event_count;
  // CPU reads: an event when the value changes or the SPC700 wrote since.
  audiodiag_note_cpu_port_read(2, 0x33);
  EXPECT_EQ(audio_recorder.event_count, spc_write_events + 1);
  EXPECT_EQ(last_event().kind, kAudioEventCpuPortRead);
  audiodiag_note_cpu_port_read(2, 0x33);  // unchanged, no SPC700 write between
  EXPECT_EQ(audio_recorder.event_count, spc_write_events + 1);
  audiodiag_note_spc_port_write(2, 0x33);  // same value written again
  audiodiag_note_cpu_port_read(2, 0x33);
  EXPECT_EQ(audio_recorder.event_count, spc_write_events + 2);
  EXPECT_EQ(audio_recorder.cpu_port_reads_noted, 2u);
}

// Phase 1 cycles go to the frame total and phase 0 cycles to the port total. Touch grants are
// counted, their cycles summed (1024+10) and the last first argument kept.
TEST_F(AudioStats, CycleTotalsTouchGrantsAndDifferences) {
  audiodiag_add_apu_cycles(1, 17088);
  audiodiag_add_apu_cycles(0, 50);
  audiodiag_add_apu_cycles(0, 25);
  EXPECT_EQ(audio_recorder.frame_apu_cycles, 17088u);
  EXPECT_EQ(audio_recorder.port_apu_cycles, 75u);
  audiodiag_note_touch(1, 1024);
  audiodiag_note_touch(0, 10);
  EXPECT_EQ(audio_recorder.touch_grants, 2u);
  EXPECT_EQ(audio_recorder.touch_last, 0u);
  EXPECT_EQ(audio_recorder.touch_cycles, 1034u);

  // Squares sum to 0.25+0.0625 = 0.3125; largest is by magnitude.
  audiodiag_note_echo_diff(0.5);
  audiodiag_note_echo_diff(-0.25);
  EXPECT_EQ(audio_recorder.echo_diff.count, 2u);
  EXPECT_DOUBLE_EQ(audio_recorder.echo_diff.sum_squares, 0.3125);
  EXPECT_DOUBLE_EQ(audio_recorder.echo_diff.largest, 0.5);
  // The mix difference goes into voice_diff, and a level call records both channels as one entry
  // in mix_diff: 0.25+1.0 = 0.625, largest 1.0.
  audiodiag_note_mix_diff(-0.75);
  EXPECT_DOUBLE_EQ(audio_recorder.voice_diff.largest, 0.75);
  audiodiag_note_level(0.5, -1.0);
  EXPECT_EQ(audio_recorder.mix_diff.count, 1u);
  EXPECT_DOUBLE_EQ(audio_recorder.mix_diff.sum_squares, 0.625);
  EXPECT_DOUBLE_EQ(audio_recorder.mix_diff.largest, 1.0);

  // Equal values (200, 200) count but do not latch; the first mismatch latches and later
  // mismatches leave it alone. |32768-0| gives largest 1.0, while 1 against 0 is smaller, and all
  // three calls count.
  audiodiag_note_brr_diff(0x1000, 0xB0, 3, 200, 200, 1, 2);
  EXPECT_EQ(audio_recorder.brr_first_mismatch.latched, 0);
  audiodiag_note_brr_diff(0x1009, 0xC4, 5, 32768, 0, 7, 8);
  audiodiag_note_brr_diff(0x2000, 0x00, 1, 1, 0, 0, 0);
  EXPECT_EQ(audio_recorder.brr_diff.count, 3u);
  EXPECT_DOUBLE_EQ(audio_recorder.brr_diff.largest, 1.0);
  const AudioBrrMismatch& m = audio_recorder.brr_first_mismatch;
  EXPECT_EQ(m.latched, 1);
  EXPECT_EQ(m.block_address, 0x1009);
  EXPECT_EQ(m.header, 0xC4);
  EXPECT_EQ(m.sample_index, 5);
  EXPECT_EQ(m.hardware, 32768);
  EXPECT_EQ(m.reference, 0);
  EXPECT_EQ(m.p1, 7);
  EXPECT_EQ(m.p2, 8);
}

// Two readings in a row must not go backwards.
TEST(AudioStatsClock, HostMsIsMonotonic) {
  const uint64_t a = host_ms();
  const uint64_t b = host_ms();
  EXPECT_LE(a, b);
}

}  // namespace
