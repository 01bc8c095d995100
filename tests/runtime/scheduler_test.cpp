// The frame scheduler and per-frame entry on the real machine and interpreter
// floor: small 65816 programs in a synthetic HiROM image at the fixed entries
// $00:FF81 (main), $00:FF88 (IRQ) and $00:FF8C (NMI).

#include "runtime/scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/io.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_state.h"
#include "kit/watchdog.h"
#include "kit/watchdog_internal.h"
#include "kit/yield_gate.h"
#include "ppu/ppu.h"
#include "runtime/runtime.h"
#include "seams/test_seams.h"
#include "support/cart_image.h"
#include "support/whole_machine.h"

namespace {

constexpr uint64_t F = sched_frame_master_cycles;

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TORNIK_SCHED_TRACE");
    image = cart_image_make(CartMap::hirom);
    // Entries jump to their code in bank $00.
    cart_image_put(image, 0x00FF81, {0x5C, 0x00, 0x80, 0x00});  // JML $008000 (main)
    cart_image_put(image, 0x00FF88, {0x5C, 0x00, 0x90, 0x00});  // JML $009000 (IRQ)
    cart_image_put(image, 0x00FF8C, {0x5C, 0x00, 0xA0, 0x00});  // JML $00A000 (NMI)
    cart_image_put(image, 0x009000, {0x40});                     // RTI
    cart_image_put(image, 0x00A000, {0x40});                     // RTI
    whole_machine_clean();
  }
  void TearDown() override {
    whole_machine_release();
    unsetenv("TORNIK_SCHED_TRACE");
  }
  void put(uint32_t pc24, std::initializer_list<uint8_t> bytes) { cart_image_put(image, pc24, bytes); }
  // Builds the machine around the image as it is now.
  void start() {
    rom = cart_image_rom(image);
    ASSERT_NE(runtime_init(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
    pixels.assign(256 * 224, 0);
    set_frame_buffer(pixels.data(), 1024);
  }
  // Main program: native mode, 16-bit index, stack at $1FFF, then `body`.
  void native_main(std::initializer_list<uint8_t> body) {
    put(0x008000, {0x18,               // CLC
                   0xFB,               // XCE
                   0xC2, 0x10,         // REP #$10
                   0xA2, 0xFF, 0x1F,   // LDX #$1FFF
                   0x9A,               // TXS
                   0xE2, 0x30});       // SEP #$30
    put(0x00800A, body);
  }

  CartImage image;
  std::vector<uint8_t> rom;
  std::vector<uint32_t> pixels;
};

TEST(JoypadFilter, OppositeDirectionsCancel) {
  struct Case {
    uint32_t in, out;
  };
  const Case cases[] = {
      {0x000130, 0x000100},  // Up + Down + A: only A
      {0x0000C0, 0x000000},  // Left + Right
      {0x0000F0, 0x000000},  // all four directions
      {0x000050, 0x000050},  // Up + Left stay
      {0x130000, 0x100000},  // controller 2: Up + Down + A (bits 16, 17, 20)
      {0x0C0000, 0x000000},  // controller 2: Left + Right
      {0x030010, 0x000010},  // pairs are per controller
      {0xFF000008, 0x000008},  // bits 24-31 ignored
      {0x000FFF, 0x000F0F},
  };
  for (const Case& c : cases) EXPECT_EQ(joypad_filter(c.in), c.out) << std::hex << c.in;
}

TEST_F(Scheduler, JoypadWordsReachTheMachine) {
  native_main({0xCB, 0x80, 0xFD});  // WAI, BRA
  start();
  run_frame(0x00123130);
  EXPECT_EQ(snes->pad[0], 0x100);  // Up + Down cleared, A kept
  EXPECT_EQ(snes->pad[1], 0x123);
}

TEST_F(Scheduler, PushInterruptFrame) {
  start();
  cpu_power_on(&cpu, wram);
  cpu.E = 0;
  cpu.S = 0x1FFF;
  cpu.C = 1;
  cpu.Df = 1;
  push_interrupt_frame(&cpu, 0x12ABCD);
  EXPECT_EQ(cpu.S, 0x1FFB);
  EXPECT_EQ(wram[0x1FFF], 0x12);
  EXPECT_EQ(wram[0x1FFE], 0xAB);
  EXPECT_EQ(wram[0x1FFD], 0xCD);
  EXPECT_EQ(wram[0x1FFC], cpu.P);
  EXPECT_EQ(cpu.P & 0x09, 0x09);  // packed from the flag bytes: D and C

  cpu.E = 1;
  cpu.S = 0x01FF;
  push_interrupt_frame(&cpu, 0x12ABCD);  // emulation mode: no bank byte
  EXPECT_EQ(cpu.S, 0x01FC);
  EXPECT_EQ(wram[0x01FF], 0xAB);
  EXPECT_EQ(wram[0x01FE], 0xCD);
  EXPECT_EQ(wram[0x01FD], cpu.P);
}

TEST_F(Scheduler, FirstFrameRunsOnlyTheMainProgramFromReset) {
  native_main({0xA9, 0x42,        // LDA #$42
               0x8D, 0x10, 0x00,  // STA $0010
               0xCB,              // WAI
               0x80, 0xFD});      // BRA -3
  put(0x00A000, {0xEE, 0x11, 0x00, 0x40});  // NMI: INC $0011, RTI
  start();
  snes->nmi_enable = 1;  // even so, the first frame serves no NMI
  EXPECT_EQ(run_frame(0), 0);
  EXPECT_EQ(snes->snes_frames, 1);
  EXPECT_EQ(scheduler.scheduler_started, 1);
  EXPECT_EQ(cpu.wram, wram);
  EXPECT_EQ(wram[0x10], 0x42);
  EXPECT_EQ(wram[0x11], 0);
  EXPECT_EQ(snes->nmi_flag, 0);
  EXPECT_EQ(scheduler.lle_result, 1);
  EXPECT_EQ(scheduler.resume_pc, 0x008010u);  // after the WAI
  // The slice stopped early; the clock moves to the deadline, which moves on.
  EXPECT_EQ(cpu.master_clock, F);
  EXPECT_EQ(scheduler.frame_deadline, 2 * F);
  EXPECT_EQ(snes->catch_up_mark, F);
  EXPECT_EQ(slice_deadline, 0u);
  EXPECT_EQ(snes->frame_start_clock, 0u);
  EXPECT_EQ(io_state.guest_clock_mode, 1);
}

TEST_F(Scheduler, LaterFramesServeTheNmiFirst) {
  native_main({0xA9, 0x80,        // LDA #$80
               0x8D, 0x00, 0x42,  // STA $4200    NMI on
               0xF8,              // SED          the handler must start with D clear
               0xCB,              // WAI
               0x80, 0xFD});      // BRA -3
  put(0x00A000, {0x08,              // PHP
                 0x68,              // PLA
                 0x8D, 0x12, 0x00,  // STA $0012   P as the handler starts
                 0xEE, 0x11, 0x00,  // INC $0011
                 0x40});            // RTI
  start();
  run_frame(0);
  EXPECT_EQ(scheduler.resume_pc, 0x008011u);
  EXPECT_EQ(wram[0x11], 0);
  run_frame(0);
  EXPECT_EQ(wram[0x11], 1);
  EXPECT_EQ(snes->nmi_flag, 1);  // the handler did not read $4210
  EXPECT_EQ(wram[0x12] & 0x0C, 0x04);  // I set, D clear
  // The interrupt frame carried resume_pc as it was: bank, high, low, P.
  EXPECT_EQ(wram[0x1FFF], 0x00);
  EXPECT_EQ(wram[0x1FFE], 0x80);
  EXPECT_EQ(wram[0x1FFD], 0x11);
  EXPECT_EQ(wram[0x1FFC] & 0x08, 0x08);  // the main program's D
  EXPECT_EQ(cpu.S, 0x1FFF);
  EXPECT_EQ(cpu.Df, 1);  // RTI gave the main program its flags back
  EXPECT_EQ(cpu.master_clock, 2 * F);
  run_frame(0);
  EXPECT_EQ(wram[0x11], 2);
}

TEST_F(Scheduler, NoNmiWhileDisabled) {
  native_main({0xCB, 0x80, 0xFD});  // WAI, BRA
  put(0x00A000, {0xEE, 0x11, 0x00, 0x40});  // NMI: INC $0011, RTI
  start();
  run_frame(0);
  snes->nmi_flag = 0;
  run_frame(0);
  EXPECT_EQ(wram[0x11], 0);
  EXPECT_EQ(snes->nmi_flag, 0);
}

TEST_F(Scheduler, NmiTraceLineShowsTheDeadlineMovedOnByWholeFrames) {
  native_main({0xA9, 0x80, 0x8D, 0x00, 0x42,  // LDA #$80, STA $4200
               0xCB, 0x80, 0xFD});            // WAI, BRA
  start();
  run_frame(0);
  // A frame whose slices ended 1000000 cycles after its deadline d.
  const uint64_t d = 50 * F + 123;
  cpu.master_clock = d + 1000000;
  scheduler.frame_deadline = d + F;
  setenv("TORNIK_SCHED_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  run_frame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string expected_nmi = "[sched] f=1 nmi=";
  ASSERT_EQ(err.rfind(expected_nmi, 0), 0u) << err;
  EXPECT_NE(err.find(" pc=$008010 deadline=" + std::to_string(d + 3 * F) + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[sched] f=1 main="), std::string::npos) << err;
  EXPECT_NE(err.find(" resume=$008010 irq=0\n"), std::string::npos) << err;
  EXPECT_EQ(cpu.master_clock, d + 3 * F);
  EXPECT_EQ(scheduler.frame_deadline, d + 4 * F);
}

TEST_F(Scheduler, ClockPastTheDeadlineStaysThere) {
  native_main({0xEE, 0x20, 0x00,  // INC $0020 (a write: never idle)
               0x80, 0xFB});      // BRA -5
  start();
  run_frame(0);
  EXPECT_GE(cpu.master_clock, F);  // a busy main program ran up to the deadline
  const uint64_t past = cpu.master_clock;
  EXPECT_EQ(scheduler.frame_deadline, 2 * F);
  // The next frame starts one cycle short of its deadline: one instruction runs.
  scheduler.frame_deadline = past + 1;
  run_frame(0);
  EXPECT_GT(cpu.master_clock, past + 1);
  EXPECT_EQ(scheduler.frame_deadline, past + 1 + F);
}

TEST_F(Scheduler, IrqSlicesBetweenMainSlices) {
  native_main({0xA9, 0x64,        // LDA #100
               0x8D, 0x09, 0x42,  // STA $4209    VTIME = 100
               0x9C, 0x0A, 0x42,  // STZ $420A
               0xA9, 0x20,        // LDA #$20
               0x8D, 0x00, 0x42,  // STA $4200    V-IRQ on
               0x58,              // CLI
               0xEE, 0x30, 0x00,  // INC $0030    busy: never idle
               0x80, 0xFB});      // BRA -5
  put(0x009000, {0xE2, 0x20,        // SEP #$20
                 0xEE, 0x20, 0x00,  // INC $0020
                 0xAD, 0x11, 0x42,  // LDA $4211   acknowledge
                 0x40});            // RTI
  start();
  run_frame(0);
  // The first frame serves no IRQ: a pending one only splits the main slices.
  EXPECT_EQ(wram[0x20], 0);
  setenv("TORNIK_SCHED_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  run_frame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The IRQ left pending by the first frame, then the one of line 100.
  EXPECT_EQ(wram[0x20], 2) << err;
  EXPECT_EQ(err.rfind("[sched] f=1 irq=", 0), 0u) << err;
  EXPECT_NE(err.find(" irq=1\n"), std::string::npos) << err;  // a main slice stopped for it
  run_frame(0);
  EXPECT_EQ(wram[0x20], 3);
  EXPECT_EQ(scheduler.lle_result, 1);
}

TEST_F(Scheduler, AfterABailOnlyAnNmiRunsTheMainProgramAgain) {
  native_main({0x80, 0xFE});  // BRA * : an idle loop
  start();
  run_frame(0);
  scheduler.lle_result = 0;  // as after an interpreter bail
  const uint32_t resume = scheduler.resume_pc;
  setenv("TORNIK_SCHED_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  run_frame(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");  // no slice at all
  EXPECT_EQ(scheduler.lle_result, 0);
  EXPECT_EQ(scheduler.resume_pc, resume);
  EXPECT_EQ(cpu.master_clock, 2 * F);
  // An NMI entry sets the result again, and the main program goes on.
  snes->nmi_enable = 1;
  testing::internal::CaptureStderr();
  run_frame(0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(scheduler.lle_result, 1);
  EXPECT_NE(err.find("[sched] f=2 nmi="), std::string::npos) << err;
  EXPECT_NE(err.find("[sched] f=2 main="), std::string::npos) << err;
}

TEST_F(Scheduler, ApuRunsToTheFrameBoundary) {
  native_main({0xCB, 0x80, 0xFD});  // WAI, BRA
  start();
  // A queued port write gives the APU its time base.
  ASSERT_TRUE(apu_queue_port_write(snes->apu, 0, 0x11, 0));
  run_frame(0);
  run_frame(0);
  EXPECT_GE(snes->apu->cycle_count, 2 * sched_frame_apu_cycles);
  EXPECT_LT(snes->apu->cycle_count, 2 * sched_frame_apu_cycles + 64);
}

TEST_F(Scheduler, ApuTimeOutIsReportedAndTheFrameGoesOn) {
  native_main({0xCB, 0x80, 0xFD});  // WAI, BRA
  start();
  ASSERT_TRUE(apu_queue_port_write(snes->apu, 0, 0x11, 0));
  // 101 frames of APU time owed: more than one boundary run's step budget.
  snes->snes_frames = 100;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_frame(0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[apu] frame-boundary guest-clock sync timed out\n");
  EXPECT_EQ(snes->snes_frames, 101);
  EXPECT_LT(snes->apu->cycle_count, 101 * sched_frame_apu_cycles);
}

TEST_F(Scheduler, MillionthFrameKeepsItsClocksIn64Bits) {
  native_main({0xCB, 0x80, 0xFD});  // WAI, BRA
  start();
  run_frame(0);
  // Jump to the last frame of a 1000000-frame run: clocks far beyond 32 bits.
  snes->snes_frames = 999999;
  cpu.master_clock = 999999 * F;
  snes->catch_up_mark = cpu.master_clock;
  scheduler.frame_deadline = 1000000 * F;
  const uint64_t apu_base = snes->apu->cycle_count;
  ASSERT_TRUE(apu_queue_port_write(snes->apu, 0, 0x11, 999999 * sched_frame_apu_cycles));
  run_frame(0);
  EXPECT_EQ(snes->snes_frames, 1000000);
  EXPECT_EQ(snes->frame_start_clock, 999999 * F);
  EXPECT_EQ(cpu.master_clock, 1000000 * F);
  EXPECT_EQ(scheduler.frame_deadline, 1000001 * F);
  // The boundary run went exactly one frame of APU time past the time base.
  EXPECT_GE(snes->apu->cycle_count, apu_base + sched_frame_apu_cycles);
  EXPECT_LT(snes->apu->cycle_count, apu_base + sched_frame_apu_cycles + 64);
}

TEST_F(Scheduler, RenderStepsTheHdmaChannelsAfterEveryLine) {
  native_main({0xCB, 0x80, 0xFD});
  start();
  run_frame(0);
  Ppu* ppu = snes->ppu;
  // Red backdrop, display on.
  ppu_write(ppu, 0x2121, 0);
  ppu_write(ppu, 0x2122, 0x1F);
  ppu_write(ppu, 0x2122, 0x00);
  ppu_write(ppu, 0x2100, 0x0F);
  // Channel 0: INIDISP from a table in work RAM, 100 lines at full
  // brightness, then dark. Channel 2: COLDATA, one entry (red 31).
  const uint8_t table0[] = {100, 0x0F, 100, 0x00, 0x00};
  const uint8_t table2[] = {1, 0x3F, 0x00};
  std::memcpy(wram + 0x1000, table0, sizeof table0);
  std::memcpy(wram + 0x1100, table2, sizeof table2);
  for (int c : {0, 2}) {
    const uint16_t table = c == 0 ? 0x1000 : 0x1100;
    dma_write_register(snes->dma, static_cast<uint16_t>(0x4300 | (c << 4) | 0), 0x00);
    dma_write_register(snes->dma, static_cast<uint16_t>(0x4300 | (c << 4) | 1), c == 0 ? 0x00 : 0x32);
    dma_write_register(snes->dma, static_cast<uint16_t>(0x4300 | (c << 4) | 2), static_cast<uint8_t>(table));
    dma_write_register(snes->dma, static_cast<uint16_t>(0x4300 | (c << 4) | 3), static_cast<uint8_t>(table >> 8));
    dma_write_register(snes->dma, static_cast<uint16_t>(0x4300 | (c << 4) | 4), 0x7E);
  }
  io_state.hdma_enable_shadow = 0x05;
  render_frame();
  // Rows drawn while the first entry held are red; well after line 100, black.
  EXPECT_NE(pixels[50 * 256] & 0xFFFFFF, 0u);
  EXPECT_EQ(pixels[150 * 256] & 0xFFFFFF, 0u);
  EXPECT_EQ(ppu->INIDISP, 0x00);
  EXPECT_EQ(ppu->fixed_colour & 0x1F, 0x1F);
  // Channel 1 was not enabled and took no part.
  EXPECT_EQ(snes->dma->channels[1].hdma_active, 0);
}

int64_t late_ms_value = 0;
uint64_t late_ms() { return static_cast<uint64_t>(late_ms_value); }

void hanging_schedule() {
  // Stands for a frame stuck deep inside the interpreter and recompiled code.
  bridge_state.bridge_depth = 3;
  scheduler_depth = 1;
  late_ms_value = 6000;
  for (;;) WatchdogCheck();
}

TEST(SchedulerWatchdog, JumpBackFinishesTheFrame) {
  EXPECT_EXIT(
      {
        setenv("QUORIX_TIER2_MANIFEST", "/dev/null", 1);
        static GameDescriptor d = *game_descriptor();
        d.schedule_frame = hanging_schedule;
        register_game(&d);
        CartImage img = cart_image_make(CartMap::hirom);
        std::vector<uint8_t> bytes = cart_image_rom(img);
        bool ok = runtime_init(bytes.data(), static_cast<uint32_t>(bytes.size())) != nullptr;
        watchdog_set_clock(late_ms);
        snes->snes_frames = 1;
        scheduler.frame_deadline = 777;
        ok = ok && run_frame(0) == 0;
        ok = ok && snes->snes_frames == 2 && bridge_state.bridge_depth == 0 && scheduler_depth == 0 &&
             scheduler.frame_deadline == 777;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "=== WATCHDOG: Frame 1 exceeded 6\\.0s ===");
}

}  // namespace
