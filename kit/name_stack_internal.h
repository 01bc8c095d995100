#pragma once
// The name stack's records: the stack itself, the work-RAM snapshots of a
// watched routine and the stack-balance table. Internal to the routine kit;
// other components use kit/name_stack.h.

#include <cstdint>

#include "kit/name_stack.h"

struct NameStack {
  int depth;  // recorded frames, 0..64; frame 0 is the outermost
  // Routines entered while all 64 frames were in use. They are not recorded,
  // and their recomp_leave pops nothing, so the recorded frames keep matching
  // the routines they name.
  int unrecorded;
  const char* name[name_stack_capacity];
  uint16_t entry_s[name_stack_capacity];           // written by the routine's prologue
  uint8_t host_return_valid[name_stack_capacity];  // 2 or 3 as entered, else 0
  int capture_depth;            // frame that opened the write-log capture, -1 for none
  const char* capture_prefix;   // routine-name prefix that opens a capture (resolved once)
};

extern NameStack name_stack;

// Work-RAM snapshots of a watched routine, kept switched off: nothing in the
// system sets the watched name. While it is set, every entry of a routine of
// that name copies work RAM $0000-$1FFF into the next of 256 ring slots.
struct WramSnapshot {
  uint32_t call;   // entries of the watched routine so far, this one included
  uint32_t frame;  // the machine's frame count at the entry
  uint8_t wram[0x2000];
};

constexpr int wram_snapshot_count = 256;

extern const char* name_stack_watch_name;
extern WramSnapshot wram_snapshots[wram_snapshot_count];
extern uint32_t wram_snapshot_calls;

// Stack-balance auditor: per routine name, the net stack effect of its exits.
constexpr int stack_balance_slots = 2048;

struct StackBalanceSlot {
  const char* name;  // null while the slot is free
  int64_t net_sum;
  uint32_t calls;
  uint32_t nonzero_calls;
  int32_t last_nonzero;
};

extern StackBalanceSlot stack_balance[stack_balance_slots];

// The slot of a name, or null when the name has none (and none is free).
const StackBalanceSlot* stack_balance_find(const char* name);
