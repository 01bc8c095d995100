// Entry points of the wide-picture facilities. The picture is always
// 256 x 224: no extra columns are drawn, no widescreen background layer is
// enabled, and VRAM writes have no effect beyond VRAM.

#include "ppu/ppu.h"

void ppu_set_extra_columns(Ppu* ppu, int count) {
  int n = count < 0 ? 0 : count;
  if (n > 96) n = 96;
  ppu->extra_left_columns = static_cast<uint8_t>(n);
  ppu->extra_right_columns = static_cast<uint8_t>(n);
  ppu->alt_column_count = static_cast<uint8_t>(n);
}

bool wide_bg_layer_active(int layer) {
  (void)layer;
  return false;
}

void wide_bg_note_vram_write(uint16_t word_addr, uint16_t value) {
  (void)word_addr;
  (void)value;
}
