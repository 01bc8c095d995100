// One step of the 65816 interpreter over the owner's callbacks: interrupt
// entry or one instruction (the instructions themselves: interp_cpu_exec.h).

#include "cpu65816/interp_cpu.h"
#include "cpu65816/interp_cpu_exec.h"

namespace {

// Every access through the InterpCpu's callbacks; the 16-bit ones offered to
// read16 / write16 first when the owner installed them.
struct CallbackMem {
  using Cx = interp_exec::ExecCx;

  INTERP_INLINE static void begin(Cx&) {}
  INTERP_INLINE static void end(Cx&) {}
  INTERP_INLINE static void flush(Cx&) {}
  INTERP_INLINE static void resume(Cx&) {}

  INTERP_INLINE static uint8_t read8(Cx& c, uint32_t a) { return c->read8(c->user, a); }

  INTERP_INLINE static void write8(Cx& c, uint32_t a, uint8_t v) { c->write8(c->user, a, v); }

  INTERP_INLINE static uint8_t fetch_opcode(Cx& c, uint32_t pc24) { return c->read8(c->user, pc24); }

  INTERP_INLINE static uint16_t read_word(Cx& c, uint32_t lo, uint32_t hi) {
    if (c->read16 != nullptr) {
      uint16_t v = 0;
      if (c->read16(c->user, lo, hi, &v)) return v;
    }
    const uint8_t l = read8(c, lo);
    const uint8_t h = read8(c, hi);
    return static_cast<uint16_t>(l | (h << 8));
  }

  INTERP_INLINE static void write_word(Cx& c, uint32_t lo, uint32_t hi, uint16_t v) {
    if (c->write16 != nullptr && c->write16(c->user, lo, hi, v, false)) return;
    write8(c, lo, static_cast<uint8_t>(v));
    write8(c, hi, static_cast<uint8_t>(v >> 8));
  }

  INTERP_INLINE static void write_word_rmw(Cx& c, uint32_t lo, uint32_t hi, uint16_t v) {
    if (c->write16 != nullptr && c->write16(c->user, lo, hi, v, true)) return;
    write8(c, hi, static_cast<uint8_t>(v >> 8));
    write8(c, lo, static_cast<uint8_t>(v));
  }
};

}  // namespace

uint32_t interp_cpu_step(InterpCpu* cpu) { return interp_exec::Exec<CallbackMem>::step(cpu); }
