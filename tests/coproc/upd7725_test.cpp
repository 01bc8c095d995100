// The uPD7725 interpreter on hand-assembled instruction words: the four
// instruction classes, the ALU and its flags, sources and destinations, the
// data pointer and ROM pointer updates, the stack, jumps and the multiplier.
#include <gtest/gtest.h>

#include "dsp1_test_support.h"

namespace {

using upd::Op;

// Runs `count` instructions.
void steps(Dsp1* dsp, int count) {
  for (int i = 0; i < count; ++i) upd7725_step(dsp);
}

std::string flag_text(const Upd7725Flags& f) {
  return "ov0=" + std::to_string(f.ov0) + " ov1=" + std::to_string(f.ov1) + " z=" + std::to_string(f.z) +
         " c=" + std::to_string(f.c) + " s0=" + std::to_string(f.s0) + " s1=" + std::to_string(f.s1);
}

}  // namespace

TEST(Upd7725, LoadReachesEveryDestination) {
  struct Case {
    uint8_t dst;
    uint16_t value;
    const char* what;
  };
  const Case cases[] = {{1, 0x8123, "a"},  {2, 0x4567, "b"},  {3, 0x89AB, "tr"},  {4, 0x1234, "dp"},
                        {5, 0xFFFF, "rp"}, {6, 0xBEEF, "dr"}, {8, 0x0F0F, "so"},  {9, 0x7070, "so"},
                        {10, 0x8001, "k"}, {13, 0x1357, "l"}, {14, 0x2468, "trb"}, {15, 0xCAFE, "ram"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dsp1Ptr dsp = dsp1_make_with_program({upd::ld(0x0042, 4), upd::ld(c.value, c.dst)});
    steps(dsp.get(), 2);
    switch (c.dst) {
      case 1: EXPECT_EQ(static_cast<uint16_t>(dsp->a), c.value); break;
      case 2: EXPECT_EQ(static_cast<uint16_t>(dsp->b), c.value); break;
      case 3: EXPECT_EQ(dsp->tr, c.value); break;
      case 4: EXPECT_EQ(dsp->dp, 0x34); break;  // 8 bits
      case 5: EXPECT_EQ(dsp->rp, 0x3FF); break;  // 10 bits
      case 6:
        EXPECT_EQ(dsp->dr, c.value);
        EXPECT_EQ(dsp->rqm, 1);  // the chip asks the host to read it
        break;
      case 8:
      case 9: EXPECT_EQ(dsp->so, c.value); break;
      case 10: EXPECT_EQ(static_cast<uint16_t>(dsp->k), c.value); break;
      case 13: EXPECT_EQ(static_cast<uint16_t>(dsp->l), c.value); break;
      case 14: EXPECT_EQ(dsp->trb, c.value); break;
      case 15: EXPECT_EQ(dsp->ram[0x42], c.value); break;
      default: break;
    }
    EXPECT_EQ(dsp->pc, 2);
    EXPECT_EQ(dsp->dsp_cycles, 2u);
  }
}

TEST(Upd7725, MultiplierDestinationsFetchTheirPartner) {
  // dst 11: k := value, l := data ROM at rp. dst 12: l := value, k := RAM at dp with bit 6 set.
  Dsp1Ptr dsp = dsp1_make_with_program(
      {upd::ld(0x0003, 5), upd::ld(0x1111, 11), upd::ld(0x0085, 4), upd::ld(0x2222, 12)}, {0, 0, 0, 0x7777});
  dsp->ram[0xC5] = 0x5555;  // $85 with bit 6 set
  dsp->ram[0x85] = 0x6666;
  steps(dsp.get(), 2);
  EXPECT_EQ(dsp->k, 0x1111);
  EXPECT_EQ(dsp->l, 0x7777);
  steps(dsp.get(), 2);
  EXPECT_EQ(dsp->l, 0x2222);
  EXPECT_EQ(dsp->k, 0x5555);
}

TEST(Upd7725, MultiplierUpdatesAfterEveryInstruction) {
  struct Case {
    int16_t k, l, m, n;
  };
  // m is the product >> 15, n the product << 1 (low 16 bits).
  const Case cases[] = {{0x4000, 0x4000, 0x2000, 0x0000},
                        {-0x4000, 0x4000, -0x2000, 0x0000},
                        {0x7FFF, 0x7FFF, 0x7FFE, 0x0002},
                        {-0x8000, -0x8000, -0x8000, 0x0000},  // +1.0 wraps to -1.0
                        {0x0003, 0x0005, 0x0000, 0x001E}};
  for (const Case& c : cases) {
    Dsp1Ptr dsp = dsp1_make_with_program(
        {upd::ld(static_cast<uint16_t>(c.k), 10), upd::ld(static_cast<uint16_t>(c.l), 13)});
    steps(dsp.get(), 2);
    EXPECT_EQ(dsp->m, c.m) << c.k << " x " << c.l;
    EXPECT_EQ(dsp->n, c.n) << c.k << " x " << c.l;
  }
}

TEST(Upd7725, OpSourcesOnTheInternalBus) {
  struct Case {
    uint8_t src;
    uint16_t expected;
  };
  const Case cases[] = {{0, 0x1000}, {1, 0x1001}, {2, 0x1002}, {3, 0x1003}, {4, 0x0044}, {5, 0x0005},
                        {6, 0xD0D0}, {7, 0x8000}, {8, 0x1008}, {9, 0x1008}, {10, 0x8400}, {11, 0x100B},
                        {12, 0x100B}, {13, 0x100D}, {14, 0x100E}, {15, 0x100F}};
  for (const Case& c : cases) {
    Dsp1Ptr dsp = dsp1_make_with_program({upd::op(Op{.src = c.src, .dst = 3})}, {0, 0, 0, 0, 0, 0xD0D0});
    dsp->trb = 0x1000;
    dsp->a = 0x1001;
    dsp->b = 0x1002;
    dsp->tr = 0x1003;
    dsp->dp = 0x44;
    dsp->rp = 5;
    dsp->dr = 0x1008;
    dsp->si = 0x100B;
    dsp->k = 0x100D;
    dsp->l = 0x100E;
    dsp->ram[0x44] = 0x100F;
    dsp->drc = 1;
    dsp->rqm = 0;
    if (c.src == 10) dsp->rqm = 1;
    upd7725_step(dsp.get());
    EXPECT_EQ(dsp->tr, c.expected) << "source " << int(c.src);
    if (c.src == 8) {
      EXPECT_EQ(dsp->rqm, 1) << "reading dr for the host requests the next transfer";
    }
    if (c.src == 9) {
      EXPECT_EQ(dsp->rqm, 0) << "a plain dr read leaves rqm";
    }
  }
  // Source 7 follows s1 of accumulator a.
  Dsp1Ptr dsp = dsp1_make_with_program({upd::op(Op{.src = 7, .dst = 3})});
  dsp->acc_flags_a.s1 = 1;
  upd7725_step(dsp.get());
  EXPECT_EQ(dsp->tr, 0x7FFF);
}

TEST(Upd7725, AluResultsAndFlags) {
  struct Case {
    const char* what;
    uint8_t alu;
    uint16_t q, p;
    uint8_t cin;      // carry of the other accumulator
    uint8_t old_ov1;  // ov1 before the operation
    uint8_t old_s1;
    uint16_t r;
    Upd7725Flags f;  // ov0, ov1, z, c, s0, s1
  };
  const Case cases[] = {
      {"OR", 1, 0x1200, 0x0034, 0, 0, 0, 0x1234, {0, 0, 0, 0, 0, 0}},
      {"AND", 2, 0xF0F0, 0x8F00, 0, 0, 0, 0x8000, {0, 0, 0, 0, 1, 1}},
      {"XOR", 3, 0xFFFF, 0xFFFF, 0, 0, 0, 0x0000, {0, 0, 1, 0, 0, 0}},
      {"SUB borrow", 4, 0x0000, 0x0001, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"SUB overflow", 4, 0x8000, 0x0001, 0, 0, 0, 0x7FFF, {1, 1, 0, 0, 0, 0}},
      {"ADD overflow", 5, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"ADD carry", 5, 0xFFFF, 0x0001, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"SBB", 6, 0x0005, 0x0002, 1, 0, 0, 0x0002, {0, 0, 0, 0, 0, 0}},
      {"ADC", 7, 0x0005, 0x0002, 1, 0, 0, 0x0008, {0, 0, 0, 0, 0, 0}},
      {"DEC", 8, 0x8000, 0x1234, 0, 0, 0, 0x7FFF, {1, 1, 0, 0, 0, 0}},
      {"INC", 9, 0xFFFF, 0x1234, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"CMP", 10, 0x00FF, 0, 0, 0, 0, 0xFF00, {0, 0, 0, 0, 1, 1}},
      {"SHR1", 11, 0x8003, 0, 0, 0, 0, 0xC001, {0, 0, 0, 1, 1, 1}},
      {"SHL1", 12, 0x8001, 0, 1, 0, 0, 0x0003, {0, 0, 0, 1, 0, 0}},
      {"SHL2", 13, 0x1001, 0, 0, 0, 0, 0x4007, {0, 0, 0, 0, 0, 0}},
      {"SHL4", 14, 0x1001, 0, 0, 0, 0, 0x001F, {0, 0, 0, 0, 0, 0}},
      {"XCHG", 15, 0x12F4, 0, 0, 0, 0, 0xF412, {0, 0, 0, 0, 1, 1}},
      // With ov1 already set, s1 keeps its value; a second overflow sets ov1
      // from s0 = s1, a plain result keeps ov1.
      {"ADD, ov1 set, overflow back", 5, 0x8000, 0x8000, 0, 1, 1, 0x0000, {1, 0, 1, 1, 0, 1}},
      {"ADD, ov1 set, no overflow", 5, 0x0001, 0x0001, 0, 1, 1, 0x0002, {0, 1, 0, 0, 0, 1}},
      {"logic clears ov1", 1, 0x0001, 0x0000, 0, 1, 1, 0x0001, {0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    for (uint8_t acc = 0; acc < 2; ++acc) {
      SCOPED_TRACE(std::string(c.what) + (acc ? " on b" : " on a"));
      // P-select 1: the source value, here tr.
      Dsp1Ptr dsp = dsp1_make_with_program({upd::op(Op{.pselect = 1, .alu = c.alu, .acc = acc, .src = 3})});
      dsp->tr = c.p;
      int16_t& q = acc ? dsp->b : dsp->a;
      Upd7725Flags& f = acc ? dsp->acc_flags_b : dsp->acc_flags_a;
      Upd7725Flags& other = acc ? dsp->acc_flags_a : dsp->acc_flags_b;
      q = static_cast<int16_t>(c.q);
      f.ov1 = c.old_ov1;
      f.s1 = c.old_s1;
      f.c = 1 - c.cin;  // the operation's own carry is not its carry-in
      other.c = c.cin;
      upd7725_step(dsp.get());
      EXPECT_EQ(static_cast<uint16_t>(q), c.r);
      EXPECT_EQ(flag_text(f), flag_text(c.f));
      EXPECT_EQ(other.c, c.cin) << "the other accumulator is untouched";
    }
  }
}

TEST(Upd7725, AluOperandSelectAndNoAluLeavesAccumulators) {
  struct Case {
    uint8_t pselect;
    uint16_t expected;  // a = 0 + p
  };
  // 0: RAM at dp; 1: the source value (trb); 2: m; 3: n.
  const Case cases[] = {{0, 0x0111}, {1, 0x0222}, {2, 0x0333}, {3, 0x0444}};
  for (const Case& c : cases) {
    Dsp1Ptr dsp = dsp1_make_with_program({upd::op(Op{.pselect = c.pselect, .alu = 5, .src = 0})});
    dsp->dp = 0x10;
    dsp->ram[0x10] = 0x0111;
    dsp->trb = 0x0222;
    dsp->m = 0x0333;
    dsp->n = 0x0444;
    upd7725_step(dsp.get());
    EXPECT_EQ(dsp->a, static_cast<int16_t>(c.expected)) << "P-select " << int(c.pselect);
  }
  // ALU 0 moves data only: accumulators and flags stay.
  Dsp1Ptr dsp = dsp1_make_with_program({upd::op(Op{.pselect = 1, .alu = 0, .src = 3, .dst = 1})});
  dsp->tr = 0x8000;
  dsp->acc_flags_a.c = 1;
  upd7725_step(dsp.get());
  EXPECT_EQ(static_cast<uint16_t>(dsp->a), 0x8000);  // moved by the destination
  EXPECT_EQ(flag_text(dsp->acc_flags_a), flag_text(Upd7725Flags{0, 0, 0, 1, 0, 0}));
}

TEST(Upd7725, AluReadsBeforeTheDestinationWrites) {
  // a := a + a while the same instruction moves a to b: the move carries the
  // a from before the ALU.
  Dsp1Ptr dsp = dsp1_make_with_program({upd::op(Op{.pselect = 1, .alu = 5, .src = 1, .dst = 2})});
  dsp->a = 0x0100;
  upd7725_step(dsp.get());
  EXPECT_EQ(dsp->a, 0x0200);
  EXPECT_EQ(dsp->b, 0x0100);  // the source value is the a before the ALU
}

TEST(Upd7725, DataPointerAndRomPointerUpdates) {
  struct Case {
    uint8_t dp_low, dp_high, rp_dec, dst;
    uint16_t dp_before, rp_before;
    uint16_t dp_after, rp_after;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 0x3F, 0x010, 0x30, 0x010},  // increment wraps inside the low 4 bits
      {2, 0, 0, 0, 0x30, 0x010, 0x3F, 0x010},  // decrement wraps the same way
      {3, 0, 0, 0, 0x3A, 0x010, 0x30, 0x010},  // clear the low 4 bits
      {0, 0x5, 0, 0, 0x30, 0x010, 0x60, 0x010},  // high mask XORs bits 4-7
      {1, 0xF, 1, 0, 0x0F, 0x000, 0xF0, 0x3FF},  // both, and rp wraps at 10 bits
      {1, 0xF, 1, 4, 0x0F, 0x020, 0x03, 0x01F},  // dst dp: no dp update (dp := trb)
      {1, 0x0, 1, 5, 0x0F, 0x020, 0x00, 0x003},  // dst rp: no rp decrement (rp := trb)
  };
  for (const Case& c : cases) {
    Dsp1Ptr dsp = dsp1_make_with_program(
        {upd::op(Op{.dp_low = c.dp_low, .dp_high = c.dp_high, .rp_dec = c.rp_dec, .src = 0, .dst = c.dst})});
    dsp->trb = 0x0003;
    dsp->dp = c.dp_before;
    dsp->rp = c.rp_before;
    upd7725_step(dsp.get());
    EXPECT_EQ(dsp->dp, c.dp_after) << "dp low " << int(c.dp_low) << " high " << int(c.dp_high) << " dst "
                                   << int(c.dst);
    EXPECT_EQ(dsp->rp, c.rp_after) << "rp dec " << int(c.rp_dec) << " dst " << int(c.dst);
  }
}

TEST(Upd7725, StatusWriteKeepsRqmAndDrs) {
  struct Case {
    uint8_t drc, drs, rqm;
    uint16_t value;
    uint8_t drc_after, drs_after;
  };
  // drs becomes the old (drs and not drc); rqm keeps its value.
  const Case cases[] = {{0, 1, 0, 0xFFFF, 1, 1}, {1, 1, 1, 0xFFFF, 1, 0}, {0, 0, 1, 0x0000, 0, 0},
                        {0, 1, 1, 0x0000, 0, 1}};
  for (const Case& c : cases) {
    Dsp1Ptr dsp = dsp1_make_with_program({upd::ld(c.value, 7)});
    dsp->drc = c.drc;
    dsp->drs = c.drs;
    dsp->rqm = c.rqm;
    upd7725_step(dsp.get());
    EXPECT_EQ(dsp->rqm, c.rqm);
    EXPECT_EQ(dsp->drc, c.drc_after);
    EXPECT_EQ(dsp->drs, c.drs_after);
    if (c.value == 0xFFFF) {
      EXPECT_EQ(dsp->p0 & dsp->p1 & dsp->ei & dsp->serial_in_bit & dsp->serial_out_bit & dsp->dma & dsp->usf0 &
                    dsp->usf1,
                1);
    }
  }
  // Every status bit in its place.
  Dsp1Ptr dsp = dsp1_make_with_program({upd::ld(0x6F83, 7)});
  dsp->rqm = 1;
  upd7725_step(dsp.get());
  EXPECT_EQ(upd7725_status_word(dsp.get()), 0xEF83);
}

TEST(Upd7725, ReturnPopsTheStack) {
  // 0: call 5; 1: LD 1 -> a; ... 5: RT moving trb to b.
  Dsp1Ptr dsp = dsp1_make_with_program({upd::jp(0x140, 5), upd::ld(1, 1), upd::nop, upd::nop, upd::nop,
                                        upd::rt(Op{.src = 0, .dst = 2})});
  dsp->trb = 0x0BBB;
  upd7725_step(dsp.get());
  EXPECT_EQ(dsp->pc, 5);
  EXPECT_EQ(dsp->sp, 1);
  EXPECT_EQ(dsp->stack[0], 1);
  upd7725_step(dsp.get());
  EXPECT_EQ(dsp->b, 0x0BBB);  // the RT's OP ran
  EXPECT_EQ(dsp->pc, 1);
  EXPECT_EQ(dsp->sp, 0);
  upd7725_step(dsp.get());
  EXPECT_EQ(dsp->a, 1);
}

TEST(Upd7725, StackWrapsAtSixteenEntries) {
  Dsp1Ptr dsp = dsp1_make_with_program({upd::jp(0x141, 0)});
  steps(dsp.get(), 17);
  EXPECT_EQ(dsp->sp, 1);
  EXPECT_EQ(dsp->stack[0], 1);  // the 17th call overwrote entry 0 with the same return address
  dsp->program_rom[0] = upd::rt(Op{});
  upd7725_step(dsp.get());
  EXPECT_EQ(dsp->sp, 0);
  EXPECT_EQ(dsp->pc, 1);
}

TEST(Upd7725, JumpConditions) {
  struct Case {
    uint16_t cond;
    void (*set)(Dsp1*);  // makes the condition's test true
  };
  const Case cases[] = {
      {0x082, [](Dsp1* d) { d->acc_flags_a.c = 1; }},   {0x086, [](Dsp1* d) { d->acc_flags_b.c = 1; }},
      {0x08A, [](Dsp1* d) { d->acc_flags_a.z = 1; }},   {0x08E, [](Dsp1* d) { d->acc_flags_b.z = 1; }},
      {0x092, [](Dsp1* d) { d->acc_flags_a.ov0 = 1; }}, {0x096, [](Dsp1* d) { d->acc_flags_b.ov0 = 1; }},
      {0x09A, [](Dsp1* d) { d->acc_flags_a.ov1 = 1; }}, {0x09E, [](Dsp1* d) { d->acc_flags_b.ov1 = 1; }},
      {0x0A2, [](Dsp1* d) { d->acc_flags_a.s0 = 1; }},  {0x0A6, [](Dsp1* d) { d->acc_flags_b.s0 = 1; }},
      {0x0AA, [](Dsp1* d) { d->acc_flags_a.s1 = 1; }},  {0x0AE, [](Dsp1* d) { d->acc_flags_b.s1 = 1; }},
      {0x0B6, [](Dsp1* d) { d->siack = 1; }},           {0x0BA, [](Dsp1* d) { d->soack = 1; }},
      {0x0BE, [](Dsp1* d) { d->rqm = 1; }},
  };
  for (const Case& c : cases) {
    // The "set" form jumps when the flag is set; the form one below (bit 1 clear) when it is clear.
    for (int flag = 0; flag < 2; ++flag) {
      for (uint16_t cond : {c.cond, static_cast<uint16_t>(c.cond - 2)}) {
        Dsp1Ptr dsp = dsp1_make_with_program({upd::jp(cond, 0x123)});
        if (flag) c.set(dsp.get());
        upd7725_step(dsp.get());
        const bool wants_set = cond == c.cond;
        const bool taken = dsp->pc == 0x123;
        EXPECT_EQ(taken, wants_set == (flag == 1)) << std::hex << "condition $" << cond << " flag " << flag;
      }
    }
  }
  // Data-pointer tests look at its low 4 bits.
  struct DpCase {
    uint16_t cond;
    uint16_t dp;
    bool taken;
  };
  const DpCase dp_cases[] = {{0x0B0, 0x30, true},  {0x0B0, 0x31, false}, {0x0B1, 0x31, true},
                             {0x0B1, 0x30, false}, {0x0B2, 0x2F, true},  {0x0B2, 0x2E, false},
                             {0x0B3, 0x2E, true},  {0x0B3, 0x2F, false}};
  for (const DpCase& c : dp_cases) {
    Dsp1Ptr dsp = dsp1_make_with_program({upd::jp(c.cond, 0x123)});
    dsp->dp = c.dp;
    upd7725_step(dsp.get());
    EXPECT_EQ(dsp->pc == 0x123, c.taken) << std::hex << "condition $" << c.cond << " dp $" << c.dp;
  }
  // Unconditional forms, and a condition that does not exist.
  for (uint16_t cond : {0x100, 0x101}) {
    Dsp1Ptr dsp = dsp1_make_with_program({upd::jp(cond, 0x7FF)});
    upd7725_step(dsp.get());
    EXPECT_EQ(dsp->pc, 0x7FF);
    EXPECT_EQ(dsp->sp, 0);
  }
  Dsp1Ptr never = dsp1_make_with_program({upd::jp(0x0C0, 0x123)});
  never->acc_flags_a = Upd7725Flags{1, 1, 1, 1, 1, 1};
  upd7725_step(never.get());
  EXPECT_EQ(never->pc, 1);
}

TEST(Upd7725, JumpThroughSo) {
  // Condition $000 ignores the target and jumps to so (11 bits).
  Dsp1Ptr dsp = dsp1_make_with_program({upd::ld(0xF234, 8), upd::jp(0x000, 0x005)});
  steps(dsp.get(), 2);
  EXPECT_EQ(dsp->pc, 0x234);
}

TEST(Upd7725, ProgramCounterWrapsAt2048) {
  Dsp1Ptr dsp = dsp1_make_with_program({});
  dsp->pc = 0x7FF;
  dsp->program_rom[0x7FF] = upd::ld(0x0055, 1);
  upd7725_step(dsp.get());
  EXPECT_EQ(dsp->pc, 0);
  EXPECT_EQ(dsp->a, 0x55);
}

TEST(Upd7725, ResetClearsRegistersAndKeepsProgramAndCounters) {
  Dsp1Ptr dsp = dsp1_make_with_program({upd::ld(0x1234, 1), upd::jp(0x140, 7)});
  steps(dsp.get(), 2);
  dsp->ram[3] = 0x9999;
  dsp1_reset(dsp.get());
  EXPECT_EQ(dsp->pc, 0);
  EXPECT_EQ(dsp->a, 0);
  EXPECT_EQ(dsp->sp, 0);
  EXPECT_EQ(dsp->stack[0], 0);
  EXPECT_EQ(dsp->rqm, 0);
  EXPECT_EQ(dsp->drc, 0);
  EXPECT_EQ(dsp->program_rom[0], upd::ld(0x1234, 1));
  EXPECT_EQ(dsp->firmware_loaded, 1u);
  EXPECT_EQ(dsp->dsp_cycles, 2u);
}
