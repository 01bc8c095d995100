// The DSP-1 coprocessor: creation, firmware loading and its two registers.
#include "coproc/dsp1.h"

#include <cstdlib>

Dsp1* dsp1_create() {
  Dsp1* dsp = static_cast<Dsp1*>(std::calloc(1, sizeof(Dsp1)));
  if (dsp == nullptr) return nullptr;
  dsp1_reset(dsp);
  return dsp;
}

int dsp1_load_firmware(Dsp1* dsp, const char* path) {
  if (dsp == nullptr) return 0;
  dsp->firmware_loaded = 0;
  dsp->hle_mode = 1;
  dsp1_reset(dsp);
  return 0;
}

void dsp1_reset(Dsp1* dsp) {
  if (dsp == nullptr) return;
  dsp->dr = 0;
  dsp->p0 = dsp->p1 = dsp->ei = dsp->serial_in_bit = dsp->serial_out_bit = 0;
  dsp->drc = dsp->dma = dsp->drs = dsp->usf0 = dsp->usf1 = dsp->rqm = 0;
  dsp->last_master = 0;
  if (dsp->hle_mode) {
    dsp->drc = 1;
    dsp->drs = 0;
    dsp->rqm = 1;
  }
}

void dsp1_sync(Dsp1* dsp, uint64_t now) {
  if (dsp == nullptr) return;
  dsp->last_master = now;
}

uint16_t upd7725_status_word(const Dsp1* dsp) {
  return static_cast<uint16_t>(
      (dsp->p0 ? 0x0001 : 0) | (dsp->p1 ? 0x0002 : 0) | (dsp->ei ? 0x0080 : 0) |
      (dsp->serial_in_bit ? 0x0100 : 0) | (dsp->serial_out_bit ? 0x0200 : 0) |
      (dsp->drc ? 0x0400 : 0) | (dsp->dma ? 0x0800 : 0) | (dsp->drs && !dsp->drc ? 0x1000 : 0) |
      (dsp->usf0 ? 0x2000 : 0) | (dsp->usf1 ? 0x4000 : 0) | (dsp->rqm ? 0x8000 : 0));
}

uint8_t dsp1_read(Dsp1* dsp, uint8_t select) {
  if (dsp == nullptr) return 0;
  if (select != 0) return static_cast<uint8_t>(upd7725_status_word(dsp) >> 8);
  return 0;
}

void dsp1_write(Dsp1* dsp, uint8_t select, uint8_t value) {}
