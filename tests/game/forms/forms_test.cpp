// The recompiler's control forms and addressing modes, each from a small
// source: its blocks and charges, the interpreter against the body, and a
// yield at every block head finished by the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "seams/test_seams.h"
#include "game/forms/forms_routines.h"
#include "support/game_blocks.h"
#include "support/game_harness.h"

namespace {


// The blocks of a body of the forms' image, by pc24.
std::vector<GameBlock> blocks_of(const std::string& routine) { return made_blocks(routine, forms_recomp_image); }

class Forms : public ::testing::Test {
 protected:
  GameMachine gm{forms_recomp_image};

  uint32_t at(const char* label) { return gm.symbol(label); }

  // The state most cases start from: DB $7E, a few marked cells.
  GameCall call(const char* label, uint8_t m = 0, uint8_t xf = 0) {
    GameCall c = game_call(at(label), m, xf);
    c.db = 0x7E;
    for (uint32_t i = 0; i < 0x40; ++i) c.wram.w8(0x0010 + i, static_cast<uint8_t>(0x31 + 7 * i));
    return c;
  }

  void check(const GameCall& c) {
    EXPECT_TRUE(gm.differential(c));
    EXPECT_TRUE(gm.yield_at_every_block(c));
  }
};

// ---- block charges counted by hand by the routine form's rules ----

TEST_F(Forms, HandCountedCharges) {
  EXPECT_EQ(blocks_of("ex_push_call_pull_TK_M1X0"),
            (std::vector<GameBlock>{{0xC10000, 18}, {0xC1000A, 29}}));
  EXPECT_EQ(blocks_of("ex_failure_tail_TK_M0X0"), (std::vector<GameBlock>{{0xC1001A, 16}}));
  EXPECT_EQ(blocks_of("ex_inc_dp_TK_M0X0"), (std::vector<GameBlock>{{0xC10020, 13}}));
  EXPECT_EQ(blocks_of("ex_interrupt_TK_M0X0"),
            (std::vector<GameBlock>{{0xC10023, 23}, {0xC1002B, 37}}));
}

TEST_F(Forms, HandCountedBlocksRun) {
  GameCall pushes = call("ex_push_call_pull_TK", 1, 0);
  pushes.x = 0xABCD;
  const GameRun run = gm.run_body(pushes);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cycles, 18u + 6 + 29);  // with the lone RTL between
  EXPECT_EQ(run.cpu.X, 0xABCD);
  EXPECT_EQ(run.cpu.DB, 0);
  EXPECT_EQ(run.cpu.A, 0x0000);
  check(pushes);

  // 16: the failure tail reached by a tail jump with X pushed.
  GameCall fails = call("ex_failure_TK");
  fails.x = 0x4444;
  const GameRun failed = gm.run_body(fails);
  ASSERT_TRUE(failed.ok) << failed.failure;
  EXPECT_EQ(failed.cycles, 7u + 16);
  EXPECT_EQ(failed.cpu.Y, 0x1C40);
  EXPECT_EQ(failed.cpu.C, 1);
  EXPECT_EQ(failed.cpu.S, 0x01F0);
  ASSERT_EQ(failed.blocks.size(), 2u);
  EXPECT_EQ(failed.blocks[1].routine, "ex_failure_tail_TK_M0X0");
  check(fails);

  // 13, and 14 while the low byte of D is not 0.
  GameCall incs = call("ex_inc_dp_TK");
  EXPECT_EQ(gm.run_body(incs).cycles, 13u);
  incs.d = 0x0001;
  EXPECT_EQ(gm.run_body(incs).cycles, 14u);
  incs.d = 0x0100;
  EXPECT_EQ(gm.run_body(incs).cycles, 13u);
  check(incs);

