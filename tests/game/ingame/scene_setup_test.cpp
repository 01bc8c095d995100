// The scene set-up: the caption's last hold and slide-out, the music,
// palettes, graphics parts and paused text of the run that reaches $0150,
// the hand-over to the interpreter while a scheduled slice runs, and the
// paused text written and cleared.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "caption_pause_support.h"
#include "core/snes.h"
#include "game/wram.h"
#include "kit/routine.h"
#include "ppu/ppu.h"
#include "support/game_harness.h"

namespace caption_pause {
namespace {

// The caption's x is the x-pixel word of the scene record, and its hold counter sits in the same
// record.
constexpr uint32_t caption_x = wram::scene_record + wram::obj_x_pixel;
constexpr uint32_t hold_cell = wram::scene_record + wram::caption_hold;
// Palette-step record 8, whose first byte the set-up fills from entry 8 of the slot palette table.
constexpr uint32_t slot8_request = wram::palette_step_records + 8 * 8;
constexpr uint8_t slot8_palette = 0x09;
// VRAM word addresses of the paused text's two rows of eight words, $20 words apart.
constexpr uint16_t text_upper = 0x58CC;
constexpr uint16_t text_lower = 0x58EC;

uint32_t handler_of(const GameRun& run) { return run.r24(wram::scene_handler_ptr); }

// VRAM filled with a pattern before a run, so that untouched words show.
uint16_t vram_pattern(uint32_t word) { return static_cast<uint16_t>(0x5A00 ^ (word * 0x9E37)); }
// Fills all 32768 VRAM words with the pattern, so any word a run leaves unwritten still matches
// it.
void fill_vram(Snes* s) {
  for (uint32_t i = 0; i < 32768; ++i) s->ppu->vram[i] = vram_pattern(i);
}

class SceneSetup : public ::testing::Test {
 protected:
  // Sixteen part-offset entries repeat $0000, $0100, $0800, $0900. Four streams at $C50000 +
  // $200·k each hold 128 pairs of $80 and the part's value ($11, $22, $33, $44). Each scene s gets
  // the music word $7700 | s.
  void SetUp() override {
    plant_common(gm);
    const uint16_t offsets[4] = {0x0000, 0x0100, 0x0800, 0x0900};
    for (int p = 0; p < 16; ++p) gm.plant_word(part_offsets_table + 2 * static_cast<uint32_t>(p), offsets[p & 3]);
    for (int k = 0; k < 4; ++k) {
      std::vector<uint8_t> stream;
      for (int g = 0; g < 128; ++g) {
        stream.push_back(0x80);
        stream.push_back(part_value(k));
      }
      gm.plant(stream_of(k), stream);
    }
    for (uint32_t s = 0; s < 0x100; ++s) gm.plant_word(scene_music_table + 2 * s, static_cast<uint16_t>(0x7700 | s));
  }
  static uint8_t part_value(int k) { return static_cast<uint8_t>(0x11 * (k + 1)); }
  static uint32_t stream_of(int k) { return 0xC50000 + 0x200 * static_cast<uint32_t>(k); }

  // The slide-out's call with the caption at x, scene and frame counter given.
  GameCall slide_out(uint16_t x, uint8_t scene_number = 0x05) {
    GameCall call = scene_call(slide_out_pc);
    // Sixteen 3-byte far pointers from $7F0600, four per stream. A full set-up leaves far_ptr_53
    // at $7F0630, which is 16×3 bytes on.
    for (int i = 0; i < 16; ++i) call.wram.w24(0x7F0600 + 3 * static_cast<uint32_t>(i), stream_of(i / 4));
    call.wram.w8(wram::slot_palette_table + 8, slot8_palette);
    call.wram.w8(wram::level_number, 0x27);
    call.wram.w8(wram::current_scene, scene_number);
    call.wram.w16(caption_x, x);
    call.wram.w16(wram::frame_counter, 0x12FE);
    // The frame counter ticks whenever a vblank wait head is reached, so waits show as counts:
    // $12FE to $1302 is four waits.
    call.tick_pcs = vblank_wait_heads;
    call.tick_cell = wram::frame_counter;
    call.machine = fill_vram;
    return call;
  }

