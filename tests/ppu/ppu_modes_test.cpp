// Mode 7 (rotation, identity, outside area, flips), mode 2 offset-per-tile,
// mode 3 at 8 bits per pixel, and the modes drawn through the mode-7 branch.

#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "tests/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::colour_out;
using ppu_test::PpuScene;

class Mode7 : public PpuScene {
 protected:
  void SetUp() override {
    PpuScene::SetUp();
    hide_sprites();
    reg(0x00, 0x0F);
    reg(0x05, 0x07);
    reg(0x2C, 0x01);
    // Map cell (tx, ty) holds tile (tx & 15) | (ty & 15) << 4; tile t's
    // pixel (px, py) has colour (t + px + 8 py) & 0xFF, 0 transparent.
    for (int i = 0; i < 16384; ++i) {
      const int tx = i & 127, ty = i >> 7;
      const int map = (tx & 15) | ((ty & 15) << 4);
      const int t = i >> 6, pix = i & 63;
      const int col = (t + (pix & 7) + 8 * (pix >> 3)) & 0xFF;
      p->vram[i] = static_cast<uint16_t>(map | (col << 8));
    }
    // Colour i: red i & 31, green i >> 5, so every index is a distinct colour.
    for (int i = 0; i < 256; ++i) colour(static_cast<uint8_t>(i), static_cast<uint16_t>(i == 0 ? bgr(0, 0, 9) : i));
  }
  // Colour index of map pixel (mx, my), the map repeating every 1024 pixels.
  static int map_index(int mx, int my) {
    mx &= 1023;
    my &= 1023;
    const int tile = ((mx >> 3) & 15) | (((my >> 3) & 15) << 4);
    return (tile + (mx & 7) + 8 * (my & 7)) & 0xFF;
  }
  void matrix(int a, int b, int c, int d) {
    reg16(0x1B, static_cast<uint16_t>(a));
    reg16(0x1C, static_cast<uint16_t>(b));
    reg16(0x1D, static_cast<uint16_t>(c));
    reg16(0x1E, static_cast<uint16_t>(d));
  }
};

TEST_F(Mode7, IdentityMapsScreenPlusScroll) {
  matrix(0x100, 0, 0, 0x100);
  reg16(0x1F, 0);
  reg16(0x20, 0);
  reg16(0x0D, 37);
  reg16(0x0E, 0x1FF0);  // -16
  render();
  for (int row = 0; row < 224; row += 7) {
    for (int x = 0; x < 256; ++x) {
      const int line = row + 1;
      ASSERT_EQ(px(x, row), colour_out(p->cgram[map_index(x + 37, line - 16)])) << x << "," << row;
    }
  }
}

TEST_F(Mode7, QuarterTurnAboutCentre) {
  // A = 0, B = 1, C = -1, D = 0 around (128, 128): screen (x, line) shows map
  // (line, 256 - x).
  matrix(0, 0x100, -0x100, 0);
  reg16(0x1F, 128);
  reg16(0x20, 128);
  render();
  dump("mode7_quarter_turn");
  for (int row = 0; row < 224; ++row) {
    for (int x = 0; x < 256; ++x) {
      ASSERT_EQ(px(x, row), colour_out(p->cgram[map_index(row + 1, 256 - x)])) << x << "," << row;
    }
  }
}

TEST_F(Mode7, ScaledAndFlipped) {
  // Half size (A = D = 2.0), both screen flips: screen (x, line) shows map
  // (2 (255 - x), 2 (255 - line)).
  matrix(0x200, 0, 0, 0x200);
  reg(0x1A, 0x03);
  render();
  for (int row = 0; row < 224; row += 5) {
    for (int x = 0; x < 256; ++x) {
      ASSERT_EQ(px(x, row), colour_out(p->cgram[map_index(2 * (255 - x), 2 * (255 - (row + 1)))]))
          << x << "," << row;
    }
  }
}

