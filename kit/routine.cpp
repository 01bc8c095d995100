// The routine kit's frame mechanics: prologue, calls, returns, tail and
// computed jumps, the pending entry, unwinding and the links to the
// interpreter floor.
#include "kit/routine.h"

#include <cstdio>

#include "core/snes.h"
#include "kit/name_stack_internal.h"
#include "kit/routine_links.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

// Process-wide scheduling state. In production builds, routine_scheduler_active is true only while
// scheduler_depth is above 0. Test builds zero all three in kit_reset_process_state.
uint64_t slice_deadline = 0;
int scheduler_depth = 0;
int bounce_depth = 0;

// Zero-initialised until routine_link_interp copies the runtime start's links in. Every
// interpreter hand-over in this file calls through it.
RoutineInterpLinks routine_interp = {};

namespace {

#if defined(TORNIK_TEST_SEAMS)
// The links the runtime start installed, which routine_interp_override(null)
// puts back.
RoutineInterpLinks installed_links = {};
#endif

// The `set` flag tells "nothing pending" apart from a pending entry whose S or hrv is 0. One
// pending entry at most: a second set_pending_entry before a take overwrites the first.
struct PendingEntry {
  uint16_t entry_s;
  uint8_t host_return_valid;
  uint8_t set;
};
PendingEntry pending_entry;

// Sites reported by abandon_balanced (each once, the first 256).
constexpr int abandon_capacity = 256;
// Linear list of reported sites. Once 256 distinct sites are stored, later new sites are neither
// stored nor printed.
uint32_t abandon_sites[abandon_capacity];
int abandon_count = 0;
// The legacy-hrv message prints once per process, whatever the site.
bool legacy_hrv_reported = false;

// a lies above b: (a - b) modulo 65536 in 1..32767.
bool above(uint16_t a, uint16_t b) {
  // Example: a=$01FB, b=$01F8 gives d=3, above. a=$01F0, b=$01F8 gives d=$FFF8, not above.
  // a=$0002, b=$FFFE wraps to d=4, above.
  const uint16_t d = u16(a - b);
  return d >= 1 && d <= 0x7FFF;
}

// Scans recorded frames from just below the current routine down to frame 0 and returns the
// distance of the first match. Example: depth 3, unrecorded 0 gives logical 3 and first 1; a match
// at frame 1 returns 1 (direct caller), at frame 0 returns 2.
int unwind_search(uint16_t s, bool return_slot) {
  const NameStack& ns = name_stack;
  const int depth = ns.depth;
  // Routines entered at full depth are not recorded but are frames all the
  // same: they count in the distance, and while the current routine is one
  // of them every recorded frame lies below it.
  const int logical = depth + ns.unrecorded;
  // With fewer than two logical frames there is no outer frame to find.
  if (logical < 2 || depth > name_stack_capacity) return -1;
  // With unrecorded routines, the current routine is not on the stack, so the top recorded frame
  // is already an outer one. Example: depth 64, unrecorded 2, a match at frame 63 returns 66-1-63
  // = 2.
  const int first = ns.unrecorded > 0 ? depth - 1 : depth - 2;
  for (int i = first; i >= 0; --i) {
    // entry_s + hrv is where S lands once that frame's 2- or 3-byte return address is pulled.
    const uint16_t key =
        return_slot ? u16(ns.entry_s[i] + ns.host_return_valid[i]) : ns.entry_s[i];
    if (key == s) return logical - 1 - i;
  }
  return -1;
}

// Pushes the return address (the call instruction's last byte) one byte at a
// time: the bank first for JSL, then high and low.
void push_return(RoutineFrame& rf, uint32_t site, int size) {
  // The return address is the call's last byte: site+3 for JSL, site+2 for JSR. PB is pushed
  // before routine_jsl switches it, so the caller's bank is saved. Pushing bank, high, low leaves
  // the low byte at entry S+1, where the prologue reads it.
  const uint16_t last = u16(site + static_cast<uint32_t>(size));
  if (size == 3) push8(rf, rf.c->PB);
  push8(rf, static_cast<uint8_t>(last >> 8));
  push8(rf, static_cast<uint8_t>(last));
}

}  // namespace

// Test builds also keep a copy so routine_interp_override(null) can restore it.
void routine_link_interp(const RoutineInterpLinks& links) {
  routine_interp = links;
#if defined(TORNIK_TEST_SEAMS)
  installed_links = links;
#endif
}

