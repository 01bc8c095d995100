// The routine table: one row per entry of game/routine_list.h, in its order
// (ascending pc24), with the written routines in their variant slots.

#include "kit/routine_table.h"

#include "game/routines.h"

const RoutineRow routine_table[] = {
#define ROUTINE_ROW(pc24, label, m0x0, m0x1, m1x0, m1x1) \
  {pc24, 0, {entry::label.fn[0], entry::label.fn[1], entry::label.fn[2], entry::label.fn[3]}, 0},
#include "game/routine_list.h"
#undef ROUTINE_ROW
};

const uint32_t routine_table_count = sizeof(routine_table) / sizeof(routine_table[0]);

const uint8_t routine_table_variants[] = {
#define ROUTINE_ROW(pc24, label, m0x0, m0x1, m1x0, m1x1) entry::label.variants,
#include "game/routine_list.h"
#undef ROUTINE_ROW
};

// No routine of this game lives in work RAM: one record that no lookup can
// match.
const RamGuardRecord ram_guard_table[] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t ram_guard_count = 1;
