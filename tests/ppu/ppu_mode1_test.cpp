// Mode-1 scenes built by register writes: two 4-bit layers, BG3 and sprites
// with their priorities, scrolling across screens, 16 x 16 tiles, the layer
// mask and mosaic, checked pixel by pixel.

#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "tests/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::colour_out;
using ppu_test::PpuScene;

class Mode1 : public PpuScene {
 protected:
  void SetUp() override {
    PpuScene::SetUp();
    hide_sprites();
    reg(0x00, 0x0F);
    reg(0x05, 0x01);
    reg(0x07, 0x00);  // BG1 map at 0x0000
    reg(0x08, 0x04);  // BG2 map at 0x0400
    reg(0x09, 0x08);  // BG3 map at 0x0800
    reg(0x0B, 0x21);  // BG1 tiles 0x1000, BG2 tiles 0x2000
    reg(0x0C, 0x03);  // BG3 tiles 0x3000
    reg(0x01, 0x03);  // sprites at 0x6000, 8 and 16 pixels
    // Solid tiles: BG1 tile 1 colour 1, tile 2 left half colour 1;
    // BG2 tile 1 colour 2; BG3 tile 1 colour 3; sprite tile 0 colour 3.
    for (int r = 0; r < 8; ++r) {
      vram(0x1000 + 16 + r, 0x00FF);
      vram(0x1000 + 32 + r, 0x00F0);
      vram(0x2000 + 16 + r, 0xFF00);
      vram(0x3000 + 8 + r, 0xFFFF);
      vram(0x6000 + r, 0xFFFF);
    }
    colour(0, bgr(2, 2, 8));
    colour(1, bgr(31, 0, 0));
    colour(18, bgr(0, 31, 0));
    colour(33, bgr(10, 20, 30));
    colour(131, bgr(0, 0, 31));
    colour(211, bgr(31, 31, 0));
    colour(3 + 4 * 1, bgr(5, 5, 5));  // BG3 palette 1 colour 3
  }
  static uint16_t entry(int tile, int pal, bool prio, bool hflip = false, bool vflip = false) {
    return static_cast<uint16_t>(tile | (pal << 10) | (prio ? 0x2000 : 0) | (hflip ? 0x4000 : 0) |
                                 (vflip ? 0x8000 : 0));
  }
};

TEST_F(Mode1, TwoLayersAndSpritesByPriority) {
  reg(0x2C, 0x13);
  struct Column {
    int bg1;  // -1 none, else tile
    bool bg1_prio;
    bool bg1_hflip;
    int bg2;  // -1 none
    bool bg2_prio;
    int sprite_prio;  // -1 none
    int sprite_pal;
    int left, right;  // CGRAM index expected for pixels 0-3 and 4-7
  };
  const Column cols[] = {
      {1, false, false, 1, false, -1, 0, 1, 1},     // BG1 low over BG2 low
      {1, false, false, 1, true, -1, 0, 18, 18},    // BG2 high over BG1 low
      {-1, false, false, 1, false, -1, 0, 18, 18},  // BG2 alone
      {1, true, false, -1, false, 3, 0, 131, 131},  // sprite 3 over BG1 high
      {1, true, false, -1, false, 2, 0, 1, 1},      // BG1 high over sprite 2
      {1, false, false, -1, false, 2, 0, 131, 131}, // sprite 2 over BG1 low
      {-1, false, false, 1, false, 1, 0, 18, 18},   // BG2 low over sprite 1
      {-1, false, false, -1, false, 0, 5, 211, 211},// sprite 0 palette 5 over backdrop
      {2, false, false, -1, false, -1, 0, 33, 0},   // half tile
      {2, false, true, -1, false, -1, 0, 0, 33},    // flipped half tile
      {-1, false, false, 1, false, 0, 5, 18, 18},   // BG2 low over sprite 0
  };
  int n = 0;
  for (int c = 0; c < static_cast<int>(std::size(cols)); ++c) {
    const Column& k = cols[c];
    if (k.bg1 >= 0) vram(0x0000 + c, entry(k.bg1, 2 * (k.bg1 == 2), k.bg1_prio, k.bg1_hflip));
    if (k.bg2 >= 0) vram(0x0400 + c, entry(1, 1, k.bg2_prio));
    if (k.sprite_prio >= 0) sprite(n++, 8 * c, 0, 0, (k.sprite_prio << 4) | (k.sprite_pal << 1));
  }
  render();
  dump("mode1_priorities");
  for (int row = 0; row < 10; ++row) {
    for (int x = 0; x < 256; ++x) {
      const int c = x / 8;
      int index = 0;
      if (c < static_cast<int>(std::size(cols))) {
        const Column& k = cols[c];
        if (row < 7) {
          index = (x & 7) < 4 ? k.left : k.right;
        } else if (row == 7 && k.sprite_prio >= 0) {
          index = k.sprite_pal == 5 ? 211 : 131;  // sprites reach one row further
        }
      }
      ASSERT_EQ(px(x, row), colour_out(p->cgram[index])) << "x " << x << " row " << row;
    }
  }
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);
}

