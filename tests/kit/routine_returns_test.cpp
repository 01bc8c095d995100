// The ten return cases of RTL and RTS, each from a routine that moves S and
// rewrites its return address before returning.

#include "seams/test_seams.h"
#include "kit/name_stack_internal.h"
#include "support/routine_doubles.h"

namespace {

struct ReturnScript {
  int pulls;            // bytes pulled before the return
  int pushes;           // bytes pushed before the return
  int32_t set_s_delta;  // when not 0: S := entry S + this before the return
  uint32_t target;      // pc24 the return goes to (written above S)
};
ReturnScript script;

void run_script(RoutineFrame& rf, int size) {
  for (int i = 0; i < script.pulls; ++i) pull8(rf);
  for (int i = 0; i < script.pushes; ++i) push8(rf, 0xEE);
  if (script.set_s_delta != 0) rf.c->S = static_cast<uint16_t>(rf.entry_s + script.set_s_delta);
  const uint16_t s = rf.c->S;
  const uint16_t pulled = static_cast<uint16_t>(script.target - 1);
  bus_write8(rf.c, 0, static_cast<uint16_t>(s + 1), static_cast<uint8_t>(pulled));
  bus_write8(rf.c, 0, static_cast<uint16_t>(s + 2), static_cast<uint8_t>(pulled >> 8));
  if (size == 3)
    bus_write8(rf.c, 0, static_cast<uint16_t>(s + 3), static_cast<uint8_t>(script.target >> 16));
}

int returner_rtl_M0X0(CpuState* c) {
  ROUTINE(0xC41000);
  BLOCK(0xC41000, 6);
  run_script(rf, 3);
  RTL(0xC41010);
}

int returner_rts_M0X0(CpuState* c) {
  ROUTINE(0xC42000);
  BLOCK(0xC42000, 6);
  run_script(rf, 2);
  RTS(0xC42010);
}

// Where a bounce into a routine lands.
struct Landing {
  int runs;
  uint8_t hrv;
  uint8_t pb;
  uint16_t entry_s;
  int32_t expected;
};
Landing landing;

int landing_M0X0(CpuState* c) {
  ROUTINE(0xC45000);
  BLOCK(0xC45000, 2);
  landing = Landing{landing.runs + 1, c->host_return_valid, c->PB, rf.entry_s, rf.expected};
  recomp_leave();
  return 0;
}

const RoutineRow test_rows[] = {
    {0xC45000, 0, {landing_M0X0, landing_M0X0, landing_M0X0, landing_M0X0}, 0},
    {0xC46000, 0, {nullptr, nullptr, nullptr, nullptr}, 0},
};

constexpr uint32_t body_t = 0xC45000;     // a row with a routine
constexpr uint32_t row_t = 0xC46000;      // a row without routines
constexpr uint32_t no_row_t = 0xC47777;   // no row
constexpr uint32_t caller_x = 0xC40104;   // return address of a JSL at $C4:0100
constexpr uint32_t caller_x2 = 0xC40103;  // return address of a JSR at $C4:0100
constexpr uint16_t entry = 0x01ED;        // entry S after a JSL from S = $01F0
constexpr uint16_t entry2 = 0x01EE;       // entry S after a JSR
constexpr int none = -1;

enum Kind { no_call = -1, resume_at_k, resume_restore_k, yield_k };

struct ReturnCase {
  const char* what;
  int size;                 // 3 RTL, 2 RTS
  uint8_t hrv;              // how the routine was entered
  ReturnScript script;
  int outer[2];             // entry_s of outer frames on the name stack (none: absent)
  bool balanced;
  bool above_entry;
  // expected
  int result;
  Kind kind;
  uint32_t call_pc;
  int call_s;               // s argument of resume_restore_s, or none
  int final_s;              // S afterwards, none: not checked
  bool lands;
};

class RoutineReturns : public RoutineFixture {};

TEST_F(RoutineReturns, TheFirstApplyingCaseDecides) {
  const ReturnCase cases[] = {
      {"1 normal RTL", 3, 3, {0, 0, 0, caller_x}, {none, none}, false, false,
       0, no_call, 0, none, 0x01F0, false},
      {"2 own frame, other address with a body: bounce", 3, 3, {0, 0, 0, body_t}, {none, none},
       false, false, 0, no_call, 0, none, 0x01F0, true},
      {"2 own frame, other address without a body: resume there", 3, 3, {0, 0, 0, row_t},
       {none, none}, false, false, 0, resume_at_k, row_t, none, 0x01F0, false},
      {"3 entered by dispatch, target without a row: S restored", 3, 0, {0, 0, 0, no_row_t},
       {none, none}, false, false, 0, no_call, 0, none, entry + 3, false},
      {"3 entered by dispatch, row without a body", 3, 0, {0, 0, 0, row_t}, {none, none}, false,
       false, 0, resume_restore_k, row_t, entry + 3, entry + 3, false},
      {"4 left the direct caller's frame", 3, 3, {3, 0, 0, caller_x}, {0x01F5, 0x01F0}, true,
       true, 1, no_call, 0, none, 0x01F3, false},
      {"4 left two frames", 3, 3, {8, 0, 0, caller_x}, {0x01F5, 0x01F0}, true, true, 2, no_call,
       0, none, 0x01F8, false},
      {"5 returned above the bounced call: yield", 3, 3, {1, 0, 0, caller_x}, {none, none}, true,
       true, yield_code, yield_k, caller_x, none, none, false},
      {"6 above entry, balanced: resume", 3, 3, {3, 0, 0, caller_x}, {none, none}, true, false, 0,
       resume_at_k, caller_x, none, none, false},
      {"7 lands on entry, balanced: resume", 3, 3, {0, 3, 0, caller_x}, {none, none}, true, false,
       0, resume_at_k, caller_x, none, none, false},
      {"8 above entry, unbalanced: bounce", 3, 3, {3, 0, 0, no_row_t}, {none, none}, false, false,
       0, no_call, 0, none, entry + 3, false},
      {"8 half the stack away: bounce", 3, 3, {0, 0, 0x8000, no_row_t}, {none, none}, false,
       false, 0, no_call, 0, none, entry + 3, false},
      {"9 pulls end above entry: resume", 3, 3, {0, 1, 0, caller_x}, {none, none}, false, false,
       0, resume_at_k, caller_x, none, none, false},
      {"10 far below, body: bounce", 3, 3, {0, 10, 0, body_t}, {none, none}, false, false, 0,
       no_call, 0, none, none, true},
      {"10 far below, no body: resume and restore", 3, 3, {0, 10, 0, row_t}, {none, none}, false,
       false, 0, resume_restore_k, row_t, entry + 3, entry + 3, false},
      {"RTS 1 normal", 2, 2, {0, 0, 0, caller_x2}, {none, none}, false, false, 0, no_call, 0, none,
       0x01F0, false},
      {"RTS 3 after a JSL-sized entry: bounce with entry + 2", 2, 3, {0, 0, 0, row_t},
       {none, none}, false, false, 0, resume_restore_k, row_t, entry + 2, entry + 2, false},
      {"RTS 10 restores entry + 2", 2, 2, {0, 10, 0, row_t}, {none, none}, false, false, 0,
       resume_restore_k, row_t, entry2 + 2, entry2 + 2, false},
  };
  for (const ReturnCase& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    routine_table_override(test_rows, 2);
    landing = Landing{};
    for (int e : k.outer) {
      if (e == none) continue;
      recomp_enter("outer");
      name_stack_set_entry_s(static_cast<uint16_t>(e));
    }
    if (k.size == 3) {
      push_return(0xC40100, 3);
    } else {
      cpu.PB = 0xC4;
      if (k.hrv == 3)
        push_return(0xC40100, 3);
      else
        push_return(0xC40100, 2);
    }
    cpu.host_return_valid = k.hrv;
    interp_double.frames_balanced = k.balanced;
    interp_double.returned_above_entry = k.above_entry;
    script = k.script;
    const int depth_before = name_stack_depth();
    const int r = k.size == 3 ? returner_rtl_M0X0(&cpu) : returner_rts_M0X0(&cpu);
    EXPECT_EQ(r, k.result);
    EXPECT_EQ(name_stack_depth(), depth_before);  // the routine left its frame exactly once
    EXPECT_EQ(landing.runs, k.lands ? 1 : 0);
    if (k.lands) {
      EXPECT_EQ(landing.hrv, 0);
      EXPECT_EQ(landing.pb, 0xC4);
      EXPECT_EQ(landing.expected, -1);
    }
    if (k.final_s != none) {
      EXPECT_EQ(cpu.S, k.final_s);
    }
    if (k.kind == no_call) {
      EXPECT_EQ(interp_double.count, 0);
      continue;
    }
    ASSERT_EQ(interp_double.count, 1);
    const InterpCall& call = interp_double.calls[0];
    const InterpKind kinds[] = {InterpKind::resume_at, InterpKind::resume_restore_s,
                                InterpKind::begin_yield};
    EXPECT_EQ(call.kind, kinds[k.kind]);
    EXPECT_EQ(call.pc24, k.call_pc);
    if (k.kind != yield_k) {
      EXPECT_EQ(call.site, k.size == 3 ? 0xC41010u : 0xC42010u);
    }
    if (k.call_s != none) {
      EXPECT_EQ(call.s_arg, k.call_s);
    }
    EXPECT_EQ(call.depth, depth_before);  // the frame is left before the hand-over
  }
}

// A call counted by hand: an RTL-only routine called by a JSL at $C3:0032
// with S = $01F0.
struct Seen {
  uint16_t entry_s;
  int32_t expected;
  uint8_t pb;
};
Seen seen;

int rtl_only_M0X0(CpuState* c) {
  ROUTINE(0xC30015);
  seen = Seen{rf.entry_s, rf.expected, c->PB};
  BLOCK(0xC30015, 6);
  RTL(0xC30015);
}
constexpr RoutineEntry rtl_only{0xC30015, {rtl_only_M0X0, rtl_only_M0X0, rtl_only_M0X0, rtl_only_M0X0}, 0xF};

uint16_t s_after_call;
int jsl_caller_M0X0(CpuState* c) {
  ROUTINE(0xC30030);
  BLOCK(0xC30030, 8);
  JSL(rtl_only, 0xC30032);
  s_after_call = c->S;
  BLOCK(0xC30036, 6);
  RTL(0xC30036);
}

TEST_F(RoutineReturns, JslPushesTheLastByteAndThePrologueExpectsTheNext) {
  cpu.PB = 0xC3;
  cpu.S = 0x01F3;
  push_return(0xC40100, 3);  // the caller's own return address, above $01F0
  ASSERT_EQ(cpu.S, 0x01F0);
  EXPECT_EQ(jsl_caller_M0X0(&cpu), 0);
  EXPECT_EQ(seen.entry_s, 0x01ED);
  EXPECT_EQ(seen.expected, 0xC30036);
  EXPECT_EQ(seen.pb, 0xC3);
  EXPECT_EQ(bus_read8(&cpu, 0, 0x01EE), 0x35);
  EXPECT_EQ(bus_read8(&cpu, 0, 0x01EF), 0x00);
  EXPECT_EQ(bus_read8(&cpu, 0, 0x01F0), 0xC3);
  EXPECT_EQ(s_after_call, 0x01F0);
  EXPECT_EQ(cpu.PB, 0xC3);
  EXPECT_EQ(cpu.S, 0x01F3);
  EXPECT_EQ(interp_double.count, 0);
}

// A routine that pulls its own return address before its RTL ends its
// caller's frame too: it returns 1, the caller returns 0 at once.
const char* puller_name;
int self_puller_M1X0(CpuState* c) {
  ROUTINE(0xC30100);
  puller_name = current_routine_name;
  BLOCK(0xC30100, 4 + 4 + 4 + 6);
  pla(rf);
  pla(rf);
  pla(rf);
  RTL(0xC30103);
}
constexpr RoutineEntry self_puller{0xC30100, {nullptr, nullptr, self_puller_M1X0, nullptr}, 0x4};

bool ran_after_call;
int puller_caller_M1X0(CpuState* c) {
  ROUTINE(0xC30200);
  BLOCK(0xC30200, 8);
  JSL(self_puller, 0xC30200);
  ran_after_call = true;
  BLOCK(0xC30204, 6);
  RTL(0xC30204);
}

TEST_F(RoutineReturns, PullingTheOwnReturnAddressUnwindsTheCaller) {
  cpu.M = 1;
  push_return(0xC40100, 3);
  const uint16_t caller_entry = cpu.S;
  ran_after_call = false;
  EXPECT_EQ(puller_caller_M1X0(&cpu), 0);
  EXPECT_FALSE(ran_after_call);
  EXPECT_EQ(name_stack_depth(), 0);
  EXPECT_EQ(cpu.S, caller_entry + 3);  // as the caller's own return would leave it
  const StackBalanceSlot* slot = stack_balance_find(puller_name);
  ASSERT_NE(slot, nullptr);
  EXPECT_GE(slot->calls, 1u);
  EXPECT_EQ(slot->last_nonzero, 3);  // left 6 bytes up instead of 3
}

}  // namespace
