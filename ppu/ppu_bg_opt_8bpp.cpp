// Mode-2 offset-per-tile layers and the mode-3 8-bit-per-pixel layer.

#include "ppu/ppu.h"
#include "ppu/ppu_bg_common.h"

namespace {

// The eight colours (flipped as the entry says) of the 4-bit tile row under
// the scrolled map position (X, Y), with 8 x 8 or 16 x 16 tiles, and the
// tilemap entry. Pixel X AND 7 of the row is the one at X.
uint64_t lanes_4bpp(const Ppu* p, int n, int X, int Y, bool big, uint16_t& e) {
  // BGSC bits 2 and up give the map base in 1024-word steps. Bit 0 adds a right screen 1024 words
  // on. Bit 1 adds a lower screen, which sits after both upper screens (2048 words on) when bit 0
  // is also set.
  const int sc = p->BGSC[n];
  const int t = bg_tile_base(p, n);
  if (big) {
    int m = (sc >> 2) * 1024 + ((Y >> 4) & 31) * 32;
    // With 16 x 16 tiles a screen is 512 pixels, so Y bit 9 picks the lower screen; e.g. sc = 3
    // and Y = 600 add 2048.
    if ((Y & 0x200) && (sc & 2)) m += (sc & 1) ? 2048 : 1024;
    e = p->vram[(m + (((X & 0x200) && (sc & 1)) ? 1024 : 0) + ((X >> 4) & 31)) & 0x7FFF];
    int i = Y & 15;
    if (e & 0x8000) i = 15 - i;
    int j = X & 15;
    if (e & 0x4000) j = 15 - j;
    // Four 8 x 8 tiles make up the big tile: +1 for the right half and +16 for the lower half,
    // taken after the flips; e.g. tile 5 with i = 10 and j = 3 gives tile 21.
    const int sub = (e + 16 * (i >> 3) + (j >> 3)) & 0x3FF;
    // 4-bit tiles take 16 words: planes 0 and 1 fill rows 0-7, and planes 2 and 3 sit eight words
    // later.
    const int w = (t + (i & 7) + sub * 16) & 0x7FFF;
    // The lanes table does the horizontal flip inside the 8-pixel half; the flip of j only picks
    // which half.
    return bg_lanes_4bpp(bg_lanes_table((e & 0x4000) != 0), p->vram[w], p->vram[(w + 8) & 0x7FFF]);
  }
  int m = (sc >> 2) * 1024 + ((Y >> 3) & 31) * 32;
  if ((Y & 0x100) && (sc & 2)) m += (sc & 1) ? 2048 : 1024;
  if ((X & 0x100) && (sc & 1)) m += 1024;
  e = p->vram[(m + ((X >> 3) & 31)) & 0x7FFF];
  const int row = (e & 0x8000) ? 7 - (Y & 7) : (Y & 7);
  const int w = (t + row + 16 * (e & 0x3FF)) & 0x7FFF;
  return bg_lanes_4bpp(bg_lanes_table((e & 0x4000) != 0), p->vram[w], p->vram[(w + 8) & 0x7FFF]);
}

// An entry of BG3's map at (row, column) in 8- or 16-pixel units.
uint16_t bg3_entry(const Ppu* p, int row, int col) {
  const int sc = p->BGSC[2];
  int a = (sc >> 2) * 1024 + 32 * (row & 31) + (col & 31);
  // row and col are in tile units: bit 5 crosses into the second screen, and the bits above it
  // wrap.
  if ((row & 32) && (sc & 2)) a += (sc & 1) ? 2048 : 1024;
  if ((col & 32) && (sc & 1)) a += 1024;
  return p->vram[a & 0x7FFF];
}

}  // namespace

