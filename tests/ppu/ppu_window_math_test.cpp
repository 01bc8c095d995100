// Windows, colour math, clipping, brightness and forced blank.

#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"
#include "tests/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::colour_out;
using ppu_test::PpuScene;
using ppu_test::rgb5;

// Checks ppu_window_spans on its own. Each case's edges are copied into WH and its select nibble
// is moved into each of the six layer positions, so every layer asked must return the same
// boundaries and inside mask.
TEST(PpuWindowSpans, Table) {
  struct Case {
    uint32_t select;  // nibble for layer 0
    uint8_t wh[4];
    std::vector<int> bounds;
    uint8_t inside;  // bits of the valid spans
  };
  // By the cases, bit 1 of the nibble enables window 1 and bit 0 inverts it, and bits 3 and 2 do
  // the same for window 2. Two enabled windows join as OR: for 0xB with windows 16-31 and 100-199,
  // the spans 0-15, 32-99, 100-199 and 200-255 are inside and 16-31 is not, giving 0x1D.
  const Case cases[] = {
      {0x0, {16, 31, 0, 0}, {0, 256}, 0x0},
      {0x2, {16, 31, 0, 0}, {0, 16, 32, 256}, 0x2},
      {0x3, {16, 31, 0, 0}, {0, 16, 32, 256}, 0x5},
      {0x2, {0, 255, 0, 0}, {0, 256}, 0x1},
      {0x2, {0, 99, 0, 0}, {0, 100, 256}, 0x1},
      {0x2, {40, 20, 0, 0}, {0, 256}, 0x0},  // left above right: no part
      {0x3, {40, 20, 0, 0}, {0, 256}, 0x1},  // ...inverted: the whole line
      {0xA, {16, 31, 24, 63}, {0, 16, 24, 32, 64, 256}, 0xE},
      {0xA, {16, 31, 16, 31}, {0, 16, 32, 256}, 0x2},
      {0x8, {16, 31, 100, 199}, {0, 100, 200, 256}, 0x2},
      {0xC, {16, 31, 100, 199}, {0, 100, 200, 256}, 0x5},
      {0xB, {16, 31, 100, 199}, {0, 16, 32, 100, 200, 256}, 0x1D},  // inverted 1 OR 2
  };
  // A plain test, so it makes and frees its own record instead of using the fixture.
  Ppu* p = ppu_create();
  ASSERT_NE(p, nullptr);
  for (const Case& c : cases) {
    for (int layer = 0; layer < 6; ++layer) {
      // Assigning the whole word leaves every other layer's nibble at zero.
      p->window_select = c.select << (4 * layer);
      for (int i = 0; i < 4; ++i) p->WH[i] = c.wh[i];
      const WindowSpans ws = ppu_window_spans(p, layer, 1);
      ASSERT_EQ(ws.count + 1u, c.bounds.size()) << "select " << c.select;
      for (size_t i = 0; i < c.bounds.size(); ++i) EXPECT_EQ(ws.bounds[i], c.bounds[i]);
      // Only the low count bits name real spans: with three spans valid is 0x7, so any bits past
      // the last span are ignored.
      const uint8_t valid = static_cast<uint8_t>((1u << ws.count) - 1);
      EXPECT_EQ(ws.inside & valid, c.inside) << "select " << c.select << " layer " << layer;
    }
  }
  ppu_destroy(p);
}

