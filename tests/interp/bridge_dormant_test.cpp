// The facilities of interp_bridge_run that no starter switches on, reached
// through that entry alone: the stop list, the restart of the step count
// after each bounce, and a mode other than the interrupt and scheduled modes
// with its watch address.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "bridge_test_machine.h"
#include "core/bus.h"
#include "interp/bridge_internal.h"
#include "kit/routine.h"

namespace {

int body_calls = 0;
int body_hrv = -1;

// $C4:0100: counts its runs, notes its entry host_return_valid.
int dormant_listed_M1X1(CpuState* c) {
  ROUTINE(0xC40100);
  ++body_calls;
  body_hrv = rf.entry_hrv;
  BLOCK(0xC40100, 4);
  RTL(0xC40100);
}

// $C4:0300: adds one to $7E:0030.
int dormant_counter_M1X1(CpuState* c) {
  ROUTINE(0xC40300);
  BLOCK(0xC40300, 10);
  bus_write8(c, 0x7E, 0x0030, static_cast<uint8_t>(bus_read8(c, 0x7E, 0x0030) + 1));
  RTL(0xC40304);
}

const RoutineRow dormant_rows[] = {
    {0xC40100, 0, {nullptr, nullptr, nullptr, dormant_listed_M1X1}, 0},
    {0xC40300, 0, {nullptr, nullptr, nullptr, dormant_counter_M1X1}, 0},
};

int dormant_run(uint32_t pc24, int mode, uint16_t watch_addr, int restart_after_bounce, const uint32_t* stop_list,
                int stop_count) {
  return interp_bridge_run(&cpu, pc24, cpu.S, nullptr, nullptr, mode, watch_addr, 0, restart_after_bounce,
                           stop_list, stop_count, false);
}

}  // namespace

using BridgeDormantFacilities = BridgeMachine;

// NOP; NOP at $C4:00FE, then STP at $C4:0100 where a body lies. A listed
// address (low 23 bits) ends the run before its instruction and runs the
// body there with host_return_valid 0; an address without a body only ends
// the run; without the list the run interprets into the STP.
TEST_F(BridgeDormantFacilities, StopListEndsTheRunAndRunsTheListedBody) {
  put(0xC40100, {0xDB});
  load();
  use_routines(dormant_rows, 2);
  struct Case {
    const char* what;
    uint32_t listed;  // 0: no list
    int result;
    int calls;
    uint64_t cycles;  // CPU cycles of the interpreted NOPs
  };
  const Case cases[] = {
      {"listed body, mirror bank", 0x440100, 1, 1, 2 * 2},
      {"listed address without a body", 0xC400FF, 1, 0, 2},
      {"no list", 0, 0, 0, 2 * 2 + 3},
  };
  for (const Case& c : cases) {
    bridge_native_cpu(1, 1);
    push_return(0xC4A000, 3);  // what the body's RTL pulls: no row there
    body_calls = 0;
    body_hrv = -1;
    const uint64_t cycles0 = cpu.cycles;
    const uint32_t list[1] = {c.listed};
    EXPECT_EQ(dormant_run(0xC400FE, bridge_mode_interrupt, 0, 0, c.listed != 0 ? list : nullptr,
                          c.listed != 0 ? 1 : 0),
              c.result)
        << c.what;
    EXPECT_EQ(body_calls, c.calls) << c.what;
    EXPECT_EQ(body_hrv, c.calls > 0 ? 0 : -1) << c.what;
    EXPECT_EQ(cpu.cycles - cycles0 - (c.calls > 0 ? 4u : 0u), c.cycles) << c.what;
  }
}

// loop: JSL $C40300 (adds one to $30); LDA $30; CMP #$FF; BNE loop; RTS:
// 255 passes of 4 steps, past the smallest step cap (1000). With the restart
// the count starts again after every bounce and the run ends at the RTS;
// without it the run bails at the cap.
TEST_F(BridgeDormantFacilities, RestartAfterBounceKeepsALoopOfBouncesUnderTheCap) {
  put(0x008000, {0x22, 0x00, 0x03, 0xC4, 0xA5, 0x30, 0xC9, 0xFF, 0xD0, 0xF6, 0x60});
  load();
  use_routines(dormant_rows, 2);
  for (const int restart : {1, 0}) {
    EXPECT_EXIT(
        {
          setenv("QUORIX_INTERP_STEP_CAP", "1000", 1);
          poke(0x7E0030, {0x00});
          push_return(0x00C000, 2);
          const int r = dormant_run(0x008000, bridge_mode_interrupt, 0, restart, nullptr, 0);
          const uint8_t count = peek(0x7E0030);
          if (restart != 0) std::exit(r == 1 && count == 0xFF ? 0 : 1);
          std::exit(r == 0 && count == 250 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "restart " << restart;
  }
}

// RTS to $00:8011, where BRA * waits. The interrupt mode ends at the RTS;
// another mode goes on, bails at the cap, and its report shows the byte at
// the watch address.
TEST_F(BridgeDormantFacilities, OtherModesEndAtNoReturnAndReportTheWatchedByte) {
  put(0x008000, {0x60});        // RTS
  put(0x008011, {0x80, 0xFE});  // BRA *
  load();
  poke(0x7E0040, {0x5A});
  push_return(0x00800E, 2);
  const uint16_t s = cpu.S;
  EXPECT_EQ(dormant_run(0x008000, bridge_mode_interrupt, 0x0040, 0, nullptr, 0), 1);
  EXPECT_EQ(cpu.S, static_cast<uint16_t>(s + 2));
  cpu.S = s;
  EXPECT_EXIT(
      {
        setenv("QUORIX_INTERP_STEP_CAP", "1000", 1);
        unsetenv("QUORIX_INTERP_TRACE");
        std::exit(dormant_run(0x008000, 1, 0x0040, 0, nullptr, 0));
      },
      ::testing::ExitedWithCode(0), "\\[interp_cap\\] entry=\\$008000 last=\\$008011 op=\\$80 .* flag=\\$5A\n");
}
