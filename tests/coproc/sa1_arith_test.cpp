// The SA-1's arithmetic unit (signed multiply, division with a non-negative
// remainder, the 40-bit cumulative sum and its overflow flag) and the
// variable-length bit reader, driven through the SA-1's registers.
#include <gtest/gtest.h>

#include <cstdint>

#include "sa1_test_chip.h"

namespace {

class Sa1Arith : public Sa1Chip {
 protected:
  void operands(uint16_t ma, uint16_t mb) {
    cpu_write(0x2251, static_cast<uint8_t>(ma));
    cpu_write(0x2252, static_cast<uint8_t>(ma >> 8));
    cpu_write(0x2253, static_cast<uint8_t>(mb));
    cpu_write(0x2254, static_cast<uint8_t>(mb >> 8));  // starts the operation
  }
  uint64_t mr_bytes() {
    uint64_t v = 0;
    for (int i = 4; i >= 0; --i) v = (v << 8) | cpu_read(0x2306 + i);
    return v;
  }
};

using Sa1BitReader = Sa1Chip;

TEST_F(Sa1Arith, MultiplyTakesBothOperandsSigned) {
  struct Case {
    uint16_t ma, mb;
    uint64_t mr;
  };
  const Case cases[] = {
      {0xFFFF, 0x0002, 0xFFFFFFFE},  // -1 x 2: bytes FE FF FF FF 00
      {0x0003, 0x0004, 0x0000000C},
      {0x0002, 0x8000, 0xFFFF0000},  // MB $8000 is -32768
      {0x8000, 0x8000, 0x40000000},  // -32768 x -32768
      {0x7FFF, 0x8000, 0xC0008000},
      {0xFFFF, 0xFFFF, 0x00000001},
      {0x7FFF, 0x7FFF, 0x3FFF0001},
      {0x1234, 0x0000, 0x00000000},
  };
  for (const Case& c : cases) {
    cpu_write(0x2250, 0x00);
    operands(c.ma, c.mb);
    EXPECT_EQ(mr_bytes(), c.mr) << std::hex << c.ma << " x " << c.mb;
    EXPECT_EQ(static_cast<uint16_t>(sa1->ma), c.ma);  // MA is kept
    EXPECT_EQ(sa1->mb, 0);                            // MB is cleared
  }
  EXPECT_EQ(cpu_read(0x2306), 0x00);
  cpu_write(0x2250, 0x00);
  operands(0xFFFF, 0x0002);
  const uint8_t bytes[5] = {0xFE, 0xFF, 0xFF, 0xFF, 0x00};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cpu_read(0x2306 + i), bytes[i]) << i;
  EXPECT_EQ(cpu_read(0x230B), 0x00);
}

TEST_F(Sa1Arith, DivisionKeepsTheRemainderNonNegative) {
  struct Case {
    int16_t ma;
    uint16_t mb;
    uint16_t remainder, quotient;
  };
  const Case cases[] = {
      {-7, 2, 1, 0xFFFC},       // the worked case: -7 = -4 x 2 + 1
      {7, 2, 1, 3},
      {-8, 2, 0, 0xFFFC},
      {100, 7, 2, 14},
      {-32768, 0x8000, 0, 0xFFFF},  // MB is unsigned here: 32768
      {-1, 0x8000, 0x7FFF, 0xFFFF},
      {-32768, 0xFFFF, 0x7FFF, 0xFFFF},
      {32767, 1, 0, 0x7FFF},
      {5, 0, 0, 0},  // division by 0: everything 0
  };
  for (const Case& c : cases) {
    cpu_write(0x2250, 0x01);
    operands(static_cast<uint16_t>(c.ma), c.mb);
    EXPECT_EQ(mr_bytes(), (uint64_t{c.remainder} << 16) | c.quotient) << c.ma << " / " << c.mb;
    EXPECT_EQ(sa1->ma, 0);
    EXPECT_EQ(sa1->mb, 0);
  }
}

TEST_F(Sa1Arith, CumulativeSumOf40Bits) {
  cpu_write(0x2250, 0x02);  // clears MR
  for (int i = 0; i < 512; ++i) operands(0x7FFF, 0x7FFF);
  EXPECT_EQ(mr_bytes(), 0x3FFF0001ull * 512);
  EXPECT_EQ(cpu_read(0x230B), 0x00);
  EXPECT_EQ(static_cast<uint16_t>(sa1->ma), 0x7FFF);  // MA is kept

  struct Step {
    const char* what;
    uint8_t mcnt;  // written first when not 0xFF
    uint16_t ma, mb;
    uint64_t mr;
    uint8_t of;
  };
  const Step steps[] = {
      {"a negative product on 0", 0x02, 0xFFFF, 0x0003, 0xFFFFFFFFFDull, 0x80},
      {"back up to 0: a carry out of bit 39", 0xFF, 0x0001, 0x0003, 0x0000000000ull, 0x80},
      {"MB $8000 is -32768", 0x02, 0x0001, 0x8000, 0xFFFFFF8000ull, 0x80},
      {"and -1 x -32768 is +32768", 0xFF, 0xFFFF, 0x8000, 0x0000000000ull, 0x80},
      {"a sum of 0 clears the flag", 0x02, 0x0000, 0x0000, 0x0000000000ull, 0x00},
      {"positive sums set no flag", 0xFF, 0x4000, 0x4000, 0x0010000000ull, 0x00},
  };
  for (const Step& s : steps) {
    if (s.mcnt != 0xFF) cpu_write(0x2250, s.mcnt);
    operands(s.ma, s.mb);
    EXPECT_EQ(mr_bytes(), s.mr) << s.what;
    EXPECT_EQ(cpu_read(0x230B), s.of) << s.what;
  }
  // MCNT with bit 1 set clears MR and leaves the flag as it was.
  sa1->mr_overflow = 1;
  cpu_write(0x2250, 0x02);
  EXPECT_EQ(sa1->mr, 0u);
  EXPECT_EQ(cpu_read(0x230B), 0x80);
  // Only the sum changes the flag.
  cpu_write(0x2250, 0x00);
  operands(0x0002, 0x0002);
  EXPECT_EQ(cpu_read(0x230B), 0x80);
  // The sum wins over the division bit.
  cpu_write(0x2250, 0x03);
  operands(0x0006, 0x0003);
  EXPECT_EQ(sa1->mr, 18u);
  EXPECT_EQ(static_cast<uint16_t>(sa1->ma), 6);
}

