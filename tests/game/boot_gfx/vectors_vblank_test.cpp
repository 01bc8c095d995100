// The reset, IRQ and NMI vectors and the vblank handler: entered directly and
// through the routine table (the interpreter bridge's dispatch, a bounce, the
// $80 mirror of the vectors), in every entry state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/io.h"
#include "kit/routine_table.h"
#include "game/routines.h"
#include "game/wram.h"
#include "support/routine_doubles.h"
#include "video_machine.h"

namespace {

using video_test::io_writes;
using video_test::wram16;
using video_test::wram8;

constexpr uint32_t reset_pc = 0x00FF81;
constexpr uint32_t irq_pc = 0x00FF88;
constexpr uint32_t nmi_pc = 0x00FF8C;
constexpr uint32_t vblank_pc = 0xC404E0;

struct State {
  uint8_t m;
  uint8_t xf;
};
constexpr State kStates[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

std::string state_name(State s) { return "M" + std::to_string(s.m) + "X" + std::to_string(s.xf); }

// An interrupt of code running with the given widths: A, X, Y and DB that
// the handler must give back, the frame's P matching the widths.
GameCall interrupt_call(uint32_t pc24, State s) {
  GameCall call = game_call(pc24, s.m, s.xf);
  call.interrupt = true;
  call.a = 0xABCD;
  call.x = 0x1234;
  call.y = 0x5678;
  call.db = 0x7E;
  call.carry = 1;
  call.call_site = 0xC21230;
  return call;
}

GameCall vblank_call(uint32_t pc24, State s, uint8_t flag, uint8_t mode, uint16_t counter) {
  GameCall call = interrupt_call(pc24, s);
  call.wram.w8(wram::vblank_flag, flag);
  call.wram.w8(wram::game_mode, mode);
  call.wram.w16(wram::frame_counter, counter);
  call.wram.w16(wram::pause_bg3_scroll, 0x1234);
  return call;
}

class Vectors : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start-up code and the IRQ handler have no body: stand-ins that
    // leave a mark and return as they are entered.
    gm.plant(0xC4018E, {0xA9, 0x5A,         // LDA #$5A (8-bit after reset)
                        0x8D, 0x20, 0x03,   // STA $0320
                        0x6B});             // RTL
    gm.plant(0xC4052F, {0xE2, 0x20,         // SEP #$20
                        0xA9, 0x77,         // LDA #$77
                        0x8D, 0x22, 0x03,   // STA $0322
                        0x40});             // RTI
  }
  GameMachine gm;
};

// ---- the vblank handler's work ----

struct VblankCase {
  const char* name;
  uint8_t flag;
  uint8_t mode;
  uint16_t counter;
  uint8_t flag_after;
  uint16_t counter_after;
  bool flag_written;
  bool overlay;      // the six register writes of the pause overlay
  uint64_t cycles;
};

class VblankWork : public Vectors, public ::testing::WithParamInterface<VblankCase> {};

TEST_P(VblankWork, InEveryEntryState) {
  const VblankCase& v = GetParam();
  for (State s : kStates) {
    SCOPED_TRACE(state_name(s));
    const GameCall call = vblank_call(vblank_pc, s, v.flag, v.mode, v.counter);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(wram16(run, wram::frame_counter), v.counter_after);
    EXPECT_EQ(wram8(run, wram::vblank_flag), v.flag_after);
    size_t flag_writes = 0;
    for (const BusWrite& w : run.wram_writes)
      if (w.a24 == wram::vblank_flag) ++flag_writes;
    EXPECT_EQ(flag_writes, v.flag_written ? 1u : 0u);
    if (v.overlay) {
      EXPECT_EQ(run.writes, io_writes({{0x212C, 0x04}, {0x212D, 0x00}, {0x2130, 0x00}, {0x2131, 0x00},
                                       {0x2112, 0x34}, {0x2112, 0x12}}));
      EXPECT_EQ(snes->ppu->TM, 0x04);
      EXPECT_EQ(snes->ppu->BGVOFS[2], 0x1234 & 0x3FF);  // low byte, then high byte
    } else {
      EXPECT_TRUE(run.writes.empty());
    }
    // A, X, Y (16 bits where the widths allow), DB and the widths come back;
    // S has dropped the interrupt frame.
    EXPECT_EQ(run.cpu.A, 0xABCD);
    EXPECT_EQ(run.cpu.X, s.xf ? 0x0034 : 0x1234);
    EXPECT_EQ(run.cpu.Y, s.xf ? 0x0078 : 0x5678);
    EXPECT_EQ(run.cpu.DB, 0x7E);
    EXPECT_EQ(run.cpu.M, s.m);
    EXPECT_EQ(run.cpu.Xf, s.xf);
    EXPECT_EQ(run.cpu.C, 1);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    EXPECT_EQ(run.cycles, v.cycles);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VblankWork,
    ::testing::Values(
        // 44 + 7 + 8 + 1 (taken) + 37
        VblankCase{"FlagClearCounterWraps", 0xF0, 0x00, 0xFFFF, 0xF1, 0x0000, true, false, 97},
        // 44 + 1 (taken) + 8 + 1 (taken) + 37: no write at all to the flag
        VblankCase{"FlagAlreadySet", 0x03, 0x01, 0x1233, 0x03, 0x1234, false, false, 91},
        // 44 + 7 + 8 + 40 + 37
        VblankCase{"PauseOverlay", 0x00, 0x02, 0x0010, 0x01, 0x0011, true, true, 136},
        VblankCase{"PauseOverlayFlagSet", 0x01, 0xFE, 0x0000, 0x01, 0x0001, false, true, 130}),
    [](const ::testing::TestParamInfo<VblankCase>& p) { return std::string(p.param.name); });

TEST_F(Vectors, VblankAcknowledgesTheNmiFlag) {
  GameCall call = vblank_call(vblank_pc, {0, 0}, 0, 0, 0);
  call.machine = [](Snes* s) { s->nmi_flag = 1; };
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(snes->nmi_flag, 0);
}

TEST_F(Vectors, VblankReturnsWithTheStackedFlags) {
  // RTI applies the frame's P whatever the handler was entered with: 8-bit
  // index registers there clear X's and Y's high bytes.
  GameCall call = vblank_call(vblank_pc, {0, 0}, 0, 0, 0);
  call.stacked_p = 0x31;  // M, X and C set
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.Xf, 1);
  EXPECT_EQ(run.cpu.C, 1);
  EXPECT_EQ(run.cpu.A, 0xABCD);
  EXPECT_EQ(run.cpu.X, 0x0034);
  EXPECT_EQ(run.cpu.Y, 0x0078);
  EXPECT_TRUE(gm.differential(call));
}

