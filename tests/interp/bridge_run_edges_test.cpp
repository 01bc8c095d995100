// Scheduled interpreter runs pinned at the edges of the bridge's per-step
// upkeep: idle loops that begin right after a write, a poll read or a bounce
// into a recompiled body; loops whose address repeats while their registers
// differ, over periods around the idle-loop window and at addresses whose
// spreads collide; H/V interrupts that fall inside stretches without I/O;
// WAI and STP; deadlines in the middle of loops. For each run the result,
// the exit address, the CPU cycles, the master cycles, the beam position and
// interrupt flag, the number of poll reads and a digest of the first
// 8 KiB of work RAM are fixed: the loop's bookkeeping may be reorganised,
// but none of these may move.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/sha256.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_internal.h"
#include "interp/bridge_test_machine.h"
#include "kit/routine.h"
#include "kit/routine_table.h"
#include "ppu/ppu.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes nops(int n) { return Bytes(static_cast<size_t>(n), 0xEA); }

// ---- recompiled bodies the programs call (JSL $C4:xxxx) ----

// Writes a work-RAM byte.
int edge_body_write_M1X1(CpuState* c) {
  ROUTINE(0xC40100);
  BLOCK(0xC40100, 10);
  bus_write8(c, 0x7E, 0x0030, static_cast<uint8_t>(bus_read8(c, 0x7E, 0x0030) + 1));
  RTL(0xC40104);
}

// Neither writes nor reads anything outside its own code.
int edge_body_quiet_M1X1(CpuState* c) {
  ROUTINE(0xC40200);
  BLOCK(0xC40200, 6);
  RTL(0xC40200);
}

// Calls interpreted code ($C5:0000: LDA $2134; RTL) that reads the product
// register, a poll register whose value stays the same.
int edge_body_poll_M1X1(CpuState* c) {
  ROUTINE(0xC40300);
  BLOCK(0xC40300, 4);
  JSL(code_at(0xC50000), 0xC40300);
  BLOCK(0xC40304, 6);
  RTL(0xC40304);
}

// Calls interpreted code ($C5:0010: LDA $2137; LDA $213C; RTL) that latches
// the beam position and reads its horizontal half: a poll value that moves.
int edge_body_beam_M1X1(CpuState* c) {
  ROUTINE(0xC40400);
  BLOCK(0xC40400, 4);
  JSL(code_at(0xC50010), 0xC40400);
  BLOCK(0xC40404, 6);
  RTL(0xC40404);
}

const RoutineRow edge_rows[] = {
    {0xC40100, 0, {nullptr, nullptr, nullptr, edge_body_write_M1X1}, 0},
    {0xC40200, 0, {nullptr, nullptr, nullptr, edge_body_quiet_M1X1}, 0},
    {0xC40300, 0, {nullptr, nullptr, nullptr, edge_body_poll_M1X1}, 0},
    {0xC40400, 0, {nullptr, nullptr, nullptr, edge_body_beam_M1X1}, 0},
};

struct Piece {
  uint32_t pc24;
  Bytes bytes;
};

struct EdgeCase {
  const char* what;
  std::vector<Piece> code;        // entered at the first piece
  uint64_t budget;                // master cycles to the slice's deadline (0: none)
  std::function<void()> prepare;  // machine set-up after load (may be empty)
  const char* outcome;            // the pinned outcome (see outcome_of)
};

// The whole observable outcome of a run as one line.
std::string outcome_of(int result, uint64_t cycles, uint64_t master, uint64_t reads, const uint8_t* wram) {
  uint8_t d[sha256_digest_size];
  sha256_digest(wram, 0x2000, d);
  char text[160];
  std::snprintf(text, sizeof text, "r=%d exit=%06X cyc=%llu mc=%llu v=%u h=%u irq=%u polls=%llu wram=%s", result,
                bridge_exit_pc(), static_cast<unsigned long long>(cycles), static_cast<unsigned long long>(master),
                snes->vpos, snes->hpos, snes->irq_flag, static_cast<unsigned long long>(reads),
                hex_string(d, 6).c_str());
  return text;
}

// Sets the mode-7 product operands (the $2134 poll value is their product).
void set_product(int16_t a, int16_t b) {
  snes->ppu->M7A = a;
  snes->ppu->M7B = b;
}

