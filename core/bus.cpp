// Work RAM only for now; the I/O, cartridge and ROM routes arrive with the
// machine record.
#include "core/bus.h"

namespace {

uint8_t* wram_byte(CpuState* c, uint8_t bank, uint16_t addr) {
  if (c->wram == nullptr) return nullptr;
  if (bank == 0x7E || bank == 0x7F) return c->wram + ((bank & 1u) << 16) + addr;
  if ((bank & 0x40) == 0 && addr < 0x2000) return c->wram + addr;
  return nullptr;
}

}  // namespace

uint8_t bus_read8(CpuState* c, uint8_t bank, uint16_t addr) {
  uint8_t* p = wram_byte(c, bank, addr);
  if (p != nullptr) c->open_bus = *p;
  return c->open_bus;
}

uint16_t bus_read16(CpuState* c, uint8_t bank, uint16_t addr) {
  const uint8_t lo = bus_read8(c, bank, addr);
  const uint8_t hi = bus_read8(c, bank, static_cast<uint16_t>(addr + 1));
  return static_cast<uint16_t>(lo | (hi << 8));
}

void bus_write8(CpuState* c, uint8_t bank, uint16_t addr, uint8_t value) {
  c->open_bus = value;
  uint8_t* p = wram_byte(c, bank, addr);
  if (p != nullptr) *p = value;
}

void bus_write16(CpuState* c, uint8_t bank, uint16_t addr, uint16_t value) {
  bus_write8(c, bank, addr, static_cast<uint8_t>(value));
  bus_write8(c, bank, static_cast<uint16_t>(addr + 1), static_cast<uint8_t>(value >> 8));
}
