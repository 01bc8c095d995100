#pragma once
// Test doubles for the interpreter floor as the routine kit reaches it
// (its links, kit/routine_links.h), plus a fixture that runs hand-written
// routines on a machine over a flat 128 KiB work RAM behind the bus.

#include <gtest/gtest.h>

#include <cstdint>

#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "kit/name_stack.h"
#include "kit/routine.h"
#include "kit/routine_links.h"
#include "kit/routine_table.h"
#include "kit/watchdog.h"
#include "seams/test_seams.h"

enum class InterpKind {
  begin_yield,
  call_gap,
  resume_at,
  resume_restore_s,
  vector_entry,
  indirect_dispatch,
};

// One recorded call into the interpreter floor, with the machine state it saw.
struct InterpCall {
  InterpKind kind;
  uint32_t pc24;      // resume pc / target
  uint32_t site;
  uint16_t s_arg;     // s_restore or entry_s
  uint8_t hrv_arg;    // host_return_valid argument or return size
  uint16_t cpu_s;     // S at the call
  uint8_t cpu_hrv;    // host_return_valid at the call
  uint8_t cpu_pb;     // PB at the call
  int depth;          // name-stack depth at the call
};

struct InterpDouble {
  uint64_t deadline;  // should_yield once master_clock reaches it (0: never)
  bool scheduler_active;
  bool frames_balanced;
  bool returned_above_entry;
  int result;         // what the fall-back entries return
  bool restore_stack; // the fall-back entries put S back as a bail-out does
  InterpCall calls[32];
  int count;
};

inline InterpDouble interp_double;

inline void interp_double_record(InterpKind kind, CpuState* c, uint32_t pc24, uint32_t site,
                                 uint16_t s_arg, uint8_t hrv_arg) {
  InterpDouble& d = interp_double;
  if (d.count < 32)
    d.calls[d.count] = InterpCall{kind,      pc24,     site,  s_arg,          hrv_arg,
                                  c->S,      c->host_return_valid, c->PB, name_stack_depth()};
  ++d.count;
}

inline void interp_double_install() {
  interp_double = InterpDouble{};
  interp_double.restore_stack = true;
  RoutineInterpLinks links{};
  links.should_yield = [](CpuState* c) {
    return interp_double.deadline != 0 && c->master_clock >= interp_double.deadline;
  };
  links.begin_yield = [](CpuState* c, uint32_t pc) {
    take_pending_entry(nullptr, nullptr);
    interp_double_record(InterpKind::begin_yield, c, pc & 0xFFFFFF, 0, 0, 0);
    return yield_code;
  };
  links.scheduler_active = [] { return interp_double.scheduler_active; };
  links.frames_balanced = [] { return interp_double.frames_balanced; };
  links.returned_above_entry = [](uint16_t, uint16_t) {
    return interp_double.returned_above_entry;
  };
  links.call_gap = [](CpuState* c, uint32_t t, uint32_t site, uint8_t size, uint32_t*) {
    interp_double_record(InterpKind::call_gap, c, t, site, 0, size);
    if (interp_double.restore_stack) c->S = static_cast<uint16_t>(c->S + size);
    return interp_double.result;
  };
  links.resume_at = [](CpuState* c, uint32_t pc, uint32_t site) {
    interp_double_record(InterpKind::resume_at, c, pc, site, 0, 0);
    return interp_double.result;
  };
  links.resume_restore_s = [](CpuState* c, uint32_t pc, uint32_t site, uint16_t s) {
    interp_double_record(InterpKind::resume_restore_s, c, pc, site, s, 0);
    if (interp_double.restore_stack) c->S = s;
    return interp_double.result;
  };
  links.vector_entry = [](CpuState* c, uint32_t t, uint32_t site, uint16_t e, uint8_t h) {
    interp_double_record(InterpKind::vector_entry, c, t, site, e, h);
    if (interp_double.restore_stack) c->S = static_cast<uint16_t>(e + h);
    return interp_double.result;
  };
  links.indirect_dispatch = [](CpuState* c, uint32_t t, uint32_t site, uint16_t e, uint8_t h) {
    interp_double_record(InterpKind::indirect_dispatch, c, t, site, e, h);
    if (interp_double.restore_stack) c->S = static_cast<uint16_t>(e + h);
    return interp_double.result;
  };
  routine_interp_override(&links);
}

alignas(64) inline uint8_t test_wram[0x20000];

// Pushes a JSL's (size 3) or JSR's (size 2) return address for a call at
// site, as the caller would, and sets host_return_valid.
inline void push_return(uint32_t site, int size) {
  const uint16_t last = static_cast<uint16_t>(site + size);
  if (size == 3) bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(site >> 16));
  bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(last >> 8));
  bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(last));
  cpu.host_return_valid = static_cast<uint8_t>(size);
}

// A machine over the test's work RAM at frame 1 (the watchdogs read its
// frame count), the CPU in native mode with 16-bit registers, the stack at
// $01F0, empty name stack, no pending entry, doubles installed, the game's
// routine table. Tests may call SetUp again to start over; the machine stays.
class RoutineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint8_t& b : test_wram) b = 0;
    if (machine_ == nullptr) machine_ = snes_create(test_wram);
    ASSERT_NE(machine_, nullptr);
    snes = machine_;
    runtime_reset_process_state();
    cpu_power_on(&cpu, test_wram);
    cpu.E = 0;
    cpu.M = 0;
    cpu.Xf = 0;
    cpu.I = 0;
    cpu_pack_p(&cpu);
    cpu.S = 0x01F0;
    cpu.PB = 0xC4;
    snes->snes_frames = 1;
    interp_double_install();
  }
  void TearDown() override {
    snes_destroy(machine_);
    machine_ = nullptr;
    snes = nullptr;
    runtime_reset_process_state();
  }
  Snes* machine_ = nullptr;
};
