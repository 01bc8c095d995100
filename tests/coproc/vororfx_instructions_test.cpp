// The GSU instruction set run from ROM: every opcode with its ALT forms, the
// prefixes, flags, multiplies, RAM and ROM buffers, jumps and the delay slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vororfx_test_chip.h"

namespace {

// Short aliases for the SFR flag bits keep the case table on one line per row; kFlags covers all
// four, so a case masked with it also checks that the flags it expects clear are clear.
constexpr uint16_t Z = gsu_sfr_z;
constexpr uint16_t CY = gsu_sfr_cy;
constexpr uint16_t S = gsu_sfr_s;
constexpr uint16_t OV = gsu_sfr_ov;
constexpr uint16_t kFlags = Z | CY | S | OV;

using Regs = std::vector<std::pair<int, uint16_t>>;

// One row of the table. flags_in replaces the whole SFR before the run, and a flags_mask of 0
// skips the flag check entirely, so a row that only tests a register result leaves the flags
// unchecked.
struct InsnCase {
  const char* name;
  Regs in;
  uint16_t flags_in;
  // Execution falls through to STOP only because the runner zero-fills ROM, and a zero byte stops
  // the chip.
  std::vector<uint8_t> code;  // at $00:8000, followed by STOP
  Regs out;
  // For example, the INC and DEC rows mask only Z and S, so whatever CY and OV hold afterwards is
  // not compared.
  uint16_t flags_mask;  // flags compared after the run
  uint16_t flags_out;
};

// Every register not listed in `in` starts at 0; registers listed in `out` are
// compared, flags under `flags_mask`.
const std::vector<InsnCase>& cases() {
  // Built once as a function-local static and handed out by reference. Worked results: TO R5; ADD
  // R4 puts 7 + 5 = 12 in R5 and leaves R0 at 7. MERGE takes the high bytes of R7 and R8, so $12
  // and $56 give $1256. MULT multiplies the signed low bytes, $FE (-2) times $03, giving -6 =
  // $FFFA. UMULT gives 254 × 3 = 762 = $02FA. LMULT of $1234 × $5678 = $06260060 splits into R0 =
  // $0626 and R4 = $0060.
  static const std::vector<InsnCase> k = {
      // ---- prefixes ----
      {"WITH R3; ADD R4 adds into R3", {{3, 10}, {4, 5}}, 0, {0x23, 0x54}, {{3, 15}, {0, 0}}, 0, 0},
      {"TO R5; ADD R4 writes R0 + R4 into R5", {{0, 7}, {4, 5}}, 0, {0x15, 0x54}, {{5, 12}, {0, 7}}, 0, 0},
      {"ADD ends B: a following TO is not a MOVE",
       {{0, 1}, {3, 10}, {4, 5}},
       0,
       {0x23, 0x54, 0x15, 0x54},
       {{3, 15}, {5, 6}},
       0,
       0},
      {"FROM R3; TO R4; ADD R5", {{3, 100}, {5, 1}}, 0, {0xB3, 0x14, 0x55}, {{4, 101}, {0, 0}}, 0, 0},
      {"MOVE: WITH R3; TO R4", {{3, 0xBEEF}}, 0, {0x23, 0x14}, {{4, 0xBEEF}, {3, 0xBEEF}}, 0, 0},
      {"MOVES: WITH R3; FROM R4 sets OV from bit 7, S and Z",
       {{4, 0x8080}},
       0,
       {0x23, 0xB4},
       {{3, 0x8080}},
       kFlags,
       OV | S},
      {"MOVES of 0 sets Z", {{3, 9}}, S | OV, {0x23, 0xB4}, {{3, 0}}, kFlags, Z},
      {"ALT1; TO R2; ADD R1 still adds with carry", {{0, 1}, {1, 2}}, CY, {0x3D, 0x12, 0x51}, {{2, 4}}, 0, 0},
      {"ALT2 then ALT1 is ALT3 (CMP leaves R0)",
       {{0, 5}, {2, 5}},
       0,
       {0x3E, 0x3D, 0x62},
       {{0, 5}},
       kFlags,
       Z | CY},
      {"ALT1 then ALT2 is ALT3 (BIC #n)", {{0, 0x00FF}}, 0, {0x3D, 0x3E, 0x7F}, {{0, 0x00F0}}, 0, 0},
      // ADC leaves CY clear: a SUB that still saw ALT1 would take one more.
      {"the ALT state ends after the next instruction",
       {{0, 1}, {1, 1}},
       CY,
       {0x3D, 0x51, 0x61},
       {{0, 2}},
       0,
       0},
      {"WITH keeps ALT1", {{1, 3}, {3, 10}}, CY, {0x3D, 0x23, 0x51}, {{3, 14}}, 0, 0},
      {"ALT1 ends B: TO after it is not a MOVE",
       {{1, 3}, {3, 10}},
       CY,
       {0x23, 0x3D, 0x14, 0x51},
       {{4, 14}, {3, 10}, {0, 0}},
       0,
       0},
      {"a branch keeps WITH for its delay slot",
       {{3, 10}, {4, 5}},
       0,
       {0x23, 0x05, 0x01, 0x54},
       {{3, 15}, {0, 0}},
       0,
       0},
      // ---- shifts ----
      {"LSR", {{0, 0x8001}}, 0, {0x03}, {{0, 0x4000}}, kFlags, CY},
      {"LSR to zero", {{0, 0x0001}}, 0, {0x03}, {{0, 0}}, kFlags, CY | Z},
      {"ROL takes CY in, bit 15 out", {{0, 0x8000}}, CY, {0x04}, {{0, 0x0001}}, kFlags, CY},
      {"ROR takes CY into bit 15", {{0, 0x0001}}, CY, {0x97}, {{0, 0x8000}}, kFlags, CY | S},
      {"ASR of $FFFF is $FFFF", {{0, 0xFFFF}}, 0, {0x96}, {{0, 0xFFFF}}, kFlags, CY | S},
      {"ASR keeps the sign", {{0, 0x8002}}, 0, {0x96}, {{0, 0xC001}}, kFlags, S},
      {"DIV2 of $FFFF is 0", {{0, 0xFFFF}}, 0, {0x3D, 0x96}, {{0, 0}}, kFlags, CY | Z},
      {"DIV2 of $FFFE is $FFFF", {{0, 0xFFFE}}, 0, {0x3D, 0x96}, {{0, 0xFFFF}}, kFlags, S},
      // ---- arithmetic ----
      {"ADD signed overflow", {{0, 0x7FFF}, {1, 1}}, 0, {0x51}, {{0, 0x8000}}, kFlags, S | OV},
      {"ADD carry out", {{0, 0xFFFF}, {1, 1}}, 0, {0x51}, {{0, 0}}, kFlags, CY | Z},
      {"ADD negative overflow", {{0, 0x8000}, {1, 0x8000}}, 0, {0x51}, {{0, 0}}, kFlags, CY | Z | OV},
      {"ADC adds CY", {{0, 1}, {1, 1}}, CY, {0x3D, 0x51}, {{0, 3}}, kFlags, 0},
      {"ADD #n", {{0, 1}}, CY, {0x3E, 0x5F}, {{0, 16}}, kFlags, 0},
      {"ADC #n", {{0, 1}}, CY, {0x3F, 0x5F}, {{0, 17}}, kFlags, 0},
      {"SUB of equal operands", {{0, 0x1234}, {1, 0x1234}}, S | OV, {0x61}, {{0, 0}}, kFlags, Z | CY},
      {"SUB borrows", {{0, 1}, {1, 2}}, 0, {0x61}, {{0, 0xFFFF}}, kFlags, S},
      {"SUB signed overflow", {{0, 0x8000}, {1, 1}}, 0, {0x61}, {{0, 0x7FFF}}, kFlags, CY | OV},
      {"SBC with CY clear takes one more", {{0, 5}, {1, 2}}, 0, {0x3D, 0x61}, {{0, 2}}, kFlags, CY},
      {"SBC with CY set", {{0, 5}, {1, 2}}, CY, {0x3D, 0x61}, {{0, 3}}, kFlags, CY},
      {"SUB #n", {{0, 5}}, 0, {0x3E, 0x63}, {{0, 2}}, kFlags, CY},
      {"CMP writes no register", {{0, 2}, {1, 3}}, 0, {0x3F, 0x61}, {{0, 2}}, kFlags, S},
      {"INC wraps to zero", {{5, 0xFFFF}}, 0, {0xD5}, {{5, 0}}, Z | S, Z},
      {"INC R14", {{14, 0x7FFF}}, 0, {0xDE}, {{14, 0x8000}}, Z | S, S},
      {"DEC below zero", {{5, 0}}, 0, {0xE5}, {{5, 0xFFFF}}, Z | S, S},
      {"DEC to zero", {{14, 1}}, 0, {0xEE}, {{14, 0}}, Z | S, Z},
      // ---- logic ----
      {"AND", {{0, 0xF0F0}, {1, 0xFF00}}, 0, {0x71}, {{0, 0xF000}}, Z | S, S},
      {"BIC", {{0, 0xF0F0}, {1, 0xFF00}}, 0, {0x3D, 0x71}, {{0, 0x00F0}}, Z | S, 0},
      {"AND #n", {{0, 0x00F3}}, 0, {0x3E, 0x7C}, {{0, 0x0000}}, Z | S, Z},
      {"BIC #n", {{0, 0x00FF}}, 0, {0x3F, 0x7F}, {{0, 0x00F0}}, Z | S, 0},
      {"OR", {{0, 0x0F00}, {1, 0x8001}}, 0, {0xC1}, {{0, 0x8F01}}, Z | S, S},
      {"XOR", {{0, 0xFF00}, {1, 0xFF0F}}, 0, {0x3D, 0xC1}, {{0, 0x000F}}, Z | S, 0},
      {"OR #n", {{0, 0x0100}}, 0, {0x3E, 0xC5}, {{0, 0x0105}}, Z | S, 0},
      {"XOR #n", {{0, 0x0005}}, 0, {0x3F, 0xC5}, {{0, 0}}, Z | S, Z},
      {"NOT", {{0, 0x00FF}}, 0, {0x4F}, {{0, 0xFF00}}, Z | S, S},
      {"SWAP", {{0, 0x1280}}, 0, {0x4D}, {{0, 0x8012}}, Z | S, S},
      {"SEX", {{0, 0x1280}}, 0, {0x95}, {{0, 0xFF80}}, Z | S, S},
      {"SEX of a positive byte", {{0, 0xFF7F}}, 0, {0x95}, {{0, 0x007F}}, Z | S, 0},
      {"LOB takes S from bit 7", {{0, 0x12F0}}, 0, {0x9E}, {{0, 0x00F0}}, Z | S, S},
      {"LOB of zero", {{0, 0x1200}}, 0, {0x9E}, {{0, 0}}, Z | S, Z},
      {"HIB", {{0, 0x8012}}, 0, {0xC0}, {{0, 0x0080}}, Z | S, S},
      {"MERGE $8000/$0000 sets all four flags", {{7, 0x8000}, {8, 0}}, 0, {0x70}, {{0, 0x8000}},
       kFlags, S | OV | CY | Z},
      {"MERGE $1234/$5678", {{7, 0x1234}, {8, 0x5678}}, 0, {0x70}, {{0, 0x1256}}, kFlags, OV | CY | Z},
      {"MERGE of zeros clears them", {{7, 0x00FF}, {8, 0x00FF}}, kFlags, {0x70}, {{0, 0}}, kFlags, 0},
      // ---- multiplies ----
      {"MULT signed 8 x 8", {{0, 0x12FE}, {1, 0x3403}}, 0, {0x81}, {{0, 0xFFFA}}, Z | S, S},
      {"UMULT unsigned 8 x 8", {{0, 0x12FE}, {1, 0x3403}}, 0, {0x3D, 0x81}, {{0, 0x02FA}}, Z | S, 0},
      {"MULT #n", {{0, 0x00FE}}, 0, {0x3E, 0x85}, {{0, 0xFFF6}}, Z | S, S},
      {"UMULT #n", {{0, 0x00FE}}, 0, {0x3F, 0x85}, {{0, 0x04F6}}, Z | S, 0},
      {"MULT by zero", {{0, 0x0077}}, 0, {0x81}, {{0, 0}}, Z | S, Z},
      {"FMULT keeps the high half", {{0, 0x4000}, {6, 0x4000}}, CY, {0x9F}, {{0, 0x1000}}, kFlags & ~OV, 0},
      {"FMULT carries bit 15 of the product",
       {{0, 0x0001}, {6, 0x8000}},
       0,
       {0x9F},
       {{0, 0xFFFF}},
       kFlags & ~OV,
       CY | S},
      {"LMULT puts the low half in R4",
       {{0, 0x1234}, {6, 0x5678}},
       0,
       {0x3D, 0x9F},
       {{0, 0x0626}, {4, 0x0060}},
       kFlags & ~OV,
       0},
      {"LMULT with TO R4 leaves the high half in R4",
       {{0, 0x1234}, {6, 0x5678}},
       0,
       {0x14, 0x3D, 0x9F},
       {{4, 0x0626}, {0, 0x1234}},
       0,
       0},
      // ---- immediates and jumps ----
      {"IBT sign-extends", {}, 0, {0xA1, 0x80, 0xA2, 0x7F}, {{1, 0xFF80}, {2, 0x007F}}, 0, 0},
      {"IWT", {}, 0, {0xF3, 0x34, 0x12}, {{3, 0x1234}}, 0, 0},
      {"IWT R15 jumps after its delay slot",
       {},
       0,
       {0xFF, 0x10, 0x80, 0xD1, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2,
        0xD3},
       {{1, 1}, {2, 0}, {3, 1}},
       0,
       0},
      {"LINK #4 points R11 four bytes past it", {}, 0, {0x01, 0x94}, {{11, 0x8006}}, 0, 0},
      {"LINK #1", {}, 0, {0x91}, {{11, 0x8002}}, 0, 0},
      {"JMP R8 after its delay slot", {{8, 0x8005}}, 0, {0x98, 0xD1, 0xD2, 0xD2, 0xD2, 0xD3},
       {{1, 1}, {2, 0}, {3, 1}}, 0, 0},
      {"LOOP repeats while R12 is not 0",
       {{12, 3}, {13, 0x8000}},
       0,
       {0xD1, 0x3C, 0xD2},
       {{1, 3}, {2, 3}, {12, 0}},
       0,
       0},
      {"LOOP sets Z when R12 reaches 0", {{12, 1}, {13, 0x8000}}, 0, {0x3C, 0x01}, {{12, 0}}, Z | S, Z},
      // ---- ALT2 and ALT3 forms that repeat the plain and ALT1 ones ----
      {"STW (ALT2), LDB (ALT3), LDW (ALT2)",
       {{0, 0x1234}, {1, 0x0010}},
       0,
       {0x3E, 0x31, 0x13, 0x3F, 0x41, 0x14, 0x3E, 0x41},
       {{3, 0x0034}, {4, 0x1234}},
       0,
       0},
      {"STB (ALT3) stores one byte",
       {{0, 0x1234}, {1, 0x0010}},
       0,
       {0x3F, 0x31, 0x13, 0x41},
       {{3, 0x0034}},
       0,
       0},
      {"SM then LM in the ALT3 form", {{5, 0xBEEF}}, 0, {0x3E, 0xF5, 0x40, 0x00, 0x3F, 0xF6, 0x40, 0x00},
       {{6, 0xBEEF}}, 0, 0},
      {"ASR (ALT2)", {{0, 0xFFFF}}, 0, {0x3E, 0x96}, {{0, 0xFFFF}}, 0, 0},
      {"DIV2 (ALT3)", {{0, 0xFFFF}}, 0, {0x3F, 0x96}, {{0, 0}}, 0, 0},
      {"FMULT (ALT2)", {{0, 0x1234}, {6, 0x5678}}, 0, {0x3E, 0x9F}, {{0, 0x0626}, {4, 0}}, 0, 0},
      {"LMULT (ALT3)", {{0, 0x1234}, {6, 0x5678}}, 0, {0x3F, 0x9F}, {{0, 0x0626}, {4, 0x0060}}, 0, 0},
      {"JMP (ALT2)", {{8, 0x8005}}, 0, {0x3E, 0x98, 0xD1, 0xD2, 0xD2, 0xD3}, {{1, 1}, {2, 0}, {3, 1}}, 0, 0},
      {"LJMP (ALT3) within bank 0",
       {{0, 0x8010}, {8, 0x0000}},
       0,
       {0x3F, 0x98, 0xD1, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD2, 0xD3},
       {{1, 1}, {2, 0}, {3, 1}},
       0,
       0},
  };
  return k;
}

// Reuses the VororFxChip fixture unchanged; every test below goes through its helpers (put, set_r,
// r, start, run_to_stop, read_reg, write_reg, step_cost) and its sfx_, rom_ and ram_ members.
class Insn : public VororFxChip {};

TEST_F(Insn, TableOfCases) {
  // The fixture is shared across rows, so each row resets the chip and wipes ROM and RAM first;
  // otherwise one row's code or stores would leak into the next.
  for (const InsnCase& c : cases()) {
    SCOPED_TRACE(c.name);
    vororfx_reset(sfx_);
    // Zero-filling ROM also supplies the STOP that ends each row's code, because $00 is STOP.
    std::fill(rom_.begin(), rom_.end(), 0x00);
    std::fill(ram_.begin(), ram_.end(), 0x00);
    put(0x8000, c.code);
    for (const auto& [n, v] : c.in) set_r(n, v);
    // Written after the registers and immediately before start, so the first instruction sees
    // exactly flags_in. Every other SFR bit starts clear.
    sfx_->sfr = c.flags_in;
    start(0x8000);
    // A row that never reaches STOP aborts the whole loop instead of comparing registers from an
    // unfinished run.
    ASSERT_TRUE(run_to_stop());
    for (const auto& [n, v] : c.out) EXPECT_EQ(r(n), v) << "R" << n;
    EXPECT_EQ(sfx_->sfr & c.flags_mask, c.flags_out) << std::hex << "SFR " << sfx_->sfr;
  }
}

// Each branch with its condition true and false: the byte after the offset
// always runs, the byte after that only when the branch is not taken.
TEST_F(Insn, BranchesAndTheirDelaySlot) {
  // The SFR contents that make a branch's condition true and false. For example, BGE is taken when
  // S and OV agree (both set) and not taken when only S is set.
  struct Branch {
    uint8_t opcode;
    uint16_t taken_flags;
    uint16_t not_taken_flags;
  };
  const Branch branches[] = {
      {0x05, 0, 0},       // BRA: always
      {0x06, S | OV, S},  // BGE
      {0x07, S, S | OV},  // BLT
      {0x08, 0, Z},       // BNE
      {0x09, Z, 0},       // BEQ
      {0x0A, 0, S},       // BPL
      {0x0B, S, 0},       // BMI
      {0x0C, 0, CY},      // BCC
      {0x0D, CY, 0},      // BCS
      {0x0E, 0, OV},      // BVC
      {0x0F, OV, 0},      // BVS
  };
  for (const Branch& b : branches) {
    for (int taken = 1; taken >= 0; --taken) {
      // BRA has no false condition, so only its taken run is made.
      if (b.opcode == 0x05 && !taken) continue;
      SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(b.opcode) << (taken ? " taken" : " not taken"));
      vororfx_reset(sfx_);
      // $8000 Bxx +2; $8002 INC R1 (delay slot); $8003 INC R2; $8004 INC R3; STOP
      put(0x8000, {b.opcode, 0x02, 0xD1, 0xD2, 0xD3, 0x00});
      // Set after the reset, because vororfx_reset would otherwise overwrite the chosen flags.
      sfx_->sfr = taken ? b.taken_flags : b.not_taken_flags;
      start(0x8000);
      ASSERT_TRUE(run_to_stop());
      // R1 and R3 count 1 in both outcomes; only R2 tells a taken branch from a fall-through.
      EXPECT_EQ(r(1), 1);
      EXPECT_EQ(r(2), taken ? 0 : 1);
      EXPECT_EQ(r(3), 1);
    }
  }
}

