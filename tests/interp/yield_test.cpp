// The yield protocol and the interpreter entries, on the real machine with
// test routines written with the routine kit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bridge_test_machine.h"
#include "core/bus.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_state.h"
#include "interp/tier2.h"
#include "interp/yield.h"
#include "kit/name_stack.h"
#include "kit/name_stack.h"
#include "kit/routine.h"
#include "tier2_test_env.h"

namespace {

int a_after_call = 0;
int b_body_ran = 0;
int scheduler_seen = -1;

// A: $C4:0500. A long first block, then a call to $C4:8600, which has no body.
int yield_test_a_M1X1(CpuState* c) {
  ROUTINE(0xC40500);
  BLOCK(0xC40500, 100);
  JSL(code_at(0xC48600), 0xC40501);
  BLOCK(0xC40505, 2);
  ++a_after_call;
  RTL(0xC40505);
}

// B: $C4:0700, reached by a bounce from the interpreted code at $C4:8600.
int yield_test_b_M1X1(CpuState* c) {
  ROUTINE(0xC40700);
  BLOCK(0xC40700, 2);
  ++b_body_ran;
  RTL(0xC40700);
}

// R: $C4:0900 calls $C4:8900 (no body), whose code calls R again.
int yield_test_r_M1X1(CpuState* c) {
  ROUTINE(0xC40900);
  BLOCK(0xC40900, 2);
  JSL(code_at(0xC48900), 0xC40900);
  BLOCK(0xC40904, 2);
  RTL(0xC40904);
}

// S: $C4:0B00 notes whether a scheduled slice is running.
int yield_test_s_M1X1(CpuState* c) {
  ROUTINE(0xC40B00);
  scheduler_seen = lle_scheduler_active() ? 1 : 0;
  BLOCK(0xC40B00, 2);
  RTL(0xC40B00);
}

const RoutineRow rows[] = {
    {0xC40500, 0, {nullptr, nullptr, nullptr, yield_test_a_M1X1}, 0},
    {0xC40700, 0, {nullptr, nullptr, nullptr, yield_test_b_M1X1}, 0},
    {0xC40900, 0, {nullptr, nullptr, nullptr, yield_test_r_M1X1}, 0},
    {0xC40B00, 0, {nullptr, nullptr, nullptr, yield_test_s_M1X1}, 0},
};

bool journal_has(const std::string& needle) {
  return interp_read_file(std::string(tier2_journal_path())).find(needle) != std::string::npos;
}

}  // namespace

using YieldMachine = BridgeMachine;

TEST_F(YieldMachine, ShouldYieldOnlyInsideABounceOfAScheduledRunPastTheDeadline) {
  struct Case {
    int scheduler;
    int bounce;
    uint64_t deadline;
    uint64_t clock;
    bool yields;
  };
  const Case cases[] = {
      {1, 1, 1000, 1000, true},  {1, 1, 1000, 999, false}, {0, 1, 1000, 5000, false},
      {1, 0, 1000, 5000, false}, {1, 1, 0, 5000, false},   {2, 3, 10, 11, true},
  };
  for (const Case& c : cases) {
    scheduler_depth = c.scheduler;
    bounce_depth = c.bounce;
    slice_deadline = c.deadline;
    cpu.master_clock = c.clock;
    EXPECT_EQ(lle_should_yield(&cpu), c.yields) << c.scheduler << c.bounce << " " << c.deadline << " " << c.clock;
  }
  EXPECT_FALSE(lle_should_yield(nullptr));
  scheduler_depth = 0;
  EXPECT_FALSE(lle_scheduler_active());
  scheduler_depth = 1;
  EXPECT_TRUE(lle_scheduler_active());
}

TEST_F(YieldMachine, BeginYieldDropsThePendingEntryAndTargetsTheInnermostBounce) {
  set_pending_entry(0x01F0, 3);
  bounce_depth = 3;
  EXPECT_EQ(lle_begin_yield(&cpu, 0x12C40100), yield_code);
  EXPECT_EQ(take_pending_entry(nullptr, nullptr), 0);
  EXPECT_TRUE(bridge_state.yield_pending);
  EXPECT_EQ(bridge_state.yield_resume_pc, 0xC40100u);
  EXPECT_EQ(bridge_state.yield_depth, 3);
  interp_bridge_reset();  // as at the frame watchdog's return point
  EXPECT_FALSE(bridge_state.yield_pending);
  EXPECT_EQ(bridge_state.yield_depth, 0);
  EXPECT_EQ(bounce_depth, 0);
  EXPECT_EQ(bridge_state.bounce_mark, -1);
}

