#pragma once
// The memory policy of the bridge's steps (cpu65816/interp_cpu_exec.h): what
// the hooks ibr_read8, ibr_write8, ibr_read16 and ibr_write16 do while an
// instruction is charged, with the accesses to work RAM and ROM made
// directly through the bus's page map. Those make exactly the hooks' and the
// bus's effects: the region's master cycles and one access charged, a write
// counted in bus_writes, the address noted for the cartridge, the value left
// as the CPU's open bus. Every other access goes to the hooks themselves
// (and marks the step, ibr_step.left_memory). Only for interp_bridge_run.

#include <cstdint>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "cpu65816/interp_cpu.h"
#include "cpu65816/interp_cpu_exec.h"
#include "interp/bridge_internal.h"

// Master cycles of an access to a page of work RAM or ROM: 6 for ROM at
// $80:8000-$BF:FFFF and in banks $C0-$FF while MEMSEL selects fast ROM, else
// 8 (the hooks' region table for those pages). A page never straddles $8000,
// so there is one count per page and MEMSEL setting.
struct BridgePageCycles {
  uint8_t by_memsel[2][bus_page_count];
};
constexpr BridgePageCycles bridge_make_page_cycles() {
  BridgePageCycles t{};
  for (uint32_t p = 0; p < bus_page_count; ++p) {
    const uint32_t a = p << bus_page_shift;
    const uint32_t fast = (a >> 23) & ((a >> 22) | (a >> 15)) & 1;
    t.by_memsel[0][p] = 8;
    t.by_memsel[1][p] = static_cast<uint8_t>(8 - 2 * fast);
  }
  return t;
}
inline constexpr BridgePageCycles bridge_page_cycles = bridge_make_page_cycles();

struct BridgeMem {
  // The step's context: what the direct accesses did since the hooks last
  // saw the machine, kept in the step's locals and handed over (flush) before
  // any hook runs and when the step ends, so that the hooks and the bridge
  // see exactly what byte-by-byte charging would have left.
  struct Cx : interp_exec::ExecCx {
    const BusPageMap* pages;     // ibr_step.pages
    const uint8_t* page_cycles;  // bridge_page_cycles for the current MEMSEL
    uint32_t charge;             // master cycles not yet added to ibr_charge
    uint32_t count;              // accesses not yet added to ibr_access_count
    uint32_t last;               // the last direct access's address and value,
    uint8_t bus;                 // not yet noted for the cartridge and open bus
    bool noted;                  // last and bus hold an access to note
  };

  // After a call out of the step: MEMSEL may have changed. The page map is
  // taken again too, so that nothing of the context lives across the call.
  INTERP_INLINE static void resume(Cx& c) {
    c.pages = ibr_step.pages;
    c.page_cycles = bridge_page_cycles.by_memsel[io_state.memsel_fast & 1];
  }

  // A write goes straight to work RAM only while no write tap and no work-RAM
  // watch hook is set.
  INTERP_INLINE static bool direct_writes() {
    return bus_state.bus_write_tap == nullptr && bus_state.bus_wram_watch_hook == nullptr;
  }

  INTERP_INLINE static void begin(Cx& c) {
    c.charge = 0;
    c.count = 0;
    c.last = 0;
    c.bus = 0;
    c.noted = false;
    resume(c);
  }

  // The direct accesses' effects added to the globals: the charge, the
  // count, and the last access noted for the cartridge and left on the bus.
  INTERP_INLINE static void add_to_globals(const BusPageMap* pages, uint32_t charge, uint32_t count, bool noted,
                                           uint32_t last, uint8_t bus, void* user) {
    ibr_step.charge += charge;
    ibr_step.access_count += count;
    if (noted) {
      *pages->last_address = last;
      static_cast<CpuState*>(user)->open_bus = bus;
    }
  }

  INTERP_INLINE static void clear(Cx& c) {
    c.charge = 0;
    c.count = 0;
    c.noted = false;
  }

  // Hands the direct accesses' effects over to the globals.
  INTERP_INLINE static void flush(Cx& c) {
    add_to_globals(c.pages, c.charge, c.count, c.noted, c.last, c.bus, c->user);
    clear(c);
  }

  INTERP_INLINE static void end(Cx& c) { flush(c); }

  // Before a hook: the globals made current and the step marked. Out of
  // line, so that the globals are not read ahead on the direct paths.
  [[gnu::noinline, gnu::cold]] static void hand_over(uint32_t charge, uint32_t count, bool noted, uint32_t last,
                                                    uint8_t bus, void* user) {
    add_to_globals(ibr_step.pages, charge, count, noted, last, bus, user);
    ibr_step.left_memory = true;
  }

  INTERP_INLINE static void to_hooks(Cx& c) {
    hand_over(c.charge, c.count, c.noted, c.last, c.bus, c->user);
    clear(c);
  }

  INTERP_INLINE static void charge_direct(Cx& c, uint32_t a, uint32_t accesses) {
    c.count += accesses;
    c.charge += accesses * c.page_cycles[a >> bus_page_shift];
  }

  INTERP_INLINE static void note(Cx& c, uint32_t a, uint8_t v) {
    c.last = a;
    c.bus = v;
    c.noted = true;
  }

