// VororFX (GSU) plot unit: the screen layout, PLOT and RPIX, the two pixel caches and the colour rule.
#include <cstdint>

#include "coproc/vororfx.h"

namespace {

// Cycles charged for each RAM byte access made by a flush or by RPIX: 5 while clsr is non-zero, 6
// otherwise.
inline uint32_t memory_cost(const VororFx* sfx) { return sfx->clsr ? 5 : 6; }

inline uint32_t depth_of(const VororFx* sfx) { return sfx->scmr & 3; }

// Bitplanes of a character row for colour depth 0-3.
inline uint32_t planes_of(const VororFx* sfx) {
  static constexpr uint8_t kPlanes[4] = {2, 4, 4, 8};
  return kPlanes[depth_of(sfx)];
}

// True only for 0x700000-0x71FFFF, since address >> 17 equals 0x38 just for banks $70 and $71.
inline bool in_ram_banks(uint32_t address) { return (address >> 17) == (0x70 >> 1); }

// Planes are stored in pairs: planes 0 and 1 are adjacent bytes of a row, and each later pair sits
// 16 bytes further on. For example, k = 3 gives 1 + 16 = 17.
inline uint32_t plane_offset(uint32_t k) { return (k & 1) + (k >> 1) * 16; }

// Colour 0 (or a 0 low nibble) is not drawn unless POR bit 0 says so.
bool transparent(const VororFx* sfx, uint8_t c) {
  if (sfx->por & 0x01) return false;
  // At depth 3, colour 0 is always skipped, and a colour whose low nibble is zero is skipped only
  // while POR bit 3 is set.
  if (depth_of(sfx) == 3) return c == 0 || ((c & 0x0F) == 0 && (sfx->por & 0x08));
  return (c & 0x0F) == 0;
}

// Dithering picks the high nibble on odd (x ^ y) and keeps a nibble.
uint8_t dithered(const VororFx* sfx, uint8_t c, uint32_t parity) {
  if ((sfx->por & 0x02) == 0 || depth_of(sfx) == 3) return c;
  // For example, c = 0x5A gives 0x05 on odd parity and 0x0A on even parity.
  if (parity & 1) c = static_cast<uint8_t>(c >> 4);
  return c & 0x0F;
}

inline void advance_r1(VororFx* sfx) {
  GsuRegister& r1 = sfx->regs[1];
  r1.value = static_cast<uint16_t>(r1.value + 1);
  r1.written = 1;
}

inline void set_rpix_result(VororFx* sfx, uint16_t result) {
  GsuRegister& d = sfx->regs[sfx->dreg & 15];
  d.value = result;
  d.written = 1;
  // Only S and Z are rebuilt from the 16-bit result; every other SFR bit is kept.
  sfx->sfr &= static_cast<uint16_t>(~(gsu_sfr_s | gsu_sfr_z));
  if (result & 0x8000) sfx->sfr |= gsu_sfr_s;
  if (result == 0) sfx->sfr |= gsu_sfr_z;
}

// The cached row moves on: the secondary goes to RAM and the primary takes its place.
void retire_primary(VororFx* sfx) {
  // The secondary must be written out before it is overwritten, or its pixels would be lost.
  vororfx_plot_flush(sfx, &sfx->secondary);
  sfx->secondary = sfx->primary;
  sfx->primary.mask = 0;
}

// PLOT and RPIX of a running widescreen replay: the pixel grid is the output
// buffers, addressed by the full R1 and R2.
void replay_plot(VororFx* sfx) {
  const uint32_t x = sfx->regs[1].value;
  const uint32_t y = sfx->regs[2].value;
  uint8_t c = sfx->colr;
  if (!transparent(sfx, c)) {
    // Parity is taken from x less the margin, so the dither pattern lines up with that column.
    c = dithered(sfx, c, (x - sfx->replay_margin) ^ y);
    // A pixel outside the buffers is dropped, but R1 still advances.
    if (x < sfx->replay_width && y < sfx->replay_rows) {
      const uint32_t at = y * sfx->replay_width + x;
      sfx->replay_colour[at] = c;
      sfx->replay_drawn[at] = c != 0 ? 1 : 0;
    }
  }
  advance_r1(sfx);
}

void replay_rpix(VororFx* sfx) {
  const uint32_t x = sfx->regs[1].value;
  const uint32_t y = sfx->regs[2].value;
  uint16_t result = 0;
  // A read outside the buffers gives 0.
  if (x < sfx->replay_width && y < sfx->replay_rows) result = sfx->replay_colour[y * sfx->replay_width + x];
  set_rpix_result(sfx, result);
}

}  // namespace