TEST_F(Mode7, OutsideArea) {
  matrix(0x100, 0, 0, 0x100);
  reg16(0x0D, 0x1F80);  // -128: map x = screen x - 128
  const uint32_t backdrop = colour_out(p->cgram[0]);
  for (uint8_t sel : {0x00, 0x80, 0xC0}) {
    reg(0x1A, sel);
    render();
    for (int x = 0; x < 256; ++x) {
      const int mx = x - 128;
      uint32_t want;
      if (mx >= 0 || sel == 0x00) {
        want = colour_out(p->cgram[map_index(mx, 50 + 1)]);
      } else if (sel == 0x80) {
        want = backdrop;
      } else {
        want = colour_out(p->cgram[(0 + (mx & 7) + 8 * (51 & 7)) & 0xFF]);  // tile 0
      }
      ASSERT_EQ(px(x, 50), want) << "m7sel " << int{sel} << " x " << x;
    }
  }
}

TEST_F(Mode7, HorizontalMosaicAndSprites) {
  matrix(0x100, 0, 0, 0x100);
  reg(0x06, 0x21);  // size 3 on BG1
  reg(0x2C, 0x11);
  reg(0x01, 0x03);
  for (int r = 0; r < 8; ++r) vram(static_cast<uint16_t>(0x6000 + r), 0xFFFF);
  sprite(0, 100, 9, 0, 0x00);  // priority 0: under the layer where it has colour
  sprite(1, 120, 9, 0, 0x10);  // priority 1: over it
  render();
  for (int x = 0; x < 99; ++x) {
    const int line = 11;
    ASSERT_EQ(px(x, 10), colour_out(p->cgram[map_index(x - x % 3, line - line % 3)])) << x;
  }
  const int under = map_index(102 - 102 % 3, 9);
  EXPECT_EQ(px(102, 10), colour_out(p->cgram[under == 0 ? 131 : under]));
  EXPECT_EQ(px(121, 10), colour_out(p->cgram[131]));
}

TEST_F(Mode7, OtherModesDrawBg1AsModeSeven) {
  matrix(0x100, 0, 0, 0x100);
  for (uint8_t mode : {0, 4, 5, 6}) {
    reg(0x05, mode);
    fb.assign(fb.size(), 0);
    render();
    EXPECT_EQ(px(77, 30), colour_out(p->cgram[map_index(77, 31)])) << "mode " << int{mode};
  }
}

class Mode2 : public PpuScene {
 protected:
  void SetUp() override {
    PpuScene::SetUp();
    hide_sprites();
    reg(0x00, 0x0F);
    reg(0x05, 0x02);
    reg(0x07, 0x00);  // BG1 map 0x0000
    reg(0x09, 0x0C);  // BG3 map 0x0C00
    reg(0x0B, 0x01);  // BG1 tiles 0x1000
    reg(0x2C, 0x01);
    // Tiles 1-4 solid colours 1-4; map cell (c, r) = tile 1 + (r & 3), palette c & 7.
    for (int t = 1; t <= 4; ++t) {
      for (int r = 0; r < 8; ++r) {
        vram(static_cast<uint16_t>(0x1000 + 16 * t + r),
             static_cast<uint16_t>(((t & 1) ? 0x00FF : 0) | ((t & 2) ? 0xFF00 : 0)));
        vram(static_cast<uint16_t>(0x1000 + 16 * t + 8 + r), static_cast<uint16_t>((t & 4) ? 0x00FF : 0));
      }
    }
    for (int r = 0; r < 32; ++r) {
      for (int c = 0; c < 32; ++c) {
        p->vram[r * 32 + c] = static_cast<uint16_t>((1 + (r & 3)) | ((c & 7) << 10));
      }
    }
    for (int i = 0; i < 128; ++i) colour(static_cast<uint8_t>(i), static_cast<uint16_t>(i * 7 + 1));
  }
  static int index_of(int mx, int my) { return 16 * (((mx >> 3) & 31) & 7) + 1 + (((my >> 3) & 31) & 3); }
};

