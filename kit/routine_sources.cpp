// The start-up check of the recompiled bodies against the loaded image.
#include <cstdio>

#include "core/bus.h"
#include "kit/routine_table.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

namespace {

// Bodies named in the diagnostic line.
constexpr uint32_t named_limit = 4;

// Compares every byte of every range with what bus_read8 returns at pc24 + k, taking the bank from
// bits 16-23 and the 16-bit address from the low bits, and stops at the first difference. A source
// with range_count 0 always matches.
bool matches_image(CpuState* reader, const RoutineSource& s) {
  for (uint32_t i = 0; i < s.range_count; ++i) {
    const RoutineByteRange& r = s.ranges[i];
    for (uint32_t k = 0; k < r.length; ++k) {
      const uint32_t a = r.pc24 + k;
      const uint8_t got = bus_read8(reader, static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a));
      if (got != s.bytes[r.offset + k]) return false;
    }
  }
  return true;
}

}  // namespace

uint32_t routine_check_image(const RoutineSource* sources, uint32_t count) {
  // Reads through the bus on a scratch register state: nothing of the
  // shared CpuState (open bus, clocks) changes.
  CpuState reader{};
  uint32_t set_aside = 0;
  // Only the first named_limit bodies set aside are kept for the diagnostic line; later ones are
  // only counted.
  const RoutineSource* named[named_limit] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const RoutineSource& s = sources[i];
    if (matches_image(&reader, s)) continue;
    // With both slots cleared, direct calls and table dispatch find no body for this entry, so the
    // interpreter runs the cartridge code at that address.
    if (s.entry_slot != nullptr) *s.entry_slot = nullptr;
    if (s.table_slot != nullptr) *s.table_slot = nullptr;
    if (set_aside < named_limit) named[set_aside] = &s;
    ++set_aside;
  }
  if (set_aside == 0) return 0;
  std::fprintf(stderr, "[recomp] %u of %u routine bodies set aside, their code differs from the image: ",
               static_cast<unsigned>(set_aside), static_cast<unsigned>(count));
  for (uint32_t i = 0; i < set_aside && i < named_limit; ++i)
    std::fprintf(stderr, "%s%s", i == 0 ? "" : ", ", named[i]->name);
  // Example: with 6 bodies set aside, four names are printed followed by " and 2 more".
  if (set_aside > named_limit)
    std::fprintf(stderr, " and %u more", static_cast<unsigned>(set_aside - named_limit));
  std::fputc('\n', stderr);
  return set_aside;
}

#if defined(TORNIK_TEST_SEAMS)
// Puts each body back into both of its slots, undoing what routine_check_image cleared.
void routine_restore_bodies(const RoutineSource* sources, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const RoutineSource& s = sources[i];
    if (s.entry_slot != nullptr) *s.entry_slot = s.body;
    if (s.table_slot != nullptr) *s.table_slot = s.body;
  }
}
#endif
