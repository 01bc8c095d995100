// Block charges: the static counts of blocks counted by hand, the master
// cycles a CPU cycle costs by bank and fast-ROM setting, and the run-time
// extras (direct page with D's low byte set, page crossing, taken branch).

#include "support/routine_doubles.h"

namespace {

// A callee that is only an RTL (one block of 6 cycles).
int lone_rtl_M0X0(CpuState* c) {
  ROUTINE(0xC30015);
  BLOCK(0xC30015, 6);
  RTL(0xC30015);
}
constexpr RoutineEntry lone_rtl{0xC30015, {lone_rtl_M0X0, lone_rtl_M0X0, lone_rtl_M0X0, lone_rtl_M0X0}, 0xF};

// REP #$20; PHX (16-bit X); LDA #$0013; JSL  =  3 + 4 + 3 + 8 = 18; after
// the call PLX; RTL = 5 + 6 = 11.
int example_18_M1X0(CpuState* c) {
  ROUTINE(0xC61000);
  BLOCK(0xC61000, 3 + 4 + 3 + 8);
  rep(rf, 0x20);
  phx(rf);
  lda_imm(rf, 0x0013);
  JSL(lone_rtl, 0xC61005);
  BLOCK(0xC61009, 5 + 6);
  plx(rf);
  RTL(0xC6100A);
}

// REP #$10; PLX; SEP #$20; LDA #$00; PHA; PLB; REP #$20; RTL = 29.
int example_29_M0X0(CpuState* c) {
  ROUTINE(0xC62000);
  BLOCK(0xC62000, 3 + 5 + 3 + 2 + 3 + 4 + 3 + 6);
  rep(rf, 0x10);
  plx(rf);
  sep(rf, 0x20);
  lda_imm(rf, 0x00);
  pha(rf);
  plb(rf);
  rep(rf, 0x20);
  RTL(0xC6200D);
}

// LDY #$1C40; PLX; SEC; RTL (16-bit index) = 3 + 5 + 2 + 6 = 16.
int example_16_M1X0(CpuState* c) {
  ROUTINE(0xC63000);
  BLOCK(0xC63000, 3 + 5 + 2 + 6);
  ldy_imm(rf, 0x1C40);
  plx(rf);
  sec(rf);
  RTL(0xC63005);
}

// INC $50 (16-bit, direct page) plus RTL = 7 + 6 = 13; 14 while D's low byte
// is not 0.
int example_13_M0X0(CpuState* c) {
  ROUTINE(0xC64000);
  BLOCK(0xC64000, 7 + 6);
  inc(rf, at_dp(rf, 0x50));
  RTL(0xC64002);
}

// REP #$30; INC $0300; PLY; PLX; PLA; PLB; RTI (16-bit) = 3+8+5+5+5+4+7 = 37,
// in bank $00 and in bank $C4.
int example_37_body(CpuState* c, const char* name, uint32_t pc) {
  ROUTINE_NAMED(name, pc);
  BLOCK(pc, 3 + 8 + 5 + 5 + 5 + 4 + 7);
  rep(rf, 0x30);
  inc(rf, at_abs(rf, 0x0300));
  ply(rf);
  plx(rf);
  pla(rf);
  plb(rf);
  RTI();
}
int example_37_bank00_M0X0(CpuState* c) { return example_37_body(c, "example_37_bank00", 0x00FF8C); }
int example_37_bankC4_M0X0(CpuState* c) { return example_37_body(c, "example_37_bankC4", 0xC404E0); }

class RoutineCycles : public RoutineFixture {};

struct CycleCase {
  const char* what;
  RoutineFn routine;
  void (*setup)();
  uint8_t memsel;
  uint64_t cycles;
  uint64_t master;
  uint64_t block_start;  // block_start_clock after the run
};

void setup_18() {
  cpu.M = 1;  // REP #$20 makes the accumulator 16-bit
  cpu.X = 0x1234;
  push_return(0xC40100, 3);
}

// The block ends a routine that pushed X earlier: the test hands the routine
// its entry S (above the pushed word) as a tail jump would.
void push_x_word_below_return(uint16_t word) {
  push_return(0xC40100, 3);
  const uint16_t entry_s = cpu.S;
  cpu.S = static_cast<uint16_t>(cpu.S - 1);
  bus_write16(&cpu, 0, cpu.S, word);
  cpu.S = static_cast<uint16_t>(cpu.S - 1);
  set_pending_entry(entry_s, 3);
}
void setup_29() { push_x_word_below_return(0xBEEF); }
void setup_16() {
  cpu.M = 1;
  push_x_word_below_return(0x0F40);
}
void setup_13(uint16_t d) {
  cpu.D = d;
  push_return(0xC40100, 3);
}
void setup_37() {
  // The interrupt frame and the handler's pushes: PB, PC, P, then B, A, X, Y.
  cpu.S = 0x01F0;
  bus_write8(&cpu, 0, 0x01F0, 0x00);  // PB
  bus_write16(&cpu, 0, 0x01EE, 0x8123);  // PC
  bus_write8(&cpu, 0, 0x01ED, 0x30);  // P
  bus_write8(&cpu, 0, 0x01EC, 0x7E);  // DB
  bus_write16(&cpu, 0, 0x01EA, 0xAAAA);  // A
  bus_write16(&cpu, 0, 0x01E8, 0x1111);  // X
  bus_write16(&cpu, 0, 0x01E6, 0x2222);  // Y
  cpu.S = 0x01E5;
  cpu.host_return_valid = 0;
}

TEST_F(RoutineCycles, HandCountedBlocksChargeTheirStaticCountsAndExtras) {
  const CycleCase cases[] = {
      // 18 for the JSL block, 6 for the callee, 11 for PLX; RTL
      {"18 slow", example_18_M1X0, setup_18, 0, 35, 35 * 8, 24 * 8},
      {"18 fast", example_18_M1X0, setup_18, 1, 35, 35 * 6, 24 * 6},
      {"29", example_29_M0X0, setup_29, 0, 29, 29 * 8, 0},
      {"16", example_16_M1X0, setup_16, 1, 16, 16 * 6, 0},
      {"13 D=$0100", example_13_M0X0, [] { setup_13(0x0100); }, 0, 13, 13 * 8, 0},
      {"14 D=$0001", example_13_M0X0, [] { setup_13(0x0001); }, 0, 14, 14 * 8, 0},
      {"37 bank $00 ignores fast ROM", example_37_bank00_M0X0, setup_37, 1, 37, 37 * 8, 0},
      {"37 bank $C4 fast", example_37_bankC4_M0X0, setup_37, 1, 37, 37 * 6, 0},
  };
  for (const CycleCase& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    k.setup();
    io_state.memsel_fast = k.memsel;
    EXPECT_EQ(k.routine(&cpu), 0);
    EXPECT_EQ(cpu.cycles, k.cycles);
    EXPECT_EQ(cpu.master_clock, k.master);
    EXPECT_EQ(cpu.block_start_clock, k.block_start);
    EXPECT_EQ(name_stack_depth(), 0);
    EXPECT_EQ(interp_double.count, 0);
  }
}

TEST_F(RoutineCycles, HandCountedBlocksLeaveTheirRegisters) {
  setup_29();
  EXPECT_EQ(example_29_M0X0(&cpu), 0);
  EXPECT_EQ(cpu.X, 0xBEEF);
  EXPECT_EQ(cpu.DB, 0x00);
  EXPECT_EQ(cpu.M, 0);
  EXPECT_EQ(cpu.A & 0xFF, 0x00);
  EXPECT_EQ(cpu.S, 0x01F0);

  SetUp();
  setup_37();
  EXPECT_EQ(example_37_bankC4_M0X0(&cpu), 0);
  EXPECT_EQ(cpu.A, 0xAAAA);
  EXPECT_EQ(cpu.DB, 0x7E);
  EXPECT_EQ(cpu.P, 0x30);  // the pulled status: 8-bit registers again
  EXPECT_EQ(cpu.M, 1);
  EXPECT_EQ(cpu.Xf, 1);
  EXPECT_EQ(cpu.X, 0x0011);  // 8-bit index: high bytes cleared by the pull of P
  EXPECT_EQ(cpu.Y, 0x0022);
  EXPECT_EQ(cpu.S, 0x01F0);  // P, PC and (native) PB dropped
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x0300), 1);  // INC $0300 in DB $00, before the PLB
}

