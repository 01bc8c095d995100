// Sprite evaluation: sizes, flips, 9-bit x, the 32-sprite and 34-sliver
// limits, priority rotation and sprite interlace.

#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "tests/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::colour_out;
using ppu_test::PpuScene;

class Sprites : public PpuScene {
 protected:
  void SetUp() override {
    PpuScene::SetUp();
    hide_sprites();
    reg(0x00, 0x0F);
    reg(0x05, 0x01);
    reg(0x2C, 0x10);
    reg(0x01, 0x03);  // name base 0x6000, 8/16
    // Tile t (0-255) at 0x6000 + 16 t: every pixel colour 1 + (t % 15).
    for (int t = 0; t < 256; ++t) {
      const int c = 1 + (t % 15);
      for (int r = 0; r < 8; ++r) {
        p->vram[0x6000 + 16 * t + r] = static_cast<uint16_t>(((c & 1) ? 0x00FF : 0) | ((c & 2) ? 0xFF00 : 0));
        p->vram[0x6000 + 16 * t + 8 + r] = static_cast<uint16_t>(((c & 4) ? 0x00FF : 0) | ((c & 8) ? 0xFF00 : 0));
      }
    }
    for (int i = 0; i < 256; ++i) colour(static_cast<uint8_t>(i), static_cast<uint16_t>(i * 129 + 5));
  }
  uint32_t tile_colour(int tile, int pal = 0) const { return colour_out(p->cgram[128 + 16 * pal + 1 + tile % 15]); }
  uint32_t back() const { return colour_out(p->cgram[0]); }
};

TEST_F(Sprites, LargeSpriteTileLayoutAndFlips) {
  // 16 x 16 sprites: columns take tile + 1, rows tile + 16.
  sprite(0, 0, 0, 0x20, 0x00, true);
  sprite(1, 32, 0, 0x20, 0x40, true);  // horizontal flip
  sprite(2, 64, 0, 0x20, 0x80, true);  // vertical flip
  sprite(3, 96, 0, 0x2F, 0x00, true);  // tile + 1 wraps within the row of 16
  render();
  EXPECT_EQ(px(0, 0), tile_colour(0x20));
  EXPECT_EQ(px(8, 0), tile_colour(0x21));
  EXPECT_EQ(px(0, 8), tile_colour(0x30));
  EXPECT_EQ(px(15, 15), tile_colour(0x31));
  EXPECT_EQ(px(32, 0), tile_colour(0x21));
  EXPECT_EQ(px(40, 0), tile_colour(0x20));
  EXPECT_EQ(px(64, 0), tile_colour(0x30));
  EXPECT_EQ(px(72, 15), tile_colour(0x21));
  EXPECT_EQ(px(104, 0), tile_colour(0x20));
  EXPECT_EQ(px(96, 8), tile_colour(0x3F));
  EXPECT_EQ(px(0, 16), back());
}

TEST_F(Sprites, NameSelectAndRowsPastTileFF) {
  reg(0x01, 0x0B);  // name select 1: second table at 0x6000 + (1 + 1) << 12 = 0x8000 -> masked 0x0000
  for (int r = 0; r < 8; ++r) p->vram[0x0000 + 16 * 5 + r] = 0xFFFF;  // tile 5 of the second table: colour 3
  sprite(0, 0, 0, 5, 0x01);
  // Tile 0xF0 row 8 of a 16 x 16 sprite reads tile 0x100: the next table's tile 0.
  sprite(1, 32, 0, 0xF0, 0x00, true);
  render();
  EXPECT_EQ(px(0, 0), colour_out(p->cgram[128 + 3]));
  EXPECT_EQ(px(32, 0), tile_colour(0xF0));
  // 0x6000 + 16 * 0x100 = 0x7000: nothing there, transparent.
  EXPECT_EQ(px(32, 8), back());
}

TEST_F(Sprites, NineBitX) {
  sprite(0, 256 + 8, 20, 1, 0x00);         // x = -248: out of range
  sprite(1, 256 + 252, 30, 2, 0x00, true);  // x = -4, 16 wide: columns 0-11 show
  sprite(2, 250, 40, 3, 0x00);              // clipped at the right edge
  render();
  for (int x = 0; x < 256; ++x) ASSERT_EQ(px(x, 20), back()) << x;
  EXPECT_EQ(px(0, 30), tile_colour(2));    // column c = 0 covers -4..3
  EXPECT_EQ(px(3, 30), tile_colour(2));
  EXPECT_EQ(px(4, 30), tile_colour(3));    // column c = 8: tile + 1
  EXPECT_EQ(px(11, 30), tile_colour(3));
  EXPECT_EQ(px(12, 30), back());
  EXPECT_EQ(px(249, 40), back());
  EXPECT_EQ(px(250, 40), tile_colour(3));
  EXPECT_EQ(px(255, 40), tile_colour(3));
}

