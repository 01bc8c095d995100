// Write logs: the address-range log, the routine-call capture and their hold
// on the bus's write tap. Both logs are configured once per process, so each
// case runs in a child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "interp/wlog.h"
#include "tier2_test_env.h"

namespace {

uint8_t test_wram[0x20000];

// In the child: a machine at frame 42 (the logs print its frame count).
void child_cpu() {
  cpu = CpuState{};
  cpu.wram = test_wram;
  if (snes == nullptr) snes = snes_create(test_wram);
  snes->snes_frames = 42;
  current_routine_name = "play_music_TK_M0X0";
}

}  // namespace

TEST(WlogAddress, LogsWritesInTheRangeOfEveryBank) {
  const std::string path = interp_test_path("addr.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG_ADDR", ("0d40:0d7f:" + path).c_str(), 1);
        unsetenv("QUORIX_WLOG_ADDR_CAP");
        unsetenv("QUORIX_WLOG_STATE");
        child_cpu();
        wlog_addr_write(0x7E, 0x0D40, 0x00FF, 2);
        wlog_addr_write(0x00, 0x0D7F, 0x12AB, 1);  // width 1: the low byte only
        wlog_addr_write(0x00, 0x0D3F, 0x1234, 2);  // first address below the range
        wlog_addr_write(0x00, 0x0D80, 0x1234, 1);
        bus_write16(&cpu, 0x7E, 0x0D42, 0x5678);  // the bus offers its writes to the log
        current_routine_name = nullptr;
        wlog_addr_write(0xC0, 0x0D50, 0xBEEF, 2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(interp_read_file(path),
            "f42     7E:0D40=00FF w2 play_music_TK_M0X0\n"
            "f42     00:0D7F=AB w1 play_music_TK_M0X0\n"
            "f42     7E:0D42=5678 w2 play_music_TK_M0X0\n"
            "f42     C0:0D50=BEEF w2 ?\n");
}

// A word that crosses the end of a bank or region is logged as its two
// bytes, each at its own address.
TEST(WlogAddress, WordAcrossAnEdgeIsLoggedAsTwoBytes) {
  const std::string path = interp_test_path("edge.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG_ADDR", ("0:ffff:" + path).c_str(), 1);
        unsetenv("QUORIX_WLOG_ADDR_CAP");
        unsetenv("QUORIX_WLOG_STATE");
        child_cpu();
        wlog_attach();  // as the runtime start does
        bus_write16(&cpu, 0x7E, 0xFFFF, 0x1234);
        bus_write16(&cpu, 0x00, 0x1FFF, 0x5678);
        bus_write16(&cpu, 0x7F, 0x0010, 0x9ABC);  // inside the bank: one word
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(interp_read_file(path),
            "f42     7E:FFFF=34 w1 play_music_TK_M0X0\n"
            "f42     7E:0000=12 w1 play_music_TK_M0X0\n"
            "f42     00:1FFF=78 w1 play_music_TK_M0X0\n"
            "f42     00:2000=56 w1 play_music_TK_M0X0\n"
            "f42     7F:0010=9ABC w2 play_music_TK_M0X0\n");
}

TEST(WlogAddress, LineCapStopsTheLog) {
  const std::string path = interp_test_path("cap.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG_ADDR", ("0:ffff:" + path).c_str(), 1);
        setenv("QUORIX_WLOG_ADDR_CAP", "0x3", 1);
        unsetenv("QUORIX_WLOG_STATE");
        child_cpu();
        for (int k = 0; k < 6; ++k) wlog_addr_write(0x7E, static_cast<uint16_t>(k), 0, 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(interp_read_file(path),
            "f42     7E:0000=00 w1 play_music_TK_M0X0\n"
            "f42     7E:0001=00 w1 play_music_TK_M0X0\n"
            "f42     7E:0002=00 w1 play_music_TK_M0X0\n");
}

TEST(WlogAddress, SpecificationsThatDoNotParseLeaveTheLogOff) {
  const char* settings[] = {"0d40:0d7f", "0d40:0d7f:", "zz:0d7f:x.log", "10000:0d7f:x.log", ""};
  for (const char* setting : settings) {
    EXPECT_EXIT(
        {
          setenv("QUORIX_WLOG_ADDR", setting, 1);
          unsetenv("QUORIX_WLOG_ADDR_CAP");
          if (chdir(interp_test_dir().c_str()) != 0) std::exit(3);
          child_cpu();
          wlog_addr_write(0x7E, 0x0D40, 1, 1);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << setting;
  }
  EXPECT_FALSE(interp_file_exists(interp_test_path("x.log")));
  // A cap that is not a number leaves the log off as well.
  const std::string path = interp_test_path("badcap.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG_ADDR", ("0:ffff:" + path).c_str(), 1);
        setenv("QUORIX_WLOG_ADDR_CAP", "many", 1);
        child_cpu();
        wlog_addr_write(0x7E, 0, 1, 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(interp_file_exists(path));
}

TEST(WlogAddress, StateSuffixListsRegistersAndDirectPageCells) {
  const std::string path = interp_test_path("state.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG_ADDR", ("0d40:0d7f:" + path).c_str(), 1);
        unsetenv("QUORIX_WLOG_ADDR_CAP");
        setenv("QUORIX_WLOG_STATE", "", 1);
        child_cpu();
        cpu.A = 0x1234;
        cpu.X = 0x0056;
        cpu.Y = 0x0078;
        cpu.S = 0x01F0;
        cpu.D = 0x0100;
        cpu.DB = 0x7E;
        cpu.M = 1;
        cpu.Xf = 1;
        wlog_interp_pc = 0x12C48000;  // written AND $FFFFFF
        for (int k = 0; k < 0x60; ++k) bus_write8(&cpu, 0, static_cast<uint16_t>(0x100 + k), static_cast<uint8_t>(k));
        wlog_addr_write(0x7E, 0x0D40, 0x00FF, 2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(interp_read_file(path),
            "f42     7E:0D40=00FF w2 play_music_TK_M0X0 A=1234 X=0056 Y=0078 S=01F0 D=0100 DB=7E M=1 Xf=1 "
            "IPC=C48000 p34=363534 p38=3938 p3C=3D3C p3E=3F3E p42=42 p46=46 p4A=4A p4E=4E p52=52 p53=53 "
            "p54=5554 p56=56 p57=57\n");
}

TEST(WlogCall, CaptureFramesItsWritesWithTheRegisters) {
  const std::string path = interp_test_path("calls.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG", path.c_str(), 1);
        unsetenv("QUORIX_WLOG_MAXCALLS");
        child_cpu();
        cpu.A = 0x00AA;
        cpu.X = 0x0010;
        cpu.Y = 0x0020;
        cpu.M = 1;
        cpu.DB = 0x7E;
        cpu.PB = 0xC4;
        wlog_call_begin("vram_payload_handler_M0X0");
        if (!wlog_call_active) std::exit(2);
        wlog_call_write(0x7E, 0x2000, 0x1234, 2);
        wlog_call_write(0x00, 0x2118, 0x00FF, 1);
        cpu.A = 0x0BBB;
        cpu.M = 0;
        wlog_call_end();
        if (wlog_call_active) std::exit(3);
        wlog_call_write(0x7E, 0x2002, 0, 1);  // no capture open: not logged
        // A capture without writes leaves nothing and does not count.
        wlog_call_begin("quiet");
        wlog_call_end();
        // A begin over an open capture: the first gets no EXIT line.
        wlog_call_begin("first");
        wlog_call_write(0x7E, 0x0001, 1, 1);
        wlog_call_begin(nullptr);
        wlog_call_write(0x7E, 0x0002, 2, 1);
        wlog_call_end();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(interp_read_file(path),
            "# CALL 0 vram_payload_handler_M0X0 A=00AA X=0010 Y=0020 M=1 Xf=0 DB=7E PB=C4\n"
            "7E:2000=1234 w2\n"
            "00:2118=FF w1\n"
            "# EXIT 0 A=0BBB X=0010 Y=0020 M=0 Xf=0 DB=7E\n"
            "# CALL 1 first A=0BBB X=0010 Y=0020 M=0 Xf=0 DB=7E PB=C4\n"
            "7E:0001=01 w1\n"
            "# CALL 1  A=0BBB X=0010 Y=0020 M=0 Xf=0 DB=7E PB=C4\n"
            "7E:0002=02 w1\n"
            "# EXIT 1 A=0BBB X=0010 Y=0020 M=0 Xf=0 DB=7E\n");
}

TEST(WlogCall, CaptureLimit) {
  struct Case {
    const char* maxcalls;  // null: unset (3)
    int captures;
  };
  const Case cases[] = {{nullptr, 3}, {"0", 0}, {"1", 1}};
  for (const Case& c : cases) {
    const std::string path = interp_test_path("limit.log");
    EXPECT_EXIT(
        {
          setenv("QUORIX_WLOG", path.c_str(), 1);
          if (c.maxcalls != nullptr)
            setenv("QUORIX_WLOG_MAXCALLS", c.maxcalls, 1);
          else
            unsetenv("QUORIX_WLOG_MAXCALLS");
          child_cpu();
          for (int k = 0; k < 5; ++k) {
            wlog_call_begin("r");
            wlog_call_write(0x7E, static_cast<uint16_t>(k), 0, 1);
            wlog_call_end();
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = interp_read_file(path);
    int exits = 0;
    for (size_t p = text.find("# EXIT"); p != std::string::npos; p = text.find("# EXIT", p + 1)) ++exits;
    EXPECT_EQ(exits, c.captures) << (c.maxcalls ? c.maxcalls : "unset");
  }
}

// The logs reach the bus through its write tap, which they hold only while
// they log: the address log from wlog_attach when its setting names a file,
// the call log while a capture is open. A tap they found comes back after.
TEST(WlogTap, AttachHoldsTheTapForTheAddressLog) {
  const std::string path = interp_test_path("attach.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG_ADDR", ("0d40:0d7f:" + path).c_str(), 1);
        unsetenv("QUORIX_WLOG_ADDR_CAP");
        unsetenv("QUORIX_WLOG_STATE");
        child_cpu();
        if (bus_state.bus_write_tap != nullptr) std::exit(2);
        wlog_attach();
        if (bus_state.bus_write_tap != wlog_bus_write) std::exit(3);
        bus_write8(&cpu, 0x7E, 0x0D41, 0x5A);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(interp_read_file(path), "f42     7E:0D41=5A w1 play_music_TK_M0X0\n");
}

TEST(WlogTap, WithoutSettingsNothingTapsTheBus) {
  EXPECT_EXIT(
      {
        unsetenv("QUORIX_WLOG_ADDR");
        unsetenv("QUORIX_WLOG");
        child_cpu();
        wlog_attach();
        wlog_call_begin("vram_payload_handler_M0X0");
        std::exit(bus_state.bus_write_tap == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WlogTap, CaptureHoldsTheTapWhileOpen) {
  const std::string path = interp_test_path("tap_calls.log");
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG", path.c_str(), 1);
        unsetenv("QUORIX_WLOG_MAXCALLS");
        unsetenv("QUORIX_WLOG_ADDR");
        child_cpu();
        wlog_attach();
        if (bus_state.bus_write_tap != nullptr) std::exit(2);
        wlog_call_begin("r");
        if (bus_state.bus_write_tap != wlog_bus_write) std::exit(3);
        bus_write16(&cpu, 0x7E, 0x0100, 0x1234);
        wlog_call_end();
        if (bus_state.bus_write_tap != nullptr) std::exit(4);
        bus_write8(&cpu, 0x7E, 0x0102, 0x56);  // after the capture: not logged
        // A tap in place when a capture opens comes back when it closes.
        const BusWriteTap other = [](uint8_t, uint16_t, uint16_t, int) {};
        bus_state.bus_write_tap = other;
        wlog_call_begin("s");
        wlog_call_end();
        std::exit(bus_state.bus_write_tap == other ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(interp_read_file(path),
            "# CALL 0 r A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00 PB=00\n"
            "7E:0100=1234 w2\n"
            "# EXIT 0 A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00\n");
}

// A log whose file cannot be opened or written is named once on standard
// error with its path and the reason; the log stops and lets go of the
// bus's write tap, and the run goes on.
TEST(WlogFiles, AFileThatFailsIsNamedOnceAndTheLogStops) {
  struct Place {
    std::string path;
    const char* verb;
    const char* said;  // the path's end and the reason, as a pattern
  };
  const Place places[] = {
      {interp_test_path("no/such/dir/w.log"), "cannot open",
       "[^\n]*/no/such/dir/w\\.log: No such file or directory"},
      {interp_test_dir(), "cannot open", "[^\n]*: Is a directory"},
      {"/dev/full", "failed writing", "/dev/full: No space left on device"},
  };
  for (const Place& p : places) {
    // The address log: unbuffered, so /dev/full fails at the first line.
    EXPECT_EXIT(
        {
          setenv("QUORIX_WLOG_ADDR", ("0d40:0d7f:" + p.path).c_str(), 1);
          unsetenv("QUORIX_WLOG_ADDR_CAP");
          unsetenv("QUORIX_WLOG_STATE");
          unsetenv("QUORIX_WLOG");
          child_cpu();
          wlog_attach();
          for (int k = 0; k < 3; ++k) bus_write8(&cpu, 0x7E, 0x0D41, 0x5A);
          std::exit(bus_state.bus_write_tap == nullptr ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), std::string("^\\[wlog\\] ") + p.verb + " address write log: " + p.said + "\n$")
        << p.path;
    // The call log: buffered, so /dev/full fails when a capture ends.
    EXPECT_EXIT(
        {
          setenv("QUORIX_WLOG", p.path.c_str(), 1);
          unsetenv("QUORIX_WLOG_MAXCALLS");
          unsetenv("QUORIX_WLOG_ADDR");
          child_cpu();
          for (int k = 0; k < 3; ++k) {
            wlog_call_begin("r");
            bus_write8(&cpu, 0x7E, static_cast<uint16_t>(k), 1);
            wlog_call_end();
          }
          std::exit(bus_state.bus_write_tap == nullptr && !wlog_call_active ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), std::string("^\\[wlog\\] ") + p.verb + " call capture log: " + p.said + "\n$")
        << p.path;
  }
}
