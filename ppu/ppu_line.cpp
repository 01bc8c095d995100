// Per-line entry of the renderer.

#include "ppu/ppu.h"

void ppu_run_line(Ppu* p, int line) {
  if (line == 0) {
    p->mosaic_restart = 1;
    p->time_over = 0;
    p->range_over = 0;
    p->interlace_field ^= 1;
  }
}