#if defined(TORNIK_TEST_SEAMS)
void routine_interp_override(const RoutineInterpLinks* links) {
  routine_interp = links != nullptr ? *links : installed_links;
}

void kit_reset_process_state() {
  slice_deadline = 0;
  scheduler_depth = 0;
  bounce_depth = 0;
  pending_entry = PendingEntry{};
  routine_interp_override(nullptr);
  routine_table_override(nullptr, 0);
  ram_guard_override(nullptr, 0);
  ram_guard_reset_counts();
  name_stack_clear();
  stack_balance_reset();
  watchdog_reset_state();
}
#endif

int routine_begin_yield(CpuState* c, uint32_t resume_pc24) {
  return routine_interp.begin_yield(c, resume_pc24);
}

void set_pending_entry(uint16_t entry_s, uint8_t host_return_valid) {
  pending_entry = PendingEntry{entry_s, host_return_valid, 1};
}

// Null outputs are skipped, but the entry is still consumed.
int take_pending_entry(uint16_t* entry_s, uint8_t* host_return_valid) {
  if (!pending_entry.set) return 0;
  if (entry_s != nullptr) *entry_s = pending_entry.entry_s;
  if (host_return_valid != nullptr) *host_return_valid = pending_entry.host_return_valid;
  pending_entry.set = 0;
  return 1;
}

int unwind_depth_for_s(uint16_t s) { return unwind_search(s, false); }

int unwind_depth_for_return_slot(uint16_t s) { return unwind_search(s, true); }

int abandon_balanced(CpuState* c, uint32_t site, uint16_t entry_s, uint8_t host_return_valid) {
  site &= 0xFFFFFFu;
  // A boolean 1 gives no frame size, so it is treated as 0 and S goes back to the bare entry S.
  if (host_return_valid == 1) {
    if (!legacy_hrv_reported) {
      legacy_hrv_reported = true;
      std::fprintf(stderr,
                   "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) "
                   "\xE2\x80\x94 a host_return_valid setter still writes boolean 1; frame size "
                   "unknown, restoring entry baseline only\n",
                   site, c->S, entry_s);
    }
    host_return_valid = 0;
  }
  bool known = false;
  for (int i = 0; i < abandon_count; ++i) known = known || abandon_sites[i] == site;
  if (!known && abandon_count < abandon_capacity) {
    abandon_sites[abandon_count++] = site;
    std::fprintf(stderr,
                 "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u "
                 "(handler side effects SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
                 site, snes_frame_count(), entry_s, static_cast<unsigned>(host_return_valid));
  }
  // As if the return address had been pulled: entry_s $1FF0 with hrv 3 gives S=$1FF3. Returning 0
  // lets the caller carry on as after a normal return.
  c->S = u16(entry_s + host_return_valid);
  return 0;
}

void recomp_hook(const char*) {}

bool routine_prologue(RoutineFrame& rf, CpuState* c, const char* name, uint32_t entry_pc24,
                      bool yields_at_entry) {
  rf.c = c;
  rf.expected = -1;
  // A bank-$00 routine always charges 8 master cycles per CPU cycle (routine_cycle_cost).
  rf.bank0 = ((entry_pc24 >> 16) & 0xFF) == 0 ? 1 : 0;
  rf.result = 0;
  current_routine_name = name;
  // Entered before the yield test, so the yield path's recomp_leave removes exactly this entry.
  recomp_enter(name);
  recomp_hook(name);
  if (routine_should_yield(c) || (yields_at_entry && routine_scheduler_active())) {
    recomp_leave();
    rf.result = routine_interp.begin_yield(c, entry_pc24);
    return false;
  }
  rf.entry_s = c->S;
  rf.entry_hrv = c->host_return_valid;
  // A tail jump's pending entry replaces the live S and hrv, so the target returns through the
  // frame of the routine that jumped.
  if (take_pending_entry(&rf.entry_s, &rf.entry_hrv)) c->host_return_valid = rf.entry_hrv;
  if (rf.entry_hrv == 2 || rf.entry_hrv == 3) {
    const uint8_t lo = bus_read8(c, 0, u16(rf.entry_s + 1));
    const uint8_t hi = bus_read8(c, 0, u16(rf.entry_s + 2));
    const uint8_t bank = rf.entry_hrv == 3 ? bus_read8(c, 0, u16(rf.entry_s + 3)) : c->PB;
    // The +1 matches what RTS/RTL resume at. A JSL at $C30020 pushes $C3,$00,$23, giving expected
    // $C30024.
    rf.expected = static_cast<int32_t>(static_cast<uint32_t>(bank) << 16 |
                                       u16((hi << 8 | lo) + 1));
  }
  // Set after the pending entry is taken, so a tail-jump target records the original entry S. The
  // jumping routine's frame holds the same value.
  name_stack_set_entry_s(rf.entry_s);
  return true;
}

