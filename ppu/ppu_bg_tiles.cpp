// Tile-based background renderers: 8 x 8 tiles at 2 and 4 bits per pixel,
// their mosaic forms, 16 x 16 tiles, and the mode-1 dispatchers.

#include "ppu/ppu.h"
#include "ppu/ppu_bg_common.h"

namespace {

// Map addressing of an 8 x 8 layer for one line.
struct Map8 {
  int left;   // word address of the row in the left screen
  int right;  // the same row in the right screen
};

Map8 map8_row(const Ppu* p, int n, int y) {
  const int sc = p->BGSC[n];
  int m = (sc >> 2) * 1024 + ((y >> 3) & 31) * 32;
  // Bit 8 of y picks the lower screen, which is 2048 words on when the map also has right screens,
  // else 1024.
  if ((y & 0x100) && (sc & 2)) m += (sc & 1) ? 2048 : 1024;
  Map8 r;
  r.left = m & 0x7FFF;
  // Without right screens the right half repeats the left screen.
  r.right = (sc & 1) ? (m + 1024) & 0x7FFF : r.left;
  return r;
}

uint16_t map8_entry(const Ppu* p, const Map8& map, int X) {
  // Bit 8 of X (past 256 pixels) picks the right screen; the higher bits wrap.
  const int base = ((X >> 8) & 1) ? map.right : map.left;
  return p->vram[(base + ((X >> 3) & 31)) & 0x7FFF];
}

// Plane words of the tile row that entry e shows on tile row fy.
template <int kBpp>
void tile_row(const Ppu* p, int t, int fy, uint16_t e, uint16_t& w01, uint16_t& w23) {
  const int row = (e & 0x8000) ? 7 - fy : fy;
  if (kBpp == 4) {
    // 4-bit tiles take 16 words, with planes 2 and 3 eight words after planes 0 and 1.
    const int w = (t + row + 16 * (e & 0x3FF)) & 0x7FFF;
    w01 = p->vram[w];
    w23 = p->vram[(w + 8) & 0x7FFF];
  } else {
    // 2-bit tiles take 8 words, one word per row holding both planes.
    w01 = p->vram[(t + 8 * (e & 0x3FF) + row) & 0x7FFF];
    // Set to zero so the transparency test and the shared 4-bit code see the absent planes as
    // empty.
    w23 = 0;
  }
}

// The eight colours of the tile row, flipped when the entry says so.
template <int kBpp>
uint64_t tile_lanes(uint16_t e, uint16_t w01, uint16_t w23) {
  const uint64_t* t = bg_lanes_table((e & 0x4000) != 0);
  return kBpp == 4 ? bg_lanes_4bpp(t, w01, w23) : bg_lanes_2bpp(t, w01);
}

template <int kBpp>
uint16_t entry_word(uint16_t e, uint16_t hi, uint16_t lo) {
  const int pal = (e >> 10) & 7;
  // Priority bit 13 chooses hi or lo. Palettes are 16 colours apart at 4 bits and 4 apart at 2
  // bits; e.g. palette 3 at 2 bits adds 12.
  return static_cast<uint16_t>(((e & 0x2000) ? hi : lo) + (kBpp == 4 ? 16 * pal : 4 * pal));
}

template <int kBpp>
void draw_8x8(Ppu* p, uint16_t* buf, int line, int screen, int n, uint16_t hi, uint16_t lo) {
  if (!bg_layer_on(p, screen, n)) return;
  const WindowSpans ws = bg_layer_spans(p, screen, n, line);
  // y is not wrapped here: map8_row and the masks take only the bits they use.
  const int y = line + p->BGVOFS[n];
  const Map8 map = map8_row(p, n, y);
  const int t = bg_tile_base(p, n);
  const int fy = y & 7;
  const int hofs = p->BGHOFS[n];
  for (int s = 0; s < ws.count; ++s) {
    if ((ws.inside >> s) & 1) continue;
    const int x1 = ws.bounds[s + 1];
    int x = ws.bounds[s];
    while (x < x1) {
      const int X = x + hofs;
      const int fine = X & 7;
      // The run goes to the tile's right edge; e.g. hofs = 5 at x = 0 gives fine 5 and count 3,
      // which are pixels 5-7 of the tile.
      int count = 8 - fine;
      if (count > x1 - x) count = x1 - x;
      const uint16_t e = map8_entry(p, map, X);
      uint16_t w01, w23;
      tile_row<kBpp>(p, t, fy, e, w01, w23);
      // When both plane words are zero the whole row is transparent, so there is nothing to merge.
      if ((w01 | w23) != 0) {
        bg_merge_lanes(buf + kPpuLineOrigin + x, tile_lanes<kBpp>(e, w01, w23), fine, count,
                       entry_word<kBpp>(e, hi, lo));
      }
      x += count;
    }
  }
}

template <int kBpp>
void draw_mosaic(Ppu* p, uint16_t* buf, int line, int screen, int n, uint16_t hi, uint16_t lo) {
  if (!bg_layer_on(p, screen, n)) return;
  const WindowSpans ws = bg_layer_spans(p, screen, n, line);
  const int size = bg_mosaic_size(p);
  // mosaic_table snaps the line to the top line of its mosaic block, so every line of the block
  // shows the same map row.
  const int y = p->mosaic_table[line & 0xFF] + p->BGVOFS[n];
  const Map8 map = map8_row(p, n, y);
  const int t = bg_tile_base(p, n);
  const int fy = y & 7;
  const int hofs = p->BGHOFS[n];
  for (int s = 0; s < ws.count; ++s) {
    if ((ws.inside >> s) & 1) continue;
    const int x1 = ws.bounds[s + 1];
    int x = ws.bounds[s];
    // The first run ends at the edge of x's block; each later run is a whole block (run = size
    // below).
    int run = bg_mosaic_first_run(p, x, size);
    while (x < x1) {
      const int len = run < x1 - x ? run : x1 - x;
      const int X = x + hofs;
      const uint16_t e = map8_entry(p, map, X);
      uint16_t w01, w23;
      tile_row<kBpp>(p, t, fy, e, w01, w23);
      // Each block gets one colour: the pixel under the block's left column, repeated for len
      // pixels.
      const int c = static_cast<int>((tile_lanes<kBpp>(e, w01, w23) >> (8 * (X & 7))) & 0xFF);
      if (c != 0) {
        const uint16_t word = static_cast<uint16_t>(entry_word<kBpp>(e, hi, lo) + c);
        // Merged pixel by pixel, because one block can cover pixels of several tiles.
        for (int k = 0; k < len; ++k) bg_merge(buf, x + k, word);
      }
      x += len;
      run = size;
    }
  }
}

}  // namespace

