// The firmware-free host protocol: command bytes, input and output words
// through the data register, busy times, the poll tick, the line-by-line
// output of $0A, host writes during an output, and the stop with its report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dsp1_test_support.h"

namespace {

class Dsp1Hle : public ::testing::Test {
 protected:
  void SetUp() override { dsp = dsp1_make_firmware_free(); }

  // Lets exactly `n` more DSP cycles pass on the master clock.
  void advance(uint64_t n) {
    cycles_ += n;
    dsp1_sync(dsp.get(), dsp1_master_for_cycles(cycles_));
  }
  uint8_t status() { return dsp1_status_high(dsp.get()); }
  bool rqm() { return (status() & kStatusRqm) != 0; }
  void write(uint8_t b) { dsp1_write(dsp.get(), 0, b); }
  uint8_t read() { return dsp1_read(dsp.get(), 0); }
  void write_word(uint16_t w) {
    write(static_cast<uint8_t>(w));
    write(static_cast<uint8_t>(w >> 8));
  }
  uint16_t read_word() {
    const uint8_t lo = read();
    return static_cast<uint16_t>(lo | read() << 8);
  }
  // A whole command: its bytes at one master time (the poll tick lets them
  // through), then the computation's busy time, then the outputs.
  std::vector<uint16_t> command(uint8_t cmd, std::vector<uint16_t> inputs, int outputs) {
    write(cmd);
    for (uint16_t w : inputs) write_word(w);
    if (dsp->hle_phase == dsp1_phase_output) advance(dsp->hle_busy);
    std::vector<uint16_t> out;
    for (int i = 0; i < outputs; ++i) out.push_back(read_word());
    return out;
  }
  std::vector<uint16_t> execute(uint8_t cmd, std::vector<uint16_t> inputs) {
    uint16_t out[4] = {};
    uint8_t count = 0;
    EXPECT_TRUE(dsp1_hle_execute(&reference_, cmd, inputs.data(), static_cast<uint8_t>(inputs.size()), out, 4,
                                 &count));
    return std::vector<uint16_t>(out, out + count);
  }

  Dsp1Ptr dsp;
  Dsp1Projection reference_{};
  uint64_t cycles_ = 0;
};

// $02 parameters with a zenith angle of 45 degrees, so that screen lines differ.
const std::vector<uint16_t> kTiltedView = {0x0000, 0x0000, 0x0100, 0x0000, 0x0100, 0x0000, 0x2000};

}  // namespace

TEST_F(Dsp1Hle, CommandWithoutDataHasNoDataPhase) {
  ASSERT_EQ(status(), kStatusRqm | kStatusDrc);
  write(0x80);
  EXPECT_EQ(status(), kStatusDrc) << "busy after the command byte";
  EXPECT_EQ(dsp->hle_busy, 2u);
  advance(1);
  EXPECT_FALSE(rqm());
  advance(1);
  EXPECT_EQ(status(), kStatusRqm | kStatusDrc);
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_idle);
  EXPECT_EQ(dsp->command_histogram[0x80], 1u);
}

TEST_F(Dsp1Hle, WordsTravelLowByteFirstWithDrsBetweenTheBytes) {
  write(0x00);
  EXPECT_EQ(status(), 0x00) << "16-bit register, busy";
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_input);
  advance(2);
  EXPECT_EQ(status(), kStatusRqm);
  write(0x00);
  EXPECT_EQ(status(), kStatusRqm | kStatusDrs) << "one byte of the word done";
  write(0x40);
  EXPECT_EQ(status(), 0x00);
  EXPECT_EQ(dsp->hle_input[0], 0x4000);
  advance(2);
  write(0x00);
  write(0x40);
  // The result after the command's busy time (4 cycles for $00).
  EXPECT_EQ(dsp->hle_busy, 4u);
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_output);
  advance(3);
  EXPECT_FALSE(rqm());
  advance(1);
  EXPECT_EQ(status(), kStatusRqm);
  EXPECT_EQ(read(), 0x00);
  EXPECT_EQ(status(), kStatusRqm | kStatusDrs);
  EXPECT_EQ(read(), 0x20);
  // After the last byte: the 8-bit register again, ready after 3 cycles.
  EXPECT_EQ(status(), kStatusDrc);
  advance(2);
  EXPECT_FALSE(rqm());
  advance(1);
  EXPECT_EQ(status(), kStatusRqm | kStatusDrc);
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_idle);
}

