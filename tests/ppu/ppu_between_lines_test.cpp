// Changes made between lines (as HDMA makes them) take effect from the next
// line, and changes made to the video memories directly between pictures show
// in the next picture, also where the renderer keeps things it worked out
// from them (colours per CGRAM index, sprites per line).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ppu/ppu.h"
#include "ppu_demo_scene.h"
#include "ppu_scene.h"

namespace {

class PpuBetweenLines : public ppu_test::PpuScene {
 protected:
  // The demo scene's picture (first changed by `prepare` when given), with
  // `change` applied after line `after` (0: before the first drawn line; -1:
  // not at all).
  std::vector<uint32_t> picture(void (*change)(Ppu*), int after, void (*prepare)(Ppu*) = nullptr) {
    ppu_reset(p);
    ppu_demo::build_scene(p);
    if (prepare != nullptr) prepare(p);
    ppu_set_extra_columns(p, 0);
    for (int line = 0; line <= 224; ++line) {
      ppu_run_line(p, line);
      if (line == after) change(p);
    }
    ppu_latch_overscan(p);
    ppu_start_vblank(p);
    return fb;
  }
};

struct Change {
  const char* name;
  void (*apply)(Ppu* p);
  void (*prepare)(Ppu* p) = nullptr;  // null: the demo scene as it is
};

void w(Ppu* p, int r, uint8_t v) { ppu_write(p, 0x2100 + r, v); }

const Change kChanges[] = {
    {"a sprite moved through OAMDATA (address set before the picture)",
     [](Ppu* p) {
       w(p, 0x04, 200);
       w(p, 0x04, 140);
     },
     [](Ppu* p) {
       w(p, 0x02, 70);  // sprite 35's first word
       w(p, 0x03, 0);
     }},
    {"a sprite's high-table bits through OAMDATA (address set before the picture)",
     [](Ppu* p) { w(p, 0x04, 0x00); },  // sprites 64-67: small, x bit 8 clear
     [](Ppu* p) {
       w(p, 0x02, 0);
       w(p, 0x03, 1);
     }},
    {"the sprite sizes (OBSEL)", [](Ppu* p) { w(p, 0x01, 0x83); }},
    {"the priority rotation switched on (OAMADDH), over large overlapping sprites",
     [](Ppu* p) { w(p, 0x03, 0x80); },
     [](Ppu* p) {
       w(p, 0x01, 0x83);
       w(p, 0x02, 42);
     }},
    {"the first sprite of the rotation moved (OAMADDL), over large overlapping sprites",
     [](Ppu* p) { w(p, 0x02, 42); },
     [](Ppu* p) {
       w(p, 0x01, 0x83);
       w(p, 0x03, 0x80);
     }},
    {"sprite interlace (SETINI)", [](Ppu* p) { w(p, 0x33, 0x02); }},
    {"a colour through CGDATA",
     [](Ppu* p) {
       w(p, 0x21, 18);
       w(p, 0x22, 0xFF);
       w(p, 0x22, 0x03);
     }},
    {"the brightness (INIDISP)", [](Ppu* p) { w(p, 0x00, 0x07); }},
};

TEST_F(PpuBetweenLines, ChangesTakeEffectFromTheNextLine) {
  constexpr int kAfter = 100;  // lines 1-100 (rows 0-99) as before
  for (const Change& c : kChanges) {
    const std::vector<uint32_t> before = picture(c.apply, -1, c.prepare);
    const std::vector<uint32_t> after = picture(c.apply, 0, c.prepare);
    ASSERT_NE(before, after) << c.name << ": the change should show";
    const std::vector<uint32_t> mixed = picture(c.apply, kAfter, c.prepare);
    for (int row = 0; row < 224; ++row) {
      const std::vector<uint32_t>& want = row < kAfter ? before : after;
      const bool same = std::equal(mixed.begin() + 256 * row, mixed.begin() + 256 * (row + 1), want.begin() + 256 * row);
      EXPECT_TRUE(same) << c.name << ", row " << row;
      if (!same) break;
    }
  }
}

TEST_F(PpuBetweenLines, MemoriesWrittenDirectlyBetweenPicturesShowInTheNext) {
  const std::vector<uint32_t> first = picture([](Ppu*) {}, -1);
  // The same picture again, after CGRAM and OAM were changed in place.
  p->cgram[18] = 0x7C1F;
  p->oam[2 * 35] = static_cast<uint16_t>(200 | (140 << 8));
  p->interlace_field ^= 1;  // as the fresh render below sees it
  render();
  const std::vector<uint32_t> poked = fb;
  ASSERT_NE(poked, first);

  ppu_reset(p);
  ppu_demo::build_scene(p);
  p->cgram[18] = 0x7C1F;
  p->oam[2 * 35] = static_cast<uint16_t>(200 | (140 << 8));
  render();
  EXPECT_EQ(poked, fb);
}

}  // namespace