TEST_F(YieldMachine, FramesBalancedAndReturnedAboveEntry) {
  name_stack_clear();
  for (const uint16_t entry_s : {0x01F0, 0x01E0, 0x01E0, 0x01E0}) {
    recomp_enter("frame");
    name_stack_set_entry_s(entry_s);
  }
  struct Case {
    int bounce_depth;
    int bounce_mark;
    bool balanced;
  };
  const Case cases[] = {{0, 1, false}, {1, -1, true}, {1, 1, true}, {1, 3, true}, {1, 0, false}, {1, 4, true}};
  for (const Case& c : cases) {
    bounce_depth = c.bounce_depth;
    bridge_state.bounce_mark = c.bounce_mark;
    EXPECT_EQ(lle_frames_balanced(), c.balanced) << c.bounce_depth << " " << c.bounce_mark;
  }
  // Returned above entry: the mark frame's entry_s is $01E0 and the run's
  // entry S $01F8.
  bounce_depth = 1;
  bridge_state.bounce_mark = 1;
  bridge_state.lle_active = true;
  bridge_state.bridge_entry_s = 0x01F8;
  EXPECT_TRUE(lle_returned_above_entry(0x01E3, 0x01E6));
  EXPECT_FALSE(lle_returned_above_entry(0x01E0, 0x01E3));  // not above the mark's entry_s
  EXPECT_FALSE(lle_returned_above_entry(0x01E3, 0x01FA));  // the interpreted caller's frame is gone
  bridge_state.lle_active = false;
  EXPECT_FALSE(lle_returned_above_entry(0x01E3, 0x01E6));
  bridge_state.lle_active = true;
  bridge_state.bounce_mark = 4;  // the mark frame is not on the stack
  EXPECT_FALSE(lle_returned_above_entry(0x01E3, 0x01E6));
  name_stack_clear();
}

TEST_F(YieldMachine, DeadlineYieldInABouncedBodyResumesInTheInterpreter) {
  put(0x008000, {0x22, 0x00, 0x07, 0xC4, 0xCB});  // JSL $C40700; WAI
  load();
  use_routines(rows, 4);
  b_body_ran = 0;
  // The deadline passes during the JSL: B yields in its prologue, the run
  // resumes interpreting at B's entry and stops there at the deadline.
  EXPECT_EQ(run_scheduled(0x008000, 1), 1);
  EXPECT_EQ(b_body_ran, 0);
  EXPECT_EQ(bridge_exit_pc(), 0xC40700u);
  EXPECT_EQ(cpu.S, 0x01FC);  // the JSL's return address stays for the code that goes on
  EXPECT_FALSE(bridge_state.yield_pending);
  EXPECT_EQ(name_stack_depth(), 0);
  EXPECT_EQ(bounce_depth, 0);
}

TEST_F(YieldMachine, YieldInANestedRunResumesThereAndTheOuterRoutineYieldsNext) {
  put(0x008000, {0x22, 0x00, 0x05, 0xC4, 0xCB});  // JSL $C40500 (A); WAI
  put(0xC48600, {0x22, 0x00, 0x07, 0xC4, 0x6B});  // JSL $C40700 (B); RTL
  put(0xC40700, {0xA9, 0x77, 0x8F, 0x40, 0x00, 0x7E, 0x6B});  // B's own code: LDA #$77; STA $7E0040; RTL
  put(0xC40505, {0x6B});                          // A's code after its call: RTL
  load();
  use_routines(rows, 4);
  a_after_call = 0;
  b_body_ran = 0;
  // A's first block (100 cycles) carries the clock past the deadline.
  EXPECT_EQ(run_scheduled(0x008000, 400), 1);
  EXPECT_EQ(b_body_ran, 0);
  EXPECT_EQ(peek(0x7E0040), 0x77);  // B ran interpreted in the nested run
  EXPECT_EQ(a_after_call, 0);       // A yielded at its next block head
  EXPECT_EQ(bridge_exit_pc(), 0xC40505u);
  EXPECT_FALSE(bridge_state.yield_pending);
  EXPECT_EQ(bridge_state.bridge_depth, 0);
  EXPECT_EQ(name_stack_depth(), 0);
}

TEST_F(YieldMachine, SchedulerActiveOnlyInScheduledRuns) {
  put(0x008000, {0x22, 0x00, 0x0B, 0xC4, 0xCB});  // JSL $C40B00; WAI
  put(0x009000, {0x22, 0x00, 0x0B, 0xC4, 0x40});  // JSL $C40B00; RTI
  load();
  use_routines(rows, 4);
  scheduler_seen = -1;
  run_scheduled(0x008000, 0);
  EXPECT_EQ(scheduler_seen, 1);
  push_interrupt_frame(0x008000);
  // Past the deadline, a handler's routines do not yield for time either.
  lle_set_deadline(1);
  EXPECT_EQ(interp_run_interrupt(&cpu, 0x009000), 1);
  EXPECT_EQ(scheduler_seen, 0);
  lle_set_deadline(0);
}

