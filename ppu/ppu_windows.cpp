// Window spans of one layer on a line: where windows 1 and 2 cut the line,
// and which of the resulting spans lie inside. Two windows are joined by OR.

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"

namespace {

// Keeps the bounds ascending and drops duplicates; 0 and 256 plus at most four window edges cannot
// fill the array of 8.
void insert_bound(int16_t* b, int& count, int v) {
  for (int i = 0; i < count; ++i) {
    if (b[i] == v) return;
    if (b[i] > v) {
      for (int j = count; j > i; --j) b[j] = b[j - 1];
      b[i] = static_cast<int16_t>(v);
      ++count;
      return;
    }
  }
  b[count++] = static_cast<int16_t>(v);
}

// A span is marked when it lies wholly in [lo, hi); no span straddles an edge, because both edges
// were inserted as bounds.
uint8_t window_mask(const int16_t* b, int spans, bool part, int lo, int hi) {
  uint8_t m = 0;
  if (!part) return 0;
  for (int i = 0; i < spans; ++i) {
    if (b[i] >= lo && b[i + 1] <= hi) m |= static_cast<uint8_t>(1u << i);
  }
  return m;
}

}  // namespace

WindowSpans ppu_window_spans(const Ppu* p, int layer, int line) {
  (void)line;
  // Bit 1 enables window 1 and bit 3 window 2; bits 0 and 2 invert them, but only together with
  // the enable bit.
  const unsigned n = (p->window_select >> (4 * layer)) & 0xF;
  WindowSpans ws{};
  int count = 2;
  ws.bounds[0] = 0;
  ws.bounds[1] = 256;
  // Right edges are inclusive, so one is added; a left edge past the right edge leaves that window
  // off.
  const int l1 = p->WH[0], r1 = p->WH[1] + 1;
  const int l2 = p->WH[2], r2 = p->WH[3] + 1;
  const bool w1 = (n & 2) && l1 < r1;
  const bool w2 = (n & 8) && l2 < r2;
  if (w1) {
    if (l1 > 0) insert_bound(ws.bounds, count, l1);
    if (r1 < 256) insert_bound(ws.bounds, count, r1);
  }
  if (w2) {
    insert_bound(ws.bounds, count, l2);
    insert_bound(ws.bounds, count, r2);
  }
  const int spans = count - 1;
  uint8_t m1 = window_mask(ws.bounds, spans, w1, l1, r1);
  uint8_t m2 = window_mask(ws.bounds, spans, w2, l2, r2);
  if ((n & 3) == 3) m1 = static_cast<uint8_t>(~m1);
  if ((n & 0xC) == 0xC) m2 = static_cast<uint8_t>(~m2);
  ws.count = static_cast<uint8_t>(spans);
  ws.inside = m1 | m2;
  return ws;
}
