// The bridge's configuration is read once per process, so these cases run
// in child processes: the step cap and its reports, bounces switched off,
// and the trace lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge_test_machine.h"
#include "core/bus.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_internal.h"
#include "kit/routine.h"
#include "tier2_test_env.h"

namespace {

// Runs from pc24 in interrupt mode on the current stack, with no watch address, no restart after
// bounces and no stop list; in these tests 1 means the run returned through its entry frame and 0
// that it bailed.
int mode0_run(uint32_t pc24) {
  return interp_bridge_run(&cpu, pc24, cpu.S, nullptr, nullptr, bridge_mode_interrupt, 0, 0, 0, nullptr, 0,
                           false);
}

// Counts runs of the native body for $C4:0100; the body leaves A alone while the interpreted bytes
// there load $77, so the marker and A together show which of the two ran.
int config_marker = 0;

int bridge_cfg_target_M1X1(CpuState* c) {
  ROUTINE(0xC40100);
  ++config_marker;
  BLOCK(0xC40100, 10);
  RTL(0xC40104);
}

const RoutineRow cfg_rows[] = {{0xC40100, 0, {nullptr, nullptr, nullptr, bridge_cfg_target_M1X1}, 0}};

// Occurrences of needle in text; each search restarts one byte after the last match, so
// overlapping matches count too.
int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace

using BridgeConfigChild = BridgeMachine;

TEST_F(BridgeConfigChild, StepCapValues) {
  struct Case {
    const char* value;  // null: unset
    int cap;
  };
  // Unset or unparseable values give 2000000, values below 1000 are raised to 1000, and 5000 is
  // kept as given.
  const Case cases[] = {{nullptr, 2000000}, {"10", 1000}, {"-5", 1000}, {"5000", 5000}, {"many", 2000000}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.value != nullptr)
            setenv("QUORIX_INTERP_STEP_CAP", c.value, 1);
          else
            unsetenv("QUORIX_INTERP_STEP_CAP");
          std::exit(ibr_cfg().step_cap == c.cap ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (c.value != nullptr ? c.value : "unset");
  }
}

TEST_F(BridgeConfigChild, ApuFlushThresholdValues) {
  struct Case {
    const char* value;
    uint64_t thresh;
  };
  // Unset and empty give 4096; the value is read with its base prefix, so 0x100 is 256 and 010 is
  // octal 8, and -3 comes out as 0.
  const Case cases[] = {{nullptr, 4096}, {"", 4096}, {"0x100", 256}, {"010", 8}, {"-3", 0}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.value != nullptr)
            setenv("QUORIX_LLE_APU_FLUSH_THRESH", c.value, 1);
          else
            unsetenv("QUORIX_LLE_APU_FLUSH_THRESH");
          std::exit(ibr_cfg().apu_flush_thresh == c.thresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (c.value != nullptr ? c.value : "unset");
  }
}

// BRA * never leaves, so the run bails with 0: the cap of 10 is raised to 1000 steps, and 1000
// BRAs at 3 cycles each make 3000 cycles; the head line shows the first 8 steps, all the same BRA.
TEST_F(BridgeConfigChild, StepCapBailsWithItsReport) {
  put(0x008000, {0x80, 0xFE});  // BRA *
  load();
  EXPECT_EXIT(
      {
        setenv("QUORIX_INTERP_STEP_CAP", "10", 1);
        unsetenv("QUORIX_INTERP_TRACE");
        const uint64_t c0 = cpu.cycles;
        const int r = mode0_run(0x008000);
        std::exit(r == 0 && cpu.cycles - c0 == 1000u * 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[interp_cap\\] entry=\\$008000 last=\\$008000 op=\\$80 m=1 x=1 db=\\$00 sp=\\$01FF a=\\$0000 flag=\\$00\n"
      "\\[interp_cap\\] head:( \\$008000/80){8}\n");
}

TEST_F(BridgeConfigChild, OnlyTheFirst32BailsAreReported) {
  put(0x008000, {0x80, 0xFE});
  load();
  // The child's standard error goes to this file, so the parent can count the report lines after
  // the child has exited.
  const std::string log = interp_test_path("bails.txt");
  EXPECT_EXIT(
      {
        setenv("QUORIX_INTERP_STEP_CAP", "1000", 1);
        if (std::freopen(log.c_str(), "w", stderr) == nullptr) std::exit(2);
        for (int k = 0; k < 33; ++k)
          if (mode0_run(0x008000) != 0) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string text = interp_read_file(log);
  // 33 runs bail, but only 32 entry lines and 32 head lines appear: the report stops after the
  // 32nd bail.
  EXPECT_EQ(count_of(text, "[interp_cap] entry="), 32);
  EXPECT_EQ(count_of(text, "[interp_cap] head:"), 32);
}

// The cap report's head comes first, then the trace's bail line with the step total, the first
// steps of the entry path, six lines the pattern does not check, and the last 48 steps, each one
// of the loop's two instructions.
TEST_F(BridgeConfigChild, TraceReportFollowsTheCapReport) {
  put(0x008000, {0xEA, 0x80, 0xFD});  // loop: NOP; BRA loop
  load();
  EXPECT_EXIT(
      {
        setenv("QUORIX_INTERP_STEP_CAP", "1000", 1);
        setenv("QUORIX_INTERP_TRACE", "1", 1);
        std::exit(mode0_run(0x008000));
      },
      ::testing::ExitedWithCode(0),
      "\\[interp_cap\\] head: \\$008000/EA \\$008001/80 \\$008000/EA \\$008001/80 \\$008000/EA \\$008001/80 "
      "\\$008000/EA \\$008001/80\n"
      "\\[interp_trace\\] BAIL entry=\\$008000 total_steps=1000\n"
      "\\[interp_trace\\] entry path:\n    \\[0\\] \\$008000 op=\\$EA\n    \\[1\\] \\$008001 op=\\$80\n"
      "(.*\n){6}"
      "\\[interp_trace\\] last 48 steps \\(the spin\\):\n(    \\$00800[01] op=\\$(EA|80)\n){48}");
}

// The first loop writes $10 on every pass, so the cap never ends it and the slice runs out its
// 400000-cycle budget, giving 1; at least 8000 cycles means at least 1000 passes of two steps,
// well past the 1000-step cap.
TEST_F(BridgeConfigChild, ScheduledStepCapCountsStepsSinceTheLastWrite) {
  put(0x008000, {0xE6, 0x10, 0x80, 0xFC});   // loop: INC $10; BRA loop (writes every pass)
  put(0x008100, {0xAD, 0x16, 0x40, 0x80, 0xFB});  // loop: LDA $4016; BRA loop (same value, no writes)
  load();
  EXPECT_EXIT(
      {
        setenv("QUORIX_INTERP_STEP_CAP", "1000", 1);
        // 400000 master cycles are thousands of passes, far beyond the cap.
        if (run_scheduled(0x008000, 400000) != 1) std::exit(1);
        if (cpu.cycles < 1000u * 8) std::exit(2);
        // Without writes the cap ends the slice, and the slice's stop
        // address is where it bailed.
        if (run_scheduled(0x008100, 0) != 0) std::exit(3);
        const uint32_t exit = bridge_exit_pc();
        std::exit(exit == 0x008100u || exit == 0x008103u ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "\\[interp_cap\\] entry=\\$008100");
}

// With QUORIX_LLE_BOUNCE=0 the scheduled run interprets the JSL target (marker 0, A=$77), while
// the interrupt run from the handler still bounces to the native body (marker 1, A left at 0).
TEST_F(BridgeConfigChild, BounceSwitchedOffInScheduledRunsOnly) {
  put(0x008000, {0x22, 0x00, 0x01, 0xC4, 0xCB});  // JSL $C40100; WAI
  put(0x009000, {0x22, 0x00, 0x01, 0xC4, 0x40});  // handler: JSL $C40100; RTI
  put(0xC40100, {0xA9, 0x77, 0x6B});              // LDA #$77; RTL
  load();
  use_routines(cfg_rows, 1);
  EXPECT_EXIT(
      {
        setenv("QUORIX_LLE_BOUNCE", "0", 1);
        config_marker = 0;
        if (run_scheduled(0x008000, 0) != 1 || config_marker != 0 || (cpu.A & 0xFF) != 0x77) std::exit(1);
        cpu.A = 0;
        push_interrupt_frame(0x008000);
        if (interp_run_interrupt(&cpu, 0x009000) != 1 || config_marker != 1 || (cpu.A & 0xFF) != 0) std::exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Any other value leaves bounces on.
  EXPECT_EXIT(
      {
        setenv("QUORIX_LLE_BOUNCE", "1", 1);
        config_marker = 0;
        std::exit(run_scheduled(0x008000, 0) == 1 && config_marker == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Each variable switches on one family of lines, expected in execution order: the bridge's entry,
// call and return lines with QUORIX_IBRWATCH at 8000-8FFF, the XCE line, one D change per TCD, the
// three APU port accesses, and the jump into work RAM.
TEST_F(BridgeConfigChild, TraceLines) {
  put(0x008000, {0x18,                     // CLC
                 0xFB,                     // XCE (native already: e 0 -> 0)
                 0xA9, 0x01, 0x5B,         // LDA #1; TCD (D 0 -> 1, 8-bit A with B 0)
                 0xA9, 0x00, 0x5B,         // LDA #0; TCD
                 0xC2, 0x20,               // REP #$20
                 0xAD, 0x40, 0x21,         // LDA $2140 (16-bit read of an APU port)
                 0x8D, 0x42, 0x21,         // STA $2142 (16-bit store)
                 0xE2, 0x20,               // SEP #$20
                 0x8D, 0x41, 0x21,         // STA $2141
                 0x20, 0x00, 0x90,         // JSR $9000 (no body)
                 0x5C, 0x00, 0x10, 0x7E}); // JML $7E1000
  put(0x009000, {0x60});                   // RTS
  load();
  // Written after load() into work RAM; this RTS pulls the two bytes push_return left, raising S
  // from $01FD to $01FF and ending the run with 1.
  poke(0x7E1000, {0x60});                  // RTS: leaves the run
  EXPECT_EXIT(
      {
        setenv("QUORIX_INTERP_TRACE", "1", 1);
        setenv("QUORIX_INTERP_DTRACE", "1", 1);
        setenv("QUORIX_XCE_TRACE", "1", 1);
        setenv("QUORIX_APU_PORT_DIAG", "1", 1);
        setenv("QUORIX_IBRWATCH", "8000-8FFF", 1);
        unsetenv("QUORIX_IBRWATCH_FRAME");
        snes->snes_frames = 7;
        push_return(0x00C000, 2);
        std::exit(mode0_run(0x008000) == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[ibr\\] ENTER frame=7 pc=\\$008000 s_exit=\\$01FD cpu->S=\\$01FD\n"
      "\\[xce\\] f=7 pc=\\$008001 e=0->0 sp=\\$01FD\n"
      "\\[interp_d\\] f=7 pc=\\$008004 op=\\$5B D=\\$0000->\\$0001 S=\\$01FD->\\$01FD\n"
      "\\[interp_d\\] f=7 pc=\\$008007 op=\\$5B D=\\$0001->\\$0000 S=\\$01FD->\\$01FD\n"
      "\\[apu_port\\] read \\$2140=[0-9A-F]{4} pc-master=[0-9]+ pending=[0-9]+\n"
      "\\[apu_port\\] writew \\$2142=[0-9A-F]{4} master=[0-9]+\n"
      "\\[apu_port\\] write \\$2141=[0-9A-F]{2} master=[0-9]+\n"
      "\\[ibr\\] call op=\\$20 pc=\\$008015 -> \\$009000 \\(interp into target\\) sp=\\$01FB\n"
      "\\[ibr\\] ret  op=\\$60 pc=\\$009000 sp=\\$01FD \\(s_enter=\\$01FD exit=0\\)\n"
      "\\[interp_low_exec\\] from=\\$008018/5C to=\\$7E1000 m=1 x=1 db=\\$00 sp=\\$01FD a=\\$[0-9A-F]{4} prior:"
      "( \\$[0-9A-F]{6}/[0-9A-F]{2}){14}\n"
      "\\[ibr\\] ret  op=\\$60 pc=\\$7E1000 sp=\\$01FF \\(s_enter=\\$01FD exit=1\\)\n");
}

// A target named by QUORIX_LLE_INTERP_TARGET or listed in the QUORIX_LLE_INTERP_TARGET_FILE file
// is interpreted in both the scheduled and the interrupt run: the marker stays 0 and A is $77 both
// times.
TEST_F(BridgeConfigChild, KeptInterpretedTargetsStayInterpretedInEveryRun) {
  put(0x008000, {0x22, 0x00, 0x01, 0xC4, 0xCB});  // JSL $C40100; WAI
  put(0x009000, {0x22, 0x00, 0x01, 0xC4, 0x40});  // handler: JSL $C40100; RTI
  put(0xC40100, {0xA9, 0x77, 0x6B});              // LDA #$77; RTL
  load();
  use_routines(cfg_rows, 1);
  const std::string list = interp_test_path("kept.txt");
  {
    FILE* f = std::fopen(list.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("c40100\n", f);
    std::fclose(f);
  }
  // 0x440100 matches $C4:0100 once bit 23 is dropped; the null entry makes the child use the list
  // file instead.
  const char* single[] = {"0x440100", nullptr};  // compared in the low 23 bits
  for (const char* target : single) {
    EXPECT_EXIT(
        {
          if (target != nullptr) {
            // Only one source is set in each child, so each case shows that source alone keeps the
            // target interpreted.
            setenv("QUORIX_LLE_INTERP_TARGET", target, 1);
            unsetenv("QUORIX_LLE_INTERP_TARGET_FILE");
          } else {
            unsetenv("QUORIX_LLE_INTERP_TARGET");
            setenv("QUORIX_LLE_INTERP_TARGET_FILE", list.c_str(), 1);
          }
          config_marker = 0;
          if (run_scheduled(0x008000, 0) != 1 || config_marker != 0 || (cpu.A & 0xFF) != 0x77) std::exit(1);
          cpu.A = 0;
          push_interrupt_frame(0x008000);
          if (interp_run_interrupt(&cpu, 0x009000) != 1 || config_marker != 0 || (cpu.A & 0xFF) != 0x77)
            std::exit(2);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << (target != nullptr ? target : "file");
  }
}
