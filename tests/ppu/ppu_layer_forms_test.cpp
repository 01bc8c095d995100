// Less common layer forms: 2-bit mosaic, 16 x 16 tiles with mosaic, BG3 at
// 16 x 16, mode 3 with 16 x 16 tiles, mosaic size 1, and the switched-off
// wide-picture entry points.

#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "tests/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::colour_out;
using ppu_test::PpuScene;

class LayerForms : public PpuScene {
 protected:
  void SetUp() override {
    PpuScene::SetUp();
    hide_sprites();
    reg(0x00, 0x0F);
    reg(0x05, 0x01);
    reg(0x07, 0x00);
    reg(0x08, 0x04);
    reg(0x09, 0x08);
    reg(0x0B, 0x21);
    reg(0x0C, 0x03);
    for (int i = 0; i < 256; ++i) colour(static_cast<uint8_t>(i), static_cast<uint16_t>(i * 97 + 3));
  }
  // 2-bit tile t at 0x3000 whose pixel i has colour 1 + (i & 1) * 2 (1 or 3)... per t:
  // pixel i colour ((i + t) & 3).
  void bg3_tiles() {
    for (int t = 0; t < 64; ++t) {
      uint8_t lo = 0, hi = 0;
      for (int i = 0; i < 8; ++i) {
        const int c = (i + t) & 3;
        if (c & 1) lo |= static_cast<uint8_t>(0x80 >> i);
        if (c & 2) hi |= static_cast<uint8_t>(0x80 >> i);
      }
      for (int r = 0; r < 8; ++r) p->vram[0x3000 + 8 * t + r] = static_cast<uint16_t>(lo | (hi << 8));
    }
  }
  static int bg3_colour(int tile, int i) { return (i + tile) & 3; }
};

TEST_F(LayerForms, Bg3MosaicTwoBit) {
  bg3_tiles();
  reg(0x2C, 0x04);
  for (int c = 0; c < 32; ++c) p->vram[0x800 + 32 + c] = static_cast<uint16_t>(c | (2 << 10));  // map row 1
  reg(0x06, 0x24);  // size 3 on BG3
  reg16(0x12, 8);   // line 1 -> mosaic line 0 -> y 8: map row 1
  render();
  for (int x = 0; x < 256; ++x) {
    const int sx = x - x % 3;
    const int c = bg3_colour(sx >> 3, sx & 7);
    ASSERT_EQ(px(x, 0), colour_out(p->cgram[c ? 8 + c : 0])) << x;
  }
  // Size 1 (MOSAIC bits 4-7 = 0) draws without mosaic although BG3's bit is set.
  reg(0x06, 0x04);
  render();
  for (int x = 0; x < 256; ++x) {
    const int c = bg3_colour(x >> 3, x & 7);
    ASSERT_EQ(px(x, 0), colour_out(p->cgram[c ? 8 + c : 0])) << x;
  }
}

TEST_F(LayerForms, Bg3SixteenBySixteen) {
  bg3_tiles();
  reg(0x2C, 0x04);
  reg(0x05, 0x41);
  // Map (0, 0) = tile 4: sub-tiles 4, 5 / 20, 21.
  p->vram[0x800] = 4;
  reg16(0x12, 0x3FF);  // line 1 -> y 0
  render();
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(px(x, 0), colour_out(p->cgram[bg3_colour(4 + x / 8, x & 7)])) << x;
    EXPECT_EQ(px(x, 8), colour_out(p->cgram[bg3_colour(20 + x / 8, x & 7)])) << x;
  }
}

TEST_F(LayerForms, SixteenBySixteenWithMosaic) {
  reg(0x2C, 0x01);
  reg(0x05, 0x11);
  // Tile 0 at BG1 base: pixel i colour i + 1 (4 bits); sub-tiles 1, 16, 17 the same.
  for (int t : {0, 1, 16, 17}) {
    for (int r = 0; r < 8; ++r) {
      uint8_t planes[4] = {};
      for (int i = 0; i < 8; ++i) {
        const int c = i + 1 + (t == 1 ? 8 : 0);
        for (int k = 0; k < 4; ++k) {
          if ((c >> k) & 1) planes[k] |= static_cast<uint8_t>(0x80 >> i);
        }
      }
      p->vram[0x1000 + 16 * t + r] = static_cast<uint16_t>(planes[0] | (planes[1] << 8));
      p->vram[0x1000 + 16 * t + 8 + r] = static_cast<uint16_t>(planes[2] | (planes[3] << 8));
    }
  }
  reg(0x06, 0x31);  // size 4
  render();
  for (int x = 0; x < 32; ++x) {
    const int sx = x - x % 4;
    const int j = sx & 15;
    const int c = (j & 7) + 1 + (j >= 8 ? 8 : 0);
    EXPECT_EQ(px(x, 20), colour_out(p->cgram[c])) << x;
  }
}

TEST_F(LayerForms, ModeThreeSixteenBySixteen) {
  reg(0x05, 0x13);  // mode 3, BG1 16 x 16
  reg(0x2C, 0x01);
  // 8-bit tiles 2, 3, 18, 19 (32 words each at 0x1000): solid colours 0x40 + tile.
  for (int t : {2, 3, 18, 19}) {
    const int c = 0x40 + t;
    for (int r = 0; r < 8; ++r) {
      for (int pair = 0; pair < 4; ++pair) {
        const int b0 = (c >> (2 * pair)) & 1, b1 = (c >> (2 * pair + 1)) & 1;
        p->vram[0x1000 + 32 * t + 8 * pair + r] = static_cast<uint16_t>((b0 ? 0xFF : 0) | (b1 ? 0xFF00 : 0));
      }
    }
  }
  p->vram[0x0001] = 0x4002;  // map column 1: tile 2, horizontally flipped
  reg16(0x0E, 0x3FF);
  render();
  EXPECT_EQ(px(16, 0), colour_out(p->cgram[0x43]));
  EXPECT_EQ(px(24, 0), colour_out(p->cgram[0x42]));
  EXPECT_EQ(px(16, 8), colour_out(p->cgram[0x53]));
  EXPECT_EQ(px(31, 15), colour_out(p->cgram[0x52]));
  EXPECT_EQ(px(15, 0), colour_out(p->cgram[0]));
}

TEST_F(LayerForms, WidePictureStaysOff) {
  reg(0x2C, 0x04);
  bg3_tiles();
  for (int c = 0; c < 32; ++c) p->vram[0x800 + 32 + c] = static_cast<uint16_t>(c);
  reg16(0x12, 8);
  render();
  const std::vector<uint32_t> plain = fb;
  ppu_set_extra_columns(p, 500);
  EXPECT_EQ(p->extra_left_columns, 96);
  EXPECT_EQ(p->extra_right_columns, 96);
  for (int line = 0; line <= 224; ++line) ppu_run_line(p, line);
  EXPECT_EQ(fb, plain);  // always 256 columns
  ppu_set_extra_columns(p, 0);
  EXPECT_EQ(p->extra_left_columns, 0);
  EXPECT_FALSE(wide_bg_layer_active(0));
  EXPECT_FALSE(wide_bg_layer_active(1));
  const uint16_t before = p->vram[0x800];
  wide_bg_note_vram_write(0x800, 0x1234);
  EXPECT_EQ(p->vram[0x800], before);
}

}  // namespace
