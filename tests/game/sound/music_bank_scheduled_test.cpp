// The golden music-bank upload to the real APU through the frame scheduler,
// with the recompiled bodies and with the whole upload interpreted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "interp/yield.h"
#include "kit/routine.h"
#include "kit/routine_links.h"
#include "kit/routine_table.h"
#include "music_bank_golden.h"
#include "music_bank_model.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "sound_test_support.h"
#include "support/cart_image.h"

namespace {

using musicbank::ack_word;
using musicbank::Bank;
using musicbank::golden_bank;
using musicbank::PortEvent;
using musicbank::ready_word;
using musicbank::SlotTables;
using musicbank::upload_call;

// A whole upload to the real APU, which runs a small sound program of our
// own, through the frame scheduler: a main program calls load_music_bank
// as the command handlers do and marks $7E:2000 when it returns. The upload
// spans several frames of APU time (each word costs a full handshake), more
// than any single native run can reach, since port reads run the APU at
// most to the end of the current frame; so the routines that poll the ports
// yield at their entry and the interpreter runs the waits frame after
// frame. Run once with the recompiled bodies and once with every body set
// aside (the whole upload interpreted): both land the same bytes, which
// are written here from the record formats, within a bound of frames.
class MusicBankOnTheRealApu : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { sound_machine_setup(); }
  void TearDown() override {
    yields_seen = nullptr;
    routine_interp_override(nullptr);  // the recording yield back to the installed one
    sound_machine_release();
  }

  static int recording_begin_yield(CpuState* c, uint32_t resume_pc24) {
    if (yields_seen != nullptr) yields_seen->push_back(resume_pc24 & 0xFFFFFF);
    return lle_begin_yield(c, resume_pc24);
  }
  static std::vector<uint32_t>* yields_seen;
};
std::vector<uint32_t>* MusicBankOnTheRealApu::yields_seen = nullptr;

// The log of the sound program as port events: a header word (port-0 bit
// 6), a data word (bits 0-5 clear) or a message.
std::vector<PortEvent> logged_events() {
  std::vector<PortEvent> out;
  for (const SoundProgram::Entry& e : SoundProgram::log()) {
    const uint16_t word = static_cast<uint16_t>(e.p[2] | e.p[3] << 8);
    if (e.p[0] & 0x40) {
      out.push_back(PortEvent{'h', word});
    } else if ((e.p[0] & 0x3F) == 0) {
      out.push_back(PortEvent{'d', word});
    } else {
      out.push_back(PortEvent{'m', e.p[0]});
    }
  }
  return out;
}

// Frames a whole golden upload may take. Its 466 words each cost the sound
// program some 250 SPC700 cycles of handshake, about seven frames of APU
// time (17088 cycles a frame); the bound leaves room for main slices that
// an idle wait ends early, but not for a frame lost on every word.
constexpr int frame_bound = 10;

