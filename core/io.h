#pragma once
// I/O register dispatch and APU port timing.

#include <cstdint>

// Bit 0 of the last $420D write: fast ROM timing for banks $80-$FF.
extern uint8_t memsel_fast;
