// APU creation and reset state.

#include <gtest/gtest.h>

#include <memory>

#include "audio/apu.h"
#include "audio/spc700.h"

namespace {

// Lets unique_ptr release an Apu through apu_destroy instead of delete, so the APU is torn down
// even when an ASSERT below returns early.
struct ApuDeleter {
  void operator()(Apu* a) const { apu_destroy(a); }
};
using ApuPtr = std::unique_ptr<Apu, ApuDeleter>;

TEST(ApuReset, IplVisibleRamClearedProcessorAtIplEntry) {
  ApuPtr apu(apu_create());
  ASSERT_NE(apu, nullptr);
  ASSERT_NE(apu->spc, nullptr);
  // Dirty everything reset must clear.
  apu->ram[0x1234] = 0x55;
  apu->ram[0xFFFF] = 0x77;
  apu->port_in[2] = 9;
  apu->port_out[1] = 8;
  apu->timers[2].counter = 5;
  apu->time_based = 1;
  apu->queue_write = 3;
  apu->cycle_count = 99;
  // Reset runs on an already-created, deliberately dirtied APU, so the checks below test reset
  // itself rather than creation.
  apu_reset(apu.get());

  EXPECT_EQ(apu->ipl_visible, 1);
  // Vector $FFFE/$FFFF reads $FFC0 (matching pc below); $FFFF shows $FF although RAM there was $77
  // and is now 0, proving the ROM overlay answers.
  EXPECT_EQ(apu_spc_read(apu.get(), 0xFFFE), 0xC0);
  EXPECT_EQ(apu_spc_read(apu.get(), 0xFFFF), 0xFF);
  EXPECT_EQ(apu_spc_read(apu.get(), 0xFFC0), 0xCD);
  // ASSERT stops at the first non-zero byte, reporting one address rather than thousands of
  // failures.
  for (uint32_t a = 0; a < 65536; ++a) ASSERT_EQ(apu->ram[a], 0) << a;
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu->spc->a, 0);
  EXPECT_EQ(apu->spc->x, 0);
  EXPECT_EQ(apu->spc->y, 0);
  EXPECT_EQ(apu->spc->sp, 0);
  EXPECT_EQ(spc700_get_psw(apu->spc), 0);
  EXPECT_EQ(apu->spc->stopped, 0);
  EXPECT_EQ(apu->opcode_countdown, 7);
  EXPECT_EQ(apu->cycle_count, 0u);
  EXPECT_EQ(apu->clock_counter, 0u);
  EXPECT_EQ(apu->queue_read, 0u);
  EXPECT_EQ(apu->queue_write, 0u);
  EXPECT_EQ(apu->time_based, 0);
  EXPECT_EQ(apu->last_queued_time, 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(apu->port_in[i], 0);
    EXPECT_EQ(apu->port_out[i], 0);
  }
  for (const ApuTimer& t : apu->timers) {
    EXPECT_EQ(t.prescaler, 0);
    EXPECT_EQ(t.divider, 0);
    EXPECT_EQ(t.target, 0);
    EXPECT_EQ(t.counter, 0);
    EXPECT_EQ(t.enabled, 0);
  }
}

}  // namespace
