// Calls and their fall-back, yields travelling up, tail jumps with the
// pending entry, computed jumps and abandon_balanced.

#include "support/routine_doubles.h"

namespace {

// Marks written by routines after their calls: a set bit means the code after
// that call ran.
uint32_t marks;

// --- Yields ---------------------------------------------------------------

// C: two blocks; the second head sees the deadline.
int yield_c_M0X0(CpuState* c) {
  // BLOCK charges the block's cycles and checks the deadline at each block head, and the marks
  // bits show which block bodies ran: bit 1 after the first block, bit 2 after the second.
  ROUTINE(0xC47000);
  BLOCK(0xC47000, 10);
  marks |= 1;
  BLOCK(0xC47002, 10);
  marks |= 2;
  RTL(0xC47004);
}
// The first variant slot holds the M0X0 body; m1_only shows that the third slot holds M1X0.
constexpr RoutineEntry yield_c{0xC47000, {yield_c_M0X0, nullptr, nullptr, nullptr}, 1};

int yield_b_M0X0(CpuState* c) {
  ROUTINE(0xC47100);
  BLOCK(0xC47100, 8);
  JSL(yield_c, 0xC47100);
  marks |= 4;
  BLOCK(0xC47104, 6);
  RTL(0xC47104);
}
constexpr RoutineEntry yield_b{0xC47100, {yield_b_M0X0, nullptr, nullptr, nullptr}, 1};

// The top of a three-deep chain A to B to C; bit 8 is set only if B returns 0.
int yield_a_M0X0(CpuState* c) {
  ROUTINE(0xC47200);
  BLOCK(0xC47200, 8);
  JSL(yield_b, 0xC47200);
  marks |= 8;
  BLOCK(0xC47204, 6);
  RTL(0xC47204);
}

class RoutineCalls : public RoutineFixture {};

// With 8 master clocks per cycle the block heads see 64, 128 and 208; a yielding routine returns
// yield_code and each caller above subtracts one, so A returns yield_code - 2 for a yield in C and
// yield_code - 1 for a yield in B.
TEST_F(RoutineCalls, YieldTravelsUpLessOneAFrame) {
  struct YieldCase {
    const char* what;
    uint64_t deadline;  // master cycles
    uint32_t resume;
    uint32_t marks;
    int result;
    int depth;  // name-stack depth when the yield began
  };
  // A charges 8 cycles, B 8, C 10 then 10: clocks 64, 128, 208.
  const YieldCase cases[] = {
      {"at C's second block head", 200, 0xC47002, 1, yield_code - 2, 2},
      {"at C's prologue", 128, 0xC47000, 0, yield_code - 2, 2},
      {"at B's prologue", 64, 0xC47100, 0, yield_code - 1, 1},
  };
  for (const YieldCase& k : cases) {
    SCOPED_TRACE(k.what);
    // SetUp is run again so that each case starts from a fresh machine and an empty interp double.
    SetUp();
    push_return(0xC40100, 3);
    marks = 0;
    interp_double.deadline = k.deadline;
    EXPECT_EQ(yield_a_M0X0(&cpu), k.result);
    EXPECT_EQ(marks, k.marks);
    EXPECT_EQ(name_stack_depth(), 0);
    ASSERT_EQ(interp_double.count, 1);
    EXPECT_EQ(interp_double.calls[0].kind, InterpKind::begin_yield);
    EXPECT_EQ(interp_double.calls[0].pc24, k.resume);
    // The yielding routine pops its own frame before calling begin_yield, so the depth recorded
    // counts only its callers.
    EXPECT_EQ(interp_double.calls[0].depth, k.depth);  // the yielding routine left first
  }
}

// ROUTINE_YIELDING yields at entry whenever the scheduler is active, before any block, so no
// cycles are charged and marks stay 0.
int polls_apu_M0X0(CpuState* c) {
  ROUTINE_YIELDING(0xC484E1);
  BLOCK(0xC484E1, 4);
  marks |= 1;
  RTL(0xC484E4);
}

TEST_F(RoutineCalls, YieldingRoutinesYieldAtEntryUnderTheScheduler) {
  for (const bool active : {true, false}) {
    SetUp();
    push_return(0xC40100, 3);
    marks = 0;
    interp_double.scheduler_active = active;
    EXPECT_EQ(polls_apu_M0X0(&cpu), active ? yield_code : 0);
    EXPECT_EQ(marks, active ? 0u : 1u);
    EXPECT_EQ(name_stack_depth(), 0);
    EXPECT_EQ(cpu.cycles, active ? 0u : 4u);
    if (active) {
      ASSERT_EQ(interp_double.count, 1);
      EXPECT_EQ(interp_double.calls[0].pc24, 0xC484E1u);
    }
  }
}

// --- Calls without a routine for the flags --------------------------------

uint8_t pb_in_callee;
// Has only the M1X0 variant and records PB to show that a JSL runs the callee with PB at the
// callee's bank.
int m1_only_M1X0(CpuState* c) {
  ROUTINE(0xC58000);
  pb_in_callee = c->PB;
  BLOCK(0xC58000, 6);
  RTL(0xC58000);
}
constexpr RoutineEntry m1_only{0xC58000, {nullptr, nullptr, m1_only_M1X0, nullptr}, 0x5};

// The JSL targets m1_only, so the caller's M flag decides whether the body runs directly or the
// call falls back to interp_call_gap.
int long_caller_M0X0(CpuState* c) {
  ROUTINE(0xC47300);
  BLOCK(0xC47300, 8);
  JSL(m1_only, 0xC47300);
  marks |= 1;
  BLOCK(0xC47304, 6);
  RTL(0xC47304);
}

int near_caller_M0X0(CpuState* c) {
  ROUTINE(0xC47400);
  BLOCK(0xC47400, 6);
  JSR(code_at(0xC47500), 0xC47400);
  marks |= 1;
  BLOCK(0xC47403, 6);
  RTL(0xC47403);
}

TEST_F(RoutineCalls, JslRunsTheVariantOfTheFlagsAtTheCall) {
  // 8-bit accumulator: the M1X0 routine runs with PB = its bank.
  cpu.M = 1;
  push_return(0xC40100, 3);
  marks = 0;
  pb_in_callee = 0;
  EXPECT_EQ(long_caller_M0X0(&cpu), 0);
  EXPECT_EQ(pb_in_callee, 0xC5);
  EXPECT_EQ(cpu.PB, 0xC4);
  EXPECT_EQ(marks, 1u);
  EXPECT_EQ(interp_double.count, 0);

  // 16-bit accumulator: no routine, interp_call_gap runs the callee with the
  // return address pushed, PB at the callee's bank and host_return_valid 3.
  SetUp();
  push_return(0xC40100, 3);
  const uint16_t entry_s = cpu.S;
  marks = 0;
  EXPECT_EQ(long_caller_M0X0(&cpu), 0);
  EXPECT_EQ(marks, 1u);
  ASSERT_EQ(interp_double.count, 1);
  const InterpCall& gap = interp_double.calls[0];
  EXPECT_EQ(gap.kind, InterpKind::call_gap);
  EXPECT_EQ(gap.pc24, 0xC58000u);
  EXPECT_EQ(gap.site, 0xC47300u);
  EXPECT_EQ(gap.hrv_arg, 3);
  // The JSL pushed bank, high and low bytes of site + 3 (its last byte), leaving S three bytes
  // below entry; the low byte $03 sits at entry_s - 2.
  EXPECT_EQ(gap.cpu_s, entry_s - 3);
  EXPECT_EQ(gap.cpu_pb, 0xC5);
  EXPECT_EQ(gap.cpu_hrv, 3);
  EXPECT_EQ(gap.depth, 1);  // the caller keeps its frame during the call
  EXPECT_EQ(cpu.PB, 0xC4);
  EXPECT_EQ(bus_read8(&cpu, 0, static_cast<uint16_t>(entry_s - 2)), 0x03);  // $C4:7303
}

// A JSR pushes only site + 2 ($7402, high byte at entry_s) and passes hrv 2, and PB stays at the
// caller's bank.
TEST_F(RoutineCalls, JsrFallsBackWithTwoBytesInTheCurrentBank) {
  push_return(0xC40100, 3);
  const uint16_t entry_s = cpu.S;
  marks = 0;
  EXPECT_EQ(near_caller_M0X0(&cpu), 0);
  EXPECT_EQ(marks, 1u);
  ASSERT_EQ(interp_double.count, 1);
  const InterpCall& gap = interp_double.calls[0];
  EXPECT_EQ(gap.kind, InterpKind::call_gap);
  EXPECT_EQ(gap.pc24, 0xC47500u);
  EXPECT_EQ(gap.hrv_arg, 2);
  EXPECT_EQ(gap.cpu_s, entry_s - 2);
  EXPECT_EQ(gap.cpu_hrv, 2);
  EXPECT_EQ(bus_read8(&cpu, 0, static_cast<uint16_t>(entry_s - 1)), 0x02);  // $7402 low byte
  EXPECT_EQ(bus_read8(&cpu, 0, entry_s), 0x74);
}

// A nonzero call result means frames above must end: the caller skips the code after the call and
// passes r - 1 up, and PB is still put back.
TEST_F(RoutineCalls, NonZeroCallResultsReturnLessOne) {
  for (const int r : {1, 2, 7}) {
    SetUp();
    push_return(0xC40100, 3);
    marks = 0;
    interp_double.result = r;
    interp_double.restore_stack = false;
    EXPECT_EQ(long_caller_M0X0(&cpu), r - 1);
    EXPECT_EQ(marks, 0u);
    EXPECT_EQ(name_stack_depth(), 0);
    EXPECT_EQ(cpu.PB, 0xC4);  // restored after the call whatever it returned
  }
}

// --- Tail jumps -----------------------------------------------------------

struct TargetSeen {
  // What tail_target saw at entry: run count, its frame's entry S, host_return_valid, expected
  // return, PB and name-stack depth.
  int runs;
  uint16_t entry_s;
  uint8_t hrv;
  // The address the frame's return continues at; push_return(0xC40100, 3) gives $C40104.
  int32_t expected;
  uint8_t pb;
  int depth;
};
TargetSeen target_seen;

int tail_target_M0X0(CpuState* c) {
  ROUTINE(0xC50000);
  target_seen = TargetSeen{target_seen.runs + 1, rf.entry_s, c->host_return_valid, rf.expected,
                           c->PB, name_stack_depth()};
  BLOCK(0xC50000, 6);
  RTL(0xC50000);
}
constexpr RoutineEntry tail_target{0xC50000, {tail_target_M0X0, nullptr, nullptr, nullptr}, 1};

// Pushes two bytes, pulls them, then jumps away (its frame goes with it).
int jml_away_M0X0(CpuState* c) {
  ROUTINE(0xC47600);
  // 4 + 5 + 4 cycles; the PEA and the pull balance each other, so S is back at entry when the JML
  // hands this frame on through the pending entry.
  BLOCK(0xC47600, 4 + 5 + 4);
  pea(rf, 0x1234);
  pull16(rf);
  JML(tail_target, 0xC47604);
}

// JML to an address that has no body: the call goes to interp_vector_entry with this routine's
// entry S and hrv, and the frame is left afterwards.
int jml_no_body_M0X0(CpuState* c) {
  ROUTINE(0xC47700);
  BLOCK(0xC47700, 4);
  JML(code_at(0xC52222), 0xC47700);
}

int branch_away_M0X0(CpuState* c) {
  ROUTINE(0xC47800);
  BLOCK(0xC47800, 2);
  // The branch is taken when Z is clear; taken, it charges one extra cycle and becomes a tail jump
  // that keeps PB, so cycles are 2 + 1 = 3 against 2 + 6 = 8 when it falls through.
  BRANCH_OUT(!c->Z, code_at(0xC47900), 0xC47800);
  BLOCK(0xC47802, 6);
  RTL(0xC47802);
}

TEST_F(RoutineCalls, TailJumpHandsTheFrameToTheTarget) {
  cpu.PB = 0xC4;
  push_return(0xC40100, 3);
  const uint16_t entry_s = cpu.S;
  target_seen = TargetSeen{};
  EXPECT_EQ(jml_away_M0X0(&cpu), 0);
  ASSERT_EQ(target_seen.runs, 1);
  // The target's prologue took the pending entry set by the jumper, so its RTL pops the original
  // three bytes to entry_s + 3.
  EXPECT_EQ(target_seen.entry_s, entry_s);  // the jumper's, from the pending entry
  EXPECT_EQ(target_seen.hrv, 3);
  EXPECT_EQ(target_seen.expected, 0xC40104);
  EXPECT_EQ(target_seen.pb, 0xC5);  // JML set the program bank
  EXPECT_EQ(target_seen.depth, 2);  // the jumper keeps its frame during the call
  EXPECT_EQ(name_stack_depth(), 0);
  EXPECT_EQ(take_pending_entry(nullptr, nullptr), 0);
  EXPECT_EQ(cpu.S, entry_s + 3);
  EXPECT_EQ(interp_double.count, 0);
}

TEST_F(RoutineCalls, TailJumpWithoutBodyGoesToTheVectorEntry) {
  push_return(0xC40100, 3);
  const uint16_t entry_s = cpu.S;
  interp_double.result = 5;
  EXPECT_EQ(jml_no_body_M0X0(&cpu), 5);  // unchanged
  ASSERT_EQ(interp_double.count, 1);
  const InterpCall& v = interp_double.calls[0];
  EXPECT_EQ(v.kind, InterpKind::vector_entry);
  EXPECT_EQ(v.pc24, 0xC52222u);
  EXPECT_EQ(v.site, 0xC47700u);
  EXPECT_EQ(v.s_arg, entry_s);
  EXPECT_EQ(v.hrv_arg, 3);
  EXPECT_EQ(v.cpu_pb, 0xC5);
  EXPECT_EQ(v.cpu_hrv, 3);
  EXPECT_EQ(v.depth, 1);  // left after the call
  EXPECT_EQ(name_stack_depth(), 0);
}

TEST_F(RoutineCalls, BranchOutOfTheRoutineIsATailJumpWithItsExtraCycle) {
  for (const uint8_t z : {uint8_t{0}, uint8_t{1}}) {
    SetUp();
    push_return(0xC40100, 3);
    cpu.Z = z;
    EXPECT_EQ(branch_away_M0X0(&cpu), 0);
    if (z == 0) {
      EXPECT_EQ(cpu.cycles, 3u);
      ASSERT_EQ(interp_double.count, 1);
      EXPECT_EQ(interp_double.calls[0].kind, InterpKind::vector_entry);
      EXPECT_EQ(interp_double.calls[0].pc24, 0xC47900u);
      EXPECT_EQ(interp_double.calls[0].site, 0xC47800u);
      EXPECT_EQ(interp_double.calls[0].cpu_pb, 0xC4);  // a branch keeps PB
    } else {
      EXPECT_EQ(cpu.cycles, 8u);
      EXPECT_EQ(interp_double.count, 0);
    }
  }
}

TEST_F(RoutineCalls, TailJumpTargetThatYieldsAtEntryNeverTakesThePendingEntry) {
  push_return(0xC40100, 3);
  // The target yields in its prologue before it takes the pending entry, and take_pending_entry
  // afterwards shows that none is left over.
  interp_double.deadline = 1;  // reached once the jumper's block is charged
  target_seen = TargetSeen{};
  EXPECT_EQ(jml_away_M0X0(&cpu), yield_code);
  EXPECT_EQ(target_seen.runs, 0);
  EXPECT_EQ(take_pending_entry(nullptr, nullptr), 0);
  ASSERT_EQ(interp_double.count, 1);
  EXPECT_EQ(interp_double.calls[0].pc24, 0xC50000u);
}

// --- Computed jumps -------------------------------------------------------

constexpr RoutineEntry listed_without_body = code_at(0xC46937);
// Candidates for the trampoline; an address in the list that has no body, or one not in the list,
// goes to interp_vector_entry.
const RoutineEntry* const trampoline_targets[] = {&tail_target, &listed_without_body};

// JML [$0050] in the trampoline: the target read from far_ptr_50.
int trampoline_M0X0(CpuState* c) {
  ROUTINE(0xC4044F);
  BLOCK(0xC4044F, 6);
  // Builds the 24-bit target from $0050-$0052 with the low byte first, so $C46937 is stored as 37
  // 69 C4.
  const uint32_t target = bus_read16(c, 0, 0x0050) | static_cast<uint32_t>(bus_read8(c, 0, 0x0052)) << 16;
  JUMP_LISTED(target, trampoline_targets, 0xC4044F);
}

// JMP (table,X): three entries.
const RoutineEntry* const command_table[] = {&listed_without_body, &tail_target, &tail_target};
int command_M0X0(CpuState* c) {
  ROUTINE(0xC48000);
  BLOCK(0xC48000, 6);
  // X is a byte offset into two-byte entries: X = 2 selects index 1 (tail_target), and X = 6 gives
  // index 3, past the three entries, which abandons the jump.
  JUMP_TABLE(c->X, command_table, 0xC48027);
}

// JML [$00D0]: no list known.
int unknown_M1X1(CpuState* c) {
  ROUTINE(0xC40579);
  BLOCK(0xC40579, 6);
  // No candidate list: the frame is left first (depth 0) and interp_indirect_dispatch runs the
  // jump at the site itself, its result passed up unchanged.
  JUMP_UNKNOWN(0xC40579);
}

TEST_F(RoutineCalls, ComputedJumpThroughAKnownPointer) {
  struct ListedCase {
    const char* what;
    uint32_t target;
    bool runs_body;
    int vector_depth;  // name-stack depth seen by interp_vector_entry, -1: not called
    uint8_t pb;
  };
  const ListedCase cases[] = {
      {"listed with a body", 0xC50000, true, -1, 0xC5},
      {"listed without a body", 0xC46937, false, 0, 0xC4},
      {"not listed", 0xC77277, false, 0, 0xC4},
  };
  // A listed body runs with PB from the jump ($C5); the other two cases leave the frame before
  // interp_vector_entry (depth 0) and keep PB at $C4.
  for (const ListedCase& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    push_return(0xC40100, 3);
    const uint16_t entry_s = cpu.S;
    bus_write16(&cpu, 0, 0x0050, static_cast<uint16_t>(k.target));
    bus_write8(&cpu, 0, 0x0052, static_cast<uint8_t>(k.target >> 16));
    target_seen = TargetSeen{};
    EXPECT_EQ(trampoline_M0X0(&cpu), 0);
    EXPECT_EQ(target_seen.runs, k.runs_body ? 1 : 0);
    EXPECT_EQ(name_stack_depth(), 0);
    if (k.runs_body) {
      EXPECT_EQ(target_seen.entry_s, entry_s);
      EXPECT_EQ(target_seen.expected, 0xC40104);
      EXPECT_EQ(target_seen.pb, k.pb);
      EXPECT_EQ(interp_double.count, 0);
      continue;
    }
    ASSERT_EQ(interp_double.count, 1);
    const InterpCall& v = interp_double.calls[0];
    EXPECT_EQ(v.kind, InterpKind::vector_entry);
    EXPECT_EQ(v.pc24, k.target);
    EXPECT_EQ(v.site, 0xC4044Fu);
    EXPECT_EQ(v.s_arg, entry_s);
    EXPECT_EQ(v.hrv_arg, 3);
    EXPECT_EQ(v.cpu_hrv, 3);
    EXPECT_EQ(v.cpu_pb, k.pb);
    EXPECT_EQ(v.depth, k.vector_depth);
  }
}

TEST_F(RoutineCalls, ComputedJumpThroughARomTable) {
  // X = 2: the second entry, which has a body.
  push_return(0xC40100, 3);
  cpu.X = 2;
  target_seen = TargetSeen{};
  EXPECT_EQ(command_M0X0(&cpu), 0);
  EXPECT_EQ(target_seen.runs, 1);

  // Past the table: abandoned, reported once for the site, S balanced.
  for (int hit = 0; hit < 2; ++hit) {
    SetUp();
    push_return(0xC40100, 3);
    const uint16_t entry_s = cpu.S;
    cpu.X = 6;
    // Five stray bytes below entry and a pending entry: the abandon must still return S to entry_s
    // + 3 and print the first-hit line for the site only once.
    cpu.S = static_cast<uint16_t>(cpu.S - 5);
    set_pending_entry(entry_s, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(command_M0X0(&cpu), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpu.S, entry_s + 3);
    EXPECT_EQ(name_stack_depth(), 0);
    EXPECT_EQ(err.find("[unresolved-abandon] first hit site=$C48027") != std::string::npos,
              hit == 0)
        << err;
  }
}

TEST_F(RoutineCalls, ComputedJumpWithoutAListLetsTheInterpreterExecuteIt) {
  cpu.M = 1;
  cpu.Xf = 1;
  push_return(0xC40100, 3);
  const uint16_t entry_s = cpu.S;
  interp_double.result = 2;
  EXPECT_EQ(unknown_M1X1(&cpu), 2);
  ASSERT_EQ(interp_double.count, 1);
  const InterpCall& d = interp_double.calls[0];
  EXPECT_EQ(d.kind, InterpKind::indirect_dispatch);
  EXPECT_EQ(d.pc24, 0xC40579u);
  EXPECT_EQ(d.site, 0xC40579u);
  EXPECT_EQ(d.s_arg, entry_s);
  EXPECT_EQ(d.hrv_arg, 3);
  EXPECT_EQ(d.depth, 0);  // left first
  EXPECT_EQ(cpu.cycles, 6u);
}

// --- Variants sharing one body -------------------------------------------

const char* names_seen[2];
int shared_body(CpuState* c, const char* name) {
  // ROUTINE_NAMED pushes the name it is given, so each variant runs this body under its own name;
  // names_seen is indexed by the M bit.
  ROUTINE_NAMED(name, 0xC3002C);
  names_seen[c->M & 1] = current_routine_name;
  BLOCK(0xC3002C, 6);
  RTL(0xC3002C);
}
ROUTINE_VARIANT(shared_TK_M0X0, shared_body)
ROUTINE_VARIANT(shared_TK_M1X0, shared_body)

TEST_F(RoutineCalls, VariantsShareABodyUnderTheirOwnNames) {
  push_return(0xC40100, 3);
  EXPECT_EQ(shared_TK_M0X0(&cpu), 0);
  cpu.M = 1;
  push_return(0xC40100, 3);
  EXPECT_EQ(shared_TK_M1X0(&cpu), 0);
  EXPECT_STREQ(names_seen[0], "shared_TK_M0X0");
  EXPECT_STREQ(names_seen[1], "shared_TK_M1X0");
  // Two runs of one 6-cycle block each.
  EXPECT_EQ(cpu.cycles, 12u);
}

// --- abandon_balanced and the pending entry -------------------------------

TEST_F(RoutineCalls, AbandonBalancedRestoresTheStackAndReportsEachSiteOnce) {
  struct AbandonCase {
    uint32_t site;
    uint8_t hrv;
    uint16_t s_after;
    const char* line;  // expected in standard error, or null
  };
  // S ends at entry_s + hrv for 2 and 3 and at entry_s for 1; each site is reported once, and hrv
  // 1 prints the LEGACY line once per process and is then reported as hrv 0.
  const AbandonCase cases[] = {
      {0xC5ABC0, 3, 0x0103, "[unresolved-abandon] first hit site=$C5ABC0 frame=1 entry_s=$0100 hrv=3"},
      {0xC5ABC0, 2, 0x0102, nullptr},
      {0xC5ABC1, 1, 0x0100, "[abandon_balanced] LEGACY hrv==1 seen at $C5ABC1 (S=$01F0 entry_s=$0100)"},
      {0xC5ABC2, 1, 0x0100, "[unresolved-abandon] first hit site=$C5ABC2 frame=1 entry_s=$0100 hrv=0"},
  };
  int legacy_lines = 0;
  for (const AbandonCase& k : cases) {
    cpu.S = 0x01F0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(abandon_balanced(&cpu, k.site, 0x0100, k.hrv), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpu.S, k.s_after);
    if (k.line != nullptr) {
      EXPECT_NE(err.find(k.line), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    if (err.find("LEGACY") != std::string::npos) ++legacy_lines;
  }
  EXPECT_EQ(legacy_lines, 1);  // once per process
}

// take_pending_entry returns 1 once and clears the entry, accepts null outputs, leaves outputs
// untouched when there is none, and watchdog_frame_start discards any pending entry.
TEST_F(RoutineCalls, PendingEntryIsTakenOnce) {
  uint16_t s = 0;
  uint8_t h = 0;
  EXPECT_EQ(take_pending_entry(&s, &h), 0);
  EXPECT_EQ(s, 0);
  set_pending_entry(0x01E0, 2);
  EXPECT_EQ(take_pending_entry(nullptr, &h), 1);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(take_pending_entry(&s, &h), 0);
  set_pending_entry(0x01E0, 3);
  watchdog_frame_start();
  EXPECT_EQ(take_pending_entry(&s, &h), 0);
}

}  // namespace