  // 37: the end of an interrupt handler, RTI without a return check.
  GameCall irq = call("ex_interrupt_TK");
  irq.interrupt = true;
  irq.a = 0x1111;
  irq.x = 0x2222;
  irq.y = 0x3333;
  irq.db = 0x7E;
  irq.wram.w16(0x0300, 0x00FF);
  const GameRun handled = gm.run_body(irq);
  ASSERT_TRUE(handled.ok) << handled.failure;
  EXPECT_EQ(handled.cycles, 23u + 6 + 37);
  EXPECT_EQ(handled.r16(0x0300), 0x0100);
  EXPECT_EQ(handled.cpu.A, 0x1111);
  EXPECT_EQ(handled.cpu.DB, 0x7E);
  EXPECT_EQ(handled.cpu.S, 0x01F0);
  check(irq);
}

// ---- branches and jumps inside a routine ----

TEST_F(Forms, BranchesOnEveryCondition) {
  const uint16_t inputs[][2] = {{0x0000, 0x0000}, {0x7FFF, 0x0001}, {0x8000, 0x8000}, {0x1234, 0xEDCC},
                                {0xFFFF, 0x0001}, {0x4000, 0x4000}};
  for (const auto& in : inputs) {
    GameCall c = call("ex_branches_TK");
    c.wram.w16(0x0040, in[0]);
    c.wram.w16(0x0042, in[1]);
    c.wram.w16(0x0044, 3);  // passes of the loop at the end
    const GameRun run = gm.run_body(c);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r8(0x0300), in[0] == 0 ? 1 : 0);
    EXPECT_EQ(run.r8(0x0304), in[0] >= 0x8000 ? 1 : 0);
    EXPECT_EQ(run.r8(0x0310), 0);  // after BRL: never
    EXPECT_EQ(run.r8(0x0312), 0);  // after JMP: never
    check(c);
  }
}

// ---- calls ----

TEST_F(Forms, CallsToBodiesToTheInterpreterAndByVariant) {
  GameCall c = call("ex_calls_TK");
  c.db = 0x00;
  const GameRun run = gm.run_body(c);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t cell = 0x0300; cell <= 0x0308; cell += 2) EXPECT_EQ(run.r16(cell), 1) << std::hex << cell;
  EXPECT_EQ(run.r16(0x030A), 0x0002);  // once 8-bit, once 16-bit
  std::vector<std::string> bodies;
  for (const BlockVisit& b : run.blocks)
    if (bodies.empty() || bodies.back() != b.routine) bodies.push_back(b.routine);
  // The row without a body and the code without a row ran on the interpreter.
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "ex_two_variants_TK_M1X0"), 1);
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "ex_two_variants_TK_M0X0"), 1);
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "ex_near_callee_TK_M0X0"), 1);
  check(c);
}

TEST_F(Forms, CalleeLeavingByItsCallersReturnAddressEndsTheCallerToo) {
  const GameCall c = call("ex_unwind_caller_TK");
  const GameRun run = gm.run_body(c);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.r16(0x0300), 0);  // the caller's INC after the call never ran
  EXPECT_EQ(run.cpu.S, 0x01F0);
  check(c);
}

// ---- tail jumps ----

TEST_F(Forms, TailJumps) {
  for (const char* label : {"ex_tail_body_TK", "ex_tail_interp_TK", "ex_tail_forced_TK"}) {
    const GameCall c = call(label);
    const GameRun run = gm.run_body(c);
    ASSERT_TRUE(run.ok) << label << ": " << run.failure;
    EXPECT_EQ(run.r16(0x0300), 1) << label;
    EXPECT_EQ(run.cpu.S, 0x01F0) << label;
    check(c);
  }
  // The body target runs natively with the jumping routine's entry handed on.
  const GameRun run = gm.run_body(call("ex_tail_body_TK"));
  EXPECT_EQ(run.blocks.back().routine, "ex_body_target_TK_M0X0");
  EXPECT_EQ(run.r16(0x0302), 1);
  for (uint16_t v : {0, 5}) {
    GameCall c = call("ex_branch_out_TK");
    c.wram.w16(0x0040, v);
    const GameRun out = gm.run_body(c);
    ASSERT_TRUE(out.ok) << out.failure;
    EXPECT_EQ(out.r16(0x0302), v == 0 ? 1 : 0);
    EXPECT_EQ(out.r16(0x0306), v == 0 ? 0 : 1);
    check(c);
  }
}