TEST_F(Mode2, OffsetPerTile) {
  // BG3 scroll 0: the horizontal offsets come from BG3 row 31 (VOFS - 1),
  // the vertical ones from row 0; screen column k >= 1 reads BG3 column k - 1.
  p->vram[0x0C00 + 31 * 32 + 0] = 0x2000 | 40;  // column 1: horizontal 40
  p->vram[0x0C00 + 0 * 32 + 1] = 0x2000 | 16;   // column 2: vertical 16 (+1)
  p->vram[0x0C00 + 31 * 32 + 2] = 0x4000 | 80;  // column 3: for BG2 only
  p->vram[0x0C00 + 0 * 32 + 3] = 0x4000 | 80;
  p->vram[0x0C00 + 31 * 32 + 4] = 0x2000 | 0x3F8;  // column 5: horizontal 1016
  p->vram[0x0C00 + 0 * 32 + 4] = 0x2000 | 0x1F0;   // and vertical 497
  reg16(0x0E, 3);  // BG1VOFS 3 where no offset applies
  render();
  dump("mode2_offset_per_tile");
  for (int row = 0; row < 224; row += 3) {
    const int line = row + 1;
    for (int x = 0; x < 256; ++x) {
      int hs = 0, vs = 3;
      switch (x / 8) {
        case 1: hs = 40; break;
        case 2: vs = 17; break;
        case 5: hs = 0x3F8; vs = 0x1F1; break;
        default: break;
      }
      ASSERT_EQ(px(x, row), colour_out(p->cgram[index_of((x + hs) & 511, (line + vs) & 511)]))
          << x << "," << row;
    }
  }
}

TEST_F(Mode2, FirstColumnKeepsOwnScrollWithFineOffset) {
  // With HOFS = 3 the first run is 5 pixels with the layer's own scroll; the
  // run from x = 5 reads BG3 column (x - 1) >> 3 = 0.
  reg16(0x0D, 3);
  p->vram[0x0C00 + 31 * 32 + 0] = 0x2000 | 0x40;  // horizontal 64 + (3 & 7)
  render();
  const int line = 1;
  for (int x = 0; x < 5; ++x) EXPECT_EQ(px(x, 0), colour_out(p->cgram[index_of(x + 3, line)])) << x;
  for (int x = 5; x < 13; ++x) EXPECT_EQ(px(x, 0), colour_out(p->cgram[index_of(x + 67, line)])) << x;
  for (int x = 13; x < 21; ++x) EXPECT_EQ(px(x, 0), colour_out(p->cgram[index_of(x + 3, line)])) << x;
}

class Mode3 : public PpuScene {};

TEST_F(Mode3, EightBitLayerAndFourBitBg2) {
  hide_sprites();
  reg(0x00, 0x0F);
  reg(0x05, 0x03);
  reg(0x07, 0x00);
  reg(0x08, 0x04);
  reg(0x0B, 0x21);
  reg(0x2C, 0x03);
  // 8-bit tile 1 at 0x1000 + 32: pixel i of every row has colour 0x80 + 16 i + row... use planes:
  // colour = (i << 4) | row for i 1-7 (pixel 0 transparent on row 0).
  for (int row = 0; row < 8; ++row) {
    uint8_t planes[8] = {};
    for (int i = 0; i < 8; ++i) {
      const int c = (i << 4) | row;
      for (int b = 0; b < 8; ++b) {
        if ((c >> b) & 1) planes[b] |= static_cast<uint8_t>(0x80 >> i);
      }
    }
    for (int pair = 0; pair < 4; ++pair) {
      vram(static_cast<uint16_t>(0x1000 + 32 + 8 * pair + row),
           static_cast<uint16_t>(planes[2 * pair] | (planes[2 * pair + 1] << 8)));
    }
  }
  vram(0x0000, 0x0001);            // tile 1, palette bits ignored
  vram(0x0001, 0x4001 | 0x1C00);   // flipped, palette 7 (no offset at 8 bits)
  for (int r = 0; r < 8; ++r) vram(static_cast<uint16_t>(0x2000 + 16 + r), 0x00FF);
  vram(0x0400, 0x0401);  // BG2 tile 1 palette 1 (under BG1)
  for (int i = 0; i < 256; ++i) colour(static_cast<uint8_t>(i), static_cast<uint16_t>(i * 3 + 1));
  reg16(0x0E, 0x3FF);  // line 1 -> row 0
  render();
  EXPECT_EQ(px(0, 0), colour_out(p->cgram[17]));  // BG1 transparent there: BG2
  for (int row = 0; row < 8; ++row) {
    for (int i = 1; i < 8; ++i) {
      EXPECT_EQ(px(i, row), colour_out(p->cgram[(i << 4) | row])) << i << "," << row;
      EXPECT_EQ(px(8 + 7 - i, row), colour_out(p->cgram[(i << 4) | row])) << i << "," << row;
    }
  }
}

}  // namespace