// Points the work-RAM port at $7F:0000 over 16 KiB of bytes that are all 0,
// or that go 0, 1, 0, 1, ... (each read of the port gives a new value).
void set_port_bytes(bool changing) {
  for (uint32_t k = 0; k < 0x4000; ++k) cpu.wram[0x10000 + k] = changing ? static_cast<uint8_t>(k & 1) : 0;
  bus_write8(&cpu, 0x00, 0x2181, 0x00);
  bus_write8(&cpu, 0x00, 0x2182, 0x00);
  bus_write8(&cpu, 0x00, 0x2183, 0x01);
}

// The V-IRQ at line `line`, column 0, set by the program itself:
// LDA #line; STA $4209; STZ $420A; LDA #$20; STA $4200 (V-IRQ on).
Bytes v_irq_at(uint8_t line) { return {0xA9, line, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42}; }
// The H-IRQ at dot `dot` on every line: LDA #dot; STA $4207; STZ $4208;
// LDA #$10; STA $4200 (H-IRQ on).
Bytes h_irq_at(uint8_t dot) { return {0xA9, dot, 0x8D, 0x07, 0x42, 0x9C, 0x08, 0x42, 0xA9, 0x10, 0x8D, 0x00, 0x42}; }

// The V-IRQ at line 1 set before the run, with I clear.
void v_irq_line_1() {
  cpu.I = 0;
  snes->vtime = 1;
  snes->htime = 0x1FF;
  snes->v_irq_enable = 1;
}

