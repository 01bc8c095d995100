// The CPU-to-APU port queue, its time base, and apu_run_until.

#include <gtest/gtest.h>

#include "audio/apu.h"
#include "audio/audio_stats.h"
#include "audio/sdsp.h"
#include "tests/audio/apu_test_util.h"

namespace {

// Runs single clocks until port_in[port] equals value; returns the cycle
// count at the start of the clock that applied it, or -1.
int64_t clock_of_change(Apu* a, int port, uint8_t value, int limit) {
  for (int i = 0; i < limit; ++i) {
    const uint64_t at = a->cycle_count;
    apu_cycle(a);
    if (a->port_in[port] == value) return static_cast<int64_t>(at);
  }
  return -1;
}

TEST(ApuPortQueue, NothingRunsBeforeTheFirstWrite) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  EXPECT_TRUE(apu_run_until(a, 0, kApuSyncBudget));
  EXPECT_TRUE(apu_run_until(a, 123456789, kApuSyncBudget));
  EXPECT_TRUE(apu_run_until(a, ~uint64_t{0}, 0));
  EXPECT_EQ(a->cycle_count, 0u);
}

TEST(ApuPortQueue, FirstWriteAppliesOnTheNextClockWhateverItsTime) {
  for (uint64_t t : {uint64_t{0}, uint64_t{5000}, uint64_t{17088} * 1000000}) {
    ApuPtr apu = make_quiet_apu();
    Apu* a = apu.get();
    apu_run_cycles(a, 37);  // the flush ran the APU before any write
    ASSERT_TRUE(apu_queue_port_write(a, 2, 0x5A, t));
    EXPECT_EQ(a->time_based, 1);
    EXPECT_EQ(a->caller_base, t);
    EXPECT_EQ(a->apu_base, 37u);
    EXPECT_EQ(a->port_queue[0].time, 37u);
    EXPECT_EQ(a->port_in[2], 0);
    apu_cycle(a);
    EXPECT_EQ(a->port_in[2], 0x5A);
    EXPECT_EQ(apu_queue_pending(a), 0u);
  }
}

TEST(ApuPortQueue, WritesKeepTheirGuestSpacing) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  const uint64_t t = 17088ull * 70000;  // beyond 32 bits of APU time
  ASSERT_TRUE(apu_queue_port_write(a, 0, 1, t));
  ASSERT_TRUE(apu_queue_port_write(a, 0, 2, t + 100));
  ASSERT_TRUE(apu_queue_port_write(a, 0, 3, t + 100 + 17088));
  EXPECT_EQ(clock_of_change(a, 0, 1, 10), 0);
  EXPECT_EQ(clock_of_change(a, 0, 2, 1000), 100);
  EXPECT_EQ(clock_of_change(a, 0, 3, 20000), 100 + 17088);
}

TEST(ApuPortQueue, SameTimeWritesLandInOneClockInQueueOrder) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  ASSERT_TRUE(apu_queue_port_write(a, 0, 0x00, 10));
  apu_cycle(a);
  // A 16-bit port write: high byte to port 1 first, then port 0, same time.
  ASSERT_TRUE(apu_queue_port_write(a, 1, 0x12, 20));
  ASSERT_TRUE(apu_queue_port_write(a, 0, 0x34, 20));
  for (int i = 0; i < 9; ++i) apu_cycle(a);  // clocks 1-9
  EXPECT_EQ(a->port_in[1], 0);
  const uint64_t events = audio_recorder.event_count;
  apu_cycle(a);  // clock 10
  EXPECT_EQ(a->port_in[1], 0x12);
  EXPECT_EQ(a->port_in[0], 0x34);
  ASSERT_EQ(audio_recorder.event_count, events + 2);
  const AudioEvent& first = audio_event_ring[events & (kAudioEventRingSize - 1)];
  const AudioEvent& second = audio_event_ring[(events + 1) & (kAudioEventRingSize - 1)];
  EXPECT_EQ(first.kind, kAudioEventPortApplied);
  EXPECT_EQ(first.port_or_reg, 1);
  EXPECT_EQ(second.port_or_reg, 0);
}

TEST(ApuPortQueue, WriteIsVisibleToTheInstructionStartingOnItsClock) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  // MOV A,$F4 ; MOV $F5,A ; STOP
  load_program(a, 0x0200, {0xE4, 0xF4, 0xC4, 0xF5, 0xFF});
  ASSERT_TRUE(apu_queue_port_write(a, 0, 0x99, 0));
  apu_cycle(a);
  EXPECT_EQ(a->spc->a, 0x99);
}

