// SPC700 rules of this machine that the recorded vectors do not pin down:
// clock counts of taken branches, the DIV definition, stopping, the PSW order.

#include <gtest/gtest.h>

#include <initializer_list>

#include "audio/apu.h"
#include "audio/spc700.h"
#include "tests/audio/apu_test_util.h"

namespace {

// Runs one instruction placed at $0200 and returns its clocks.
uint8_t run_one(Apu* a, std::initializer_list<uint8_t> bytes) {
  // Returns spc700_step's count for the single instruction just loaded.
  load_program(a, 0x0200, bytes);
  return spc700_step(a->spc);
}

TEST(Spc700, ResetStartsAtTheIplEntryWithEverythingClear) {
  ApuPtr apu = make_apu();
  Spc700* s = apu->spc;
  s->a = 1;
  s->flag_c = 1;
  s->stopped = 1;
  spc700_reset(s);
  EXPECT_EQ(s->pc, 0xFFC0);
  // ORing the registers together checks A, X, Y and SP all at once.
  EXPECT_EQ(s->a | s->x | s->y | s->sp, 0);
  EXPECT_EQ(spc700_get_psw(s), 0);
  EXPECT_EQ(s->stopped, 0);
  EXPECT_EQ(s->last_cycles, 0);
}

TEST(Spc700, BranchClocks) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  Spc700* s = a->spc;
  struct Case {
    const char* what;
    std::initializer_list<uint8_t> code;
    uint8_t z, y, mem10;
    uint8_t clocks;
    uint16_t pc;
  };
  // Branch targets are relative to the next instruction. For example, $0202 + $10 = $0212, and
  // BRA's $FE (-2) lands back on itself. Each taken branch costs two clocks more than the same
  // branch not taken.
  const Case cases[] = {
      {"BNE taken", {0xD0, 0x10}, 0, 0, 0, 4, 0x0212},
      {"BNE not taken", {0xD0, 0x10}, 1, 0, 0, 2, 0x0202},
      {"BRA", {0x2F, 0xFE}, 0, 0, 0, 4, 0x0200},
      {"DBNZ d taken", {0x6E, 0x10, 0x04}, 0, 0, 5, 7, 0x0207},
      {"DBNZ d not taken", {0x6E, 0x10, 0x04}, 0, 0, 1, 5, 0x0203},
      {"DBNZ Y taken", {0xFE, 0x04}, 0, 3, 0, 6, 0x0206},
      {"DBNZ Y not taken", {0xFE, 0x04}, 0, 1, 0, 4, 0x0202},
      {"BBS taken", {0x03, 0x10, 0x04}, 0, 0, 1, 7, 0x0207},
      {"BBC not taken", {0x13, 0x10, 0x04}, 0, 0, 1, 5, 0x0203},
      {"CBNE d+X taken", {0xDE, 0x10, 0x04}, 0, 0, 9, 8, 0x0207},
      {"CBNE d not taken", {0x2E, 0x10, 0x04}, 0, 0, 0, 5, 0x0203},
      {"EI", {0xA0}, 0, 0, 0, 3, 0x0201},
      {"DI", {0xC0}, 0, 0, 0, 3, 0x0201},
  };
  // The cases share one APU, so the state each one reads is set afresh. X = 0 makes d+X address
  // $10, and A = 0 is the value CBNE compares against.
  for (const Case& c : cases) {
    s->flag_z = c.z;
    s->y = c.y;
    s->x = 0;
    s->a = 0;
    a->ram[0x10] = c.mem10;
    EXPECT_EQ(run_one(a, c.code), c.clocks) << c.what;
    EXPECT_EQ(s->last_cycles, c.clocks) << c.what;
    EXPECT_EQ(s->pc, c.pc) << c.what;
  }
}

TEST(Spc700, DivFollowsTheArithmeticDefinition) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  Spc700* s = a->spc;
  struct Case {
    uint8_t y, a, x;
    uint8_t want_a, want_y, v, z, n, h;
  };
  // YA is divided by X, and Z and N follow the quotient in A. The table's H values agree with (Y &
  // 15) >= (X & 15). In the last case 1000 / 3 = 333 does not fit in 8 bits, so V is set and A
  // holds 333 - 256 = $4D.
  const Case cases[] = {
      {0x01, 0x00, 0x01, 0x00, 0x00, 1, 1, 0, 1},  // $0100 / 1: quotient over 255
      {0x00, 0x34, 0x00, 0xFF, 0x34, 1, 0, 1, 1},  // divide by 0
      {0x12, 0x34, 0x20, 0x91, 0x14, 0, 0, 1, 1},  // $1234 / $20 = $91 r $14
      {0x00, 0x07, 0x02, 0x03, 0x01, 0, 0, 0, 0},
      {0x03, 0xE8, 0x03, 0x4D, 0x01, 1, 0, 0, 1},  // 1000 / 3 = 333 r 1 (V), Y < 2X
  };
  for (const Case& c : cases) {
    s->y = c.y;
    s->a = c.a;
    s->x = c.x;
    EXPECT_EQ(run_one(a, {0x9E}), 12);
    EXPECT_EQ(s->a, c.want_a);
    EXPECT_EQ(s->y, c.want_y);
    EXPECT_EQ(s->flag_v, c.v);
    EXPECT_EQ(s->flag_z, c.z);
    EXPECT_EQ(s->flag_n, c.n);
    EXPECT_EQ(s->flag_h, c.h);
  }
}

