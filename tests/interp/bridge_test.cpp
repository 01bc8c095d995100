// The interpreter bridge on the real machine: the charge of instructions by
// region, the stops of scheduled and interrupt runs, bounces into recompiled
// routines, gap records and STP.
#include <gtest/gtest.h>

#include <string>

#include "bridge_test_machine.h"
#include "core/bus.h"
#include "core/io.h"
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

// ---- test routines (bodies written with the routine kit) ----
int bounce_marker_hrv = -1;
int bounce_marker_calls = 0;

// $C4:0100, RTL: writes a marker so the test sees that the body ran.
int bridge_test_long_M1X1(CpuState* c) {
  ROUTINE(0xC40100);
  bounce_marker_hrv = rf.entry_hrv;
  ++bounce_marker_calls;
  BLOCK(0xC40100, 10);
  bus_write8(c, 0x7E, 0x0030, 0xA5);
  RTL(0xC40104);
}

// $C4:0200, RTS.
int bridge_test_short_M1X1(CpuState* c) {
  ROUTINE(0xC40200);
  bounce_marker_hrv = rf.entry_hrv;
  ++bounce_marker_calls;
  BLOCK(0xC40200, 10);
  bus_write8(c, 0x7E, 0x0031, 0x5A);
  RTS(0xC40204);
}

// $C4:0300, RTL, with flags byte 1 in its row: the interpreter skips one byte
// after the call.
int bridge_test_flagged_M1X1(CpuState* c) {
  ROUTINE(0xC40300);
  BLOCK(0xC40300, 4);
  RTL(0xC40300);
}

const RoutineRow test_rows[] = {
    {0xC40100, 0, {nullptr, nullptr, nullptr, bridge_test_long_M1X1}, 0},
    {0xC40200, 0, {nullptr, nullptr, nullptr, bridge_test_short_M1X1}, 0},
    {0xC40300, 0, {nullptr, nullptr, nullptr, bridge_test_flagged_M1X1}, 1},
};

bool journal_has(const std::string& needle) {
  return interp_read_file(std::string(tier2_journal_path())).find(needle) != std::string::npos;
}

}  // namespace

using BridgeCharge = BridgeMachine;
using BridgeScheduled = BridgeMachine;
using BridgeInterrupt = BridgeMachine;
using BridgeBounce = BridgeMachine;

// One instruction is run by a scheduled slice whose deadline lies one
// master cycle ahead; the clock then moved by exactly its charge.
TEST_F(BridgeCharge, InstructionsAreChargedByRegionAndMemsel) {
  struct Case {
    const char* what;
    uint32_t pc24;
    bool in_rom;
    std::initializer_list<uint8_t> code;
    uint8_t m;
    uint8_t fast;
    uint64_t master;
    uint64_t cycles;
  };
  const Case cases[] = {
      {"LDA # from bank $00", 0x008000, true, {0xA9, 0x12}, 1, 1, 16, 2},
      {"LDA # from bank $80, slow ROM", 0x808010, true, {0xA9, 0x12}, 1, 0, 16, 2},
      {"LDA # from bank $80, fast ROM", 0x808010, true, {0xA9, 0x12}, 1, 1, 12, 2},
      {"XBA in work RAM $7E", 0x7E1000, false, {0xEB}, 1, 1, 8 + 2 * 6, 3},
      {"XBA in bank $C0, fast ROM", 0xC01000, true, {0xEB}, 1, 1, 6 + 2 * 6, 3},
      {"XBA in bank $C0, slow ROM", 0xC01000, true, {0xEB}, 1, 0, 8 + 2 * 6, 3},
      {"16-bit LDA $4218", 0x008020, true, {0xAD, 0x18, 0x42}, 0, 0, 3 * 8 + 2 * 6, 5},
      {"LDA $4100 (old joypad area)", 0x008030, true, {0xAD, 0x00, 0x41}, 1, 0, 3 * 8 + 12, 4},
      {"STA $2100", 0x008040, true, {0x8D, 0x00, 0x21}, 1, 0, 3 * 8 + 6, 4},
      {"LDA $6000", 0x008050, true, {0xAD, 0x00, 0x60}, 1, 0, 4 * 8, 4},
      {"NOP", 0x008060, true, {0xEA}, 1, 0, 8 + 6, 2},
      {"LDA $C0:0000 long, fast ROM", 0x008070, true, {0xAF, 0x00, 0x00, 0xC0}, 1, 1, 4 * 8 + 6, 5},
      {"PHA", 0x008080, true, {0x48}, 1, 0, 8 + 8 + 6, 3},
  };
  for (const Case& c : cases)
    if (c.in_rom) put(c.pc24, c.code);
  load();
  for (const Case& c : cases)
    if (!c.in_rom) poke(c.pc24, c.code);
  for (const Case& c : cases) {
    bridge_native_cpu(c.m, 1);
    cpu.master_clock = 1000;
    snes->catch_up_mark = 1000;
    io_state.memsel_fast = c.fast;
    const uint64_t cycles0 = cpu.cycles;
    EXPECT_EQ(run_scheduled(c.pc24, 1), 1) << c.what;
    EXPECT_EQ(cpu.master_clock - 1000, c.master) << c.what;
    EXPECT_EQ(cpu.cycles - cycles0, c.cycles) << c.what;
    EXPECT_EQ(cpu.block_start_clock, cpu.master_clock) << c.what;
    EXPECT_EQ(snes->catch_up_mark, cpu.master_clock) << c.what;  // H/V brought along
    EXPECT_EQ(bridge_exit_pc(), c.pc24 + static_cast<uint32_t>(c.code.size())) << c.what;
  }
}