TEST(ApuPortQueue, FlushAheadRebasesTheNextWrite) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  ASSERT_TRUE(apu_queue_port_write(a, 0, 1, 1000));  // base: 1000 -> 0
  ASSERT_TRUE(apu_run_until(a, 1000, kApuSyncBudget));
  EXPECT_EQ(a->cycle_count, 1u);  // the due write needed one clock
  apu_run_cycles(a, 5000);        // the interpreter's flush runs ahead
  // Guest time 1200 maps to 200, behind the APU at 5001: re-based.
  ASSERT_TRUE(apu_queue_port_write(a, 0, 2, 1200));
  EXPECT_EQ(a->caller_base, 1200u);
  EXPECT_EQ(a->apu_base, 5001u);
  ASSERT_TRUE(apu_queue_port_write(a, 0, 3, 1250));
  EXPECT_EQ(clock_of_change(a, 0, 2, 10), 5001);
  EXPECT_EQ(clock_of_change(a, 0, 3, 100), 5051);
  // A read at a guest time the flush already passed runs nothing.
  const uint64_t before = a->cycle_count;
  EXPECT_TRUE(apu_run_until(a, 1240, kApuSyncBudget));
  EXPECT_EQ(a->cycle_count, before);
}

TEST(ApuPortQueue, CallerTimeGoingBackwardsRebases) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  ASSERT_TRUE(apu_queue_port_write(a, 0, 1, 50000));
  ASSERT_TRUE(apu_run_until(a, 50010, kApuSyncBudget));
  EXPECT_EQ(a->cycle_count, 10u);
  ASSERT_TRUE(apu_queue_port_write(a, 1, 7, 300));  // e.g. a new run's clock
  EXPECT_EQ(a->caller_base, 300u);
  EXPECT_EQ(a->apu_base, 10u);
  EXPECT_EQ(a->port_queue[1].time, 10u);
  ASSERT_TRUE(apu_run_until(a, 300, kApuSyncBudget));
  EXPECT_EQ(a->port_in[1], 7);
  // A read stamped before the time base returns at once.
  const uint64_t before = a->cycle_count;
  EXPECT_TRUE(apu_run_until(a, 299, kApuSyncBudget));
  EXPECT_EQ(a->cycle_count, before);
}

TEST(ApuPortQueue, QueuedTimesNeverDecrease) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  ASSERT_TRUE(apu_queue_port_write(a, 0, 1, 1000));
  ASSERT_TRUE(apu_queue_port_write(a, 0, 2, 1500));  // APU time 500
  // Backwards in caller time: re-based onto the APU's present (0), but still
  // placed after the previous write.
  ASSERT_TRUE(apu_queue_port_write(a, 0, 3, 900));
  EXPECT_EQ(a->port_queue[2].time, 500u);
  EXPECT_EQ(a->last_queued_time, 500u);
}

TEST(ApuPortQueue, ReadReturnsOnlyAfterEveryQueuedWriteLanded) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  ASSERT_TRUE(apu_queue_port_write(a, 0, 0x11, 100));
  ASSERT_TRUE(apu_queue_port_write(a, 3, 0x22, 400));  // stamped after the read below
  ASSERT_TRUE(apu_run_until(a, 100, kApuSyncBudget));
  EXPECT_EQ(a->port_in[0], 0x11);
  EXPECT_EQ(a->port_in[3], 0x22);
  EXPECT_EQ(a->cycle_count, 301u);
}

TEST(ApuPortQueue, FullQueueRefusesThenTheWriterStepsClocks) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  const uint64_t t0 = 1000;
  ASSERT_TRUE(apu_queue_port_write(a, 0, 0, t0));  // base: t0 -> APU time 0
  ASSERT_TRUE(apu_run_until(a, t0, kApuSyncBudget));
  for (uint32_t i = 0; i < kApuPortQueueSize; ++i) {
    ASSERT_TRUE(apu_queue_port_write(a, static_cast<uint8_t>(i), static_cast<uint8_t>(i), t0 + 10 + i));
  }
  EXPECT_EQ(apu_queue_pending(a), kApuPortQueueSize);
  const uint32_t write_before = a->queue_write;
  const uint64_t last_before = a->last_queued_time;
  EXPECT_FALSE(apu_queue_port_write(a, 0, 0xEE, t0 + 5000));
  EXPECT_EQ(a->queue_write, write_before);
  EXPECT_EQ(a->last_queued_time, last_before);
  EXPECT_EQ(a->last_caller_time, t0 + 10 + kApuPortQueueSize - 1);
  // The writers' retry loop: one clock at a time until a slot frees up, which
  // is when the oldest write (APU time 10) has been applied.
  int clocks = 0;
  while (!apu_queue_port_write(a, 0, 0xEE, t0 + 5000)) {
    apu_cycle(a);
    ++clocks;
  }
  EXPECT_EQ(clocks, 10);
  EXPECT_EQ(apu_queue_pending(a), kApuPortQueueSize);
  // The queue wraps cleanly: everything lands, in order, the last one last.
  ASSERT_TRUE(apu_run_until(a, t0 + 5000, kApuSyncBudget));
  EXPECT_EQ(apu_queue_pending(a), 0u);
  EXPECT_EQ(a->port_in[0], 0xEE);
  EXPECT_EQ(a->port_in[3], static_cast<uint8_t>(1023));
}

