#pragma once
// The recompiler's own cases: their bodies' declarations, their entries (in
// namespace forms_entry), their table and start-up check records, and what
// the recompiler knows of their assembled sources.

#include "game/recomp_image.h"
#include "game/routines.h"

#define ROUTINE_ROW ROUTINE_DECLARE_ROW
#include "game/forms/forms_list.h"
#undef ROUTINE_ROW

namespace forms_entry {
#define ROUTINE_ROW ROUTINE_DEFINE_ENTRY
#include "game/forms/forms_list.h"
#undef ROUTINE_ROW
}  // namespace forms_entry

extern RoutineRow forms_table[];
extern const uint32_t forms_table_count;
extern const RoutineSource forms_sources[];
extern const uint32_t forms_sources_count;
extern const RecompImage forms_recomp_image;
