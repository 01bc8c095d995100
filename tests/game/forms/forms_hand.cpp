// A body written by hand on the same form as the recompiler's output: its
// source bytes (ex_hand_TK, asm/misc.s, marked @hand) are still checked at
// start. Written by hand here only to show that the form carries one.
#include "game/forms/forms_routines.h"

int ex_hand_TK_M0X0(CpuState* c) {
  ROUTINE(0xC16130);
  GAME_BLOCK(0xC16130, 22);          // INC abs, INC abs (16-bit: 8 each), RTL
  inc(rf, at_abs(rf, 0x0300));
  inc(rf, at_abs(rf, 0x0302));
  RTL(0xC16136);
}
