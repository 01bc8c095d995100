#pragma once
// Test helpers for the PPU: a record connected to a 256 x 224 frame buffer,
// register and memory writes through the ports, a whole-frame render in the
// order the machine uses, and colour expectations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ppu/ppu.h"

namespace ppu_test {

// 5-bit component to the 8-bit output at brightness b (0-15).
constexpr uint32_t level(int v, int b = 15) { return static_cast<uint32_t>(b * ((v << 3) | (v >> 2)) / 15); }

constexpr uint32_t rgb5(int r, int g, int b, int bri = 15) {
  return (level(r, bri) << 16) | (level(g, bri) << 8) | level(b, bri);
}

constexpr uint16_t bgr(int r, int g, int b) { return static_cast<uint16_t>(r | (g << 5) | (b << 10)); }

constexpr uint32_t colour_out(uint16_t c, int bri = 15) { return rgb5(c & 31, (c >> 5) & 31, (c >> 10) & 31, bri); }

class PpuScene : public ::testing::Test {
 protected:
  void SetUp() override {
    p = ppu_create();
    ASSERT_NE(p, nullptr);
    ppu_reset(p);
    fb.assign(256 * 224, 0xDEADBEEF);
    ppu_set_output(p, fb.data(), 1024, 1);
    ppu_layer_mask = 0xFF;
  }
  void TearDown() override { ppu_destroy(p); }

  void reg(int r, uint8_t v) { ppu_write(p, 0x2100 + r, v); }
  void reg16(int r, uint16_t v) {  // write-twice registers: low then high
    reg(r, static_cast<uint8_t>(v));
    reg(r, static_cast<uint8_t>(v >> 8));
  }
  void vram(uint16_t addr, uint16_t v) {
    reg(0x15, 0x80);
    reg(0x16, static_cast<uint8_t>(addr));
    reg(0x17, static_cast<uint8_t>(addr >> 8));
    reg(0x18, static_cast<uint8_t>(v));
    reg(0x19, static_cast<uint8_t>(v >> 8));
  }
  void colour(uint8_t index, uint16_t c) {
    reg(0x21, index);
    reg(0x22, static_cast<uint8_t>(c));
    reg(0x22, static_cast<uint8_t>(c >> 8));
  }
  // Sprite n: x (9 bits), y, tile, attributes, large size flag.
  void sprite(int n, int x, int y, int tile, int attr, bool large = false) {
    p->oam[2 * n] = static_cast<uint16_t>((x & 0xFF) | (y << 8));
    p->oam[2 * n + 1] = static_cast<uint16_t>(tile | (attr << 8));
    const int shift = 2 * (n & 3);
    p->oam_high[n >> 2] = static_cast<uint8_t>((p->oam_high[n >> 2] & ~(3 << shift)) |
                                               ((((x >> 8) & 1) | (large ? 2 : 0)) << shift));
  }
  // Parks every sprite below the picture (y = 0xE0 with size 8 never shows on 0-223).
  void hide_sprites() {
    for (int n = 0; n < 128; ++n) sprite(n, 0, 0xE0, 0, 0);
  }
  void render() {
    ppu_set_extra_columns(p, 0);
    for (int line = 0; line <= 224; ++line) ppu_run_line(p, line);
    ppu_latch_overscan(p);
    ppu_start_vblank(p);
  }
  uint32_t px(int x, int row) const { return fb[static_cast<size_t>(row) * 256 + x]; }

  // Writes the frame as a PPM into $TORNIK_PPU_DUMP_DIR when that is set.
  void dump(const char* name) const {
    const char* dir = std::getenv("TORNIK_PPU_DUMP_DIR");
    if (dir == nullptr || *dir == '\0') return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n256 224\n255\n");
    for (uint32_t v : fb) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }

  Ppu* p = nullptr;
  std::vector<uint32_t> fb;
};

}  // namespace ppu_test