TEST_F(Insn, BraBackTwoLoopsOverItselfAndItsDelaySlot) {
  // The offset $FE is -2 from $8002, which is $8000, so the branch targets itself. INC R1 in its
  // delay slot is the only other instruction that ever runs.
  put(0x8000, {0x05, 0xFE, 0xD1});  // BRA -2; INC R1
  start(0x8000);
  // 200 steps: the first is the start NOP and the remaining 199 give 99 full branch-plus-INC
  // passes and one extra branch, so R1 = 99. With no STOP reached, GO is still set.
  for (int i = 0; i < 200; ++i) vororfx_step(sfx_);
  EXPECT_NE(sfx_->sfr & gsu_sfr_go, 0);
  // After the start NOP every pass runs the branch and the INC: two steps.
  EXPECT_EQ(r(1), 99);
  // R2 staying 0 shows that nothing past the delay slot ever runs.
  EXPECT_EQ(r(2), 0);
}

// ---- RAM ----

TEST_F(Insn, WordStoresAndLoadsPairAddressAndAddressXor1) {
  // The STW pointer is odd on purpose. The low byte $34 goes to $0101 and the high byte $12 to
  // $0100 ($0101 ^ 1), and LDW reads the same pair back as $1234.
  set_r(0, 0x1234);
  set_r(1, 0x0101);
  set_r(2, 0x0300);
  put(0x8000, {0x31,        // STW (R1): $34 at $0101, $12 at $0100
               0x3D, 0x32,  // STB (R2): $34 at $0300
               0x13, 0x41,  // TO R3; LDW (R1)
               0x14, 0x3D, 0x42});  // TO R4; LDB (R2)
  // A nonzero neighbour byte proves that STB and LDB touch only $0300.
  ram_[0x301] = 0x77;
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(ram_[0x101], 0x34);
  EXPECT_EQ(ram_[0x100], 0x12);
  EXPECT_EQ(ram_[0x300], 0x34);
  EXPECT_EQ(ram_[0x301], 0x77);  // STB leaves the neighbour
  EXPECT_EQ(r(3), 0x1234);
  EXPECT_EQ(r(4), 0x0034);
  // ram_address holds the last RAM address used, here the final LDB's $0300.
  EXPECT_EQ(sfx_->ram_address, 0x0300);
}