int routine_jsl(RoutineFrame& rf, const RoutineEntry& callee, uint32_t site) {
  CpuState* c = rf.c;
  push_return(rf, site, 3);
  const uint8_t caller_pb = c->PB;
  // The callee runs with its own bank in PB; the caller's PB is put back after the call whatever
  // the result.
  c->PB = static_cast<uint8_t>(callee.pc24 >> 16);
  // hrv 3 tells the callee's prologue that a 3-byte return address sits above its entry S.
  c->host_return_valid = 3;
  const RoutineFn fn = callee.fn[routine_variant(c)];
  const int r = fn != nullptr ? fn(c)
                              : routine_interp.call_gap(c, callee.pc24, site & 0xFFFFFFu, 3, nullptr);
  c->PB = caller_pb;
  // A result that ends the caller leaves the caller's frame here, so the JSL/JSR macro can return
  // at once.
  if (routine_result_ends_caller(r)) recomp_leave();
  return r;
}

int routine_jsr(RoutineFrame& rf, const RoutineEntry& callee, uint32_t site) {
  CpuState* c = rf.c;
  push_return(rf, site, 2);
  c->host_return_valid = 2;
  const RoutineFn fn = callee.fn[routine_variant(c)];
  // JSR stays in the current bank: only the callee's low 16 bits are used.
  const uint32_t target = static_cast<uint32_t>(c->PB) << 16 | (callee.pc24 & 0xFFFFu);
  const int r = fn != nullptr ? fn(c)
                              : routine_interp.call_gap(c, target, site & 0xFFFFFFu, 2, nullptr);
  if (routine_result_ends_caller(r)) recomp_leave();
  return r;
}

int routine_return(RoutineFrame& rf, int size, uint32_t site) {
  CpuState* c = rf.c;
  site &= 0xFFFFFFu;
  // s0 is S before the pull, s1 after. slot (entry S + size) is where a clean return leaves S.
  const uint16_t s0 = c->S;
  const uint8_t lo = pull8(rf);
  const uint8_t hi = pull8(rf);
  const uint8_t bank = size == 3 ? pull8(rf) : c->PB;
  const uint16_t s1 = c->S;
  const uint32_t t = static_cast<uint32_t>(bank) << 16 | u16((hi << 8 | lo) + 1);
  const uint16_t e = rf.entry_s;
  const uint16_t slot = u16(e + size);
  const bool own_size = rf.entry_hrv == size;

  // The case is decided on the name stack as the return found it; the frame
  // is left before the hand-over.
  if (s0 == e && own_size && static_cast<int32_t>(t) == rf.expected) {  // the normal return
    recomp_leave();
    return 0;
  }
  // Same frame and size, different target: bounce_dispatch when routine_has_body reports a body
  // there, else the interpreter resumes at t.
  if (s0 == e && own_size) {  // right frame, other address
    const bool body = routine_has_body(c, t);
    recomp_leave();
    return body ? bounce_dispatch(c, t, slot, site) : routine_interp.resume_at(c, t, site);
  }
  // The return's size differs from the call that entered it, e.g. RTL out of a JSR frame.
  if (s0 == e) {  // entered without this return address
    recomp_leave();
    return bounce_dispatch(c, t, slot, site);
  }
  // S sits at an outer routine's entry, so that routine's frame was returned from. k frames end;
  // k=1 ends the direct caller too.
  const int k = unwind_depth_for_s(s0);
  if (k >= 0) {  // returned from an outer routine's frame
    recomp_leave();
    return k;
  }
  if (routine_interp.returned_above_entry(s0, s1)) {
    recomp_leave();
    return routine_interp.begin_yield(c, t);
  }
  // above(s0, e): S already lies higher than at entry before the pull. An offset of exactly $8000
  // is also sent to bounce_dispatch below.
  const bool s0_above = above(s0, e);
  if ((s0_above || s1 == e) && routine_interp.frames_balanced()) {
    recomp_leave();
    return routine_interp.resume_at(c, t, site);
  }
  if (s0_above || u16(s0 - e) == 0x8000) {
    recomp_leave();
    return bounce_dispatch(c, t, slot, site);
  }
  if (above(s1, e)) {
    recomp_leave();
    return routine_interp.resume_at(c, t, site);
  }
  const bool body = routine_has_body(c, t);
  recomp_leave();
  return body ? bounce_dispatch(c, t, slot, site)
              : routine_interp.resume_restore_s(c, t, site, slot);
}

