#pragma once
// Helpers shared by the background renderers (internal to the PPU sources).

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"

// True when the layer takes part in the screen: its TM (TS) bit and the
// process-wide layer mask.
inline bool bg_layer_on(const Ppu* p, int screen, int layer) {
  return (((screen ? p->TS : p->TM) & ppu_layer_mask) >> layer) & 1;
}

// The layer's window spans when its TMW (TSW) bit masks it, else one span.
inline WindowSpans bg_layer_spans(const Ppu* p, int screen, int layer, int line) {
  if ((((screen ? p->TSW : p->TMW)) >> layer) & 1) return ppu_window_spans(p, layer, line);
  WindowSpans all{};
  all.bounds[0] = 0;
  all.bounds[1] = 256;
  all.count = 1;
  all.inside = 0;
  return all;
}

// Keeps the larger pixel word at screen column x.
inline void bg_merge(uint16_t* buf, int x, uint16_t word) {
  uint16_t& d = buf[kPpuLineOrigin + x];
  if (d < word) d = word;
}

// Tile data base of layer n in words.
inline int bg_tile_base(const Ppu* p, int n) { return ((p->NBA >> (4 * n)) & 0xF) << 12; }

// Colour of bit `bit` of a 2-bit (planes in one word) or 4-bit (two words)
// tile row.
inline int bg_colour_2bpp(uint16_t w01, int bit) {
  return ((w01 >> bit) & 1) | (((w01 >> (8 + bit)) & 1) << 1);
}
inline int bg_colour_4bpp(uint16_t w01, uint16_t w23, int bit) {
  return bg_colour_2bpp(w01, bit) | (bg_colour_2bpp(w23, bit) << 2);
}

// First run of a mosaic walk starting at x0: to the end of x0's mosaic
// block. A size changed between lines (the table was built at frame start
// for another size) could make this zero or negative: at least one pixel.
inline int bg_mosaic_first_run(const Ppu* p, int x0, int size) {
  const int xc = x0 < 0 ? 0 : (x0 > 255 ? 255 : x0);
  const int run = p->mosaic_table[xc] + size - x0;
  return run < 1 ? 1 : run;
}

inline int bg_mosaic_size(const Ppu* p) { return (p->MOSAIC >> 4) + 1; }
