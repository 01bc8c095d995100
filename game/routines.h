#pragma once
// Every game entry point as the routines see it: the declaration of each
// written routine and one RoutineEntry per row of game/routine_list.h, in
// namespace `entry`, named by the row's label. Calls and jumps name their
// target by its entry, so they reach a routine as soon as it is written:
//
//   JSL(entry::play_music_TK, 0xC60A60);
//   JML(entry::vblank_TK, 0x00FF8C);
//
// This is the one header the game routines that the recompiler makes
// (tools/recomp) include: it brings the routine kit (kit/routine.h) and the
// few forms the recompiler's output uses beyond it (see game/README.md).

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/bus.h"
#include "kit/routine.h"
#include "game/routine_rows.h"

#define ROUTINE_ROW ROUTINE_DECLARE_ROW
#include "game/routine_list.h"
#undef ROUTINE_ROW

namespace entry {
#define ROUTINE_ROW ROUTINE_DEFINE_ENTRY
#include "game/routine_list.h"
#undef ROUTINE_ROW
}  // namespace entry

// --- Forms of the game routines -------------------------------------------

#if defined(TORNIK_TEST_SEAMS)
// Test builds only: called at the head of every game routine's block, before
// the kit's head, with the block's pc24 and static cycles, so that the
// harness of the tests can record the blocks a routine visits.
using GameBlockObserver = void (*)(CpuState* c, uint32_t pc24, uint32_t cycles);
extern GameBlockObserver game_block_observer;
#define GAME_BLOCK_OBSERVE(pc24, cycles) \
  if (game_block_observer != nullptr) game_block_observer(rf.c, (pc24), (cycles))
#else
#define GAME_BLOCK_OBSERVE(pc24, cycles) ((void)0)
#endif

// A block head of a game routine. Blocks that a branch or jump reaches carry
// the C++ label b_<pc24> (b_<pc24>_M1X0 where the routine has copies of the
// block for several widths), so that a branch to an address that starts no
// block does not compile.
#define GAME_BLOCK(pc24, cycles)                                           \
  do {                                                                     \
    GAME_BLOCK_OBSERVE(pc24, cycles);                                      \
    BLOCK(pc24, cycles);                                                   \
  } while (0)

// The target of a computed jump, evaluated as the instruction does, one bus
// read a statement: JMP (abs) (the pointer in bank $00, the target in PB),
// JMP (abs,X) and JSR (abs,X) (the pointer at PB:abs + X), JML [abs] (three
// pointer bytes in bank $00).
inline uint32_t jump_target(RoutineFrame& rf, uint16_t pointer) {
  const uint8_t lo = bus_read8(rf.c, 0, pointer);
  const uint8_t hi = bus_read8(rf.c, 0, static_cast<uint16_t>(pointer + 1));
  return static_cast<uint32_t>(rf.c->PB) << 16 | static_cast<uint32_t>(hi) << 8 | lo;
}
inline uint32_t jump_target_indexed(RoutineFrame& rf, uint16_t table) {
  const uint16_t at = static_cast<uint16_t>(table + rf.c->X);
  const uint8_t lo = bus_read8(rf.c, rf.c->PB, at);
  const uint8_t hi = bus_read8(rf.c, rf.c->PB, static_cast<uint16_t>(at + 1));
  return static_cast<uint32_t>(rf.c->PB) << 16 | static_cast<uint32_t>(hi) << 8 | lo;
}
inline uint32_t jump_target_long(RoutineFrame& rf, uint16_t pointer) {
  const uint8_t lo = bus_read8(rf.c, 0, pointer);
  const uint8_t hi = bus_read8(rf.c, 0, static_cast<uint16_t>(pointer + 1));
  const uint8_t bank = bus_read8(rf.c, 0, static_cast<uint16_t>(pointer + 2));
  return static_cast<uint32_t>(bank) << 16 | static_cast<uint32_t>(hi) << 8 | lo;
}

// An immediate operand that the routine reads from the cartridge at run time
// instead of carrying it (the start-up check skips its bytes).
inline uint16_t image_operand(RoutineFrame& rf, uint32_t operand_pc24, bool wide) {
  const uint8_t bank = static_cast<uint8_t>(operand_pc24 >> 16);
  const uint8_t lo = bus_read8(rf.c, bank, static_cast<uint16_t>(operand_pc24));
  if (!wide) return lo;
  const uint8_t hi = bus_read8(rf.c, bank, static_cast<uint16_t>(operand_pc24 + 1));
  return static_cast<uint16_t>(hi << 8 | lo);
}

// JSR (abs,X) through a list of known callees: a listed target is called
// directly, any other one on the interpreter.
inline int routine_jsr_listed(RoutineFrame& rf, uint32_t target, const RoutineEntry* const* list,
                              size_t count, uint32_t site) {
  target &= 0xFFFFFFu;
  for (size_t i = 0; i < count; ++i)
    if (list[i]->pc24 == target) return routine_jsr(rf, *list[i], site);
  return routine_jsr(rf, code_at(target), site);
}
#define JSR_LISTED(target, list, site)                                             \
  do {                                                                             \
    const int call_result_ = routine_jsr_listed(rf, (target), (list), std::size(list), (site)); \
    if (routine_result_ends_caller(call_result_))                                  \
      return routine_result_passed_up(call_result_);                               \
  } while (0)

// A jump through a pointer the game sets itself (JML [$0050]), resolved
// against the targets the game is known to store there. The recompiler lays
// the targets out in a table of 2^n slots, each at slot (pc24 x mult) >> shift
// (32-bit product), so one lookup settles it whatever the list's length:
// - a listed target: PB := its bank; its variant for the widths now runs as a
//   tail jump and its result is returned; without that variant, the
//   interpreter runs the target (interp_vector_entry) while this routine's
//   frame is still open, and the frame is left afterwards;
// - any other target: the frame is left first, then the interpreter runs it,
//   PB unchanged.
inline int routine_jump_hashed(RoutineFrame& rf, uint32_t target, const RoutineEntry* const* slots,
                               uint32_t mult, unsigned shift, uint32_t site) {
  target &= 0xFFFFFFu;
  const RoutineEntry* e = slots[static_cast<uint32_t>(target * mult) >> shift];
  // A listed target is reached as a JML to it would reach it.
  if (e != nullptr && e->pc24 == target) return routine_tail_jump(rf, *e, site, true);
  // An empty list: the frame is left, then the interpreter runs the target.
  return routine_jump_listed(rf, target, nullptr, 0, site);
}
#define JUMP_HASHED(target, slots, mult, shift, site)                                          \
  do {                                                                                         \
    static_assert((std::size(slots) & (std::size(slots) - 1)) == 0 &&                         \
                      std::size(slots) == (size_t{1} << (32 - (shift))),                      \
                  "the slots of a listed jump are 2^(32 - shift)");                            \
    return routine_jump_hashed(rf, (target), (slots), (mult), (shift), (site));                \
  } while (0)