int routine_rti(RoutineFrame& rf) {
  CpuState* c = rf.c;
  c->P = pull8(rf);
  cpu_unpack_p(c);
  // PC (2 bytes), plus PB in native mode, are skipped unread; the routine returns 0 as a normal
  // return.
  c->S = u16(c->S + (c->E ? 2 : 3));
  recomp_leave();
  return 0;
}

int routine_tail_jump(RoutineFrame& rf, const RoutineEntry& target, uint32_t site,
                      bool long_jump) {
  CpuState* c = rf.c;
  // JMP keeps PB; only JML switches bank.
  if (long_jump) c->PB = static_cast<uint8_t>(target.pc24 >> 16);
  c->host_return_valid = rf.entry_hrv;
  const RoutineFn fn = target.fn[routine_variant(c)];
  int r;
  if (fn != nullptr) {
    // Consumed by the target's prologue; the jumping routine stays on the name stack until the
    // target returns.
    set_pending_entry(rf.entry_s, rf.entry_hrv);
    r = fn(c);
  } else {
    r = routine_interp.vector_entry(c, target.pc24, site & 0xFFFFFFu, rf.entry_s, rf.entry_hrv);
  }
  recomp_leave();
  return r;
}

int routine_jump_known(RoutineFrame& rf, const RoutineEntry& target, uint32_t site) {
  CpuState* c = rf.c;
  c->host_return_valid = rf.entry_hrv;
  c->PB = static_cast<uint8_t>(target.pc24 >> 16);
  const RoutineFn fn = target.fn[routine_variant(c)];
  if (fn != nullptr) {
    set_pending_entry(rf.entry_s, rf.entry_hrv);
    const int r = fn(c);
    recomp_leave();
    return r;
  }
  // With no routine, the frame is left before the interpreter takes the jump, unlike
  // routine_tail_jump.
  recomp_leave();
  return routine_interp.vector_entry(c, target.pc24, site & 0xFFFFFFu, rf.entry_s, rf.entry_hrv);
}

int routine_jump_listed(RoutineFrame& rf, uint32_t target, const RoutineEntry* const* list,
                        size_t count, uint32_t site) {
  target &= 0xFFFFFFu;
  // Linear search; null entries are skipped and the first pc24 match wins.
  for (size_t i = 0; i < count; ++i)
    if (list[i] != nullptr && list[i]->pc24 == target) return routine_jump_known(rf, *list[i], site);
  rf.c->host_return_valid = rf.entry_hrv;
  recomp_leave();
  return routine_interp.vector_entry(rf.c, target, site & 0xFFFFFFu, rf.entry_s, rf.entry_hrv);
}

int routine_jump_table(RoutineFrame& rf, uint16_t index, const RoutineEntry* const* list,
                       size_t count, uint32_t site) {
  // Table entries are two-byte words: X=6 selects list[3]. Out of range or null abandons the
  // routine and ends it as if returned.
  const size_t i = index / 2u;
  if (i < count && list[i] != nullptr) return routine_jump_known(rf, *list[i], site);
  rf.c->host_return_valid = rf.entry_hrv;
  recomp_leave();
  return abandon_balanced(rf.c, site, rf.entry_s, rf.entry_hrv);
}

int routine_jump_unknown(RoutineFrame& rf, uint32_t site) {
  site &= 0xFFFFFFu;
  recomp_leave();
  // The site doubles as the target: the interpreter executes the jump instruction found there.
  return routine_interp.indirect_dispatch(rf.c, site, site, rf.entry_s, rf.entry_hrv);
}