class WindowMath : public PpuScene {
 protected:
  // Main: BG1 colour A on x 0-127; sub: BG2 colour B on x 64-191; backdrop
  // elsewhere. Fixed colour F.
  void SetUp() override {
    PpuScene::SetUp();
    hide_sprites();
    // Full brightness and mode 1, with the BG1 map at word 0, the BG2 map at 0x400, BG1 tiles at
    // 0x1000, BG2 tiles at 0x2000 and sprite tiles at 0x6000, as the VRAM writes below assume.
    reg(0x00, 0x0F);
    reg(0x05, 0x01);
    reg(0x07, 0x00);
    reg(0x08, 0x04);
    reg(0x0B, 0x21);
    reg(0x01, 0x03);
    // Tile 1 of BG1 sets only plane 0 (colour 1), tile 1 of BG2 only plane 1 (colour 2), and
    // sprite tile 0 sets planes 0 and 1 (colour 3).
    for (int r = 0; r < 8; ++r) {
      vram(static_cast<uint16_t>(0x1000 + 16 + r), 0x00FF);
      vram(static_cast<uint16_t>(0x2000 + 16 + r), 0xFF00);
      vram(static_cast<uint16_t>(0x6000 + r), 0xFFFF);
    }
    // BG1 map columns 0-15 cover x 0-127. BG2 entries 0x0401 pick tile 1 with palette 1, so its
    // colour 2 reads CGRAM 18, on columns 8-23, that is x 64-191. All 32 rows cover the 224 lines.
    for (int row = 0; row < 32; ++row) {
      for (int c = 0; c < 16; ++c) vram(static_cast<uint16_t>(row * 32 + c), 0x0001);
      for (int c = 8; c < 24; ++c) vram(static_cast<uint16_t>(0x400 + row * 32 + c), 0x0401);
    }
    colour(0, kBack);
    colour(1, kA);
    colour(18, kB);
    reg(0x32, 0x23);  // red 3
    reg(0x32, 0x46);  // green 6
    reg(0x32, 0x89);  // blue 9
    // The main screen shows BG1 only and the sub screen BG2 only.
    reg(0x2C, 0x01);
    reg(0x2D, 0x02);
  }
  // Expected output colour per region (x / 64) for the whole picture.
  void expect_regions(const uint32_t (&want)[4], const char* what) {
    // The top, middle and bottom rows stand for the whole picture.
    for (int row : {0, 111, 223}) {
      for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(px(x, row), want[x / 64]) << what << " x " << x << " row " << row;
      }
    }
  }
  static constexpr uint16_t kBack = bgr(1, 2, 3);
  static constexpr uint16_t kA = bgr(20, 10, 4);
  static constexpr uint16_t kB = bgr(15, 25, 30);
};

TEST_F(WindowMath, ColourMathTable) {
  const uint32_t a = colour_out(kA), back = colour_out(kBack);
  struct Case {
    uint8_t cgwsel, cgadsub;
    uint32_t want[4];
    const char* what;
  };
  // Traced for "add sub": x 0-63 has no sub pixel, so A+F = (20+3, 10+6, 4+9) = (23,16,13); x
  // 64-127 gives A+B = (35,35,34), clamped to 31 each. Halving applies only against the sub
  // screen, so (35,35,34)/2 = (17,17,17) while A+F stays whole. Subtracting gives A-F = (17,4,0)
  // and A-B = (5,0,0).
  const Case cases[] = {
      {0x00, 0x00, {a, a, back, back}, "no math"},
      {0x02, 0x01, {rgb5(23, 16, 13), rgb5(31, 31, 31), back, back}, "add sub; fixed where sub is clear"},
      {0x02, 0x41, {rgb5(23, 16, 13), rgb5(17, 17, 17), back, back}, "add sub halved; never halved against fixed"},
      {0x02, 0x81, {rgb5(17, 4, 0), rgb5(5, 0, 0), back, back}, "subtract sub"},
      {0x02, 0xC1, {rgb5(17, 4, 0), rgb5(2, 0, 0), back, back}, "subtract sub halved"},
      {0x00, 0x41, {rgb5(11, 8, 6), rgb5(11, 8, 6), back, back}, "add fixed halved"},
      {0x00, 0xC1, {rgb5(8, 2, 0), rgb5(8, 2, 0), back, back}, "subtract fixed halved"},
      {0x02, 0x20, {a, a, rgb5(16, 27, 31), rgb5(4, 8, 12)}, "backdrop math"},
      {0x32, 0x01, {a, a, back, back}, "math prevented everywhere"},
      {0xC0, 0x00, {0, 0, 0, 0}, "clipped to black everywhere"},
      {0xC0, 0x21, {rgb5(3, 6, 9), rgb5(3, 6, 9), rgb5(3, 6, 9), rgb5(3, 6, 9)}, "clipped, then fixed added"},
  };
  // The cases share one fixture; each writes both registers, so no setting carries into the next
  // case.
  for (const Case& c : cases) {
    reg(0x30, c.cgwsel);
    reg(0x31, c.cgadsub);
    render();
    expect_regions(c.want, c.what);
  }
}

