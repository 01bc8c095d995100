// The routine name stack, its write-log captures, the work-RAM snapshots of
// a watched routine and the stack-balance auditor.
#include "kit/name_stack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "kit/name_stack_internal.h"
#include "kit/routine_links.h"

// Starts empty, with no capture open (a capture depth below 0) and the capture prefix not yet
// read.
NameStack name_stack = {0, 0, {}, {}, {}, -1, nullptr};
StackBalanceSlot stack_balance[stack_balance_slots];
const char* name_stack_watch_name = nullptr;
// A ring of snapshots of the watched routine: each call writes slot calls % wram_snapshot_count,
// so the ring keeps the latest wram_snapshot_count calls.
WramSnapshot wram_snapshots[wram_snapshot_count];
uint32_t wram_snapshot_calls = 0;

namespace {

const char* const no_routine = "(none)";

// Reads QUORIX_WLOG_FUNC_PREFIX on first use and keeps the pointer; an unset or empty variable
// gives the built-in default prefix.
const char* capture_prefix() {
  if (name_stack.capture_prefix == nullptr) {
    const char* env = std::getenv("QUORIX_WLOG_FUNC_PREFIX");
    name_stack.capture_prefix = (env != nullptr && env[0] != '\0') ? env : "vram_payload_handler_M";
  }
  return name_stack.capture_prefix;
}

// A null name never matches; an empty prefix matches every non-null name.
bool begins_with(const char* name, const char* prefix) {
  return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Open addressing by the name's pointer value; claims the first free slot met.
// A null name has no slot (a free slot is one whose name is null).
StackBalanceSlot* balance_slot(const char* name, bool claim) {
  if (name == nullptr) return nullptr;
  // The start slot is the pointer shifted right by 4, masked by stack_balance_slots - 1, which
  // needs a power-of-two slot count; for example, a name at $1230 starts at slot $123 masked.
  // Collisions probe the next slot, wrapping around.
  size_t i = (reinterpret_cast<uintptr_t>(name) >> 4) & (stack_balance_slots - 1);
  for (int probe = 0; probe < stack_balance_slots; ++probe) {
    StackBalanceSlot& slot = stack_balance[i];
    if (slot.name == name) return &slot;
    if (slot.name == nullptr) {
      if (!claim) return nullptr;
      slot.name = name;
      return &slot;
    }
    i = (i + 1) & (stack_balance_slots - 1);
  }
  // Every slot is taken by another name: that routine's calls go uncounted.
  return nullptr;
}

}  // namespace

void recomp_enter(const char* name) {
  NameStack& ns = name_stack;
  // A full stack records nothing; unrecorded counts the calls above capacity so that recomp_leave
  // pairs with them first.
  if (ns.depth < name_stack_capacity) {
    const int index = ns.depth;
    ns.name[index] = name;
    // Stays 0 until name_stack_set_entry_s gives the routine's entry S.
    ns.entry_s[index] = 0;
    ns.depth = index + 1;
    // A capture opens only when none is open, so a matching routine nested inside a captured one
    // stays within the outer capture.
    if (ns.capture_depth < 0 && begins_with(name, capture_prefix())) {
      ns.capture_depth = index;
      if (routine_interp.call_capture_begin != nullptr) routine_interp.call_capture_begin(name);
    }
    const uint8_t h = cpu.host_return_valid;
    // Only 2 or 3 are kept as the return-slot allowance; any other value counts as 0 in the
    // balance check.
    ns.host_return_valid[index] = (h == 2 || h == 3) ? h : 0;
  } else {
    if (std::getenv("QUORIX_STACK_CAP_ABORT") != nullptr) {
      std::fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)",
                   ns.depth);
      print_call_stack();
      std::fflush(stderr);
      std::abort();
    }
    ++ns.unrecorded;
  }
  current_routine_name = name;
  if (name_stack_watch_name != nullptr && name != nullptr && cpu.wram != nullptr &&
      std::strcmp(name, name_stack_watch_name) == 0) {
    // The slot comes from the count before it is incremented, so call numbers start at 1 while
    // slots start at 0.
    WramSnapshot& shot = wram_snapshots[wram_snapshot_calls % wram_snapshot_count];
    shot.call = ++wram_snapshot_calls;
    shot.frame = static_cast<uint32_t>(snes_frame_count());
    std::memcpy(shot.wram, cpu.wram, sizeof shot.wram);
  }
}