// ---- computed jumps and calls ----

TEST_F(Forms, ListedJumpCallsKnownTargetsAndInterpretsTheRest) {
  // Two listed routines (with and without a body), listed code without a
  // row, and a target not on the list.
  for (uint32_t target : {at("ex_body_target_TK"), at("ex_no_body_target_TK"), at("ex_plain_code"),
                          at("ex_lone_rtl_TK")}) {
    GameCall c = call("ex_listed_TK");
    c.wram.w24(0x0050, target);
    const GameRun run = gm.run_body(c);
    ASSERT_TRUE(run.ok) << std::hex << target << ": " << run.failure;
    check(c);
  }
}

TEST_F(Forms, TableJumpSwitchesOnTheIndex) {
  for (uint16_t x : {0, 2, 4}) {
    GameCall c = call("ex_table_TK");
    c.x = x;
    const GameRun run = gm.run_body(c);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(0x0302) + run.r16(0x0308) + run.r16(0x0304), 1);
    check(c);
  }
}

TEST_F(Forms, TableJumpPastItsEndIsAbandoned) {
  GameCall c = call("ex_table_TK");
  c.x = 6;
  testing::internal::CaptureStderr();
  const GameRun run = gm.run_body(c);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.S, 0x01F0);  // as a normal return leaves it
  EXPECT_NE(err.find("[unresolved-abandon] first hit site=$C1302A"), std::string::npos) << err;
}

TEST_F(Forms, UnknownJumpRunsOnTheInterpreter) {
  GameCall c = call("ex_unknown_TK");
  c.wram.w16(0x0050, 0x3007);  // JMP ($0050): ex_body_target_TK in this bank
  const GameRun run = gm.run_body(c);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(0x0302), 1);
  ASSERT_EQ(run.blocks.size(), 1u);  // the target was interpreted, no bounce
  check(c);
}

TEST_F(Forms, ComputedCalls) {
  for (const char* label : {"ex_call_table_TK", "ex_call_listed_TK", "ex_call_unknown_TK"}) {
    for (uint16_t x : {0, 2}) {
      GameCall c = call(label);
      c.x = x;
      const GameRun run = gm.run_body(c);
      ASSERT_TRUE(run.ok) << label << ": " << run.failure;
      EXPECT_EQ(run.r16(0x030C), 1) << label;
      EXPECT_EQ(run.r16(x == 0 ? 0x030A : 0x030E), 1) << label << " " << x;
      check(c);
    }
  }
}

// ---- widths ----

TEST_F(Forms, BlockCopiedForEachWidthCallsTheVariantOfItsCopy) {
  // ex_join's code after its join runs with either width: the return point
  // of its call is a block made twice, once for each width.
  int widths = 0;
  for (uint32_t i = 0; i < forms_recomp_image.block_count; ++i) {
    const RecompBlock& b = forms_recomp_image.blocks[i];
    if (std::string(b.routine) == "ex_join_TK_M0X0" && b.pc24 == at("ex_join_TK") + 0xD) widths |= 1 << b.m;
  }
  EXPECT_EQ(widths, 3);
  for (uint16_t v : {0, 1}) {
    GameCall c = call("ex_join_TK");
    c.wram.w16(0x0040, v);
    c.wram.w16(0x0300, 0x00FF);
    c.wram.w16(0x0302, 0x00FF);
    const GameRun run = gm.run_body(c);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(0x0300), v == 0 ? 0x0100 : 0x0000);
    EXPECT_EQ(run.r16(0x0302), v == 0 ? 0x0100 : 0x0000);
    bool called_wide = false;
    for (const BlockVisit& b : run.blocks) called_wide = called_wide || b.routine == "ex_widths_callee_TK_M0X0";
    EXPECT_EQ(called_wide, v == 0);
    check(c);
  }
}

