// The DSP-1 with a program: the host ports as the S-CPU sees them, clocking
// against the master clock, running without firmware, and the timing trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dsp1_test_support.h"

namespace {

using upd::Op;

// Echoes each byte the host writes, plus one, in 8-bit transfers.
Dsp1Ptr make_echo_chip() {
  return dsp1_make_with_program({
      upd::ld(0x0400, 7),               // 0: drc := 1
      upd::ld(0x0000, 6),               // 1: request the host's byte
      upd::jp(0x0BE, 2),                // 2: wait for it
      upd::op(Op{.src = 9, .dst = 1}),  // 3: a := dr
      upd::op(Op{.alu = 9}),            // 4: a := a + 1
      upd::op(Op{.src = 1, .dst = 6}),  // 5: dr := a, request the host's read
      upd::jp(0x0BE, 6),                // 6: wait for it
      upd::jp(0x100, 1),                // 7: next byte
  });
}

}  // namespace

TEST(Dsp1Chip, ProgramAnswersTheHostThroughTheDataRegister) {
  Dsp1Ptr dsp = make_echo_chip();
  uint64_t now = 0;
  for (uint8_t value : {0x41, 0xFF, 0x10}) {
    dsp1_sync(dsp.get(), now += 100);
    ASSERT_EQ(dsp1_status_high(dsp.get()), kStatusRqm | kStatusDrc);
    dsp1_write(dsp.get(), 0, value);
    EXPECT_EQ(dsp1_status_high(dsp.get()) & kStatusRqm, 0);
    dsp1_sync(dsp.get(), now += 100);
    EXPECT_EQ(dsp1_status_high(dsp.get()) & kStatusRqm, kStatusRqm);
    EXPECT_EQ(dsp1_read(dsp.get(), 0), static_cast<uint8_t>(value + 1));
    EXPECT_EQ(dsp1_status_high(dsp.get()) & kStatusRqm, 0) << "reading clears rqm in 8-bit mode";
  }
  // A write counts as a command byte only while the chip requested it.
  EXPECT_EQ(dsp->command_histogram[0x41], 1u);
  EXPECT_EQ(dsp->command_histogram[0xFF], 1u);
  EXPECT_EQ(dsp->command_histogram[0x10], 1u);
  EXPECT_EQ(dsp->host_writes, 3u);
  dsp1_write(dsp.get(), 0, 0x41);  // the chip has not asked for it yet
  EXPECT_EQ(dsp->command_histogram[0x41], 1u);
  EXPECT_EQ(dsp->host_writes, 4u);
}

TEST(Dsp1Chip, SixteenBitTransfersGoLowByteFirst) {
  Dsp1Ptr dsp = dsp1_make_with_program({});
  dsp->drc = 0;
  dsp->rqm = 1;
  dsp1_write(dsp.get(), 0, 0x34);
  EXPECT_EQ(dsp->dr & 0xFF, 0x34);
  EXPECT_EQ(dsp->rqm, 1) << "the first byte keeps the request";
  EXPECT_EQ(dsp1_status_high(dsp.get()), kStatusRqm | kStatusDrs);
  dsp1_write(dsp.get(), 0, 0x12);
  EXPECT_EQ(dsp->dr, 0x1234);
  EXPECT_EQ(dsp->rqm, 0);
  EXPECT_EQ(dsp->drs, 0);

  dsp->dr = 0xBEEF;
  dsp->rqm = 1;
  EXPECT_EQ(dsp1_read(dsp.get(), 0), 0xEF);
  EXPECT_EQ(dsp->rqm, 1);
  EXPECT_EQ(dsp->drs, 1);
  EXPECT_EQ(dsp1_read(dsp.get(), 0), 0xBE);
  EXPECT_EQ(dsp->rqm, 0);
  EXPECT_EQ(dsp->drs, 0);
  EXPECT_EQ(dsp->host_reads, 3u);  // one status read and two data reads
}

TEST(Dsp1Chip, StatusWritesAndNullRecords) {
  Dsp1Ptr dsp = make_echo_chip();
  dsp1_sync(dsp.get(), 1000);
  const uint16_t before = upd7725_status_word(dsp.get());
  dsp1_write(dsp.get(), 1, 0x00);
  EXPECT_EQ(upd7725_status_word(dsp.get()), before);
  EXPECT_EQ(dsp1_read(nullptr, 0), 0);
  EXPECT_EQ(dsp1_read(nullptr, 1), 0);
  dsp1_write(nullptr, 0, 1);
  dsp1_sync(nullptr, 1000);
  dsp1_reset(nullptr);
  EXPECT_EQ(dsp1_load_firmware(nullptr, nullptr), 0);
}

TEST(Dsp1Chip, OneSecondOfMasterClockIsOneSecondOfDspCycles) {
  Dsp1Ptr dsp = dsp1_make_with_program({});
  dsp1_sync(dsp.get(), 21477272);
  EXPECT_EQ(dsp->dsp_cycles, 7600000u);
  EXPECT_EQ(dsp->clock_remainder, 0u);
  EXPECT_EQ(dsp->pending_cycles, 0);
}

