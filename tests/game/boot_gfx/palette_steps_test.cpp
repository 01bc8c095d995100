// Palette step requests: set_palette's record and the two slot loaders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/wram.h"
#include "support/game_harness.h"

namespace {

constexpr uint32_t set_palette_pc = 0xC62436;
// Requests slots 1 to 7; slot 0 is left alone.
constexpr uint32_t loader_low_pc = 0xC4757D;   // slots 1-7
// Requests slots 8 to 15.
constexpr uint32_t loader_high_pc = 0xC475A1;  // slots 8-15

// Records are 8 bytes each, slot 0 first.
uint32_t record(int slot) { return wram::palette_step_records + 8u * static_cast<uint32_t>(slot); }

// Every record's bytes $AA, so that untouched bytes show.
GameWram records_marked() {
  GameWram w;
  // Sixteen records are filled, matching the slots 0 to 15 that the tests walk.
  w.fill(wram::palette_step_records, 16 * wram::palette_step_record_size, 0xAA);
  return w;
}

class PaletteSteps : public ::testing::Test {
 protected:
  GameMachine gm;
};

// The slot is the low four bits of A in every case here ($1A gives 10, $FF00 gives 0). param is
// Y's low byte, and state is 1 when param is nonzero and 3 when it is zero.
struct SetCase {
  const char* name;
  uint16_t a;
  uint16_t y;
  int slot;
  uint8_t param;
  uint8_t state;
};

class SetPalette : public PaletteSteps, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetPalette, PostsTheRequestIntoTheSlotsRecord) {
  const SetCase& c = GetParam();
  GameCall call = game_call(set_palette_pc, 1, 0);
  call.wram = records_marked();
  call.a = c.a;
  call.x = 0x4321;
  call.y = c.y;
  // The palette number is the low byte of the first argument word; it lands in the record's
  // palette byte.
  call.wram.w8(wram::arg_words, 0x07);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (int s = 0; s < 16; ++s) {
    const uint32_t r = record(s);
    if (s == c.slot) {
      EXPECT_EQ(run.r8(r + wram::palette_step_palette), 0x07);
      EXPECT_EQ(run.r8(r + wram::palette_step_param), c.param);
      EXPECT_EQ(run.r8(r + wram::palette_step_mark), 0x20);
      EXPECT_EQ(run.r8(r + wram::palette_step_state), c.state);
      // Only the first four bytes of a record are written; bytes 4 to 7 keep their $AA.
      for (uint32_t k = 4; k < 8; ++k) EXPECT_EQ(run.r8(r + k), 0xAA) << "byte +" << k;
    } else {
      // Every other slot's record must stay completely untouched.
      for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(run.r8(r + k), 0xAA) << "slot " << s << " +" << k;
    }
  }
  // X and Y come back as they went in, and the routine leaves the accumulator 8-bit.
  EXPECT_EQ(run.cpu.X, 0x4321);
  EXPECT_EQ(run.cpu.Y, c.y);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetPalette,
    ::testing::Values(SetCase{"HighBitsOfAIgnored", 0x001A, 0x0000, 10, 0x00, 3},
                      SetCase{"Stepped", 0x0003, 0x0006, 3, 0x06, 1},
                      SetCase{"OnlyYsLowByteCounts", 0xFF00, 0x0100, 0, 0x00, 3},
                      SetCase{"LastSlot", 0x000F, 0x0001, 15, 0x01, 1}),
    [](const ::testing::TestParamInfo<SetCase>& p) { return std::string(p.param.name); });

// A loader's call: palette numbers $31 + s in slot_palette_table, the mask
// word at $0D1C.
GameCall loader_call(uint32_t pc, uint8_t m, uint16_t mask) {
  GameCall call = game_call(pc, m, 0);
  call.wram = records_marked();
  call.x = 0x1357;
  // Slot s gets palette number $31 + s, so each record's palette byte shows which table entry was
  // read.
  for (int s = 0; s < 16; ++s)
    call.wram.w8(wram::slot_palette_table + static_cast<uint32_t>(s), static_cast<uint8_t>(0x31 + s));
  call.wram.w16(wram::palette_step_mask, mask);
  call.wram.w8(wram::palette_step_mask + 2, 0xC3);  // read with $0D1D's word: plays no part
  return call;
}