std::vector<EdgeCase> cases() {
  const auto clear_i = [] { cpu.I = 0; };
  // INX; BRA back: 8-bit X runs through 256 values, so the loop's state
  // comes back only after 512 steps: never an idle loop, only quiet.
  const Bytes count_x = {0xE8, 0x80, 0xFD};
  return {
      // ---- idle loops that begin right after a write or a poll read ----
      {"an idle loop right after a write",
       {{0x008000, {0x85, 0x20, 0x80, 0xFE}}},
       60000,
       {},
       "r=1 exit=008002 cyc=9 mc=68 v=0 h=68 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"an idle loop right after a store to an I/O register",
       {{0x008000, {0x8D, 0x00, 0x21, 0x80, 0xFE}}},
       60000,
       {},
       "r=1 exit=008003 cyc=10 mc=74 v=0 h=74 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"an idle loop right after two poll reads of the same value",
       {{0x008000, {0xAD, 0x34, 0x21, 0xAD, 0x34, 0x21, 0x80, 0xFE}}},
       60000,
       [] { set_product(0, 0); },
       "r=1 exit=008006 cyc=14 mc=104 v=0 h=104 irq=0 polls=2 wram=9f1dcbc35c35"},
      {"an idle loop right after a poll read with a changed value",
       {{0x008000, cat({{0xAD, 0x34, 0x21},                                // LDA $2134 (product 0)
                        {0xA9, 0x05, 0x8D, 0x1B, 0x21, 0x9C, 0x1B, 0x21},  // M7A = 5
                        {0xA9, 0x03, 0x8D, 0x1C, 0x21, 0x8D, 0x1C, 0x21},  // M7B = $0303
                        nops(3),
                        {0xAD, 0x34, 0x21, 0x80, 0xFE}})}},  // LDA $2134 (15); BRA *
       60000,
       [] { set_product(0, 0); },
       "r=1 exit=008019 cyc=40 mc=298 v=0 h=298 irq=0 polls=2 wram=9f1dcbc35c35"},
      {"a two-step idle loop right after a poll read",
       {{0x008000, {0xAD, 0x12, 0x42, 0x49, 0x01, 0x80, 0xFC}}},
       60000,
       {},
       "r=1 exit=008003 cyc=24 mc=182 v=0 h=182 irq=0 polls=1 wram=9f1dcbc35c35"},
      {"a loop that reads a poll register through a 16-bit load",
       {{0x008000, {0xC2, 0x20, 0xAD, 0x34, 0x21, 0x80, 0xFB}}},
       30000,
       [] { set_product(0x0102, 0x0300); },
       "r=1 exit=008002 cyc=4139 mc=30008 v=22 h=0 irq=0 polls=517 wram=9f1dcbc35c35"},
      {"a quiet stretch, then a write, then an idle loop",
       {{0x008000, cat({{0xA2, 0x30, 0xCA, 0xD0, 0xFD}, {0x64, 0x40}, {0x80, 0xFE}})}},
       60000,
       {},
       "r=1 exit=008007 cyc=250 mc=1806 v=1 h=442 irq=0 polls=0 wram=9f1dcbc35c35"},

      // ---- idle loops right after a bounce into a recompiled body ----
      {"an idle loop right after a body that writes",
       {{0x008000, {0x22, 0x00, 0x01, 0xC4, 0x80, 0xFE}}},
       60000,
       {},
       "r=1 exit=008004 cyc=24 mc=186 v=0 h=186 irq=0 polls=0 wram=658cfd27208b"},
      {"an idle loop right after a body that does nothing visible",
       {{0x008000, {0x22, 0x00, 0x02, 0xC4, 0x80, 0xFE}}},
       60000,
       {},
       "r=1 exit=008004 cyc=20 mc=154 v=0 h=154 irq=0 polls=0 wram=66ecc4dde22e"},
      {"an idle loop right after a body whose interpreted callee polls",
       {{0x008000, {0x22, 0x00, 0x03, 0xC4, 0x80, 0xFE}}, {0xC50000, {0xAD, 0x34, 0x21, 0x6B}}},
       60000,
       [] { set_product(0, 0); },
       "r=1 exit=008004 cyc=37 mc=282 v=0 h=282 irq=0 polls=1 wram=03e7c298b829"},
      {"an idle loop right after a body whose interpreted callee reads the beam",
       {{0x008000, {0x22, 0x00, 0x04, 0xC4, 0x80, 0xFE}}, {0xC50010, {0xAD, 0x37, 0x21, 0xAD, 0x3C, 0x21, 0x6B}}},
       60000,
       {},
       "r=1 exit=008004 cyc=41 mc=312 v=0 h=312 irq=0 polls=2 wram=5e4683f5a7b9"},
      {"a loop calling a body that writes",
       {{0x008000, {0x22, 0x00, 0x01, 0xC4, 0x80, 0xFA}}},
       30000,
       {},
       "r=1 exit=008000 cyc=3843 mc=30012 v=22 h=4 irq=0 polls=0 wram=b3e7fb8d8bd0"},
      {"a loop calling a body that does nothing visible",
       {{0x008000, {0x22, 0x00, 0x02, 0xC4, 0x80, 0xFA}}},
       30000,
       {},
       "r=1 exit=C40200 cyc=3867 mc=30026 v=22 h=18 irq=0 polls=0 wram=66ecc4dde22e"},
      {"a loop calling a body whose interpreted callee polls",
       {{0x008000, {0x22, 0x00, 0x03, 0xC4, 0x80, 0xFA}}, {0xC50000, {0xAD, 0x34, 0x21, 0x6B}}},
       30000,
       [] { set_product(0, 0); },
       "r=1 exit=C40300 cyc=3914 mc=30050 v=22 h=42 irq=0 polls=126 wram=03e7c298b829"},
      {"a loop calling a body whose interpreted callee reads the beam",
       {{0x008000, {0x22, 0x00, 0x04, 0xC4, 0x80, 0xFA}}, {0xC50010, {0xAD, 0x37, 0x21, 0xAD, 0x3C, 0x21, 0x6B}}},
       30000,
       {},
       "r=1 exit=008000 cyc=3920 mc=30016 v=22 h=8 irq=0 polls=224 wram=5e4683f5a7b9"},
      {"a loop alternating a quiet body and a polling one",
       {{0x008000, {0x22, 0x00, 0x02, 0xC4, 0x22, 0x00, 0x03, 0xC4, 0x80, 0xF6}}, {0xC50000, {0xAD, 0x34, 0x21, 0x6B}}},
       30000,
       [] { set_product(0, 0); },
       "r=1 exit=008004 cyc=3884 mc=30038 v=21 h=1346 irq=0 polls=86 wram=03e7c298b829"},

      // ---- loops whose address repeats while the registers differ ----
      {"a long straight run, then a two-step loop",
       {{0x008000, cat({nops(100), {0x49, 0x01, 0x80, 0xFC}})}},
       60000,
       {},
       "r=1 exit=008066 cyc=222 mc=1568 v=1 h=204 irq=0 polls=0 wram=9f1dcbc35c35"},
      // NOP NOP NOP INX TXA AND #7 TAX BRA: 8 steps a pass, 8 passes.
      {"registers that come back after 64 steps",
       {{0x008000, {0xEA, 0xEA, 0xEA, 0xE8, 0x8A, 0x29, 0x07, 0xAA, 0x80, 0xF6}}},
       60000,
       {},
       "r=1 exit=008004 cyc=280 mc=2008 v=1 h=644 irq=0 polls=0 wram=9f1dcbc35c35"},
      // INX CPX #2 BNE +2 LDX #0, 27 NOPs, BRA: passes of 31 and 32 steps.
      {"registers that come back after 63 steps",
       {{0x008000, cat({{0xE8, 0xE0, 0x02, 0xD0, 0x02, 0xA2, 0x00}, nops(27), {0x80, 0xDC}})}},
       60000,
       {},
       "r=1 exit=008003 cyc=262 mc=1858 v=1 h=494 irq=0 polls=0 wram=9f1dcbc35c35"},
      // INX CPX #4 BNE +2 LDX #0, 12 NOPs, BRA: three passes of 16 steps, one of 17.
      {"registers that come back after 65 steps",
       {{0x008000, cat({{0xE8, 0xE0, 0x04, 0xD0, 0x02, 0xA2, 0x00}, nops(12), {0x80, 0xEB}})}},
       60000,
       {},
       "r=1 exit=00800B cyc=8406 mc=60008 v=43 h=1356 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"an 8-bit counter that never comes back",
       {{0x008000, count_x}},
       20000,
       {},
       "r=1 exit=008000 cyc=2780 mc=20016 v=14 h=920 irq=0 polls=0 wram=9f1dcbc35c35"},
      // LDX #16; DEX; BNE; JML $00:8101 -- then EOR #1; BRA at $8102, whose
      // address spreads ((pc ^ pc >> 8) AND 255) match $8003 and $8000's.
      {"two loops at addresses with colliding spreads",
       {{0x008000, {0xA2, 0x10, 0xCA, 0xD0, 0xFD, 0x5C, 0x01, 0x81, 0x00}}, {0x008101, {0xEA, 0x49, 0x01, 0x80, 0xFC}}},
       60000,
       {},
       "r=1 exit=008102 cyc=107 mc=784 v=0 h=784 irq=0 polls=0 wram=9f1dcbc35c35"},
      // An outer loop around two count-down loops at colliding addresses:
      // $8000 LDX #3; $8002 DEX; BNE $8002; JMP $8102 / $8102 DEY; BNE $8102;
      // LDY #3; JMP $8000 -- the states repeat only over the whole round.
      {"an outer loop through two inner loops at colliding addresses",
       {{0x008000, {0xA2, 0x03, 0xCA, 0xD0, 0xFD, 0x4C, 0x02, 0x81}},
        {0x008102, {0x88, 0xD0, 0xFD, 0xA0, 0x03, 0x4C, 0x00, 0x80}}},
       60000,
       [] { cpu.Y = 3; },
       "r=1 exit=008002 cyc=78 mc=584 v=0 h=584 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"the same loop in two banks with the same spread",
       {{0xC08000, {0xEA, 0xEA, 0x5C, 0x00, 0x80, 0xC1}}, {0xC18000, {0xEA, 0xEA, 0x5C, 0x00, 0x80, 0xC0}}},
       60000,
       {},
       "r=1 exit=C08001 cyc=34 mc=254 v=0 h=254 irq=0 polls=0 wram=9f1dcbc35c35"},

      // ---- H/V interrupts falling inside stretches without I/O ----
      {"a V-IRQ set by the program falls in a counting loop, I clear",
       {{0x008000, cat({v_irq_at(3), count_x})}},
       60000,
       clear_i,
       "r=1 exit=00800E cyc=568 mc=4096 v=3 h=4 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"a V-IRQ falls in a counting loop with I set, then CLI",
       {{0x008000,
         cat({v_irq_at(2), {0xA0, 0x00, 0xC8, 0xD0, 0xFD, 0xC8, 0xD0, 0xFD, 0xC8, 0xD0, 0xFD}, {0x58}, count_x})}},
       60000,
       {},
       "r=1 exit=008019 cyc=3857 mc=27782 v=20 h=502 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"a V-IRQ with I set and no CLI: the run goes to its deadline",
       {{0x008000, cat({v_irq_at(2), count_x})}},
       20000,
       {},
       "r=1 exit=00800E cyc=2778 mc=20008 v=14 h=912 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"an H-IRQ every line falls in a counting loop, I clear",
       {{0x008000, cat({h_irq_at(100), count_x})}},
       60000,
       clear_i,
       "r=1 exit=00800D cyc=56 mc=410 v=0 h=410 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"an H-IRQ falls in an idle loop's window, I clear",
       {{0x008000, cat({h_irq_at(40), nops(6), {0x80, 0xFE}})}},
       60000,
       clear_i,
       "r=1 exit=008010 cyc=22 mc=164 v=0 h=164 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"a V-IRQ set before the run falls in a quiet stretch, I clear",
       {{0x008000, count_x}},
       60000,
       [] {
         cpu.I = 0;
         snes->vtime = 1;
         snes->htime = 0x1FF;
         snes->v_irq_enable = 1;
       },
       "r=1 exit=008000 cyc=190 mc=1368 v=1 h=4 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"a pending interrupt before the run, I set, then CLI after a quiet stretch",
       {{0x008000, cat({{0xA2, 0x20, 0xCA, 0xD0, 0xFD}, {0x58}, count_x})}},
       60000,
       [] { snes->irq_flag = 1; },
       "r=1 exit=008006 cyc=163 mc=1176 v=0 h=1176 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"the IRQ acknowledged by a $4211 read in a loop with I set",
       {{0x008000, cat({v_irq_at(1), {0xAD, 0x11, 0x42, 0x10, 0xFB, 0xE8, 0x80, 0xFD}})}},
       60000,
       {},
       "r=1 exit=008013 cyc=8327 mc=60002 v=43 h=1350 irq=0 polls=25 wram=9f1dcbc35c35"},

      // ---- WAI, STP and the slice's deadline ----
      {"WAI after a quiet count-down",
       {{0x008000, {0xA2, 0x40, 0xCA, 0xD0, 0xFD, 0xCB, 0xE8}}},
       60000,
       {},
       "r=1 exit=008006 cyc=324 mc=2334 v=1 h=970 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"STP after a quiet count-down",
       {{0x008000, {0xA2, 0x40, 0xCA, 0xD0, 0xFD, 0xDB, 0xE8}}},
       60000,
       {},
       "r=0 exit=008005 cyc=324 mc=2334 v=1 h=970 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"WAI with an interrupt pending and I set",
       {{0x008000, {0xEA, 0xCB, 0xE8}}},
       60000,
       [] { snes->irq_flag = 1; },
       "r=1 exit=008002 cyc=5 mc=34 v=0 h=34 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"WAI and STP bytes as operands only",
       {{0x008000, {0xA9, 0xCB, 0xA2, 0xDB, 0xA0, 0xCB, 0x80, 0xFE}}},
       60000,
       {},
       "r=1 exit=008006 cyc=12 mc=92 v=0 h=92 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"WAI reached through an indirect jump",
       {{0x008000, {0xA2, 0x08, 0xCA, 0xD0, 0xFD, 0x6C, 0x00, 0x90}},
        {0x009000, {0x10, 0x80}},
        {0x008010, {0xCB, 0xE8}}},
       60000,
       {},
       "r=1 exit=008011 cyc=49 mc=358 v=0 h=358 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"a deadline in the middle of a counting loop",
       {{0x008000, {0xE8, 0xC8, 0x80, 0xFC}}},
       4321,
       {},
       "r=1 exit=008002 cyc=606 mc=4328 v=3 h=236 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"a deadline in the middle of a loop that writes I/O",
       {{0x008000, {0xE8, 0x8E, 0x00, 0x21, 0x80, 0xFA}}},
       4321,
       {},
       "r=1 exit=008004 cyc=591 mc=4334 v=3 h=242 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"a deadline in the middle of a loop calling a body",
       {{0x008000, {0xE8, 0x22, 0x00, 0x02, 0xC4, 0x80, 0xF9}}},
       4321,
       {},
       "r=1 exit=008005 cyc=567 mc=4358 v=3 h=218 irq=0 polls=0 wram=e0823e76af2f"},
      // The V-IRQ at line 1 (master cycle 1364 of the run) and the deadline
      // just before, at, and just after it.
      {"a deadline just before a V-IRQ in a quiet stretch",
       {{0x008000, count_x}},
       1340,
       v_irq_line_1,
       "r=1 exit=008001 cyc=187 mc=1346 v=0 h=1346 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"a deadline at a V-IRQ in a quiet stretch",
       {{0x008000, count_x}},
       1364,
       v_irq_line_1,
       "r=1 exit=008000 cyc=190 mc=1368 v=1 h=4 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"a deadline just after a V-IRQ in a quiet stretch",
       {{0x008000, count_x}},
       1372,
       v_irq_line_1,
       "r=1 exit=008000 cyc=190 mc=1368 v=1 h=4 irq=1 polls=0 wram=9f1dcbc35c35"},
      // The H-IRQ enabled at a dot the line has just passed: it falls a
      // line later, inside the counting loop.
      {"an H-IRQ enabled at a dot just passed",
       {{0x008000, cat({nops(20), h_irq_at(20), count_x})}},
       60000,
       clear_i,
       "r=1 exit=008021 cyc=201 mc=1446 v=1 h=82 irq=1 polls=0 wram=9f1dcbc35c35"},
      {"an H-IRQ turned off again before it falls",
       {{0x008000, cat({h_irq_at(250), {0x9C, 0x00, 0x42}, count_x})}},
       20000,
       clear_i,
       "r=1 exit=008011 cyc=2777 mc=20002 v=14 h=906 irq=0 polls=0 wram=9f1dcbc35c35"},
      // LDA #$30; PHA; PLP: I cleared by a pull, after a write.
      {"PLP clearing I with an interrupt pending",
       {{0x008000, {0xA9, 0x30, 0x48, 0x28, 0xE8, 0x80, 0xFD}}},
       20000,
       [] { snes->irq_flag = 1; },
       "r=1 exit=008004 cyc=9 mc=66 v=0 h=66 irq=1 polls=0 wram=202f1891b34a"},
      {"CLI on the first step with an interrupt pending",
       {{0x008000, {0x58, 0xE8, 0x80, 0xFD}}},
       20000,
       [] { snes->irq_flag = 1; },
       "r=1 exit=008001 cyc=2 mc=14 v=0 h=14 irq=1 polls=0 wram=9f1dcbc35c35"},
  };
}

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.what; }

