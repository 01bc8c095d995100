// The mode-7 layer: BG1 as an affine-transformed 1024 x 1024 map of 128 x 128
// tiles, with screen flips, the outside area and horizontal mosaic.

#include "ppu/ppu.h"
#include "ppu/ppu_bg_common.h"

namespace {

// Keeps the low 13 bits and sign-extends bit 12, so 0x1FFF gives -1 and 0x0FFF gives 4095.
int32_t sign13(uint16_t v) { return static_cast<int32_t>((v & 0x1FFF) ^ 0x1000) - 0x1000; }

// Bit 13 sets the sign: the low 10 bits, with all higher bits set when it is set; -1100 becomes
// -76 and 2000 becomes 976.
int32_t clip10(int32_t v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

// Colour at map point (X, Y) in 1/256 pixels; 0 when transparent.
int mode7_colour(const Ppu* p, int32_t X, int32_t Y) {
  int tile;
  // The 1024-pixel map spans 0 to 0x3FFFF in 1/256 pixels, so OR-ing X and Y as unsigned catches
  // any negative or too-large coordinate; without bit 7 they wrap instead.
  if ((p->M7SEL & 0x80) && static_cast<uint32_t>(X | Y) > 0x3FFFF) {
    if (!(p->M7SEL & 0x40)) return 0;
    tile = 0;
  } else {
    tile = p->vram[((Y >> 11) & 127) * 128 + ((X >> 11) & 127)] & 0xFF;
  }
  // Each tile takes 64 words whose high bytes hold its pixels; a pixel of 0 reads as transparent.
  return p->vram[tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)] >> 8;
}

}  // namespace

void bg_draw_mode7(Ppu* p, uint16_t* buf, int line, int screen) {
  if (!bg_layer_on(p, screen, 0)) return;
  const WindowSpans ws = bg_layer_spans(p, screen, 0, line);
  const int32_t cx = sign13(p->M7X);
  const int32_t cy = sign13(p->M7Y);
  const int32_t h = clip10(sign13(p->M7HOFS) - cx);
  const int32_t v = clip10(sign13(p->M7VOFS) - cy);
  const bool mosaic = (p->MOSAIC & 1) != 0;
  int32_t y = mosaic ? p->mosaic_table[line & 0xFF] : line;
  if (p->M7SEL & 2) y = 255 - y;
  const int32_t a = p->M7A, b = p->M7B, c = p->M7C, d = p->M7D;
  constexpr int32_t kMask = ~63;
  // Position of screen column 0 in 1/256 pixels: the matrix applied to the offset from the centre
  // and to the line, each product with its low 6 bits cleared, plus the centre.
  const int32_t x_start = ((a * h) & kMask) + ((b * v) & kMask) + ((b * y) & kMask) + cx * 256;
  const int32_t y_start = ((c * h) & kMask) + ((d * v) & kMask) + ((d * y) & kMask) + cy * 256;
  const bool hflip = (p->M7SEL & 1) != 0;
  const int size = bg_mosaic_size(p);
  uint16_t* const out = buf + kPpuLineOrigin;
  for (int s = 0; s < ws.count; ++s) {
    if ((ws.inside >> s) & 1) continue;
    const int x0 = ws.bounds[s];
    const int x1 = ws.bounds[s + 1];
    // Under a horizontal flip the walk starts at column 255 - x0 and steps backwards.
    const int col = hflip ? 255 - x0 : x0;
    int32_t X = x_start + a * col;
    int32_t Y = y_start + c * col;
    const int32_t dx = hflip ? -a : a;
    const int32_t dy = hflip ? -c : c;
    if (mosaic) {
      // The first run may be cut short by the mosaic grid; one sample fills each run, then X and Y
      // skip its whole length.
      int run = bg_mosaic_first_run(p, x0, size);
      int x = x0;
      while (x < x1) {
        const int len = run < x1 - x ? run : x1 - x;
        const int colour = mode7_colour(p, X, Y);
        if (colour != 0) {
          for (int k = 0; k < len; ++k) out[x + k] = static_cast<uint16_t>(0x5000 + colour);
        }
        X += dx * len;
        Y += dy * len;
        x += len;
        run = size;
      }
    } else {
      for (int x = x0; x < x1; ++x) {
        const int colour = mode7_colour(p, X, Y);
        if (colour != 0) out[x] = static_cast<uint16_t>(0x5000 + colour);
        X += dx;
        Y += dy;
      }
    }
  }
}
