// Every recompiled body of the game's table: its slot, its name, a yield at
// its entry, and the record of the bytes it was made from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "seams/test_seams.h"
#include "core/cpu_state.h"
#include "kit/name_stack.h"
#include "kit/name_stack.h"
#include "interp/bridge_state.h"
#include "kit/routine_table.h"
#include "game/routines.h"
#include "interp/bridge.h"
#include "interp/yield.h"
#include "runtime/runtime.h"
#include "support/game_harness.h"

namespace {

struct ListedRow {
  uint32_t pc24;
  const char* label;
  const char* states[4];
};

const ListedRow listed_rows[] = {
#define ROUTINE_ROW(pc24, label, m0x0, m0x1, m1x0, m1x1) {pc24, #label, {#m0x0, #m0x1, #m1x0, #m1x1}},
#include "game/routine_list.h"
#undef ROUTINE_ROW
};

const char* const state_names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};

class RoutineBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_link_layers();  // block heads reach the interpreter floor
    game_harness_clear_process_state();
  }
  void TearDown() override { game_harness_clear_process_state(); }
};

TEST_F(RoutineBodies, TableSlotsFollowTheList) {
  ASSERT_EQ(routine_table_count, sizeof listed_rows / sizeof listed_rows[0]);
  int bodies = 0;
  for (uint32_t i = 0; i < routine_table_count; ++i) {
    EXPECT_EQ(routine_table[i].pc24, listed_rows[i].pc24);
    for (int v = 0; v < 4; ++v) {
      const bool body = std::strcmp(listed_rows[i].states[v], "BODY") == 0;
      EXPECT_EQ(routine_table[i].variant[v] != nullptr, body) << listed_rows[i].label << "_" << state_names[v];
      bodies += body;
    }
  }
  EXPECT_EQ(static_cast<uint32_t>(bodies), routine_sources_count);
}

// A yield forced at entry reports the row's pc24, and the routine records
// itself under label_STATE.
TEST_F(RoutineBodies, YieldAtEntryReportsTheRowAndTheName) {
  static uint8_t work_ram[0x20000];
  for (uint32_t i = 0; i < routine_table_count; ++i) {
    for (int v = 0; v < 4; ++v) {
      const RoutineFn fn = routine_table[i].variant[v];
      if (fn == nullptr) continue;
      const std::string name = std::string(listed_rows[i].label) + "_" + state_names[v];
      game_harness_clear_process_state();
      cpu_power_on(&cpu, work_ram);
      cpu.E = 0;
      cpu.M = static_cast<uint8_t>(v >> 1);
      cpu.Xf = static_cast<uint8_t>(v & 1);
      cpu.S = 0x01F0;
      cpu.master_clock = 100;
      scheduler_depth = 1;  // inside a scheduled slice, past its deadline
      bounce_depth = 1;
      lle_set_deadline(50);
      const int result = fn(&cpu);
      EXPECT_EQ(result, yield_code) << name;
      EXPECT_TRUE(bridge_state.yield_pending) << name;
      EXPECT_EQ(bridge_state.yield_resume_pc, listed_rows[i].pc24) << name;
      EXPECT_EQ(name_stack_depth(), 0) << name;
      EXPECT_EQ(stack_balance_calls(name.c_str()), 1u) << name << " did not record its exit by that name";
    }
  }
  game_harness_clear_process_state();
  cpu_power_on(&cpu, nullptr);
}

// Each body's check record names it and covers its entry instruction.
TEST_F(RoutineBodies, CheckRecordsCoverEachBodysEntry) {
  for (uint32_t i = 0; i < routine_sources_count; ++i) {
    const RoutineSource& s = routine_sources[i];
    const RoutineRow* row = routine_find_row(s.pc24);
    ASSERT_NE(row, nullptr) << s.name;
    EXPECT_EQ(row->variant[s.variant], s.body) << s.name;
    EXPECT_EQ(*s.table_slot, s.body) << s.name;
    EXPECT_EQ(*s.entry_slot, s.body) << s.name;
    bool covered = false;
    for (uint32_t k = 0; k < s.range_count; ++k)
      covered = covered || (s.ranges[k].pc24 <= s.pc24 && s.pc24 < s.ranges[k].pc24 + s.ranges[k].length);
    EXPECT_TRUE(covered) << s.name;
  }
}

}  // namespace
