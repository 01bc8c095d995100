// The routine table of the recompiler's own cases.
#include "game/forms/forms_routines.h"

RoutineRow forms_table[] = {
#define ROUTINE_ROW ROUTINE_TABLE_ROW
#include "game/forms/forms_list.h"
#undef ROUTINE_ROW
};

const uint32_t forms_table_count = sizeof(forms_table) / sizeof(forms_table[0]);
