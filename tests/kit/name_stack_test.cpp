// The name stack: push and pop, the 64-frame limit, the stack-balance
// auditor and the write-log capture depth.

#include <cstdlib>
#include <string>

#include "seams/test_seams.h"
#include "kit/name_stack_internal.h"
#include "support/routine_doubles.h"

namespace {

class NameStackTest : public RoutineFixture {
 protected:
  void SetUp() override {
    RoutineFixture::SetUp();
    stack_balance_reset();
  }
};

// Enters a routine at S with the given host_return_valid, as a prologue does.
void enter(const char* name, uint16_t entry_s, uint8_t hrv) {
  // host_return_valid is set before recomp_enter because the push records the CPU's current value
  // in the new frame, and name_stack_set_entry_s then fills in the entry S of the frame just
  // pushed.
  cpu.host_return_valid = hrv;
  recomp_enter(name);
  name_stack_set_entry_s(entry_s);
}

// Leaves the top routine with S = its entry + its hrv + net.
void leave_with_net(int net) {
  // Puts S at entry_s + hrv + net so that net 0 is a clean return; for example entry $01E0, hrv 3
  // and net -9 give S = $01DA, which the auditor logs as -9.
  const int top = name_stack.depth - 1;
  cpu.S = static_cast<uint16_t>(name_stack.entry_s[top] + name_stack.host_return_valid[top] + net);
  recomp_leave();
}

// Enter makes the new name current and leave restores the caller's name; "(none)" stands for an
// empty stack, and a leave on an empty stack keeps depth at 0.
TEST_F(NameStackTest, EnterAndLeaveKeepTheCurrentName) {
  EXPECT_STREQ(current_routine_name, "(none)");
  static const char outer[] = "outer_TK_M0X0";
  static const char inner[] = "inner_TK_M1X0";
  enter(outer, 0x01F0, 3);
  enter(inner, 0x01E0, 2);
  EXPECT_EQ(name_stack.depth, 2);
  // EXPECT_EQ on char pointers compares addresses, so the stack keeps the pointer it was given and
  // not a copy of the text.
  EXPECT_EQ(current_routine_name, inner);
  EXPECT_EQ(name_stack.entry_s[1], 0x01E0);
  recomp_leave();
  EXPECT_EQ(current_routine_name, outer);
  recomp_leave();
  EXPECT_STREQ(current_routine_name, "(none)");
  recomp_leave();  // on an empty stack: nothing to pop
  EXPECT_EQ(name_stack.depth, 0);
  EXPECT_STREQ(current_routine_name, "(none)");
}

// Only 2 (JSR/RTS) and 3 (JSL/RTL) are kept; 0, 1 and 4 are recorded as 0, so on leave such a
// frame's raw S movement counts as net.
TEST_F(NameStackTest, FramesRecordOnlyReturnAddressSizes) {
  const uint8_t given[] = {0, 1, 2, 3, 4};
  const uint8_t kept[] = {0, 0, 2, 3, 0};
  for (int i = 0; i < 5; ++i) {
    cpu.host_return_valid = given[i];
    recomp_enter("frame");
    EXPECT_EQ(name_stack.host_return_valid[i], kept[i]);
  }
}

// Past 64 frames a prologue only raises unrecorded and sets the current name, and each leave
// lowers unrecorded before it pops any frame; entries step down by 3 from $1000, so frame 63 holds
// $1000 - 189 = $0F43.
TEST_F(NameStackTest, The65thRoutineIsCountedNotRecorded) {
  static char names[66][16];
  for (int i = 0; i < 66; ++i) std::snprintf(names[i], sizeof names[i], "r%d", i);
  for (int i = 0; i < 64; ++i) enter(names[i], static_cast<uint16_t>(0x1000 - 3 * i), 3);
  ASSERT_EQ(name_stack.depth, 64);
  enter(names[64], 0x0100, 3);
  enter(names[65], 0x00F0, 3);
  EXPECT_EQ(name_stack.depth, 64);
  EXPECT_EQ(name_stack.unrecorded, 2);
  EXPECT_EQ(current_routine_name, names[65]);
  // The unrecorded prologues did not overwrite the 64th frame's entry.
  EXPECT_EQ(name_stack.entry_s[63], 0x1000 - 3 * 63);
  // Their leaves pop nothing; the recorded top is current again.
  recomp_leave();
  recomp_leave();
  EXPECT_EQ(name_stack.depth, 64);
  EXPECT_EQ(name_stack.unrecorded, 0);
  EXPECT_EQ(current_routine_name, names[63]);
  recomp_leave();
  EXPECT_EQ(name_stack.depth, 63);
  EXPECT_EQ(current_routine_name, names[62]);
}

// Setting QUORIX_STACK_CAP_ABORT, even to an empty value, turns the 65th enter into a death that
// prints the cap line and then the call stack top first; EXPECT_DEATH runs the block in a child,
// so only the child sees the variable.
TEST_F(NameStackTest, OverflowAbortsWhenAsked) {
  for (int i = 0; i < 64; ++i) recomp_enter("deep");
  EXPECT_DEATH(
      {
        setenv("QUORIX_STACK_CAP_ABORT", "", 1);
        recomp_enter("one_too_many");
      },
      "\\[recomp-stack-cap\\] next=one_too_many depth=64\nRecomp call stack \\(64 deep\\):\n"
      "  \\[0\\] deep\n");
}

// Each leave adds S - entry_s - hrv to net_sum, counts the call and counts nonzero nets; the last
// case nets -3 - 3 = -6, taking the sum from 3 to -3 and setting last_nonzero to -6.
TEST_F(NameStackTest, LeaveCountsTheNetStackEffect) {
  struct NetCase {
    uint8_t hrv;
    int s_offset;  // S - entry_s at the leave
    int64_t sum;   // net sum after the case
    uint32_t calls;
    uint32_t nonzero;
  };
  static const char name[] = "counted_TK_M0X0";
  const NetCase cases[] = {
      {3, 3, 0, 1, 0},    // RTL after JSL: clean
      {3, 1, -2, 2, 1},   // two bytes short
      {2, 2, -2, 3, 1},   // RTS after JSR: clean
      {0, 5, 3, 4, 2},    // dispatched: counts S moves
      {3, -3, -3, 5, 3},  // six bytes below a clean return
  };
  for (const NetCase& k : cases) {
    enter(name, 0x01E0, k.hrv);
    cpu.S = static_cast<uint16_t>(0x01E0 + k.s_offset);
    recomp_leave();
    const StackBalanceSlot* slot = stack_balance_find(name);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->net_sum, k.sum);
    EXPECT_EQ(slot->calls, k.calls);
    EXPECT_EQ(slot->nonzero_calls, k.nonzero);
  }
  EXPECT_EQ(stack_balance_find(name)->last_nonzero, -6);
}