  GameMachine gm;
};

TEST_F(SceneSetup, TheRunThatReaches150SetsTheSceneUp) {
  // $0140 plus the slide's step of $10 reaches $0150 in this run.
  const GameCall call = slide_out(0x0140);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(caption_x), 0x0150);
  EXPECT_EQ(handler_of(run), scene_play_handler);
  // The request is $13 above the low byte of the scene's music word: $7705 gives $1305.
  EXPECT_EQ(sound_requests(run), std::vector<uint16_t>{0x1305});
  EXPECT_EQ(run.r8(slot8_request), slot8_palette);
  EXPECT_EQ(run.r24(wram::far_ptr_53), 0x7F0630u);
  EXPECT_EQ(run.r16(wram::frame_counter), 0x1302);  // four vblanks waited for
  EXPECT_EQ(run.cpu.X, 0x0900 + 0x0801);  // as the last graphics part leaves it
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_TRUE(drawn_pieces(run).empty());
  // Four parts of $1000 bytes, the last of which the buffer still holds.
  const Ppu* ppu = snes->ppu;
  for (int k = 0; k < 4; ++k)
    for (uint32_t w = 0; w < 0x800; ++w) {
      // Parts k = 0 to 3 land at VRAM words $6000, $6800, $7000 and $7800, $800 words each. Every
      // word repeats the part's byte, as $11 gives $1111.
      const uint32_t at = 0x6000 + 0x800 * static_cast<uint32_t>(k) + w;
      ASSERT_EQ(ppu->vram[at], part_value(k) * 0x0101) << "VRAM word " << std::hex << at;
    }
  for (uint32_t i = 0; i < 0x1000; ++i) ASSERT_EQ(run.r8(wram::decompression_buffer + i), part_value(3));
  // The paused text, and nothing else below $6000.
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ppu->vram[text_upper + i], 0x04E8 + i);
    EXPECT_EQ(ppu->vram[text_lower + i], 0x04F8 + i);
  }
  for (uint32_t w = 0; w < 0x6000; ++w) {
    if ((w >= text_upper && w < text_upper + 8u) || (w >= text_lower && w < text_lower + 8u)) continue;
    ASSERT_EQ(ppu->vram[w], vram_pattern(w)) << "VRAM word " << std::hex << w;
  }
  // Each part: HDMA off, the VRAM address, count, source and bank, then the
  // transfer (start_dma's VMAIN, DMAP4, BBAD4 and MDMAEN).
  std::vector<BusWrite> expected;
  const auto put = [&expected](uint32_t a, uint8_t v) { expected.push_back(BusWrite{a, v}); };
  for (int k = 0; k < 4; ++k) {
    // For each part: HDMA is turned off, the VRAM word address is $60+8k in the high byte, the
    // count is $1000, and the source is $7E:2800.
    put(0x420C, 0x00);
    put(0x2116, 0x00);
    put(0x2117, static_cast<uint8_t>(0x60 + 0x08 * k));
    put(0x4345, 0x00);
    put(0x4346, 0x10);
    put(0x4342, 0x00);
    put(0x4343, 0x28);
    put(0x4344, 0x7E);
    put(0x2115, 0x80);
    put(0x4340, 0x01);
    put(0x4341, 0x18);
    put(0x420B, 0x10);
  }
  // The text rows go through the data port one word at a time: address $58CC then $04E8-$04EF,
  // then address $58EC then $04F8-$04FF.
  put(0x2115, 0x80);
  put(0x2116, 0xCC);
  put(0x2117, 0x58);
  for (int i = 0; i < 8; ++i) {
    put(0x2118, static_cast<uint8_t>(0xE8 + i));
    put(0x2119, 0x04);
  }
  put(0x2116, 0xEC);
  put(0x2117, 0x58);
  for (int i = 0; i < 8; ++i) {
    put(0x2118, static_cast<uint8_t>(0xF8 + i));
    put(0x2119, 0x04);
  }
  std::vector<BusWrite> got;
  for (const BusWrite& w : run.writes)
    if ((w.a24 >> 16) == 0) got.push_back(w);
  EXPECT_TRUE(got == expected) << got.size() << " register writes, " << expected.size() << " expected";
  EXPECT_TRUE(gm.differential(call));
}

TEST_F(SceneSetup, TheMusicWordOfTheScene) {
  struct Case {
    uint8_t scene;
    uint16_t word;
    uint16_t request;
  };
  // Only the music word's low byte reaches the request, for scene $85 as for $05.
  for (const Case& c : {Case{0x05, 0xABCD, 0x13CD}, Case{0x85, 0x1234, 0x1334}, Case{0x00, 0x00FF, 0x13FF}}) {
    gm.plant_word(scene_music_table + 2 * c.scene, c.word);
    const GameRun run = gm.run_body(slide_out(0x0140, c.scene));
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(sound_requests(run), std::vector<uint16_t>{c.request}) << std::hex << int{c.scene};
  }
}

TEST_F(SceneSetup, ShortOf150TheCaptionIsDrawnAndNothingElse) {
  // $0130 moves to $0140, still short of $0150. $FFF0 wraps to $0000. $0050 moves to $0060.
  for (const uint16_t x : {0x0130, 0xFFF0, 0x0050}) {
    const GameCall call = slide_out(x);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    const uint16_t moved = static_cast<uint16_t>(x + 0x10);
    EXPECT_EQ(run.r16(caption_x), moved);
    EXPECT_EQ(handler_of(run), slide_out_pc);
    EXPECT_EQ(drawn_pieces(run), caption_pieces(moved, 0x0000, 0x27));
    EXPECT_TRUE(sound_requests(run).empty());
    EXPECT_EQ(run.r16(wram::frame_counter), 0x12FE);
    EXPECT_EQ(run.r24(wram::far_ptr_53), 0u);
    EXPECT_TRUE(gm.differential(call));
  }
}