// first and end bound the half-open range of slots the loader requests.
struct LoaderCase {
  const char* name;
  uint32_t pc;
  uint8_t m;
  uint16_t mask;
  int first;
  int end;
};

class PaletteLoader : public PaletteSteps, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(PaletteLoader, RequestsItsSlotsByTheMask) {
  const LoaderCase& c = GetParam();
  const GameCall call = loader_call(c.pc, c.m, c.mask);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (int s = 0; s < 16; ++s) {
    const uint32_t r = record(s);
    if (s >= c.first && s < c.end) {
      // A set mask bit s asks for a stepped request (param 6, state 1). A clear bit asks for an
      // immediate one (param 0, state 3).
      const bool stepped = (c.mask >> s) & 1;
      EXPECT_EQ(run.r8(r + wram::palette_step_palette), 0x31 + s) << "slot " << s;
      EXPECT_EQ(run.r8(r + wram::palette_step_param), stepped ? 6 : 0) << "slot " << s;
      EXPECT_EQ(run.r8(r + wram::palette_step_mark), 0x20) << "slot " << s;
      EXPECT_EQ(run.r8(r + wram::palette_step_state), stepped ? 1 : 3) << "slot " << s;
    } else {
      // Outside the loader's range the four request bytes of each record keep their $AA.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(run.r8(r + k), 0xAA) << "slot " << s << " +" << k;
    }
  }
  // far_ptr_53 ends one past the last table entry read: slot_palette_table + end.
  EXPECT_EQ(run.r8(wram::far_ptr_53) | run.r8(wram::far_ptr_53 + 1) << 8 |
                run.r8(wram::far_ptr_53 + 2) << 16,
            static_cast<int>(wram::slot_palette_table) + c.end);
  // The word at the second argument word ends as the slot counter's stop value, end.
  EXPECT_EQ(run.r8(wram::arg_words + 2) | run.r8(wram::arg_words + 3) << 8, c.end);
  EXPECT_EQ(run.cpu.X, 0x1357);
  // Both loaders exit with a 16-bit accumulator and 16-bit index registers, whatever width they
  // were entered with.
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Xf, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteLoader,
    ::testing::Values(LoaderCase{"LowSlotsAlternate", loader_low_pc, 1, 0x00AA, 1, 8},
                      LoaderCase{"LowSlotsAtOnce", loader_low_pc, 1, 0x0000, 1, 8},
                      LoaderCase{"LowSlotsStepped", loader_low_pc, 1, 0xFFFE, 1, 8},
                      LoaderCase{"HighSlotsAtOnce", loader_high_pc, 0, 0x0000, 8, 16},
                      LoaderCase{"HighSlotsStepped", loader_high_pc, 0, 0xFFFE, 8, 16},
                      LoaderCase{"HighSlotsMixed", loader_high_pc, 0, 0x5A00, 8, 16}),
    [](const ::testing::TestParamInfo<LoaderCase>& p) { return std::string(p.param.name); });

// Bit 0 of the mask belongs to slot 0, which no loader requests.
TEST_F(PaletteSteps, MaskBitZeroChangesNothing) {
  // $AB and $AA differ only in bit 0, so every record must match between the two runs.
  const GameRun with = gm.run_body(loader_call(loader_low_pc, 1, 0x00AB));
  const GameRun without = gm.run_body(loader_call(loader_low_pc, 1, 0x00AA));
  ASSERT_TRUE(with.ok && without.ok);
  for (int s = 0; s < 16; ++s)
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(with.r8(record(s) + k), without.r8(record(s) + k));
}

}  // namespace
