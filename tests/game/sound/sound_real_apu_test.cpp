// The driver against the real APU running a small sound program of our own:
// messages, native waits that catch the SPC700 up pass by pass, and a block
// upload landing in the sound CPU's RAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/spc700.h"
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "game/wram.h"
#include "seams/test_seams.h"
#include "sound_test_support.h"

namespace {

constexpr uint16_t ack_word = 0xA55A;    // the operands of the synthetic image
constexpr uint16_t ready_word = 0x5AA5;

// Every port read with the APU's clock count once it has caught up; a run
// that keeps polling past any sensible count stops the process rather than
// hang the suite (a native wait cannot be left otherwise).
struct ApuReads {
  struct Read {
    uint16_t addr;
    uint64_t apu_clock;
  };
  std::vector<Read> reads;
};
ApuReads* apu_reads = nullptr;
constexpr size_t runaway_reads = 2000000;

void note_apu_read(uint16_t addr) {
  if (apu_reads == nullptr) return;
  apu_reads->reads.push_back(ApuReads::Read{addr, snes->apu->cycle_count});
  if (apu_reads->reads.size() > runaway_reads) {
    std::fprintf(stderr, "sound test: a native wait never saw its answer (%zu port reads)\n", runaway_reads);
    std::abort();
  }
}

class RealApu : public ::testing::Test {
 protected:
  void SetUp() override {
    apu_reads = &reads;
    gm.after_prepare = [this] {
      SoundProgram::load(ack_word, ready_word, program_in_upload ? 1 : 0);
      io_state.memsel_fast = fast_rom ? 1 : 0;
      reads.reads.clear();
      apu_port_read_observe(note_apu_read);
    };
    gm.plant(0xC58000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA});
  }
  void TearDown() override { apu_reads = nullptr; }

  // The clock steps the APU made between consecutive reads of addr.
  std::vector<uint64_t> steps_between_reads(uint16_t addr) const {
    std::vector<uint64_t> out;
    const ApuReads::Read* last = nullptr;
    for (const ApuReads::Read& r : reads.reads) {
      if (r.addr != addr) continue;
      if (last != nullptr) out.push_back(r.apu_clock - last->apu_clock);
      last = &r;
    }
    return out;
  }

  GameMachine gm;
  ApuReads reads;
  bool program_in_upload = false;
  bool fast_rom = false;
};

TEST_F(RealApu, MessagesReachTheSoundProgram) {
  GameCall call = game_side_call(0xC48000);
  call.a = 0x0003;
  call.y = 0x0005;
  GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  SoundProgram::run_on();
  std::vector<SoundProgram::Entry> log = SoundProgram::log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].p[0], 0x85);
  call = game_side_call(0xC30042);  // play_sound: port 1
  call.y = 0x0012;
  run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  SoundProgram::run_on();
  log = SoundProgram::log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].p[1], 0x92);
}

// Upload mode natively: the message goes out at once, the acknowledgement
// wait spins while the SPC700 takes the message and posts the word, each
// failing pass letting it run the 72 master cycles' worth the pass charged
// (3.44 clocks) and no more.
TEST_F(RealApu, NativeWaitsCatchTheSoundCpuUpPassByPass) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast ROM" : "slow ROM");
    fast_rom = fast;
    const GameRun run = gm.run_body(driver_call(0xC484C3));
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.A, ack_word);
    uint64_t statics = 0, passes = 0;
    for (const BlockVisit& b : run.blocks) {
      statics += b.cycles;
      passes += b.pc24 == 0xC484EE ? 1 : 0;
    }
    ASSERT_GT(passes, 2u) << "the acknowledgement came before the wait";
    EXPECT_EQ(run.cycles, statics + passes - 1);  // one extra cycle a failing pass
    const std::vector<uint64_t> steps = steps_between_reads(0x2142);
    ASSERT_EQ(steps.size(), passes - 1);
    // 9 cycles a pass: 72 (slow) or 54 (fast) master cycles, 17088/357368 of
    // them in APU clocks.
    const double per_pass = (fast ? 54.0 : 72.0) * 17088.0 / 357368.0;
    uint64_t total = 0;
    for (const uint64_t s : steps) {
      EXPECT_GE(static_cast<double>(s), per_pass - 1.0);
      EXPECT_LE(static_cast<double>(s), per_pass + 1.0);
      total += s;
    }
    EXPECT_NEAR(static_cast<double>(total) / static_cast<double>(steps.size()), per_pass, 0.5);
    SoundProgram::run_on();
    const std::vector<SoundProgram::Entry> log = SoundProgram::log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].p[0], 0xBE);  // the $3E message
    EXPECT_EQ(log[1].p[0], 0x00);  // the game's zero after the acknowledgement
  }
}

TEST_F(RealApu, ABlockUploadLandsInTheSoundCpusRam) {
  program_in_upload = true;
  GameCall call = driver_call(0xC481D3);
  call.wram.w16(wram::upload_source_ptr, 0x8001);
  call.wram.w16(wram::upload_source_ptr + 2, 0x00C5);
  call.wram.w16(wram::upload_length, 7);
  call.wram.w16(wram::apu_upload_address, 0x3100);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  SoundProgram::run_on();
  const uint8_t want[8] = {0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(snes->apu->ram[0x3100 + i], want[i]) << i;
  EXPECT_EQ(snes->apu->ram[0x3108], 0x00);
  EXPECT_EQ(run.wram[wram::apu_upload_address] | run.wram[wram::apu_upload_address + 1] << 8, 0x3108);
  // Every word waited for its echo: at least one failing pass each.
  int failing = 0;
  for (const BlockVisit& b : run.blocks) failing += b.pc24 == 0xC481FB ? 1 : 0;
  EXPECT_GT(failing, 4 + 1);
}

}  // namespace