TEST_F(SceneSetup, LastHold) {
  struct Case {
    uint8_t hold;
    uint8_t left;
    uint32_t handler;
    uint16_t x;
  };
  // The hold counts down each run. $01 reaching $00 hands over to the slide-out, which moves the
  // caption from $50 to $60 in the same run. $00 wraps to $FF and keeps holding.
  for (const Case& c : {Case{0x40, 0x3F, last_hold_pc, 0x0050}, Case{0x01, 0x00, slide_out_pc, 0x0060},
                        Case{0x00, 0xFF, last_hold_pc, 0x0050}}) {
    GameCall call = slide_out(0x0050);
    call.pc24 = last_hold_pc;
    call.wram.w24(wram::scene_handler_ptr, last_hold_pc);
    call.wram.w8(hold_cell, c.hold);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r8(hold_cell), c.left);
    EXPECT_EQ(handler_of(run), c.handler);
    EXPECT_EQ(run.r16(caption_x), c.x);
    EXPECT_EQ(drawn_pieces(run), caption_pieces(c.x, 0x0000, 0x27));
    EXPECT_TRUE(gm.differential(call));
  }
  // The hold that ends at $0140 goes on to the whole set-up.
  GameCall call = slide_out(0x0140);
  call.pc24 = last_hold_pc;
  call.wram.w8(hold_cell, 1);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(handler_of(run), scene_play_handler);
  EXPECT_EQ(run.r16(wram::frame_counter), 0x1302);
  EXPECT_TRUE(gm.differential(call));
}

// While a scheduled main slice runs, both handlers yield at entry with their
// own pc24 before anything else, and the interpreter runs them; no other
// block head can be reached in a slice.
TEST_F(SceneSetup, UnderTheSchedulerTheInterpreterRunsThem) {
  for (const uint32_t pc : {last_hold_pc, slide_out_pc}) {
    for (const uint8_t hold : {0x01, 0x20}) {
      GameCall call = slide_out(0x0140);
      call.pc24 = pc;
      call.wram.w24(wram::scene_handler_ptr, pc);
      call.wram.w8(hold_cell, hold);
      // The run is bounded at 2^30 steps, yet it must stop by yielding at the handler's own entry
      // without entering a block.
      const GameRun stopped = gm.run_body_bounded(call, 1u << 30);
      EXPECT_TRUE(stopped.yielded);
      EXPECT_EQ(stopped.resume_pc, pc);
      EXPECT_EQ(stopped.result, yield_code);
      EXPECT_TRUE(stopped.blocks.empty());
      // Nothing but the caller's return address on the stack page differs.
      std::vector<uint8_t> left = stopped.wram;
      std::vector<uint8_t> given = call.wram.bytes();
      ASSERT_EQ(left.size(), given.size());
      // The three bytes at and just below the call's stack pointer are copied from the input
      // before comparing, since the caller's return address lies there.
      for (uint32_t i = call.s - 2; i <= call.s; ++i) left[i] = given[i];
      EXPECT_TRUE(left == given) << std::hex << pc;
      // The interpreter run alone, the run inside a slice and the run yielding at its first block
      // head must all end in the same state.
      const GameRun alone = gm.run_interpreter(call);
      const GameRun in_slice = gm.run_body_in_slice(call);
      EXPECT_TRUE(in_slice.yielded);
      EXPECT_EQ(GameMachine::compare(alone, in_slice), "") << std::hex << pc;
      const GameRun first_head = gm.run_body_yield_at(call, 1);
      EXPECT_EQ(first_head.resume_pc, pc);
      EXPECT_EQ(GameMachine::compare(alone, first_head), "") << std::hex << pc;
    }
  }
}

// ---- the paused text ----

class PausedText : public ::testing::Test {
 protected:
  GameMachine gm;
};

TEST_F(PausedText, WrittenAndClearedWithNoOtherVramWord) {
  for (const bool write : {true, false}) {
    GameCall call = game_call(write ? write_text_pc : clear_text_pc, 1, 0);
    call.x = 0x1234;
    call.y = 0xBEEF;
    call.machine = fill_vram;
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // A ends on the last word stored: $04FF when writing, $0000 when clearing. X and Y come back
    // unchanged.
    EXPECT_EQ(run.cpu.A, write ? 0x04FF : 0x0000);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.X, 0x1234);
    EXPECT_EQ(run.cpu.Y, 0xBEEF);
    const Ppu* ppu = snes->ppu;
    for (uint32_t w = 0; w < 32768; ++w) {
      uint16_t expected = vram_pattern(w);
      // Only the sixteen text words may differ from the pattern: they hold $04E8 + i and $04F8 + i
      // when written, or zero when cleared.
      if (w >= text_upper && w < text_upper + 8u) expected = write ? static_cast<uint16_t>(0x04E8 + w - text_upper) : 0;
      if (w >= text_lower && w < text_lower + 8u) expected = write ? static_cast<uint16_t>(0x04F8 + w - text_lower) : 0;
      ASSERT_EQ(ppu->vram[w], expected) << "VRAM word " << std::hex << w;
    }
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

}  // namespace
}  // namespace caption_pause
