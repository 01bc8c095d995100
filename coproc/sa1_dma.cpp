// SA-1 DMA: normal transfers between ROM, BW-RAM and I-RAM, and character conversion types 1 and 2.
#include <cstdint>

#include "coproc/sa1.h"

namespace {

// Bit k of each of the eight pixels, gathered into one planar byte whose bit 7
// is pixel 0 (the leftmost).
inline uint8_t plane_byte(const uint8_t* pixels, uint32_t k) {
  uint8_t byte = 0;
  // For k = 1 and pixels[0] = 2, bit 1 of pixel 0 is set, so bit 7 of the result is set; pixel 7
  // always lands in bit 0.
  for (uint32_t x = 0; x < 8; ++x) byte = static_cast<uint8_t>(byte | (((pixels[x] >> k) & 1) << (7 - x)));
  return byte;
}

// Position of row y of plane k inside a character of the console's planar
// format: planes in pairs, rows of each pair interleaved.
inline uint32_t plane_row_offset(uint32_t k, uint32_t y) { return (k & 6) * 8 + y * 2 + (k & 1); }

// Reads one source byte of a normal transfer as dcnt_source selects: 0 is ROM through the banked
// ROM read, with the bank taken from bits 16-23; 1 is BW-RAM; 2 is I-RAM, wrapped to 2 KiB; 3,
// like a missing ROM or BW-RAM, gives last_data.
uint8_t read_dma_source(Sa1* sa1, uint32_t s) {
  switch (sa1->dcnt_source) {
    case 0:
      return sa1_rom_read(sa1, static_cast<uint8_t>(s >> 16), static_cast<uint16_t>(s), sa1->last_data);
    case 1:
      return sa1_bwram_read(sa1, s, sa1->last_data);
    case 2:
      return sa1->iram[s & 0x7FF];
    default:
      return sa1->last_data;
  }
}

}  // namespace

// Writes of the destination address's middle and top bytes are what start work, so the source,
// count and control registers must already be set by then.
void sa1_write_dma_register(Sa1* sa1, uint16_t addr, uint8_t value) {
  switch (addr) {
    case 0x2231: {
      const uint8_t depth = value & 3;
      const uint8_t size = (value >> 2) & 7;
      // Depth 3 and sizes 6 and 7 are clamped, so a value of 0x1F gives depth 2 and size 5; the
      // conversion shifts 8 and 64 right by the depth and 1 left by the size.
      sa1->cdma_depth = depth > 2 ? 2 : depth;
      sa1->cdma_size = size > 5 ? 5 : size;
      sa1->cdma_end = (value >> 7) & 1;
      // Bit 7 both sets cdma_end and ends a type-1 conversion that is running.
      if (value & 0x80) sa1->cc1_active = 0;
      return;
    }
    case 0x2232: sa1->sda = (sa1->sda & 0xFFFF00u) | value; return;
    case 0x2233: sa1->sda = (sa1->sda & 0xFF00FFu) | (static_cast<uint32_t>(value) << 8); return;
    case 0x2234: sa1->sda = (sa1->sda & 0x00FFFFu) | (static_cast<uint32_t>(value) << 16); return;
    case 0x2235: sa1->dda = (sa1->dda & 0xFFFF00u) | value; return;
    case 0x2236:
      sa1->dda = (sa1->dda & 0xFF00FFu) | (static_cast<uint32_t>(value) << 8);
      if (!sa1->dcnt_enable) return;
      // An I-RAM destination starts on this byte; a BW-RAM destination waits for the top byte in
      // the next case.
      if (!sa1->dcnt_cc && !sa1->dcnt_to_bwram) {
        sa1_dma_run(sa1);
      } else if (sa1->dcnt_cc && sa1->dcnt_cc_type1) {
        // Type 1 only becomes active here; its bytes are then produced by sa1_char_conv1_read, one
        // read at a time.
        sa1->cc1_active = 1;
        sa1->sfr_chdma = 1;
      }
      return;
    case 0x2237:
      sa1->dda = (sa1->dda & 0x00FFFFu) | (static_cast<uint32_t>(value) << 16);
      // Type 2 is never started by an address write; writes to the bit registers drive it.
      if (sa1->dcnt_enable && !sa1->dcnt_cc && sa1->dcnt_to_bwram) sa1_dma_run(sa1);
      return;
    default:
      return;
  }
}