TEST_F(Sprites, FirstInOamOrderOnTop) {
  sprite(0, 10, 5, 1, 0x00);
  sprite(1, 14, 5, 2, 0x30);  // higher priority but later: underneath in the sprite line
  render();
  EXPECT_EQ(px(13, 5), tile_colour(1));
  EXPECT_EQ(px(17, 5), tile_colour(1));
  EXPECT_EQ(px(18, 5), tile_colour(2));
  // Priority rotation: OAMADDH bit 7 with OAMADDL 2 makes sprite 1 the first.
  reg(0x02, 0x02);
  reg(0x03, 0x80);
  render();
  EXPECT_EQ(px(15, 5), tile_colour(2));
  EXPECT_EQ(px(13, 5), tile_colour(1));
}

TEST_F(Sprites, RangeOver) {
  for (int n = 0; n < 32; ++n) sprite(n, 7 * n, 100, n, 0x00);
  sprite(32, 248, 100, 32, 0x00);
  render();
  EXPECT_EQ(ppu_read(p, 0x213E), 0x41);
  EXPECT_EQ(px(0, 100), tile_colour(0));
  EXPECT_EQ(px(7 * 31 + 7, 100), tile_colour(31));
  EXPECT_EQ(px(250, 100), back());  // the 33rd sprite is not drawn
  sprite(32, 0, 0xE0, 0, 0);
  render();
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);  // cleared at the next frame start
  // Lifting the limits.
  sprite(32, 248, 100, 32, 0x00);
  ppu_set_output(p, fb.data(), 1024, kPpuRenderFast | kPpuRenderNoSpriteLimit);
  render();
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);
  EXPECT_EQ(px(250, 100), tile_colour(32));
}

TEST_F(Sprites, TimeOverDropsFirstSpritesSlivers) {
  // 18 sprites 16 wide on one line: 36 slivers. Drawing runs from the last
  // listed to the first, so the 35th and 36th slivers counted are sprite 0's.
  for (int n = 0; n < 18; ++n) sprite(n, 14 * n, 50, 2 * n, 0x00, true);
  render();
  EXPECT_EQ(ppu_read(p, 0x213E), 0x81);
  EXPECT_EQ(px(0, 50), back());               // sprite 0 missing entirely
  EXPECT_EQ(px(14, 50), tile_colour(2));      // sprite 1 shown
  EXPECT_EQ(px(14 * 17 + 15, 50), tile_colour(35));
  // 17 sprites: 34 slivers, no time over, sprite 0 shown.
  sprite(17, 0, 0xE0, 0, 0);
  render();
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);
  EXPECT_EQ(px(0, 50), tile_colour(0));
}

TEST_F(Sprites, OffscreenColumnsAreNotCounted) {
  // 20 sprites 16 wide at x = -8: only one column each is on screen.
  for (int n = 0; n < 20; ++n) sprite(n, 512 - 8, 60, 0, 0x00, true);
  render();
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);
  EXPECT_EQ(px(0, 60), tile_colour(1));
}

TEST_F(Sprites, SpriteInterlaceRows) {
  // Tile 0 rows: colour by row via planes: rows 0-7 of tile 0 get colour 1 + row.
  for (int r = 0; r < 8; ++r) {
    const int c = 1 + r;
    p->vram[0x6000 + r] = static_cast<uint16_t>(((c & 1) ? 0x00FF : 0) | ((c & 2) ? 0xFF00 : 0));
    p->vram[0x6000 + 8 + r] = static_cast<uint16_t>(((c & 4) ? 0x00FF : 0) | ((c & 8) ? 0xFF00 : 0));
  }
  reg(0x33, 0x02);
  sprite(0, 0, 10, 0, 0x00);  // 8 tall: 4 lines with interlace
  render();                    // field 1 after the frame start: even rows
  EXPECT_EQ(p->interlace_field, 1);
  EXPECT_EQ(px(0, 10), colour_out(p->cgram[128 + 1]));
  EXPECT_EQ(px(0, 11), colour_out(p->cgram[128 + 3]));
  EXPECT_EQ(px(0, 13), colour_out(p->cgram[128 + 7]));
  EXPECT_EQ(px(0, 14), back());
  render();  // field 0: odd rows
  EXPECT_EQ(px(0, 10), colour_out(p->cgram[128 + 2]));
  EXPECT_EQ(px(0, 13), colour_out(p->cgram[128 + 8]));
}

}  // namespace
