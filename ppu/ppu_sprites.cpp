// Sprite evaluation for one line into the sprite line buffer, and the merge
// of that buffer into a screen's line buffer.

#include "ppu/ppu.h"
#include "ppu/ppu_bg_common.h"

namespace {

// Square sprite sizes (small, large) by OBSEL bits 5-7.
constexpr uint8_t kSpriteSizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32},
                                        {16, 64}, {32, 64}, {16, 32}, {16, 32}};

struct SpriteGeom {
  int x;     // signed 9-bit x
  int y;     // top row
  int size;  // width = height
};

inline SpriteGeom sprite_geom(const Ppu* p, int n, const uint8_t* sizes) {
  const uint16_t w0 = p->oam[2 * n];
  const int hi = (p->oam_high[n >> 2] >> (2 * (n & 3))) & 3;
  const int x9 = (w0 & 0xFF) | ((hi & 1) << 8);
  SpriteGeom g;
  g.x = x9 >= 256 ? x9 - 512 : x9;
  g.y = w0 >> 8;
  g.size = sizes[hi >> 1];
  return g;
}

}  // namespace

bool ppu_evaluate_sprites(Ppu* p, int y) {
  const bool no_limit = (p->render_flags & kPpuRenderNoSpriteLimit) != 0;
  const bool sprite_interlace = (p->SETINI & 2) != 0;
  const int first = (p->OAMADDH & 0x80) ? (p->OAMADDL & 0xFE) / 2 : 0;
  const uint8_t* const sizes = kSpriteSizes[p->OBSEL >> 5];

  int list[128];
  int listed = 0;
  for (int k = 0; k < 128; ++k) {
    const int n = (first + k) & 127;
    const SpriteGeom g = sprite_geom(p, n, sizes);
    const int height = sprite_interlace ? g.size / 2 : g.size;
    if (((y - g.y) & 0xFF) < height && g.x + g.size > 0) {
      if (listed == 32 && !no_limit) {
        p->range_over = 1;
        break;
      }
      list[listed++] = n;
    }
  }

  const int name_base = (p->OBSEL & 7) << 13;
  const int name_select = (((p->OBSEL >> 3) & 3) + 1) << 12;
  int slivers = 0;
  bool drawn = false;
  uint16_t* const out = p->sprite_line + kPpuLineOrigin;
  // Last listed first, so that of overlapping sprites the first stays on top.
  for (int i = listed - 1; i >= 0; --i) {
    const int n = list[i];
    const SpriteGeom g = sprite_geom(p, n, sizes);
    const uint16_t w1 = p->oam[2 * n + 1];
    const int tile = w1 & 0xFF;
    const int attr = w1 >> 8;
    const bool hflip = (attr & 0x40) != 0;
    int r = (y - g.y) & 0xFF;
    if (sprite_interlace) r = 2 * r + (p->interlace_field == 0 ? 1 : 0);
    if (attr & 0x80) r = g.size - 1 - r;
    const int pal = (attr >> 1) & 7;
    const int prio = (attr >> 4) & 3;
    const uint16_t word = static_cast<uint16_t>(((2 + 4 * prio) << 12) | ((pal < 4 ? 6 : 4) << 8) | (128 + 16 * pal));
    const int base = name_base + ((attr & 1) ? name_select : 0);
    for (int c = 0; c < g.size; c += 8) {
      const int x0 = g.x + c;
      if (x0 <= -8 || x0 >= 256) continue;
      if (++slivers > 34 && !no_limit) {
        p->time_over = 1;
        return drawn;
      }
      drawn = true;
      const int tc = (hflip ? g.size - 1 - c : c) / 8;
      const int w = ((((tile & 0xF0) + 16 * (r >> 3)) | ((tile + tc) & 0x0F)) * 16 + base + (r & 7)) & 0x7FFF;
      const uint16_t p01 = p->vram[w];
      const uint16_t p23 = p->vram[(w + 8) & 0x7FFF];
      if ((p01 | p23) == 0) continue;
      for (int px = 0; px < 8; ++px) {
        const int bit = hflip ? px : 7 - px;
        const int colour = bg_colour_4bpp(p01, p23, bit);
        if (colour != 0) out[x0 + px] = static_cast<uint16_t>(word + colour);
      }
    }
  }
  return drawn;
}

void ppu_draw_sprites(Ppu* p, int line, int screen, bool copy) {
  if ((((screen ? p->TS : p->TM) & ppu_layer_mask) & 0x10) == 0) return;
  const WindowSpans ws = bg_layer_spans(p, screen, 4, line);
  uint16_t* const dst = (screen ? p->sub_line : p->main_line) + kPpuLineOrigin;
  const uint16_t* const src = p->sprite_line + kPpuLineOrigin;
  for (int s = 0; s < ws.count; ++s) {
    if ((ws.inside >> s) & 1) continue;
    for (int x = ws.bounds[s]; x < ws.bounds[s + 1]; ++x) {
      if (copy || dst[x] < src[x]) dst[x] = src[x];
    }
  }
}
