#pragma once
// A flat 16 MiB memory for interpreter tests, with an optional log of every
// callback and optional 16-bit hooks.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "cpu65816/interp_cpu.h"

struct TestAccess {
  char kind;        // 'r' read8, 'w' write8, 'R' read16, 'W' write16
  uint32_t lo;      // address (low byte's for 16-bit hooks)
  uint32_t hi;      // high byte's address (16-bit hooks only)
  uint16_t value;   // value read or written
  bool high_first;  // write16 only
  bool operator==(const TestAccess&) const = default;
};

struct TestBus {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
  std::vector<TestAccess> log;
  bool logging = false;
  bool accept16 = false;  // whether the 16-bit hooks take the access

  static uint8_t read8(void* user, uint32_t a) {
    auto* b = static_cast<TestBus*>(user);
    const uint8_t v = b->mem[a & 0xFFFFFF];
    if (b->logging) b->log.push_back({'r', a, 0, v, false});
    return v;
  }
  static void write8(void* user, uint32_t a, uint8_t v) {
    auto* b = static_cast<TestBus*>(user);
    b->mem[a & 0xFFFFFF] = v;
    if (b->logging) b->log.push_back({'w', a, 0, v, false});
  }
  static bool read16(void* user, uint32_t lo, uint32_t hi, uint16_t* out) {
    auto* b = static_cast<TestBus*>(user);
    if (!b->accept16) {
      if (b->logging) b->log.push_back({'R', lo, hi, 0xFFFF, false});
      return false;
    }
    *out = static_cast<uint16_t>(b->mem[lo & 0xFFFFFF] | (b->mem[hi & 0xFFFFFF] << 8));
    if (b->logging) b->log.push_back({'R', lo, hi, *out, false});
    return true;
  }
  static bool write16(void* user, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
    auto* b = static_cast<TestBus*>(user);
    if (b->logging) b->log.push_back({'W', lo, hi, v, high_first});
    if (!b->accept16) return false;
    b->mem[lo & 0xFFFFFF] = static_cast<uint8_t>(v);
    b->mem[hi & 0xFFFFFF] = static_cast<uint8_t>(v >> 8);
    return true;
  }

  // Back to zeroed memory, no log, hooks declining.
  void reset() {
    std::fill(mem.begin(), mem.end(), 0);
    log.clear();
    logging = false;
    accept16 = false;
  }

  void load(uint32_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) mem[at++ & 0xFFFFFF] = v;
  }
  void poke16(uint32_t at, uint16_t v) {
    mem[at & 0xFFFFFF] = static_cast<uint8_t>(v);
    mem[(at + 1) & 0xFFFFFF] = static_cast<uint8_t>(v >> 8);
  }
  uint16_t peek16(uint32_t at) const {
    return static_cast<uint16_t>(mem[at & 0xFFFFFF] | (mem[(at + 1) & 0xFFFFFF] << 8));
  }
};

struct InterpCpuFree {
  void operator()(InterpCpu* c) const { std::free(c); }
};
using InterpCpuPtr = std::unique_ptr<InterpCpu, InterpCpuFree>;

// A record on the flat bus in native mode with 16-bit registers, PC at
// $00:8000 and SP at $01FF (hooks installed only when asked).
inline InterpCpuPtr make_native_cpu(TestBus* bus, bool hooks = false) {
  InterpCpuPtr c(interp_cpu_create(bus, &TestBus::read8, &TestBus::write8));
  if (hooks) {
    c->read16 = &TestBus::read16;
    c->write16 = &TestBus::write16;
  }
  c->PC = 0x8000;
  c->SP = 0x01FF;
  return c;
}

// Native mode with the given widths (1 = 8-bit).
inline void set_widths(InterpCpu* c, uint8_t m, uint8_t xf) {
  c->E = 0;
  c->M = m;
  c->Xf = xf;
  if (xf) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
}
