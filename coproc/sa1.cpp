// The SA-1 coprocessor, held in reset: creation and its S-CPU window.
#include "coproc/sa1.h"

#include <cstdlib>
#include <cstring>

#include "coproc/coprocessor.h"

Sa1* sa1_create(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size) {
  Sa1* sa1 = static_cast<Sa1*>(std::calloc(1, sizeof(Sa1)));
  if (sa1 == nullptr) return nullptr;
  sa1->rom = rom;
  sa1->rom_size = rom_size;
  sa1->bwram = bwram;
  sa1->bwram_size = bwram_size;
  sa1_reset(sa1);
  return sa1;
}

void sa1_destroy(Sa1* sa1) {
  if (sa1 == nullptr) return;
  coprocessor_free(sa1->cpu);
  std::free(sa1);
}

void sa1_reset(Sa1* sa1) {
  if (sa1 == nullptr) return;
  std::memset(sa1->iram, 0, sizeof sa1->iram);
  sa1->sie_irq = sa1->sie_chdma = sa1->sfr_irq = sa1->sfr_chdma = 0;
  sa1->clock = 0;
  sa1->snes_address = 0;
  sa1->ccnt_reset = 1;
  sa1->last_data = 0xFF;
}

void sa1_note_snes_address(Sa1* sa1, uint32_t address) {
  if (sa1 == nullptr) return;
  sa1->snes_address = address & 0xFFFFFF;
}

void sa1_run_until(Sa1* sa1, uint64_t time) {
  if (sa1 == nullptr) return;
  if (sa1->clock < time) sa1->clock = time;  // held in reset: time passes, nothing runs
}

uint8_t sa1_snes_read(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t open_bus) { return open_bus; }

void sa1_snes_write(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t value) {}

uint8_t* sa1_host_pointer(Sa1* sa1, uint8_t bank, uint16_t addr) { return nullptr; }

bool sa1_irq_line(const Sa1* sa1) {
  if (sa1 == nullptr) return false;
  return (sa1->sie_irq && sa1->sfr_irq) || (sa1->sie_chdma && sa1->sfr_chdma);
}