void sa1_dma_run(Sa1* sa1) {
  // A count of 0 means 65536 bytes.
  const uint32_t n = sa1->dtc != 0 ? sa1->dtc : 65536u;
  // ROM to I-RAM costs one wait cycle a byte and every other pairing two, so 16 bytes from BW-RAM
  // to I-RAM add 32.
  const uint32_t cost = (sa1->dcnt_source == 0 && !sa1->dcnt_to_bwram) ? 1 : 2;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = sa1->sda;
    // Both addresses are 24-bit and wrap, so 0xFFFFFF is followed by 0.
    sa1->sda = (sa1->sda + 1) & 0xFFFFFF;
    const uint8_t value = read_dma_source(sa1, s);
    if (sa1->dcnt_to_bwram)
      sa1_bwram_write(sa1, sa1->dda, value);
    else
      sa1->iram[sa1->dda & 0x7FF] = value;
    sa1->wait_cycles += cost;
    sa1->dda = (sa1->dda + 1) & 0xFFFFFF;
  }
  // Afterwards dtc is 0, so a new transfer needs a new count.
  sa1->dtc = 0;
  sa1->cfr_dma = 1;
}

// Only a read at the start of a character (j = 0) converts that whole character from the bitmap at
// sda into planar form at dda in I-RAM; other reads return bytes of that buffer, so each character
// must be read starting from its first byte.
uint8_t sa1_char_conv1_read(Sa1* sa1, uint32_t offset) {
  const uint32_t d = sa1->cdma_depth;
  // Depths 0, 1 and 2 give 8, 4 and 2 planes and 64, 32 and 16 bytes a character.
  const uint32_t p = 8u >> d;   // bits a pixel = planes
  const uint32_t q = 64u >> d;  // bytes a character
  const uint32_t j = offset & (q - 1);
  if (j == 0) {
    // A new character starts: convert it whole into the I-RAM buffer.
    const uint32_t size = sa1->cdma_size;
    const uint32_t w = 1u << size;               // characters a bitmap row
    const uint32_t line_bytes = (8u << size) >> d;  // bytes a bitmap line
    const bool has_bwram = sa1->bwram != nullptr && sa1->bwram_size != 0;
    const uint32_t rel = has_bwram ? (offset - sa1->sda) % sa1->bwram_size : 0;
    // rel >> (6 - d) is rel / q, the character index: with size 1 and depth 1, rel 96 gives t 3,
    // so column 1 and row 1.
    const uint32_t t = rel >> (6 - d);
    const uint32_t column = t & (w - 1);
    const uint32_t row = t >> size;
    // Each character spans p bytes of a bitmap line and each character row eight lines, so that
    // example starts at sda + 4 + 8 * 8 = sda + 68.
    uint32_t src = sa1->sda + column * p + row * line_bytes * 8;
    const uint64_t pixel_mask = p == 8 ? 0xFF : (uint64_t{1} << p) - 1;
    for (uint32_t y = 0; y < 8; ++y) {
      uint64_t bits = 0;
      for (uint32_t i = 0; i < p; ++i)
        bits |= static_cast<uint64_t>(sa1_bwram_read(sa1, src + i, sa1->last_data)) << (8 * i);
      src += line_bytes;
      uint8_t pixels[8];
      // Pixels are packed from the low bits up: with p = 4, a first byte of 0x21 gives pixel 0 = 1
      // and pixel 1 = 2.
      for (uint32_t x = 0; x < 8; ++x) pixels[x] = static_cast<uint8_t>((bits >> (x * p)) & pixel_mask);
      for (uint32_t k = 0; k < p; ++k)
        sa1->iram[(sa1->dda + plane_row_offset(k, y)) & 0x7FF] = plane_byte(pixels, k);
    }
  }
  return sa1->iram[(sa1->dda + j) & 0x7FF];
}

// Converts one eight-pixel line from brf into a two-character I-RAM buffer at dda rounded down to
// 2q bytes. Bit 0 of brf_line picks the half of brf, bit 3 the character and bits 0-2 the row;
// with depth 1 and brf_line 9, pixels come from brf[8..15] and the four planes go to base, base +
// 1, base + 16 and base + 17, where base is that rounded dda + 32 + 2.
void sa1_char_conv2_line(Sa1* sa1) {
  const uint32_t d = sa1->cdma_depth;
  const uint32_t p = 8u >> d;
  const uint32_t q = 64u >> d;
  const uint8_t* pixels = &sa1->brf[(sa1->brf_line & 1) * 8];
  const uint32_t base = (sa1->dda & ~(2 * q - 1)) + (sa1->brf_line & 8u) * p + (sa1->brf_line & 7u) * 2;
  for (uint32_t k = 0; k < p; ++k)
    sa1->iram[(base + (k & 1) + (k & 6) * 8) & 0x7FF] = plane_byte(pixels, k);
  // The count wraps after 16 lines, so the same two-character buffer is reused.
  sa1->brf_line = static_cast<uint8_t>((sa1->brf_line + 1) & 15);
}
