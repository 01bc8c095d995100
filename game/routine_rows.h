#pragma once
// The X-macros that turn a routine list (ROUTINE_ROW(pc24, label, M0X0,
// M0X1, M1X0, M1X1) lines, each state NO, LATER or BODY; see
// game/routine_list.h) into declarations, direct-call entries and table
// rows. game/routines.h applies them to the game's list; a test's own list
// of routines uses them the same way:
//
//   #define ROUTINE_ROW ROUTINE_DECLARE_ROW          // prototypes of the bodies
//   #include "my_list.h"
//   #undef ROUTINE_ROW
//   namespace my_entry {
//   #define ROUTINE_ROW ROUTINE_DEFINE_ENTRY         // one RoutineEntry per row
//   #include "my_list.h"
//   #undef ROUTINE_ROW
//   }
//   RoutineRow my_table[] = {                        // the rows, in list order
//   #define ROUTINE_ROW ROUTINE_TABLE_ROW
//   #include "my_list.h"
//   #undef ROUTINE_ROW
//   };

#include "kit/routine.h"

// One row's declarations: a prototype for each written variant.
#define ROUTINE_DECLARE_NO(label, state)
#define ROUTINE_DECLARE_LATER(label, state)
#define ROUTINE_DECLARE_BODY(label, state) int label##_##state(CpuState* c);
#define ROUTINE_DECLARE_ROW(pc24, label, m0x0, m0x1, m1x0, m1x1)            \
  ROUTINE_DECLARE_##m0x0(label, M0X0) ROUTINE_DECLARE_##m0x1(label, M0X1) \
  ROUTINE_DECLARE_##m1x0(label, M1X0) ROUTINE_DECLARE_##m1x1(label, M1X1)

// One row's slots: the written variants, null for the others.
#define ROUTINE_SLOT_NO(label, state) nullptr
#define ROUTINE_SLOT_LATER(label, state) nullptr
#define ROUTINE_SLOT_BODY(label, state) &label##_##state
#define ROUTINE_SLOTS(label, m0x0, m0x1, m1x0, m1x1)                          \
  {ROUTINE_SLOT_##m0x0(label, M0X0), ROUTINE_SLOT_##m0x1(label, M0X1),        \
   ROUTINE_SLOT_##m1x0(label, M1X0), ROUTINE_SLOT_##m1x1(label, M1X1)}
#define ROUTINE_HAS_NO 0
#define ROUTINE_HAS_LATER 1
#define ROUTINE_HAS_BODY 1
#define ROUTINE_VARIANT_MASK(m0x0, m0x1, m1x0, m1x1)                          \
  static_cast<uint8_t>(ROUTINE_HAS_##m0x0 | ROUTINE_HAS_##m0x1 << 1 |       \
                       ROUTINE_HAS_##m1x0 << 2 | ROUTINE_HAS_##m1x1 << 3)

// One row's direct-call entry. Not constant: the start-up check clears the
// slot of a body whose code differs from the image, so that direct calls
// fall back to the interpreter as dispatches do.
#define ROUTINE_DEFINE_ENTRY(pc24, label, m0x0, m0x1, m1x0, m1x1) \
  inline RoutineEntry label{pc24, ROUTINE_SLOTS(label, m0x0, m0x1, m1x0, m1x1), \
                            ROUTINE_VARIANT_MASK(m0x0, m0x1, m1x0, m1x1)};

// One row of a routine table.
#define ROUTINE_TABLE_ROW(pc24, label, m0x0, m0x1, m1x0, m1x1) \
  {pc24, 0, ROUTINE_SLOTS(label, m0x0, m0x1, m1x0, m1x1), 0},
#define ROUTINE_TABLE_VARIANTS(pc24, label, m0x0, m0x1, m1x0, m1x1) \
  ROUTINE_VARIANT_MASK(m0x0, m0x1, m1x0, m1x1),