TEST_F(Dsp1Hle, ReadsOutsideAnOutputGiveZero) {
  EXPECT_EQ(read(), 0);
  write(0x10);
  advance(2);
  EXPECT_EQ(read(), 0) << "input phase";
  write_word(0x4000);
  write_word(0x0000);
  EXPECT_EQ(read(), 0) << "busy computing (no master time passed: the poll tick takes 6 of 40)";
  EXPECT_EQ(dsp->hle_busy, 34u);
}

TEST_F(Dsp1Hle, BusyTimesAfterTheLastInputByte) {
  struct Case {
    uint8_t command;
    std::vector<uint16_t> input;
    std::vector<uint16_t> saved;  // the last $02's inputs (for $06)
    uint32_t busy;
  };
  const std::vector<uint16_t> none;
  const Case cases[] = {
      {0x00, {1, 1}, none, 4},
      {0x04, {1, 1}, none, 4},
      {0x0C, {1, 1, 1}, none, 4},
      {0x20, {1, 1}, none, 4},
      {0x08, {1, 1, 1}, none, 6},
      {0x18, {1, 1, 1, 1}, none, 6},
      {0x0A, {0}, none, 130},
      {0x10, {1, 1}, none, 40},
      {0x28, {1, 1, 1}, none, 65},
      {0x02, {0x0880, 0, 0, 0, 0, 0, 0}, none, 529},
      {0x02, {0x0800, 0, 0, 0, 0, 0, 0}, none, 483},
      {0x02, {0x0EE0, 0, 0, 0, 0, 0x8000, 0}, none, 505},
      {0x02, {0x0EE0, 0, 0, 0, 0, 0x00C0, 0}, none, 517},
      {0x02, {0x0EE0, 0, 0, 0, 0, 0x0001, 0}, none, 521},
      {0x02, {0x0123, 0, 0, 0, 0, 0x8000, 0}, none, 503},
      {0x06, {0, 0x0B10, 0}, {0x0800, 0, 0, 0, 0, 0, 0}, 334},
      {0x06, {0, 0x0B0F, 0}, {0x0800, 0, 0, 0, 0, 0, 0}, 336},
      {0x06, {0x0430, 0, 0}, {0x0EE0, 0, 0, 0, 0, 0x00C0, 0}, 327},
      {0x06, {0x0000, 0, 0}, {0x0EE0, 0, 0, 0, 0, 0x8000, 0}, 339},
      {0x06, {0x0100, 0, 0}, {0x0EE0, 0, 0, 0, 0, 0x0000, 0}, 334},
      {0x06, {0x0E60, 0x0080, 0}, {0x0EE0, 0, 0, 0, 0, 0x00C0, 0}, 351},
      {0x06, {0x0E60, 0x007F, 0}, {0x0EE0, 0, 0, 0, 0, 0x00C0, 0}, 353},
      {0x06, {0x0E60, 0, 0}, {0x0EE0, 0, 0, 0, 0, 0x8000, 0}, 353},
      {0x06, {0x0E60, 0, 0}, {0x0EE0, 0, 0, 0, 0, 0x0001, 0}, 356},
      {0x06, {0x0EE0, 0x0BD0, 0}, {0x0EE0, 0, 0, 0, 0, 0x00C0, 0}, 346},
      {0x06, {0x0EE0, 0x0B10, 0}, {0x0EE0, 0, 0, 0, 0, 0x00C0, 0}, 346},
      {0x06, {0x0EE0, 0x0A50, 0}, {0x0EE0, 0, 0, 0, 0, 0x00C0, 0}, 342},
      {0x06, {0x0EE0, 0x0000, 0}, {0x0EE0, 0, 0, 0, 0, 0x00C0, 0}, 344},
      {0x06, {0x0EE0, 0x0000, 0}, {0x0EE0, 0, 0, 0, 0, 0x8000, 0}, 321},
      {0x06, {0x0EE0, 0x0BD0, 0}, {0x0EE0, 0, 0, 0, 0, 0x0000, 0}, 298},
      {0x06, {0x0EE0, 0x0B10, 0}, {0x0EE0, 0, 0, 0, 0, 0x0000, 0}, 338},
      {0x06, {0x0500, 0, 0}, {0x0EE0, 0, 0, 0, 0, 0x0000, 0}, 338},
      {0x06, {0, 0, 0}, {0x0123, 0, 0, 0, 0, 0, 0}, 338},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "command $" << int(c.command) << " input $" << c.input[0]);
    dsp->hle_command = c.command;
    for (size_t i = 0; i < 7; ++i) {
      dsp->hle_input[i] = i < c.input.size() ? c.input[i] : 0;
      dsp->hle_saved_params[i] = i < c.saved.size() ? c.saved[i] : 0;
    }
    EXPECT_EQ(dsp1_hle_busy_cycles(dsp.get()), c.busy);
  }
  dsp->hle_command = 0x80;
  EXPECT_EQ(dsp1_hle_busy_cycles(dsp.get()), 2u);

  // Through the ports: the busy time starts with the last input byte.
  dsp1_reset(dsp.get());
  write(0x28);
  advance(2);
  write_word(0x1000);
  write_word(0x1000);
  EXPECT_EQ(dsp->hle_busy, 2u);
  advance(2);
  write_word(0x0000);
  EXPECT_EQ(dsp->hle_busy, 65u);
  advance(64);
  EXPECT_FALSE(rqm());
  advance(1);
  EXPECT_TRUE(rqm());
  EXPECT_EQ(read_word(), 0x16A0);
}

