#pragma once
// Every game entry point as the routines see it: the declaration of each
// written routine and one RoutineEntry per row of game/routine_list.h, in
// namespace `entry`, named by the row's label. Calls and jumps name their
// target by its entry, so they reach a routine as soon as it is written:
//
//   JSL(entry::play_music_TK, 0xC60A60);
//   JML(entry::vblank_TK, 0x00FF8C);

#include "kit/routine.h"

// One row's declarations: a prototype for each written variant.
#define ROUTINE_DECLARE_NO(label, state)
#define ROUTINE_DECLARE_LATER(label, state)
#define ROUTINE_DECLARE_BODY(label, state) int label##_##state(CpuState* c);
#define ROUTINE_DECLARE_ROW(pc24, label, m0x0, m0x1, m1x0, m1x1)            \
  ROUTINE_DECLARE_##m0x0(label, M0X0) ROUTINE_DECLARE_##m0x1(label, M0X1) \
  ROUTINE_DECLARE_##m1x0(label, M1X0) ROUTINE_DECLARE_##m1x1(label, M1X1)

// One row's entry: the written variants in their slots, and the mask of the
// variants the game has.
#define ROUTINE_SLOT_NO(label, state) nullptr
#define ROUTINE_SLOT_LATER(label, state) nullptr
#define ROUTINE_SLOT_BODY(label, state) &label##_##state
#define ROUTINE_HAS_NO 0
#define ROUTINE_HAS_LATER 1
#define ROUTINE_HAS_BODY 1
#define ROUTINE_DEFINE_ENTRY(pc24, label, m0x0, m0x1, m1x0, m1x1)                  \
  inline constexpr RoutineEntry label{                                            \
      pc24,                                                                       \
      {ROUTINE_SLOT_##m0x0(label, M0X0), ROUTINE_SLOT_##m0x1(label, M0X1),        \
       ROUTINE_SLOT_##m1x0(label, M1X0), ROUTINE_SLOT_##m1x1(label, M1X1)},       \
      static_cast<uint8_t>(ROUTINE_HAS_##m0x0 | ROUTINE_HAS_##m0x1 << 1 |         \
                           ROUTINE_HAS_##m1x0 << 2 | ROUTINE_HAS_##m1x1 << 3)};

#define ROUTINE_ROW ROUTINE_DECLARE_ROW
#include "game/routine_list.h"
#undef ROUTINE_ROW

namespace entry {
#define ROUTINE_ROW ROUTINE_DEFINE_ENTRY
#include "game/routine_list.h"
#undef ROUTINE_ROW
}  // namespace entry
