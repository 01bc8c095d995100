// The GSU plot unit: the screen layouts against a reference model written
// here, PLOT and RPIX in every colour depth and layout, the two pixel
// caches, transparency, dithering and the colour rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vororfx_test_chip.h"

namespace {

// ---- reference model of the screen ----

struct Screen {
  uint8_t depth;   // 0-3
  uint8_t height;  // 0: 128 lines, 1: 160, 2: 192, 3: OBJ layout
  bool obj_por;    // POR bit 4: OBJ layout whatever the height
  uint8_t scbr;
};

int planes_of(const Screen& s) { return s.depth == 0 ? 2 : s.depth == 3 ? 8 : 4; }

uint8_t scmr_of(const Screen& s) {
  return static_cast<uint8_t>(s.depth | ((s.height & 1) << 2) | ((s.height >> 1) << 5));
}

// Character number: characters run down columns of 16, 20 or 24; the OBJ
// layout is four 128 x 128 quadrants of 16 x 16 characters.
uint32_t ref_character(const Screen& s, int x, int y) {
  if (s.obj_por || s.height == 3) {
    const uint32_t quadrant = (y >= 128 ? 2u : 0u) + (x >= 128 ? 1u : 0u);
    return quadrant * 256 + ((y % 128) / 8) * 16 + (x % 128) / 8;
  }
  const uint32_t column_height = s.height == 0 ? 16 : s.height == 1 ? 20 : 24;
  return (x / 8) * column_height + y / 8;
}

// 24-bit address of plane `k` of the row holding pixel (x, y).
uint32_t ref_address(const Screen& s, int x, int y, int k = 0) {
  const uint32_t character_bytes = 8u * planes_of(s);
  return 0x700000u + s.scbr * 1024u + ref_character(s, x, y) * character_bytes + (y % 8) * 2u +
         (k / 2) * 16u + (k % 2);
}

class Plot : public VororFxChip {
 protected:
  void use(const Screen& s) {
    sfx_->scmr = scmr_of(s);
    sfx_->scbr = s.scbr;
    sfx_->por = s.obj_por ? 0x10 : 0x00;
  }
  void plot(int x, int y, uint8_t colour) {
    set_r(1, static_cast<uint16_t>(x));
    set_r(2, static_cast<uint16_t>(y));
    sfx_->colr = colour;
    vororfx_execute(sfx_, 0x4C);
  }
  uint16_t rpix(int x, int y, uint8_t dreg = 0) {
    set_r(1, static_cast<uint16_t>(x));
    set_r(2, static_cast<uint16_t>(y));
    sfx_->dreg = dreg;
    sfx_->sfr |= gsu_sfr_alt1;
    vororfx_execute(sfx_, 0x4C);
    return r(dreg);
  }
  // The pixel's colour as the reference model finds it in RAM.
  int ram_pixel(const Screen& s, int x, int y) {
    int colour = 0;
    for (int k = 0; k < planes_of(s); ++k) {
      const uint8_t byte = ram_[ref_address(s, x, y, k) & (kRamSize - 1)];
      colour |= ((byte >> (7 - x % 8)) & 1) << k;
    }
    return colour;
  }
  // Master cycles one PLOT spends.
  int64_t plot_cost(int x, int y, uint8_t colour) {
    const int64_t before = sfx_->budget;
    plot(x, y, colour);
    return before - sfx_->budget;
  }
};

std::vector<Screen> every_screen() {
  std::vector<Screen> screens;
  for (uint8_t depth = 0; depth < 4; ++depth)
    for (uint8_t height = 0; height < 4; ++height)
      for (bool obj : {false, true}) screens.push_back({depth, height, obj, static_cast<uint8_t>(depth * 8 + height)});
  return screens;
}

TEST_F(Plot, AddressFormulaMatchesTheReferenceModel) {
  for (const Screen& s : every_screen()) {
    use(s);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const uint32_t got = vororfx_plot_address(sfx_, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
        if (got != ref_address(s, x, y)) {
          FAIL() << "depth " << int(s.depth) << " height " << int(s.height) << " obj " << s.obj_por << " ("
                 << x << ", " << y << "): " << std::hex << got << " vs " << ref_address(s, x, y);
        }
      }
    }
  }
}