TEST(Spc700, AddwHalfCarryFromBitEleven) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  Spc700* s = a->spc;
  a->ram[0x20] = 0x01;
  a->ram[0x21] = 0x00;
  s->y = 0x0F;
  s->a = 0xFF;
  // $0FFF + $0001 = $1000 carries out of bit 11, which sets H. $0FFE + 1 = $0FFF below does not.
  EXPECT_EQ(run_one(a, {0x7A, 0x20}), 5);
  EXPECT_EQ(s->flag_h, 1);
  EXPECT_EQ(s->y, 0x10);
  EXPECT_EQ(s->a, 0x00);
  s->y = 0x0F;
  s->a = 0xFE;
  run_one(a, {0x7A, 0x20});
  EXPECT_EQ(s->flag_h, 0);
}

TEST(Spc700, WordOperandHighByteWrapsInsideTheDirectPage) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  Spc700* s = a->spc;
  s->flag_p = 1;
  a->ram[0x01FF] = 0x34;
  a->ram[0x0100] = 0x12;
  // With P set, the high byte of $FF is read from $0100, staying in page 1 instead of crossing to
  // $0200.
  run_one(a, {0xBA, 0xFF});  // MOVW YA,$FF (page 1)
  EXPECT_EQ(s->a, 0x34);
  EXPECT_EQ(s->y, 0x12);
}

TEST(Spc700, StopHaltsUntilReset) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  Spc700* s = a->spc;
  for (uint8_t op : {uint8_t{0xFF}, uint8_t{0xEF}}) {
    // Both opcodes stop with pc just past them, at $0201. Each later step returns 1 while
    // last_cycles stays 0.
    run_one(a, {op, 0xE8, 0x55});  // STOP/SLEEP, then MOV A,#$55 never runs
    EXPECT_EQ(s->stopped, 1);
    EXPECT_EQ(s->pc, 0x0201);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(spc700_step(s), 1);
      EXPECT_EQ(s->last_cycles, 0);
    }
    EXPECT_EQ(s->pc, 0x0201);
    EXPECT_NE(s->a, 0x55);
  }
  // The APU keeps running its timers while the processor is stopped.
  apu_spc_write(a, 0xFC, 1);
  apu_spc_write(a, 0xF1, 0x04);
  apu_run_cycles(a, 64);
  EXPECT_GT(a->timers[2].counter, 0);
  EXPECT_EQ(s->pc, 0x0201);
}

TEST(Spc700, PushPswPacksTheFlagsInOrder) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  Spc700* s = a->spc;
  s->sp = 0xEF;
  spc700_set_psw(s, 0);
  s->flag_n = 1;
  s->flag_p = 1;
  s->flag_h = 1;
  s->flag_c = 1;
  // PUSH PSW; POP A (the pull reads page 1 whatever P says)
  load_program(a, 0x0200, {0x0D, 0xAE});
  spc700_step(s);
  spc700_step(s);
  // In PSW bit order NVPBHIZC, N + P + H + C gives $80 + $20 + $08 + $01 = $A9.
  EXPECT_EQ(s->a, 0xA9);
  EXPECT_EQ(s->sp, 0xEF);
  EXPECT_EQ(a->ram[0x01EF], 0xA9);
}

TEST(Spc700, BrkAndRetiRoundTrip) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  Spc700* s = a->spc;
  a->ram[0xFFDE] = 0x00;
  a->ram[0xFFDF] = 0x03;
  a->ram[0x0300] = 0x7F;  // RETI
  s->sp = 0xFF;
  spc700_set_psw(s, 0x07);  // I, Z, C
  // BRK jumps through $FFDE/$FFDF to $0300. It pushes $0201 and then the old PSW, sets B and
  // clears I.
  EXPECT_EQ(run_one(a, {0x0F}), 8);
  EXPECT_EQ(s->pc, 0x0300);
  EXPECT_EQ(s->flag_i, 0);
  EXPECT_EQ(s->flag_b, 1);
  EXPECT_EQ(a->ram[0x01FF], 0x02);  // high byte first
  EXPECT_EQ(a->ram[0x01FE], 0x01);
  EXPECT_EQ(a->ram[0x01FD], 0x07);  // PSW as it was before BRK
  // RETI pulls PSW and then PC. This restores $07 with B clear, since B was not in the pushed
  // value, and brings SP back to $FF.
  EXPECT_EQ(spc700_step(s), 6);
  EXPECT_EQ(s->pc, 0x0201);
  EXPECT_EQ(spc700_get_psw(s), 0x07);
  EXPECT_EQ(s->sp, 0xFF);
}

}  // namespace