// SBK writes R0 back to the address of the last RAM access, the LDW at $0200, low byte first: $CD
// then $AB. LDW reads $5678 before that overwrite.
TEST_F(Insn, SbkStoresAtTheLastRamAddress) {
  ram_[0x200] = 0x78;
  ram_[0x201] = 0x56;
  set_r(0, 0xABCD);
  set_r(1, 0x0200);
  put(0x8000, {0x13, 0x41,  // TO R3; LDW (R1)
               0x90});      // SBK: R0 back to $0200
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(r(3), 0x5678);
  EXPECT_EQ(ram_[0x200], 0xCD);
  EXPECT_EQ(ram_[0x201], 0xAB);
}

TEST_F(Insn, ShortAndLongAbsoluteLoadsAndStores) {
  // LMS and SMS double their byte operand, so ($42) becomes $84 and ($10) becomes $20.
  ram_[0x0084] = 0x22;  // LMS R1, ($42): bytes $84/$85
  ram_[0x0085] = 0x11;
  // The odd LM address $1235 takes its low byte from $1235 ($33) and its high byte from $1234
  // ($44), giving $4433. SM ($0501) likewise puts $FE at $0501 and $CA at $0500.
  ram_[0x1234] = 0x44;  // LM R2, ($1235): bytes $1235 and $1234 (= $1235 ^ 1)
  ram_[0x1235] = 0x33;
  set_r(5, 0xBEEF);
  set_r(6, 0xCAFE);
  put(0x8000, {0x3D, 0xA1, 0x42,        // LMS R1, ($42)
               0x3D, 0xF2, 0x35, 0x12,  // LM R2, ($1235)
               0x3E, 0xA5, 0x10,        // SMS ($10), R5
               0x3E, 0xF6, 0x01, 0x05,  // SM ($0501), R6
               0x3F, 0xA3, 0x42});      // LMS R3, ($42) in the ALT3 form
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(r(1), 0x1122);
  EXPECT_EQ(r(2), 0x4433);
  EXPECT_EQ(r(3), 0x1122);
  EXPECT_EQ(ram_[0x20], 0xEF);
  EXPECT_EQ(ram_[0x21], 0xBE);
  EXPECT_EQ(ram_[0x501], 0xFE);
  EXPECT_EQ(ram_[0x500], 0xCA);
  // The last access, the ALT3 LMS, leaves ram_address at $0084.
  EXPECT_EQ(sfx_->ram_address, 0x0084);
}