class BridgeRunEdges : public BridgeMachine, public ::testing::WithParamInterface<EdgeCase> {
 protected:
  // Builds the case's machine, runs its slice and returns the outcome.
  std::string run_case(const EdgeCase& c) {
    for (const Piece& p : c.code) cart_image_put(image_, p.pc24, p.bytes);
    load();
    use_routines(edge_rows, sizeof edge_rows / sizeof edge_rows[0]);
    if (c.prepare) c.prepare();
    const uint64_t master0 = cpu.master_clock;
    const uint64_t cycles0 = cpu.cycles;
    const uint64_t reads0 = bridge_state.poll_reads;
    const int r = run_scheduled(c.code.front().pc24, c.budget);
    return outcome_of(r, cpu.cycles - cycles0, cpu.master_clock - master0, bridge_state.poll_reads - reads0, wram_);
  }
};

TEST_P(BridgeRunEdges, RunEndsAsPinned) { EXPECT_EQ(run_case(GetParam()), GetParam().outcome); }

// The same runs with a check on: the XCE trace (silent here, as no program
// runs XCE) makes the bridge read each opcode before its step and take its
// checked path, which must end every run the same way.
class BridgeRunEdgesChecked : public BridgeRunEdges {
 protected:
  void SetUp() override {
    BridgeRunEdges::SetUp();
    setenv("QUORIX_XCE_TRACE", "1", 1);
    ibr_config_load();
    ASSERT_TRUE(ibr_cfg().xce_trace);
  }
  void TearDown() override {
    unsetenv("QUORIX_XCE_TRACE");
    ibr_config_load();
    BridgeRunEdges::TearDown();
  }
};

