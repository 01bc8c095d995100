// Coverage recorder: the site table, its index and the work-RAM routines.
#include "interp/tier2.h"

#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/snes.h"

uint32_t total_tier_hits = 0;
// Counts sites that were dropped because the table was full and grow_sites failed; such a site
// gets no record, no hit and no journal line.
uint64_t overflowed_tuples = 0;
// Counts new sites whose journal line could not be written; the site's record is kept all the
// same.
uint64_t journal_write_failures = 0;
// Counts calls for a work-RAM entry not yet in ram_routines after all kMaxRamRoutines slots were
// taken.
uint64_t ram_routines_overflow = 0;

namespace {

// Must stay equal to the 0x3FF mask in index_slot, which keeps 10 bits.
constexpr int kIndexSlots = 1024;
constexpr int kMaxRamRoutines = 64;
// A routine is snapshotted again only while its hit count is below this value: the first call
// snapshots it and the next 63 calls recheck it.
constexpr int kRamRecheckHits = 64;

// Grown with realloc and never freed, so a pointer returned by tier2_site can go stale when a
// later new site grows the table.
Tier2Site* sites = nullptr;
int site_count = 0;
int site_capacity = 0;
// A one-record cache for each hash value. A colliding key overwrites the slot, and a miss falls
// back to the linear scan in tier2_note_site.
int site_index[kIndexSlots];  // record number + 1, 0 = empty

Tier2RamRoutine ram_routines[kMaxRamRoutines];
int ram_routine_count = 0;

const char* (*game_name_source)() = nullptr;

// Keeps 24 bits and moves banks $80-$BF down by $800000, so $81:8000 and $01:8000 share one
// record; $C0 and above stay unchanged.
uint32_t fold(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  const uint32_t bank = pc24 >> 16;
  if (bank >= 0x80 && bank <= 0xBF) pc24 -= 0x800000;
  return pc24;
}

// XOR of the four key parts, reduced to a slot in 0-1023; equal hashes are told apart by same_key.
uint32_t index_slot(uint32_t site, uint32_t target, uint8_t entry_mx, uint8_t kind) {
  return (static_cast<uint32_t>(kind) ^ (target * 433u) ^ (static_cast<uint32_t>(entry_mx) * 256u) ^
          site) &
         0x3FFu;
}

bool same_key(const Tier2Site& s, uint32_t site, uint32_t target, uint8_t entry_mx, uint8_t kind) {
  return s.site_pc24 == site && s.target_pc24 == target && s.entry_mx == entry_mx &&
         s.site_kind == kind;
}

// Capacity goes 256, 512, 1024 and so on. On failure, sites and site_capacity stay as they were.
bool grow_sites() {
  const int want = site_capacity == 0 ? 256 : site_capacity * 2;
  if (want <= site_capacity) return false;
  void* p = std::realloc(sites, static_cast<size_t>(want) * sizeof(Tier2Site));
  if (p == nullptr) return false;
  sites = static_cast<Tier2Site*>(p);
  site_capacity = want;
  return true;
}

// 32-bit FNV-1a with its usual offset basis and prime.
uint32_t fnv1a(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

// When no return byte was found, the hash covers all 512 bytes, which matches the header's rule
// for hash.
uint32_t snapshot_hash(const uint8_t* bytes, uint16_t likely_len) {
  return fnv1a(bytes, likely_len != 0 ? likely_len : 512u);
}

const char* journal_game_name() {
  const char* name = game_name_source != nullptr ? game_name_source() : nullptr;
  return (name != nullptr) ? name : "unknown";
}

}  // namespace

void tier2_set_game_name_source(const char* (*source)()) { game_name_source = source; }

// Only the low two bits are used, so any value maps to a text: 3, which is M 1 and Xf 1, gives
// "M1X1".
const char* tier2_entry_mx_text(uint8_t entry_mx) {
  static const char* const texts[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return texts[entry_mx & 3];
}

const char* tier2_site_kind_text(uint8_t site_kind) {
  switch (site_kind) {
    case tier2_indirect_goto: return "indirect_goto";
    case tier2_bank_miss: return "bank_miss";
    case tier2_call_gap: return "call_gap";
    case tier2_goto_gap: return "goto_gap";
    // Kind 0 and any unlisted value both read as "indirect_dispatch".
    default: return "indirect_dispatch";
  }
}

int tier2_note_site(uint32_t site, uint32_t target, uint8_t entry_mx, uint8_t site_kind, int outcome) {
  site = fold(site);
  target = fold(target);
  const uint32_t h = index_slot(site, target, entry_mx, site_kind);
  const int slot = site_index[h];
  // The range test drops an index entry that does not point to a stored record, and same_key rules
  // out a collision.
  if (slot > 0 && slot <= site_count && same_key(sites[slot - 1], site, target, entry_mx, site_kind))
    return slot - 1;
  int n = -1;
  for (int i = 0; i < site_count; ++i) {
    if (same_key(sites[i], site, target, entry_mx, site_kind)) {
      n = i;
      break;
    }
  }
  // Nothing matched, so a new record is appended, growing the table when it is full.
  if (n < 0) {
    if (site_count == site_capacity && !grow_sites()) {
      ++overflowed_tuples;
      return -1;
    }
    n = site_count++;
    Tier2Site& s = sites[n];
    s.site_pc24 = site;
    s.target_pc24 = target;
    s.entry_mx = entry_mx;
    s.site_kind = site_kind;
    s.clean_hits = 0;
    s.bail_hits = 0;
    s.first_frame = snes_frame_count();
    s.last_frame = snes_frame_count();
    // Only a new record writes a journal line, so each key is journaled at most once per run
    // unless the table overflowed.
    if (!tier2_journal_append(journal_game_name(), site, target, tier2_entry_mx_text(entry_mx),
                              tier2_site_kind_text(site_kind), outcome, snes_frame_count()))
      ++journal_write_failures;
  }
  // The slot now points at this key, replacing whatever colliding key it held.
  site_index[h] = n + 1;
  return n;
}

void tier2_count_site_hit(uint32_t site, uint32_t target, uint8_t entry_mx, uint8_t site_kind, int r) {
  // A non-zero r is passed as outcome 1 (clean) and zero as 0 (bail), so this path never writes a
  // pending line.
  const int n = tier2_note_site(site, target, entry_mx, site_kind, r != 0 ? 1 : 0);
  // The site was dropped, so no hit is counted and the work-RAM check is skipped too.
  if (n < 0) return;
  Tier2Site& s = sites[n];
  if (r != 0)
    ++s.clean_hits;
  else
    ++s.bail_hits;
  s.last_frame = snes_frame_count();
  tier2_note_ram_routine(target, site, entry_mx);
}

// The address wraps within the bank: entry $7E:FF80 reads $7E:FF80-$7E:FFFF and then
// $7E:0000-$7E:017F. All 512 bytes are stored whatever likely_len turns out to be.
void tier2_snapshot_ram_routine(uint32_t entry, uint8_t bytes[512], uint16_t* likely_len) {
  const uint8_t bank = static_cast<uint8_t>(entry >> 16);
  const uint16_t addr = static_cast<uint16_t>(entry);
  uint16_t len = 0;
  for (uint32_t i = 0; i < 512; ++i) {
    const uint8_t b = bus_read8(&cpu, bank, static_cast<uint16_t>(addr + i));
    bytes[i] = b;
    // The len == 0 test keeps the first return byte; later ones are ignored.
    if (len == 0 && (b == 0x40 || b == 0x60 || b == 0x6B)) len = static_cast<uint16_t>(i + 1);
  }
  *likely_len = len;
}

void tier2_note_ram_routine(uint32_t entry, uint32_t caller, uint8_t entry_mx) {
  entry &= 0xFFFFFF;
  const uint32_t bank = entry >> 16;
  if (bank != 0x7E && bank != 0x7F) return;
  Tier2RamRoutine* r = nullptr;
  for (int i = 0; i < ram_routine_count; ++i) {
    if (ram_routines[i].entry == entry) {
      r = &ram_routines[i];
      break;
    }
  }
  if (r == nullptr) {
    if (ram_routine_count == kMaxRamRoutines) {
      ++ram_routines_overflow;
      return;
    }
    r = &ram_routines[ram_routine_count++];
    r->entry = entry;
    r->first_caller = caller & 0xFFFFFF;
    r->entry_mx = entry_mx;
    r->nondeterministic = false;
    r->hits = 0;
    r->first_frame = snes_frame_count();
    tier2_snapshot_ram_routine(entry, r->bytes, &r->likely_len);
    r->hash = snapshot_hash(r->bytes, r->likely_len);
  } else if (r->hits < kRamRecheckHits && !r->nondeterministic) {
    uint8_t fresh[512];
    uint16_t len = 0;
    tier2_snapshot_ram_routine(entry, fresh, &len);
    if (len != r->likely_len || snapshot_hash(fresh, len) != r->hash) r->nondeterministic = true;
  }
  // Every call counts, including the one that created the record.
  ++r->hits;
}

int tier2_site_count() { return site_count; }
const Tier2Site* tier2_site(int n) { return (n >= 0 && n < site_count) ? &sites[n] : nullptr; }
int tier2_ram_routine_count() { return ram_routine_count; }
const Tier2RamRoutine* tier2_ram_routine(int n) {
  return (n >= 0 && n < ram_routine_count) ? &ram_routines[n] : nullptr;
}
