// Per-line flow of the renderer: frame start, colour tables, sprite
// evaluation, the layers of each BG mode, and the conversion of the main
// screen (with windows, colour math and brightness) into the output row.

#include <cstddef>

#include "ppu/ppu.h"
#include "ppu/ppu_bg_common.h"

namespace {

// Only the 256 words on the screen: the margins take pixels that never show
// and are never read.
void fill_line(uint16_t* buf) {
  for (int i = kPpuLineOrigin; i < kPpuLineOrigin + 256; ++i) buf[i] = kPpuBackdropWord;
}

void rebuild_colour_tables(Ppu* p, int b) {
  for (int v = 0; v < 32; ++v) {
    p->bright_table[v] = static_cast<uint8_t>(b * ((v << 3) | (v >> 2)) / 15);
  }
  for (int v = 32; v < 64; ++v) p->bright_table[v] = p->bright_table[31];
  for (int j = 0; j < 64; ++j) p->half_table[j] = p->bright_table[j >> 1];
  ppu_refresh_colours(p);
}

void rebuild_mosaic_table(Ppu* p, int size) {
  for (int x = 0; x < 256; ++x) p->mosaic_table[x] = static_cast<uint8_t>(x - (x % size));
}

// Window-region flags per span: bits = (table[mode] AND inside) XOR
// table[mode + 4]; mode 0 always, 1 inside only, 2 outside only, 3 never.
constexpr uint8_t kRegionTable[8] = {0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

uint8_t region_flags(int mode, uint8_t inside) {
  return static_cast<uint8_t>((kRegionTable[mode] & inside) ^ kRegionTable[mode + 4]);
}

bool layer_mosaic(const Ppu* p, int n) { return (p->MOSAIC >> 4) > 0 && ((p->MOSAIC >> n) & 1); }

// A BGR555 colour as three 8-bit lanes, red in the lowest: sums of two
// colours (up to 62 a lane) and floored differences stay within their lanes.
inline uint32_t colour_lanes(uint16_t c) {
  return (c & 0x1Fu) | ((c << 3) & 0x1F00u) | ((c << 6) & 0x1F0000u);
}

// Lane-wise max(a - b, 0) of two colour_lanes values.
inline uint32_t lanes_subtract(uint32_t a, uint32_t b) {
  const uint32_t d = (a | 0x808080u) - b;
  const uint32_t keep = ((d & 0x808080u) >> 7) * 0x7Fu;
  return d & keep;
}

// The output pixel of colour lanes through one of the 64-entry tables.
inline uint32_t lanes_pixel(const uint8_t* t, uint32_t lanes) {
  return (uint32_t{t[lanes & 0xFF]} << 16) | (uint32_t{t[(lanes >> 8) & 0xFF]} << 8) | t[lanes >> 16];
}

// What the colour math of one span reads.
struct MathSpan {
  const uint16_t* main;       // the screens' line buffers at x = 0
  const uint16_t* sub;
  const uint32_t* lanes_of;   // CGRAM index to colour lanes
  const uint8_t* bright;      // brightness table
  const uint8_t* halved;      // half table when CGADSUB halves, else the brightness table
  uint32_t fixed;             // the fixed colour's lanes
  uint32_t keep_mask;         // all ones where the main colour stays, 0 where it is clipped
  uint32_t math_layers;       // CGADSUB bits 0-5
};

// Colour math on the layers CGADSUB names (bits 0-5: layers 0-5; the sprites
// with palettes 0-3, layer 6, never), worked out for every pixel without
// branches: a pixel without math adds (or subtracts) nothing and goes
// through the brightness table. kSub: the second colour comes from the sub
// screen where it is not transparent (else the fixed colour, never halved).
template <bool kSub, bool kSubtract>
void compose_math(const MathSpan& s, uint32_t* row, int x0, int x1) {
  // The table is picked by masks: bright XOR ((bright XOR halved) AND all ones)
  // is the half table.
  const uintptr_t bright = reinterpret_cast<uintptr_t>(s.bright);
  const uintptr_t to_halved = bright ^ reinterpret_cast<uintptr_t>(s.halved);
  for (int x = x0; x < x1; ++x) {
    const uint16_t m = s.main[x];
    const uint32_t math = (s.math_layers >> ((m >> 8) & 0x0F)) & 1;
    const uint32_t a = s.lanes_of[m & 0xFF] & s.keep_mask;
    uint32_t b = s.fixed;
    uint32_t halve = math;
    if constexpr (kSub) {
      const int si = s.sub[x] & 0xFF;
      const uint32_t opaque = 0u - static_cast<uint32_t>(si != 0);
      b = (s.lanes_of[si] & opaque) | (s.fixed & ~opaque);
      halve &= opaque;
    }
    b &= 0u - math;
    const uint8_t* const t = reinterpret_cast<const uint8_t*>(bright ^ (to_halved & (uintptr_t{0} - halve)));
    row[x] = lanes_pixel(t, kSubtract ? lanes_subtract(a, b) : a + b);
  }
}

}  // namespace

void ppu_refresh_colour(Ppu* p, int index) {
  const uint32_t lanes = colour_lanes(p->cgram[index & 0xFF]);
  p->colour_lanes[index & 0xFF] = lanes;
  p->colour_pixels[index & 0xFF] = lanes_pixel(p->bright_table, lanes);
}

void ppu_refresh_colours(Ppu* p) {
  for (int i = 0; i < 256; ++i) ppu_refresh_colour(p, i);
}

void ppu_run_line(Ppu* p, int line) {
  if (line == 0) {
    const int size = (p->MOSAIC >> 4) + 1;
    if (size != p->mosaic_cache) {
      p->mosaic_cache = static_cast<uint8_t>(size);
      rebuild_mosaic_table(p, size);
    }
    p->mosaic_restart = 1;
    // CGRAM and OAM may have been changed outside the ports between pictures.
    ppu_refresh_colours(p);
    p->sprite_lists_valid = 0;
    p->sprite_lists_buildable = 1;
    p->time_over = 0;
    p->range_over = 0;
    p->interlace_field ^= 1;
    return;
  }
  if (line < 1 || line > 224) return;
  const int b = p->INIDISP & 0x0F;
  if (b != p->brightness_cache) {
    p->brightness_cache = static_cast<uint8_t>(b);
    rebuild_colour_tables(p, b);
  }
  if (!p->sprite_line_clean) {
    fill_line(p->sprite_line);
    p->sprite_line_clean = 1;
  }
  p->sprites_on_line = !(p->INIDISP & 0x80) && ppu_evaluate_sprites(p, line - 1);
  // The per-pixel renderer of the wide picture is not part of this system:
  // every line goes through the fast renderer whatever the render flags say.
  ppu_draw_line(p, line);
}

void ppu_draw_layers(Ppu* p, int line, int screen) {
  uint16_t* const buf = screen ? p->sub_line : p->main_line;
  const bool sprites = p->sprites_on_line != 0;
  switch (p->BGMODE & 7) {
    case 1:
      if (sprites) ppu_draw_sprites(p, line, screen, true);
      bg_draw_4bpp_layer(p, buf, line, screen, 0, 0xC000, 0x8000, layer_mosaic(p, 0));
      bg_draw_4bpp_layer(p, buf, line, screen, 1, 0xB100, 0x7100, layer_mosaic(p, 1));
      bg_draw_bg3(p, buf, line, screen, (p->BGMODE & 0x08) ? 0xF200 : 0x3200, 0x1200, layer_mosaic(p, 2));
      break;
    case 2:
      if (sprites) ppu_draw_sprites(p, line, screen, true);
      bg_draw_offset_per_tile(p, buf, line, screen, 0, 0xC000, 0x8000);
      bg_draw_offset_per_tile(p, buf, line, screen, 1, 0xB100, 0x7100);
      break;
    case 3:
      if (sprites) ppu_draw_sprites(p, line, screen, true);
      bg_draw_8bpp(p, buf, line, screen, 0xC000, 0x8000);
      if (p->BGMODE & 0x20) {
        bg_draw_16x16(p, buf, line, screen, 1, 0xB100, 0x7100, false, 4);
      } else {
        bg_draw_8x8_4bpp(p, buf, line, screen, 1, 0xB100, 0x7100);
      }
      break;
    default:
      // Modes 0, 4, 5, 6 and 7 all show BG1 as the mode-7 layer.
      bg_draw_mode7(p, buf, line, screen);
      if (sprites) ppu_draw_sprites(p, line, screen, false);
      break;
  }
}

void ppu_draw_line(Ppu* p, int line) {
  uint32_t* row = nullptr;
  if (p->output_pixels != nullptr) {
    row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p->output_pixels) +
                                      static_cast<size_t>(line - 1) * p->output_pitch);
  }
  if (p->INIDISP & 0x80) {
    if (row != nullptr) {
      for (int x = 0; x < 256; ++x) row[x] = 0;
    }
    return;
  }
  fill_line(p->main_line);
  ppu_draw_layers(p, line, 0);

  const uint8_t cgwsel = p->CGWSEL;
  const uint8_t cgadsub = p->CGADSUB;
  if ((cgwsel & 0x30) != 0x30 && (cgwsel & 2) && (cgadsub & 0x3F)) {
    fill_line(p->sub_line);
    if (p->TS != 0) ppu_draw_layers(p, line, 1);
  }
  if (row == nullptr) return;

  const WindowSpans ws = ppu_window_spans(p, 5, line);
  const uint8_t keep_bits = region_flags(cgwsel >> 6, ws.inside);
  const uint8_t math_bits = (cgadsub & 0x3F) ? region_flags((cgwsel >> 4) & 3, ws.inside) : 0;
  const uint32_t* const pixel_of = p->colour_pixels;
  const uint16_t* const main = p->main_line + kPpuLineOrigin;

  for (int s = 0; s < ws.count; ++s) {
    const int x0 = ws.bounds[s];
    const int x1 = ws.bounds[s + 1];
    const bool keep = ((keep_bits >> s) & 1) != 0;
    if (!((math_bits >> s) & 1)) {
      // No colour math in this span: the colour as it is, or black.
      if (keep) {
        for (int x = x0; x < x1; ++x) row[x] = pixel_of[main[x] & 0xFF];
      } else {
        for (int x = x0; x < x1; ++x) row[x] = 0;
      }
      continue;
    }
    MathSpan span;
    span.main = main;
    span.sub = p->sub_line + kPpuLineOrigin;
    span.lanes_of = p->colour_lanes;
    span.bright = p->bright_table;
    span.halved = (cgadsub & 0x40) ? p->half_table : p->bright_table;
    span.fixed = colour_lanes(p->fixed_colour);
    span.keep_mask = keep ? ~0u : 0u;
    span.math_layers = cgadsub & 0x3F;
    const bool with_sub = (cgwsel & 2) != 0;
    const bool subtract = (cgadsub & 0x80) != 0;
    if (with_sub) {
      if (subtract) {
        compose_math<true, true>(span, row, x0, x1);
      } else {
        compose_math<true, false>(span, row, x0, x1);
      }
    } else if (subtract) {
      compose_math<false, true>(span, row, x0, x1);
    } else {
      compose_math<false, false>(span, row, x0, x1);
    }
  }
}
