// The object handler trampoline: the 53 listed handlers and jobs run their
// routines directly (or the interpreter runs them with PB set to their bank
// while the trampoline's frame is open); every other address goes to the
// interpreter after the frame is left, with PB unchanged. The target comes
// from $00:0050-$0052 whatever the data bank.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "core/bus.h"
#include "kit/routine_table.h"
#include "game/routines.h"
#include "objects_support.h"
#include "support/routine_doubles.h"

namespace {

constexpr uint32_t trampoline_pc = 0xC4044F;

// The handlers and vblank jobs the game stores in far_ptr_50.
constexpr uint32_t listed[] = {
    0xC4057E, 0xC40592, 0xC406A5, 0xC406BC, 0xC411BE, 0xC4633F, 0xC46359, 0xC46872, 0xC46937, 0xC46C0B, 0xC46C33,
    0xC46C61, 0xC46C8F, 0xC46CC0, 0xC46CD7, 0xC472EF, 0xC4757C, 0xC5421B, 0xC54268, 0xC54295, 0xC54307, 0xC54323,
    0xC5438C, 0xC543BA, 0xC543CA, 0xC543E6, 0xC54CA2, 0xC54CD4, 0xC54D0E, 0xC54D40, 0xC54D7A, 0xC54DAC, 0xC54DEF,
    0xC54E31, 0xC54E45, 0xC54E77, 0xC54EDC, 0xC54F01, 0xC54F22, 0xC54FBD, 0xC551B7, 0xC551F3, 0xC57409, 0xC57444,
    0xC57621, 0xC5767D, 0xC57B47, 0xC57C06, 0xC57C9C, 0xC60000, 0xC624AF, 0xC660B1, 0xC660F0};
constexpr uint32_t listed_without_routine[] = {0xC46937, 0xC57621, 0xC660B1, 0xC660F0};

static_assert(sizeof listed / sizeof listed[0] == 53);

// The trampoline's body with the interpreter floor replaced by recording
// doubles: a routine the target enters yields at its entry (the deadline is
// reached by the trampoline's own block), so the record says which code the
// jump reached, with what PB and name-stack depth.
class TrampolineDispatch : public RoutineFixture {
 protected:
  struct Outcome {
    int result;
    InterpCall call;
    int calls;
  };
  Outcome jump_to(uint32_t target, uint8_t db = 0x00) {
    SetUp();
    cpu.PB = 0xC4;  // the JSL to the trampoline set it
    cpu.DB = db;
    push_return(0xC40100, 3);
    entry_s = cpu.S;
    bus_write16(&cpu, 0, 0x0050, static_cast<uint16_t>(target));
    bus_write8(&cpu, 0, 0x0052, static_cast<uint8_t>(target >> 16));
    interp_double.deadline = cpu.master_clock + 1;
    Outcome o{};
    o.result = call_far_function_at_0050_TK_M0X0(&cpu);
    o.calls = interp_double.count;
    if (interp_double.count > 0) o.call = interp_double.calls[0];
    EXPECT_EQ(name_stack_depth(), 0);
    EXPECT_EQ(take_pending_entry(nullptr, nullptr), 0);
    return o;
  }
  uint16_t entry_s = 0;
};

bool has_routine(uint32_t pc24) {
  const RoutineRow* row = routine_find_row(pc24);
  return row != nullptr && row->variant[variant_m0x0] != nullptr;
}

TEST_F(TrampolineDispatch, EveryListedTargetIsReachedInItsOwnBank) {
  for (uint32_t target : listed) {
    SCOPED_TRACE(testing::Message() << std::hex << target);
    const Outcome o = jump_to(target);
    ASSERT_EQ(o.calls, 1);
    EXPECT_EQ(o.call.pc24, target);
    EXPECT_EQ(o.call.cpu_pb, target >> 16);
    if (has_routine(target)) {
      // Its routine was entered (and yielded at once, before taking the
      // handed-over entry).
      EXPECT_EQ(o.call.kind, InterpKind::begin_yield);
      EXPECT_EQ(o.result, yield_code);
    } else {
      // The interpreter runs it while the trampoline's frame is open.
      EXPECT_EQ(o.call.kind, InterpKind::vector_entry);
      EXPECT_EQ(o.call.site, trampoline_pc);
      EXPECT_EQ(o.call.s_arg, entry_s);
      EXPECT_EQ(o.call.hrv_arg, 3);
      EXPECT_EQ(o.call.cpu_hrv, 3);
      EXPECT_EQ(o.call.depth, 1);
      EXPECT_EQ(o.result, 0);
    }
  }
}

TEST_F(TrampolineDispatch, TheFourListedAddressesWithoutARoutineHaveEmptyRows) {
  for (uint32_t target : listed_without_routine) {
    const RoutineRow* row = routine_find_row(target);
    ASSERT_NE(row, nullptr) << std::hex << target;
    for (RoutineFn fn : row->variant) EXPECT_EQ(fn, nullptr) << std::hex << target;
  }
  // The routines of this area that the trampoline lists are reached directly.
  EXPECT_TRUE(has_routine(0xC4757C));  // small_object_nop_handler
  EXPECT_TRUE(has_routine(0xC411BE));  // init_player_handler
}

// Addresses outside the list: the dying-enemy handler, create_bonus_object
// (a routine of the game, but not a target of this jump), neighbours of the
// listed addresses and random addresses: the frame is left first, PB stays.
TEST_F(TrampolineDispatch, AnyOtherAddressGoesToTheInterpreterWithPBUnchanged) {
  std::set<uint32_t> others = {0xC633DC, 0xC42483, 0x000000, 0xFFFFFF, 0x7E0000};
  for (uint32_t t : listed) {
    others.insert((t + 1) & 0xFFFFFF);
    others.insert((t - 1) & 0xFFFFFF);
    others.insert(t ^ 0x010000);
  }
  std::mt19937 rng(53);
  while (others.size() < 1200) others.insert(rng() & 0xFFFFFF);
  const std::set<uint32_t> list(std::begin(listed), std::end(listed));
  for (uint32_t target : others) {
    if (list.count(target) != 0) continue;
    SCOPED_TRACE(testing::Message() << std::hex << target);
    const Outcome o = jump_to(target);
    ASSERT_EQ(o.calls, 1);
    EXPECT_EQ(o.call.kind, InterpKind::vector_entry);
    EXPECT_EQ(o.call.pc24, target);
    EXPECT_EQ(o.call.site, trampoline_pc);
    EXPECT_EQ(o.call.s_arg, entry_s);
    EXPECT_EQ(o.call.hrv_arg, 3);
    EXPECT_EQ(o.call.cpu_pb, 0xC4);
    EXPECT_EQ(o.call.depth, 0);
  }
}

TEST_F(TrampolineDispatch, TheTargetIsReadInBankZeroWhateverTheDataBank) {
  // A decoy pointer where DB $7F would find it.
  bus_write16(&cpu, 0x7F, 0x0050, 0x33DC);
  bus_write8(&cpu, 0x7F, 0x0052, 0xC6);
  bus_write16(&cpu, 0, 0x0050, 0x6937);
  bus_write8(&cpu, 0, 0x0052, 0xC4);
  cpu.DB = 0x7F;
  push_return(0xC40100, 3);
  EXPECT_EQ(call_far_function_at_0050_TK_M0X0(&cpu), 0);
  ASSERT_EQ(interp_double.count, 1);
  EXPECT_EQ(interp_double.calls[0].pc24, 0xC46937u);
  EXPECT_EQ(cpu.DB, 0x7F);
  EXPECT_EQ(cpu.cycles, 6u);
}

TEST_F(TrampolineDispatch, ARoutineTargetReturnsAgainstTheTrampolinesCaller) {
  // small_object_nop_handler runs as a tail jump: its RTL matches the JSL
  // that called the trampoline, so the result is 0 and S is back.
  push_return(0xC40100, 3);
  bus_write16(&cpu, 0, 0x0050, 0x757C);
  bus_write8(&cpu, 0, 0x0052, 0xC4);
  cpu.X = 0x1C80;
  EXPECT_EQ(call_far_function_at_0050_TK_M0X0(&cpu), 0);
  EXPECT_EQ(interp_double.count, 0);
  EXPECT_EQ(cpu.S, 0x01F0);
  EXPECT_EQ(cpu.X, 0x1C80);
  EXPECT_EQ(cpu.cycles, 12u);  // the jump's 6 and the RTL's 6
}

// On the machine: the trampoline against the interpreter running the same
// JML, for a target with a routine, a listed one without and an unlisted
// one (code planted at the targets), each also with a yield at each block.
struct JumpCase {
  const char* name;
  uint32_t target;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

class TrampolineRun : public ::testing::TestWithParam<JumpCase> {
 protected:
  GameMachine gm;
};

TEST_P(TrampolineRun, AgreesWithTheInterpreter) {
  // At the planted targets: LDA #$5A5A; STA $0200,X; RTL (16-bit).
  const std::initializer_list<uint8_t> code = {0xA9, 0x5A, 0x5A, 0x9D, 0x00, 0x02, 0x6B};
  gm.plant(0xC46937, code);
  gm.plant(0xC633DC, code);
  GameCall call = game_call(trampoline_pc, 0, 0);
  call.call_site = 0xC40100;
  call.x = 0x0010;
  call.db = 0x7E;
  call.wram.w24(wram::far_ptr_50, GetParam().target);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.S, 0x01F0);
  if (GetParam().target != 0xC4757C) {
    EXPECT_EQ(run_r16(run, 0x0210), 0x5A5A);  // the planted code ran
  }
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(Targets, TrampolineRun,
                         ::testing::Values(JumpCase{"RoutineSmallNop", 0xC4757C},
                                           JumpCase{"ListedWithoutRoutine", 0xC46937},
                                           JumpCase{"NotListed", 0xC633DC}),
                         [](const ::testing::TestParamInfo<JumpCase>& p) { return std::string(p.param.name); });

}  // namespace
