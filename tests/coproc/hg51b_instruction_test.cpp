// Single HG51B instructions: results, flags and cycles of the arithmetic and
// logic groups, the register file, jumps, calls and skips, data-RAM and
// data-ROM accesses, the background bus access, page run-off and DMA.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cx4_chip_fixture.h"

namespace {

// Bit values that pack the four flags into one byte, N Z C V from high to low, for the tables and
// for comparing.
enum : uint8_t { N = 8, Z = 4, C = 2, V = 1 };

uint8_t flags_of(const Cx4State* cx4) {
  return static_cast<uint8_t>((cx4->flag_n ? N : 0) | (cx4->flag_z ? Z : 0) | (cx4->flag_c ? C : 0) |
                              (cx4->flag_v ? V : 0));
}

void set_flags(Cx4State* cx4, uint8_t flags) {
  cx4->flag_n = (flags & N) != 0;
  cx4->flag_z = (flags & Z) != 0;
  cx4->flag_c = (flags & C) != 0;
  cx4->flag_v = (flags & V) != 0;
}

// One accumulator instruction: `a` and general register 0 (reg $60) going
// in, `a` and the four flags coming out, no extra cycles.
struct AluCase {
  const char* name;
  uint16_t word;
  uint32_t a;
  uint32_t gpr0;
  uint8_t flags_in;
  uint32_t a_out;
  uint8_t flags_out;
};

// In the register forms the low byte $60 names general register 0. Worked numbers: 0x800001 << 1
// is 0x1000002, cut to 24 bits as 0x000002; 0x800000 + 0x800000 leaves 0 with C, and V because two
// negative operands gave a non-negative sum; after a subtraction C means no borrow, so 0 - 1
// clears it and equal operands set it; a register shift count is masked with $1F, so $38 shifts by
// 24.
const AluCase kAluCases[] = {
    // A' shifts a by 0, 1, 8 or 16 (bits 9-8).
    {"add A'<<16", 0x8360, 0x000001, 0x000000, 0, 0x010000, 0},
    {"add A'<<8", 0x8260, 0x000012, 0x000034, 0, 0x001234, 0},
    {"add A'<<1 drops bit 24", 0x8160, 0x800001, 0x000000, 0, 0x000002, 0},
    {"add carry overflow zero", 0x8060, 0x800000, 0x800000, 0, 0x000000, Z | C | V},
    {"add imm8", 0x84FF, 0xFFFF01, 0, 0, 0x000000, Z | C},
    {"add no carry", 0x8405, 0x000001, 0, C | V | Z | N, 0x000006, 0},
    {"sub 0-1", 0x9060, 0x000000, 0x000001, 0, 0xFFFFFF, N | V},
    {"sub $800000-1", 0x9401, 0x800000, 0, 0, 0x7FFFFF, C},
    {"sub equal", 0x9060, 0x123456, 0x123456, N, 0x000000, Z | C},
    {"reverse sub reg-A'", 0x8860, 0x000001, 0x000010, 0, 0x00000F, C},
    {"reverse sub imm8-A'", 0x8C05, 0x000006, 0, 0, 0xFFFFFF, N | V},
    {"compare reg-A' keeps a", 0x4860, 0x000005, 0x000005, N, 0x000005, Z | C},
    {"compare imm8-A'", 0x4C04, 0x000005, 0, 0, 0x000005, N | V},
    {"compare A'-reg", 0x5060, 0x000005, 0x000006, 0, 0x000005, N | V},
    {"compare A'-imm8", 0x5404, 0x000005, 0, 0, 0x000005, C},
    {"compare A'<<8 - imm8", 0x5601, 0x000001, 0, 0, 0x000001, C},
    {"sign extend 8", 0x5900, 0x123480, 0, C | V, 0xFFFF80, N | C | V},
    {"sign extend 8 positive", 0x5900, 0xFFFF7F, 0, 0, 0x00007F, 0},
    {"sign extend 16", 0x5A00, 0x12F456, 0, 0, 0xFFF456, N},
    {"sign extend 16 zero", 0x5A00, 0x120000, 0, 0, 0x000000, Z},
    {"$58xx does nothing", 0x5800, 0x000080, 0, 0, 0x000080, 0},
    {"xnor reg", 0xA060, 0x00FF00, 0x00000F, C | V, 0xFF00F0, N | C | V},
    {"xnor imm8", 0xA4FF, 0xFFFFFF, 0, 0, 0x0000FF, 0},
    {"xor imm8 zero", 0xAC5A, 0x00005A, 0, 0, 0x000000, Z},
    {"xor reg A'<<8", 0xAA60, 0x000001, 0x000101, 0, 0x000001, 0},
    {"and reg", 0xB060, 0x0F0F0F, 0xFF00FF, 0, 0x0F000F, 0},
    {"and imm8", 0xB4F0, 0x12340F, 0, N, 0x000000, Z},
    {"or reg", 0xB860, 0x800000, 0x000001, 0, 0x800001, N},
    {"or imm8 A'<<16", 0xBF01, 0x000080, 0, 0, 0x800001, N},
    {"shift right imm5", 0xC404, 0x123456, 0, C, 0x012345, C},
    {"shift right reg", 0xC060, 0x800000, 0x000017, 0, 0x000001, 0},
    {"shift right by 25 counts 0", 0xC419, 0x800000, 0, 0, 0x800000, N},
    {"shift right by 24", 0xC418, 0xFFFFFF, 0, 0, 0x000000, Z},
    {"arith shift right $800000 by 24", 0xCC18, 0x800000, 0, 0, 0xFFFFFF, N},
    {"arith shift right $800000 by 25", 0xCC19, 0x800000, 0, 0, 0x800000, N},
    {"arith shift right by 4", 0xCC04, 0x812345, 0, 0, 0xF81234, N},
    {"arith shift right positive", 0xC860, 0x400000, 0x000016, 0, 0x000001, 0},
    {"arith shift right reg count & $1F", 0xC860, 0x800000, 0x000038, 0, 0xFFFFFF, N},
    {"rotate right 4", 0xD404, 0x123456, 0, 0, 0x612345, 0},
    {"rotate right 24", 0xD418, 0x123456, 0, 0, 0x123456, 0},
    {"rotate right 1", 0xD060, 0x000001, 0x000001, 0, 0x800000, N},
    {"rotate right by 31 counts 0", 0xD41F, 0x000000, 0, 0, 0x000000, Z},
    {"shift left 4", 0xDC04, 0x123456, 0, 0, 0x234560, 0},
    {"shift left reg 23", 0xD860, 0x000003, 0x000017, 0, 0x800000, N},
    {"shift left 24", 0xDC18, 0xFFFFFF, 0, 0, 0x000000, Z},
    {"shift left 25 counts 0", 0xDC19, 0x000003, 0, 0, 0x000003, 0},
    {"exchange with gpr", 0xF000, 0x000011, 0x000022, N, 0x000022, N},
    {"load reg", 0x6060, 0x000000, 0xABCDEF, Z, 0xABCDEF, Z},
    {"load imm8", 0x64FE, 0x123456, 0, 0, 0x0000FE, 0},
    {"constant $56", 0x6056, 0, 0, 0, 0x800000, 0},
    {"constant $5F", 0x605F, 0, 0, 0, 0x00FEFF, 0},
    {"nop groups", 0x4400, 0x000007, 0, C, 0x000007, C},
};

class Hg51bAlu : public Cx4Chip {};

// exec returns the extra cycles an instruction costs, and every case here expects 0. a, gpr0 and
// the flags are set afresh for each case, so the cases do not feed each other.
TEST_F(Hg51bAlu, ResultsAndFlags) {
  for (const AluCase& c : kAluCases) {
    SCOPED_TRACE(c.name);
    cx4->a = c.a;
    cx4->gpr[0] = c.gpr0;
    set_flags(cx4, c.flags_in);
    EXPECT_EQ(exec(c.word), 0);
    EXPECT_EQ(cx4->a, c.a_out) << std::hex << cx4->a;
    EXPECT_EQ(flags_of(cx4), c.flags_out) << int(flags_of(cx4));
  }
}

// Operands are 24-bit signed: 0xFFFFFF is -1, so a x 2 is -2, 0xFFFFFFFFFFFE in 48 bits; 0x800000
// is -8388608, and its square 2^46 is 0x400000000000.
TEST_F(Hg51bAlu, MultiplyIsSignedOver48Bits) {
  cx4->a = 0xFFFFFF;
  EXPECT_EQ(exec(0x9C02), 0);  // a x 2
  EXPECT_EQ(cx4->mul, 0xFFFFFFFFFFFEull);
  EXPECT_EQ(flags_of(cx4), 0);
  cx4->a = 0x7FFFFF;
  cx4->gpr[3] = 0x7FFFFF;
  exec(0x9863);
  EXPECT_EQ(cx4->mul, 0x3FFFFF000001ull);
  cx4->a = 0x800000;
  cx4->gpr[3] = 0x800000;
  exec(0x9863);
  EXPECT_EQ(cx4->mul, 0x400000000000ull);
  // The halves of the product as registers $01 and $02.
  cx4->a = 0;
  // Register $01 reads product bits 24-47 (0x400000 here) and $02 bits 0-23.
  exec(0x6001);
  EXPECT_EQ(cx4->a, 0x400000u);
  exec(0x6002);
  EXPECT_EQ(cx4->a, 0u);
  EXPECT_EQ(hg51b_multiply(0x000003, 0xFFFFFE), 0xFFFFFFFFFFFAull);
}

// $E0xx writes a into register xx and $E1xx writes mdr, so the sequence builds the 48-bit mul from
// two 24-bit halves and later copies mdr into rom_reg, mar, dpr, ram_reg and mdr.
TEST_F(Hg51bAlu, RegisterFileWrites) {
  cx4->a = 0xFFABCD;
  exec(0xE001);  // mul bits 24-47
  cx4->a = 0x123456;
  exec(0xE002);  // mul bits 0-23
  EXPECT_EQ(cx4->mul, 0xFFABCD123456ull);
  exec(0xE028);  // p keeps 15 bits
  EXPECT_EQ(cx4->p, 0x3456);
  exec(0xE020);  // pc keeps 8 bits
  EXPECT_EQ(cx4->pc, 0x56);
  exec(0xE050);  // a constant: no effect
  EXPECT_EQ(hg51b_read_register(cx4, 0x50), 0u);
  exec(0xE06F);
  EXPECT_EQ(cx4->gpr[15], 0x123456u);
  EXPECT_EQ(hg51b_read_register(cx4, 0xEF), 0x123456u);  // number & $7F
  cx4->mdr = 0x00BEEF;
  exec(0xE108);  // from mdr
  EXPECT_EQ(cx4->rom_reg, 0x00BEEFu);
  exec(0xE113);
  EXPECT_EQ(cx4->mar, 0x00BEEFu);
  exec(0xE11C);
  EXPECT_EQ(cx4->dpr, 0x00BEEFu);
  exec(0xE10C);
  EXPECT_EQ(cx4->ram_reg, 0x00BEEFu);
  exec(0xE103);
  EXPECT_EQ(cx4->mdr, 0x00BEEFu);
  EXPECT_EQ(hg51b_read_register(cx4, 0x04), 0u);  // unused number
  // Moves into mdr and mar, p from a general register and from immediates.
  cx4->gpr[2] = 0xFFFFFF;
  exec(0x6162);
  EXPECT_EQ(cx4->mdr, 0xFFFFFFu);
  exec(0x6262);
  EXPECT_EQ(cx4->mar, 0xFFFFFFu);
  exec(0x4000);  // mar + 1 wraps at 24 bits
  EXPECT_EQ(cx4->mar, 0u);
  exec(0x6302);
  // gpr2's 0xFFFFFF is cut to 15 bits on the way into p: 0x7FFF.
  EXPECT_EQ(cx4->p, 0x7FFF);
  exec(0x6712);
  EXPECT_EQ(cx4->p, 0x12);
  // $7Dxx replaces the high byte of p and $7Cxx the low byte: 0xFF cut to 7 bits turns 0x12 into
  // 0x7F12, then 0x34 gives 0x7F34.
  exec(0x7DFF);
  EXPECT_EQ(cx4->p, 0x7F12);
  exec(0x7C34);
  EXPECT_EQ(cx4->p, 0x7F34);
  exec(0x6533);
  EXPECT_EQ(cx4->mdr, 0x33u);
  exec(0x6644);
  EXPECT_EQ(cx4->mar, 0x44u);
  // Clear.
  cx4->a = cx4->ram_reg = cx4->dpr = 5;
  exec(0xF800);
  EXPECT_EQ(cx4->a | cx4->p | cx4->ram_reg | cx4->dpr, 0u);
  EXPECT_EQ(cx4->mar, 0x44u);
}

class Hg51bFlow : public Cx4Chip {};

// A taken jump costs 2 extra cycles; near ($08xx) keeps pb, while far ($0Axx) loads pb from p, 7
// here.
TEST_F(Hg51bFlow, JumpsTakeTwoCyclesWhenTaken) {
  cx4->pb = 3;
  cx4->p = 7;
  cx4->pc = 0x20;
  EXPECT_EQ(exec(0x0810), 2);
  EXPECT_EQ(cx4->pc, 0x10);
  EXPECT_EQ(cx4->pb, 3);
  EXPECT_EQ(exec(0x0A40), 2);  // far
  EXPECT_EQ(cx4->pc, 0x40);
  EXPECT_EQ(cx4->pb, 7);

  struct Cond {
    uint16_t group;
    uint8_t flag;
  };
  // Each conditional group first runs with every other flag set and its own clear, so only its own
  // flag can make it jump; it must then stay put and cost 0.
  const Cond conds[] = {{0x0C00, Z}, {0x1000, C}, {0x1400, N}, {0x1800, V}};
  for (const Cond& c : conds) {
    SCOPED_TRACE(c.group);
    cx4->pc = 0x20;
    set_flags(cx4, static_cast<uint8_t>(~c.flag & 0xF));
    EXPECT_EQ(exec(static_cast<uint16_t>(c.group | 0x55)), 0);
    EXPECT_EQ(cx4->pc, 0x20);
    set_flags(cx4, c.flag);
    EXPECT_EQ(exec(static_cast<uint16_t>(c.group | 0x55)), 2);
    EXPECT_EQ(cx4->pc, 0x55);
  }
}

// A skip costs 1 cycle and moves pc on by one word. Bit 0 of the word is the flag value that
// skips, so $xx01 skips on a set flag and $xx00 on a clear one.
TEST_F(Hg51bFlow, SkipsCompareBitZeroWithTheFlag) {
  struct Skip {
    uint8_t high;
    uint8_t flag;
  };
  const Skip skips[] = {{0x24, V}, {0x25, C}, {0x26, Z}, {0x27, N}};
  for (const Skip& s : skips) {
    SCOPED_TRACE(s.high);
    const uint16_t on_set = static_cast<uint16_t>((s.high << 8) | 1);
    const uint16_t on_clear = static_cast<uint16_t>(s.high << 8);
    cx4->pc = 0x10;
    set_flags(cx4, s.flag);
    EXPECT_EQ(exec(on_set), 1);
    EXPECT_EQ(cx4->pc, 0x11);
    EXPECT_EQ(exec(on_clear), 0);
    EXPECT_EQ(cx4->pc, 0x11);
    set_flags(cx4, static_cast<uint8_t>(~s.flag & 0xF));
    EXPECT_EQ(exec(on_clear), 1);
    EXPECT_EQ(cx4->pc, 0x12);
  }
}

// The pushed entry packs pb above the 8-bit pc of the call itself: 0x0102 << 8 | 0x34 = 0x010234.
// Far call $2Axx then loads pb from p, 5.
TEST_F(Hg51bFlow, CallsAndReturns) {
  cx4->pb = 0x0102;
  cx4->pc = 0x34;
  cx4->p = 0x0005;
  EXPECT_EQ(exec(0x2A80), 2);  // far call
  EXPECT_EQ(cx4->stack[0], 0x010234u);
  EXPECT_EQ(cx4->pb, 5);
  EXPECT_EQ(cx4->pc, 0x80);
  set_flags(cx4, 0);
  EXPECT_EQ(exec(0x2C10), 0);  // call on z: not taken
  EXPECT_EQ(cx4->pc, 0x80);
  const uint16_t conditional[] = {0x2C00, 0x3000, 0x3400, 0x3800};
  const uint8_t flag[] = {Z, C, N, V};
  for (int i = 0; i < 4; ++i) {
    set_flags(cx4, flag[i]);
    EXPECT_EQ(exec(static_cast<uint16_t>(conditional[i] | (0x90 + i))), 2);
    EXPECT_EQ(cx4->pc, 0x90 + i);
  }
  // The last taken call was made at pc 0x92 (to 0x93), so the return pops 0x92 with pb 5.
  EXPECT_EQ(exec(0x3C00), 2);
  EXPECT_EQ(cx4->pc, 0x92);
  EXPECT_EQ(cx4->pb, 5);
}

// Nine nested calls lose the oldest return address; returns past the stored
// ones go to bank 0, pc 0.
TEST_F(Hg51bFlow, TheStackHoldsEightReturns) {
  // Calls come from pc 0x10 to 0x18, so the eight returns give 0x18 down to 0x11; the entry from
  // 0x10 is the one lost.
  cx4->pb = 1;
  for (int i = 0; i < 9; ++i) {
    cx4->pc = static_cast<uint8_t>(0x10 + i);
    exec(0x2800);
  }
  for (int i = 8; i >= 1; --i) {
    exec(0x3C00);
    EXPECT_EQ(cx4->pc, 0x10 + i);
    EXPECT_EQ(cx4->pb, 1);
  }
  exec(0x3C00);
  EXPECT_EQ(cx4->pc, 0);
  EXPECT_EQ(cx4->pb, 0);
}

// $FC00 and $FFFF both halt here. Halting sets flag_i and the IRQ line, unless irq_disable is set,
// in which case both stay 0.
TEST_F(Hg51bFlow, HaltRaisesTheInterruptUnlessDisabled) {
  cx4->halt = 0;
  exec(0xFC00);
  EXPECT_EQ(cx4->halt, 1);
  EXPECT_EQ(cx4->flag_i, 1);
  EXPECT_EQ(cx4_irq_line(cx4), 1);

  cx4->halt = 0;
  cx4->flag_i = 0;
  cx4->irq_line = 0;
  cx4->irq_disable = 1;
  exec(0xFFFF);
  EXPECT_EQ(cx4->halt, 1);
  EXPECT_EQ(cx4->flag_i, 0);
  EXPECT_EQ(cx4_irq_line(cx4), 0);
}

class Hg51bMemory : public Cx4Chip {};

// Data-RAM addresses use 12 bits, and $C00-$FFF fold onto $800-$BFF: 0x0C05 becomes 0x805, and
// 0x1806 & 0xFFF is 0x806. $E8, $E9 and $EA store byte 0, 1 and 2 of ram_reg at a; $EC and $EE
// store bytes 0 and 2 at dpr + imm8.
TEST_F(Hg51bMemory, DataRamBytesFoldTheTopQuarter) {
  cx4->ram_reg = 0x332211;
  cx4->a = 0x0C05;  // folds onto $805
  exec(0xE800);
  EXPECT_EQ(cx4->data_ram[0x805], 0x11);
  cx4->a = 0x1806;  // bits above 11 are ignored
  exec(0xE900);
  EXPECT_EQ(cx4->data_ram[0x806], 0x22);
  cx4->a = 0xFFF;
  exec(0xEA00);
  EXPECT_EQ(cx4->data_ram[0xBFF], 0x33);
  cx4->dpr = 0x0F00;  // dpr + imm8 = $F80 folds onto $B80
  exec(0xEC80);
  EXPECT_EQ(cx4->data_ram[0xB80], 0x11);
  exec(0xEE81);
  EXPECT_EQ(cx4->data_ram[0xB81], 0x33);
  exec(0xEB00);  // $EBxx does nothing
  cx4->data_ram[0x100] = 0xAA;
  cx4->data_ram[0x101] = 0xBB;
  cx4->data_ram[0x102] = 0xCC;
  cx4->ram_reg = 0xFF000000u | 0x123456;  // bits 24-31 are dropped by a byte load
  cx4->a = 0x100;
  // $68 and $6A load byte 0 and byte 2 of ram_reg from the address in a. A byte load replaces one
  // byte and clears bits 24-31, so 0xFF123456 with 0xAA becomes 0x1234AA.
  exec(0x6800);
  EXPECT_EQ(cx4->ram_reg, 0x1234AAu);
  cx4->dpr = 0x0F0;
  exec(0x6D11);  // byte 1 from $F0 + $11
  EXPECT_EQ(cx4->ram_reg, 0x12BBAAu);
  cx4->a = 0x102;
  exec(0x6A00);
  EXPECT_EQ(cx4->ram_reg, 0xCCBBAAu);
  exec(0x6B00);  // does nothing
  EXPECT_EQ(cx4->ram_reg, 0xCCBBAAu);
}

TEST_F(Hg51bMemory, DataRomLookupsKeepStatistics) {
  // $74xx looks up an immediate index and $70xx the index a & $3FF. The three lookups use indices
  // 1, 1023 and 1023, since 0x77FF keeps 10 bits.
  exec(0x7401);
  EXPECT_EQ(cx4->rom_reg, 0x800000u);
  cx4->a = 0x7FF;  // index & $3FF = 1023
  exec(0x7000);
  EXPECT_EQ(cx4->rom_reg, 0x03243Au);
  exec(0x77FF);
  // Per index: 1 falls in quarter 0 and 1023 in quarter 3 (index / 256). The bitmap sets bit index
  // % 8 of byte index / 8, so 1 gives byte 0 bit 1 (0x02) and 1023 gives byte 127 bit 7 (0x80).
  EXPECT_EQ(cx4->rdrom_count, 3u);
  EXPECT_EQ(cx4->rdrom_min, 1u);
  EXPECT_EQ(cx4->rdrom_max, 1023u);
  EXPECT_EQ(cx4->rdrom_seen, 1u);
  EXPECT_EQ(cx4->rdrom_quarter_counts[0], 1u);
  EXPECT_EQ(cx4->rdrom_quarter_counts[3], 2u);
  EXPECT_EQ(cx4->rdrom_bitmap[0], 0x02);
  EXPECT_EQ(cx4->rdrom_bitmap[127], 0x80);
  EXPECT_EQ(cx4->rdrom_warned, 0u);
}

TEST_F(Hg51bMemory, DataRomLookupBeforeTheTableWarnsOnce) {
  // The fixture's record is freed and replaced by one made with no data ROM, so the lookups run
  // before any table exists.
  coprocessor_free(cx4);
  cx4 = cx4_create(rom_.data(), kRomSize, nullptr, 0);
  testing::internal::CaptureStderr();
  exec(0x7401);
  exec(0x7402);
  const std::string err = testing::internal::GetCapturedStderr();
  // Two lookups print the three-line warning only once; they still read 0 and are still counted.
  EXPECT_EQ(err,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
            "[cx4] every result derived from it will be wrong (reading zeros).\n"
            "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  EXPECT_EQ(cx4->rom_reg, 0u);
  EXPECT_EQ(cx4->rdrom_count, 2u);
}

// Reading register $2E starts a read with a countdown of 1 + wait_rom; the
// next instruction's fetch spends one of those cycles and the bus wait the
// rest, after which mdr holds the byte.
TEST_F(Hg51bMemory, BusReadCompletesInsideTheBusWait) {
  cx4->mar = 0x018123;
  cx4->a = 0x777777;
  // Reading $2E puts 0 in a at once. The byte reaches mdr only when bus_pending runs out, which is
  // 4 cycles here.
  EXPECT_EQ(exec(0x602E), 0);
  EXPECT_EQ(cx4->a, 0u);
  EXPECT_EQ(cx4->bus_pending, 4);
  EXPECT_TRUE(cx4_busy(cx4));
  hg51b_wait(cx4, 1);  // the fetch of the next word
  EXPECT_EQ(cx4->bus_pending, 3);
  // $1C00 waits for the bus: with 3 cycles left it returns 3, and with nothing pending it returns
  // 0.
  EXPECT_EQ(exec(0x1C00), 3);
  EXPECT_EQ(cx4->mdr, rom_[rom_offset(0x018123)]);
  EXPECT_FALSE(cx4_busy(cx4));
  EXPECT_EQ(cx4->bus_enable | cx4->bus_reading, 0);
  EXPECT_EQ(exec(0x1C00), 0);  // nothing pending: no wait

  // Register $2F counts the save-RAM wait states; a longer wait completes it too.
  cx4->wait_ram = 5;
  cx4->mar = 0x700010;
  sram_[0x10] = 0x99;
  hg51b_read_register(cx4, 0x2F);
  // 1 + wait_ram (5) = 6, so the wait of 10 completes the read from save RAM.
  EXPECT_EQ(cx4->bus_pending, 6);
  hg51b_wait(cx4, 10);
  EXPECT_EQ(cx4->mdr, 0x99u);
}

TEST_F(Hg51bMemory, BusWriteStoresTheLowByteOfMdr) {
  cx4->mar = 0x006123;  // data RAM $123
  cx4->mdr = 0x1234AB;
  exec(0xE02F);
  EXPECT_EQ(cx4->bus_pending, 4);  // 1 + wait_ram
  // Three of the four cycles leave data RAM untouched; the store lands on the fourth.
  hg51b_wait(cx4, 3);
  EXPECT_EQ(cx4->data_ram[0x123], 0);
  hg51b_wait(cx4, 1);
  EXPECT_EQ(cx4->data_ram[0x123], 0xAB);
  // Into the chip's own registers: general register 0, byte 1 ($7F81).
  cx4->mar = 0x007F81;
  // General registers sit from $7F80, three bytes each, so $7F81 is byte 1 of gpr0, and mdr's low
  // byte 0xAB lands in bits 8-15.
  exec(0xE12E);
  hg51b_wait(cx4, 4);
  EXPECT_EQ(cx4->gpr[0], 0x00AB00u);
  // ROM is never written.
  cx4->mar = 0x008000;
  const uint8_t before = rom_[0];
  exec(0xE02E);
  hg51b_wait(cx4, 4);
  EXPECT_EQ(rom_[0], before);
}

// Entries marked -1 are checked against the mapping ((addr >> 1) & 0x1F8000) | (addr & 0x7FFF),
// which keeps 15 bits per bank and drops bit 15: 0x018000 gives 0x008000, and 0x80FFFF gives
// 0x007FFF. ROM and save RAM cost 4 wait states; the RAM and register windows and unmapped
// addresses cost 1.
TEST_F(Hg51bMemory, BusMap) {
  struct Where {
    uint32_t addr;
    int expect;  // -1: ROM offset from the map, -2: save RAM offset, else the byte
    uint32_t offset;
    uint32_t waits;
  };
  sram_[0x0123] = 0x5A;
  sram_[0x1FFF] = 0x5B;
  cx4->data_ram[0x456] = 0x6C;
  cx4->gpr[1] = 0x00AA00;
  // $6456 and $7456 both read data_ram[0x456], and $6F84 mirrors the register at $7F84, which is
  // byte 1 of gpr1.
  const Where table[] = {
      {0x008000, -1, 0x000000, 4},
      {0x80FFFF, -1, 0x007FFF, 4},
      {0x018000, -1, 0x008000, 4},
      {0xC01234, -1, 0x001234, 4},
      {0xC18000, -1, 0x008000, 4},
      {0x700123, -2, 0x0123, 4},
      {0x771FFF, -2, 0x1FFF, 4},  // banks $70-$77 wrap at the save-RAM size
      {0x006456, 0x6C, 0, 1},
      {0x007456, 0x6C, 0, 1},
      {0x807456, 0x6C, 0, 1},
      {0x007F84, 0xAA, 0, 1},  // register
      {0x006F84, 0xAA, 0, 1},
      {0x406000, 0, 0, 1},    // bank $40 has no window
      {0x001234, 0, 0, 1},
      {0x780000, 0, 0, 1},
  };
  for (const Where& w : table) {
    SCOPED_TRACE(w.addr);
    uint8_t expected;
    if (w.expect == -1) {
      expected = rom_[(((w.addr >> 1) & 0x1F8000) | (w.addr & 0x7FFF)) % kRomSize];
      EXPECT_EQ(rom_offset(w.addr) % kRomSize, w.offset % kRomSize);
    } else if (w.expect == -2) {
      expected = sram_[w.offset];
    } else {
      expected = static_cast<uint8_t>(w.expect);
    }
    EXPECT_EQ(cx4_bus_read(cx4, w.addr), expected);
    EXPECT_EQ(cx4_bus_wait_states(cx4, w.addr), w.waits);
  }
}

// Banks are 512 bytes (256 two-byte words), so bank 2 starts at 0x008000 + 1024; pc 0xFF with p 2
// places execution on the last word of page 0.
class Hg51bPages : public Cx4Chip {
 protected:
  // Page 0 holds bank 0 of the program at $008000; bank 2 begins with `first`.
  void SetUp() override {
    Cx4Chip::SetUp();
    cx4->cache_base = 0x008000;
    put_words(0x008000, {0x6401});
    put_words(0x008000 + 2 * 512, {0x6402});
    cx4->pb = 0;
    cx4->halt = 0;
    cx4->cache_page = 1;  // the load switches to page 0 and fills it
    ASSERT_TRUE(cx4_cache_load(cx4));
    ASSERT_EQ(cx4->cache_page, 0);
    cx4->p = 2;
    cx4->pc = 0xFF;
  }
};

// A page load costs its wait states once per word: 256 words x 4 = 1024 cycles, kept as a negative
// pending_cycles. Bank 1 is read from 0x008000 + 512 = 0x008200.
TEST_F(Hg51bPages, PageLoadCostsTheWaitStatesOfEveryWord) {
  cx4->pending_cycles = 0;
  cx4->pb = 1;
  ASSERT_TRUE(cx4_cache_load(cx4));
  EXPECT_EQ(cx4->pending_cycles, -256 * 4);
  EXPECT_EQ(cx4->cache_address[cx4->cache_page], 0x008200u);
  // Both pages present now: switching between them costs nothing.
  cx4->pb = 0;
  ASSERT_TRUE(cx4_cache_load(cx4));
  cx4->pb = 1;
  ASSERT_TRUE(cx4_cache_load(cx4));
  EXPECT_EQ(cx4->pending_cycles, -256 * 4);
  // Both locked: nothing can be loaded.
  cx4->cache_lock[0] = cx4->cache_lock[1] = 1;
  cx4->pb = 5;
  cx4->cache_enable = 1;
  // With both pages locked, a bank not yet cached cannot be loaded: the load fails and
  // cache_enable is cleared.
  EXPECT_FALSE(cx4_cache_load(cx4));
  EXPECT_EQ(cx4->cache_enable, 0);
}

TEST_F(Hg51bPages, RunningOffPageZeroGoesOnInTheBankOfP) {
  // Stepping past pc 0xFF on page 0 loads bank p (2) into the other page and goes on at its word
  // 0, with no halt or interrupt.
  hg51b_advance_pc(cx4);
  EXPECT_EQ(cx4->halt, 0);
  EXPECT_EQ(cx4->pb, 2);
  EXPECT_EQ(cx4->pc, 0);
  EXPECT_EQ(cx4->program_cache[cx4->cache_page][0], 0x6402);
  EXPECT_EQ(cx4_irq_line(cx4), 0);
}

TEST_F(Hg51bPages, RunningOffPageZeroHaltsWithPageOneLocked) {
  // With page 1 locked, bank 2 is not loaded: the chip halts with pb still 0 and raises the IRQ
  // line.
  cx4->cache_lock[1] = 1;
  hg51b_advance_pc(cx4);
  EXPECT_EQ(cx4->halt, 1);
  EXPECT_EQ(cx4->pb, 0);
  EXPECT_EQ(cx4_irq_line(cx4), 1);
}

TEST_F(Hg51bPages, RunningOffPageOneHalts) {
  // Stepping off the end of page 1 halts and sets flag_i and the IRQ line, even though page 0 is
  // not locked.
  cx4->cache_page = 1;
  hg51b_advance_pc(cx4);
  EXPECT_EQ(cx4->halt, 1);
  EXPECT_EQ(cx4->flag_i, 1);
  EXPECT_EQ(cx4_irq_line(cx4), 1);
}

TEST_F(Hg51bPages, SkipOverThePageEndAdvancesThePage) {
  // With Z set, $2601 skips over the last word of page 0, so pc runs off the page.
  set_flags(cx4, Z);
  EXPECT_EQ(exec(0x2601), 1 + 256 * 4);  // the skip's cycle and the page load
  EXPECT_EQ(cx4->pb, 2);
  EXPECT_EQ(cx4->pc, 0);
}

class Hg51bDma : public Cx4Chip {};

TEST_F(Hg51bDma, LengthZeroOnlyClearsTheRequest) {
  cx4->dma_enable = 1;
  cx4->dma_source = 0x008000;
  cx4->dma_target = 0x006000;
  cx4->dma_length = 0;
  cx4_dma(cx4);
  EXPECT_EQ(cx4->dma_enable, 0);
  EXPECT_EQ(cx4->pending_cycles, 0);
  EXPECT_EQ(cx4->lock, 0);
  EXPECT_EQ(cx4->data_ram[0], 0);
}

TEST_F(Hg51bDma, CopiesWithTheWaitStatesOfBothSides) {
  cx4->dma_enable = 1;
  cx4->dma_source = 0x018000;
  cx4->dma_target = 0x0060FE;
  cx4->dma_length = 4;
  // Each byte costs the wait states of both sides: ROM 4 plus data RAM 1 gives 5, so 4 bytes make
  // -20. Target $60FE maps to data_ram[0xFE] through data_ram[0x101].
  cx4_dma(cx4);
  EXPECT_EQ(cx4->dma_enable, 0);
  EXPECT_EQ(cx4->pending_cycles, -4 * (4 + 1));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(cx4->data_ram[0xFE + i], rom_[0x8000 + i]) << i;
  // Data RAM into save RAM.
  cx4->dma_enable = 1;
  cx4->dma_source = 0x0060FE;
  cx4->dma_target = 0x700200;
  cx4->dma_length = 2;
  cx4->pending_cycles = 0;
  // The copy back reads data RAM (1) and writes save RAM (4): 2 bytes x 5 = -10.
  cx4_dma(cx4);
  EXPECT_EQ(sram_[0x200], rom_[0x8000]);
  EXPECT_EQ(sram_[0x201], rom_[0x8001]);
  EXPECT_EQ(cx4->pending_cycles, -2 * (1 + 4));
}

// ROM to ROM and save RAM to save RAM are refused at the first such byte:
// the bytes before it are copied, the chip locks and the request is dropped.
TEST_F(Hg51bDma, RomToRomLocks) {
  cx4->dma_enable = 1;
  cx4->dma_source = 0x008000;
  cx4->dma_target = 0x007FFE;  // two unused registers, then ROM at $8000
  cx4->dma_length = 4;
  // The first two bytes go to $7FFE and $7FFF at 5 cycles each; the third would write ROM from
  // ROM, so the copy stops there with -10 pending.
  cx4_dma(cx4);
  EXPECT_EQ(cx4->lock, 1);
  EXPECT_EQ(cx4->dma_enable, 0);
  EXPECT_EQ(cx4->pending_cycles, -2 * (4 + 1));

  cx4->lock = 0;
  cx4->dma_enable = 1;
  cx4->dma_source = 0x700000;
  cx4->dma_target = 0x710000;
  cx4->dma_length = 1;
  // Banks $70 and $71 are both save RAM, so the single byte is refused and the chip locks.
  cx4_dma(cx4);
  EXPECT_EQ(cx4->lock, 1);
  EXPECT_EQ(cx4->dma_enable, 0);
}

}  // namespace
