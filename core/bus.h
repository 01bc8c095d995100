#pragma once
// The 24-bit memory bus: the one path from recompiled and interpreted code
// to work RAM, the I/O registers, the cartridge windows, save RAM and ROM.

#include <cstdint>

#include "core/cpu_state.h"

uint8_t bus_read8(CpuState* c, uint8_t bank, uint16_t addr);
uint16_t bus_read16(CpuState* c, uint8_t bank, uint16_t addr);
void bus_write8(CpuState* c, uint8_t bank, uint16_t addr, uint8_t value);
void bus_write16(CpuState* c, uint8_t bank, uint16_t addr, uint16_t value);
