// The routine table's lookups, the dispatch of run-time addresses to
// recompiled routines and the guard of routines that run from work RAM.
#include "kit/routine_table.h"

#include <cstdio>

#include "core/bus.h"
#include "kit/routine_links.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

namespace {

// rows and guard_records point at the game's tables unless a test override replaces them;
// table_rows and table_guards then pick the matching count.
const RoutineRow* rows = routine_table;
uint32_t row_count = 0;  // 0: the game's table (its count is read at use)
const RamGuardRecord* guard_records = ram_guard_table;
uint32_t guard_count = 0;  // 0: the game's guard table

uint32_t table_rows() { return rows == routine_table ? routine_table_count : row_count; }
uint32_t table_guards() { return guard_records == ram_guard_table ? ram_guard_count : guard_count; }

// Banks $00-$3F and $80-$BF mirror each other (bit 23 flipped).
bool has_mirror(uint32_t pc24) { return (pc24 & 0x400000u) == 0; }
// Example: $008123 maps to $808123 and back. has_mirror rules out banks with bit 22 set, such as
// $7E, $7F and $C0, which have no mirror.
uint32_t mirror_of(uint32_t pc24) { return pc24 ^ 0x800000u; }

// Refusal counts per work-RAM pc24.
struct RefusalCount {
  uint32_t pc24;
  uint64_t count;
};
constexpr int refusal_slots = 32;
RefusalCount refusals[refusal_slots];
int refusal_used = 0;

// Returns the running refusal count for pc24, taking a new slot the first time an address is seen.
// Once all 32 slots are in use, any unseen address adds to slot 0's count instead.
uint64_t count_refusal(uint32_t pc24) {
  for (int i = 0; i < refusal_used; ++i)
    if (refusals[i].pc24 == pc24) return ++refusals[i].count;
  if (refusal_used < refusal_slots) {
    refusals[refusal_used] = RefusalCount{pc24, 1};
    return refusals[refusal_used++].count;
  }
  return ++refusals[0].count;
}

// Callers print only when the count is 1, 2, 4, 8 and so on, so n refusals of one address log
// about log2(n) lines.
bool power_of_two(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The rows the last lookups found (or did not find) for their addresses:
// the interpreter asks about every call it meets, mostly of the same few
// targets. A slot holds an address (plus one, so 0 is empty) and its row or
// null; the table's rows never move, so only a table override empties it.
struct FoundRow {
  uint32_t pc24_plus_one;
  const RoutineRow* row;
};
constexpr uint32_t found_slots = 256;
FoundRow found[found_slots];

// Binary search that relies on rows being sorted by ascending pc24; returns null when no row has
// this entry.
const RoutineRow* search_row(uint32_t pc24) {
  uint32_t lo = 0;
  uint32_t hi = table_rows();
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (rows[mid].pc24 == pc24) return &rows[mid];
    if (rows[mid].pc24 < pc24)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

}  // namespace

const RoutineRow* routine_find_row(uint32_t pc24) {
  // The slot is the XOR of the three address bytes: $80ABCD goes to $CD ^ $AB ^ $80 = $E6.
  FoundRow& slot = found[(pc24 ^ (pc24 >> 8) ^ (pc24 >> 16)) & (found_slots - 1)];
  // A miss overwrites the slot, and null results are stored too, so repeated lookups of an address
  // with no row also skip the search.
  if (slot.pc24_plus_one == pc24 + 1) return slot.row;
  const RoutineRow* row = search_row(pc24);
  slot = FoundRow{pc24 + 1, row};
  return row;
}

RoutineFn routine_find_body(CpuState* c, uint32_t pc24) {
  const RoutineRow* row = routine_find_row(pc24);
  if (row == nullptr) return nullptr;
  // Picks the body for the current M and X width bits. Null means this entry has no routine for
  // that width.
  const RoutineFn fn = row->variant[routine_variant(c)];
  // The guard is consulted only when a body exists, so work-RAM addresses without one are never
  // counted or logged.
  if (fn != nullptr && ram_guard_refuses(c, pc24)) return nullptr;
  return fn;
}

bool routine_has_body(CpuState* c, uint32_t pc24) {
  // Only the low 24 bits form an address. The mirror is tried only when the address itself has no
  // usable body.
  pc24 &= 0xFFFFFFu;
  if (routine_find_body(c, pc24) != nullptr) return true;
  return has_mirror(pc24) && routine_find_body(c, mirror_of(pc24)) != nullptr;
}

uint8_t routine_flags(uint32_t pc24) {
  pc24 &= 0xFFFFFFu;
  const RoutineRow* row = routine_find_row(pc24);
  if (row == nullptr && has_mirror(pc24)) row = routine_find_row(mirror_of(pc24));
  return row != nullptr ? row->flags : 0;
}

// Runs the body at target, or at its mirror, with PB set to target's bank. If a row exists but no
// body can be used, the interpreter resumes at target from site with S restored. If neither
// address has a row, only S is restored to s_restore and 0 is returned.
int bounce_dispatch(CpuState* c, uint32_t target, uint16_t s_restore, uint32_t site) {
  target &= 0xFFFFFFu;
  site &= 0xFFFFFFu;
  const int v = routine_variant(c);
  RoutineFn fn = nullptr;
  bool found = false;
  if (const RoutineRow* row = routine_find_row(target)) {
    found = true;
    fn = row->variant[v];
    // A refused work-RAM body falls through to the mirror. Banks $7E and $7F have none, so found
    // stays true and the interpreter path is taken.
    if (fn != nullptr && ram_guard_refuses(c, target)) fn = nullptr;
  }
  if (fn == nullptr && has_mirror(target)) {
    if (const RoutineRow* row = routine_find_row(mirror_of(target))) {
      found = true;
      fn = row->variant[v];
    }
  }
  // PB takes the requested bank even when the body came from the mirror.
  c->PB = static_cast<uint8_t>(target >> 16);
  if (fn != nullptr) {
    // The routine is entered with host_return_valid cleared, whereas dispatch_from_interpreter
    // passes in its caller's value.
    c->host_return_valid = 0;
    return fn(c);
  }
  if (found) {
    c->host_return_valid = 0;
    return routine_interp.resume_restore_s(c, target, site, s_restore);
  }
  c->S = s_restore;
  return 0;
}

// Returns 0 without changing c when neither the address nor its mirror has a usable body;
// otherwise returns the body's result.
int dispatch_from_interpreter(CpuState* c, uint32_t pc24, uint8_t host_return_valid) {
  pc24 &= 0xFFFFFFu;
  RoutineFn fn = routine_find_body(c, pc24);
  if (fn == nullptr && has_mirror(pc24)) fn = routine_find_body(c, mirror_of(pc24));
  if (fn == nullptr) return 0;
  c->host_return_valid = host_return_valid;
  return fn(c);
}

// FNV-1a with the 32-bit offset basis and prime. addr + i wraps within the bank, so a range that
// runs past $FFFF continues from $0000 of the same bank.
uint32_t ram_guard_hash(CpuState* c, uint8_t bank, uint16_t addr, uint32_t length) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < length; ++i) {
    h ^= bus_read8(c, bank, static_cast<uint16_t>(addr + i));
    h *= 16777619u;
  }
  return h;
}