TEST_F(BridgeCharge, HardwareRegistersUseTheBusWordFormsOnlyForLoadsAndStores) {
  put(0x008000, {0xAD, 0x40, 0x21});  // LDA $2140 (16-bit): one word read of a poll register
  put(0x008010, {0xAF, 0x10, 0x00, 0x7E});  // LDA $7E:0010: two byte reads, no poll register
  put(0x008020, {0xEE, 0x00, 0x21});  // INC $2100 (16-bit): byte writes, high first
  put(0x008030, {0x8D, 0x00, 0x21});  // STA $2100 (16-bit): one word write
  load();
  struct Case {
    uint32_t pc24;
    uint64_t poll_reads;
    uint64_t writes;
  };
  const Case cases[] = {{0x008000, 1, 0}, {0x008010, 0, 0}, {0x008020, 1, 2}, {0x008030, 0, 1}};
  for (const Case& c : cases) {
    bridge_native_cpu(0, 0);
    const uint64_t p0 = bridge_state.poll_reads;
    const uint64_t w0 = bridge_state.bus_writes;
    run_scheduled(c.pc24, 1);
    EXPECT_EQ(bridge_state.poll_reads - p0, c.poll_reads) << std::hex << c.pc24;
    EXPECT_EQ(bridge_state.bus_writes - w0, c.writes) << std::hex << c.pc24;
  }
}

TEST_F(BridgeScheduled, DeadlineReachedStopsBeforeTheFirstInstruction) {
  put(0x008000, {0xEA});
  load();
  cpu.master_clock = 5000;
  lle_set_deadline(5000);
  EXPECT_EQ(interp_run_scheduled(&cpu, 0x008000), 1);
  EXPECT_EQ(bridge_exit_pc(), 0x008000u);
  EXPECT_EQ(cpu.master_clock, 5000u);
  EXPECT_EQ(cpu.cycles, 0u);
  EXPECT_EQ(scheduler_depth, 0);
  EXPECT_EQ(bridge_state.bridge_depth, 0);
}

TEST_F(BridgeScheduled, PendingIrqStopsAfterOneInstructionWhenIIsClear) {
  put(0x008000, {0xEA, 0xEA, 0xEA, 0xCB});  // NOP NOP NOP WAI
  load();
  snes->irq_flag = 1;
  cpu.I = 0;
  EXPECT_EQ(run_scheduled(0x008000, 0), 1);
  EXPECT_EQ(bridge_exit_pc(), 0x008001u);
  // With I set the IRQ waits: the slice runs on to the WAI.
  cpu.I = 1;
  EXPECT_EQ(run_scheduled(0x008000, 0), 1);
  EXPECT_EQ(bridge_exit_pc(), 0x008004u);
}

TEST_F(BridgeScheduled, WaiEndsTheSliceAfterIt) {
  put(0x008000, {0xEA, 0xCB, 0xA9, 0x01});  // NOP WAI LDA #1
  load();
  cpu.A = 0;
  EXPECT_EQ(run_scheduled(0x008000, 0), 1);
  EXPECT_EQ(bridge_exit_pc(), 0x008002u);
  EXPECT_EQ(cpu.A, 0);  // the LDA did not run
}

