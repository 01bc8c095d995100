#pragma once
// The renderer's internals: window spans, sprite evaluation and drawing, the
// background layer renderers and the line compositor that calls them.
// Internal to the PPU sources; other components use ppu/ppu.h.

#include <cstdint>

#include "ppu/ppu.h"

// Boundaries of the spans of one layer's window on a line, ascending from 0
// to 256; span i runs from bounds[i] up to bounds[i + 1]; bit i of inside is
// set when span i lies inside the window.
struct WindowSpans {
  int16_t bounds[8];
  uint8_t count;
  uint8_t inside;
};

WindowSpans ppu_window_spans(const Ppu* ppu, int layer, int line);
bool ppu_evaluate_sprites(Ppu* ppu, int y);
void ppu_draw_sprites(Ppu* ppu, int line, int screen, bool copy);
void ppu_draw_layers(Ppu* ppu, int line, int screen);
void ppu_draw_line(Ppu* ppu, int line);
// Recomputes colour_pixels and colour_lanes for one CGRAM index, or for all.
void ppu_refresh_colour(Ppu* ppu, int index);
void ppu_refresh_colours(Ppu* ppu);

// Background layer renderers: one layer of one line into a screen's buffer.
// hi/lo are the priority words for tile priority 1 and 0.
void bg_draw_8x8_4bpp(Ppu* ppu, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo);
void bg_draw_8x8_2bpp(Ppu* ppu, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo);
void bg_draw_mosaic_4bpp(Ppu* ppu, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo);
void bg_draw_mosaic_2bpp(Ppu* ppu, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo);
void bg_draw_16x16(Ppu* ppu, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo,
                   bool mosaic, int bpp);
void bg_draw_4bpp_layer(Ppu* ppu, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo,
                        bool mosaic);
void bg_draw_bg3(Ppu* ppu, uint16_t* buf, int line, int screen, uint16_t hi, uint16_t lo, bool mosaic);
void bg_draw_offset_per_tile(Ppu* ppu, uint16_t* buf, int line, int screen, int layer, uint16_t hi, uint16_t lo);
void bg_draw_8bpp(Ppu* ppu, uint16_t* buf, int line, int screen, uint16_t hi, uint16_t lo);
void bg_draw_mode7(Ppu* ppu, uint16_t* buf, int line, int screen);