TEST_F(Insn, RambSelectsTheSecondRamBank) {
  // RAMB uses only bit 0 of R0. Bank 1 sits at ram_ offset $10000, so the store lands at
  // $10010/$10011 while $0010 stays 0. The bank also reads back through $303C.
  set_r(0, 0x0001);
  set_r(1, 0x0010);
  set_r(2, 0xA55A);
  put(0x8000, {0x3E, 0xDF,   // RAMB (R0 & 1)
               0x22, 0x31,   // WITH R2; STW (R1)
               0x13, 0x41}); // TO R3; LDW (R1)
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->rambr, 1);
  EXPECT_EQ(read_reg(0x303C), 1);
  EXPECT_EQ(ram_[0x10010], 0x5A);
  EXPECT_EQ(ram_[0x10011], 0xA5);
  EXPECT_EQ(ram_[0x0010], 0);
  EXPECT_EQ(r(3), 0xA55A);
}

// A RAM store lands 6 master cycles later (5 fast); the next store or load waits for it.
TEST_F(Insn, RamWritesAreBuffered) {
  // With clsr 0 a store waits 6 cycles before it lands: it is still absent after 5 ticks and
  // present after the sixth.
  sfx_->clsr = 0;
  vororfx_ram_write(sfx_, 0x0040, 0x99);
  EXPECT_EQ(ram_[0x40], 0);
  EXPECT_EQ(sfx_->ram_countdown, 6u);
  vororfx_tick(sfx_, 5);
  EXPECT_EQ(ram_[0x40], 0);
  vororfx_tick(sfx_, 1);
  EXPECT_EQ(ram_[0x40], 0x99);

  // With clsr 1 the countdown is 5. A second store issued while one is pending first completes the
  // earlier one and charges those 5 cycles to budget (0 to -5). The load then waits out the second
  // store, taking budget to -10.
  sfx_->clsr = 1;
  sfx_->budget = 0;
  vororfx_ram_write(sfx_, 0x0041, 0x11);
  EXPECT_EQ(sfx_->ram_countdown, 5u);
  vororfx_ram_write(sfx_, 0x0042, 0x22);  // waits for the first
  EXPECT_EQ(ram_[0x41], 0x11);
  EXPECT_EQ(sfx_->budget, -5);
  EXPECT_EQ(vororfx_ram_read(sfx_, 0x0042), 0x22);  // waits for the second
  EXPECT_EQ(sfx_->budget, -10);
  EXPECT_EQ(sfx_->ram_countdown, 0u);
}