TEST_F(Forms, ReturnPointCopiedForEachWidthTheCalleeReturnsWith) {
  for (uint16_t v : {0, 1}) {
    GameCall c = call("ex_after_two_TK");
    c.wram.w16(0x0040, v);
    c.wram.w16(0x0304, 0x00FF);
    const GameRun run = gm.run_body(c);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(0x0304), v == 0 ? 0x0000 : 0x0100);
    EXPECT_EQ(run.cpu.M, 0);
    check(c);
  }
}

TEST_F(Forms, PlpWithAnnotatedWidthsAndAnExtraHead) {
  const GameRun run = gm.run_body(call("ex_plp_TK"));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(0x0306), 0x0012);
  EXPECT_EQ(run.r16(0x0308), 0x3456);
  check(call("ex_plp_TK"));
  EXPECT_EQ(blocks_of("ex_head_TK_M0X0"),
            (std::vector<GameBlock>{{0xC14036, 8}, {0xC14039, 14}}));
  check(call("ex_head_TK"));
}

TEST_F(Forms, JoinedHeadIsPassedThroughByTheCodeRunningIntoIt) {
  // LDX # (3) then DEX, BNE (4) in the entry block; the loop's own block;
  // the RTL.
  EXPECT_EQ(blocks_of("ex_joined_TK_M0X0"),
            (std::vector<GameBlock>{{0xC1403D, 7}, {0xC14040, 4}, {0xC14043, 6}}));
  const GameRun run = gm.run_body(call("ex_joined_TK"));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.X, 0);
  EXPECT_EQ(run.blocks.size(), 4u);  // entry, the loop twice, the RTL
  check(call("ex_joined_TK"));
}

// ---- addressing modes and instruction groups ----

GameCall with_pointers(GameCall c, uint16_t d) {
  c.d = d;
  for (uint32_t i = 0; i < 0x30; ++i) c.wram.w8(d + 0x10 + i, static_cast<uint8_t>(0x52 + 11 * i));
  c.wram.w16(d + 0x20, 0x0400);  // (dp) into DB:$0400
  c.wram.w16(d + 0x22, 0x0480);  // (dp,X) with X = 2
  c.wram.w24(d + 0x24, 0x7F1230);
  c.wram.w16(0x0330, 0x0008);  // an index loaded from memory
  for (uint32_t i = 0; i < 0x20; ++i) {
    c.wram.w8(0x7E0400 + i, static_cast<uint8_t>(0x90 + i));
    c.wram.w8(0x7E0480 + i, static_cast<uint8_t>(0xB0 + i));
    c.wram.w8(0x7F1230 + i, static_cast<uint8_t>(0xD0 + i));
  }
  return c;
}

TEST_F(Forms, AddressingModesAtBothWidths) {
  for (uint16_t d : {0x0000, 0x0101}) {
    for (uint8_t db : {0x7E, 0x00}) {
      GameCall wide = with_pointers(call("ex_modes16_TK"), d);
      wide.db = db;
      check(wide);
      GameCall narrow = with_pointers(call("ex_modes8_TK", 1, 1), d);
      narrow.db = db;
      check(narrow);
    }
  }
}

TEST_F(Forms, IndexedReadAcrossAPageCostsACycleAStoreDoesNot) {
  GameCall c = call("ex_page_cross_TK");
  c.x = 0x0020;
  c.wram.w16(0x7F0010, 0x4000);
  const GameRun run = gm.run_body(c);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(0x7F0010), 0x4001);  // DB + 1, address $0010
  EXPECT_EQ(blocks_of("ex_page_cross_TK_M0X0").front().cycles, 19u);
  EXPECT_EQ(run.cycles, 20u);
  c.x = 0x0004;  // $FFF4: no crossing
  EXPECT_EQ(gm.run_body(c).cycles, 19u);
  check(c);
}

