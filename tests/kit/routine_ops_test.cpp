// The instructions of the routine kit: widths, flags, stack and addressing.

#include "support/routine_doubles.h"

namespace {

// Register and flag state a case loads before the instruction and checks after it. A, X and Y hold
// full 16-bit values even when a width flag makes them 8-bit. M and Xf are the width bits, where 1
// means 8-bit.
struct Regs {
  uint16_t A, X, Y;
  uint8_t M, Xf, C, Z, N, V, Df;
};

// One table row: in is loaded into cpu, op runs once on a fresh frame, and every field of out must
// match afterwards.
struct OpCase {
  const char* what;
  Regs in;
  void (*op)(RoutineFrame&);
  Regs out;
};

// Builds a frame bound to the shared cpu so the kit's instructions can run directly, outside a
// ROUTINE prologue.
RoutineFrame frame() { return RoutineFrame{&cpu, -1, 0x01F0, 0, 0, 0}; }

// Assigns each field straight into cpu rather than pulling a status byte, so loading 8-bit widths
// does not clear the index high bytes the way PLP or SEP would.
void load(const Regs& r) {
  cpu.A = r.A;
  cpu.X = r.X;
  cpu.Y = r.Y;
  cpu.M = r.M;
  cpu.Xf = r.Xf;
  cpu.C = r.C;
  cpu.Z = r.Z;
  cpu.N = r.N;
  cpu.V = r.V;
  cpu.Df = r.Df;
}

class RoutineOps : public RoutineFixture {};

// Worked example from the table: with A=$AB99, M=1 and Df=1, ADC #$01 adds in decimal on the low
// byte only, $99+$01 = $100. That leaves $00 with carry out, so C=1 and Z=1, and the high byte $AB
// stays.
TEST_F(RoutineOps, RegisterInstructions) {
  // in/out: A, X, Y, M, Xf, C, Z, N, V, Df
  const OpCase cases[] = {
      {"LDA #$ABCD", {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, [](RoutineFrame& rf) { lda_imm(rf, 0xABCD); },
       {0xABCD, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"LDA #$00 keeps the high byte", {0x1234, 0, 0, 1, 0, 0, 0, 1, 0, 0},
       [](RoutineFrame& rf) { lda_imm(rf, 0x00); }, {0x1200, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
      {"LDX #$1234 with 8-bit index", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { ldx_imm(rf, 0x1234); }, {0, 0x0034, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"SEP #$10 clears the index high bytes", {0, 0x1234, 0xABCD, 0, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { sep(rf, 0x10); }, {0, 0x0034, 0x00CD, 0, 1, 0, 0, 0, 0, 0}},
      {"REP #$31", {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}, [](RoutineFrame& rf) { rep(rf, 0x31); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"ADC #$0001 overflows", {0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { adc_imm(rf, 0x0001); }, {0x8000, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
      {"ADC decimal 16-bit", {0x0999, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       [](RoutineFrame& rf) { adc_imm(rf, 0x0001); }, {0x1000, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"ADC decimal 8-bit carries out", {0xAB99, 0, 0, 1, 0, 0, 0, 0, 0, 1},
       [](RoutineFrame& rf) { adc_imm(rf, 0x01); }, {0xAB00, 0, 0, 1, 0, 1, 1, 0, 0, 1}},
      {"SBC decimal 16-bit", {0x1000, 0, 0, 0, 0, 1, 0, 0, 0, 1},
       [](RoutineFrame& rf) { sbc_imm(rf, 0x0001); }, {0x0999, 0, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"SBC binary borrows", {0x0000, 0, 0, 0, 0, 1, 0, 0, 0, 0},
       [](RoutineFrame& rf) { sbc_imm(rf, 0x0001); }, {0xFFFF, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"CMP #$10 equal", {0x9910, 0, 0, 1, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { cmp_imm(rf, 0x10); }, {0x9910, 0, 0, 1, 0, 1, 1, 0, 0, 0}},
      {"CPX #$0200 below", {0, 0x0100, 0, 0, 0, 1, 0, 0, 0, 0},
       [](RoutineFrame& rf) { cpx_imm(rf, 0x0200); }, {0, 0x0100, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"CPY 8-bit compares the low byte", {0, 0, 0x0010, 0, 1, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { cpy_imm(rf, 0x1210); }, {0, 0, 0x0010, 0, 1, 1, 1, 0, 0, 0}},
      {"ASL A 8-bit", {0x5581, 0, 0, 1, 0, 0, 0, 0, 0, 0}, [](RoutineFrame& rf) { asl_a(rf); },
       {0x5502, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
      {"LSR A 16-bit", {0x0001, 0, 0, 0, 0, 0, 0, 0, 0, 0}, [](RoutineFrame& rf) { lsr_a(rf); },
       {0x0000, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"ROR A 16-bit with carry", {0x0001, 0, 0, 0, 0, 1, 0, 0, 0, 0},
       [](RoutineFrame& rf) { ror_a(rf); }, {0x8000, 0, 0, 0, 0, 1, 0, 1, 0, 0}},
      {"ROL A 8-bit", {0x1280, 0, 0, 1, 0, 1, 0, 0, 0, 0}, [](RoutineFrame& rf) { rol_a(rf); },
       {0x1201, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
      {"INC A 8-bit wraps", {0x12FF, 0, 0, 1, 0, 0, 0, 0, 0, 0}, [](RoutineFrame& rf) { inc_a(rf); },
       {0x1200, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
      {"INX 8-bit wraps", {0, 0x00FF, 0, 0, 1, 0, 0, 0, 0, 0}, [](RoutineFrame& rf) { inx(rf); },
       {0, 0x0000, 0, 0, 1, 0, 1, 0, 0, 0}},
      {"DEY 16-bit", {0, 0, 0x0000, 0, 0, 0, 0, 0, 0, 0}, [](RoutineFrame& rf) { dey(rf); },
       {0, 0, 0xFFFF, 0, 0, 0, 0, 1, 0, 0}},
      {"TAX copies all of A to a 16-bit X", {0x1234, 0, 0, 1, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { tax(rf); }, {0x1234, 0x1234, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"TXA into an 8-bit A", {0x1200, 0x80FF, 0, 1, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { txa(rf); }, {0x12FF, 0x80FF, 0, 1, 0, 0, 0, 1, 0, 0}},
      {"TYX 8-bit", {0, 0, 0x0081, 0, 1, 0, 0, 0, 0, 0}, [](RoutineFrame& rf) { tyx(rf); },
       {0, 0x0081, 0x0081, 0, 1, 0, 0, 1, 0, 0}},
      {"XBA flags from the new low byte", {0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { xba(rf); }, {0x0080, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"AND #$0F0F", {0x1234, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { and_imm(rf, 0x0F0F); }, {0x0204, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"ORA #$80 8-bit", {0x1201, 0, 0, 1, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { ora_imm(rf, 0x80); }, {0x1281, 0, 0, 1, 0, 0, 0, 1, 0, 0}},
      {"EOR #$FFFF", {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       [](RoutineFrame& rf) { eor_imm(rf, 0xFFFF); }, {0x0000, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"BIT # sets only Z", {0x00F0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
       [](RoutineFrame& rf) { bit_imm(rf, 0x000F); }, {0x00F0, 0, 0, 0, 0, 0, 1, 1, 1, 0}},
      {"CLC SED CLV", {0, 0, 0, 0, 0, 1, 0, 0, 1, 0},
       [](RoutineFrame& rf) {
         // Three flag instructions in one op. C goes 1→0, Df 0→1 and V 1→0, and nothing else
         // moves.
         clc(rf);
         sed(rf);
         clv(rf);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  // SetUp runs again for each row, so registers, flags and memory from one case cannot leak into
  // the next.
  for (const OpCase& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    load(k.in);
    RoutineFrame rf = frame();
    k.op(rf);
    // All ten fields are compared, so an instruction that changes a flag or register it should
    // leave alone fails its row.
    EXPECT_EQ(cpu.A, k.out.A);
    EXPECT_EQ(cpu.X, k.out.X);
    EXPECT_EQ(cpu.Y, k.out.Y);
    EXPECT_EQ(cpu.M, k.out.M);
    EXPECT_EQ(cpu.Xf, k.out.Xf);
    EXPECT_EQ(cpu.C, k.out.C);
    EXPECT_EQ(cpu.Z, k.out.Z);
    EXPECT_EQ(cpu.N, k.out.N);
    EXPECT_EQ(cpu.V, k.out.V);
    EXPECT_EQ(cpu.Df, k.out.Df);
  }
}

// One frame serves every step. DB=$7E makes each absolute operand land in bank $7E, and M and Xf
// change between steps, so the order of the steps matters.
TEST_F(RoutineOps, MemoryInstructionsFollowTheWidths) {
  RoutineFrame rf = frame();
  cpu.DB = 0x7E;
  // INC $0300 16-bit then 8-bit.
  bus_write16(&cpu, 0x7E, 0x0300, 0x00FF);
  // 16-bit INC carries into the high byte: $00FF → $0100.
  inc(rf, at_abs(rf, 0x0300));
  EXPECT_EQ(bus_read16(&cpu, 0x7E, 0x0300), 0x0100);
  cpu.M = 1;
  bus_write16(&cpu, 0x7E, 0x0300, 0x12FF);
  // 8-bit INC touches only the low byte. $12FF becomes $1200, and Z=1 comes from the byte result.
  inc(rf, at_abs(rf, 0x0300));
  EXPECT_EQ(bus_read16(&cpu, 0x7E, 0x0300), 0x1200);
  EXPECT_EQ(cpu.Z, 1);
  // STZ 8-bit leaves the next byte.
  stz(rf, at_abs(rf, 0x0300));
  EXPECT_EQ(bus_read16(&cpu, 0x7E, 0x0300), 0x1200);
  cpu.M = 0;
  stz(rf, at_abs(rf, 0x0300));
  EXPECT_EQ(bus_read16(&cpu, 0x7E, 0x0300), 0x0000);
  // TSB / TRB.
  cpu.A = 0x0101;
  bus_write16(&cpu, 0x7E, 0x0310, 0x1010);
  // TSB ORs A into memory: $1010 | $0101 = $1111. Z reflects A AND the old value, which is 0, so
  // Z=1.
  tsb(rf, at_abs(rf, 0x0310));
  EXPECT_EQ(bus_read16(&cpu, 0x7E, 0x0310), 0x1111);
  EXPECT_EQ(cpu.Z, 1);
  cpu.A = 0x1001;
  // TRB clears A's bits in memory: $1111 & ~$1001 = $0110. A AND the old value is $1001, which is
  // not 0, so Z=0.
  trb(rf, at_abs(rf, 0x0310));
  EXPECT_EQ(bus_read16(&cpu, 0x7E, 0x0310), 0x0110);
  EXPECT_EQ(cpu.Z, 0);
  // BIT memory: N and V from the operand.
  bus_write16(&cpu, 0x7E, 0x0320, 0xC000);
  cpu.A = 0x0001;
  // 16-bit BIT takes N from bit 15 and V from bit 14 of $C000. Z=1 because $0001 & $C000 = 0.
  bit(rf, at_abs(rf, 0x0320));
  EXPECT_EQ(cpu.N, 1);
  EXPECT_EQ(cpu.V, 1);
  EXPECT_EQ(cpu.Z, 1);
  // ASL memory 8-bit.
  cpu.M = 1;
  bus_write8(&cpu, 0x7E, 0x0330, 0x81);
  // 8-bit ASL of $81 gives $02, and the shifted-out bit 7 lands in C.
  asl(rf, at_abs(rf, 0x0330));
  EXPECT_EQ(bus_read8(&cpu, 0x7E, 0x0330), 0x02);
  EXPECT_EQ(cpu.C, 1);
  // STX 8-bit index writes one byte.
  cpu.Xf = 1;
  cpu.X = 0x0077;
  bus_write16(&cpu, 0x7E, 0x0340, 0xFFFF);
  // With Xf=1 only the low byte $77 is written; $0341 keeps its $FF, so the word reads $FF77.
  stx(rf, at_abs(rf, 0x0340));
  EXPECT_EQ(bus_read16(&cpu, 0x7E, 0x0340), 0xFF77);
}

// The pointers live in bank $00 because direct page is always in bank $00. The word $FFF8 plus
// bank $7E at $40 gives $7E:FFF8, and $1234 sits at $40+X.
TEST_F(RoutineOps, AddressingModes) {
  RoutineFrame rf = frame();
  cpu.DB = 0x7E;
  cpu.D = 0x0000;
  cpu.X = 0x0004;
  cpu.Y = 0x0010;
  bus_write16(&cpu, 0, 0x0040, 0xFFF8);  // pointer word
  bus_write8(&cpu, 0, 0x0042, 0x7E);     // pointer bank
  bus_write16(&cpu, 0, 0x0044, 0x1234);  // (dp,X) pointer at $40 + X
  struct ModeCase {
    const char* what;
    Ea (*mode)(RoutineFrame&);
    uint8_t bank;
    uint16_t addr;
  };
  // Worked results: (dp),Y gives $7E:FFF8+$10 = $7F:0008, and the carry reaches the bank. long,X
  // gives $C4FFFE+4 = $C5:0002. d,S gives $01F0+3 = $01F3.
  const ModeCase cases[] = {
      {"dp", [](RoutineFrame& r) { return at_dp(r, 0x40); }, 0x00, 0x0040},
      {"dp,X", [](RoutineFrame& r) { return at_dp_x(r, 0x40); }, 0x00, 0x0044},
      {"(dp)", [](RoutineFrame& r) { return at_dp_ind(r, 0x40); }, 0x7E, 0xFFF8},
      {"(dp),Y carries into the bank", [](RoutineFrame& r) { return at_dp_ind_y(r, 0x40); }, 0x7F, 0x0008},
      {"(dp,X)", [](RoutineFrame& r) { return at_dp_x_ind(r, 0x40); }, 0x7E, 0x1234},
      {"[dp]", [](RoutineFrame& r) { return at_dp_ind_long(r, 0x40); }, 0x7E, 0xFFF8},
      {"[dp],Y carries into the bank", [](RoutineFrame& r) { return at_dp_ind_long_y(r, 0x40); }, 0x7F, 0x0008},
      {"abs", [](RoutineFrame& r) { return at_abs(r, 0x0300); }, 0x7E, 0x0300},
      {"abs,Y", [](RoutineFrame& r) { return at_abs_y(r, 0xFFF8); }, 0x7F, 0x0008},
      {"long,X", [](RoutineFrame& r) { return at_long_x(r, 0xC4FFFE); }, 0xC5, 0x0002},
      {"d,S", [](RoutineFrame& r) { return at_sr(r, 0x03); }, 0x00, 0x01F3},
  };
  // S must be set before the loop, because the d,S row adds its offset to S when it runs.
  cpu.S = 0x01F0;
  for (const ModeCase& k : cases) {
    SCOPED_TRACE(k.what);
    const Ea ea = k.mode(rf);
    EXPECT_EQ(ea.bank, k.bank);
    EXPECT_EQ(ea.addr, k.addr);
  }
  // Direct page wraps in bank $00.
  cpu.D = 0xFFF0;
  // $FFF0 + $20 + X $04 = $10014, which wraps to $0014 and stays in bank $00.
  const Ea wrapped = at_dp_x(rf, 0x20);
  EXPECT_EQ(wrapped.bank, 0);
  EXPECT_EQ(wrapped.addr, 0x0014);
  // (d,S),Y
  cpu.D = 0;
  bus_write16(&cpu, 0, 0x01F2, 0x2000);
  // The pointer is read at S+2 = $01F2, giving $2000. Y $10 is added in DB $7E, so the result is
  // $7E:2010.
  const Ea sr = at_sr_ind_y(rf, 0x02);
  EXPECT_EQ(sr.bank, 0x7E);
  EXPECT_EQ(sr.addr, 0x2010);
}

// A 16-bit [dp],Y operand at $xx:FFFF takes its high byte from $00:0000 of
// the next bank, as the processor (and the interpreter) forms it; the other
// modes keep the second byte in their bank.
TEST_F(RoutineOps, LongIndexedWordContinuesInTheNextBank) {
  RoutineFrame rf = frame();
  cpu.D = 0;
  cpu.M = 0;
  cpu.Xf = 0;
  bus_write16(&cpu, 0, 0x0040, 0x0000);  // pointer $7E:0000
  bus_write8(&cpu, 0, 0x0042, 0x7E);
  bus_write8(&cpu, 0x7E, 0xFFFF, 0x34);
  bus_write8(&cpu, 0x7F, 0x0000, 0x12);
  bus_write8(&cpu, 0x7E, 0x0000, 0x99);  // what a wrap inside the bank would read
  cpu.Y = 0xFFFF;
  // $7E:0000 + Y $FFFF = $7E:FFFF. The low byte $34 comes from there and the high byte $12 from
  // $7F:0000. Reading $99 would mean the address wrapped inside bank $7E.
  lda(rf, at_dp_ind_long_y(rf, 0x40));
  EXPECT_EQ(cpu.A, 0x1234);
  cpu.A = 0xBEEF;
  // The 16-bit store splits the same way as the load, so the byte at $7E:0000 must keep its $99.
  sta(rf, at_dp_ind_long_y(rf, 0x40));
  EXPECT_EQ(bus_read8(&cpu, 0x7E, 0xFFFF), 0xEF);
  EXPECT_EQ(bus_read8(&cpu, 0x7F, 0x0000), 0xBE);
  EXPECT_EQ(bus_read8(&cpu, 0x7E, 0x0000), 0x99);
  // Below $FFFF nothing changes: both bytes in the pointer's bank.
  bus_write8(&cpu, 0x7E, 0xFFFE, 0x56);
  cpu.Y = 0xFFFE;
  // $7E:FFFE holds $56 and $7E:FFFF holds $EF from the store above, so A reads $EF56.
  lda(rf, at_dp_ind_long_y(rf, 0x40));
  EXPECT_EQ(cpu.A, 0xEF56);
  // [dp] without the index keeps the bank's wrap.
  bus_write16(&cpu, 0, 0x0040, 0xFFFF);
  // Pointer $7E:FFFF with no index: the high byte wraps to $7E:0000 ($99), giving $99EF.
  lda(rf, at_dp_ind_long(rf, 0x40));
  EXPECT_EQ(cpu.A, 0x99EF);
}

TEST_F(RoutineOps, PushesAndPullsByWidth) {
  RoutineFrame rf = frame();
  cpu.S = 0x01F0;
  cpu.A = 0x1234;
  pha(rf);  // 16-bit: S - 1, word at $01EF, S - 1
  EXPECT_EQ(cpu.S, 0x01EE);
  EXPECT_EQ(bus_read16(&cpu, 0, 0x01EF), 0x1234);
  cpu.M = 1;
  cpu.A = 0xAA56;
  // An 8-bit push writes one byte at $01EE and moves S down by one only.
  pha(rf);
  EXPECT_EQ(cpu.S, 0x01ED);
  EXPECT_EQ(bus_read8(&cpu, 0, 0x01EE), 0x56);
  // Pulls must mirror the pushes in reverse width order. The 8-bit pull restores $56 and keeps the
  // high byte $AA; the 16-bit pull then returns $1234 and puts S back at $01F0.
  pla(rf);
  EXPECT_EQ(cpu.A, 0xAA56);
  cpu.M = 0;
  pla(rf);
  EXPECT_EQ(cpu.A, 0x1234);
  EXPECT_EQ(cpu.S, 0x01F0);

  // PHP/PLP: a pulled X bit clears the index high bytes; E is not in P.
  cpu.N = 1;
  cpu.C = 1;
  cpu.E = 0;
  // N is bit 7 and C is bit 0, giving $81; the other status bits are clear in this state.
  php(rf);
  EXPECT_EQ(bus_read8(&cpu, 0, 0x01F0), 0x81);
  // The pushed byte is replaced with $30 (M and X bits set, N clear). PLP then makes both widths
  // 8-bit and cuts X and Y to their low bytes.
  bus_write8(&cpu, 0, 0x01F0, 0x30);
  cpu.X = 0x1234;
  cpu.Y = 0x5678;
  plp(rf);
  EXPECT_EQ(cpu.M, 1);
  EXPECT_EQ(cpu.Xf, 1);
  EXPECT_EQ(cpu.X, 0x0034);
  EXPECT_EQ(cpu.Y, 0x0078);
  EXPECT_EQ(cpu.N, 0);
  EXPECT_EQ(cpu.E, 0);

  // PHB/PLB flags, PHD/PLD, PEA, PEI, PHK.
  cpu.DB = 0x80;
  phb(rf);
  cpu.DB = 0;
  // PLB sets N and Z from the pulled byte, so $80 gives N=1.
  plb(rf);
  EXPECT_EQ(cpu.DB, 0x80);
  EXPECT_EQ(cpu.N, 1);
  cpu.D = 0x0100;
  phd(rf);
  cpu.D = 0;
  // PLD sets flags from the 16-bit value: $0100 is not zero, so Z=0.
  pld(rf);
  EXPECT_EQ(cpu.D, 0x0100);
  EXPECT_EQ(cpu.Z, 0);
  pea(rf, 0xBEEF);
  // PEA pushes its literal word, and pull16 takes it straight back off.
  EXPECT_EQ(pull16(rf), 0xBEEF);
  cpu.D = 0;
  bus_write16(&cpu, 0, 0x0050, 0xCAFE);
  // PEI pushes the word read at direct page $50, which is $CAFE.
  pei(rf, 0x50);
  EXPECT_EQ(pull16(rf), 0xCAFE);
  cpu.PB = 0xC4;
  phk(rf);
  EXPECT_EQ(pull8(rf), 0xC4);
  // Every push in this test has been pulled, so S is back at its start.
  EXPECT_EQ(cpu.S, 0x01F0);
}

TEST_F(RoutineOps, StackTransfersAndModeSwitch) {
  RoutineFrame rf = frame();
  cpu.A = 0x01C0;
  tcs(rf);
  EXPECT_EQ(cpu.S, 0x01C0);
  tsc(rf);
  EXPECT_EQ(cpu.A, 0x01C0);
  cpu.Xf = 1;
  // With Xf=1, TSX keeps only the low byte of S: $01C0 → $00C0.
  tsx(rf);
  EXPECT_EQ(cpu.X, 0x00C0);
  cpu.A = 0x8000;
  // TCD sets N from bit 15 of the transferred $8000.
  tcd(rf);
  EXPECT_EQ(cpu.D, 0x8000);
  EXPECT_EQ(cpu.N, 1);
  tdc(rf);
  EXPECT_EQ(cpu.A, 0x8000);
  // CLC; XCE enters native mode and keeps the widths.
  cpu.E = 1;
  cpu.M = 1;
  cpu.Xf = 1;
  clc(rf);
  // XCE swaps C and E: C=0 and E=1 become E=0 and C=1. M keeps its 8-bit setting.
  xce(rf);
  EXPECT_EQ(cpu.E, 0);
  EXPECT_EQ(cpu.C, 1);
  EXPECT_EQ(cpu.M, 1);
  // SEC; XCE back to emulation forces 8-bit registers and page-1 stack.
  cpu.M = 0;
  cpu.Xf = 0;
  cpu.X = 0x1234;
  cpu.S = 0x1FF0;
  sec(rf);
  // The swap gives E=1 and C=0. Emulation then forces M=Xf=1, clears X's high byte ($1234 →
  // $0034), and puts S in page 1 ($1FF0 → $01F0).
  xce(rf);
  EXPECT_EQ(cpu.E, 1);
  EXPECT_EQ(cpu.C, 0);
  EXPECT_EQ(cpu.M, 1);
  EXPECT_EQ(cpu.Xf, 1);
  EXPECT_EQ(cpu.X, 0x0034);
  EXPECT_EQ(cpu.S, 0x01F0);
}

}  // namespace
