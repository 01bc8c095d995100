// SA-1 DMA: normal transfers between ROM, BW-RAM and I-RAM, and character
// conversion types 1 and 2, each checked against a small reference model of
// the memory layouts over generated data: a packed bitmap (the leftmost pixel
// in a byte's lowest bits) and the console's planar characters (rows of
// planes 2n and 2n+1 interleaved in 16-byte groups, bit 7 the leftmost pixel).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sa1_test_chip.h"

namespace {

using Sa1Dma = Sa1Chip;
using Sa1CharConv = Sa1Chip;

// ---- reference model ----

// Pixel (x, y) of a packed bitmap `bits` bits deep, `line_bytes` bytes a line,
// starting at `base` in `mem` (indices wrap at the memory size).
uint8_t bitmap_pixel(const std::vector<uint8_t>& mem, uint32_t base, uint32_t line_bytes, uint32_t bits,
                     uint32_t x, uint32_t y) {
  const uint32_t bit = x * bits;
  const uint8_t byte = mem[(base + y * line_bytes + bit / 8) % mem.size()];
  return static_cast<uint8_t>((byte >> (bit % 8)) & ((1u << bits) - 1));
}

// One character of the console's planar format from 8 x 8 pixels.
std::vector<uint8_t> planar_character(const uint8_t pixels[8][8], uint32_t bits) {
  std::vector<uint8_t> out(bits * 8, 0);
  for (uint32_t plane = 0; plane < bits; ++plane) {
    const uint32_t group = plane / 2;  // planes 0-1, 2-3, 4-5, 6-7
    for (uint32_t y = 0; y < 8; ++y) {
      uint8_t row = 0;
      for (uint32_t x = 0; x < 8; ++x)
        if ((pixels[y][x] >> plane) & 1) row = static_cast<uint8_t>(row | (0x80 >> x));
      out[group * 16 + y * 2 + plane % 2] = row;
    }
  }
  return out;
}

// Fills `mem` with bytes from a small generator.
void generate(std::vector<uint8_t>& mem, uint32_t seed) {
  uint32_t s = seed;
  for (uint8_t& b : mem) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 16);
  }
}

// ---- normal transfers ----