// The chip's pixel addressing at the corners of its characters and layouts:
// a character's first byte, a row within a character, the OBJ layout by
// height and by POR, and a screen base above 0.
TEST_F(Plot, PixelAddressingOfTheChip) {
  use({1, 0, false, 0});
  EXPECT_EQ(vororfx_plot_address(sfx_, 8, 0), 0x700200u);  // character 16
  EXPECT_EQ(vororfx_plot_address(sfx_, 0, 9), 0x700022u);  // character 1, row 1
  use({1, 3, false, 0});                                   // OBJ layout by height
  EXPECT_EQ(vororfx_plot_address(sfx_, 128, 0), 0x700000u + 256 * 32);
  EXPECT_EQ(vororfx_plot_address(sfx_, 0, 128), 0x700000u + 512 * 32);
  use({3, 1, true, 2});  // OBJ layout by POR, 8 bits a pixel, screen at 2 KiB
  EXPECT_EQ(vororfx_plot_address(sfx_, 128, 0), 0x700000u + 2048 + 256 * 64);
}

// Pixels plotted in every depth and layout land where the reference model
// looks for them, nothing else changes, and RPIX reads each back.
TEST_F(Plot, PlotAndRpixInEveryDepthAndLayout) {
  struct Pixel {
    int x, y;
  };
  const Pixel pixels[] = {{0, 0},   {7, 0},    {8, 0},    {3, 9},    {127, 127}, {128, 0},
                          {0, 128}, {200, 150}, {255, 191}, {17, 100}, {18, 100},  {19, 100}};
  for (const Screen& s : every_screen()) {
    SCOPED_TRACE(testing::Message() << "depth " << int(s.depth) << " height " << int(s.height) << " obj "
                                    << s.obj_por);
    vororfx_reset(sfx_);
    std::fill(ram_.begin(), ram_.end(), 0);
    use(s);
    const int colours = 1 << planes_of(s);
    std::vector<int> expected;
    // Lines of the layout; pixels below them would share characters with others.
    const int lines = (s.obj_por || s.height == 3) ? 256 : 128 + 32 * s.height;
    std::vector<Pixel> drawn;
    for (const Pixel& p : pixels)
      if (p.y < lines) drawn.push_back(p);
    int i = 0;
    for (const Pixel& p : drawn) {
      // Colours with a non-zero low nibble (colour 0 and $x0 are transparent).
      int colour = (i * 37 + 5) % colours;
      if ((colour & 15) == 0) colour |= 1;
      expected.push_back(colour);
      plot(p.x, p.y, static_cast<uint8_t>(colour));
      EXPECT_EQ(r(1), p.x + 1);
      ++i;
    }
    rpix(255, 255);  // flushes both caches
    i = 0;
    for (const Pixel& p : drawn) {
      EXPECT_EQ(ram_pixel(s, p.x, p.y), expected[i]) << "(" << p.x << ", " << p.y << ") in RAM";
      EXPECT_EQ(rpix(p.x, p.y, 5), expected[i]) << "(" << p.x << ", " << p.y << ") by RPIX";
      ++i;
    }
    // Every set bit in RAM belongs to a plotted pixel.
    int set_bits = 0;
    for (uint8_t b : ram_)
      for (int bit = 0; bit < 8; ++bit) set_bits += (b >> bit) & 1;
    int expected_bits = 0;
    for (int c : expected)
      for (int bit = 0; bit < 8; ++bit) expected_bits += (c >> bit) & 1;
    EXPECT_EQ(set_bits, expected_bits);
  }
}

TEST_F(Plot, TransparentColourStoresNothingButAdvancesR1) {
  use({1, 0, false, 0});
  plot(10, 10, 0x00);
  EXPECT_EQ(r(1), 11);
  EXPECT_EQ(sfx_->primary.mask, 0);
  EXPECT_EQ(sfx_->primary.key, 0xFFFF);
  plot(10, 10, 0x30);  // low nibble 0: transparent below 8 bits a pixel
  EXPECT_EQ(sfx_->primary.mask, 0);
  sfx_->por = 0x01;  // colour 0 is drawn
  plot(10, 10, 0x00);
  EXPECT_EQ(sfx_->primary.mask, 1 << 5);
}