// With math prevented, the sub line keeps the 0x1234 sentinel, so it is not built. Once math may
// read it, an empty sub screen fills it with the backdrop word and the pixel gets A plus the fixed
// colour.
TEST_F(WindowMath, SubScreenComposedOnlyWhenRead) {
  reg(0x30, 0x32);
  reg(0x31, 0x01);
  for (uint16_t& w : p->sub_line) w = 0x1234;
  render();
  EXPECT_EQ(p->sub_line[kPpuLineOrigin + 100], 0x1234);
  reg(0x30, 0x02);
  reg(0x2D, 0x00);  // empty sub screen: filled with backdrop, no layer drawn
  render();
  EXPECT_EQ(p->sub_line[kPpuLineOrigin + 100], kPpuBackdropWord);
  EXPECT_EQ(px(0, 0), rgb5(23, 16, 13));  // fixed colour, never halved
  reg(0x31, 0x41);
  render();
  EXPECT_EQ(px(0, 0), rgb5(23, 16, 13));
}

TEST_F(WindowMath, ColourWindowRegions) {
  // Colour window = window 1 over x 0-31 (nibble 5 of the window select).
  reg(0x25, 0x20);
  // Window 1 spans x 0-31.
  reg(0x26, 0);
  reg(0x27, 31);
  const uint32_t a = colour_out(kA), back = colour_out(kBack);
  const uint32_t a_plus_f = rgb5(23, 16, 13);
  struct Case {
    uint8_t cgwsel, cgadsub;
    int x;
    uint32_t want;
  };
  // CGWSEL 0x10 and 0x20 prevent math outside and inside the colour window. 0x40 and 0x80 clip the
  // main colour to black outside and inside it. With 0x80, x 200 keeps the plain backdrop.
  const Case cases[] = {
      {0x10, 0x01, 0, a_plus_f},  {0x10, 0x01, 31, a_plus_f}, {0x10, 0x01, 32, a},
      {0x20, 0x01, 0, a},         {0x20, 0x01, 32, a_plus_f}, {0x20, 0x01, 100, a_plus_f},
      {0x40, 0x00, 0, a},         {0x40, 0x00, 32, 0},        {0x40, 0x00, 200, 0},
      {0x80, 0x00, 0, 0},         {0x80, 0x00, 32, a},        {0x80, 0x00, 200, back},
  };
  // Row 50 lies within BG1's rows, away from the edges.
  for (const Case& c : cases) {
    reg(0x30, c.cgwsel);
    reg(0x31, c.cgadsub);
    render();
    EXPECT_EQ(px(c.x, 50), c.want) << "cgwsel " << int{c.cgwsel} << " x " << c.x;
  }
}

TEST_F(WindowMath, LayerWindowsOnMainAndSub) {
  reg(0x23, 0x02);  // window 1 on BG1
  reg(0x26, 16);
  reg(0x27, 47);
  const uint32_t a = colour_out(kA), back = colour_out(kBack);
  render();
  EXPECT_EQ(px(20, 0), a);  // TMW clear: the window does not mask
  reg(0x2E, 0x01);
  render();
  // With the BG1 bit of TMW set, window 1 hides BG1 on 16-47 and the backdrop shows through.
  for (int x = 0; x < 128; ++x) ASSERT_EQ(px(x, 0), (x >= 16 && x <= 47) ? back : a) << x;
  reg(0x23, 0x03);  // inverted: BG1 only inside
  render();
  for (int x = 0; x < 128; ++x) ASSERT_EQ(px(x, 0), (x >= 16 && x <= 47) ? a : back) << x;
  // Sub screen: BG2 masked by window 2 through TSW.
  reg(0x23, 0x80);  // window 2 on BG2
  reg(0x28, 64);
  reg(0x29, 95);
  reg(0x2F, 0x02);
  reg(0x30, 0x02);
  reg(0x31, 0x01);
  render();
  EXPECT_EQ(px(70, 0), rgb5(23, 16, 13));  // sub pixel masked: fixed colour
  // At x 100 BG2 is outside window 2, so A+B saturates to white.
  EXPECT_EQ(px(100, 0), rgb5(31, 31, 31));
}

