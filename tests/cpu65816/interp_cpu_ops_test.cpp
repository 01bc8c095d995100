// Results and flags of the operations at both widths.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "cpu65816/interp_cpu.h"
#include "interp_cpu_test_bus.h"

namespace {

// Flags expected afterwards, -1 = not checked.
struct Flags {
  // A field is compared with N, Z, C or V only when it is 0 or 1, so an empty {} checks no flags.
  int n = -1, z = -1, c = -1, v = -1;
};

// Positional aggregate: rows give name, code, m, xf, a, x, y, carry, mem, the four expected values
// and the flags, in that order.
struct OpCase {
  const char* name;
  std::vector<uint8_t> code;  // at $00:8000; DB = $7E, "abs" is $2000
  // 1 selects 8-bit and 0 selects 16-bit for the accumulator and the index registers.
  uint8_t m, xf;
  uint16_t a, x, y;
  // Carry before the step; SBC rows set 1 so that no borrow comes in.
  uint8_t carry;
  uint16_t mem;  // word at $7E:2000 before
  // want_mem is read back as a word, so 8-bit writes must leave the high byte: STA of $1234 over
  // $FFFF yields $FF34.
  uint16_t want_a, want_x, want_y, want_mem;
  Flags flags;
};

// Worked row: "ROL abs,X 16-bit" reads $1FFF + X 1 = $2000, rotates $4000 left with carry 1 to
// $8001, and leaves C 0 and N 1.
const std::vector<OpCase>& op_cases() {
  static const std::vector<OpCase> cases = {
      {"ADC # binary overflow", {0x69, 0x01}, 1, 1, 0x007F, 0, 0, 0, 0,
       0x0080, 0, 0, 0, {1, 0, 0, 1}},
      {"ADC abs 16-bit carry out", {0x6D, 0x00, 0x20}, 0, 1, 0xFFFF, 0, 0, 0, 0x0001,
       0x0000, 0, 0, 0x0001, {0, 1, 1, 0}},
      {"SBC # 16-bit borrow", {0xE9, 0x01, 0x00}, 0, 1, 0x0000, 0, 0, 1, 0,
       0xFFFF, 0, 0, 0, {1, 0, 0, 0}},
      {"SBC abs 8-bit keeps high byte", {0xED, 0x00, 0x20}, 1, 1, 0x5550, 0, 0, 1, 0x0010,
       0x5540, 0, 0, 0x0010, {0, 0, 1, 0}},
      {"CMP # equal", {0xC9, 0x40}, 1, 1, 0x1240, 0, 0, 0, 0,
       0x1240, 0, 0, 0, {0, 1, 1, -1}},
      {"CMP abs 16-bit less", {0xCD, 0x00, 0x20}, 0, 1, 0x1000, 0, 0, 1, 0x2000,
       0x1000, 0, 0, 0x2000, {1, 0, 0, -1}},
      {"CPX # 16-bit", {0xE0, 0xFF, 0x7F}, 1, 0, 0, 0x8000, 0, 0, 0,
       0, 0x8000, 0, 0, {0, 0, 1, -1}},
      {"CPY # 8-bit less", {0xC0, 0x02}, 1, 1, 0, 0, 0x01, 1, 0,
       0, 0, 0x01, 0, {1, 0, 0, -1}},
      {"ORA # 8-bit keeps high byte", {0x09, 0x0F}, 1, 1, 0xAAF0, 0, 0, 0, 0,
       0xAAFF, 0, 0, 0, {1, 0, -1, -1}},
      {"AND abs 16-bit", {0x2D, 0x00, 0x20}, 0, 1, 0xF0F0, 0, 0, 0, 0x0F0F,
       0x0000, 0, 0, 0x0F0F, {0, 1, -1, -1}},
      {"EOR # 16-bit", {0x49, 0xFF, 0xFF}, 0, 1, 0x0F0F, 0, 0, 0, 0,
       0xF0F0, 0, 0, 0, {1, 0, -1, -1}},
      {"ASL A 8-bit", {0x0A}, 1, 1, 0x3381, 0, 0, 0, 0,
       0x3302, 0, 0, 0, {0, 0, 1, -1}},
      {"LSR A 16-bit", {0x4A}, 0, 1, 0x8001, 0, 0, 0, 0,
       0x4000, 0, 0, 0, {0, 0, 1, -1}},
      {"ROL A 8-bit with carry", {0x2A}, 1, 1, 0x0080, 0, 0, 1, 0,
       0x0001, 0, 0, 0, {0, 0, 1, -1}},
      {"ROR A 16-bit with carry", {0x6A}, 0, 1, 0x0001, 0, 0, 1, 0,
       0x8000, 0, 0, 0, {1, 0, 1, -1}},
      {"ASL abs 16-bit", {0x0E, 0x00, 0x20}, 0, 1, 0, 0, 0, 0, 0x8001,
       0, 0, 0, 0x0002, {0, 0, 1, -1}},
      {"ROR abs 8-bit", {0x6E, 0x00, 0x20}, 1, 1, 0, 0, 0, 0, 0x5501,
       0, 0, 0, 0x5500, {0, 1, 1, -1}},
      {"ROL abs,X 16-bit", {0x3E, 0xFF, 0x1F}, 0, 1, 0, 0x01, 0, 1, 0x4000,
       0, 0x01, 0, 0x8001, {1, 0, 0, -1}},
      {"LSR dp 8-bit", {0x46, 0x10}, 1, 1, 0, 0, 0, 0, 0,
       0, 0, 0, 0, {0, 1, 0, -1}},
      {"INC abs 16-bit wraps", {0xEE, 0x00, 0x20}, 0, 1, 0, 0, 0, 0, 0xFFFF,
       0, 0, 0, 0x0000, {0, 1, -1, -1}},
      {"DEC abs 8-bit wraps", {0xCE, 0x00, 0x20}, 1, 1, 0, 0, 0, 0, 0x7700,
       0, 0, 0, 0x77FF, {1, 0, -1, -1}},
      {"INC A 8-bit keeps high byte", {0x1A}, 1, 1, 0x12FF, 0, 0, 0, 0,
       0x1200, 0, 0, 0, {0, 1, -1, -1}},
      {"DEC A 16-bit", {0x3A}, 0, 1, 0x0000, 0, 0, 0, 0,
       0xFFFF, 0, 0, 0, {1, 0, -1, -1}},
      {"DEX 8-bit wraps", {0xCA}, 1, 1, 0, 0x00, 0, 0, 0,
       0, 0xFF, 0, 0, {1, 0, -1, -1}},
      {"INX 16-bit wraps", {0xE8}, 1, 0, 0, 0xFFFF, 0, 0, 0,
       0, 0x0000, 0, 0, {0, 1, -1, -1}},
      {"INY 8-bit", {0xC8}, 1, 1, 0, 0, 0x7F, 0, 0,
       0, 0, 0x80, 0, {1, 0, -1, -1}},
      {"DEY 16-bit", {0x88}, 1, 0, 0, 0, 0x8000, 0, 0,
       0, 0, 0x7FFF, 0, {0, 0, -1, -1}},
      {"STZ abs 16-bit", {0x9C, 0x00, 0x20}, 0, 1, 0x1234, 0, 0, 0, 0xFFFF,
       0x1234, 0, 0, 0x0000, {}},
      {"STZ abs 8-bit", {0x9C, 0x00, 0x20}, 1, 1, 0, 0, 0, 0, 0xFFFF,
       0, 0, 0, 0xFF00, {}},
      {"STA abs 8-bit writes one byte", {0x8D, 0x00, 0x20}, 1, 1, 0x1234, 0, 0, 0, 0xFFFF,
       0x1234, 0, 0, 0xFF34, {}},
      {"STX abs 16-bit", {0x8E, 0x00, 0x20}, 1, 0, 0, 0xBEEF, 0, 0, 0,
       0, 0xBEEF, 0, 0xBEEF, {}},
      {"STY abs 8-bit", {0x8C, 0x00, 0x20}, 1, 1, 0, 0, 0x42, 0, 0xFFFF,
       0, 0, 0x42, 0xFF42, {}},
      {"LDY abs 16-bit", {0xAC, 0x00, 0x20}, 1, 0, 0, 0, 0, 0, 0x8001,
       0, 0, 0x8001, 0x8001, {1, 0, -1, -1}},
      {"LDX # 8-bit", {0xA2, 0x00}, 1, 1, 0, 0x55, 0, 0, 0,
       0, 0x00, 0, 0, {0, 1, -1, -1}},
      {"LDA abs,Y 16-bit", {0xB9, 0xFE, 0x1F}, 0, 1, 0, 0, 0x02, 0, 0x00C0,
       0x00C0, 0, 0x02, 0x00C0, {0, 0, -1, -1}},
      {"TCD and TDC", {0x5B, 0xA9, 0x00, 0x7B}, 1, 1, 0x8000, 0, 0, 0, 0,
       0x8000, 0, 0, 0, {1, 0, -1, -1}},
      {"TXY 16-bit", {0x9B}, 1, 0, 0, 0x8123, 0x0001, 0, 0,
       0, 0x8123, 0x8123, 0, {1, 0, -1, -1}},
      {"TYX 8-bit", {0xBB}, 1, 1, 0, 0x11, 0x00, 0, 0,
       0, 0x00, 0x00, 0, {0, 1, -1, -1}},
  };
  return cases;
}

TEST(InterpCpuOps, ResultsAndFlags) {
  auto bus = std::make_unique<TestBus>();
  for (const OpCase& k : op_cases()) {
    bus->reset();
    InterpCpuPtr c = make_native_cpu(bus.get());
    set_widths(c.get(), k.m, k.xf);
    c->DB = 0x7E;
    c->A = k.a;
    c->X = k.x;
    c->Y = k.y;
    // For SBC, 1 means no borrow: 16-bit $0000 - $0001 gives $FFFF with C 0.
    c->C = k.carry;
    // Written before the code; $7E:2000 and $00:8000 do not overlap.
    bus->poke16(0x7E2000, k.mem);
    // The loop after this steps until PC passes the last code byte, so the TCD/LDA/TDC row runs
    // all three instructions: TDC copies the full D $8000 into A and sets N.
    for (size_t i = 0; i < k.code.size(); i++) bus->mem[0x8000 + i] = k.code[i];
    while (c->PC < 0x8000 + k.code.size()) interp_cpu_step(c.get());
    EXPECT_EQ(c->A, k.want_a) << k.name;
    EXPECT_EQ(c->X, k.want_x) << k.name;
    EXPECT_EQ(c->Y, k.want_y) << k.name;
    EXPECT_EQ(bus->peek16(0x7E2000), k.want_mem) << k.name;
    // Each flag is compared only when the row gives it a value.
    if (k.flags.n >= 0) {
      EXPECT_EQ(c->N, k.flags.n) << k.name << " N";
    }
    if (k.flags.z >= 0) {
      EXPECT_EQ(c->Z, k.flags.z) << k.name << " Z";
    }
    if (k.flags.c >= 0) {
      EXPECT_EQ(c->C, k.flags.c) << k.name << " C";
    }
    if (k.flags.v >= 0) {
      EXPECT_EQ(c->V, k.flags.v) << k.name << " V";
    }
  }
}

// SP $01F0 makes the first pull read $01F1; each pull takes one or two bytes from successive
// addresses.
TEST(InterpCpuOps, StackRegisterTransfersAndPulls) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 1, 1);
  c->SP = 0x01F0;
  bus->load(0x0001F1, {0x80, 0x00, 0x00, 0x34, 0x92, 0x00, 0xFF, 0xEE});
  // Pulled in turn: PLA $80, PLB $00, PLD $3400, PLX $92, PLY $FF00.
  bus->load(0x8000, {0x68, 0xAB, 0x2B, 0xFA, 0xC2, 0x30, 0x7A, 0x3B, 0x1B, 0xBA});
  c->A = 0x5500;
  interp_cpu_step(c.get());  // PLA 8-bit
  // An 8-bit pull replaces only the low byte, so the $55 high byte stays.
  EXPECT_EQ(c->A, 0x5580);
  EXPECT_EQ(c->N, 1);
  interp_cpu_step(c.get());  // PLB
  EXPECT_EQ(c->DB, 0x00);
  // PLB sets flags from the pulled byte; $00 gives Z.
  EXPECT_EQ(c->Z, 1);
  interp_cpu_step(c.get());  // PLD
  EXPECT_EQ(c->D, 0x3400);
  EXPECT_EQ(c->Z, 0);
  EXPECT_EQ(c->N, 0);
  interp_cpu_step(c.get());  // PLX 8-bit
  EXPECT_EQ(c->X, 0x92);
  EXPECT_EQ(c->N, 1);
  // REP #$30 clears M and X, so the pulls and transfers that follow are 16-bit.
  interp_cpu_step(c.get());  // REP #$30
  interp_cpu_step(c.get());  // PLY 16-bit
  EXPECT_EQ(c->Y, 0xFF00);
  // $01F0 + 1 (PLA) + 1 (PLB) + 2 (PLD) + 1 (PLX) + 2 (PLY) = $01F7.
  EXPECT_EQ(c->SP, 0x01F7);
  interp_cpu_step(c.get());  // TSC
  // TSC copies the full 16-bit SP into A.
  EXPECT_EQ(c->A, 0x01F7);
  c->A = 0x1234;
  interp_cpu_step(c.get());  // TCS: no flags
  EXPECT_EQ(c->SP, 0x1234);
  interp_cpu_step(c.get());  // TSX 16-bit
  // With the 16-bit index set by the REP, TSX copies all 16 bits of SP.
  EXPECT_EQ(c->X, 0x1234);
}

}  // namespace