// ---- through the vectors and the routine table ----

struct EntryCase {
  const char* name;
  uint32_t pc24;
  GameEntry entry;
};

class NmiEntry : public Vectors, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(NmiEntry, RunsTheVblankHandlerOfTheSameState) {
  const EntryCase& e = GetParam();
  for (State s : kStates) {
    SCOPED_TRACE(state_name(s));
    GameCall call = vblank_call(e.pc24, s, 0x00, 0x02, 0x4444);
    call.entry = e.entry;
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_EQ(run.blocks.size(), 6u);
    EXPECT_EQ(run.blocks[0].routine, "I_NMI_" + state_name(s));
    EXPECT_EQ(run.blocks[0].pc24, nmi_pc);
    EXPECT_EQ(run.blocks[0].cycles, 4u);
    EXPECT_EQ(run.blocks[1].routine, "vblank_TK_" + state_name(s));
    EXPECT_EQ(run.blocks[1].pc24, vblank_pc);
    EXPECT_EQ(wram16(run, wram::frame_counter), 0x4445);
    EXPECT_EQ(wram8(run, wram::vblank_flag), 0x01);
    EXPECT_EQ(run.writes.size(), 6u);
    EXPECT_EQ(run.cpu.A, 0xABCD);
    EXPECT_EQ(run.cpu.DB, 0x7E);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    EXPECT_EQ(run.cycles, 4u + 136u);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, NmiEntry,
                         ::testing::Values(EntryCase{"Direct", nmi_pc, GameEntry::direct},
                                           EntryCase{"InterpreterDispatch", nmi_pc, GameEntry::dispatch},
                                           EntryCase{"DispatchOfTheMirror", 0x80FF8C, GameEntry::dispatch},
                                           EntryCase{"BounceToTheMirror", 0x80FF8C, GameEntry::bounce}),
                         [](const ::testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.name); });

TEST_F(Vectors, VectorBlockCostsEightMasterCyclesEvenWithFastRom) {
  GameCall call = vblank_call(nmi_pc, {1, 1}, 0, 0, 0);
  call.machine = [](Snes*) { io_state.memsel_fast = 1; };
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_GE(run.blocks.size(), 3u);
  EXPECT_EQ(run.blocks[1].clock - run.blocks[0].clock, 4u * 8u);   // bank $00
  EXPECT_EQ(run.blocks[2].clock - run.blocks[1].clock, 44u * 6u);  // bank $C4, fast
}

class IrqEntry : public Vectors, public ::testing::WithParamInterface<EntryCase> {};