TEST_F(YieldMachine, CallGapOfAJslReturnsWithTheStackBeforeTheCall) {
  put(0xC48100, {0xA9, 0x12, 0x6B});  // LDA #$12; RTL
  load();
  const uint16_t s_before = cpu.S;
  push_return(0xC40010, 3);
  cpu.PB = 0xC4;
  uint32_t returned_to = 0;
  EXPECT_EQ(interp_call_gap(&cpu, 0xC48100, 0xC40010, 3, &returned_to), 0);
  EXPECT_EQ(cpu.S, s_before);
  EXPECT_EQ(cpu.A & 0xFF, 0x12);
  EXPECT_EQ(returned_to, 0xC40014u);
  EXPECT_TRUE(journal_has("\"site_pc24\":\"0xC40010\",\"target_pc24\":\"0xC48100\",\"entry_mx\":\"M1X1\","
                          "\"site_kind\":\"indirect_dispatch\",\"clean_hits\":0,\"bail_hits\":0,"
                          "\"outcome_pending\":true"));
  const int n = tier2_note_site(0xC40010, 0xC48100, 3, 0, 1);
  EXPECT_EQ(tier2_site(n)->clean_hits, 1u);
}

TEST_F(YieldMachine, CallGapWhoseCalleeLeavesAnOuterFrameUnwinds) {
  // Three routine frames, each entered by JSL: entry S $01F0, $01ED, $01EA
  // (return slots $01F3, $01F0, $01ED). The innermost calls a gap whose code
  // drops its own return address and those of the two inner routines and
  // returns with RTL through the outermost routine's return address.
  put(0xC48200, {0x68, 0x68, 0x68, 0x68, 0x68, 0x68, 0x68, 0x68, 0x68, 0x6B});  // PLA x9; RTL
  load();
  cpu.S = 0x01F3;
  const char* names[3] = {"outer_TK_M1X1", "middle_TK_M1X1", "inner_TK_M1X1"};
  for (int k = 0; k < 3; ++k) {
    push_return(0xC40000 + 0x10 * static_cast<uint32_t>(k), 3);
    cpu.host_return_valid = 3;
    recomp_enter(names[k]);
    name_stack_set_entry_s(cpu.S);
  }
  ASSERT_EQ(cpu.S, 0x01EA);
  push_return(0xC40020, 3);  // the innermost routine's JSL into the gap
  const int r = interp_call_gap(&cpu, 0xC48200, 0xC40020, 3, nullptr);
  EXPECT_EQ(cpu.S, 0x01F3);
  EXPECT_EQ(r, 2);  // the outermost frame's caller goes on: two frames to end
  name_stack_clear();
}

TEST_F(YieldMachine, IndirectDispatchOfTheRoutinesOwnJumpRecordsTheDestination) {
  put(0xC48200, {0x6C, 0x40, 0x00});  // JMP ($0040) -> $C4:8300
  put(0xC48300, {0x6B});              // RTL
  load();
  poke(0x000040, {0x00, 0x83});
  push_return(0xC40040, 3);
  const uint16_t entry_s = cpu.S;
  cpu.PB = 0xC4;
  EXPECT_EQ(interp_indirect_dispatch(&cpu, 0xC48200, 0xC48200, entry_s, 3), 0);
  EXPECT_EQ(cpu.S, static_cast<uint16_t>(entry_s + 3));
  EXPECT_TRUE(journal_has("\"site_pc24\":\"0xC48200\",\"target_pc24\":\"0xC48300\",\"entry_mx\":\"M1X1\","
                          "\"site_kind\":\"indirect_goto\",\"clean_hits\":1,\"bail_hits\":0,"
                          "\"outcome_pending\":false"));
}

TEST_F(YieldMachine, VectorEntryYieldsUnderAnOpenBounceAndDispatchesOtherwise) {
  put(0xC48400, {0x6B});  // RTL
  load();
  const int sites = tier2_site_count();
  bounce_depth = 2;
  EXPECT_EQ(interp_vector_entry(&cpu, 0xC48400, 0xC4044F, cpu.S, 3), yield_code);
  EXPECT_TRUE(bridge_state.yield_pending);
  EXPECT_EQ(bridge_state.yield_resume_pc, 0xC48400u);
  EXPECT_EQ(bridge_state.yield_depth, 2);
  EXPECT_EQ(tier2_site_count(), sites);
  interp_bridge_reset();

  push_return(0xC40050, 3);
  const uint16_t entry_s = cpu.S;
  EXPECT_EQ(interp_vector_entry(&cpu, 0xC48400, 0xC4044F, entry_s, 3), 0);
  EXPECT_EQ(cpu.S, static_cast<uint16_t>(entry_s + 3));
  EXPECT_EQ(tier2_site_count(), sites + 1);
  EXPECT_TRUE(journal_has("\"site_pc24\":\"0xC4044F\",\"target_pc24\":\"0xC48400\",\"entry_mx\":\"M1X1\","
                          "\"site_kind\":\"indirect_dispatch\",\"clean_hits\":0,\"bail_hits\":0,"
                          "\"outcome_pending\":true"));
}

