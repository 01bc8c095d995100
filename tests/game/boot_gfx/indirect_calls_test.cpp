// The indirect-call trampolines (the interpreter executes their jump and the
// target) and the copy into the BG3 tilemap image.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/wram.h"
#include "support/game_harness.h"

namespace {

// Entry of the trampoline that jumps through the 24-bit pointer at wram::irq_handler_ptr; the test
// stores a planted target's address there.
constexpr uint32_t via_00d0_pc = 0xC40579;
// Entry of the trampoline that jumps through the 24-bit pointer at wram::far_ptr_53.
constexpr uint32_t via_0053_pc = 0xC61775;
// Entry of the copy: it reads count words from the far pointer at far_ptr_50 and stores them at
// $0816 + Y onward, advancing Y by 2 per word.
constexpr uint32_t copy_pc = 0xC41A57;


class IndirectCalls : public ::testing::Test {
 protected:
  // The first target uses a two-byte LDA, so it decodes as intended only with an 8-bit
  // accumulator. The second uses a three-byte LDA and needs a 16-bit one, so each test enters with
  // the flags its target expects.
  void SetUp() override {
    // Targets without a body: 8-bit and 16-bit code that leaves a mark.
    gm.plant(0xC20000, {0xA9, 0x5A,         // LDA #$5A
                        0x8D, 0x00, 0x03,   // STA $0300
                        0x6B});             // RTL
    // INX shows the index width: X = $00FF becomes $0100 only while the index registers are
    // 16-bit.
    gm.plant(0xC20010, {0xA9, 0x34, 0x12,   // LDA #$1234
                        0x8D, 0x02, 0x03,   // STA $0302
                        0xE8,               // INX
                        0x6B});             // RTL
  }
  // Each test gets a fresh machine, so code planted in SetUp is seen only by that test.
  GameMachine gm;
};

TEST_F(IndirectCalls, JumpThroughIrqHandlerPointerRunsTheTargetInterpreted) {
  // Both widths 8-bit, matching the first target's two-byte LDA #$5A.
  GameCall call = game_call(via_00d0_pc, 1, 1);
  call.wram.w24(wram::irq_handler_ptr, 0xC20000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.r8(0x0300), 0x5A);
  EXPECT_EQ(run.cpu.S, 0x01F0);
  ASSERT_EQ(run.blocks.size(), 1u);  // one block of 6 cycles, then the interpreter
  EXPECT_EQ(run.blocks[0].cycles, 6u);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(IndirectCalls, JumpThroughFarPointer53RunsTheTargetInterpreted) {
  GameCall call = game_call(via_0053_pc, 0, 0);
  // $00FF is chosen so that the target's INX carries into the high byte.
  call.x = 0x00FF;
  call.wram.w24(wram::far_ptr_53, 0xC20010);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(0x0302), 0x1234);
  EXPECT_EQ(run.cpu.X, 0x0100);
  EXPECT_EQ(run.cpu.S, 0x01F0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Words $A000 + 2i at $7F:8000 onwards.
GameCall copy_call(uint8_t m, uint32_t source, uint16_t count, uint16_t y) {
  GameCall call = game_call(copy_pc, m, 0);
  // X is checked unchanged afterwards; the copy indexes its destination with Y only.
  call.x = 0x7777;
  call.y = y;
  call.wram.w24(wram::far_ptr_50, source);
  call.wram.w16(wram::arg_words, count);
  // Source words $A000, $A002, … let each copied word be matched to its source position.
  for (uint32_t i = 0; i < 0x20; ++i) call.wram.w16(0x7F8000 + 2 * i, static_cast<uint16_t>(0xA000 + 2 * i));
  // These two words feed the bank-wrap test: $BEEF at the last word of bank $7F and $CAFE at its
  // first.
  call.wram.w16(0x7FFFFE, 0xBEEF);
  call.wram.w16(0x7F0000, 0xCAFE);
  return call;
}

TEST_F(IndirectCalls, CopiesFourteenWordsOfHudText) {
  // The copy ends with M = 0 whichever width it was entered with.
  for (uint8_t m : {0, 1}) {
    const GameCall call = copy_call(m, 0x7F8000, 14, 0x00E2);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // Destination is $0816 + Y: Y = $E2 puts word 0 at $08F8 and word 13 at $0912.
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(run.r16(0x08F8 + 2 * i), 0xA000 + 2 * i) << "word " << i;
    // The words just before and just after the 14-word run stay zero.
    EXPECT_EQ(run.r16(0x08F6), 0);
    EXPECT_EQ(run.r16(0x0914), 0);
    // Y advances 2 per word: $E2 + 2 × 14 = $FE.
    EXPECT_EQ(run.cpu.Y, 0x00FE);
    EXPECT_EQ(run.r16(wram::arg_words), 0);
    // The pointer's low word advances by the bytes copied: $8000 + 28 = $801C, with the bank byte
    // unchanged.
    EXPECT_EQ(run.r16(wram::far_ptr_50), 0x801C);
    EXPECT_EQ(run.r8(wram::far_ptr_50 + 2), 0x7F);
    // A is left holding the last word copied, $A000 + 2 × 13.
    EXPECT_EQ(run.cpu.A, 0xA000 + 2 * 13);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.X, 0x7777);
    // Each word's pass costs 40 cycles, and the final pass falls through its branch.
    EXPECT_EQ(run.cycles, 3u + 14 * 40 + 13 + 6);  // 13 taken branches back
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));  // a yield mid-copy resumes at $C4:1A59
  }
}

// Only the pointer's low 16 bits advance. From $7F:FFFE the second word comes from $7F:0000, and
// the pointer ends at $FFFE + 4 = $0002 in bank $7F.
TEST_F(IndirectCalls, CopySourceWrapsWithinItsBank) {
  const GameCall call = copy_call(0, 0x7FFFFE, 2, 0x0000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // Y = 0 puts the first word at the destination base $0816.
  EXPECT_EQ(run.r16(0x0816), 0xBEEF);
  EXPECT_EQ(run.r16(0x0818), 0xCAFE);  // $7F:0000, not $80:0000
  EXPECT_EQ(run.r16(wram::far_ptr_50), 0x0002);
  EXPECT_EQ(run.r8(wram::far_ptr_50 + 2), 0x7F);
  EXPECT_TRUE(gm.differential(call));
}

// A count of 1 runs the loop once. Y = $40 writes $0856 and leaves Y at $42.
TEST_F(IndirectCalls, CopyOfOneWord) {
  const GameCall call = copy_call(1, 0x7F8000, 1, 0x0040);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(0x0856), 0xA000);
  EXPECT_EQ(run.cpu.Y, 0x0042);
  EXPECT_EQ(run.r16(wram::arg_words), 0);
  EXPECT_TRUE(gm.differential(call));
}

}  // namespace