// The IRQ vector's body is reached through the routine table while an
// interpreted run has bounced into it: its jump to the handler, which has no
// body, yields, and the interpreter beneath runs the handler to its RTI.
TEST_P(IrqEntry, HandsTheJumpToTheInterpretedHandler) {
  const EntryCase& e = GetParam();
  for (State s : kStates) {
    SCOPED_TRACE(state_name(s));
    GameCall call = interrupt_call(e.pc24, s);
    call.entry = e.entry;
    const GameRun run = gm.run_body_in_slice(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(run.yielded);
    EXPECT_EQ(run.resume_pc, 0xC4052Fu);
    ASSERT_EQ(run.blocks.size(), 1u);
    EXPECT_EQ(run.blocks[0].routine, "I_IRQ_" + state_name(s));
    EXPECT_EQ(run.blocks[0].cycles, 4u);
    EXPECT_EQ(wram8(run, 0x0322), 0x77);  // the handler ran
    EXPECT_EQ(run.cpu.M, s.m);            // and its RTI put the widths back
    EXPECT_EQ(run.cpu.S, 0x01F0);
    const std::string diff = GameMachine::compare(gm.run_interpreter(call), run);
    EXPECT_TRUE(diff.empty()) << diff;
    // A yield at its one block head resumes at the vector itself, nothing done.
    const GameRun first = gm.run_body_bounded(call, 0);
    EXPECT_TRUE(first.yielded);
    EXPECT_EQ(first.resume_pc, irq_pc);
    EXPECT_TRUE(first.writes.empty());
    EXPECT_EQ(first.cpu.PB, call.call_site >> 16);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, IrqEntry,
                         ::testing::Values(EntryCase{"Direct", irq_pc, GameEntry::direct},
                                           EntryCase{"InterpreterDispatch", irq_pc, GameEntry::dispatch},
                                           EntryCase{"DispatchOfTheMirror", 0x80FF88, GameEntry::dispatch},
                                           EntryCase{"BounceToTheMirror", 0x80FF88, GameEntry::bounce}),
                         [](const ::testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.name); });

TEST_F(Vectors, ResetRunsTheStartUpCodeInNativeMode) {
  for (GameEntry entry : {GameEntry::direct, GameEntry::dispatch}) {
    GameCall call = game_call(reset_pc, 1, 1);
    call.entry = entry;
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_EQ(run.blocks.size(), 1u);
    EXPECT_EQ(run.blocks[0].cycles, 10u);
    EXPECT_EQ(wram8(run, 0x0320), 0x5A);
    EXPECT_EQ(run.cpu.E, 0);
    EXPECT_EQ(run.cpu.I, 1);
    EXPECT_EQ(run.cpu.C, 0);  // the former E (native already)
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

TEST_F(Vectors, ResetExistsOnlyWithEightBitRegisters) {
  for (State s : kStates) {
    GameCall call = game_call(reset_pc, s.m, s.xf);
    call.entry = GameEntry::dispatch;
    const GameRun run = gm.run_body(call);
    EXPECT_EQ(run.ok, s.m == 1 && s.xf == 1) << state_name(s) << " " << run.failure;
  }
}

// ---- the vector bodies against the interpreter floor's doubles ----

class VectorsOnDoubles : public RoutineFixture {};

TEST_F(VectorsOnDoubles, ResetLeavesCarryAsTheOldEmulationFlag) {
  cpu.E = 1;
  cpu.M = 1;
  cpu.Xf = 1;
  cpu.C = 0;
  cpu.I = 0;
  cpu.PB = 0x00;
  push_return(0xC08000, 3);
  const uint16_t entry_s = cpu.S;
  interp_double.result = 0;
  ASSERT_EQ(I_RESET_M1X1(&cpu), 0);
  EXPECT_EQ(cpu.E, 0);
  EXPECT_EQ(cpu.C, 1);
  EXPECT_EQ(cpu.I, 1);
  EXPECT_EQ(cpu.M, 1);
  EXPECT_EQ(cpu.Xf, 1);
  ASSERT_EQ(interp_double.count, 1);
  const InterpCall& c = interp_double.calls[0];
  EXPECT_EQ(c.kind, InterpKind::vector_entry);
  EXPECT_EQ(c.pc24, 0xC4018Eu);
  EXPECT_EQ(c.site, 0x00FF84u);
  EXPECT_EQ(c.s_arg, entry_s);
  EXPECT_EQ(c.hrv_arg, 3);
  EXPECT_EQ(c.cpu_pb, 0xC4);
  EXPECT_EQ(c.depth, 1);  // the vector's frame stays during the jump
  EXPECT_EQ(name_stack_depth(), 0);
}

TEST_F(VectorsOnDoubles, IrqHandsItsResultOnUnchanged) {
  push_return(0xC08000, 3);
  interp_double.result = 5;
  EXPECT_EQ(I_IRQ_M0X1(&cpu), 5);
  ASSERT_EQ(interp_double.count, 1);
  EXPECT_EQ(interp_double.calls[0].kind, InterpKind::vector_entry);
  EXPECT_EQ(interp_double.calls[0].pc24, 0xC4052Fu);
  EXPECT_EQ(interp_double.calls[0].site, 0x00FF88u);
  EXPECT_EQ(interp_double.calls[0].cpu_pb, 0xC4);
}

TEST_F(VectorsOnDoubles, OnlyTheEightBitResetVariantExists) {
  for (State s : kStates) {
    cpu.M = s.m;
    cpu.Xf = s.xf;
    EXPECT_EQ(routine_find_body(&cpu, reset_pc) != nullptr, s.m == 1 && s.xf == 1) << state_name(s);
    EXPECT_NE(routine_find_body(&cpu, nmi_pc), nullptr) << state_name(s);
    EXPECT_NE(routine_find_body(&cpu, irq_pc), nullptr) << state_name(s);
    EXPECT_NE(routine_find_body(&cpu, vblank_pc), nullptr) << state_name(s);
  }
}

}  // namespace