void bg_draw_offset_per_tile(Ppu* p, uint16_t* buf, int line, int screen, int n, uint16_t hi, uint16_t lo) {
  if (!bg_layer_on(p, screen, n)) return;
  const WindowSpans ws = bg_layer_spans(p, screen, n, line);
  const bool big3 = (p->BGMODE & 0x40) != 0;
  const int d3 = big3 ? 1023 : 511;
  const int s3 = big3 ? 4 : 3;
  const bool big = ((p->BGMODE >> (4 + n)) & 1) != 0;
  const int dn = big ? 1023 : 511;
  // These are the BG3 map rows holding the horizontal and vertical offsets. With 8 x 8 BG3 tiles
  // row_v is the row after row_h; e.g. BGVOFS[2] = 8 gives rows 0 and 1.
  const int row_h = ((p->BGVOFS[2] - 1) & d3) >> s3;
  const int row_v = ((p->BGVOFS[2] + 7) & d3) >> s3;
  const int hofs = p->BGHOFS[n];
  const int vofs = p->BGVOFS[n];
  // Bit 13 of a BG3 entry enables its offset for layer 0, and bit 14 for layer 1.
  const uint16_t enable = static_cast<uint16_t>(0x2000 << n);
  for (int s = 0; s < ws.count; ++s) {
    if ((ws.inside >> s) & 1) continue;
    const int x1 = ws.bounds[s + 1];
    int x = ws.bounds[s];
    while (x < x1) {
      int len = 8 - ((x + hofs) & 7);
      if (len > x1 - x) len = x1 - x;
      int hs = hofs;
      int vs = vofs;
      // The first tile column, which is only partly on screen, keeps the plain scroll; e.g. hofs =
      // 3 keeps it for x 0-4.
      if (x >= 8 - (hofs & 7)) {
        const int col = ((p->BGHOFS[2] + x - 1) & d3) >> s3;
        const uint16_t h = bg3_entry(p, row_h, col);
        const uint16_t v = bg3_entry(p, row_v, col);
        // Keeping the layer's own fine bits makes X AND 7 equal (x + hofs) AND 7, so len, counted
        // before the offset, still ends at the tile edge. The flag bits of h fall away under AND
        // dn.
        if (h & enable) hs = (h & ~7) | (hofs & 7);
        if (v & enable) vs = v + 1;
      }
      // The run stays inside one 8-pixel tile column of the layer: one fetch.
      const int Y = (line + vs) & dn;
      const int X = (x + hs) & dn;
      uint16_t e;
      const uint64_t lanes = lanes_4bpp(p, n, X, Y, big, e);
      if (lanes != 0) {
        bg_merge_lanes(buf + kPpuLineOrigin + x, lanes, X & 7, len,
                       static_cast<uint16_t>(((e & 0x2000) ? hi : lo) + 16 * ((e >> 10) & 7)));
      }
      x += len;
    }
  }
}

void bg_draw_8bpp(Ppu* p, uint16_t* buf, int line, int screen, uint16_t hi, uint16_t lo) {
  if (!bg_layer_on(p, screen, 0)) return;
  const WindowSpans ws = bg_layer_spans(p, screen, 0, line);
  const bool big = (p->BGMODE & 0x10) != 0;
  const int shift = big ? 4 : 3;
  const int screen_bit = big ? 0x200 : 0x100;
  const int fmask = big ? 15 : 7;
  const int sc = p->BGSC[0];
  const int t = bg_tile_base(p, 0);
  const int y = line + p->BGVOFS[0];
  int m = (sc >> 2) * 1024 + ((y >> shift) & 31) * 32;
  if ((y & screen_bit) && (sc & 2)) m += (sc & 1) ? 2048 : 1024;
  const int hofs = p->BGHOFS[0];
  const int i = y & fmask;
  for (int s = 0; s < ws.count; ++s) {
    if ((ws.inside >> s) & 1) continue;
    const int x1 = ws.bounds[s + 1];
    int x = ws.bounds[s];
    while (x < x1) {
      // One run of pixels of the same 8-pixel tile column: one map entry,
      // eight plane bytes.
      const int X = x + hofs;
      int count = 8 - (X & 7);
      if (count > x1 - x) count = x1 - x;
      const int right = ((X & screen_bit) && (sc & 1)) ? 1024 : 0;
      const uint16_t e = p->vram[(m + right + ((X >> shift) & 31)) & 0x7FFF];
      const int row = (e & 0x8000) ? fmask - i : i;
      int j = X & fmask;
      if (e & 0x4000) j = fmask - j;
      int tile = e & 0x3FF;
      if (big) tile = (16 * (row >> 3) + tile + (j >> 3)) & 0x3FF;
      // 8-bit tiles take 32 words, with plane pair k at +8k; pair k gives colour bits 2k and 2k +
      // 1.
      const int w = t + (row & 7) + 32 * tile;
      const uint64_t* const lanes_of = bg_lanes_table((e & 0x4000) != 0);
      uint64_t lanes = 0;
      for (int pair = 0; pair < 4; ++pair) {
        lanes |= bg_lanes_2bpp(lanes_of, p->vram[(w + 8 * pair) & 0x7FFF]) << (2 * pair);
      }
      if (lanes != 0) {
        bg_merge_lanes(buf + kPpuLineOrigin + x, lanes, X & 7, count, (e & 0x2000) ? hi : lo);
      }
      x += count;
    }
  }
}