// One instruction in a block of 10 cycles, then RTL: the run-time extras
// come on top of the 10.
void (*single_op)(RoutineFrame&);
int single_op_M0X0(CpuState* c) {
  ROUTINE(0xC65000);
  BLOCK(0xC65000, 10);
  single_op(rf);
  RTL(0xC65003);
}

// BEQ over a block: taken or not by Z.
int branch_M0X0(CpuState* c) {
  ROUTINE(0xC66000);
  BLOCK(0xC66000, 2);
  BEQ(skip);
  BLOCK(0xC66002, 3);
  inc_a(rf);
skip:
  BLOCK(0xC66003, 6);
  RTL(0xC66003);
}

TEST_F(RoutineCycles, RunTimeExtrasComeOnTopOfTheBlock) {
  struct ExtraCase {
    const char* what;
    uint16_t d;
    void (*op)(RoutineFrame&);
    uint64_t extras;
  };
  const ExtraCase cases[] = {
      {"LDA $FFF0,X crossing into the next bank", 0, [](RoutineFrame& rf) { lda(rf, at_abs_x(rf, 0xFFF0)); }, 1},
      {"STA $FFF0,X: stores pay nothing", 0, [](RoutineFrame& rf) { sta(rf, at_abs_x(rf, 0xFFF0)); }, 0},
      {"LDA $1000,X in the same page", 0, [](RoutineFrame& rf) { lda(rf, at_abs_x(rf, 0x1000)); }, 0},
      {"LDA $10F0,Y crossing a page", 0, [](RoutineFrame& rf) { lda(rf, at_abs_y(rf, 0x10F0)); }, 1},
      {"INC $10F0,X read-modify-write crossing", 0, [](RoutineFrame& rf) { inc(rf, at_abs_x(rf, 0x10F0)); }, 1},
      {"LDA $40 with D=$0001", 0x0001, [](RoutineFrame& rf) { lda(rf, at_dp(rf, 0x40)); }, 1},
      {"LDA $40 with D=$0100", 0x0100, [](RoutineFrame& rf) { lda(rf, at_dp(rf, 0x40)); }, 0},
      {"LDA ($40),Y with D=$0001 (no page charge)", 0x0001, [](RoutineFrame& rf) { lda(rf, at_dp_ind_y(rf, 0x40)); }, 1},
      {"LDA [$40],Y with D=$0000", 0, [](RoutineFrame& rf) { lda(rf, at_dp_ind_long_y(rf, 0x40)); }, 0},
      {"LDA $7EFFF0,X (long,X adds nothing)", 0, [](RoutineFrame& rf) { lda(rf, at_long_x(rf, 0x7EFFF0)); }, 0},
  };
  for (const ExtraCase& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    cpu.D = k.d;
    cpu.DB = 0x7E;
    cpu.X = 0x0020;
    cpu.Y = 0x0020;
    push_return(0xC40100, 3);
    single_op = k.op;
    EXPECT_EQ(single_op_M0X0(&cpu), 0);
    EXPECT_EQ(cpu.cycles, 10 + k.extras);
    EXPECT_EQ(cpu.master_clock, (10 + k.extras) * 8);
  }
}