TEST_F(Mode1, Bg3PriorityBit) {
  reg(0x2C, 0x17);
  // Column 0: BG3 high with BG1 high and a priority-3 sprite; column 1: BG3
  // high over a priority-0 sprite only; column 2: BG3 low under BG2 low.
  vram(0x0000, entry(1, 0, true));
  vram(0x0800, entry(1, 1, true));
  sprite(0, 0, 0, 0, 0x30);
  vram(0x0801, entry(1, 1, true));
  sprite(1, 8, 0, 0, 0x00);
  vram(0x0402, entry(1, 1, false));
  vram(0x0802, entry(1, 1, false));
  const uint32_t bg3 = colour_out(bgr(5, 5, 5));
  render();
  EXPECT_EQ(px(0, 0), colour_out(p->cgram[131]));  // sprite 3 over BG1 high over BG3 high
  EXPECT_EQ(px(8, 0), bg3);                         // BG3 high (rank 3) over sprite 0 (rank 2)
  EXPECT_EQ(px(16, 0), colour_out(p->cgram[18]));
  reg(0x05, 0x09);
  render();
  EXPECT_EQ(px(0, 0), bg3);  // BG3 high on top of everything
  EXPECT_EQ(px(8, 0), bg3);
  EXPECT_EQ(px(16, 0), colour_out(p->cgram[18]));
}

TEST_F(Mode1, ScrollAcrossScreens) {
  reg(0x2C, 0x01);
  reg(0x07, 0x01);  // 64 x 32: right screen 1024 words on
  colour(2, bgr(0, 0, 20));
  colour(3, bgr(0, 20, 0));
  for (int r = 0; r < 8; ++r) {
    vram(0x1000 + 48 + r, 0xFF00);  // tile 3: colour 2
    vram(0x1000 + 64 + r, 0xFFFF);  // tile 4: colour 3
  }
  for (int row = 0; row < 32; ++row) {
    vram(static_cast<uint16_t>(row * 32 + 0), entry(3, 0, false));      // left screen, column 0
    vram(static_cast<uint16_t>(0x400 + row * 32 + 31), entry(4, 0, false));  // right screen, column 31
  }
  reg16(0x0D, 0x3FF);
  render();
  const uint32_t left = colour_out(p->cgram[2]);
  const uint32_t right = colour_out(p->cgram[3]);
  const uint32_t back = colour_out(p->cgram[0]);
  for (int row : {0, 100, 223}) {
    EXPECT_EQ(px(0, row), right);
    for (int x = 1; x <= 8; ++x) EXPECT_EQ(px(x, row), left) << x;
    EXPECT_EQ(px(9, row), back);
    EXPECT_EQ(px(255, row), back);
  }
  // 64 x 64: rows from y = 256 read the screen 2048 words on.
  reg(0x07, 0x03);
  vram(0x0800 + 0, entry(4, 0, false));  // lower-left screen, row 0, column 0
  vram(0x0000 + 0, entry(0, 0, false));
  reg16(0x0D, 0);
  reg16(0x0E, 0xFF);  // line 1 -> y = 256
  render();
  for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 0), right);
  EXPECT_EQ(px(0, 7), right);  // y = 263: still row 0 of the lower screen
  EXPECT_EQ(px(0, 8), back);   // y = 264: row 1 of the lower screen is empty
}

TEST_F(Mode1, SixteenBySixteenTilesAndFlips) {
  reg(0x2C, 0x01);
  reg(0x05, 0x11);  // BG1 16 x 16
  // Sub-tiles 8, 9 (top) and 24, 25 (bottom) of tile 8: colours 1, 2, 3, 4.
  const int sub[4] = {8, 9, 24, 25};
  for (int k = 0; k < 4; ++k) {
    const int c = k + 1;
    for (int r = 0; r < 8; ++r) {
      vram(static_cast<uint16_t>(0x1000 + 16 * sub[k] + r),
           static_cast<uint16_t>(((c & 1) ? 0x00FF : 0) | ((c & 2) ? 0xFF00 : 0)));
      vram(static_cast<uint16_t>(0x1000 + 16 * sub[k] + 8 + r), static_cast<uint16_t>((c & 4) ? 0x00FF : 0));
    }
  }
  colour(1, bgr(31, 0, 0));
  colour(2, bgr(0, 31, 0));
  colour(3, bgr(0, 0, 31));
  colour(4, bgr(31, 31, 31));
  vram(0x0000, entry(8, 0, false));
  vram(0x0001, entry(8, 0, false, true));        // horizontal flip
  vram(0x0002, entry(8, 0, false, false, true)); // vertical flip
  reg16(0x0E, 0x3FF);  // line 1 -> y = 0
  render();
  auto at = [&](int x, int row) { return px(x, row); };
  const uint32_t c1 = colour_out(p->cgram[1]), c2 = colour_out(p->cgram[2]);
  const uint32_t c3 = colour_out(p->cgram[3]), c4 = colour_out(p->cgram[4]);
  EXPECT_EQ(at(0, 0), c1);
  EXPECT_EQ(at(8, 0), c2);
  EXPECT_EQ(at(0, 8), c3);
  EXPECT_EQ(at(15, 15), c4);
  EXPECT_EQ(at(16, 0), c2);  // flipped: right sub-tile (tile + 1) first
  EXPECT_EQ(at(24, 0), c1);
  EXPECT_EQ(at(16, 8), c4);
  EXPECT_EQ(at(32, 0), c3);  // flipped vertically: bottom sub-tiles on top
  EXPECT_EQ(at(40, 8), c2);
  EXPECT_EQ(at(48, 0), colour_out(p->cgram[0]));
}