TEST_F(WindowMath, SpriteWindowAndSpritePalettesInMath) {
  // Only sprites are on the main screen and nothing is on the sub screen, so math uses the fixed
  // colour. Attribute 0x08 picks palette 4: colour 3 of palette 0 is CGRAM 131 and of palette 4 is
  // 195.
  reg(0x2C, 0x10);
  reg(0x2D, 0x00);
  sprite(0, 0, 0, 0, 0x00);         // palette 0
  sprite(1, 8, 0, 0, 0x08);         // palette 4
  sprite(2, 16, 0, 0, 0x08);
  colour(131, bgr(10, 10, 10));
  colour(195, bgr(12, 12, 12));
  reg(0x30, 0x00);
  reg(0x31, 0x10);  // math on sprites: only palettes 4-7 take part
  render();
  EXPECT_EQ(px(0, 0), rgb5(10, 10, 10));
  // (12,12,12) + (3,6,9) = (15,18,21).
  EXPECT_EQ(px(8, 0), rgb5(15, 18, 21));
  // Sprite window: window 1 over 16-23 hides the third sprite on the main screen.
  reg(0x25, 0x02);
  reg(0x26, 16);
  reg(0x27, 23);
  // The sprite bit of TMW lets window 1 mask sprites; x 16 falls to the backdrop, which takes no
  // math here.
  reg(0x2E, 0x10);
  render();
  EXPECT_EQ(px(16, 0), colour_out(kBack));
  EXPECT_EQ(px(15, 0), rgb5(15, 18, 21));
}

TEST_F(WindowMath, BrightnessAndForcedBlank) {
  struct Case {
    uint8_t inidisp;
    uint16_t colour;
    uint32_t want;
  };
  // At brightness 15 a component v becomes (v << 3) | (v >> 2), so 16, 8 and 4 give 132, 66 and
  // 33. At brightness 8, 31 becomes 8 * 255 / 15 = 136. Bit 7 gives black whatever the brightness.
  const Case cases[] = {
      {0x0F, bgr(31, 1, 0), 0xFF0800},
      {0x0F, bgr(16, 8, 4), (132u << 16) | (66u << 8) | 33u},
      {0x08, bgr(31, 1, 0), ((8u * 255 / 15) << 16) | ((8u * 8 / 15) << 8)},
      {0x01, bgr(31, 31, 31), 0x111111},
      {0x00, bgr(31, 31, 31), 0},
      {0x8F, bgr(31, 31, 31), 0},
  };
  for (const Case& c : cases) {
    colour(1, c.colour);
    reg(0x00, c.inidisp);
    render();
    EXPECT_EQ(px(0, 0), c.want) << "inidisp " << int{c.inidisp};
    EXPECT_EQ(px(0, 223), c.want) << "inidisp " << int{c.inidisp};
  }
  // Forced blank: zero rows, no sprite evaluated, sprite flags unchanged.
  reg(0x2C, 0x11);
  for (int n = 0; n < 40; ++n) sprite(n, 0, 10, 0, 0);
  reg(0x00, 0x80);
  ppu_run_line(p, 0);
  p->range_over = 0;
  // The lines run by hand, without the overscan latch and vblank that render adds.
  for (int line = 1; line <= 224; ++line) ppu_run_line(p, line);
  EXPECT_EQ(p->sprites_on_line, 0);
  EXPECT_EQ(p->range_over, 0);
  for (uint32_t v : fb) ASSERT_EQ(v, 0u);
  // After a reset everything is drawn at brightness 0: black, not blank.
  ppu_reset(p);
  // Refilling with the sentinel makes any pixel left unwritten show up.
  fb.assign(fb.size(), 0xDEADBEEF);
  render();
  for (uint32_t v : fb) ASSERT_EQ(v, 0u);
}

TEST_F(WindowMath, AddedComponentsSaturate) {
  colour(1, bgr(31, 31, 31));
  // 0xFF sets all three component bits with the value 31.
  reg(0x32, 0xFF);  // fixed white
  reg(0x30, 0x00);
  reg(0x31, 0x01);
  render();
  EXPECT_EQ(px(0, 0), 0xFFFFFFu & 0xFFFFFF);
  reg(0x31, 0x41);
  render();
  EXPECT_EQ(px(0, 0), 0xFFFFFFu);  // half table entry 62 is brightness entry 31
  // The top byte of each pixel stays zero.
  for (uint32_t v : fb) ASSERT_EQ(v >> 24, 0u);
}

}  // namespace