TEST_F(Dsp1Hle, AccessesWithoutMasterTimeBetweenThemCountSixCycles) {
  // $0A takes 130 cycles; a second access at the same master time takes 6 off.
  command(0x02, kTiltedView, 4);
  advance(1000);
  write(0x0A);
  advance(2);
  write(0x01);
  write(0x00);
  EXPECT_EQ(dsp->hle_busy, 130u);
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(dsp->hle_busy, 124u);
  EXPECT_FALSE(rqm()) << "status reads take nothing off";
  EXPECT_EQ(dsp->hle_busy, 124u);
  advance(1);  // master time passed: the next access is not a poll
  EXPECT_EQ(dsp->hle_busy, 123u);
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(dsp->hle_busy, 123u);

  // A busy time of 4 ends at once, with the request raised, and the read that
  // ended it already gets the first byte.
  advance(1000);
  dsp1_reset(dsp.get());
  write(0x00);
  advance(2);
  write_word(0x4000);
  write_word(0x4000);
  EXPECT_EQ(dsp->hle_busy, 4u);
  EXPECT_EQ(read(), 0x00);
  EXPECT_EQ(dsp->hle_busy, 0u);
  EXPECT_EQ(read(), 0x20);
}

TEST_F(Dsp1Hle, ClockCountsTheBusyTimeDown) {
  command(0x02, kTiltedView, 4);
  advance(1000);
  write(0x0A);
  advance(2);
  write_word(0x0000);
  ASSERT_EQ(dsp->hle_busy, 130u);
  advance(100);
  EXPECT_EQ(dsp->hle_busy, 30u);
  EXPECT_FALSE(rqm());
  advance(29);
  EXPECT_EQ(dsp->hle_busy, 1u);
  advance(500);  // more than owed
  EXPECT_EQ(dsp->hle_busy, 0u);
  EXPECT_TRUE(rqm());
}