TEST_F(Sa1BitReader, FixedAndAutomaticAdvance) {
  // ROM bytes at $C0:0000 from the pattern; the reader sees them through the peek.
  const uint32_t w0 = rom[0] | (rom[1] << 8) | (rom[2] << 16);
  cpu_write(0x2259, 0x00);
  cpu_write(0x225A, 0x00);
  cpu_write(0x225B, 0xC0);
  EXPECT_EQ(sa1->vda, 0xC00000u);
  EXPECT_EQ(sa1->vbit_offset, 0);
  EXPECT_EQ(cpu_read(0x230C), w0 & 0xFF);
  EXPECT_EQ(cpu_read(0x230D), (w0 >> 8) & 0xFF);
  EXPECT_EQ(sa1->vda, 0xC00000u);  // fixed mode: reads never advance

  cpu_write(0x2258, 0x04);  // fixed, 4 bits: advances now
  EXPECT_EQ(sa1->vbit_offset, 4);
  EXPECT_EQ(sa1->vda, 0xC00000u);
  EXPECT_EQ(cpu_read(0x230C), (w0 >> 4) & 0xFF);
  cpu_write(0x2258, 0x04);
  EXPECT_EQ(sa1->vbit_offset, 0);
  EXPECT_EQ(sa1->vda, 0xC00001u);
  cpu_write(0x2258, 0x00);  // 0 stands for 16
  EXPECT_EQ(sa1->vbd_length, 16);
  EXPECT_EQ(sa1->vda, 0xC00003u);
  EXPECT_EQ(sa1->vbit_offset, 0);

  // Automatic mode: each read of the high byte advances by the length.
  cpu_write(0x2259, 0x00);
  cpu_write(0x225A, 0x00);
  cpu_write(0x225B, 0xC0);  // also rewinds the bit offset
  EXPECT_EQ(sa1->vbit_offset, 0);
  const uint8_t lengths[] = {0x85, 0x85, 0x83, 0x8F, 0x80, 0x81};
  uint32_t bit = 0;
  for (const uint8_t vbd : lengths) {
    cpu_write(0x2258, vbd);  // bit 7 set: no advance now
    const uint32_t byte = bit >> 3;
    const uint32_t w = rom[byte] | (rom[byte + 1] << 8) | (rom[byte + 2] << 16);
    EXPECT_EQ(cpu_read(0x230C), (w >> (bit & 7)) & 0xFF);
    EXPECT_EQ(sa1->vbit_offset, bit & 7);  // the low byte does not advance
    EXPECT_EQ(cpu_read(0x230D), (w >> ((bit & 7) + 8)) & 0xFF);
    bit += (vbd & 0x0F) == 0 ? 16 : (vbd & 0x0F);
    EXPECT_EQ(sa1->vda, 0xC00000u + (bit >> 3)) << int(vbd);
    EXPECT_EQ(sa1->vbit_offset, bit & 7);
  }
}

TEST_F(Sa1BitReader, ReadsIramAndBwramThroughThePeek) {
  for (uint32_t i = 0; i < 4; ++i) sa1->iram[0x100 + i] = static_cast<uint8_t>(0x11 * (i + 1));
  cpu_write(0x2259, 0x00);
  cpu_write(0x225A, 0x31);
  cpu_write(0x225B, 0x00);  // $00:3100
  cpu_write(0x2258, 0x84);
  EXPECT_EQ(cpu_read(0x230C), 0x11);
  EXPECT_EQ(cpu_read(0x230D), 0x22);
  EXPECT_EQ(cpu_read(0x230C), 0x21);  // four bits on
  EXPECT_EQ(cpu_read(0x230D), 0x32);

  bwram[0x2000] = 0xAB;
  bwram[0x2001] = 0xCD;
  snes_write(0x2224, 0x01);  // the peek follows BMAPS
  cpu_write(0x2259, 0x00);
  cpu_write(0x225A, 0x60);
  cpu_write(0x225B, 0x00);
  EXPECT_EQ(cpu_read(0x230C), 0xAB);
  EXPECT_EQ(cpu_read(0x230D), 0xCD);
  // Unmapped bytes read $FF; the address wraps at 24 bits.
  cpu_write(0x2259, 0xFF);
  cpu_write(0x225A, 0xFF);
  cpu_write(0x225B, 0x5F);
  EXPECT_EQ(cpu_read(0x230C), 0xFF);
}

}  // namespace
