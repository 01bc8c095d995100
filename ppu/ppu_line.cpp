// Per-line flow of the renderer: frame start, colour tables, sprite
// evaluation, the layers of each BG mode, and the conversion of the main
// screen (with windows, colour math and brightness) into the output row.

#include <cstddef>

#include "ppu/ppu.h"
#include "ppu/ppu_bg_common.h"

namespace {

void fill_line(uint16_t* buf) {
  for (int i = 0; i < kPpuLineBufferSize; ++i) buf[i] = kPpuBackdropWord;
}

void rebuild_colour_tables(Ppu* p, int b) {
  for (int v = 0; v < 32; ++v) {
    p->bright_table[v] = static_cast<uint8_t>(b * ((v << 3) | (v >> 2)) / 15);
  }
  for (int v = 32; v < 64; ++v) p->bright_table[v] = p->bright_table[31];
  for (int j = 0; j < 64; ++j) p->half_table[j] = p->bright_table[j >> 1];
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

}  // namespace

void ppu_run_line(Ppu* p, int line) {
  if (line == 0) {
    const int size = (p->MOSAIC >> 4) + 1;
    if (size != p->mosaic_cache) {
      p->mosaic_cache = static_cast<uint8_t>(size);
      rebuild_mosaic_table(p, size);
    }
    p->mosaic_restart = 1;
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
  fill_line(p->sprite_line);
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
  const uint8_t math_bits = region_flags((cgwsel >> 4) & 3, ws.inside);
  const uint8_t* const bright = p->bright_table;
  const uint8_t* const halved = (cgadsub & 0x40) ? p->half_table : p->bright_table;
  const bool with_sub = (cgwsel & 2) != 0;
  const bool subtract = (cgadsub & 0x80) != 0;
  const int fr = p->fixed_colour & 0x1F;
  const int fg = (p->fixed_colour >> 5) & 0x1F;
  const int fb = (p->fixed_colour >> 10) & 0x1F;
  const uint16_t* const main = p->main_line + kPpuLineOrigin;
  const uint16_t* const sub = p->sub_line + kPpuLineOrigin;

  for (int s = 0; s < ws.count; ++s) {
    const int x0 = ws.bounds[s];
    const int x1 = ws.bounds[s + 1];
    const int keep = ((keep_bits >> s) & 1) ? 0x1F : 0;
    const bool math_span = ((math_bits >> s) & 1) && (cgadsub & 0x3F);
    for (int x = x0; x < x1; ++x) {
      const uint16_t m = main[x];
      const uint16_t c = p->cgram[m & 0xFF];
      int r = c & keep;
      int g = (c >> 5) & keep;
      int b = (c >> 10) & keep;
      const int layer = (m >> 8) & 0x0F;
      const uint8_t* t = bright;
      if (math_span && layer < 6 && ((cgadsub >> layer) & 1)) {
        int sr = fr, sg = fg, sb = fb;
        if (with_sub) {
          const int si = sub[x] & 0xFF;
          if (si != 0) {
            const uint16_t sc = p->cgram[si];
            sr = sc & 0x1F;
            sg = (sc >> 5) & 0x1F;
            sb = (sc >> 10) & 0x1F;
            t = halved;
          }
        } else {
          t = halved;
        }
        if (subtract) {
          r = r > sr ? r - sr : 0;
          g = g > sg ? g - sg : 0;
          b = b > sb ? b - sb : 0;
        } else {
          r += sr;
          g += sg;
          b += sb;
        }
      }
      row[x] = (uint32_t{t[r]} << 16) | (uint32_t{t[g]} << 8) | t[b];
    }
  }
}