// ---- ROM buffer ----

TEST_F(Insn, GetbFamilyReadsTheRomBuffer) {
  // The byte at $8123 is $80 and R0 starts at $1234. GETB zero-extends to $0080, GETBH builds $80
  // high over the old low byte ($8034), GETBL keeps the old high byte ($1280), and GETBS
  // sign-extends to $FF80.
  struct Case {
    const char* name;
    std::vector<uint8_t> prefix;
    uint16_t r0;
    uint16_t expected;
  };
  const Case getb_cases[] = {
      {"GETB", {}, 0x1234, 0x0080},
      {"GETBH", {0x3D}, 0x1234, 0x8034},
      {"GETBL", {0x3E}, 0x1234, 0x1280},
      {"GETBS", {0x3F}, 0x1234, 0xFF80},
  };
  for (const Case& c : getb_cases) {
    SCOPED_TRACE(c.name);
    vororfx_reset(sfx_);
    // The ROM buffer read is started by this R14 write. The ROM is not wiped between cases, so put
    // refreshes $8123 each time.
    std::vector<uint8_t> code = {0xFE, 0x23, 0x81};  // IWT R14, #$8123
    code.insert(code.end(), c.prefix.begin(), c.prefix.end());
    code.push_back(0xEF);
    put(0x8000, code);
    put(0x8123, {0x80});
    set_r(0, c.r0);
    start(0x8000);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(r(0), c.expected);
  }
}