TEST_F(Forms, StackFormsDecimalReadModifyWritesAndTransfers) {
  GameCall stack = call("ex_stack_TK");
  stack.db = 0x00;
  stack.wram.w16(0x1236, 0x7788);
  const GameRun run = gm.run_body(stack);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(0x0300), 0x6000);  // PER: the routine's own address
  EXPECT_EQ(run.r16(0x0304), 0x7788);
  EXPECT_EQ(run.r16(0x0308), 0xBEEF);
  check(stack);

  const uint16_t pairs[][2] = {{0x1234, 0x0766}, {0x9999, 0x0001}, {0x0058, 0x0046}, {0x1000, 0x0001}};
  for (const auto& p : pairs) {
    GameCall dec = call("ex_decimal_TK");
    dec.wram.w16(0x0040, p[0]);
    dec.wram.w16(0x0042, p[1]);
    check(dec);
  }
  GameCall sums = call("ex_decimal_TK");
  sums.wram.w16(0x0040, 0x9999);
  sums.wram.w16(0x0042, 0x0001);
  const GameRun bcd = gm.run_body(sums);
  EXPECT_EQ(bcd.r16(0x0300), 0x0000);  // 9999 + 1 with no carry in
  EXPECT_EQ(bcd.r16(0x0302), 0x9998);

  for (uint16_t d : {0x0000, 0x0003}) {
    GameCall rmw = call("ex_rmw_TK");
    rmw.d = d;
    rmw.a = 0x8421;
    for (uint32_t i = 0; i < 0x40; ++i) rmw.wram.w8(0x0320 + i, static_cast<uint8_t>(0x81 + 3 * i));
    rmw.carry = 1;
    check(rmw);
  }
  for (uint16_t v : {0x0000, 0x80FF, 0x1234}) {
    GameCall t = call("ex_transfers_TK");
    t.wram.w16(0x0040, v);
    t.a = 0xAB00;
    check(t);
  }
}

TEST_F(Forms, BlockMovesMoveTheirBytesAndSetTheDataBank) {
  GameCall c = call("ex_block_move_TK");
  for (uint32_t i = 0; i < 0x40; ++i) c.wram.w8(0x7E0500 + i, static_cast<uint8_t>(0x40 + i));
  const GameRun run = gm.run_body(c);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(run.r8(0x7F0600 + i), 0x40 + i);
  EXPECT_EQ(run.r8(0x7F0608), 0);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(run.r8(0x0520 + i), 0x40 + 0x10 + i);
  EXPECT_EQ(run.cpu.A, 0xFFFF);
  EXPECT_EQ(run.cpu.DB, 0x7E);  // restored by PLB
  check(c);
}

TEST_F(Forms, IoWritesInOrderWithTheNamedReadModifyWriteDifference) {
  GameCall c = call("ex_io_TK");
  c.db = 0x00;
  const GameRun body = gm.run_body(c);
  const GameRun interp = gm.run_interpreter(c);
  ASSERT_TRUE(body.ok && interp.ok);
  ASSERT_EQ(body.writes.size(), 8u);
  const std::vector<BusWrite> first = {{0x002100, 0x80}, {0x002105, 0x09}, {0x002116, 0x34},
                                       {0x002117, 0x12}, {0x004300, 0x01}, {0x004301, 0x56}};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), body.writes.begin()));
  // INC $4300 (16-bit): the body writes $4300 then $4301, the interpreter
  // $4301 then $4300; the comparison accepts that one difference.
  EXPECT_EQ(body.writes[6], (BusWrite{0x004300, 0x02}));
  EXPECT_EQ(interp.writes[6], (BusWrite{0x004301, 0x56}));
  EXPECT_EQ(body.r16(0x0300), 0x5602);
  check(c);
  // Any other order difference is reported.
  GameRun swapped = interp;
  std::swap(swapped.writes[0], swapped.writes[1]);
  EXPECT_NE(GameMachine::compare(interp, swapped), "");
}

