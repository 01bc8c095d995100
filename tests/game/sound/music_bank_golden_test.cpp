// A whole music-bank upload (the golden bank: instruments, samples, items,
// songs and slot tables, selected from a music-bank list) against a
// scripted sound CPU: body, interpreter and a scheduled slice send the
// words the record formats give; and the depth of the nested loop backs.
// The same upload to the real APU runs through the frame scheduler
// (music_bank_scheduled_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "audio/apu.h"
#include "core/snes.h"
#include "game/wram.h"
#include "music_bank_golden.h"
#include "music_bank_model.h"
#include "seams/test_seams.h"
#include "sound_test_support.h"

namespace {

using musicbank::Bank;
using musicbank::PortEvent;
using musicbank::SlotTables;
using musicbank::golden_bank;
using musicbank::upload_call;
using musicbank::ack_word;

// The port traffic from the first section header through the end message.
std::vector<PortEvent> upload_traffic(const GameRun& run) {
  const std::vector<PortEvent> ev = musicbank::port_events(run);
  size_t first = 0;
  while (first < ev.size() && !(ev[first] == PortEvent{'h', 0x0800})) ++first;
  return std::vector<PortEvent>(ev.begin() + static_cast<long>(first), ev.end());
}

// The same upload on the interpreter and in a scheduled slice, against a
// sound CPU that echoes each handshake and posts the ready word: the same
// words, work RAM and registers as the body.
TEST(MusicBankGolden, InterpretedAndInASliceAsNatively) {
  GameMachine gm;
  ScriptedSoundCpu script;
  script.word_delay = 0;
  script.word = ack_word;
  script.install(gm);
  gm.plant_word(sound_ready_operand, ack_word);  // one word answers both waits
  Bank b = golden_bank();
  const GameCall call = upload_call(gm, b);
  SlotTables want_tables;
  uint16_t want_end = 0;
  const std::vector<PortEvent> want = musicbank::model_upload(b, want_tables, want_end);
  const GameRun interpreted = gm.run_interpreter(call);
  ASSERT_TRUE(interpreted.ok) << interpreted.failure;
  std::vector<PortEvent> got = upload_traffic(interpreted);
  ASSERT_FALSE(got.empty());
  got.pop_back();
  EXPECT_EQ(got, want);
  EXPECT_EQ(interpreted.r16(wram::apu_upload_address), want_end);
  const GameRun native = gm.run_body(call);
  ASSERT_TRUE(native.ok) << native.failure;
  EXPECT_EQ(GameMachine::compare(interpreted, native), "");
  const GameRun sliced = gm.run_body_in_slice(call);
  ASSERT_TRUE(sliced.ok) << sliced.failure;
  EXPECT_TRUE(sliced.yielded);
  EXPECT_EQ(GameMachine::compare(interpreted, sliced), "");
}

// A yield at each block head of the upload's own sequence (the entry and
// the return from each of its ten calls), finished by the interpreter: the
// same words, work RAM and registers as the interpreter alone. The sections'
// own heads are held in music_bank_upload_test.cpp.
TEST(MusicBankGolden, YieldAtEachHeadOfTheSequence) {
  GameMachine gm;
  ScriptedSoundCpu script;
  script.word_delay = 0;
  script.word = ack_word;
  script.install(gm);
  gm.plant_word(sound_ready_operand, ack_word);
  Bank b = golden_bank();
  const GameCall call = upload_call(gm, b);
  const GameRun interpreted = gm.run_interpreter(call);
  ASSERT_TRUE(interpreted.ok) << interpreted.failure;
  const std::vector<BlockVisit> heads = gm.block_trace(call);
  int taken = 0;
  for (size_t n = 1; n <= heads.size(); ++n) {
    if (heads[n - 1].routine != "load_music_bank_TK_M0X0") continue;
    SCOPED_TRACE(heads[n - 1].pc24);
    const GameRun run = gm.run_body_yield_at(call, static_cast<int>(n));
    ASSERT_TRUE(run.yielded) << run.failure;
    EXPECT_EQ(run.resume_pc, heads[n - 1].pc24);
    EXPECT_EQ(GameMachine::compare(interpreted, run), "");
    ++taken;
  }
  EXPECT_EQ(taken, 11);
}

// The lowest host frame seen at a port read (inside the deepest nesting of
// the loop backs), for the script that answers the reads.
uintptr_t lowest_frame = 0;
ScriptedSoundCpu* measured_script = nullptr;

void measuring_read(uint16_t addr) {
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (lowest_frame == 0 || frame < lowest_frame) lowest_frame = frame;
  measured_script->on_read(addr);
}

// The sample section run natively nests its 254 loop backs (and the
// instrument section one per record and instrument) on the host stack: the
// deepest upload, every slot used, returns, and uses a small part of the
// smallest main-thread stack the programs run on (16 MiB on Windows; the
// sanitizer build's frames are the largest).
TEST(MusicBankDepth, EveryNestedLoopBackReturns) {
  GameMachine gm;
  ScriptedSoundCpu script;
  measured_script = &script;
  lowest_frame = 0;
  gm.after_prepare = [&script] {
    script.start();
    apu_port_read_observe(measuring_read);
  };
  Bank b;
  for (int r = 0; r < 0x80; ++r) b.sample(static_cast<uint8_t>(r), 0x1000, 2, 0, {0x12, 0x34});
  b.plant(gm);
  SlotTables s;
  for (int k = 0; k < 0x80; ++k) s.slot_sample(k) = static_cast<uint8_t>(0x7F - k);
  GameCall call = driver_call(0xC4863B);
  b.prepare(call, 0x2200, s);
  std::vector<PortEvent> want;
  uint16_t end = 0x2200;
  musicbank::model_samples(b, end, s, want);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(musicbank::port_events(run), want);
  EXPECT_EQ(run.r16(wram::apu_upload_address), 0x2200 + 512 + 128 * 2);
  int heads = 0;
  for (const BlockVisit& v : run.blocks) heads += (v.pc24 == 0xC48690 || v.pc24 == 0xC486DD) ? 1 : 0;
  EXPECT_EQ(heads, 254);
  EXPECT_EQ(run.cpu.S, test_stack);
  const auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  ASSERT_NE(lowest_frame, 0u);
  const uintptr_t used = top - lowest_frame;
  RecordProperty("host_stack_bytes", static_cast<int>(used));
  EXPECT_LT(used, uintptr_t{1} << 20);
}

#if !defined(_WIN32)
// With QUORIX_STACK_CAP_ABORT set the nested loop backs pass the name
// stack's cap and the process ends with its report.
TEST(MusicBankDepthDeathTest, StackCapAbortEndsANativeSampleSection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setenv("QUORIX_STACK_CAP_ABORT", "1", 1);
        GameMachine gm;
        ScriptedSoundCpu script;
        script.install(gm);
        Bank b;
        b.plant(gm);
        GameCall call = driver_call(0xC4863B);
        b.prepare(call, 0x2200, SlotTables());
        (void)gm.run_body(call);
      },
      "\\[recomp-stack-cap\\] next=bank_C4_86(90|DD)_M0X0 depth=64");
}
#endif

}  // namespace
