// The SA-1's own memory map: its interrupt vectors, ROM through the four
// MMC banks, I-RAM with CIWP, BW-RAM through BMAP and banks $40-$5F, the
// bitmap view of BW-RAM, the bit reader's side-effect-free peek, and the
// SA-1's register file.
#include <gtest/gtest.h>

#include <cstdint>

#include "sa1_test_chip.h"

namespace {

using Sa1Memory = Sa1Chip;

TEST_F(Sa1Memory, InterruptVectorsComeFromCnvAndCivInBankZeroOnly) {
  sa1->cnv = 0x1234;
  sa1->civ = 0xABCD;
  const uint16_t vectors[] = {0xFFEA, 0xFFEB, 0xFFEE, 0xFFEF, 0xFFFA, 0xFFFB, 0xFFFE, 0xFFFF};
  for (uint8_t mode = 0; mode <= 2; ++mode) {
    sa1->vector_mode = mode;
    for (uint16_t v : vectors) {
      const uint16_t word = mode == 1 ? 0x1234 : 0xABCD;
      const uint8_t want = mode == 0 ? rom[v & 0x7FFF] : static_cast<uint8_t>((v & 1) ? word >> 8 : word);
      EXPECT_EQ(cpu_read(v), want) << "mode " << int(mode) << " $" << std::hex << v;
      EXPECT_EQ(cpu_read(0x800000 | v), rom[(0x200000 | (v & 0x7FFF)) % rom.size()]) << "bank $80";
    }
    // Other bytes near the vectors read the ROM.
    EXPECT_EQ(cpu_read(0xFFFC), rom[0x7FFC]);
    EXPECT_EQ(cpu_read(0xFFEC), rom[0x7FEC]);
  }
}

TEST_F(Sa1Memory, SnesVectorSubstitutionAppliesToTheSa1Too) {
  sa1->snv = 0x5678;
  sa1->scnt_snv = 1;
  EXPECT_EQ(cpu_read(0x00FFEA), 0x78);
  EXPECT_EQ(cpu_read(0x80FFEB), 0x56);
  sa1->vector_mode = 2;  // but the SA-1's own vector replaces it first
  sa1->civ = 0x9ABC;
  EXPECT_EQ(cpu_read(0x00FFEA), 0xBC);
  EXPECT_EQ(cpu_read(0x80FFEA), 0x78);
}

TEST_F(Sa1Memory, RomThroughTheMmcBanks) {
  make(8 << 20, 64 * 1024);
  struct Case {
    const char* what;
    uint16_t reg;
    uint8_t value;
    uint32_t a24;
    uint32_t offset;
  };
  const Case cases[] = {
      {"after reset $00:8000", 0, 0, 0x008000, 0x000000},
      {"after reset $C0:0000", 0, 0, 0xC00000, 0x000000},
      {"after reset $20:8000 is the second megabyte", 0, 0, 0x208000, 0x100000},
      {"after reset $80:8000 is the third", 0, 0, 0x808000, 0x200000},
      {"after reset $A0:8000 is the fourth", 0, 0, 0xA08000, 0x300000},
      {"after reset $F0:0000", 0, 0, 0xF00000, 0x300000},
      {"after reset $BF:FFFF", 0, 0, 0xBFFFFF, 0x3FFFFF},
      {"DXB $85 maps megabyte 5 at $20:8000", 0x2221, 0x85, 0x208000, 0x500000},
      {"DXB $05 leaves the slot unmapped", 0x2221, 0x05, 0x208000, 0x100000},
      {"DXB $05 still moves $D0-$DF", 0x2221, 0x05, 0xD01234, 0x501234},
      {"CXB $87 at $00:8000", 0x2220, 0x87, 0x00FFFF, 0x707FFF},
      {"CXB $87 at $C5:4321", 0x2220, 0x87, 0xC54321, 0x754321},
      {"EXB $81 at $80:8000", 0x2222, 0x81, 0x818000, 0x108000},
      {"FXB $86 at $BF:FFFF", 0x2223, 0x86, 0xBFFFFF, 0x6FFFFF},
      {"FXB $06 at $FF:FFFF", 0x2223, 0x06, 0xFFFFFF, 0x6FFFFF},
  };
  for (const Case& c : cases) {
    sa1_reset(sa1);
    if (c.reg != 0) snes_write(c.reg, c.value);
    EXPECT_EQ(cpu_read(c.a24), rom[c.offset]) << c.what;
    EXPECT_EQ(snes_read(c.a24), rom[c.offset]) << c.what << " (S-CPU)";
    EXPECT_EQ(sa1_bus_peek(sa1, c.a24), rom[c.offset]) << c.what << " (peek)";
  }
  // A smaller ROM repeats.
  make(1 << 20, 0);
  snes_write(0x2221, 0x85);
  EXPECT_EQ(cpu_read(0x208010), rom[0x10]);
}

TEST_F(Sa1Memory, UnmappedSa1ReadsGiveTheLastByteOnItsBus) {
  cpu_write(0x003000, 0x42);  // sets the bus byte
  EXPECT_EQ(cpu_read(0x004000), 0x42);
  EXPECT_EQ(cpu_read(0x705000), 0x42);
  EXPECT_EQ(cpu_read(0x2200), 0xFF);  // a register that does not read
  EXPECT_EQ(sa1->last_data, 0xFF);
  EXPECT_EQ(cpu_read(0x2300), 0xFF);
  EXPECT_EQ(cpu_read(0x230E), 0xFF);
  EXPECT_EQ(cpu_read(0x4000), 0xFF);
}

TEST_F(Sa1Memory, IramInBothWindowsWithCiwp) {
  cpu_write(0x222A, 0x81);  // blocks 0 and 7
  struct Case {
    uint32_t a24;
    uint16_t index;
    bool stored;
  };
  const Case cases[] = {
      {0x000010, 0x010, true},  {0x0030FF, 0x0FF, true},  {0x803100, 0x100, false}, {0x0001FF, 0x1FF, false},
      {0x0037FF, 0x7FF, true},  {0x3F0700, 0x700, true},  {0xBF3600, 0x600, false},
  };
  for (const Case& c : cases) {
    cpu_write(c.a24, 0xE7);
    EXPECT_EQ(sa1->iram[c.index], c.stored ? 0xE7 : 0x00) << std::hex << c.a24;
    sa1->iram[c.index] = 0x3C;
    EXPECT_EQ(cpu_read(c.a24), 0x3C);
    EXPECT_EQ(cpu_read(0x003000 | c.index), 0x3C);
    EXPECT_EQ(cpu_read(0x000000 | c.index), 0x3C);
  }
}

TEST_F(Sa1Memory, BwramWindowAndBanks) {
  for (uint32_t i = 0; i < bwram.size(); ++i) bwram[i] = static_cast<uint8_t>(i ^ (i >> 8));
  cpu_write(0x2225, 0x03);  // BMAP 3, bytes
  cpu_write(0x2227, 0x80);  // CBWE
  EXPECT_EQ(cpu_read(0x006000), bwram[0x6000]);
  EXPECT_EQ(cpu_read(0x807FFF), bwram[0x7FFF]);
  EXPECT_EQ(cpu_read(0x40FFFF), bwram[0xFFFF]);
  EXPECT_EQ(cpu_read(0x5F0001), bwram[0x1]);  // $1F0001 wraps at 64 KiB
  cpu_write(0x006001, 0xAB);
  EXPECT_EQ(bwram[0x6001], 0xAB);
  cpu_write(0x5E0002, 0xCD);
  EXPECT_EQ(bwram[0x0002], 0xCD);
  // The S-CPU's window follows BMAPS, not BMAP.
  EXPECT_EQ(snes_read(0x006001), bwram[0x0001]);
  cpu_write(0x2227, 0x00);  // protected again: BWPA 15
  cpu_write(0x006001, 0x11);
  cpu_write(0x400001, 0x11);
  EXPECT_EQ(bwram[0x6001], 0xAB);
  EXPECT_EQ(bwram[0x0001], 0x01);
}

TEST_F(Sa1Memory, BitmapViewOfBwram) {
  for (uint32_t i = 0; i < bwram.size(); ++i) bwram[i] = static_cast<uint8_t>(i * 37 + 11);
  struct Case {
    uint8_t bbf;
    uint32_t a24;
    uint32_t byte;
    uint32_t shift;
    uint8_t mask;
  };
  const Case cases[] = {
      {0x00, 0x600000, 0x0000, 0, 0x0F}, {0x00, 0x600001, 0x0000, 4, 0x0F}, {0x00, 0x601235, 0x891A, 4, 0x0F},
      {0x00, 0x61FFFE, 0xFFFF, 0, 0x0F}, {0x80, 0x600000, 0x0000, 0, 0x03}, {0x80, 0x600003, 0x0000, 6, 0x03},
      {0x80, 0x600006, 0x0001, 4, 0x03}, {0x80, 0x63FFFD, 0xFFFF, 2, 0x03},
  };
  for (const Case& c : cases) {
    cpu_write(0x223F, c.bbf);
    const uint8_t want = static_cast<uint8_t>((bwram[c.byte] >> c.shift) & c.mask);
    EXPECT_EQ(cpu_read(c.a24), want) << std::hex << c.a24 << " bbf " << int(c.bbf);
  }
  // The SA-1's window shows pixels from BMAP x 8192 on when BMAP bit 7 is set.
  cpu_write(0x223F, 0x00);
  cpu_write(0x2225, 0x81);
  for (const uint16_t a : {0x6000, 0x6001, 0x7FFE, 0x6ABD}) {
    const uint32_t pixel = 8192 + (a & 0x1FFFu);
    EXPECT_EQ(cpu_read(a), (bwram[pixel >> 1] >> ((pixel & 1) * 4)) & 0x0F) << std::hex << a;
  }

  // A pixel write changes only its own bits, under the protection rule.
  cpu_write(0x2227, 0x80);
  bwram[0x10] = 0x5A;
  cpu_write(0x600021, 0xF3);  // 4-bit pixel 33: the high nibble of byte $10
  EXPECT_EQ(bwram[0x10], 0x3A);
  cpu_write(0x223F, 0x80);
  cpu_write(0x600042, 0xFE);  // 2-bit pixel $42: bits 4-5 of byte $10
  EXPECT_EQ(bwram[0x10], 0x2A);
  cpu_write(0x2225, 0x80);    // the window with BMAP 0, bitmap view
  cpu_write(0x006043, 0x01);  // 2-bit pixel $43: bits 6-7 of byte $10
  EXPECT_EQ(bwram[0x10], 0x6A);
  cpu_write(0x2227, 0x00);
  cpu_write(0x2228, 0x00);  // BWPA is the S-CPU's register: 15 stays
  cpu_write(0x600040, 0x03);
  EXPECT_EQ(bwram[0x10], 0x6A);  // protected
  snes_write(0x2228, 0x00);       // BWPA 0: bytes from 256 on are writable
  cpu_write(0x600040, 0x03);
  EXPECT_EQ(bwram[0x10], 0x6A);
  cpu_write(0x600400, 0x03);
  EXPECT_EQ(bwram[0x100] & 0x03, 0x03);
}

TEST_F(Sa1Memory, BusPeekReadsWithoutSideEffects) {
  for (uint32_t i = 0; i < bwram.size(); ++i) bwram[i] = static_cast<uint8_t>(i + 1);
  sa1->iram[0x123] = 0x77;
  snes_write(0x2224, 0x02);  // BMAPS
  cpu_write(0x2225, 0x05);   // BMAP (not used by the peek)
  sa1->last_data = 0xEE;
  sa1->vector_mode = 1;
  sa1->scnt_snv = 1;
  sa1->wait_cycles = 0;
  struct Case {
    uint32_t a24;
    uint8_t want;
  };
  const Case cases[] = {
      {0x008000, rom[0]},         {0xC01234, rom[0x1234]},   {0x00FFEA, rom[0x7FEA]},  // no substitution
      {0x006010, bwram[0x4010]},  {0x401234, bwram[0x1234]}, {0x000123, 0x77},
      {0x003123, 0x77},           {0x500000, 0xFF},          {0x600000, 0xFF},
      {0x002301, 0xFF},           {0x001000, 0xFF},
  };
  for (const Case& c : cases) EXPECT_EQ(sa1_bus_peek(sa1, c.a24), c.want) << std::hex << c.a24;
  EXPECT_EQ(sa1->last_data, 0xEE);
  EXPECT_EQ(sa1->wait_cycles, 0u);
}

TEST_F(Sa1Memory, Sa1ControlRegisterWrites) {
  const struct {
    uint16_t addr;
    uint8_t value;
  } writes[] = {{0x2209, 0xD9}, {0x220A, 0xF0}, {0x220C, 0x22}, {0x220D, 0x11}, {0x220E, 0x44}, {0x220F, 0x33},
                {0x2210, 0x83}, {0x2212, 0x55}, {0x2213, 0x01}, {0x2214, 0x07}, {0x2215, 0x01}, {0x2225, 0xFF},
                {0x2227, 0x80}, {0x222A, 0x3C}, {0x2238, 0x34}, {0x2239, 0x12}, {0x223F, 0x80}};
  for (const auto& w : writes) cpu_write(w.addr, w.value);
  EXPECT_EQ(sa1->scnt_irq, 1);
  EXPECT_EQ(sa1->scnt_siv, 1);
  EXPECT_EQ(sa1->scnt_snv, 1);
  EXPECT_EQ(sa1->scnt_cmeg, 9);
  EXPECT_EQ(sa1->sfr_irq, 1);
  EXPECT_EQ(sa1->cie_irq + sa1->cie_timer + sa1->cie_dma + sa1->cie_nmi, 4);
  EXPECT_EQ(sa1->snv, 0x1122);
  EXPECT_EQ(sa1->siv, 0x3344);
  EXPECT_EQ(sa1->tmc_linear, 1);
  EXPECT_EQ(sa1->tmc_ven, 1);
  EXPECT_EQ(sa1->tmc_hen, 1);
  EXPECT_EQ(sa1->hcnt, 0x155);
  EXPECT_EQ(sa1->vcnt, 0x107);
  EXPECT_EQ(sa1->bmap_bitmap, 1);
  EXPECT_EQ(sa1->bmap, 0x7F);
  EXPECT_EQ(sa1->cbwe, 1);
  EXPECT_EQ(sa1->ciwp, 0x3C);
  EXPECT_EQ(sa1->dtc, 0x1234);
  EXPECT_EQ(sa1->bbf_2bpp, 1);
  // SCNT with bit 7 clear leaves a raised IRQ raised; CIC clears the SA-1's flags one by one.
  cpu_write(0x2209, 0x00);
  EXPECT_EQ(sa1->sfr_irq, 1);
  sa1->cfr_irq = sa1->cfr_timer = sa1->cfr_dma = sa1->cfr_nmi = 1;
  const struct {
    uint8_t cic;
    uint8_t cfr;
  } clears[] = {{0x20, 0xD0}, {0x40, 0x90}, {0x10, 0x80}, {0x80, 0x00}};
  for (const auto& c : clears) {
    cpu_write(0x220B, c.cic);
    EXPECT_EQ(cpu_read(0x2301), c.cfr) << int(c.cic);
  }
  // DCNT: its fields, and bit 7 clear rewinds the type-2 line.
  sa1->brf_line = 5;
  cpu_write(0x2230, 0xF6);
  EXPECT_EQ(sa1->dcnt_enable, 1);
  EXPECT_EQ(sa1->dcnt_priority, 1);
  EXPECT_EQ(sa1->dcnt_cc, 1);
  EXPECT_EQ(sa1->dcnt_cc_type1, 1);
  EXPECT_EQ(sa1->dcnt_to_bwram, 1);
  EXPECT_EQ(sa1->dcnt_source, 2);
  EXPECT_EQ(sa1->brf_line, 5);
  cpu_write(0x2230, 0x01);
  EXPECT_EQ(sa1->brf_line, 0);
  EXPECT_EQ(sa1->dcnt_source, 1);
}

}  // namespace
