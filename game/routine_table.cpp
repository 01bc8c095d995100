// The routine table: one row per entry of game/routine_list.h, in its order
// (ascending pc24), with the written routines in their variant slots.

#include "kit/routine_table.h"

#include "game/routines.h"

RoutineRow routine_table[] = {
#define ROUTINE_ROW ROUTINE_TABLE_ROW
#include "game/routine_list.h"
#undef ROUTINE_ROW
};

const uint32_t routine_table_count = sizeof(routine_table) / sizeof(routine_table[0]);

const uint8_t routine_table_variants[] = {
#define ROUTINE_ROW ROUTINE_TABLE_VARIANTS
#include "game/routine_list.h"
#undef ROUTINE_ROW
};

// No routine of this game lives in work RAM: one record that no lookup can
// match.
const RamGuardRecord ram_guard_table[] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t ram_guard_count = 1;

#if defined(TORNIK_TEST_SEAMS)
GameBlockObserver game_block_observer = nullptr;
#endif