TEST_F(Forms, OperandReadFromTheImageAtRunTime) {
  const uint32_t entry = at("ex_operand_image_TK");
  gm.plant_word(entry + 1, 0xA55A);
  gm.plant(entry + 9, {0x3C});  // the 8-bit LDA's operand after STA and SEP
  const GameRun run = gm.run_body(call("ex_operand_image_TK"));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(0x0300), 0xA55A);
  EXPECT_EQ(run.r8(0x0302), 0x3C);
  check(call("ex_operand_image_TK"));
}

TEST_F(Forms, RoutineYieldingAtEntryRunsOnTheInterpreterWhileTheSchedulerRuns) {
  const GameCall c = call("ex_yield_entry_TK");
  const GameRun native = gm.run_body(c);
  ASSERT_TRUE(native.ok) << native.failure;
  EXPECT_FALSE(native.yielded);
  EXPECT_EQ(native.r16(0x0300), 1);
  // Under a scheduled slice it yields at its entry, deadline or not.
  const GameRun yielded = gm.run_body_in_slice(c);
  EXPECT_TRUE(yielded.yielded);
  EXPECT_EQ(yielded.resume_pc, c.pc24);
  EXPECT_EQ(GameMachine::compare(gm.run_interpreter(c), yielded), "");
}

// A check the bytes do not hold (@leave_if): where both words hold their
// values the body leaves for its target as a taken branch out would (one
// cycle, then the target's body with the entry handed on); anywhere else it
// runs the bytes as the interpreter does.
TEST_F(Forms, LeaveIfLeavesWhereTheWordsHoldTheirValues) {
  EXPECT_EQ(blocks_of("ex_leave_if_TK_M0X0"), (std::vector<GameBlock>{{0xC16130, 18}}));  // 5 + 2 + 5 + 6
  GameCall c = call("ex_leave_if_TK");
  c.x = 0x0002;
  c.wram.w16(0x7E0300, 0x0041);
  c.wram.w16(0x7E0304, 0x1234);
  c.wram.w16(0x7E0306, 0x0000);
  const GameRun left = gm.run_body(c);
  ASSERT_TRUE(left.ok) << left.failure;
  EXPECT_EQ(left.r16(0x7E0300), 0x0041);
  EXPECT_EQ(left.cpu.A, 0x0041);
  EXPECT_EQ(left.cpu.S, 0x01F0);
  EXPECT_EQ(left.cycles, 18u + 1 + 6);
  ASSERT_EQ(left.blocks.size(), 2u);
  EXPECT_EQ(left.blocks[1].routine, "ex_lone_rtl_TK_M0X0");
  for (const uint32_t cell : {0x7E0304u, 0x7E0306u}) {
    SCOPED_TRACE(cell);
    GameCall stays = c;
    stays.wram.w16(cell, static_cast<uint16_t>(stays.wram.r16(cell) ^ 0x0100));
    const GameRun run = gm.run_body(stays);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(0x7E0300), 0x0042);
    EXPECT_EQ(run.cycles, 18u);
    check(stays);
  }
}

}  // namespace

namespace {

// The start-up check skips the operand bytes a routine reads from the image.
TEST_F(Forms, StartupCheckSkipsOperandsReadFromTheImage) {
  const uint32_t entry = at("ex_operand_image_TK");
  gm.plant_word(entry + 1, 0xA55A);
  gm.plant(entry + 9, {0x3C});
  ASSERT_TRUE(gm.run_body(call("ex_operand_image_TK")).ok);  // the machine has the image now
  EXPECT_EQ(routine_check_image(forms_sources, forms_sources_count), 0u);
  gm.plant(entry + 3, {0x8F});  // STA long in place of STA abs: a checked byte
  ASSERT_TRUE(gm.run_body(call("ex_lone_rtl_TK")).ok);  // reloads the image
  testing::internal::CaptureStderr();
  EXPECT_EQ(routine_check_image(forms_sources, forms_sources_count), 1u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ex_operand_image_TK_M0X0"), std::string::npos);
  EXPECT_EQ(forms_entry::ex_operand_image_TK.fn[0], nullptr);
  routine_restore_bodies(forms_sources, forms_sources_count);
}

}  // namespace