TEST(ApuRunUntil, BudgetBehaviour) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  ASSERT_TRUE(apu_queue_port_write(a, 0, 1, 0));
  ASSERT_TRUE(apu_queue_port_write(a, 0, 2, 500));
  // Budget 0: false while something is left to do.
  EXPECT_FALSE(apu_run_until(a, 1000, 0));
  EXPECT_EQ(a->cycle_count, 0u);
  // A short budget stops exactly where it ran out; the write stays queued.
  EXPECT_FALSE(apu_run_until(a, 1000, 300));
  EXPECT_EQ(a->cycle_count, 300u);
  EXPECT_EQ(a->port_in[0], 1);
  EXPECT_EQ(apu_queue_pending(a), 1u);
  // The rest: 700 clocks, all within the budget.
  EXPECT_TRUE(apu_run_until(a, 1000, 700));
  EXPECT_EQ(a->cycle_count, 1000u);
  EXPECT_EQ(a->port_in[0], 2);
  // Nothing left to do: true even with budget 0.
  EXPECT_TRUE(apu_run_until(a, 1000, 0));
  EXPECT_TRUE(apu_run_until(a, 900, 0));
  // A write due while the goal is already passed takes one clock.
  ASSERT_TRUE(apu_queue_port_write(a, 0, 3, 950));  // behind: re-based to 1000
  EXPECT_FALSE(apu_run_until(a, 950, 0));
  EXPECT_TRUE(apu_run_until(a, 950, 1));
  EXPECT_EQ(a->cycle_count, 1001u);
  EXPECT_EQ(a->port_in[0], 3);
}

TEST(ApuRunUntil, FrameBoundaryReachesTheTargetAndTheDspKeepsPace) {
  ApuPtr apu = make_apu();  // the IPL boot program runs meanwhile
  Apu* a = apu.get();
  const uint64_t frames = 1000000;  // the headless runner's largest run
  const uint64_t start = frames * kApuCyclesPerFrame;
  ASSERT_TRUE(apu_queue_port_write(a, 0, 0, start));
  for (uint64_t f = frames + 1; f <= frames + 3; ++f) {
    ASSERT_TRUE(apu_run_until(a, f * kApuCyclesPerFrame, kApuSyncBudget));
    EXPECT_EQ(a->cycle_count, f * kApuCyclesPerFrame - start);
  }
  // One S-DSP frame on every 32nd clock: 3 x 534 frames.
  EXPECT_EQ(sdsp_output_available(a->dsp), 3u * 534u);
  EXPECT_EQ(a->clock_counter, 3u * kApuCyclesPerFrame);
}

TEST(ApuRunUntil, OverlongSyncTimesOut) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  ASSERT_TRUE(apu_queue_port_write(a, 0, 0, 0));
  EXPECT_FALSE(apu_run_until(a, 5000000000ull, kApuSyncBudget));
  EXPECT_EQ(a->cycle_count, static_cast<uint64_t>(kApuSyncBudget));
}

TEST(ApuPortQueue, ImmediateWriteLandsAtOnce) {
  ApuPtr apu = make_quiet_apu();
  Apu* a = apu.get();
  const uint64_t events = audio_recorder.event_count;
  apu_write_port_now(a, 6, 0x44);  // port 6 is port 2
  EXPECT_EQ(a->port_in[2], 0x44);
  EXPECT_EQ(audio_recorder.event_count, events + 1);
  a->port_out[3] = 0x9A;
  EXPECT_EQ(apu_read_port(a, 7), 0x9A);
}

}  // namespace
