// Frame lookups by stack pointer: unwind_depth_for_s and
// unwind_depth_for_return_slot, including frames past the 64-frame limit.

#include "support/routine_doubles.h"

namespace {

class RoutineUnwind : public RoutineFixture {};

struct Frame {
  uint16_t entry_s;
  uint8_t hrv;
};

void push_frames(const Frame* frames, int n) {
  for (int i = 0; i < n; ++i) {
    cpu.host_return_valid = frames[i].hrv;
    recomp_enter("frame");
    name_stack_set_entry_s(frames[i].entry_s);
  }
}

TEST_F(RoutineUnwind, FindsTheNearestOuterFrame) {
  // Outermost first; the last is the routine now running.
  const Frame frames[] = {{0x01F0, 3}, {0x01E0, 2}, {0x01E0, 3}, {0x01D0, 3}};
  push_frames(frames, 4);
  struct Case {
    uint16_t s;
    int by_s;
    int by_slot;
  };
  const Case cases[] = {
      {0x01E0, 1, -1},  // nearest of the two $01E0 frames
      {0x01F0, 3, -1},
      {0x01D0, -1, -1},  // the current routine's own frame is not searched
      {0x01E2, -1, 2},   // $01E0 + 2 (the JSR frame)
      {0x01E3, -1, 1},   // $01E0 + 3
      {0x01F3, -1, 3},
      {0x01D3, -1, -1},
      {0x0000, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.s);
    EXPECT_EQ(unwind_depth_for_s(k.s), k.by_s);
    EXPECT_EQ(unwind_depth_for_return_slot(k.s), k.by_slot);
  }
}

TEST_F(RoutineUnwind, NeedsAtLeastTwoFrames) {
  EXPECT_EQ(unwind_depth_for_s(0x01F0), -1);
  const Frame one[] = {{0x01F0, 3}};
  push_frames(one, 1);
  EXPECT_EQ(unwind_depth_for_s(0x01F0), -1);
  EXPECT_EQ(unwind_depth_for_return_slot(0x01F3), -1);
}

TEST_F(RoutineUnwind, UnrecordedRoutinesCountInTheDistance) {
  Frame frames[64];
  for (int i = 0; i < 64; ++i) frames[i] = Frame{static_cast<uint16_t>(0x1000 - 3 * i), 3};
  push_frames(frames, 64);
  // At 64 frames the top recorded frame is the current routine.
  EXPECT_EQ(unwind_depth_for_s(0x1000 - 3 * 63), -1);
  EXPECT_EQ(unwind_depth_for_s(0x1000 - 3 * 62), 1);
  // Two more routines entered past the limit: the current one is not
  // recorded, so the 64th frame is two frames below it, and the 63rd three.
  recomp_enter("past_1");
  name_stack_set_entry_s(0x0100);
  recomp_enter("past_2");
  name_stack_set_entry_s(0x00F0);
  EXPECT_EQ(unwind_depth_for_s(0x1000 - 3 * 63), 2);
  EXPECT_EQ(unwind_depth_for_s(0x1000 - 3 * 62), 3);
  EXPECT_EQ(unwind_depth_for_return_slot(0x1000), 64);  // frame 1: $0FFD + 3
  EXPECT_EQ(unwind_depth_for_s(0x1000), 65);
}

}  // namespace