TEST_F(Dsp1Hle, LineCommandDeliversConsecutiveLinesWhileTheHostOnlyReads) {
  command(0x02, kTiltedView, 4);
  execute(0x02, kTiltedView);
  const std::vector<uint16_t> line1 = execute(0x0A, {1});
  const std::vector<uint16_t> line2 = execute(0x0A, {2});
  ASSERT_NE(line1, line2);
  advance(1000);
  write(0x0A);
  advance(2);
  write_word(0x0001);
  advance(130);
  std::vector<uint16_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(read_word());
  EXPECT_EQ(got, line1);
  // The next line follows without a command byte, after 121 cycles.
  EXPECT_EQ(dsp->hle_busy, 121u);
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_output);
  EXPECT_EQ(dsp->hle_input[0], 2);
  EXPECT_FALSE(rqm());
  advance(120);
  EXPECT_FALSE(rqm());
  advance(1);
  got.clear();
  for (int i = 0; i < 4; ++i) got.push_back(read_word());
  EXPECT_EQ(got, line2);
  EXPECT_EQ(dsp->hle_input[0], 3);
  EXPECT_EQ(dsp->command_histogram[0x0A], 1u);

  // The host ends the lines by writing: once the output's eight bytes are
  // counted, reads and writes together, the command is over.
  advance(121);
  read_word();
  read_word();
  advance(10);
  for (int i = 0; i < 4; ++i) write(0xFF);
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_idle);
  EXPECT_EQ(dsp->hle_busy, 3u);
  advance(3);
  EXPECT_EQ(status(), kStatusRqm | kStatusDrc);
  // A new command works as usual.
  EXPECT_EQ(command(0x00, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2000});
}

TEST_F(Dsp1Hle, HostWritesDuringAnOutputCountAsItsBytes) {
  // The written bytes are counted, so a host that writes instead of reading
  // still ends the output.
  write(0x04);
  write_word(0x0000);
  write_word(0x4000);
  ASSERT_EQ(dsp->hle_phase, dsp1_phase_output);
  write(0x11);
  EXPECT_EQ(dsp->hle_output_bytes, 1);
  EXPECT_EQ(status() & kStatusDrs, kStatusDrs);
  write(0x22);
  EXPECT_EQ(dsp->hle_output_bytes, 2);
  EXPECT_EQ(dsp->hle_busy, 2u);
  // Reads go on with the second output word (cos 0 x $4000 = $3FFF).
  EXPECT_EQ(read(), 0xFF);
  EXPECT_EQ(read(), 0x3F);
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_idle);
  EXPECT_EQ(dsp->hle_output_written, 0);
  advance(1000);
  EXPECT_EQ(status(), kStatusRqm | kStatusDrc);
}

TEST_F(Dsp1Hle, UnsupportedCommandStopsTheModeWithAReport) {
  advance(10);
  const uint64_t master = dsp->last_master;
  testing::internal::CaptureStderr();
  write(0x01);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "[dsp1-host] master=" + std::to_string(master) +
                      " W=01 sr=84 phase=0 command=00 input_byte=0 output_byte=0\n"
                      "[dsp1] HLE stopped on unsupported or invalid command 01; provide DSP-1 firmware to continue\n");
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_stopped);
  EXPECT_EQ(dsp->hle_stop_command, 0x01);
  EXPECT_EQ(status(), kStatusDrc);
  // Stopped for good: reads give 0, writes do nothing, time raises nothing.
  write(0x00);
  write_word(0x4000);
  advance(1000);
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(status(), kStatusDrc);
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_stopped);
  // A reset starts over.
  dsp1_reset(dsp.get());
  EXPECT_EQ(status(), kStatusRqm | kStatusDrc);
  EXPECT_EQ(command(0x20, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2001});
}

TEST_F(Dsp1Hle, StopCatchesACountdownLeftFromBefore) {
  // The host sends a command byte while the last output's 3 cycles still run.
  command(0x00, {0x4000, 0x4000}, 1);
  ASSERT_EQ(dsp->hle_busy, 3u);
  dsp1_sync(dsp.get(), dsp->last_master + 1);  // a moment later, still counting
  ASSERT_NE(dsp->hle_busy, 0u);
  testing::internal::CaptureStderr();
  write(0x55);
  testing::internal::GetCapturedStderr();
  advance(100);
  EXPECT_EQ(status(), kStatusDrc);
}

