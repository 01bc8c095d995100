// Cycle accounting: base counts plus the interpreter's own extra-cycle rules
// (16-bit data, D low byte, taken branches, the index cycle of stores and
// read-modify-writes, interrupt-type instructions).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpu65816/interp_cpu.h"
#include "interp_cpu_test_bus.h"

namespace {

// One row of the cycle table: a single instruction run once on a fresh CPU, with the register
// state it needs and the count it must take.
struct CycleCase {
  const char* name;
  std::vector<uint8_t> code;  // placed at $00:8000
  // Expected count, compared with both the value interp_cpu_step returns and the CPU's cycles
  // field after that one step.
  int cycles;
  // Passed to set_widths with xf; going by the case names, 1 selects 8-bit and 0 selects 16-bit,
  // so the defaults give 8-bit accumulator and index.
  uint8_t m = 1;
  uint8_t xf = 1;
  // Direct page register; cases set only its low byte (e.g. $0001) to add the direct-page cycle,
  // and $0100 shows a high byte alone adds nothing.
  uint16_t d = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t a = 0;
  // Page-crossing cases set $20F0 so that adding Y = $20 gives $2110, which carries into the high
  // byte.
  uint16_t ptr = 0x2000;  // pointer stored at D + $10 (bank byte $7E at D + $12)
  // Copied into the Z flag: the default 0 makes BNE take its branch and BEQ fall through, and 1
  // turns the BNE case into the not-taken count.
  uint8_t z = 0;
  // Nonzero puts the CPU in emulation mode; the test then forces M and Xf to 1, so m and xf have
  // no effect on these cases.
  uint8_t e = 0;
  // Copied into the CPU's brk_noop; the default is 1, and the cases that clear it still expect 7
  // cycles.
  uint8_t brk_noop = 1;
};

// Built once on first call as a function-local static and returned by reference, so the test loop
// never copies the table; designated initializers must name fields in declaration order (m, xf, d,
// x, y, a, ptr, z, e, brk_noop).
const std::vector<CycleCase>& cycle_cases() {
  // Extra cycles add up: "STA (dp),Y 16-bit all, D low byte set" is the base 6 plus 1 for 16-bit
  // data, 1 for the 16-bit index and 1 for D's low byte, giving 9; "LSR abs,X 16-bit data and
  // index" is 7 + 2 + 1 = 10.
  static const std::vector<CycleCase> cases = {
      // Immediate, absolute, direct page, 16-bit data.
      {.name = "LDA # 8-bit", .code = {0xA9, 0x01}, .cycles = 2},
      {.name = "LDA # 16-bit", .code = {0xA9, 0x01, 0x02}, .cycles = 3, .m = 0},
      {.name = "LDA abs", .code = {0xAD, 0x00, 0x20}, .cycles = 4},
      {.name = "LDA abs 16-bit", .code = {0xAD, 0x00, 0x20}, .cycles = 5, .m = 0},
      {.name = "LDA dp", .code = {0xA5, 0x10}, .cycles = 3},
      {.name = "LDA dp, D low byte set", .code = {0xA5, 0x10}, .cycles = 4, .d = 0x0001},
      {.name = "LDA dp, D high byte only", .code = {0xA5, 0x10}, .cycles = 3, .d = 0x0100},
      {.name = "LDA dp 16-bit, D low byte set", .code = {0xA5, 0x10}, .cycles = 5, .m = 0,
       .d = 0x0001},
      {.name = "LDA dp,X", .code = {0xB5, 0x10}, .cycles = 4},
      {.name = "LDA (dp)", .code = {0xB2, 0x10}, .cycles = 5},
      {.name = "LDA (dp,X), D low byte set", .code = {0xA1, 0x10}, .cycles = 7, .d = 0x0080},
      {.name = "LDA [dp]", .code = {0xA7, 0x10}, .cycles = 6},
      {.name = "LDA [dp],Y 16-bit, D low byte set", .code = {0xB7, 0x10}, .cycles = 8, .m = 0,
       .d = 0x0001},
      {.name = "LDA long", .code = {0xAF, 0x00, 0x20, 0x7E}, .cycles = 5},
      {.name = "LDA long,X 16-bit", .code = {0xBF, 0x00, 0x20, 0x7E}, .cycles = 6, .m = 0},
      {.name = "LDA sr,S", .code = {0xA3, 0x01}, .cycles = 4},
      {.name = "LDA sr,S 16-bit", .code = {0xA3, 0x01}, .cycles = 5, .m = 0},
      {.name = "LDA (sr,S),Y", .code = {0xB3, 0x01}, .cycles = 7},
      {.name = "STA long 16-bit", .code = {0x8F, 0x00, 0x20, 0x7E}, .cycles = 6, .m = 0},
      {.name = "STA [dp] 16-bit", .code = {0x87, 0x10}, .cycles = 7, .m = 0},
      {.name = "STA dp,X", .code = {0x95, 0x10}, .cycles = 4},
      {.name = "ADC abs 16-bit", .code = {0x6D, 0x00, 0x20}, .cycles = 5, .m = 0},
      {.name = "SBC dp 16-bit, D low byte set", .code = {0xE5, 0x10}, .cycles = 5, .m = 0,
       .d = 0x0002},
      {.name = "BIT # 16-bit", .code = {0x89, 0x01, 0x02}, .cycles = 3, .m = 0},
      {.name = "LDX # 16-bit", .code = {0xA2, 0x01, 0x02}, .cycles = 3, .xf = 0},
      {.name = "LDY abs 16-bit", .code = {0xAC, 0x00, 0x20}, .cycles = 5, .xf = 0},
      {.name = "LDX dp,Y, D low byte set", .code = {0xB6, 0x10}, .cycles = 5, .d = 0x0001},
      {.name = "STX abs 16-bit", .code = {0x8E, 0x00, 0x20}, .cycles = 5, .xf = 0},
      {.name = "CPX # 16-bit", .code = {0xE0, 0x01, 0x02}, .cycles = 3, .xf = 0},
      {.name = "CPY dp", .code = {0xC4, 0x10}, .cycles = 3},
      {.name = "STZ dp,X, D low byte set", .code = {0x74, 0x10}, .cycles = 5, .d = 0x0001},

      // Loads, compares, arithmetic and BIT in indexed modes never pay the index cycle.
      {.name = "LDA abs,X across a page", .code = {0xBD, 0xF0, 0x20}, .cycles = 4, .x = 0x20},
      {.name = "LDA abs,X 16-bit index", .code = {0xBD, 0x00, 0x20}, .cycles = 4, .xf = 0,
       .x = 0x0001},
      {.name = "LDA abs,Y across a page", .code = {0xB9, 0xF0, 0x20}, .cycles = 4, .y = 0x20},
      {.name = "LDA (dp),Y across a page", .code = {0xB1, 0x10}, .cycles = 5, .y = 0x20,
       .ptr = 0x20F0},
      {.name = "CMP abs,X across a page", .code = {0xDD, 0xF0, 0x20}, .cycles = 4, .x = 0x20},
      {.name = "BIT abs,X 16-bit across a page", .code = {0x3C, 0xF0, 0x20}, .cycles = 5, .m = 0,
       .x = 0x20},
      {.name = "LDY abs,X 16-bit index", .code = {0xBC, 0x00, 0x20}, .cycles = 5, .xf = 0},
      {.name = "LDX abs,Y across a page", .code = {0xBE, 0xF0, 0x20}, .cycles = 4, .y = 0x20},

      // Stores and read-modify-writes pay it with 16-bit indexes or a page crossing.
      {.name = "STA abs,X", .code = {0x9D, 0x00, 0x20}, .cycles = 5, .x = 0x01},
      {.name = "STA abs,X across a page", .code = {0x9D, 0xF0, 0x20}, .cycles = 6, .x = 0x20},
      {.name = "STA abs,X 16-bit index", .code = {0x9D, 0x00, 0x20}, .cycles = 6, .xf = 0,
       .x = 0x01},
      {.name = "STA abs,X 16-bit data and index", .code = {0x9D, 0x00, 0x20}, .cycles = 7,
       .m = 0, .xf = 0},
      {.name = "STA abs,X across a bank", .code = {0x9D, 0xFF, 0xFF}, .cycles = 6, .x = 0x01},
      {.name = "STA abs,Y", .code = {0x99, 0x00, 0x20}, .cycles = 5, .y = 0x01},
      {.name = "STA abs,Y across a page", .code = {0x99, 0xF0, 0x20}, .cycles = 6, .y = 0x20},
      {.name = "STA (dp),Y", .code = {0x91, 0x10}, .cycles = 6, .y = 0x01},
      {.name = "STA (dp),Y across a page", .code = {0x91, 0x10}, .cycles = 7, .y = 0x20,
       .ptr = 0x20F0},
      {.name = "STA (dp),Y 16-bit all, D low byte set", .code = {0x91, 0x10}, .cycles = 9,
       .m = 0, .xf = 0, .d = 0x0001},
      {.name = "STZ abs,X", .code = {0x9E, 0x00, 0x20}, .cycles = 5},
      {.name = "STZ abs,X across a page", .code = {0x9E, 0xF0, 0x20}, .cycles = 6, .x = 0x20},
      {.name = "ASL abs,X", .code = {0x1E, 0x00, 0x20}, .cycles = 7, .x = 0x01},
      {.name = "ASL abs,X across a page", .code = {0x1E, 0xF0, 0x20}, .cycles = 8, .x = 0x20},
      {.name = "ROL abs,X 16-bit data", .code = {0x3E, 0x00, 0x20}, .cycles = 9, .m = 0},
      {.name = "LSR abs,X 16-bit data and index", .code = {0x5E, 0x00, 0x20}, .cycles = 10,
       .m = 0, .xf = 0},
      {.name = "ROR abs,X 16-bit index", .code = {0x7E, 0x00, 0x20}, .cycles = 8, .xf = 0},
      {.name = "DEC abs,X across a page", .code = {0xDE, 0xFF, 0x20}, .cycles = 8, .x = 0x01},
      {.name = "INC abs,X", .code = {0xFE, 0x00, 0x20}, .cycles = 7},

      // Read-modify-write at 16 bits: +2.
      {.name = "ASL dp", .code = {0x06, 0x10}, .cycles = 5},
      {.name = "ASL dp 16-bit", .code = {0x06, 0x10}, .cycles = 7, .m = 0},
      {.name = "ASL dp 16-bit, D low byte set", .code = {0x06, 0x10}, .cycles = 8, .m = 0,
       .d = 0x0001},
      {.name = "INC abs 16-bit", .code = {0xEE, 0x00, 0x20}, .cycles = 8, .m = 0},
      {.name = "DEC dp,X", .code = {0xD6, 0x10}, .cycles = 6},
      {.name = "TSB dp 16-bit", .code = {0x04, 0x10}, .cycles = 7, .m = 0},
      {.name = "TRB abs 16-bit", .code = {0x1C, 0x00, 0x20}, .cycles = 8, .m = 0},
      {.name = "ASL A 16-bit", .code = {0x0A}, .cycles = 2, .m = 0},
      {.name = "INC A 16-bit", .code = {0x1A}, .cycles = 2, .m = 0},

      // Branches: +1 when taken, never for a page crossing.
      {.name = "BNE taken", .code = {0xD0, 0x10}, .cycles = 3},
      {.name = "BNE not taken", .code = {0xD0, 0x10}, .cycles = 2, .z = 1},
      {.name = "BNE taken across a page", .code = {0xD0, 0x7F}, .cycles = 3},
      {.name = "BNE taken across a page, emulation", .code = {0xD0, 0x80}, .cycles = 3, .e = 1},
      {.name = "BEQ not taken", .code = {0xF0, 0x10}, .cycles = 2},
      {.name = "BRA", .code = {0x80, 0x10}, .cycles = 3},
      {.name = "BRA across a page", .code = {0x80, 0x80}, .cycles = 3},
      {.name = "BRL", .code = {0x82, 0x00, 0x10}, .cycles = 4},

      // Jumps, calls and returns.
      {.name = "JMP abs", .code = {0x4C, 0x00, 0x90}, .cycles = 3},
      {.name = "JML long", .code = {0x5C, 0x00, 0x90, 0x01}, .cycles = 4},
      {.name = "JMP (abs)", .code = {0x6C, 0x00, 0x20}, .cycles = 5},
      {.name = "JMP (abs,X)", .code = {0x7C, 0x00, 0x20}, .cycles = 6},
      {.name = "JML [abs]", .code = {0xDC, 0x00, 0x20}, .cycles = 6},
      {.name = "JSR abs", .code = {0x20, 0x00, 0x90}, .cycles = 6},
      {.name = "JSL", .code = {0x22, 0x00, 0x90, 0x01}, .cycles = 8},
      {.name = "JSR (abs,X)", .code = {0xFC, 0x00, 0x20}, .cycles = 8},
      {.name = "RTS", .code = {0x60}, .cycles = 6},
      {.name = "RTL", .code = {0x6B}, .cycles = 6},
      {.name = "RTI native", .code = {0x40}, .cycles = 7},
      {.name = "RTI emulation", .code = {0x40}, .cycles = 7, .e = 1},

      // Stack.
      {.name = "PHA", .code = {0x48}, .cycles = 3},
      {.name = "PHA 16-bit", .code = {0x48}, .cycles = 4, .m = 0},
      {.name = "PLA 16-bit", .code = {0x68}, .cycles = 5, .m = 0},
      {.name = "PHX 16-bit", .code = {0xDA}, .cycles = 4, .xf = 0},
      {.name = "PLY 16-bit", .code = {0x7A}, .cycles = 5, .xf = 0},
      {.name = "PLX", .code = {0xFA}, .cycles = 4},
      {.name = "PHP", .code = {0x08}, .cycles = 3},
      {.name = "PLP", .code = {0x28}, .cycles = 4},
      {.name = "PHD", .code = {0x0B}, .cycles = 4},
      {.name = "PLD", .code = {0x2B}, .cycles = 5},
      {.name = "PHB", .code = {0x8B}, .cycles = 3},
      {.name = "PLB", .code = {0xAB}, .cycles = 4},
      {.name = "PHK", .code = {0x4B}, .cycles = 3},
      {.name = "PEA", .code = {0xF4, 0x34, 0x12}, .cycles = 5},
      {.name = "PEI", .code = {0xD4, 0x10}, .cycles = 6},
      {.name = "PEI, D low byte set", .code = {0xD4, 0x10}, .cycles = 7, .d = 0x0001},
      {.name = "PER", .code = {0x62, 0x00, 0x10}, .cycles = 6},

      // Interrupt-type instructions and the rest.
      {.name = "BRK as a no-op", .code = {0x00, 0x00}, .cycles = 7},
      {.name = "BRK native", .code = {0x00, 0x00}, .cycles = 7, .brk_noop = 0},
      {.name = "BRK emulation", .code = {0x00, 0x00}, .cycles = 7, .e = 1, .brk_noop = 0},
      {.name = "COP native", .code = {0x02, 0x00}, .cycles = 8},
      {.name = "COP emulation", .code = {0x02, 0x00}, .cycles = 8, .e = 1},
      {.name = "MVN", .code = {0x54, 0x7E, 0x7F}, .cycles = 7, .a = 5},
      {.name = "MVP 16-bit index", .code = {0x44, 0x7E, 0x7F}, .cycles = 7, .xf = 0},
      {.name = "WAI", .code = {0xCB}, .cycles = 3},
      {.name = "STP", .code = {0xDB}, .cycles = 3},
      {.name = "XCE", .code = {0xFB}, .cycles = 2},
      {.name = "XBA", .code = {0xEB}, .cycles = 3},
      {.name = "REP", .code = {0xC2, 0x30}, .cycles = 3},
      {.name = "SEP", .code = {0xE2, 0x30}, .cycles = 3},
      {.name = "NOP", .code = {0xEA}, .cycles = 2},
      {.name = "WDM", .code = {0x42, 0x00}, .cycles = 2},
      {.name = "TAX 16-bit", .code = {0xAA}, .cycles = 2, .xf = 0},
      {.name = "TCD", .code = {0x5B}, .cycles = 2},
      {.name = "INX 16-bit", .code = {0xE8}, .cycles = 2, .xf = 0},
  };
  return cases;
}

// One bus serves every case and is reset before each one, while every case gets a new CPU, so each
// count starts from a clean CPU.
TEST(InterpCpuCycles, FollowTheInterpreterRules) {
  auto bus = std::make_unique<TestBus>();
  for (const CycleCase& k : cycle_cases()) {
    bus->reset();
    // A new CPU for each case so its cycles field holds only this step's count.
    InterpCpuPtr c = make_native_cpu(bus.get());
    // The code goes at $00:8000, where each case expects execution to begin.
    for (size_t i = 0; i < k.code.size(); i++) bus->mem[0x8000 + i] = k.code[i];
    // The pointer sits at D + $10, masked to 16 bits to stay in bank 0; with D = $0080 it lands at
    // $0090, so the indirect modes always find a pointer relative to the case's D.
    bus->poke16((k.d + 0x10) & 0xFFFF, k.ptr);
    // Bank byte for the long-indirect modes, so [dp] and [dp],Y read from bank $7E.
    bus->mem[(k.d + 0x12) & 0xFFFF] = 0x7E;
    // Widths are set before the registers, and emulation cases overwrite them again below.
    set_widths(c.get(), k.m, k.xf);
    c->D = k.d;
    c->X = k.x;
    c->Y = k.y;
    c->A = k.a;
    c->Z = k.z;
    c->brk_noop = k.brk_noop;
    // Emulation forces both widths to 8 bits after set_widths has run, so this must come last.
    if (k.e) {
      c->E = 1;
      c->M = 1;
      c->Xf = 1;
    }
    // A single step per case; its return value is the cycle count under test.
    const uint32_t got = interp_cpu_step(c.get());
    // All cases share one TEST, so the case name is streamed to identify which row failed.
    EXPECT_EQ(got, static_cast<uint32_t>(k.cycles)) << k.name;
    EXPECT_EQ(c->cycles, k.cycles) << k.name << " (cycles field)";
  }
}

}  // namespace