uint32_t vororfx_plot_address(const VororFx* sfx, uint8_t x, uint8_t y) {
  // h takes SCMR bit 2 as its bit 0 and SCMR bit 5 as its bit 1.
  const uint32_t h = ((sfx->scmr >> 2) & 1) | (((sfx->scmr >> 5) & 1) << 1);
  uint32_t c;
  if ((sfx->por & 0x10) || h == 3) {
    // For example, x = 0x88 and y = 0x10 give 0x100 + 0x20 + 1 = 0x121.
    c = ((y & 0x80u) << 2) + ((x & 0x80u) << 1) + ((y & 0x78u) << 1) + ((x >> 3) & 0x0Fu);
  } else {
    static constexpr uint32_t kColumnHeight[3] = {16, 20, 24};
    // Tiles are numbered down each 8-pixel column. For example, x = 16, y = 40 and h = 1 give 2 *
    // 20 + 5 = 45.
    c = (x >> 3) * kColumnHeight[h] + (y >> 3);
  }
  // SCBR counts 1 KiB units, each tile takes planes * 8 bytes, and pixel row y & 7 lies 2 bytes
  // further per row.
  return 0x700000u + uint32_t{sfx->scbr} * 1024u + c * planes_of(sfx) * 8u + (y & 7u) * 2u;
}

void vororfx_plot_flush(VororFx* sfx, PlotCache* cache) {
  if (cache->mask == 0) return;
  // The key splits back into column (key & 31) * 8 and row key >> 5.
  const uint32_t base = vororfx_plot_address(sfx, static_cast<uint8_t>((cache->key & 31) * 8),
                                             static_cast<uint8_t>(cache->key >> 5));
  const uint32_t planes = planes_of(sfx);
  for (uint32_t k = 0; k < planes; ++k) {
    uint8_t b = 0;
    // Cached pixel i becomes bit i of the plane byte, so the leftmost pixel lands in bit 7.
    for (uint32_t i = 0; i < 8; ++i) b = static_cast<uint8_t>(b | (((cache->pixels[i] >> k) & 1) << i));
    const uint32_t a = base + plane_offset(k);
    // A partly filled row costs an extra read, so that only the masked bits replace the bytes
    // already in RAM.
    if (cache->mask != 0xFF) {
      vororfx_tick(sfx, memory_cost(sfx));
      const uint8_t old = vororfx_bus_read(sfx, a);
      b = static_cast<uint8_t>((old & ~cache->mask) | (b & cache->mask));
    }
    vororfx_tick(sfx, memory_cost(sfx));
    // Time is charged even when the byte falls outside banks $70 and $71 and so is not stored.
    if (in_ram_banks(a) && sfx->ram != nullptr) sfx->ram[a & sfx->ram_mask] = b;
  }
  cache->mask = 0;
}

void vororfx_plot(VororFx* sfx) {
  if (sfx->replay_running) {
    replay_plot(sfx);
    return;
  }
  const uint8_t x = static_cast<uint8_t>(sfx->regs[1].value);
  const uint8_t y = static_cast<uint8_t>(sfx->regs[2].value);
  uint8_t c = sfx->colr;
  if (!transparent(sfx, c)) {
    c = dithered(sfx, c, x ^ y);
    // x >> 3 is at most 31, so it fills the low 5 bits and y takes the bits above.
    const uint16_t key = static_cast<uint16_t>((x >> 3) + (y << 5));
    if (key != sfx->primary.key) {
      retire_primary(sfx);
      sfx->primary.key = key;
    }
    const uint32_t i = 7 - (x & 7u);
    sfx->primary.pixels[i] = c;
    sfx->primary.mask = static_cast<uint8_t>(sfx->primary.mask | (1u << i));
    // A full row is retired at once, so its later flush needs no read.
    if (sfx->primary.mask == 0xFF) retire_primary(sfx);
  }
  advance_r1(sfx);
}

void vororfx_rpix(VororFx* sfx) {
  if (sfx->replay_running) {
    replay_rpix(sfx);
    return;
  }
  // The secondary is flushed first and the primary second, so that when both hold the same row,
  // the newer pixels are the ones left in RAM.
  vororfx_plot_flush(sfx, &sfx->secondary);
  vororfx_plot_flush(sfx, &sfx->primary);
  const uint8_t x = static_cast<uint8_t>(sfx->regs[1].value);
  const uint8_t y = static_cast<uint8_t>(sfx->regs[2].value);
  const uint32_t base = vororfx_plot_address(sfx, x, y);
  const uint32_t bit = 7 - (x & 7u);
  const uint32_t planes = planes_of(sfx);
  uint16_t result = 0;
  for (uint32_t k = 0; k < planes; ++k) {
    vororfx_tick(sfx, memory_cost(sfx));
    const uint8_t byte = vororfx_bus_read(sfx, base + plane_offset(k));
    // Bit k of the result is the pixel's bit in plane k.
    result = static_cast<uint16_t>(result | (((byte >> bit) & 1u) << k));
  }
  set_rpix_result(sfx, result);
}

void vororfx_set_colour(VororFx* sfx, uint8_t value) {
  // POR bit 2 takes the value's high nibble and bit 3 takes its low nibble; in both cases the high
  // nibble of colr is kept.
  if (sfx->por & 0x04) {
    sfx->colr = static_cast<uint8_t>((sfx->colr & 0xF0) | (value >> 4));
  } else if (sfx->por & 0x08) {
    sfx->colr = static_cast<uint8_t>((sfx->colr & 0xF0) | (value & 0x0F));
  } else {
    sfx->colr = value;
  }
}
