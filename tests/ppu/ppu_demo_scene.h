#pragma once
// A full mode-1 picture built only by register writes: BG1 (64 x 32 map,
// scrolled), BG2 (on the sub screen, half-added to BG1), BG3 with priority
// tiles in front, 128 sprites of 16 x 16 in every palette and priority, a
// layer window and the colour window; and its mode-3 form, where BG1 shows
// 8-bit-per-pixel tiles. Used by the picture tests and the benchmark.

#include <cstdint>

#include "ppu/ppu.h"

namespace ppu_demo {

inline void w(Ppu* p, int r, uint8_t v) { ppu_write(p, 0x2100 + r, v); }

inline void vram_at(Ppu* p, uint16_t addr) {
  w(p, 0x15, 0x80);
  w(p, 0x16, static_cast<uint8_t>(addr));
  w(p, 0x17, static_cast<uint8_t>(addr >> 8));
}

inline void vram_put(Ppu* p, uint16_t v) {
  w(p, 0x18, static_cast<uint8_t>(v));
  w(p, 0x19, static_cast<uint8_t>(v >> 8));
}

// One 4-bit tile row from eight colour indices.
inline void put_row_4bpp(uint8_t planes[4], const int* c) {
  for (int k = 0; k < 4; ++k) planes[k] = 0;
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) {
      if ((c[i] >> k) & 1) planes[k] |= static_cast<uint8_t>(0x80 >> i);
    }
  }
}

// 4-bit tile t of pattern family f at word address base + 16 t.
inline void make_tile_4bpp(Ppu* p, uint16_t base, int t) {
  uint8_t rows[8][4];
  for (int y = 0; y < 8; ++y) {
    int c[8];
    for (int x = 0; x < 8; ++x) {
      int v;
      switch (t & 3) {
        case 0: v = ((x + y + t) & 7) + 1; break;                               // diagonal stripes
        case 1: v = ((x - 3) * (x - 4) + (y - 3) * (y - 4)) < 9 ? 15 - (t & 7) : 0; break;  // disc
        case 2: v = (x ^ y) & 1 ? 4 + (t & 7) : 0; break;  // checker
        default: v = (y == x || y == 7 - x) ? 14 : (x & 1) + 1;                 // cross
      }
      c[x] = v & 15;
    }
    put_row_4bpp(rows[y], c);
  }
  vram_at(p, static_cast<uint16_t>(base + 16 * t));
  for (int y = 0; y < 8; ++y) vram_put(p, static_cast<uint16_t>(rows[y][0] | (rows[y][1] << 8)));
  for (int y = 0; y < 8; ++y) vram_put(p, static_cast<uint16_t>(rows[y][2] | (rows[y][3] << 8)));
}