TEST_F(RoutineCycles, PageCrossingReadsFromTheNextBank) {
  cpu.DB = 0x7E;
  cpu.X = 0x0020;
  bus_write16(&cpu, 0x7F, 0x0010, 0x5AA5);
  push_return(0xC40100, 3);
  single_op = [](RoutineFrame& rf) { lda(rf, at_abs_x(rf, 0xFFF0)); };
  EXPECT_EQ(single_op_M0X0(&cpu), 0);
  EXPECT_EQ(cpu.A, 0x5AA5);

  SetUp();
  cpu.DB = 0x7E;
  cpu.X = 0x0020;
  cpu.A = 0x1234;
  push_return(0xC40100, 3);
  single_op = [](RoutineFrame& rf) { sta(rf, at_abs_x(rf, 0xFFF0)); };
  EXPECT_EQ(single_op_M0X0(&cpu), 0);
  EXPECT_EQ(bus_read16(&cpu, 0x7F, 0x0010), 0x1234);
}

TEST_F(RoutineCycles, TakenBranchCostsOneCycle) {
  for (const uint8_t z : {uint8_t{1}, uint8_t{0}}) {
    SetUp();
    cpu.Z = z;
    push_return(0xC40100, 3);
    EXPECT_EQ(branch_M0X0(&cpu), 0);
    // taken: 2 + 1 + 6; not taken: 2 + 3 + 6
    EXPECT_EQ(cpu.cycles, z ? 9u : 11u);
    EXPECT_EQ(cpu.A, z ? 0u : 1u);
  }
}

}  // namespace
