// The shared 65816 register state: power-on, the packed status byte, and
// the marks of what runs on the CPU.
#include "core/cpu_state.h"

CpuState cpu;
const char* current_routine_name = "(none)";

void cpu_power_on(CpuState* c, uint8_t* wram) {
  *c = CpuState{};
  c->S = 0x01FF;
  c->M = 1;
  c->Xf = 1;
  c->E = 1;
  c->I = 1;
  c->P = 0x34;
  c->wram = wram;
}

void cpu_pack_p(CpuState* c) {
  c->P = static_cast<uint8_t>((c->N ? 0x80 : 0) | (c->V ? 0x40 : 0) | (c->M ? 0x20 : 0) |
                              (c->Xf ? 0x10 : 0) | (c->Df ? 0x08 : 0) | (c->I ? 0x04 : 0) |
                              (c->Z ? 0x02 : 0) | (c->C ? 0x01 : 0));
}

// With the index flag set, the high bytes of X and Y are cleared, since 8-bit index registers keep
// none.
void cpu_unpack_p(CpuState* c) {
  const uint8_t p = c->P;
  c->N = (p >> 7) & 1;
  c->V = (p >> 6) & 1;
  c->M = (p >> 5) & 1;
  c->Xf = (p >> 4) & 1;
  c->Df = (p >> 3) & 1;
  c->I = (p >> 2) & 1;
  c->Z = (p >> 1) & 1;
  c->C = p & 1;
  if (c->Xf) {
    c->X &= 0x00FF;
    c->Y &= 0x00FF;
  }
}

void cpu_set_a(CpuState* c, uint16_t value) {
  if (c->M)
    c->A = static_cast<uint16_t>((c->A & 0xFF00) | (value & 0x00FF));
  else
    c->A = value;
}
