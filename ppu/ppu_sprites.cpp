// Sprite evaluation for one line into the sprite line buffer, and the merge
// of that buffer into a screen's line buffer.

#include <cstring>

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

// First sprite of the evaluation (the priority rotation).
inline int first_sprite(const Ppu* p) { return (p->OAMADDH & 0x80) ? (p->OAMADDL & 0xFE) / 2 : 0; }

// The sprites in range of every sprite line 0-223, in evaluation order: a
// sprite is in range of line y when ((y - sprite y) AND $FF) < height and
// its right edge lies right of column 0.
void build_sprite_lists(Ppu* p) {
  const int height_shift = (p->SETINI & 2) ? 1 : 0;
  const int first = first_sprite(p);
  const uint8_t* const sizes = kSpriteSizes[p->OBSEL >> 5];
  for (int y = 0; y < 224; ++y) p->sprite_line_count[y] = 0;
  for (int k = 0; k < 128; ++k) {
    const int n = (first + k) & 127;
    const SpriteGeom g = sprite_geom(p, n, sizes);
    if (g.x + g.size <= 0) continue;
    const int height = g.size >> height_shift;
    for (int r = 0; r < height; ++r) {
      const int y = (g.y + r) & 0xFF;
      if (y < 224) p->sprite_lists[y][p->sprite_line_count[y]++] = static_cast<uint8_t>(n);
    }
  }
  p->sprite_lists_valid = 1;
  p->sprite_lists_buildable = 0;
}

}  // namespace

bool ppu_evaluate_sprites(Ppu* p, int y) {
  const bool no_limit = (p->render_flags & kPpuRenderNoSpriteLimit) != 0;
  const bool sprite_interlace = (p->SETINI & 2) != 0;
  const uint8_t* const sizes = kSpriteSizes[p->OBSEL >> 5];

  // The sprites in range, from the lists built for this picture or, after a
  // change of OAM or of the sprite registers during the picture, by a scan.
  const bool listed_line = y >= 0 && y < 224;
  if (listed_line && !p->sprite_lists_valid && p->sprite_lists_buildable) build_sprite_lists(p);
  uint8_t scanned[128];
  const uint8_t* list;
  int in_range;
  if (listed_line && p->sprite_lists_valid) {
    list = p->sprite_lists[y];
    in_range = p->sprite_line_count[y];
  } else {
    const int first = first_sprite(p);
    in_range = 0;
    for (int k = 0; k < 128; ++k) {
      const int n = (first + k) & 127;
      const SpriteGeom g = sprite_geom(p, n, sizes);
      const int height = sprite_interlace ? g.size / 2 : g.size;
      if (((y - g.y) & 0xFF) < height && g.x + g.size > 0) scanned[in_range++] = static_cast<uint8_t>(n);
    }
    list = scanned;
  }
  int listed = in_range;
  if (in_range > 32 && !no_limit) {
    p->range_over = 1;
    listed = 32;
  }

  // The pixels matter only when a screen shows sprites; the slivers are
  // counted in any case, for the time-over flag.
  const bool pixels = ((p->TM | p->TS) & ppu_layer_mask & 0x10) != 0;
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
    const uint64_t* const lanes_of = bg_lanes_table(hflip);
    for (int c = 0; c < g.size; c += 8) {
      const int x0 = g.x + c;
      if (x0 <= -8 || x0 >= 256) continue;
      if (++slivers > 34 && !no_limit) {
        p->time_over = 1;
        return drawn;
      }
      drawn = true;
      if (!pixels) continue;
      const int tc = (hflip ? g.size - 1 - c : c) / 8;
      const int w = ((((tile & 0xF0) + 16 * (r >> 3)) | ((tile + tc) & 0x0F)) * 16 + base + (r & 7)) & 0x7FFF;
      const uint64_t lanes = bg_lanes_4bpp(lanes_of, p->vram[w], p->vram[(w + 8) & 0x7FFF]);
      if (lanes == 0) continue;
      p->sprite_line_clean = 0;
      // Every non-transparent pixel replaces what is there; x0 to x0 + 7
      // lie within the line buffer, whose margins take the columns off the
      // screen.
      const PixelWords colours = bg_words_of(lanes);
      PixelWords d;
      std::memcpy(&d, out + x0, sizeof d);
      d = colours != 0 ? colours + word : d;
      std::memcpy(out + x0, &d, sizeof d);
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
    const int x0 = ws.bounds[s];
    const int x1 = ws.bounds[s + 1];
    if (copy) {
      std::memcpy(dst + x0, src + x0, sizeof(uint16_t) * static_cast<size_t>(x1 - x0));
    } else {
      for (int x = x0; x < x1; ++x) dst[x] = dst[x] < src[x] ? src[x] : dst[x];
    }
  }
}
