#pragma once
// Helpers shared by the background renderers (internal to the PPU sources).

#include <cstring>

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

// Planar to chunky: byte k of normal[b] is bit 7 - k of the plane byte b
// (pixel k of a tile row drawn as stored), byte k of flipped[b] is bit k (the
// row flipped horizontally). A tile row of n planes becomes eight colour
// bytes by OR-ing the lanes of plane i shifted left by i.
struct PlaneLanes {
  uint64_t normal[256];
  uint64_t flipped[256];
};

constexpr PlaneLanes make_plane_lanes() {
  PlaneLanes t{};
  for (int b = 0; b < 256; ++b) {
    for (int k = 0; k < 8; ++k) {
      t.normal[b] |= static_cast<uint64_t>((b >> (7 - k)) & 1) << (8 * k);
      t.flipped[b] |= static_cast<uint64_t>((b >> k) & 1) << (8 * k);
    }
  }
  return t;
}

inline constexpr PlaneLanes kPlaneLanes = make_plane_lanes();

inline const uint64_t* bg_lanes_table(bool hflip) { return hflip ? kPlaneLanes.flipped : kPlaneLanes.normal; }

// The eight colours of a tile row from its plane words (planes 0 and 1 in
// w01, 2 and 3 in w23, ...), pixel k in byte k.
inline uint64_t bg_lanes_2bpp(const uint64_t* t, uint16_t w01) { return t[w01 & 0xFF] | (t[w01 >> 8] << 1); }
inline uint64_t bg_lanes_4bpp(const uint64_t* t, uint16_t w01, uint16_t w23) {
  return bg_lanes_2bpp(t, w01) | (bg_lanes_2bpp(t, w23) << 2);
}

// Eight pixel words, and eight colour bytes, as the compiler's vectors.
typedef uint16_t PixelWords __attribute__((vector_size(16)));
typedef uint8_t ColourBytes __attribute__((vector_size(8)));

// The colour bytes of lanes `first` to `first + count - 1` (0-7, at least
// one); the others 0, that is transparent.
inline uint64_t bg_lanes_range(uint64_t lanes, int first, int count) {
  const uint64_t from = ~uint64_t{0} << (8 * first);
  const uint64_t to = ~uint64_t{0} >> (64 - 8 * (first + count));
  return lanes & from & to;
}

inline PixelWords bg_words_of(uint64_t lanes) {
  ColourBytes bytes;
  std::memcpy(&bytes, &lanes, sizeof bytes);
  return __builtin_convertvector(bytes, PixelWords);
}

// Merges `count` pixels of a tile row, from pixel `first` (0-7), into
// dst[0 ...]: each non-zero colour c as word + c where that is larger than
// the word there. All eight pixels of the row are handled at once at
// dst - first, the ones outside the run as transparent; the line buffer's
// margins hold the words left and right of the screen.
inline void bg_merge_lanes(uint16_t* dst, uint64_t lanes, int first, int count, uint16_t word) {
  uint16_t* const at = dst - first;
  if (first != 0 || count != 8) lanes = bg_lanes_range(lanes, first, count);
  const PixelWords c = bg_words_of(lanes);
  const PixelWords v = (c + word) & (PixelWords)(c != 0);
  PixelWords d;
  std::memcpy(&d, at, sizeof d);
  d = d < v ? v : d;
  std::memcpy(at, &d, sizeof d);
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
