// The vblank job queue: appending jobs to the ring, refusing them when it is
// full, emptying it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/wram.h"
#include "support/game_harness.h"

namespace {

// Entry addresses of the two routines under test: the one that appends a job to the vblank ring
// and the one that resets it.
constexpr uint32_t schedule_pc = 0xC62514;
constexpr uint32_t reset_pc = 0xC62564;


// A job with recognisable bytes: function $C5:51F3, argument $7E:1234,
// words $4000 and $0200; the ring's bytes all $EE.
GameCall schedule_call(uint16_t read, uint16_t write) {
  // Read and write are byte offsets into the ring. Filling the ring with $EE lets the tests catch
  // any byte the routine writes outside the expected entry.
  GameCall call = game_call(schedule_pc, 1, 0);
  call.a = 0x1111;
  call.x = 0x2468;
  call.y = 0x9999;
  call.wram.w24(wram::far_ptr_50, 0xC551F3);
  call.wram.w24(wram::far_ptr_53, 0x7E1234);
  call.wram.w16(wram::arg_words, 0x4000);
  call.wram.w16(wram::arg_words + 2, 0x0200);
  call.wram.w16(wram::vblank_queue_read, read);
  call.wram.w16(wram::vblank_queue_write, write);
  call.wram.fill(wram::vblank_queue, wram::vblank_queue_size, 0xEE);
  return call;
}

class VblankQueue : public ::testing::Test {
 protected:
  GameMachine gm;
};

// Each entry is 10 bytes, so next is write + 10, wrapping to zero at $0140: LastEntryWraps goes
// from $0136 to $0000.
struct StoreCase {
  const char* name;
  uint16_t read;
  uint16_t write;
  uint16_t next;  // the write offset after the job
};

class VblankStore : public VblankQueue, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(VblankStore, WritesTheWholeEntryThenMovesTheWriteOffset) {
  const StoreCase& c = GetParam();
  const GameCall call = schedule_call(c.read, c.write);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const uint32_t entry = wram::vblank_queue + c.write;
  // The entry holds the function pointer's three bytes, low byte first, then the argument
  // pointer's three bytes, then the two words in little-endian order.
  const uint8_t expected[10] = {0xF3, 0x51, 0xC5, 0x34, 0x12, 0x7E, 0x00, 0x40, 0x00, 0x02};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(run.r8(entry + i), expected[i]) << "entry byte " << i;
  // Every byte outside the new entry must still be $EE, so the store must not spill past its 10
  // bytes, even at the wrapping slot.
  for (uint32_t a = wram::vblank_queue; a < wram::vblank_queue + wram::vblank_queue_size; ++a) {
    if (a < entry || a >= entry + 10) {
      EXPECT_EQ(run.r8(a), 0xEE) << std::hex << a;
    }
  }
  EXPECT_EQ(run.r16(wram::vblank_queue_write), c.next);
  EXPECT_EQ(run.r16(wram::vblank_queue_read), c.read);
  EXPECT_EQ(run.r16(wram::vblank_jobs_dropped), 0);
  // The routine leaves the new write offset in both A and Y and keeps X, which later code may rely
  // on.
  EXPECT_EQ(run.cpu.A, c.next);
  EXPECT_EQ(run.cpu.Y, c.next);
  EXPECT_EQ(run.cpu.X, 0x2468);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// ReadAheadOfWrite shows that a read offset ahead of the write offset does not block a store whose
// next offset ($001E) does not reach it ($0136).
INSTANTIATE_TEST_SUITE_P(Cases, VblankStore,
                         ::testing::Values(StoreCase{"EmptyRing", 0x0000, 0x0000, 0x000A},
                                           StoreCase{"LastEntryWraps", 0x0014, 0x0136, 0x0000},
                                           StoreCase{"ReadAheadOfWrite", 0x0136, 0x0014, 0x001E}),
                         [](const ::testing::TestParamInfo<StoreCase>& p) { return std::string(p.param.name); });

// A job is refused when the write offset after it would equal the read offset. One slot therefore
// always stays empty, and at most 31 jobs can be pending.
struct RefuseCase {
  const char* name;
  uint16_t read;
  uint16_t write;
  uint16_t dropped_before;
};

class VblankRefuse : public VblankQueue, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(VblankRefuse, CountsTheJobAndChangesNothingElse) {
  const RefuseCase& c = GetParam();
  GameCall call = schedule_call(c.read, c.write);
  call.wram.w16(wram::vblank_jobs_dropped, c.dropped_before);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t a = wram::vblank_queue; a < wram::vblank_queue + wram::vblank_queue_size; ++a)
    ASSERT_EQ(run.r8(a), 0xEE) << std::hex << a;
  // The dropped counter is 16 bits, so CountWraps, which starts at $FFFF, expects $0000.
  EXPECT_EQ(run.r16(wram::vblank_jobs_dropped), static_cast<uint16_t>(c.dropped_before + 1));
  EXPECT_EQ(run.r16(wram::vblank_queue_write), c.write);
  EXPECT_EQ(run.cpu.Y, 0x9999);  // Y as it was
  EXPECT_EQ(run.cpu.X, 0x2468);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// In each case write + 10, wrapped at $0140, lands on read: $0136 goes to $0000, $0000 to $000A,
// and $0028 to $0032.
INSTANTIATE_TEST_SUITE_P(Cases, VblankRefuse,
                         ::testing::Values(RefuseCase{"ThirtyOnePending", 0x0000, 0x0136, 0},
                                           RefuseCase{"WrapMeetsRead", 0x000A, 0x0000, 7},
                                           RefuseCase{"CountWraps", 0x0032, 0x0028, 0xFFFF}),
                         [](const ::testing::TestParamInfo<RefuseCase>& p) { return std::string(p.param.name); });

TEST_F(VblankQueue, AcceptedJobCosts126Cycles) {
  // The 126 cycles are the sum of the routine's blocks for one accepted job stored into an empty
  // ring.
  EXPECT_EQ(gm.run_body(schedule_call(0, 0)).cycles, 24u + 1 + 7 + 83 + 11);
}

// Reset zeroes only the read and write offsets. The dropped count, the ring's bytes and A, X and Y
// are left as they were, at a cost of 19 cycles.
TEST_F(VblankQueue, ResetEmptiesTheRingAndKeepsTheRest) {
  GameCall call = game_call(reset_pc, 0, 0);
  call.a = 0x1234;
  call.x = 0x5678;
  call.y = 0x9ABC;
  call.wram.w16(wram::vblank_queue_read, 0x0050);
  call.wram.w16(wram::vblank_queue_write, 0x00A0);
  call.wram.w16(wram::vblank_jobs_dropped, 3);
  call.wram.fill(wram::vblank_queue, wram::vblank_queue_size, 0x77);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::vblank_queue_read), 0);
  EXPECT_EQ(run.r16(wram::vblank_queue_write), 0);
  EXPECT_EQ(run.r16(wram::vblank_jobs_dropped), 3);
  EXPECT_EQ(run.r8(wram::vblank_queue + 0x50), 0x77);
  EXPECT_EQ(run.cpu.A, 0x1234);
  EXPECT_EQ(run.cpu.X, 0x5678);
  EXPECT_EQ(run.cpu.Y, 0x9ABC);
  EXPECT_EQ(run.cycles, 19u);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

}  // namespace