TEST_F(Insn, RombSelectsTheRomBufferBank) {
  // Bus address $01:8000 maps to ROM offset $8000. After ROMB with R0 = 1, GETB at $8000 reads
  // from bank 1 and fetches this $5E, not bank 0's code.
  put(0x018000, {0x5E});  // ROM offset $8000
  put(0x8000, {0xA0, 0x01,        // IBT R0, #1
               0x3F, 0xDF,        // ROMB
               0xFE, 0x00, 0x80,  // IWT R14, #$8000
               0x11, 0xEF});      // TO R1; GETB
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->rombr, 1);
  EXPECT_EQ(read_reg(0x3036), 1);
  EXPECT_EQ(r(1), 0x005E);
}

TEST_F(Insn, GetcSetsTheColourThroughTheColourRule) {
  put(0x8123, {0xA7});
  put(0x8000, {0xFE, 0x23, 0x81, 0xDF,   // IWT R14, #$8123; GETC
               0x3D, 0xDF});             // GETC (ALT1 form)
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->colr, 0xA7);

  // The second run checks the colour rule on GETC. With POR $04, the high nibble of $A7 replaces
  // the low nibble and the old high nibble $3 stays, giving $3A.
  vororfx_reset(sfx_);
  sfx_->colr = 0x30;
  sfx_->por = 0x04;  // high nibble
  put(0x8000, {0xFE, 0x23, 0x81, 0xDF});
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->colr, 0x3A);
}