TEST_F(BridgeScheduled, UnchangingWorkRamLoopStopsAsIdleOnTheThirdVisit) {
  put(0x008000, {0xA5, 0x10, 0xF0, 0xFC});  // loop: LDA $10; BEQ loop
  load();
  poke(0x000010, {0x00});
  cpu.A = 0;
  cpu.Z = 1;  // the state at the loop head is then the same from the first visit on
  EXPECT_EQ(run_scheduled(0x008000, 0), 1);
  // The state before the first instruction is step 0, which the test does
  // not keep; the BEQ's state is then met after 1, 3 and 5 steps, and its
  // third visit stops the slice: LDA, BEQ, LDA, BEQ, LDA ran (3 cycles each).
  EXPECT_EQ(bridge_exit_pc(), 0x008002u);
  EXPECT_EQ(cpu.cycles, 5u * 3);
}

TEST_F(BridgeScheduled, PollLoopIsNeverIdleAndEndsAtVblank) {
  put(0x008000, {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xCB});  // loop: LDA $4212; BPL loop; WAI
  load();
  ASSERT_EQ(snes->vpos, 0);
  EXPECT_EQ(run_scheduled(0x008000, 0), 1);
  EXPECT_EQ(bridge_exit_pc(), 0x008006u);
  EXPECT_GE(snes->vpos, 225);
  EXPECT_GT(cpu.master_clock, 225u * 1364u);
}

TEST_F(BridgeScheduled, PollLoopWithAConstantValueEndsAtTheDeadline) {
  put(0x008000, {0xAD, 0x40, 0x21, 0x80, 0xFB});  // loop: LDA $2140; BRA loop
  load();
  const uint64_t start = cpu.master_clock;
  EXPECT_EQ(run_scheduled(0x008000, 20000), 1);
  EXPECT_GE(cpu.master_clock, start + 20000);
  const uint32_t exit = bridge_exit_pc();
  EXPECT_TRUE(exit == 0x008000u || exit == 0x008003u) << std::hex << exit;
}