void recomp_leave() {
  NameStack& ns = name_stack;
  // Unrecorded calls are always the innermost, because they began only once the stack was full, so
  // they leave first; the top frame is then the last recorded one.
  if (ns.unrecorded > 0) {
    // The leaving routine was never recorded: the top frame is its caller's.
    --ns.unrecorded;
    current_routine_name = ns.name[ns.depth - 1];
    return;
  }
  if (ns.depth == 0) {
    current_routine_name = no_routine;
    return;
  }
  const int top = ns.depth - 1;
  // The net push is the signed 16-bit S change less the allowance: with entry S $1FF0, S $1FF2 at
  // leave and allowance 2, net is 0 (balanced).
  const int net = static_cast<int16_t>(cpu.S - ns.entry_s[top]) - ns.host_return_valid[top];
  if (StackBalanceSlot* slot = balance_slot(ns.name[top], true)) {
    ++slot->calls;
    if (net != 0) {
      slot->net_sum += net;
      ++slot->nonzero_calls;
      slot->last_nonzero = net;
    }
  }
  // Only the frame that opened the capture closes it.
  if (ns.capture_depth == top) {
    if (routine_interp.call_capture_end != nullptr) routine_interp.call_capture_end();
    ns.capture_depth = -1;
  }
  ns.depth = top;
  current_routine_name = top > 0 ? ns.name[top - 1] : no_routine;
}

void name_stack_set_entry_s(uint16_t entry_s) {
  // While unrecorded calls are open, the top frame belongs to an outer routine, so nothing is set.
  if (name_stack.depth >= 1 && name_stack.unrecorded == 0)
    name_stack.entry_s[name_stack.depth - 1] = entry_s;
}

void name_stack_clear() {
  name_stack.depth = 0;
  name_stack.unrecorded = 0;
}

int name_stack_depth() { return name_stack.depth; }

uint16_t name_stack_entry_s(int frame) { return name_stack.entry_s[frame]; }

void print_call_stack() {
  const NameStack& ns = name_stack;
  std::fprintf(stderr, "Recomp call stack (%d deep):\n", ns.depth);
  // Prints innermost first, numbered from 0.
  for (int i = ns.depth - 1, shown = 0; i >= 0 && shown < name_stack_capacity; --i, ++shown)
    std::fprintf(stderr, "  [%d] %s\n", shown, ns.name[i] ? ns.name[i] : "(null)");
}

const StackBalanceSlot* stack_balance_find(const char* name) {
  return balance_slot(name, false);
}

void stack_balance_report(int n) {
  // The static buffer holds every slot's index; n is clamped to 0..64 rows.
  n = std::clamp(n, 0, 64);
  // Indices of the imbalanced slots, largest absolute net first; a stable
  // sort keeps table order among equals.
  static int order[stack_balance_slots];
  int count = 0;
  for (int i = 0; i < stack_balance_slots; ++i)
    if (stack_balance[i].name != nullptr && stack_balance[i].net_sum != 0) order[count++] = i;
  std::stable_sort(order, order + count, [](int a, int b) {
    const int64_t x = stack_balance[a].net_sum;
    const int64_t y = stack_balance[b].net_sum;
    return (x < 0 ? -x : x) > (y < 0 ? -y : y);
  });
  const int kept = std::min(count, n);
  std::fprintf(stderr, "=== stack-balance auditor: top %d net-imbalanced funcs ===\n", kept);
  for (int k = 0; k < kept; ++k) {
    const StackBalanceSlot& s = stack_balance[order[k]];
    std::fprintf(stderr, "  %+lld bytes net over %ld calls (%ld nonzero, last %+d): %s\n",
                 static_cast<long long>(s.net_sum), static_cast<long>(s.calls),
                 static_cast<long>(s.nonzero_calls), static_cast<int>(s.last_nonzero),
                 s.name ? s.name : "?");
  }
  std::fflush(stderr);
}

void stack_balance_reset() {
  for (StackBalanceSlot& s : stack_balance) s = StackBalanceSlot{};
}

uint32_t stack_balance_calls(const char* name) {
  // Slots are keyed by the name's address; the caller's text may be a copy.
  for (const StackBalanceSlot& s : stack_balance)
    if (s.name != nullptr && std::strcmp(s.name, name) == 0) return s.calls;
  return 0;
}
