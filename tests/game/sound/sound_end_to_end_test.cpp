// The whole protocol end to end under the frame scheduler: a main program
// on the interpreter drives the driver's entry points, dispatcher and port
// routines, the real APU runs a small sound program of our own, and the
// routines that poll the ports yield to the interpreter at their entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "audio/apu.h"
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "game/routines.h"
#include "interp/yield.h"
#include "kit/routine.h"
#include "kit/routine_links.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "sound_test_support.h"
#include "support/cart_image.h"

namespace {

constexpr uint16_t ack_word = 0xA55A;  // the operands of the synthetic image
constexpr uint16_t ready_word = 0x5AA5;
// Cells of the driver's direct page (game/wram.inc; that header's namespace
// would clash with the runtime's work-RAM array here).
constexpr uint32_t current_music_bank_cell = 0x011A;
constexpr uint32_t apu_upload_address_cell = 0x011C;
constexpr uint32_t apu_port0_shadow_cell = 0x0176;

// Resume addresses of the yields the routines begin.
std::vector<uint32_t>* yields_seen = nullptr;

int recording_begin_yield(CpuState* c, uint32_t resume_pc24) {
  if (yields_seen != nullptr) yields_seen->push_back(resume_pc24 & 0xFFFFFF);
  return lle_begin_yield(c, resume_pc24);
}

class SoundDriverEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { sound_machine_setup(); }
  void TearDown() override {
    yields_seen = nullptr;
    sound_machine_release();
  }
};

// A main program on the interpreter calls the entry points, the dispatcher
// and the port routines as the game does; the bodies run where they are
// called, and those that poll the ports hand each wait to the interpreter.
// Our sound program logs every message and word in the order they reach it
// and stores the uploaded words.
TEST_F(SoundDriverEndToEnd, CommandsReachTheSoundCpuInOrderWithTheHandshakeBits) {
  CartImage image = sound_image_with_main("sound_driver_main");
  ASSERT_FALSE(image.rom.empty()) << "the test's main program was not assembled";
  cart_image_put(image, 0xC482C4, {0x60});  // the pointer rebuild of command 0: RTS
  const std::vector<uint8_t> block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23};
  cart_image_put(image, 0xC4F800, block);
  const std::vector<uint8_t> rom = cart_image_rom(image);
  ASSERT_NE(runtime_init(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  SoundProgram::load(ack_word, ready_word);
  std::vector<uint32_t> yields;
  yields_seen = &yields;
  routine_interp.begin_yield = recording_begin_yield;

  int frames = 0;
  for (; frames < 300 && wram[0x2000] != 0xA5; ++frames) run_frame(0);
  ASSERT_EQ(wram[0x2000], 0xA5) << "the main program did not finish in " << frames << " frames";

  // The log: [port 0, port 1, port 2, port 3] at each new port-0 or port-1
  // value; -1 where the value depends on how far the APU had run.
  struct Want {
    int p0, p1, p2, p3;
    const char* what;
  };
  const Want want[] = {
      {0x00, 0x92, 0x00, 0x00, "sound effect $12 on port 1"},
      {0x85, 0x92, 0x00, 0x00, "command 3, payload 5"},
      {0x3B, 0x92, 0x00, 0x00, "fade out, payload $3B"},
      {0xBE, 0x92, 0x00, 0x00, "upload mode, payload $3E"},
      {0x00, 0x00, -1, -1, "ports 1 and 0 := 0 after the acknowledgement"},
      {0x7E, 0x00, 0x00, 0x08, "section header $0800 while port 0 reads $BE"},
      {0x80, 0x00, 0x00, 0x30, "its data word $3000 while port 0 reads $7E"},
      {0x40, 0x00, 0x00, 0x30, "block header $3000"},
      {0x80, 0x00, 0x10, 0x32, "data"},
      {0x00, 0x00, 0x54, 0x76, "data"},
      {0x80, 0x00, 0x98, 0xBA, "data"},
      {0x00, 0x00, 0xDC, 0xFE, "data"},
      {0x80, 0x00, 0x01, 0x23, "data: the ninth byte and the one after it"},
      {0x40, 0x00, 0x0A, 0x30, "word header $300A"},
      {0x80, 0x00, 0xEF, 0xBE, "word $BEEF"},
      {0x01, 0x00, 0xEF, 0xBE, "end of the upload while port 0 reads $80"},
      {0xB9, 0x00, 0xEF, 0xBE, "command 23, payload $39, after port 0 read $00"},
  };
  const std::vector<SoundProgram::Entry> log = SoundProgram::log();
  ASSERT_EQ(log.size(), std::size(want));
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(testing::Message() << i << ": " << want[i].what);
    const int w[4] = {want[i].p0, want[i].p1, want[i].p2, want[i].p3};
    for (int p = 0; p < 4; ++p)
      if (w[p] >= 0) {
        EXPECT_EQ(log[i].p[p], w[p]) << "port " << p;
      }
  }
  // The words stored where the headers said.
  const uint8_t* ram = snes->apu->ram;
  EXPECT_EQ(ram[0x0800], 0x00);
  EXPECT_EQ(ram[0x0801], 0x30);
  for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(ram[0x3000 + i], block[i]) << i;
  EXPECT_EQ(ram[0x300A], 0xEF);
  EXPECT_EQ(ram[0x300B], 0xBE);
  // The driver's state afterwards.
  EXPECT_EQ(wram[apu_upload_address_cell] | wram[apu_upload_address_cell + 1] << 8, 0x300C);
  EXPECT_EQ(wram[apu_port0_shadow_cell], 0xB9);
  EXPECT_EQ(wram[current_music_bank_cell] | wram[current_music_bank_cell + 1] << 8, 0xFFFF);
  // Every polling routine ran its waits on the interpreter: each yielded at
  // its own entry.
  const std::set<uint32_t> seen(yields.begin(), yields.end());
  for (const uint32_t entry : {0xC48503u, 0xC48262u, 0xC4827Fu, 0xC481D3u, 0xC484E1u, 0xC484D1u})
    EXPECT_TRUE(seen.count(entry)) << std::hex << "no yield at $" << entry;
}

}  // namespace