void bg_draw_8x8_4bpp(Ppu* p, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo) {
  draw_8x8<4>(p, buf, line, screen, layer, hi, lo);
}

void bg_draw_8x8_2bpp(Ppu* p, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo) {
  draw_8x8<2>(p, buf, line, screen, layer, hi, lo);
}

void bg_draw_mosaic_4bpp(Ppu* p, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo) {
  draw_mosaic<4>(p, buf, line, screen, layer, hi, lo);
}

void bg_draw_mosaic_2bpp(Ppu* p, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo) {
  draw_mosaic<2>(p, buf, line, screen, layer, hi, lo);
}

void bg_draw_16x16(Ppu* p, uint16_t* buf, int line, int screen, int n, uint16_t hi, uint16_t lo, bool mosaic,
                   int bpp) {
  if (!bg_layer_on(p, screen, n)) return;
  const WindowSpans ws = bg_layer_spans(p, screen, n, line);
  const int sc = p->BGSC[n];
  // With mosaic the line is snapped to its block's top line, as in draw_mosaic.
  const int y = (mosaic ? p->mosaic_table[line & 0xFF] : line) + p->BGVOFS[n];
  int m = (sc >> 2) * 1024 + ((y >> 4) & 31) * 32;
  // 16 x 16 screens are 512 pixels high, so y bit 9 picks the lower screen.
  if ((y & 0x200) && (sc & 2)) m += (sc & 1) ? 2048 : 1024;
  const int t = bg_tile_base(p, n);
  const int hofs = p->BGHOFS[n];
  const int tile_words = bpp == 4 ? 16 : 8;
  for (int s = 0; s < ws.count; ++s) {
    if ((ws.inside >> s) & 1) continue;
    const int x1 = ws.bounds[s + 1];
    int x = ws.bounds[s];
    while (x < x1) {
      // One run of pixels of the same 8-pixel half of a 16 x 16 tile (one
      // pixel at a time with mosaic, where x' jumps by blocks).
      const int xs = mosaic ? p->mosaic_table[x & 0xFF] : x;
      const int X = xs + hofs;
      // Without mosaic a run ends at the edge of the 8-pixel half, because each half is a separate
      // 8 x 8 tile.
      int count = mosaic ? 1 : 8 - (X & 7);
      if (count > x1 - x) count = x1 - x;
      const uint16_t e = p->vram[(m + (((X & 0x200) && (sc & 1)) ? 1024 : 0) + ((X >> 4) & 31)) & 0x7FFF];
      int i = y & 15;
      if (e & 0x8000) i = 15 - i;
      int j = X & 15;
      if (e & 0x4000) j = 15 - j;
      // From the entry's tile number, the right half adds 1 and the lower half adds 16, taken
      // after the flips.
      const int sub = (e + 16 * (i >> 3) + (j >> 3)) & 0x3FF;
      // tile_words is the tile size for the depth: 16 words at 4 bits and 8 words at 2 bits.
      const int w = (t + (i & 7) + sub * tile_words) & 0x7FFF;
      const uint64_t* const lanes_of = bg_lanes_table((e & 0x4000) != 0);
      uint64_t lanes;
      int pal_off;
      if (bpp == 4) {
        lanes = bg_lanes_4bpp(lanes_of, p->vram[w], p->vram[(w + 8) & 0x7FFF]);
        pal_off = 16 * ((e >> 10) & 7);
      } else {
        lanes = bg_lanes_2bpp(lanes_of, p->vram[w]);
        pal_off = 4 * ((e >> 10) & 7);
      }
      if (lanes != 0) {
        bg_merge_lanes(buf + kPpuLineOrigin + x, lanes, X & 7, count,
                       static_cast<uint16_t>(((e & 0x2000) ? hi : lo) + pal_off));
      }
      x += count;
    }
  }
}

void bg_draw_4bpp_layer(Ppu* p, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo,
                        bool mosaic) {
  // BGMODE bit 4 + layer selects 16 x 16 tiles; bg_draw_16x16 does its own mosaic.
  if ((p->BGMODE >> (4 + layer)) & 1) {
    bg_draw_16x16(p, buf, line, screen, layer, hi, lo, mosaic, 4);
  } else if (mosaic) {
    bg_draw_mosaic_4bpp(p, buf, line, screen, layer, hi, lo);
  } else {
    bg_draw_8x8_4bpp(p, buf, line, screen, layer, hi, lo);
  }
}

void bg_draw_bg3(Ppu* p, uint16_t* buf, int line, int screen, uint16_t hi, uint16_t lo, bool mosaic) {
  // BG3 is drawn as the 2-bit layer, and its 16 x 16 bit is BGMODE bit 6.
  if (p->BGMODE & 0x40) {
    bg_draw_16x16(p, buf, line, screen, 2, hi, lo, mosaic, 2);
  } else if (mosaic) {
    bg_draw_mosaic_2bpp(p, buf, line, screen, 2, hi, lo);
  } else {
    bg_draw_8x8_2bpp(p, buf, line, screen, 2, hi, lo);
  }
}