TEST(Dsp1Chip, ConversionRemainderCarriesOver) {
  // Many short synchronisations add up to exactly what one long one gives.
  Dsp1Ptr dsp = dsp1_make_with_program({});
  uint64_t now = 0;
  for (int i = 0; i < 1000; ++i) dsp1_sync(dsp.get(), now += 7);
  EXPECT_EQ(dsp->dsp_cycles, uint64_t{7000} * 7600000 / 21477272);
  EXPECT_EQ(dsp->clock_remainder, uint64_t{7000} * 7600000 % 21477272);
  EXPECT_EQ(dsp->last_master, 7000u);
}

TEST(Dsp1Chip, AClockThatGoesBackIsNotCountedTwice) {
  Dsp1Ptr dsp = dsp1_make_with_program({});
  dsp1_sync(dsp.get(), 100000);
  const uint64_t cycles = dsp->dsp_cycles;
  dsp1_sync(dsp.get(), 60000);  // an earlier time (a caller with an older clock)
  EXPECT_EQ(dsp->last_master, 100000u);
  dsp1_sync(dsp.get(), 100000);
  EXPECT_EQ(dsp->dsp_cycles, cycles);
  dsp1_sync(dsp.get(), 100000 + dsp1_master_for_cycles(10));
  EXPECT_GE(dsp->dsp_cycles, cycles + 10);
  EXPECT_LE(dsp->dsp_cycles, cycles + 11);
}

TEST(Dsp1Chip, SyncDoesNotReenter) {
  Dsp1Ptr dsp = dsp1_make_with_program({});
  dsp->in_sync = 1;
  dsp1_sync(dsp.get(), 100000);
  EXPECT_EQ(dsp->dsp_cycles, 0u);
  EXPECT_EQ(dsp->last_master, 0u);
}

TEST(Dsp1Chip, WithoutFirmwareTheChipSaysSoOncePerRecord) {
  const std::string message =
      "[dsp1] firmware missing; DSP-1 will not execute. Set QUORIX_DSP1_ROM or place dsp1b.rom/dsp1.rom "
      "nearby.\n";
  Dsp1Ptr first = dsp1_make_bare();
  ASSERT_EQ(first->hle_mode, 0u);
  testing::internal::CaptureStderr();
  dsp1_sync(first.get(), 10000);
  dsp1_sync(first.get(), 20000);
  Dsp1Ptr second = dsp1_make_bare();
  dsp1_sync(second.get(), 10000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message + message);
  EXPECT_EQ(first->pending_cycles, 0);
  EXPECT_EQ(first->dsp_cycles, 0u);
  EXPECT_EQ(first->missing_warned, 2u);
}

TEST(Dsp1Chip, TimingTraceLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("QUORIX_DSP1_TIMING_TRACE", "1", 1);
        Dsp1Ptr dsp = dsp1_make_with_program({
            upd::ld(0x0400, 7),               // 0: 8-bit data register
            upd::ld(0x0000, 6),               // 1: request the command byte
            upd::jp(0x0BE, 2),                // 2: wait for it
            upd::ld(0x0000, 7),               // 3: 16-bit data register
            upd::op(Op{.src = 8}),            // 4: take dr, request the first word
            upd::jp(0x0BE, 5),                // 5: wait
            upd::op(Op{.src = 8}),            // 6: request the second word
            upd::jp(0x0BE, 7),                // 7: wait
            upd::op(Op{.src = 8}),            // 8: done
            upd::jp(0x100, 9),                // 9: stay
        });
        uint64_t now = 0;
        dsp1_sync(dsp.get(), now += 100);
        dsp1_write(dsp.get(), 0, 0x10);
        dsp1_sync(dsp.get(), now += 100);
        dsp1_write(dsp.get(), 0, 0x00);
        dsp1_write(dsp.get(), 0, 0x40);
        dsp1_sync(dsp.get(), now += 100);
        dsp1_write(dsp.get(), 0, 0x01);
        dsp1_write(dsp.get(), 0, 0x00);
        dsp1_sync(dsp.get(), now += 100);
        std::exit(dsp1_timing_trace_enabled() ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "\\[dsp1-timing\\] command=10 stage=1 dsp_cycles=3\n"
      "\\[dsp1-timing\\] command=10 stage=2 dsp_cycles=2\n"
      "\\[dsp1-timing\\] command=10 stage=3 dsp_cycles=2\n"
      "\\[dsp1-compute\\] command=10 input=4000,0001 dsp_cycles=2\n$");
}

TEST(Dsp1Chip, TimingTraceIsOffUnlessTheVariableStartsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* value : {"0", "", "true", "yes1"}) {
    EXPECT_EXIT(
        {
          setenv("QUORIX_DSP1_TIMING_TRACE", value, 1);
          std::exit(dsp1_timing_trace_enabled() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "")
        << value;
  }
  EXPECT_EXIT(
      {
        setenv("QUORIX_DSP1_TIMING_TRACE", "1x", 1);
        std::exit(dsp1_timing_trace_enabled() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
