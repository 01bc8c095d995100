#pragma once
// The table of recompiled routines, keyed by entry pc24, and the dispatch of
// run-time addresses to them: the interpreter bridge's bounce into a routine
// (dispatch_from_interpreter) and the re-entry of a routine at the address a
// mismatched return went to (bounce_dispatch).

#include <cstdint>

#include "core/cpu_state.h"

// A recompiled routine: 0 for a normal return, k > 0 to end k more callers'
// frames, or yield_code to hand control back to the interpreter run beneath.
using RoutineFn = int (*)(CpuState*);

// The result of a routine that yields: non-zero at any call depth, far above
// any real frame count.
constexpr int yield_code = 0x40000000;

// A result that is not 0 ends the caller's frame too: the caller returns it
// less one (so k > 0 ends k callers' frames, and a yield travels up to the
// interpreter run beneath, which tells it by the yield flag, not the value).
constexpr bool routine_result_ends_caller(int result) { return result != 0; }
constexpr int routine_result_passed_up(int result) { return result - 1; }

// Variant index of an entry state: M x 2 + Xf (each flag byte by its bit 0).
constexpr int variant_m0x0 = 0;
constexpr int variant_m0x1 = 1;
constexpr int variant_m1x0 = 2;
constexpr int variant_m1x1 = 3;

inline int routine_variant(const CpuState* c) { return ((c->M & 1) << 1) | (c->Xf & 1); }

struct RoutineRow {
  uint32_t pc24;
  uint32_t reserved;     // always 0
  RoutineFn variant[4];  // M0X0, M0X1, M1X0, M1X1; null where there is none
  uint8_t flags;         // bytes the bridge skips after a bounced call (0 in every row)
};

// The game's table, sorted by ascending pc24 (game/routine_table.cpp). Not
// constant: the start-up check clears the slots of bodies whose code differs
// from the cartridge image (routine_check_image).
extern RoutineRow routine_table[];
extern const uint32_t routine_table_count;
// Per row, bit v set when the game has variant v at that entry, whether or
// not its routine is written yet.
extern const uint8_t routine_table_variants[];

// Guard records for routines whose code lives in work RAM (banks $7E/$7F):
// the FNV-1a-32 of the code bytes the routine was recompiled from.
struct RamGuardRecord {
  uint32_t pc24;
  uint32_t length;
  uint32_t fnv;
};

extern const RamGuardRecord ram_guard_table[];
extern const uint32_t ram_guard_count;

const RoutineRow* routine_find_row(uint32_t pc24);
RoutineFn routine_find_body(CpuState* c, uint32_t pc24);
bool routine_has_body(CpuState* c, uint32_t pc24);
uint8_t routine_flags(uint32_t pc24);
int bounce_dispatch(CpuState* c, uint32_t target, uint16_t s_restore, uint32_t site);
int dispatch_from_interpreter(CpuState* c, uint32_t pc24, uint8_t host_return_valid);
bool ram_guard_refuses(CpuState* c, uint32_t pc24);

// FNV-1a-32 over length bytes read with bus_read8 from bank:addr upward
// (16-bit addresses).
uint32_t ram_guard_hash(CpuState* c, uint8_t bank, uint16_t addr, uint32_t length);

// One routine body and the cartridge bytes it was made from: ranges of
// pc24 and length whose expected bytes lie at `offset` in `bytes`. The
// recompiler writes one record per body (routine_sources, game/).
struct RoutineByteRange {
  uint32_t pc24;
  uint32_t length;
  uint32_t offset;
};

struct RoutineSource {
  const char* name;     // label_STATE
  uint32_t pc24;        // its row's entry
  uint8_t variant;      // M x 2 + Xf
  RoutineFn body;
  RoutineFn* entry_slot;  // where direct calls find it (game/routines.h entries)
  RoutineFn* table_slot;  // its slot in the routine table
  const RoutineByteRange* ranges;
  uint32_t range_count;
  const uint8_t* bytes;
};

extern const RoutineSource routine_sources[];
extern const uint32_t routine_sources_count;

// The start-up check: compares each body's bytes with the image as the bus
// maps it and clears both slots of every body that differs, so that calls,
// jumps and dispatches to it run the cartridge's own code on the
// interpreter. Prints one "[recomp]" line naming the first few when any is
// set aside; returns how many were.
uint32_t routine_check_image(const RoutineSource* sources, uint32_t count);
