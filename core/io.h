#pragma once
// I/O register dispatch for $2000-$5FFF of banks $00-$3F/$80-$BF, and the
// timing of the CPU's accesses to the APU ports $2140-$217F.

#include <cstdint>

struct Snes;

// The S-CPU side's register shadows and APU timing state, one record for
// the process (all zero at start).
struct IoState {
  // Bit 0 of the last $420D write: fast ROM timing for banks $80-$FF.
  uint8_t memsel_fast;
  // The last $420C value; the picture pass enables these HDMA channels.
  uint8_t hdma_enable_shadow;
  // 1 once frames run: APU port writes are stamped with their guest time and
  // queued, port reads first run the APU to that time. 0 selects the touch
  // timing mode.
  uint8_t guest_clock_mode;
  // Master clock of the last APU synchronisation (touch mode and the
  // interpreter's pending-cycle flush).
  uint64_t apu_last_sync_clock;
  // apu_touch_counter at the previous APU port access (touch mode).
  uint64_t apu_touch_prev;
};
extern IoState io_state;

uint8_t io_read(uint16_t addr, uint8_t open_bus);
void io_write(uint16_t addr, uint8_t value);
void io_write16(uint16_t addr, uint16_t value);

// APU time (SPC700 clocks) of a port access made now.
uint64_t apu_guest_time();
// CPU write of APU port (addr AND 3), as the DMA paths make it.
void apu_port_write(uint16_t addr, uint8_t value);
// Brings the APU up to date before a single-byte port read.
void apu_port_read_sync();
#if defined(TORNIK_TEST_SEAMS)
// Offers an S-CPU read of an APU port to the observer that tests install
// (apu_port_read_observe, seams/test_seams.h).
void apu_port_read_seam(uint16_t addr);
#endif
// Both bytes of a 16-bit read at addr of the I/O area; for the APU ports
// after a single synchronisation.
uint16_t apu_port_read16(uint16_t addr);
uint8_t apu_guest_clock_mode();
// Touch timing budget (only outside guest-clock mode).
void apu_touch_sync();
// Runs the whole APU cycles owed in the machine's accumulator (at most 10000).
void snes_run_apu(Snes* s);