TEST_F(Mode1, LayerMaskHidesLayers) {
  reg(0x2C, 0x13);
  vram(0x0000, entry(1, 0, false));
  vram(0x0400, entry(1, 1, false));
  vram(0x0401, entry(1, 1, false));
  sprite(0, 8, 0, 0, 0x30);
  ppu_layer_mask = 0xEE;  // BG1 and sprites off
  render();
  EXPECT_EQ(px(0, 0), colour_out(p->cgram[18]));
  EXPECT_EQ(px(8, 0), colour_out(p->cgram[18]));
  ppu_layer_mask = 0xFF;
  render();
  EXPECT_EQ(px(0, 0), colour_out(p->cgram[1]));
  EXPECT_EQ(px(8, 0), colour_out(p->cgram[131]));
}

TEST_F(Mode1, MosaicBlocks) {
  reg(0x2C, 0x01);
  // A tile whose pixels differ: colour = 1 + (x & 1) via plane 1 on odd pixels.
  for (int r = 0; r < 8; ++r) vram(static_cast<uint16_t>(0x1000 + 16 * 5 + r), 0x55FF);
  colour(2, bgr(0, 0, 20));
  for (int c = 0; c < 32; ++c) {
    for (int row = 0; row < 32; ++row) vram(static_cast<uint16_t>(row * 32 + c), entry(5, 0, false));
  }
  reg(0x06, 0x31);  // size 4, BG1
  colour(3, bgr(0, 31, 31));
  reg16(0x0D, 1);   // pixel x shows tile pixel (x + 1) & 7
  render();
  for (int x = 0; x < 256; ++x) {
    const int sample = x - (x % 4);  // every block shows its first pixel
    const int tile_px = (sample + 1) & 7;
    const int colour_index = 1 + ((tile_px & 1) ? 2 : 0);  // plane 1 = 0x55: bits 6,4,2,0 -> odd pixels
    ASSERT_EQ(px(x, 10), colour_out(p->cgram[colour_index])) << x;
  }
}

TEST_F(Mode1, MosaicSizeChangedMidFrameNeverStalls) {
  reg(0x2C, 0x01);
  reg(0x2E, 0x01);      // BG1 masked by its window
  reg(0x23, 0x02);      // window 1 on BG1
  reg(0x26, 5);
  reg(0x27, 10);        // spans [0,5) [5,11) inside, [11,256)
  for (int r = 0; r < 8; ++r) vram(static_cast<uint16_t>(0x1000 + 16 * 5 + r), 0x55FF);
  colour(3, bgr(0, 31, 31));
  for (int c = 0; c < 32; ++c) {
    for (int row = 0; row < 32; ++row) vram(static_cast<uint16_t>(row * 32 + c), entry(5, 0, false));
  }
  reg(0x06, 0xF1);  // size 16 when the frame starts: the table has 16-pixel blocks
  ppu_set_extra_columns(p, 0);
  ppu_run_line(p, 0);
  reg(0x06, 0x11);  // size 2 from here on, as an HDMA write would do
  for (int line = 1; line <= 224; ++line) ppu_run_line(p, line);
  // The span at 11 begins mid-block of the old table: its first run is one
  // pixel, then runs of 2.
  auto index_at = [](int sample) { return 1 + ((sample & 1) ? 2 : 0); };
  EXPECT_EQ(px(11, 5), colour_out(p->cgram[index_at(11)]));
  EXPECT_EQ(px(12, 5), colour_out(p->cgram[index_at(12)]));
  EXPECT_EQ(px(13, 5), colour_out(p->cgram[index_at(12)]));
  EXPECT_EQ(px(14, 5), colour_out(p->cgram[index_at(14)]));
  EXPECT_EQ(px(7, 5), colour_out(p->cgram[0]));  // inside the window
  EXPECT_EQ(px(0, 5), colour_out(p->cgram[index_at(0)]));
  EXPECT_EQ(px(4, 5), colour_out(p->cgram[index_at(0)]));
}

}  // namespace