TEST_F(Plot, TransparencyAtEightBitsAPixel) {
  struct Case {
    uint8_t por, colour;
    bool drawn;
  };
  const Case cases[] = {
      {0x00, 0x00, false}, {0x00, 0x10, true}, {0x08, 0x10, false},
      {0x08, 0x11, true},  {0x09, 0x10, true}, {0x01, 0x00, true},
  };
  for (const Case& c : cases) {
    vororfx_reset(sfx_);
    use({3, 0, false, 0});
    sfx_->por = c.por;
    plot(0, 0, c.colour);
    EXPECT_EQ(sfx_->primary.mask != 0, c.drawn) << "POR " << int(c.por) << " colour " << int(c.colour);
  }
}

TEST_F(Plot, DitherPicksANibbleByParity) {
  use({1, 0, false, 0});
  sfx_->por = 0x02;
  for (int x = 0; x < 8; ++x) plot(x, 0, 0xA5);
  for (int x = 0; x < 8; ++x) plot(x, 1, 0xA5);
  rpix(100, 100);
  const Screen s{1, 0, false, 0};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(ram_pixel(s, x, y), ((x ^ y) & 1) ? 10 : 5) << x << "," << y;

  // No dither at 8 bits a pixel.
  vororfx_reset(sfx_);
  use({3, 0, false, 0});
  sfx_->por = 0x02;
  plot(1, 0, 0xA5);
  EXPECT_EQ(rpix(1, 0), 0xA5);
}

// A full row of eight goes to the secondary at once; the next row change
// writes it without reading RAM (one byte a plane), over whatever was there.
TEST_F(Plot, FullRowIsWrittenWithoutReadingRam) {
  const Screen s{1, 0, false, 0};
  use(s);
  sfx_->clsr = 0;
  for (int k = 0; k < 4; ++k) ram_[ref_address(s, 0, 0, k) & 0xFFFF] = 0xFF;
  for (int x = 0; x < 8; ++x) plot(x, 0, 0x01);
  EXPECT_EQ(sfx_->primary.mask, 0);
  EXPECT_EQ(sfx_->primary.key, 0);
  EXPECT_EQ(sfx_->secondary.mask, 0xFF);
  EXPECT_EQ(ram_[ref_address(s, 0, 0, 1) & 0xFFFF], 0xFF);  // not written yet
  EXPECT_EQ(plot_cost(0, 8, 0x01), 4 * 6);        // four planes, no reads
  EXPECT_EQ(ram_[ref_address(s, 0, 0, 0) & 0xFFFF], 0xFF);
  EXPECT_EQ(ram_[ref_address(s, 0, 0, 1) & 0xFFFF], 0x00);
  EXPECT_EQ(ram_[ref_address(s, 0, 0, 2) & 0xFFFF], 0x00);
  EXPECT_EQ(ram_[ref_address(s, 0, 0, 3) & 0xFFFF], 0x00);
  EXPECT_EQ(sfx_->secondary.mask, 0);
}

// A part row waits in the secondary; the next row change merges it with RAM.
TEST_F(Plot, PartRowIsMergedWithRam) {
  const Screen s{0, 0, false, 0};
  use(s);
  sfx_->clsr = 1;
  const uint32_t p0 = ref_address(s, 16, 3, 0) & 0xFFFF;
  const uint32_t p1 = ref_address(s, 16, 3, 1) & 0xFFFF;
  ram_[p0] = 0x0F;
  ram_[p1] = 0xF0;
  plot(16, 3, 0x03);  // pixel 7 of the character
  plot(17, 3, 0x02);
  plot(18, 3, 0x01);
  EXPECT_EQ(plot_cost(40, 3, 0x01), 0);  // the row moves to the secondary
  EXPECT_EQ(ram_[p0], 0x0F);
  EXPECT_EQ(sfx_->secondary.mask, 0xE0);
  EXPECT_EQ(plot_cost(40, 4, 0x01), 2 * (5 + 5));  // read and write each plane
  EXPECT_EQ(ram_[p0], 0x0F | 0x80 | 0x20);
  EXPECT_EQ(ram_[p1], 0xF0 & ~0x20 & 0xFF);
  // The row of (40, 3) is now the secondary; RPIX flushes it and reads.
  EXPECT_EQ(rpix(40, 3), 1);
  EXPECT_EQ(rpix(17, 3), 2);
}