TEST_F(BridgeScheduled, BailRecordsTheBailPointAndStpEndsTheRun) {
  put(0x008000, {0xEA, 0xDB});  // NOP; STP
  load();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_scheduled(0x008000, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(bridge_exit_pc(), 0x008001u);
  EXPECT_NE(err.find("[interp_bridge] STP at $008001"), std::string::npos) << err;
}

TEST_F(BridgeInterrupt, HandlerStopsOnlyAtItsRti) {
  // $00:9000 handler: JSR $9020; WAI; LDA #$33; STA $7E0020; RTI
  put(0x009000, {0x20, 0x20, 0x90, 0xCB, 0xA9, 0x33, 0x8F, 0x20, 0x00, 0x7E, 0x40});
  put(0x009020, {0xEA, 0x60});      // NOP; RTS
  load();
  push_interrupt_frame(0x00ABCD);
  const uint16_t s_frame = cpu.S;
  cpu.C = 1;
  const uint8_t p_pushed = bus_read8(&cpu, 0, static_cast<uint16_t>(s_frame + 1));
  cpu.I = 1;
  EXPECT_EQ(interp_run_interrupt(&cpu, 0x009000), 1);
  EXPECT_EQ(peek(0x7E0020), 0x33);  // the WAI was passed over, the RTS did not stop the run
  EXPECT_EQ(cpu.S, 0x01FF);         // the RTI pulled the whole frame
  cpu_pack_p(&cpu);
  EXPECT_EQ(cpu.P, p_pushed);
  EXPECT_EQ(bridge_state.bridge_depth, 0);
  EXPECT_FALSE(snes->interp_stepping);
  EXPECT_FALSE(bridge_state.lle_active);
}

TEST_F(BridgeBounce, JslAndJsrRunTheRecompiledBodyAndGoOnAfterTheCall) {
  put(0x008000, {0x22, 0x00, 0x01, 0xC4,   // JSL $C40100 (body)
                 0xA9, 0x11,               // LDA #$11
                 0xCB});                   // WAI
  put(0xC48000, {0x20, 0x00, 0x02,         // JSR $0200 -> $C4:0200 (body)
                 0xA9, 0x22, 0xCB});       // LDA #$22; WAI
  put(0xC48100, {0x22, 0x00, 0x03, 0xC4,   // JSL $C40300 (flags byte 1)
                 0xFF,                     // skipped by the flags byte
                 0xA9, 0x44, 0xCB});       // LDA #$44; WAI
  load();
  use_routines(test_rows, 3);

  bounce_marker_calls = 0;
  EXPECT_EQ(run_scheduled(0x008000, 0), 1);
  EXPECT_EQ(bounce_marker_calls, 1);
  EXPECT_EQ(bounce_marker_hrv, 3);
  EXPECT_EQ(peek(0x7E0030), 0xA5);
  EXPECT_EQ(cpu.A & 0xFF, 0x11);
  EXPECT_EQ(cpu.S, 0x01FF);
  EXPECT_EQ(bridge_exit_pc(), 0x008007u);
  EXPECT_EQ(bounce_depth, 0);
  EXPECT_EQ(bridge_state.bounce_mark, -1);
  EXPECT_EQ(name_stack_depth(), 0);

  EXPECT_EQ(run_scheduled(0xC48000, 0), 1);
  EXPECT_EQ(bounce_marker_calls, 2);
  EXPECT_EQ(bounce_marker_hrv, 2);
  EXPECT_EQ(peek(0x7E0031), 0x5A);
  EXPECT_EQ(cpu.A & 0xFF, 0x22);
  EXPECT_EQ(bridge_exit_pc(), 0xC48006u);

  EXPECT_EQ(run_scheduled(0xC48100, 0), 1);
  EXPECT_EQ(cpu.A & 0xFF, 0x44);
  EXPECT_EQ(bridge_exit_pc(), 0xC48108u);
}

TEST_F(BridgeBounce, CallWithoutAVariantForTheFlagsIsInterpreted) {
  // The body is not run when there is none for M/Xf: the callee's own bytes
  // are interpreted instead.
  put(0x008000, {0x22, 0x00, 0x01, 0xC4, 0xCB});  // JSL $C40100; WAI
  put(0xC40100, {0xA9, 0x77, 0x6B});              // LDA #$77; RTL
  load();
  use_routines(test_rows, 3);
  bounce_marker_calls = 0;
  bridge_native_cpu(1, 0);  // M1X0: no such variant, interpreted
  EXPECT_EQ(run_scheduled(0x008000, 0), 1);
  EXPECT_EQ(bounce_marker_calls, 0);
  EXPECT_EQ(cpu.A, 0x0077 | (cpu.A & 0xFF00));
  EXPECT_EQ(bridge_exit_pc(), 0x008005u);
}

TEST_F(BridgeBounce, CallAndGotoGapsAreJournaled) {
  put(0x00A000, {0x20, 0x00, 0xA1,   // JSR $A100 (no body)
                 0x6C, 0x40, 0x00,   // JMP ($0040) -> $A200 (no body)
                 0xCB});
  put(0x00A100, {0x60});        // RTS
  put(0x00A200, {0xCB});        // WAI
  load();
  poke(0x000040, {0x00, 0xA2});
  bridge_native_cpu(1, 0);
  EXPECT_EQ(run_scheduled(0x00A000, 0), 1);
  EXPECT_EQ(bridge_exit_pc(), 0x00A201u);
  EXPECT_TRUE(journal_has("\"site_pc24\":\"0x00A000\",\"target_pc24\":\"0x00A100\",\"entry_mx\":\"M1X0\","
                          "\"site_kind\":\"call_gap\",\"clean_hits\":1,\"bail_hits\":0,\"outcome_pending\":false"));
  EXPECT_TRUE(journal_has("\"site_pc24\":\"0x00A003\",\"target_pc24\":\"0x00A200\",\"entry_mx\":\"M1X0\","
                          "\"site_kind\":\"goto_gap\",\"clean_hits\":1,\"bail_hits\":0,\"outcome_pending\":false"));
  // A second pass counts hits on the same records.
  const int n = tier2_note_site(0x00A000, 0x00A100, 2, tier2_call_gap, 1);
  ASSERT_GE(n, 0);
  const uint64_t hits = tier2_site(n)->clean_hits;
  EXPECT_EQ(run_scheduled(0x00A000, 0), 1);
  EXPECT_EQ(tier2_site(n)->clean_hits, hits + 1);
}