TEST_F(Dsp1Hle, StopReportShowsTheLastThirtyTwoAccessesOldestFirst) {
  for (int i = 0; i < 10; ++i) command(0x00, {static_cast<uint16_t>(i), 0x4000}, 1);  // 70 accesses
  testing::internal::CaptureStderr();
  write(0x03);
  const std::string said = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t start = 0, end = 0; (end = said.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(said.substr(start, end - start));
  ASSERT_EQ(lines.size(), 33u);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(lines[i].rfind("[dsp1-host] master=", 0), 0u) << lines[i];
  // Seven accesses a command: the oldest shown is command 5's last input byte.
  EXPECT_NE(lines[0].find(" W=40 sr=90 phase=1 command=00 input_byte=3 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[31].find(" W=03 "), std::string::npos) << lines[31];
  EXPECT_EQ(lines[32], "[dsp1] HLE stopped on unsupported or invalid command 03; provide DSP-1 firmware to continue");
  EXPECT_EQ(dsp->host_trace_count, 71u);
}

TEST_F(Dsp1Hle, TraceRecordsWritesBeforeAndReadsAfterTheirEffect) {
  write(0x00);
  const Dsp1HostTraceEntry& w = dsp->host_trace[0];
  EXPECT_EQ(w.write, 1);
  EXPECT_EQ(w.value, 0x00);
  EXPECT_EQ(w.status, 0x84);  // rqm and drc before the command byte
  EXPECT_EQ(w.phase, dsp1_phase_idle);
  write_word(0x4000);
  write_word(0x4000);
  read();
  const Dsp1HostTraceEntry& r = dsp->host_trace[5];
  EXPECT_EQ(r.write, 0);
  EXPECT_EQ(r.status, 0x90);  // rqm, and drs after the first byte
  EXPECT_EQ(r.phase, dsp1_phase_output);
  EXPECT_EQ(r.command, 0x00);
  EXPECT_EQ(r.input_bytes, 4);
  EXPECT_EQ(r.output_bytes, 1);
  EXPECT_EQ(dsp->host_trace_count, 6u);
}

TEST_F(Dsp1Hle, FailingComputationsStopTheMode) {
  struct Case {
    uint8_t command;
    std::vector<uint16_t> input;
  };
  const Case cases[] = {
      {0x06, {1, 2, 3}},                             // before any $02
      {0x0A, {0}},                                   // the same
      {0x28, {0x8000, 0, 0}},                        // outside the square-root table
      {0x02, {0, 0, 0, 0, 0x100, 0, 0x3801}},        // zenith out of range
  };
  for (const Case& c : cases) {
    dsp1_reset(dsp.get());
    testing::internal::CaptureStderr();
    command(c.command, c.input, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    char expected[32];
    std::snprintf(expected, sizeof expected, "command %02x;", c.command);
    EXPECT_NE(said.find(expected), std::string::npos) << said;
    EXPECT_EQ(dsp->hle_phase, dsp1_phase_stopped);
    EXPECT_EQ(dsp->hle_stop_command, c.command);
  }
}

TEST_F(Dsp1Hle, ResetClearsTheModeStateButKeepsCountersAndTrace) {
  command(0x02, kTiltedView, 4);
  ASSERT_EQ(dsp->projection.valid, 1);
  ASSERT_EQ(dsp->hle_saved_params[6], 0x2000);
  write(0x10);
  dsp1_reset(dsp.get());
  EXPECT_EQ(dsp->projection.valid, 0);
  EXPECT_EQ(dsp->hle_saved_params[6], 0);
  EXPECT_EQ(dsp->hle_phase, dsp1_phase_idle);
  EXPECT_EQ(dsp->hle_command, 0);
  EXPECT_EQ(dsp->hle_accessed, 0);
  EXPECT_EQ(status(), kStatusRqm | kStatusDrc);
  EXPECT_EQ(dsp->command_histogram[0x02], 1u);
  EXPECT_EQ(dsp->host_trace_count, 24u);
  EXPECT_EQ(dsp->hle_mode, 1u);
}
