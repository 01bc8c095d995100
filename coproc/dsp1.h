#pragma once
// DSP-1 coprocessor of cartridge board types 5 (LoROM) and 6 (HiROM): a
// uPD7725 whose data register ($6000-$6FFF) and status register ($7000-$7FFF)
// the S-CPU reads and writes.
//
// For now no firmware runs and no command is answered: the chip sits in the
// firmware-free mode's reset state (8-bit data register, requesting a
// transfer), the data register reads 0 and writes are ignored.

#include <cstdint>

struct Dsp1 {
  // Data register shared with the host.
  uint16_t dr;
  // Status register bits (0 or 1).
  uint8_t p0, p1, ei, serial_in_bit, serial_out_bit, drc, dma, drs, usf0, usf1, rqm;
  uint32_t firmware_loaded;
  // 1 when no firmware was found (firmware-free mode).
  uint32_t hle_mode;
  uint64_t last_master;
};

// A new, reset record, or null when the allocation fails.
Dsp1* dsp1_create();
// Looks for a firmware file (`path` or null gives a directory hint); returns 1
// when one was loaded, else 0 with the firmware-free mode selected.
int dsp1_load_firmware(Dsp1* dsp, const char* path);
void dsp1_reset(Dsp1* dsp);
// Runs the chip up to master-clock time `now`.
void dsp1_sync(Dsp1* dsp, uint64_t now);
// select 0: the data register byte; select 1: the status register's high byte. Null reads 0.
uint8_t dsp1_read(Dsp1* dsp, uint8_t select);
// select 0 writes the data register; status writes (select 1) are ignored.
void dsp1_write(Dsp1* dsp, uint8_t select, uint8_t value);
// The 16-bit status word built from the status bits.
uint16_t upd7725_status_word(const Dsp1* dsp);