// Only banks $7E and $7F are guarded; anywhere else nothing is refused. A work-RAM address with no
// guard record is always refused. One with a record is refused when its live bytes hash to
// something other than record->fnv. The binary search relies on the guard table being sorted by
// pc24.
bool ram_guard_refuses(CpuState* c, uint32_t pc24) {
  const uint8_t bank = static_cast<uint8_t>(pc24 >> 16);
  if (bank != 0x7E && bank != 0x7F) return false;
  const RamGuardRecord* record = nullptr;
  uint32_t lo = 0;
  uint32_t hi = table_guards();
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (guard_records[mid].pc24 == pc24) {
      record = &guard_records[mid];
      break;
    }
    if (guard_records[mid].pc24 < pc24)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (record == nullptr) {
    const uint64_t n = count_refusal(pc24);
    if (power_of_two(n))
      std::fprintf(stderr,
                   "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, "
                   "running interpreter floor [x%llu]\n",
                   pc24, static_cast<unsigned long long>(n));
    return true;
  }
  const uint32_t got = ram_guard_hash(c, bank, static_cast<uint16_t>(pc24), record->length);
  if (got == record->fnv) return false;
  const uint64_t n = count_refusal(pc24);
  if (power_of_two(n))
    std::fprintf(stderr,
                 "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot "
                 "(expected FNV %08X, got %08X); running interpreter floor [x%llu]\n",
                 pc24, record->fnv, got, static_cast<unsigned long long>(n));
  return true;
}

#if defined(TORNIK_TEST_SEAMS)
// Every found slot must be emptied, because cached row pointers point into the previous table.
void routine_table_override(const RoutineRow* table, uint32_t count) {
  rows = table != nullptr ? table : routine_table;
  row_count = table != nullptr ? count : 0;
  for (FoundRow& slot : found) slot = FoundRow{};
}

// Guard lookups are not cached, so nothing else needs clearing here.
void ram_guard_override(const RamGuardRecord* records, uint32_t count) {
  guard_records = records != nullptr ? records : ram_guard_table;
  guard_count = records != nullptr ? count : 0;
}

void ram_guard_reset_counts() {
  for (RefusalCount& r : refusals) r = RefusalCount{};
  refusal_used = 0;
}
#endif