TEST_P(BridgeRunEdgesChecked, RunEndsAsWithoutChecks) { EXPECT_EQ(run_case(GetParam()), GetParam().outcome); }

// Runs under the smallest step cap (1000 steps): the count starts again at
// every write and every poll read that returns a new value, so where a run
// bails shows which steps restarted it.
std::vector<EdgeCase> capped_cases() {
  return {
      {"a counting loop runs into the cap",
       {{0x008000, {0xE8, 0x80, 0xFD}}},
       60000,
       {},
       "r=0 exit=008000 cyc=2500 mc=18000 v=13 h=268 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"a loop polling a value that stays runs into the cap",
       {{0x008000, {0xAD, 0x34, 0x21, 0xE8, 0x80, 0xFA}}},
       60000,
       [] { set_product(0, 0); },
       "r=0 exit=008003 cyc=3001 mc=22008 v=16 h=184 irq=0 polls=334 wram=9f1dcbc35c35"},
      {"a scan of the work-RAM port over bytes that stay runs into the cap",
       {{0x008000, {0xAD, 0x80, 0x21, 0xE8, 0x80, 0xFA}}},
       60000,
       [] { set_port_bytes(false); },
       "r=0 exit=008003 cyc=3001 mc=22008 v=16 h=184 irq=0 polls=334 wram=9f1dcbc35c35"},
      {"a scan of the work-RAM port over bytes that change restarts the count",
       {{0x008000, {0xAD, 0x80, 0x21, 0xE8, 0x80, 0xFA}}},
       60000,
       [] { set_port_bytes(true); },
       "r=1 exit=008003 cyc=8185 mc=60024 v=44 h=8 irq=0 polls=910 wram=9f1dcbc35c35"},
      {"a loop reading the moving beam position restarts the count",
       {{0x008000, {0xAD, 0x37, 0x21, 0xAD, 0x3C, 0x21, 0xE8, 0x80, 0xF7}}},
       60000,
       {},
       "r=1 exit=008000 cyc=8125 mc=60000 v=43 h=1348 irq=0 polls=1250 wram=9f1dcbc35c35"},
      {"a loop with a write every pass restarts the count",
       {{0x008000, {0xE8, 0x86, 0x20, 0x80, 0xFB}}},
       60000,
       {},
       "r=1 exit=008000 cyc=8000 mc=60000 v=43 h=1348 irq=0 polls=0 wram=ef5b6aa23e7e"},
      {"a loop with a write every 515 steps",
       {{0x008000, {0xA0, 0x00, 0xC8, 0xD0, 0xFD, 0x85, 0x20, 0xE8, 0x80, 0xF6}}},
       60000,
       {},
       "r=1 exit=008002 cyc=8331 mc=60016 v=44 h=0 irq=0 polls=0 wram=9f1dcbc35c35"},
      {"a loop calling a body whose callee reads the beam",
       {{0x008000, {0xA0, 0x00, 0xC8, 0xD0, 0xFD, 0x22, 0x00, 0x04, 0xC4, 0xE8, 0x80, 0xF4}},
        {0xC50010, {0xAD, 0x37, 0x21, 0xAD, 0x3C, 0x21, 0x6B}}},
       60000,
       {},
       "r=1 exit=008002 cyc=8320 mc=60016 v=44 h=0 irq=0 polls=12 wram=bdef64d82e46"},
  };
}

class BridgeRunEdgesCapped : public BridgeRunEdges {
 protected:
  void SetUp() override {
    BridgeRunEdges::SetUp();
    setenv("QUORIX_INTERP_STEP_CAP", "1000", 1);
    ibr_config_load();
    ASSERT_EQ(ibr_cfg().step_cap, 1000);
  }
  void TearDown() override {
    unsetenv("QUORIX_INTERP_STEP_CAP");
    ibr_config_load();
    BridgeRunEdges::TearDown();
  }
};

TEST_P(BridgeRunEdgesCapped, RunEndsAsPinned) { EXPECT_EQ(run_case(GetParam()), GetParam().outcome); }

INSTANTIATE_TEST_SUITE_P(Runs, BridgeRunEdges, ::testing::ValuesIn(cases()));
INSTANTIATE_TEST_SUITE_P(Capped, BridgeRunEdgesCapped, ::testing::ValuesIn(capped_cases()));
INSTANTIATE_TEST_SUITE_P(Runs, BridgeRunEdgesChecked, ::testing::ValuesIn(cases()));

}  // namespace