TEST_F(YieldMachine, ResumeAtYieldsWhenTheBounceIsBalanced) {
  put(0xC48500, {0x6B});
  load();
  bounce_depth = 1;
  bridge_state.bounce_mark = 0;
  bridge_state.lle_active = true;
  bridge_state.bridge_entry_s = 0x01F0;
  const uint32_t hits = total_tier_hits;
  EXPECT_EQ(interp_resume_at(&cpu, 0xC48500, 0xC40060), yield_code);
  EXPECT_EQ(bridge_state.yield_resume_pc, 0xC48500u);
  EXPECT_EQ(total_tier_hits, hits);
  interp_bridge_reset();
  // With no bounce open it interprets: the RTL leaves the run with S above
  // the entry, and no routine frame takes that slot: 1.
  push_return(0xC40060, 3);
  const uint16_t s0 = cpu.S;
  EXPECT_EQ(interp_resume_at(&cpu, 0xC48500, 0xC40060), 1);
  EXPECT_EQ(cpu.S, static_cast<uint16_t>(s0 + 3));
  EXPECT_EQ(total_tier_hits, hits + 1);
}

TEST_F(YieldMachine, RunawayNestingIsRefusedWithADiagnostic) {
  put(0x008000, {0x22, 0x00, 0x09, 0xC4, 0xCB});  // JSL $C40900 (R); WAI
  put(0xC48900, {0x22, 0x00, 0x09, 0xC4, 0x6B});  // JSL $C40900 (R); RTL
  put(0xC40904, {0x6B});
  load();
  use_routines(rows, 4);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_scheduled(0x008000, 0), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[interp_bridge] runs nested 65 deep at $C48900; the run is refused"), std::string::npos)
      << err;
  EXPECT_EQ(bridge_exit_pc(), 0x008005u);
  EXPECT_EQ(cpu.S, 0x01FF);
  EXPECT_EQ(bridge_state.bridge_depth, 0);
  EXPECT_EQ(bounce_depth, 0);
}

using YieldChild = BridgeMachine;

TEST_F(YieldChild, EntriesAbsorbABail) {
  put(0xC48700, {0x80, 0xFE});  // BRA *
  load();
  EXPECT_EXIT(
      {
        setenv("QUORIX_INTERP_STEP_CAP", "1000", 1);
        const uint16_t s_before = cpu.S;
        push_return(0xC40070, 3);
        if (interp_call_gap(&cpu, 0xC48700, 0xC40070, 3, nullptr) != 0 || cpu.S != s_before) std::exit(1);
        cpu.S = 0x01E0;
        if (interp_resume_restore_s(&cpu, 0xC48700, 0xC40071, 0x01F5) != 0 || cpu.S != 0x01F5) std::exit(2);
        cpu.S = 0x01E0;
        if (interp_resume_at(&cpu, 0xC48700, 0xC40072) != 0 || cpu.S != 0x01E0) std::exit(3);
        cpu.S = 0x01E0;
        if (interp_indirect_dispatch(&cpu, 0xC48700, 0xC40073, 0x01E0, 2) != 0 || cpu.S != 0x01E2) std::exit(4);
        const int n = tier2_note_site(0xC40070, 0xC48700, 3, 0, 0);
        if (tier2_site(n)->bail_hits != 1 || tier2_site(n)->clean_hits != 0) std::exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(YieldChild, ScopedTargetOfAnIndirectDispatchOpensACallCapture) {
  put(0xC48200, {0xA9, 0x12, 0x8F, 0x50, 0x00, 0x7E, 0x6B});  // LDA #$12; STA $7E0050; RTL
  load();
  const std::string path = interp_test_path("scoped.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG", path.c_str(), 1);
        setenv("QUORIX_WLOG_INTERP_TARGET", "C48200", 1);
        push_return(0xC40080, 3);
        const uint16_t entry_s = cpu.S;
        cpu.PB = 0xC4;
        cpu.DB = 0x7E;
        std::exit(interp_indirect_dispatch(&cpu, 0xC48200, 0xC40080, entry_s, 3));
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(interp_read_file(path),
            "# CALL 0 interp:scoped_target A=0000 X=0000 Y=0000 M=1 Xf=1 DB=7E PB=C4\n"
            "7E:0050=12 w1\n"
            "# EXIT 0 A=0012 X=0000 Y=0000 M=1 Xf=1 DB=7E\n");
}