TEST_P(MusicBankOnTheRealApu, LandsByteForByteWithinABoundOfFrames) {
  const bool bodies = GetParam();
  CartImage image = sound_image_with_main("sound_bank_upload_main");
  ASSERT_FALSE(image.rom.empty()) << "the test's main program was not assembled";
  Bank b = golden_bank();
  const GameCall call =
      upload_call([&image](uint32_t a24, const std::vector<uint8_t>& data) { cart_image_put(image, a24, data); }, b);
  SlotTables want_tables;
  uint16_t want_end = 0;
  const std::vector<PortEvent> want = musicbank::model_upload(b, want_tables, want_end);

  const std::vector<uint8_t> rom = cart_image_rom(image);
  ASSERT_NE(runtime_init(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  if (!bodies) {
    for (uint32_t i = 0; i < routine_sources_count; ++i) {
      const RoutineSource& s = routine_sources[i];
      if (s.entry_slot != nullptr) *s.entry_slot = nullptr;
      if (s.table_slot != nullptr) *s.table_slot = nullptr;
    }
  }
  std::memcpy(snes->wram, call.wram.bytes().data(), call.wram.bytes().size());
  SoundProgram::load(ack_word, ready_word);
  std::vector<uint32_t> yields;
  yields_seen = &yields;
  routine_interp.begin_yield = recording_begin_yield;

  int frames = 0;
  for (; frames < frame_bound && snes->wram[0x2000] != 0xA5; ++frames) run_frame(0);
  ASSERT_EQ(snes->wram[0x2000], 0xA5) << "the upload did not end in " << frame_bound << " frames";
  RecordProperty("frames", frames);
  EXPECT_GT(frames, 1);  // more APU time than one frame holds

  // The sound program saw the words in order, then the end message.
  std::vector<PortEvent> got = logged_events();
  size_t first = 0;
  while (first < got.size() && !(got[first] == PortEvent{'h', 0x0800})) ++first;
  got.erase(got.begin(), got.begin() + static_cast<long>(first));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().kind, 'm');
  EXPECT_EQ(got.back().word & 0x7F, 0x01);
  got.pop_back();
  EXPECT_EQ(got, want);

  // The sound CPU's RAM: every byte the sections place.
  const std::map<uint16_t, uint8_t> placed = musicbank::apply(want);
  ASSERT_GT(placed.size(), 600u);
  const uint8_t* ram = snes->apu->ram;
  int wrong = 0;
  for (const auto& [addr, v] : placed) {
    if (ram[addr] != v && ++wrong <= 8) ADD_FAILURE() << "APU RAM $" << std::hex << addr << " " << int(ram[addr]) << " want " << int(v);
  }
  EXPECT_EQ(wrong, 0);
  // A few places from the formats directly: the instrument address table at
  // $2200, the sample directory on the next page, the item count.
  EXPECT_EQ(ram[0x2200] | ram[0x2201] << 8, 0x2206);
  EXPECT_EQ(ram[0x2202] | ram[0x2203] << 8, 0x2206 + 32);
  EXPECT_EQ(ram[0x2204] | ram[0x2205] << 8, 0x2206 + 32 + 48);
  const uint16_t dir = 0x2300;  // $2200 + 6 + 96 rounded up
  EXPECT_EQ(ram[dir] | ram[dir + 1] << 8, dir + 16);              // slot 0: sample 9
  EXPECT_EQ(ram[dir + 2] | ram[dir + 3] << 8, dir + 16 + 0x12);   // its loop
  EXPECT_EQ(ram[dir + 4] | ram[dir + 5] << 8, dir + 16 + 0x24);   // slot 1: sample 4
  const uint16_t items = static_cast<uint16_t>(dir + 16 + 0x24 + 0x12 + 0x30 + 0x02);
  EXPECT_EQ(ram[items], 0x00);  // the count 2, high byte first
  EXPECT_EQ(ram[items + 1], 0x02);

  // Work RAM: the slot tables, where the upload ended, the shadow the ready
  // wait cleared.
  for (uint32_t i = 0; i < 0x280; ++i) ASSERT_EQ(snes->wram[0x1FC00 + i], want_tables.t[i]) << i;
  EXPECT_EQ(snes->wram[0x011C] | snes->wram[0x011D] << 8, want_end);
  EXPECT_EQ(snes->wram[0x0176], 0);

  // With bodies, every wait ran on the interpreter after a yield at the
  // entry of its routine; without them nothing yielded.
  const std::set<uint32_t> seen(yields.begin(), yields.end());
  if (bodies) {
    for (const uint32_t entry : {0xC484E1u, 0xC48262u, 0xC4827Fu, 0xC481D3u, 0xC484D1u})
      EXPECT_TRUE(seen.count(entry)) << std::hex << "no yield at $" << entry;
  } else {
    EXPECT_TRUE(seen.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(BodiesAndInterpreted, MusicBankOnTheRealApu, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Bodies" : "Interpreted");
                         });

}  // namespace