TEST_F(Plot, RpixRightAfterPlotAndItsFlags) {
  use({2, 1, false, 4});
  plot(50, 60, 0x0C);
  EXPECT_EQ(rpix(50, 60, 7), 0x0C);
  EXPECT_EQ(sfx_->sfr & (gsu_sfr_z | gsu_sfr_s), 0);
  EXPECT_EQ(rpix(51, 60, 7), 0);
  EXPECT_EQ(sfx_->sfr & (gsu_sfr_z | gsu_sfr_s), gsu_sfr_z);
  EXPECT_EQ(sfx_->primary.mask, 0);
  EXPECT_EQ(sfx_->secondary.mask, 0);
}

// $4C with ALT2 is PLOT, with ALT3 RPIX.
TEST_F(Plot, AltTwoAndThreeFormsOfPlotAndRpix) {
  use({1, 0, false, 0});
  set_r(1, 12);
  set_r(2, 7);
  sfx_->colr = 0x09;
  sfx_->sfr |= gsu_sfr_alt2;
  vororfx_execute(sfx_, 0x4C);
  EXPECT_EQ(r(1), 13);
  set_r(1, 12);
  sfx_->dreg = 3;
  sfx_->sfr |= gsu_sfr_alt1 | gsu_sfr_alt2;
  vororfx_execute(sfx_, 0x4C);
  EXPECT_EQ(r(3), 9);
  EXPECT_EQ(r(1), 12);
}

// Plane reads of RPIX cost one memory byte each.
TEST_F(Plot, RpixCostsOneReadAPlane) {
  use({3, 0, false, 0});
  sfx_->clsr = 0;
  const int64_t before = sfx_->budget;
  rpix(3, 3);
  EXPECT_EQ(before - sfx_->budget, 8 * 6);
}

// Pixels cached when the chip stops stay out of RAM until a later flush.
TEST_F(Plot, CachedPixelsStayInvisibleAfterStop) {
  const Screen s{1, 0, false, 0};
  set_r(1, 4);
  set_r(2, 4);
  // COLOR from R3, PLOT twice, STOP.
  set_r(3, 0x0007);
  put(0x8000, {0x23, 0x4E, 0x4C, 0x4C, 0x00});
  write_reg(0x303A, scmr_of(s));
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(r(1), 6);
  EXPECT_EQ(ram_pixel(s, 4, 4), 0);
  EXPECT_EQ(sfx_->primary.mask, 0x0C);
  // The next program's RPIX flushes them first.
  put(0x8000, {0x3D, 0x4C, 0x00});  // RPIX into R0
  set_r(1, 5);
  start(0x8000);
  ASSERT_TRUE(run_to_stop());
  EXPECT_EQ(r(0), 7);
  EXPECT_EQ(ram_pixel(s, 4, 4), 7);
}

// A screen base beyond the RAM banks reads 0 and is not written.
TEST_F(Plot, ScreenOutsideRamIsDropped) {
  use({3, 0, false, 0xFF});
  set_r(1, 0);
  // $700000 + 255 KiB + character 31 x 16 + 15 lies in bank $74.
  ASSERT_GE(vororfx_plot_address(sfx_, 255, 255) >> 16, 0x72u);
  for (int x = 248; x < 256; ++x) plot(x, 255, 0x5A);
  plot(0, 0, 0x01);
  plot(0, 1, 0x01);
  EXPECT_EQ(rpix(250, 255), 0);
  for (uint8_t b : ram_) ASSERT_EQ(b, 0);
}

}  // namespace