// An R14 write starts a 6-cycle read (5 fast) that sets SFR bit R until it completes.
TEST_F(Insn, RomBufferReadTakesItsCountdown) {
  // Writing only the low byte of R14 ($301C) starts the read. The high-byte write then makes R14
  // $8040 before the countdown ends, so the buffer holds the byte at $8040.
  put(0x8040, {0x42});
  sfx_->clsr = 0;
  write_reg(0x301C, 0x40);
  EXPECT_NE(sfx_->sfr & gsu_sfr_r, 0);
  EXPECT_EQ(sfx_->rom_countdown, 6u);
  write_reg(0x301D, 0x80);  // R14 = $8040 at completion
  vororfx_tick(sfx_, 4);
  EXPECT_NE(sfx_->sfr & gsu_sfr_r, 0);
  // 8 ticks in total pass the 6-cycle countdown, which clears R; 4 do not.
  vororfx_tick(sfx_, 4);
  EXPECT_EQ(sfx_->sfr & gsu_sfr_r, 0);
  EXPECT_EQ(sfx_->rom_countdown, 0u);
  EXPECT_EQ(sfx_->rom_buffer, 0x42);
}

// ---- colour and mode ----

TEST_F(Insn, ColorAndCmode) {
  // COLOR keeps only the low byte of R3 ($C5). CMODE of $FFFF leaves POR at $1F, so only five bits
  // are kept.
  set_r(3, 0x12C5);
  set_r(4, 0xFFFF);
  put(0x8000, {0x23, 0x4E,          // WITH R3; COLOR
               0xB4, 0x3D, 0x4E});  // FROM R4; CMODE
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->colr, 0xC5);
  EXPECT_EQ(sfx_->por, 0x1F);

  // The ALT2 form is COLOR, the ALT3 form CMODE.
  vororfx_reset(sfx_);
  set_r(3, 0x0042);
  set_r(4, 0x0009);
  put(0x8000, {0x23, 0x3E, 0x4E,    // WITH R3; ALT2; COLOR
               0xB4, 0x3F, 0x4E});  // FROM R4; ALT3; CMODE
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->colr, 0x42);
  EXPECT_EQ(sfx_->por, 0x09);
}

TEST_F(Insn, ColourRule) {
  struct Case {
    uint8_t por, colr, value, expected;
  };
  // The worked values show the nibble logic. With POR $04 the result is (old colour & $F0) |
  // (value >> 4), so $10 | $A = $1A. With $08 it is (old & $F0) | (value & $0F), so $1B. With $0C
  // both bits are set, and the $04 behaviour gives $1A.
  const Case rule_cases[] = {
      {0x00, 0x12, 0xAB, 0xAB},  // plain
      {0x04, 0x12, 0xAB, 0x1A},  // high nibble into the low nibble
      {0x08, 0x12, 0xAB, 0x1B},  // high nibble frozen
      {0x0C, 0x12, 0xAB, 0x1A},  // high nibble wins over freeze
  };
  for (const Case& c : rule_cases) {
    sfx_->por = c.por;
    sfx_->colr = c.colr;
    vororfx_set_colour(sfx_, c.value);
    EXPECT_EQ(sfx_->colr, c.expected) << "POR " << int(c.por);
  }
}

// ---- STOP, CACHE, LJMP ----

TEST_F(Insn, StopClearsGoRaisesTheIrqAndReloadsNop) {
  // STOP at $8001 means INC R1 runs and the prefetched INC R2 never does. GO clears, the IRQ flag
  // and line rise, and the pipeline holds the NOP opcode again.
  put(0x8000, {0xD1, 0x00, 0xD2});
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->sfr & gsu_sfr_go, 0);
  EXPECT_NE(sfx_->sfr & gsu_sfr_irq, 0);
  EXPECT_EQ(sfx_->irq, 1);
  EXPECT_EQ(sfx_->pipeline, gsu_nop_opcode);
  EXPECT_EQ(r(1), 1);
  EXPECT_EQ(r(2), 0);  // the prefetched byte after STOP is dropped

  vororfx_reset(sfx_);
  // With bit 7 of $3037 set, STOP raises neither the SFR IRQ bit nor the irq line.
  write_reg(0x3037, 0x80);  // IRQ masked
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->sfr & gsu_sfr_irq, 0);
  EXPECT_EQ(sfx_->irq, 0);
}

TEST_F(Insn, CacheSetsTheBaseAndDropsTheLines) {
  sfx_->cache_valid[3] = 1;
  // Eighteen NOPs put CACHE at $8012. The base is that address rounded down to 16, $8010, which
  // reads back little-endian through $303E/$303F.
  put(0x8000, {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,  //
               0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,  //
               0x01, 0x01, 0x02});                               // CACHE at $8012
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->cbr, 0x8010);
  EXPECT_EQ(read_reg(0x303E), 0x10);
  EXPECT_EQ(read_reg(0x303F), 0x80);
  EXPECT_EQ(sfx_->cache_valid[3], 0);
  EXPECT_EQ(sfx_->cache_valid[0], 1);  // the prefetch after CACHE filled line 0

  // CACHE with the same base keeps the lines.
  sfx_->cache_valid[5] = 1;
  start(0x8010);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->cache_valid[5], 1);
}