  INTERP_INLINE static uint8_t read8(Cx& c, uint32_t a) {
    a &= 0xFFFFFF;
    const uint8_t* page = c.pages->read[a >> bus_page_shift];
    if (page == nullptr) [[unlikely]] {
      to_hooks(c);
      const uint8_t v = ibr_read8(c->user, a);
      resume(c);
      return v;
    }
    charge_direct(c, a, 1);
    const uint8_t v = page[a & bus_page_mask];
    note(c, a, v);
    return v;
  }

  INTERP_INLINE static void write8(Cx& c, uint32_t a, uint8_t v) {
    a &= 0xFFFFFF;
    uint8_t* page = c.pages->write[a >> bus_page_shift];
    if (page == nullptr || !direct_writes()) [[unlikely]] {
      to_hooks(c);
      ibr_write8(c->user, a, v);
      resume(c);
      return;
    }
    charge_direct(c, a, 1);
    ++bridge_state.bus_writes;
    note(c, a, v);
    page[a & bus_page_mask] = v;
  }

  // The opcode at pc24 without an access, when it lies in work RAM or ROM.
  INTERP_INLINE static bool peek_opcode(InterpCpu*, uint32_t pc24, uint8_t* opcode) {
    const uint8_t* page = ibr_step.pages->read[pc24 >> bus_page_shift];
    if (page == nullptr) return false;
    *opcode = page[pc24 & bus_page_mask];
    return true;
  }

  // The opcode fetch of a step whose opcode was peeked: the same effects as
  // fetch_opcode's read of that byte.
  INTERP_INLINE static void fetch_peeked(Cx& c, uint32_t pc24, uint8_t opcode) {
    charge_direct(c, pc24, 1);
    note(c, pc24, opcode);
    ibr_step.opcode = opcode;
  }

  INTERP_INLINE static uint8_t fetch_opcode(Cx& c, uint32_t pc24) {
    const uint8_t op = read8(c, pc24);
    ibr_step.opcode = op;
    return op;
  }

  // The hooks take a word whole only as one access pair in the I/O area
  // ($2000-$5FFE of banks $00-$3F and $80-$BF); elsewhere it is two bytes.
  INTERP_INLINE static bool io_word(uint32_t lo, uint32_t hi) {
    const uint32_t off = lo & 0xFFFF;
    return hi == lo + 1 && (lo & 0x400000) == 0 && off >= 0x2000 && off <= 0x5FFE;
  }

  INTERP_INLINE static uint16_t read_word(Cx& c, uint32_t lo, uint32_t hi) {
    if (io_word(lo, hi)) [[unlikely]] {
      to_hooks(c);
      uint16_t v = 0;
      ibr_read16(c->user, lo, hi, &v);
      resume(c);
      return v;
    }
    return read_pair(c, lo, hi);
  }

  // Two byte reads, lo then hi. Within one page of work RAM or ROM they are
  // taken together with the same effects: two accesses charged, hi's
  // address noted last and hi's value left on the open bus.
  INTERP_INLINE static uint16_t read_pair(Cx& c, uint32_t lo, uint32_t hi) {
    lo &= 0xFFFFFF;
    hi &= 0xFFFFFF;
    const uint8_t* page = c.pages->read[lo >> bus_page_shift];
    if (page == nullptr || ((lo ^ hi) >> bus_page_shift) != 0) [[unlikely]] {
      const uint8_t l = read8(c, lo);
      const uint8_t h = read8(c, hi);
      return static_cast<uint16_t>(l | (h << 8));
    }
    charge_direct(c, lo, 2);
    const uint8_t l = page[lo & bus_page_mask];
    const uint8_t h = page[hi & bus_page_mask];
    note(c, hi, h);
    return static_cast<uint16_t>(l | (h << 8));
  }

  // Two byte writes, first then second, taken together within one page of
  // work RAM as read_pair does.
  INTERP_INLINE static void write_pair(Cx& c, uint32_t first, uint8_t first_value, uint32_t second,
                                       uint8_t second_value) {
    first &= 0xFFFFFF;
    second &= 0xFFFFFF;
    uint8_t* page = c.pages->write[first >> bus_page_shift];
    if (page == nullptr || ((first ^ second) >> bus_page_shift) != 0 || !direct_writes()) [[unlikely]] {
      write8(c, first, first_value);
      write8(c, second, second_value);
      return;
    }
    charge_direct(c, first, 2);
    bridge_state.bus_writes += 2;
    note(c, second, second_value);
    page[first & bus_page_mask] = first_value;
    page[second & bus_page_mask] = second_value;
  }

  INTERP_INLINE static void write_word(Cx& c, uint32_t lo, uint32_t hi, uint16_t v) {
    if (io_word(lo, hi)) [[unlikely]] {
      to_hooks(c);
      ibr_write16(c->user, lo, hi, v, false);
      resume(c);
      return;
    }
    write_pair(c, lo, static_cast<uint8_t>(v), hi, static_cast<uint8_t>(v >> 8));
  }

  // A read-modify-write's word: the hooks decline it, so high byte first.
  INTERP_INLINE static void write_word_rmw(Cx& c, uint32_t lo, uint32_t hi, uint16_t v) {
    write_pair(c, hi, static_cast<uint8_t>(v >> 8), lo, static_cast<uint8_t>(v));
  }
};
