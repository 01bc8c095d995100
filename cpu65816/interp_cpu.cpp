// Life cycle of an InterpCpu record, its status byte, and the pc of the
// opcode fetched last.

#include "cpu65816/interp_cpu.h"

#include <cstdlib>

// Creates and resets interpreter records, converts flags to and from the packed status byte, and
// holds the process-wide pc of the last fetched opcode; interp_cpu_set_flags applies the width
// rules after each status load.
uint32_t interp_last_pc = 0;

InterpCpu* interp_cpu_create(void* user, InterpRead8 read8, InterpWrite8 write8) {
  // calloc zeroes every field, so the 16-bit hooks start null and the registers, requests and
  // cycle count start at 0.
  auto* cpu = static_cast<InterpCpu*>(std::calloc(1, sizeof(InterpCpu)));
  if (cpu == nullptr) return nullptr;
  cpu->user = user;
  cpu->read8 = read8;
  cpu->write8 = write8;
  cpu->brk_noop = 1;
  return cpu;
}

void interp_cpu_reset(InterpCpu* cpu) {
  cpu->A = 0;
  cpu->X = 0;
  cpu->Y = 0;
  cpu->D = 0;
  cpu->PB = 0;
  cpu->DB = 0;
  cpu->SP = 0x0100;
  cpu->C = 0;
  cpu->Z = 0;
  cpu->V = 0;
  cpu->N = 0;
  cpu->Df = 0;
  cpu->I = 1;
  cpu->Xf = 1;
  cpu->M = 1;
  cpu->E = 1;
  cpu->irq_wanted = 0;
  cpu->nmi_wanted = 0;
  cpu->waiting = 0;
  cpu->stopped = 0;
  cpu->cycles = 0;
  // The reset vector is read through the owner's read8, low byte then high, only after all other
  // state is reset.
  const uint8_t lo = cpu->read8(cpu->user, 0x00FFFC);
  const uint8_t hi = cpu->read8(cpu->user, 0x00FFFD);
  cpu->PC = static_cast<uint16_t>(lo | (hi << 8));
}

void interp_cpu_set_brk_noop(InterpCpu* cpu, uint8_t flag) {
  if (cpu == nullptr) return;
  cpu->brk_noop = flag ? 1 : 0;
}

uint8_t interp_cpu_pack_p(const InterpCpu* cpu) {
  return static_cast<uint8_t>((cpu->N ? 0x80 : 0) | (cpu->V ? 0x40 : 0) | (cpu->M ? 0x20 : 0) |
                              (cpu->Xf ? 0x10 : 0) | (cpu->Df ? 0x08 : 0) | (cpu->I ? 0x04 : 0) |
                              (cpu->Z ? 0x02 : 0) | (cpu->C ? 0x01 : 0));
}

void interp_cpu_set_flags(InterpCpu* cpu, uint8_t p) {
  cpu->N = (p >> 7) & 1;
  cpu->V = (p >> 6) & 1;
  cpu->M = (p >> 5) & 1;
  cpu->Xf = (p >> 4) & 1;
  cpu->Df = (p >> 3) & 1;
  cpu->I = (p >> 2) & 1;
  cpu->Z = (p >> 1) & 1;
  cpu->C = p & 1;
  // This runs before the Xf test, so emulation's forced Xf also clears the high bytes of X and Y;
  // SP $1FF0 becomes $01F0.
  if (cpu->E) {
    cpu->M = 1;
    cpu->Xf = 1;
    cpu->SP = static_cast<uint16_t>(0x0100 | (cpu->SP & 0xFF));
  }
  if (cpu->Xf) {
    cpu->X &= 0x00FF;
    cpu->Y &= 0x00FF;
  }
}