TEST_F(Insn, LjmpChangesBankAndCacheBaseAfterItsDelaySlot) {
  // Bus $01:9010 is ROM offset $9010, the jump target.
  put(0x019010, {0xD3, 0x00});  // ROM offset $9010: INC R3; STOP
  set_r(0, 0x9010);
  set_r(8, 0x0081);             // bank $81 & $7F = 1
  sfx_->cache_valid[7] = 1;
  put(0x8000, {0x3D, 0x98,      // LJMP R8
               0xD1, 0xD2});    // INC R1 (delay slot); INC R2 (skipped)
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(sfx_->pbr, 1);
  EXPECT_EQ(read_reg(0x3034), 1);
  EXPECT_EQ(sfx_->cbr, 0x9010);
  EXPECT_EQ(r(1), 1);
  EXPECT_EQ(r(2), 0);
  EXPECT_EQ(r(3), 1);
  EXPECT_EQ(sfx_->cache_valid[7], 0);
  EXPECT_EQ(sfx_->cache_valid[0], 1);
  EXPECT_EQ(sfx_->cache[0], 0xD3);
}

TEST_F(Insn, JumpFormsWithRegistersAboveEight) {
  // $9C is JMP R12 / LJMP R12; $9D JMP R13.
  set_r(13, 0x8008);
  // $9D is JMP R13, so control goes to $8008. The NOP ($01) after it is the delay slot and INC R1
  // is skipped, which leaves R1 0 and R2 1.
  put(0x8000, {0x9D, 0x01, 0xD1});
  put(0x8008, {0xD2, 0x00});
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(r(1), 0);
  EXPECT_EQ(r(2), 1);
}

// ---- the sample program ----

TEST_F(Insn, SampleProgramAddsFiveAndThree) {
  // IBT R1,#5; IBT R2,#3; WITH R1; ADD R2 gives R1 = 8. The result is read through the register
  // window, with R1 at $3002/$3003 and R2's low byte at $3004.
  put(0x8000, {0xA1, 0x05, 0xA2, 0x03, 0x21, 0x52, 0x00, 0x01});
  write_reg(0x3034, 0x00);
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(read_reg(0x3002), 0x08);
  EXPECT_EQ(read_reg(0x3003), 0x00);
  EXPECT_EQ(read_reg(0x3004), 0x03);
  EXPECT_EQ(read_reg(0x3030) & gsu_sfr_go, 0);
  EXPECT_EQ(sfx_->irq, 1);
  // Reading $3031 returns bit 7 set and acknowledges the IRQ; a second read shows it gone.
  EXPECT_EQ(read_reg(0x3031) & 0x80, 0x80);
  EXPECT_EQ(sfx_->irq, 0);
  EXPECT_EQ(read_reg(0x3031) & 0x80, 0x00);
}

// ---- extra multiply costs ----

TEST_F(Insn, MultiplyCostsDependOnCfgrAndClsr) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t cfgr, clsr;
    int64_t extra;
  };
  const Case cost_cases[] = {
      {"MULT slow multiplier, slow clock", {0x81}, 0x00, 0, 2},
      {"MULT slow multiplier, fast clock", {0x81}, 0x00, 1, 1},
      {"MULT fast multiplier", {0x81}, 0x20, 0, 0},
      {"UMULT #n slow multiplier", {0x3F, 0x81}, 0x00, 1, 1},
      {"FMULT slow multiplier, slow clock", {0x9F}, 0x00, 0, 14},
      {"FMULT slow multiplier, fast clock", {0x9F}, 0x00, 1, 7},
      {"FMULT fast multiplier, slow clock", {0x9F}, 0x20, 0, 6},
      {"LMULT fast multiplier, fast clock", {0x3D, 0x9F}, 0x20, 1, 3},
  };
  for (const Case& c : cost_cases) {
    SCOPED_TRACE(c.name);
    // Code in a valid cache line: each byte costs 1 (2 slow), nothing else.
    vororfx_reset(sfx_);
    sfx_->clsr = c.clsr;
    sfx_->cfgr = c.cfgr;
    for (uint32_t i = 0; i < c.code.size(); ++i) sfx_->cache[i] = c.code[i];
    sfx_->cache[c.code.size()] = 0x00;
    sfx_->cache_valid[0] = 1;
    write_reg(0x301E, 0x00);
    write_reg(0x301F, 0x00);  // R15 = 0 = CBR
    int64_t total = 0;
    // code.size() + 1 steps include the trailing STOP. For example, FMULT with slow multiplier and
    // slow clock costs 2 bytes × 2 + 14 = 18.
    for (size_t i = 0; i <= c.code.size(); ++i) total += step_cost();
    const int64_t byte = c.clsr ? 1 : 2;
    EXPECT_EQ(total, static_cast<int64_t>(c.code.size() + 1) * byte + c.extra);
  }
}

}  // namespace