inline void build_scene(Ppu* p) {
  w(p, 0x00, 0x80);
  w(p, 0x05, 0x09);  // mode 1, BG3 priority
  w(p, 0x07, 0x01);  // BG1 map 0x0000, 64 x 32
  w(p, 0x08, 0x08);  // BG2 map 0x0800
  w(p, 0x09, 0x0C);  // BG3 map 0x0C00
  w(p, 0x0B, 0x22);  // BG1, BG2 tiles 0x2000
  w(p, 0x0C, 0x04);  // BG3 tiles 0x4000
  w(p, 0x01, 0x03);  // sprites at 0x6000, 8 and 16 pixels
  // Tiles.
  for (int t = 0; t < 32; ++t) make_tile_4bpp(p, 0x2000, t);
  vram_at(p, 0x4000);
  for (int t = 0; t < 8; ++t) {
    for (int y = 0; y < 8; ++y) {
      const uint8_t lo = static_cast<uint8_t>(t == 0 ? 0 : (0x3C >> (y & 1)) ^ (t * 17));
      const uint8_t hi = static_cast<uint8_t>(t == 0 ? 0 : (y == 0 || y == 7) ? 0xFF : 0x81);
      vram_put(p, static_cast<uint16_t>(lo | (hi << 8)));
    }
  }
  // Sprite tiles: 16 x 16 sprites use tiles n, n + 1, n + 16, n + 17.
  for (int t = 0; t < 64; ++t) make_tile_4bpp(p, 0x6000, (t & 15) + 32 * (t >> 4));
  for (int t = 0; t < 64; ++t) make_tile_4bpp(p, 0x6000, (t & 15) + 32 * (t >> 4) + 16);
  // Maps.
  vram_at(p, 0x0000);
  for (int s = 0; s < 2; ++s) {
    for (int r = 0; r < 32; ++r) {
      for (int c = 0; c < 32; ++c) {
        const int tile = (r * 3 + c * 5 + s * 7) & 31;
        const int pal = (c / 4 + r / 4 + s) & 7;
        const int prio = ((r / 8) + (c / 8)) & 1;
        vram_put(p, static_cast<uint16_t>(tile | (pal << 10) | (prio << 13) | (((r + c) & 3) == 0 ? 0x4000 : 0)));
      }
    }
  }
  vram_at(p, 0x0800);
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      const int tile = ((r ^ c) & 7) * 4 + 2;
      vram_put(p, static_cast<uint16_t>((tile & 31) | (((r + 2 * c) & 7) << 10) | ((r & 1) ? 0x8000 : 0)));
    }
  }
  vram_at(p, 0x0C00);
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      uint16_t e = 0;
      if (r < 3 && c > 1 && c < 30) e = static_cast<uint16_t>((1 + (c & 7) % 7) | 0x2000 | ((c & 7) << 10));
      if (r >= 20 && r < 24 && ((c + r) & 3) == 0) e = static_cast<uint16_t>(5 | (2 << 10));
      vram_put(p, e);
    }
  }
  // Palettes: one hue per palette, colour k from dark to light; sprite
  // palettes brighter than the background ones.
  static constexpr int kHue[8][3] = {{31, 8, 8},  {8, 31, 8},  {8, 8, 31},  {31, 31, 8},
                                     {31, 8, 31}, {8, 31, 31}, {31, 20, 8}, {20, 20, 20}};
  w(p, 0x21, 0);
  for (int i = 0; i < 256; ++i) {
    const int pal = (i >> 4) & 7, k = i & 15;
    const int scale = i < 128 ? 4 + k : 14 + k;  // of 29
    int rgb[3];
    for (int j = 0; j < 3; ++j) rgb[j] = kHue[pal][j] * scale / 29;
    if (i == 0) rgb[0] = 2, rgb[1] = 4, rgb[2] = 10;
    const uint16_t c = static_cast<uint16_t>(rgb[0] | (rgb[1] << 5) | (rgb[2] << 10));
    w(p, 0x22, static_cast<uint8_t>(c));
    w(p, 0x22, static_cast<uint8_t>(c >> 8));
  }
  // 128 sprites: 8 rows of 16, 16 x 16 each, every palette and priority.
  w(p, 0x02, 0);
  w(p, 0x03, 0);
  for (int n = 0; n < 128; ++n) {
    const int x = (n % 16) * 16 + ((n / 16) & 1) * 8 - 4;
    const int y = 12 + (n / 16) * 26;
    const int tile = (n & 15) * 2 + ((n / 16) & 3) * 32;
    const int attr = (((n / 3) & 7) << 1) | ((n & 3) << 4) | ((n & 4) ? 0x40 : 0) | ((n & 8) ? 0x80 : 0);
    w(p, 0x04, static_cast<uint8_t>(x));
    w(p, 0x04, static_cast<uint8_t>(y));
    w(p, 0x04, static_cast<uint8_t>(tile));
    w(p, 0x04, static_cast<uint8_t>(attr));
  }
  for (int k = 0; k < 32; ++k) {
    // x bit 8 for the sprites at x < 0 (n % 16 == 0 on even rows), large size for all.
    uint8_t v = 0;
    for (int j = 0; j < 4; ++j) {
      const int n = 4 * k + j;
      const int x = (n % 16) * 16 + ((n / 16) & 1) * 8 - 4;
      v = static_cast<uint8_t>(v | (((x < 0) ? 1 : 0) | 2) << (2 * j));
    }
    w(p, 0x04, v);
  }
  // Scroll, screens, windows and colour math.
  w(p, 0x0D, 0x25);
  w(p, 0x0D, 0x01);  // BG1HOFS 0x125
  w(p, 0x0E, 0xF8);
  w(p, 0x0E, 0x03);  // BG1VOFS 0x3F8
  w(p, 0x0F, 13);
  w(p, 0x0F, 0);
  w(p, 0x10, 5);
  w(p, 0x10, 0);
  w(p, 0x2C, 0x15);  // main: BG1, BG3, sprites
  w(p, 0x2D, 0x02);  // sub: BG2
  w(p, 0x23, 0x00);
  w(p, 0x25, 0x20);  // colour window = window 1
  w(p, 0x26, 40);
  w(p, 0x27, 215);
  w(p, 0x30, 0x22);  // math inside the colour window, with the sub screen
  w(p, 0x31, 0x51);  // half add on BG1 and sprites 4-7
  w(p, 0x32, 0xE4);
  w(p, 0x00, 0x0F);
}

// 8-bit-per-pixel tile t at word address base + 32 t: rings and stripes over
// all 255 colours, transparent corners on every third tile.
inline void make_tile_8bpp(Ppu* p, uint16_t base, int t) {
  uint16_t words[32] = {};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      int c = (t % 2) ? ((x - 4) * (x - 4) + (y - 4) * (y - 4)) * 7 + t * 9 : x * 29 + y * 13 + t * 37;
      c &= 0xFF;
      if (t % 3 == 0 && (x + y < 3 || x + y > 11)) c = 0;
      for (int plane = 0; plane < 8; ++plane) {
        if ((c >> plane) & 1) words[8 * (plane / 2) + y] |= static_cast<uint16_t>((0x80 >> x) << (8 * (plane & 1)));
      }
    }
  }
  vram_at(p, static_cast<uint16_t>(base + 32 * t));
  for (uint16_t v : words) vram_put(p, v);
}

// The demo scene in mode 3: BG1 (8 bits per pixel, tiles at $3000) half-added
// to BG2 (4 bits, on the sub screen), the same sprites, windows and colour
// window.
inline void build_scene_8bpp(Ppu* p) {
  build_scene(p);
  w(p, 0x00, 0x80);
  for (int t = 0; t < 32; ++t) make_tile_8bpp(p, 0x3000, t);
  w(p, 0x05, 0x03);  // mode 3
  w(p, 0x0B, 0x23);  // BG1 tiles $3000, BG2 tiles $2000
  w(p, 0x2C, 0x11);  // main: BG1, sprites
  w(p, 0x2D, 0x02);  // sub: BG2
  w(p, 0x00, 0x0F);
}

}  // namespace ppu_demo