// The report orders by size of net imbalance and skips clean routines, so 15 still prints three
// lines; -9 and +9 tie, and the test expects the slot at the lower address first.
TEST_F(NameStackTest, AuditorReportsLargestImbalanceFirst) {
  static const char plus5[] = "plus5";
  static const char minus9[] = "minus9";
  static const char plus9[] = "plus9";
  static const char clean[] = "clean";
  for (const auto& [name, net] :
       {std::pair{plus5, 5}, std::pair{minus9, -9}, std::pair{plus9, 9}, std::pair{clean, 0}}) {
    enter(name, 0x01E0, 3);
    leave_with_net(net);
  }
  const StackBalanceSlot* a = stack_balance_find(minus9);
  const StackBalanceSlot* b = stack_balance_find(plus9);
  const char* first = a < b ? "  -9 bytes net over 1 calls (1 nonzero, last -9): minus9\n"
                            : "  +9 bytes net over 1 calls (1 nonzero, last +9): plus9\n";
  const char* second = a < b ? "  +9 bytes net over 1 calls (1 nonzero, last +9): plus9\n"
                             : "  -9 bytes net over 1 calls (1 nonzero, last -9): minus9\n";
  testing::internal::CaptureStderr();
  stack_balance_report(15);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("=== stack-balance auditor: top 3 net-imbalanced funcs ===\n") + first +
                second + "  +5 bytes net over 1 calls (1 nonzero, last +5): plus5\n");

  testing::internal::CaptureStderr();
  // A limit below the number of imbalanced routines cuts the list after that many lines.
  stack_balance_report(1);
  const std::string one = testing::internal::GetCapturedStderr();
  EXPECT_EQ(one, std::string("=== stack-balance auditor: top 1 net-imbalanced funcs ===\n") + first);
}

TEST_F(NameStackTest, PrintCallStackListsTopFirst) {
  enter("bottom", 0x01F0, 3);
  enter("top", 0x01E0, 3);
  testing::internal::CaptureStderr();
  print_call_stack();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Recomp call stack (2 deep):\n  [0] top\n  [1] bottom\n");
}

// A name that starts with the prefix opens a capture at its own frame index (1 here); nested
// matches leave it there, and it closes (-1) only when the opening frame leaves; capture_prefix is
// nulled so the variable is read again.
TEST_F(NameStackTest, CapturePrefixOpensACaptureAtItsFrame) {
  setenv("QUORIX_WLOG_FUNC_PREFIX", "vram_", 1);
  name_stack.capture_prefix = nullptr;  // resolved again on first use
  name_stack.capture_depth = -1;
  enter("caller", 0x01F0, 3);
  enter("vram_payload_TK_M0X0", 0x01E0, 3);
  EXPECT_EQ(name_stack.capture_depth, 1);
  enter("vram_inner", 0x01D0, 3);  // a capture is open: no new one
  EXPECT_EQ(name_stack.capture_depth, 1);
  recomp_leave();
  EXPECT_EQ(name_stack.capture_depth, 1);
  recomp_leave();
  EXPECT_EQ(name_stack.capture_depth, -1);
  unsetenv("QUORIX_WLOG_FUNC_PREFIX");
  name_stack.capture_prefix = nullptr;
}

// A snapshot is taken only while name_stack_watch_name is set and matches by text; it goes to ring
// slot call count modulo wram_snapshot_count and records the call number, the frame counter and
// work RAM.
TEST_F(NameStackTest, WatchedRoutineSnapshotsWorkRamWhenSwitchedOn) {
  ASSERT_EQ(name_stack_watch_name, nullptr);  // switched off in the system
  const uint32_t before = wram_snapshot_calls;
  recomp_enter("watched");
  EXPECT_EQ(wram_snapshot_calls, before);
  name_stack_watch_name = "watched";
  test_wram[0x1FFF] = 0x5A;
  snes->snes_frames = 9;
  static char same_text[] = "watched";  // compared by text, not by pointer
  recomp_enter(same_text);
  recomp_enter("other");
  name_stack_watch_name = nullptr;
  ASSERT_EQ(wram_snapshot_calls, before + 1);
  const WramSnapshot& shot = wram_snapshots[before % wram_snapshot_count];
  EXPECT_EQ(shot.call, before + 1);
  EXPECT_EQ(shot.frame, 9u);
  EXPECT_EQ(shot.wram[0x1FFF], 0x5A);
}

}  // namespace