TEST_F(Sa1Dma, NormalTransfersMatchTheReference) {
  struct Case {
    const char* what;
    uint8_t dcnt;
    uint32_t sda, dda;
    uint16_t dtc;
    bool writable;  // SBWE set for BW-RAM destinations
    uint32_t cost;
  };
  const Case cases[] = {
      {"ROM $C0 to I-RAM", 0x80, 0xC01234, 0x003100, 300, false, 1},
      {"ROM across $C0:FFFF", 0x80, 0xC0FFF0, 0x000000, 64, false, 1},
      {"ROM, LoROM area, with an S-CPU vector in the way", 0x80, 0x00FFE0, 0x000700, 16, false, 1},
      {"BW-RAM to I-RAM, wrapping at the BW-RAM size", 0x81, 0x01FFF0, 0x0007F0, 64, false, 2},
      {"I-RAM to I-RAM", 0x82, 0x003700, 0x000100, 256, false, 2},
      {"no source", 0x83, 0x000000, 0x000200, 20, false, 2},
      {"ROM to BW-RAM", 0x84, 0xC20000, 0x001000, 500, true, 2},
      {"I-RAM to BW-RAM", 0x86, 0x000010, 0x00FFF8, 32, true, 2},
      {"ROM to protected BW-RAM is dropped", 0x84, 0xC20000, 0x001000, 500, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sa1_reset(sa1);
    generate(bwram, 7);
    for (uint32_t i = 0; i < 2048; ++i) sa1->iram[i] = static_cast<uint8_t>(i * 13 + 5);
    sa1->scnt_snv = 1;  // $00:FFEA/$FFEB become SNV's bytes for every reader
    sa1->snv = 0xBEEF;
    if (c.writable) snes_write(0x2226, 0x80);

    // Reference: byte by byte through the same address rules.
    std::vector<uint8_t> want_iram(sa1->iram, sa1->iram + 2048);
    std::vector<uint8_t> want_bwram = bwram;
    const bool to_bwram = (c.dcnt & 0x04) != 0;
    for (uint32_t i = 0; i < c.dtc; ++i) {
      const uint32_t s = (c.sda + i) & 0xFFFFFF;
      uint8_t v;
      switch (c.dcnt & 3) {
        case 0: {
          const uint8_t bank = static_cast<uint8_t>(s >> 16);
          const uint16_t a = static_cast<uint16_t>(s);
          if (bank == 0 && (a == 0xFFEA || a == 0xFFEB))
            v = a == 0xFFEA ? 0xEF : 0xBE;
          else if (bank >= 0xC0)
            v = rom[s % rom.size()];
          else
            v = rom[(bank * 0x8000u + (a & 0x7FFF)) % rom.size()];
          break;
        }
        case 1: v = want_bwram[s % bwram.size()]; break;
        case 2: v = want_iram[s & 0x7FF]; break;
        default:
          // No source: the last byte on the bus, the address byte whose write started it.
          v = static_cast<uint8_t>(to_bwram ? c.dda >> 16 : c.dda >> 8);
          break;
      }
      const uint32_t d = (c.dda + i) & 0xFFFFFF;
      if (!to_bwram)
        want_iram[d & 0x7FF] = v;
      else if (c.writable)
        want_bwram[d % bwram.size()] = v;
    }

    cpu_write(0x2230, c.dcnt);
    cpu_write(0x2238, static_cast<uint8_t>(c.dtc));
    cpu_write(0x2239, static_cast<uint8_t>(c.dtc >> 8));
    cpu_write(0x2232, static_cast<uint8_t>(c.sda));
    cpu_write(0x2233, static_cast<uint8_t>(c.sda >> 8));
    cpu_write(0x2234, static_cast<uint8_t>(c.sda >> 16));
    sa1->wait_cycles = 0;
    cpu_write(0x2235, static_cast<uint8_t>(c.dda));
    cpu_write(0x2236, static_cast<uint8_t>(c.dda >> 8));
    EXPECT_EQ(sa1->cfr_dma, to_bwram ? 0 : 1);  // BW-RAM destinations wait for the high byte
    cpu_write(0x2237, static_cast<uint8_t>(c.dda >> 16));

    EXPECT_EQ(std::vector<uint8_t>(sa1->iram, sa1->iram + 2048), want_iram);
    EXPECT_EQ(bwram, want_bwram);
    EXPECT_EQ(sa1->dtc, 0);
    EXPECT_EQ(sa1->cfr_dma, 1);
    EXPECT_EQ(sa1->wait_cycles, c.dtc * c.cost);
    EXPECT_EQ(sa1->sda, (c.sda + c.dtc) & 0xFFFFFF);
    EXPECT_EQ(sa1->dda, (c.dda + c.dtc) & 0xFFFFFF);
  }
}

TEST_F(Sa1Dma, CountZeroMovesSixtyFourKibibytes) {
  snes_write(0x2231, 0x00);
  cpu_write(0x2230, 0x80);  // ROM to I-RAM
  cpu_write(0x2232, 0x00);
  cpu_write(0x2233, 0x00);
  cpu_write(0x2234, 0xC1);  // $C1:0000
  snes_write(0x2235, 0x00);  // the S-CPU may write the addresses too
  snes_write(0x2236, 0x00);
  EXPECT_EQ(sa1->dtc, 0);
  EXPECT_EQ(sa1->cfr_dma, 1);
  EXPECT_EQ(sa1->sda, 0xC20000u);
  EXPECT_EQ(sa1->dda, 0x010000u);
  // Only the last 2048 bytes stay: I-RAM wrapped every 2048.
  for (uint32_t i = 0; i < 2048; ++i) EXPECT_EQ(sa1->iram[i], rom[0x010000 + 31 * 2048 + i]) << i;
}

TEST_F(Sa1Dma, WhatDoesNotStartATransfer) {
  struct Case {
    const char* what;
    uint8_t dcnt;
    bool high_byte;
  };
  const Case cases[] = {
      {"DCNT without enable", 0x00, true},
      {"BW-RAM destination, middle byte only", 0x84, false},
      {"character conversion type 2", 0xA0, true},
      {"character conversion type 2 to BW-RAM", 0xA4, true},
  };
  for (const Case& c : cases) {
    sa1_reset(sa1);
    snes_write(0x2226, 0x80);
    cpu_write(0x2230, c.dcnt);
    cpu_write(0x2238, 0x10);
    cpu_write(0x2234, 0xC0);
    cpu_write(0x2236, 0x00);
    if (c.high_byte) cpu_write(0x2237, 0x00);
    EXPECT_EQ(sa1->cfr_dma, 0) << c.what;
    EXPECT_EQ(sa1->dtc, 0x10) << c.what;
    EXPECT_EQ(sa1->cc1_active, 0) << c.what;
  }
}

TEST_F(Sa1Dma, CdmaClampsDepthAndSize) {
  struct Case {
    uint8_t value;
    uint8_t depth, size, end;
  };
  const Case cases[] = {{0x00, 0, 0, 0}, {0x03, 2, 0, 0}, {0x1C, 0, 5, 0}, {0x15, 1, 5, 0},
                        {0x18, 0, 5, 0}, {0x0E, 2, 3, 0}, {0x81, 1, 0, 1}};
  for (const Case& c : cases) {
    snes_write(0x2231, c.value);
    EXPECT_EQ(sa1->cdma_depth, c.depth) << int(c.value);
    EXPECT_EQ(sa1->cdma_size, c.size) << int(c.value);
    EXPECT_EQ(sa1->cdma_end, c.end) << int(c.value);
  }
}

// ---- character conversion type 1 ----

TEST_F(Sa1CharConv, Type1MatchesTheReference) {
  struct Case {
    uint8_t depth, size;
    uint32_t sda, dda;
  };
  const Case cases[] = {
      {2, 0, 0x001000, 0x003000}, {2, 1, 0x002000, 0x003100}, {1, 0, 0x000000, 0x003200},
      {1, 2, 0x004000, 0x003080}, {0, 0, 0x000800, 0x003400}, {0, 3, 0x008000, 0x003000},
      {1, 5, 0x00C000, 0x003000}, {2, 5, 0x00FF00, 0x003000},  // the last wraps at the BW-RAM size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << int(c.depth) << " size " << int(c.size));
    sa1_reset(sa1);
    generate(bwram, c.sda + c.depth);
    const std::vector<uint8_t> raw = bwram;
    const uint32_t bits = 8u >> c.depth;
    const uint32_t chars_a_row = 1u << c.size;
    const uint32_t line_bytes = chars_a_row * bits;  // 8 pixels of `bits` bits each character
    const uint32_t char_bytes = bits * 8;

    cpu_write(0x2230, 0xB0);  // enable, conversion, type 1
    snes_write(0x2231, static_cast<uint8_t>(c.depth | (c.size << 2)));
    snes_write(0x2232, static_cast<uint8_t>(c.sda));
    snes_write(0x2233, static_cast<uint8_t>(c.sda >> 8));
    snes_write(0x2234, static_cast<uint8_t>(c.sda >> 16));
    snes_write(0x2235, static_cast<uint8_t>(c.dda));
    snes_write(0x2236, static_cast<uint8_t>(c.dda >> 8));  // starts type 1
    EXPECT_EQ(sa1->cc1_active, 1);
    EXPECT_EQ(sa1->sfr_chdma, 1);
    snes_write(0x2201, 0x20);
    EXPECT_TRUE(sa1_irq_line(sa1));

    // Two rows of characters, read in order through banks $40-$4F.
    for (uint32_t t = 0; t < 2 * chars_a_row; ++t) {
      const uint32_t column = t % chars_a_row;
      const uint32_t row = t / chars_a_row;
      uint8_t pixels[8][8];
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
          pixels[y][x] = bitmap_pixel(raw, c.sda, line_bytes, bits, column * 8 + x, row * 8 + y);
      const std::vector<uint8_t> want = planar_character(pixels, bits);
      for (uint32_t j = 0; j < char_bytes; ++j) {
        const uint32_t offset = (c.sda + t * char_bytes + j) % bwram.size();
        ASSERT_EQ(snes_read(0x400000 + offset), want[j]) << "character " << t << " byte " << j;
      }
      // The buffer in I-RAM holds the character just converted.
      EXPECT_EQ(sa1->iram[(c.dda + char_bytes - 1) & 0x7FF], want[char_bytes - 1]);
    }
    EXPECT_EQ(bwram, raw);  // the bitmap itself is untouched

    // CDMA bit 7 ends it: reads see BW-RAM again.
    snes_write(0x2231, 0x80);
    EXPECT_EQ(sa1->cc1_active, 0);
    EXPECT_EQ(snes_read(0x400000 + c.sda), raw[c.sda]);
  }
}

TEST_F(Sa1CharConv, Type1DepthTwoSizeZeroWorkedCase) {
  // 2 bits a pixel, one character a row: line y is bytes sda + 2y and sda + 2y + 1.
  const uint32_t sda = 0x0100;
  for (uint32_t y = 0; y < 8; ++y) {
    bwram[sda + 2 * y] = static_cast<uint8_t>(0x1B);     // pixels 0-3: 3, 2, 1, 0
    bwram[sda + 2 * y + 1] = static_cast<uint8_t>(y);   // pixels 4-7
  }
  snes_write(0x2224, 0x00);
  cpu_write(0x2230, 0xB0);
  snes_write(0x2231, 0x02);
  snes_write(0x2232, 0x00);
  snes_write(0x2233, 0x01);
  snes_write(0x2234, 0x00);
  snes_write(0x2235, 0x00);
  snes_write(0x2236, 0x30);
  for (uint32_t y = 0; y < 8; ++y) {
    uint8_t p0 = 0xA0, p1 = 0xC0;  // pixels 0-3: 3 2 1 0
    for (uint32_t x = 4; x < 8; ++x) {
      const uint32_t pixel = (y >> ((x - 4) * 2)) & 3;
      if (pixel & 1) p0 = static_cast<uint8_t>(p0 | (0x80 >> x));
      if (pixel & 2) p1 = static_cast<uint8_t>(p1 | (0x80 >> x));
    }
    // Read through the S-CPU's window ($6000 + offset with BMAPS 0); byte 0 first.
    EXPECT_EQ(snes_read(0x006100 + 2 * y), p0) << y;
    EXPECT_EQ(snes_read(0x006100 + 2 * y + 1), p1) << y;
  }
  // A read that starts inside a character returns what the buffer holds.
  bwram[sda + 16] = 0xFF;
  EXPECT_EQ(snes_read(0x006100 + 16 + 3), sa1->iram[3]);
}

TEST_F(Sa1CharConv, Type1WithoutBwramConvertsTheBusByte) {
  make(512 * 1024, 0);
  cpu_write(0x2230, 0xB0);
  snes_write(0x2231, 0x00);  // 8 bits a pixel
  snes_write(0x2236, 0x30);
  // Every bitmap byte is the open-bus value $81: plane 0 and plane 7 set everywhere.
  EXPECT_EQ(snes_read(0x006000, 0x81), 0xFF);
  EXPECT_EQ(snes_read(0x006001, 0x81), 0x00);
  EXPECT_EQ(snes_read(0x006031, 0x81), 0xFF);  // plane 7, row 0
}

// ---- character conversion type 2 ----

TEST_F(Sa1CharConv, Type2MatchesTheReference) {
  for (uint8_t depth = 0; depth <= 2; ++depth) {
    for (const uint32_t dda : {0x003000u, 0x003123u, 0x0037F0u}) {
      SCOPED_TRACE(testing::Message() << "depth " << int(depth) << " dda " << std::hex << dda);
      sa1_reset(sa1);
      for (uint32_t i = 0; i < 2048; ++i) sa1->iram[i] = static_cast<uint8_t>(i);
      const uint32_t bits = 8u >> depth;
      const uint32_t char_bytes = bits * 8;
      std::vector<uint8_t> lines(16 * 8);
      generate(lines, depth * 100 + dda);

      cpu_write(0x2230, 0xA0);  // enable, conversion, type 2
      cpu_write(0x2231, depth);
      cpu_write(0x2235, static_cast<uint8_t>(dda));
      cpu_write(0x2236, static_cast<uint8_t>(dda >> 8));
      for (uint32_t line = 0; line < 16; ++line) {
        const uint16_t base = (line & 1) ? 0x2248 : 0x2240;
        for (uint32_t x = 0; x < 8; ++x) cpu_write(base + x, lines[line * 8 + x]);
        EXPECT_EQ(sa1->brf_line, (line + 1) & 15);
      }

      // Reference: two characters, lines 0-7 and 8-15, at dda rounded down to two characters.
      std::vector<uint8_t> want(sa1->iram, sa1->iram + 2048);
      for (uint32_t i = 0; i < 2048; ++i) want[i] = static_cast<uint8_t>(i);
      const uint32_t start = dda & ~(2 * char_bytes - 1);
      for (uint32_t ch = 0; ch < 2; ++ch) {
        uint8_t pixels[8][8];
        for (uint32_t y = 0; y < 8; ++y)
          for (uint32_t x = 0; x < 8; ++x) pixels[y][x] = lines[(ch * 8 + y) * 8 + x];
        const std::vector<uint8_t> character = planar_character(pixels, bits);
        for (uint32_t j = 0; j < char_bytes; ++j) want[(start + ch * char_bytes + j) & 0x7FF] = character[j];
      }
      EXPECT_EQ(std::vector<uint8_t>(sa1->iram, sa1->iram + 2048), want);
    }
  }
}

TEST_F(Sa1CharConv, Type2WorkedCaseAndHalfSelection) {
  cpu_write(0x2230, 0xA0);
  cpu_write(0x2231, 0x02);  // 2 bits a pixel
  cpu_write(0x2235, 0x00);
  cpu_write(0x2236, 0x30);
  for (uint16_t a = 0x2240; a <= 0x2247; ++a) cpu_write(a, 1);
  EXPECT_EQ(sa1->iram[0], 0xFF);  // plane 0 of line 0
  EXPECT_EQ(sa1->iram[1], 0x00);  // plane 1

  // Line 1 takes the second half whichever register completes it.
  for (uint16_t a = 0x2248; a <= 0x224F; ++a) cpu_write(a, 2);
  EXPECT_EQ(sa1->iram[2], 0x00);
  EXPECT_EQ(sa1->iram[3], 0xFF);
  cpu_write(0x2247, 3);  // line 2 from the first half: 1 1 1 1 1 1 1 3
  EXPECT_EQ(sa1->iram[4], 0xFF);
  EXPECT_EQ(sa1->iram[5], 0x01);
  EXPECT_EQ(sa1->brf_line, 3);

  // DCNT with bit 7 clear rewinds to line 0; without conversion nothing is written.
  cpu_write(0x2230, 0x20);
  sa1->iram[0] = 0x55;
  cpu_write(0x2247, 0);
  EXPECT_EQ(sa1->iram[0], 0x55);
  EXPECT_EQ(sa1->brf_line, 0);
  cpu_write(0x2230, 0xB0);  // type 1 selected: BRF writes convert nothing either
  cpu_write(0x2247, 0);
  EXPECT_EQ(sa1->iram[0], 0x55);
}

}  // namespace
