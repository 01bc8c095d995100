// The stage caption's handler states: each state against the interpreter
// (with a yield at every block head), the drawing of its four pieces, the
// edge cases of each state, and the whole chain driven frame by frame from
// the delay to the hand-over to the cartridge's scene handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "caption_pause_support.h"
#include "core/snes.h"
#include "game/wram.h"
#include "ppu/ppu.h"
#include "support/game_harness.h"

namespace caption_pause {
namespace {

// Offsets into the scene record at wram::scene_record; the tests read and write the caption's
// position and its three counters through these addresses.
constexpr uint32_t caption_x = wram::scene_record + wram::obj_x_pixel;
constexpr uint32_t caption_y = wram::scene_record + wram::obj_y_pixel;
constexpr uint32_t delay_cell = wram::scene_record + wram::caption_delay;
constexpr uint32_t ramp_cell = wram::scene_record + wram::caption_ramp;
constexpr uint32_t hold_cell = wram::scene_record + wram::caption_hold;
// The ramp's two display copies: every value the ramp cell takes is expected in both of them as
// well.
constexpr uint32_t ramp_copy_a = 0x0C9F;
constexpr uint32_t ramp_copy_b = 0x0CA0;
// Palette slot 1's request record: +0 becomes the slot's palette number.
constexpr uint32_t slot1_request = wram::palette_step_records + 8;
// Marker written into slot 1's request record before a run, so any write by the handler shows up
// as a different byte.
constexpr uint8_t untouched = 0xEE;
// Planted as slot 1's palette number; the end of the hold is expected to copy it into the request
// record.
constexpr uint8_t slot1_palette = 0x05;

// The handler the scene record will run next, read as a 24-bit pointer from the work RAM the run
// left.
uint32_t handler_of(const GameRun& run) { return run.r24(wram::scene_handler_ptr); }

// Each test gets a fresh GameMachine with the common plants and the scene graphics below.
class Caption : public ::testing::Test {
 protected:
  void SetUp() override {
    plant_common(gm);
    plant_scene_graphics(gm);
  }

  // The scene's graphics: sets k = 0-3 of four pointers, all naming a stream
  // that decompresses to the byte $11 x (k + 1); part offsets that tile the
  // 4096 bytes; the music table word $AB00 + scene.
  static void plant_scene_graphics(GameMachine& m) {
    const uint16_t offsets[4] = {0x0000, 0x0100, 0x0800, 0x0900};
    // Sixteen part offsets repeat the four values in turn, so parts p and p + 4 share an offset.
    for (int p = 0; p < 16; ++p) m.plant_word(part_offsets_table + 2 * static_cast<uint32_t>(p), offsets[p & 3]);
    for (int k = 0; k < 4; ++k) {
      std::vector<uint8_t> stream;
      for (int g = 0; g < 128; ++g) {
        stream.push_back(0x80);  // a new byte, then seven repeats
        stream.push_back(static_cast<uint8_t>(0x11 * (k + 1)));
      }
      // Each stream is 128 two-byte groups, 256 bytes, so the 0x200 spacing from stream_of keeps
      // the four streams apart.
      m.plant(stream_of(k), stream);
    }
    for (uint32_t s = 0; s < 0x100; ++s)
      m.plant_word(scene_music_table + 2 * s, static_cast<uint16_t>(0xAB00 | s));
  }
  static uint32_t stream_of(int k) { return 0xC50000 + 0x200 * static_cast<uint32_t>(k); }

  // Work RAM of a scene at its caption: the graphics list at $7F:0600, slot
  // palette numbers, level, the record's handler.
  static void prepare_scene(GameWram& w, uint8_t level, uint8_t scene_number) {
    // Sixteen 3-byte list entries: i / 4 gives entries 0-3 stream 0, entries 4-7 stream 1, and so
    // on up to stream 3.
    for (int i = 0; i < 16; ++i) w.w24(0x7F0600 + 3 * static_cast<uint32_t>(i), stream_of(i / 4));
    w.w8(wram::slot_palette_table + 1, slot1_palette);
    w.w8(wram::level_number, level);
    w.w8(wram::current_scene, scene_number);
    w.w8(slot1_request, untouched);
  }

  // The common entry for a state handler: level $68 and scene 5, which the chain test's expected
  // pieces also use, plus the vblank wait heads and frame counter cell that every frame's call
  // repeats.
  GameCall handler_call(uint32_t pc24) {
    GameCall call = scene_call(pc24);
    prepare_scene(call.wram, 0x68, 0x05);
    call.tick_pcs = vblank_wait_heads;
    call.tick_cell = wram::frame_counter;
    return call;
  }

  GameMachine gm;
};

// ---- each state against the interpreter ----

struct StateCase {
  const char* name;
  uint32_t pc24;
  std::function<void(GameWram&)> prepare;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Each parameter names one state entry and the cell values that steer it down one path.
class CaptionStates : public Caption, public ::testing::WithParamInterface<StateCase> {};

// The body must run to completion, match the interpreter, and still match when a yield is taken at
// every block head.
TEST_P(CaptionStates, BodyAgainstTheInterpreter) {
  GameCall call = handler_call(GetParam().pc24);
  GetParam().prepare(call.wram);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CaptionStates,
    ::testing::Values(
        StateCase{"DelayCounting", delay_pc, [](GameWram& w) { w.w8(delay_cell, 5); }},
        StateCase{"DelayPlaces", delay_pc, [](GameWram& w) { w.w8(delay_cell, 1); }},
        StateCase{"SlideNegative", slide_pc, [](GameWram& w) { w.w16(caption_x, 0xFFE0); }},
        StateCase{"SlideShort", slide_pc, [](GameWram& w) { w.w16(caption_x, 0x0020); }},
        StateCase{"SlideArrives", slide_pc, [](GameWram& w) { w.w16(caption_x, 0x0040); }},
        StateCase{"HoldCounting", hold_pc, [](GameWram& w) { w.w8(hold_cell, 0x10); }},
        StateCase{"HoldEnds", hold_pc, [](GameWram& w) { w.w8(hold_cell, 1); }},
        StateCase{"RampRises", ramp_pc, [](GameWram& w) { w.w8(ramp_cell, 0x27); }},
        StateCase{"RampEnds", ramp_pc, [](GameWram& w) { w.w8(ramp_cell, 0xE7); }}),
    [](const ::testing::TestParamInfo<StateCase>& p) { return std::string(p.param.name); });

TEST_F(Caption, DrawingInBothWidthsAgainstTheInterpreter) {
  // Both accumulator widths enter the same drawing code; the position is off the top-left corner
  // so the pieces straddle the wrap.
  for (const uint8_t m : {0, 1}) {
    GameCall call = game_call(drawing_pc, m, 0);
    call.x = scene;
    prepare_scene(call.wram, 0x3C, 0x05);
    call.wram.w16(caption_x, 0xFFF0);
    call.wram.w16(caption_y, 0xFFE0);
    EXPECT_TRUE(gm.differential(call)) << "M" << int{m};
    EXPECT_TRUE(gm.yield_at_every_block(call)) << "M" << int{m};
  }
  // The drawing's return point, entered with an 8-bit accumulator at another level.
  GameCall call = game_call(draw_return_pc, 1, 0);
  call.x = scene;
  prepare_scene(call.wram, 0x12, 0x05);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// ---- the drawing ----

struct DrawCase {
  const char* name;
  uint16_t x, y;
  uint8_t level;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class CaptionDrawing : public Caption, public ::testing::WithParamInterface<DrawCase> {};

// Drawing alone must leave the stored position unchanged and return with a 16-bit accumulator and
// X back on the scene record.
TEST_P(CaptionDrawing, FourPiecesAroundThePositionWhichIsKept) {
  const DrawCase& d = GetParam();
  GameCall call = game_call(drawing_pc, 0, 0);
  call.x = scene;
  prepare_scene(call.wram, d.level, 0x05);
  call.wram.w16(caption_x, d.x);
  call.wram.w16(caption_y, d.y);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(drawn_pieces(run), caption_pieces(d.x, d.y, d.level));
  EXPECT_EQ(run.r16(caption_x), d.x);
  EXPECT_EQ(run.r16(caption_y), d.y);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.X, scene);
  // The animation fields describe the lower piece: its script's first frame.
  EXPECT_EQ(run.r16(wram::scene_record + wram::obj_anim_frames), frames_of(lower_script));
  EXPECT_EQ(run.r8(wram::scene_record + wram::obj_anim_count), 1);
  EXPECT_EQ(run.r8(wram::scene_record + wram::obj_anim_index), 0);
  EXPECT_EQ(run.r8(wram::scene_record + wram::obj_anim_timer), 0x22);
  // Only the bank byte of this far pointer is checked.
  EXPECT_EQ(run.r24(wram::far_ptr_50) >> 16, 0xC4u);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, CaptionDrawing,
    ::testing::Values(DrawCase{"Level68", 0x0050, 0x0050, 0x68}, DrawCase{"Level00", 0x0050, 0x0050, 0x00},
                      DrawCase{"LevelFF", 0x0010, 0x0020, 0xFF},
                      DrawCase{"WrapsPastFFFF", 0xFFD0, 0xFFF0, 0x19}),
    [](const ::testing::TestParamInfo<DrawCase>& p) { return std::string(p.param.name); });

// ---- edge cases of the states ----

TEST_F(Caption, DelayOfOnePlacesInTheFirstRun) {
  GameCall call = handler_call(delay_pc);
  call.wram.w8(delay_cell, 1);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // One run does the placement: x starts at $FFE0 and y at $0050, the handler moves to the slide,
  // and the four pieces are drawn at once.
  EXPECT_EQ(run.r16(caption_x), 0xFFE0);
  EXPECT_EQ(run.r16(caption_y), 0x0050);
  EXPECT_EQ(run.r16(wram::scene_record + wram::obj_sprite_params), 0x0830);
  EXPECT_EQ(handler_of(run), slide_pc);
  EXPECT_EQ(drawn_pieces(run), caption_pieces(0xFFE0, 0x0050, 0x68));
}

TEST_F(Caption, DelayOfZeroWaits256Runs) {
  GameCall call = handler_call(delay_pc);
  call.wram.w8(delay_cell, 0);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // The counter is decremented before it is tested, so 0 becomes $FF and the delay lasts 256 runs
  // instead of ending.
  EXPECT_EQ(run.r8(delay_cell), 0xFF);
  EXPECT_EQ(handler_of(run), delay_pc);
  EXPECT_TRUE(drawn_pieces(run).empty());
  // With nothing drawn the run ends with an 8-bit accumulator; the drawing paths end with M = 0.
  EXPECT_EQ(run.cpu.M, 1);
}

struct SlideCase {
  uint16_t from;
  uint16_t to;
  bool arrives;
};

TEST_F(Caption, SlideStopsAtExactly50) {
  // Each step adds $10 and clamps at $0050: $0040 and $0045 both land on $0050 and arrive, while
  // $0030 only reaches $0040.
  for (const SlideCase& s : {SlideCase{0xFFD0, 0xFFE0, false}, SlideCase{0xFFF0, 0x0000, false},
                             SlideCase{0x0030, 0x0040, false}, SlideCase{0x0040, 0x0050, true},
                             SlideCase{0x0045, 0x0050, true}, SlideCase{0x7FF8, 0x0050, false}}) {
    GameCall call = handler_call(slide_pc);
    call.wram.w16(caption_x, s.from);
    // A sentinel in the hold cell: only an arriving slide replaces it, with $20.
    call.wram.w8(hold_cell, 0x77);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // $7FF8 + $10 is negative: the sign test keeps it sliding.
    const uint16_t expected = s.from == 0x7FF8 ? 0x8008 : s.to;
    EXPECT_EQ(run.r16(caption_x), expected) << std::hex << s.from;
    EXPECT_EQ(handler_of(run), s.arrives ? hold_pc : slide_pc) << std::hex << s.from;
    EXPECT_EQ(run.r8(hold_cell), s.arrives ? 0x20 : 0x77) << std::hex << s.from;
    // handler_call sets no y, so the pieces are expected at y 0 for these direct runs.
    EXPECT_EQ(drawn_pieces(run), caption_pieces(expected, 0x0000, 0x68)) << std::hex << s.from;
  }
}

TEST_F(Caption, HoldEndSetsSlotPalettesOnceAndStartsTheRamp) {
  GameCall call = handler_call(hold_pc);
  call.wram.w8(hold_cell, 1);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // The hold counts 1 down to 0 and ends: the slot palette request is made and the ramp and both
  // copies start at $27.
  EXPECT_EQ(run.r8(slot1_request), slot1_palette);
  EXPECT_EQ(run.r8(ramp_cell), 0x27);
  EXPECT_EQ(run.r8(ramp_copy_a), 0x27);
  EXPECT_EQ(run.r8(ramp_copy_b), 0x27);
  EXPECT_EQ(handler_of(run), ramp_pc);
  EXPECT_EQ(drawn_pieces(run).size(), 4u);

  // The same call is run again with the hold at 2; it only counts down to 1 and leaves the marker
  // alone.
  call.wram.w8(hold_cell, 2);
  const GameRun holding = gm.run_body(call);
  ASSERT_TRUE(holding.ok) << holding.failure;
  EXPECT_EQ(holding.r8(slot1_request), untouched);
  EXPECT_EQ(holding.r8(hold_cell), 1);
  EXPECT_EQ(handler_of(holding), hold_pc);
  EXPECT_EQ(drawn_pieces(holding).size(), 4u);
}

TEST_F(Caption, RampNeverShowsE8) {
  for (const uint8_t from : {0x1F, 0xD7, 0xDF, 0xE0, 0xE7, 0xF8}) {
    GameCall call = handler_call(ramp_pc);
    call.wram.w8(ramp_cell, from);
    call.wram.w8(hold_cell, 0x11);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // The sum is 8-bit: $F8 + 8 wraps to $00, which is below $E8, so that case keeps ramping and
    // shows $00.
    const uint8_t sum = static_cast<uint8_t>(from + 8);
    // Any sum of $E8 or more ends the ramp and shows $E7 instead: $E0 + 8 = $E8 ends, while $DF +
    // 8 = $E7 goes on.
    const bool ends = sum >= 0xE8;
    const uint8_t shown = ends ? 0xE7 : sum;
    EXPECT_EQ(run.r8(ramp_cell), shown) << std::hex << int{from};
    EXPECT_EQ(run.r8(ramp_copy_a), shown) << std::hex << int{from};
    EXPECT_EQ(run.r8(ramp_copy_b), shown) << std::hex << int{from};
    // Ending loads the last hold with $40 and hands over to it; otherwise the hold cell keeps its
    // sentinel.
    EXPECT_EQ(run.r8(hold_cell), ends ? 0x40 : 0x11) << std::hex << int{from};
    EXPECT_EQ(handler_of(run), ends ? last_hold_pc : ramp_pc) << std::hex << int{from};
  }
}

// ---- the chain frame by frame ----

// One frame of the scene loop: the handler the record holds, entered as the
// trampoline enters it (X = $0D00, 16-bit registers), on the work RAM the
// last frame left; the drawing log and the palette marker start empty.
struct Frame {
  // The handler entered this frame, read from the record before the run, not the one the run
  // leaves behind.
  uint32_t handler;
  GameRun run;
};

TEST_F(Caption, ChainFrameByFrameFromTheDelayToTheSceneHandler) {
  constexpr int delay = 3;
  GameCall first = handler_call(delay_pc);
  first.wram.w8(delay_cell, delay);
  GameWram w = first.wram;
  std::vector<Frame> frames;
  // 400 frames is a cap well above the 146 expected, so a chain stuck in one state stops and fails
  // the size check below.
  for (int n = 0; n < 400; ++n) {
    const uint32_t handler = w.r24(wram::scene_handler_ptr);
    if (handler == scene_play_handler) break;
    GameCall call = scene_call(handler);
    call.wram = w;
    // The word before the drawing log is cleared so each frame's drawn pieces are that frame's
    // alone.
    call.wram.w16(draw_log - 2, 0);
    call.wram.w8(slot1_request, untouched);
    call.tick_pcs = vblank_wait_heads;
    call.tick_cell = wram::frame_counter;
    Frame f{handler, gm.run_body(call)};
    ASSERT_TRUE(f.run.ok) << "frame " << n + 1 << ": " << f.run.failure;
    ASSERT_TRUE(gm.differential(call)) << "frame " << n + 1;
    // The next frame starts from the work RAM this one left, as the scene loop would.
    w.bytes() = f.run.wram;
    frames.push_back(f);
  }
  // 3 delay runs, 7 slide runs, 31 holds plus the ending one, 24 ramps plus the hand-over, 64 last
  // holds, and 15 slide-out runs give 146 frames.
  ASSERT_EQ(frames.size(), static_cast<size_t>(delay + 7 + 31 + 1 + 24 + 1 + 64 + 15));

  size_t at = 0;
  // Runs 1 to N - 1: the delay counts, nothing is drawn.
  for (int i = 1; i < delay; ++i, ++at) {
    EXPECT_EQ(frames[at].handler, delay_pc);
    EXPECT_EQ(frames[at].run.r8(delay_cell), delay - i);
    EXPECT_TRUE(drawn_pieces(frames[at].run).empty());
  }
  // Run N: placement and the first slide step.
  EXPECT_EQ(frames[at].handler, delay_pc);
  EXPECT_EQ(frames[at].run.r16(caption_x), 0xFFE0);
  EXPECT_EQ(drawn_pieces(frames[at].run), caption_pieces(0xFFE0, 0x0050, 0x68));
  ++at;
  // Seven slide runs up to $0050.
  for (const uint16_t x : {0xFFF0, 0x0000, 0x0010, 0x0020, 0x0030, 0x0040, 0x0050}) {
    EXPECT_EQ(frames[at].handler, slide_pc);
    EXPECT_EQ(frames[at].run.r16(caption_x), x);
    EXPECT_EQ(drawn_pieces(frames[at].run), caption_pieces(x, 0x0050, 0x68));
    ++at;
  }
  // The arriving slide run loads the hold with $20, so the hold shows $1F on its first run.
  EXPECT_EQ(frames[at - 1].run.r8(hold_cell), 0x20);
  // 31 hold runs, $1F down to $01, and the one that ends it.
  for (int count = 0x1F; count >= 1; --count, ++at) {
    EXPECT_EQ(frames[at].handler, hold_pc);
    EXPECT_EQ(frames[at].run.r8(hold_cell), count);
    EXPECT_EQ(frames[at].run.r8(slot1_request), untouched);
    EXPECT_EQ(drawn_pieces(frames[at].run), caption_pieces(0x0050, 0x0050, 0x68));
  }
  EXPECT_EQ(frames[at].handler, hold_pc);
  EXPECT_EQ(frames[at].run.r8(slot1_request), slot1_palette);
  EXPECT_EQ(frames[at].run.r8(ramp_copy_a), 0x27);
  EXPECT_EQ(frames[at].run.r8(ramp_copy_b), 0x27);
  ++at;
  // 24 ramp runs, $2F to $E7, then the hand-over with $E7 shown again.
  for (int v = 0x2F; v <= 0xE7; v += 8, ++at) {
    EXPECT_EQ(frames[at].handler, ramp_pc);
    EXPECT_EQ(frames[at].run.r8(ramp_copy_a), v);
    EXPECT_EQ(frames[at].run.r8(ramp_copy_b), v);
    EXPECT_EQ(frames[at].run.r8(slot1_request), untouched);
  }
  EXPECT_EQ(frames[at].handler, ramp_pc);
  EXPECT_EQ(frames[at].run.r8(ramp_cell), 0xE7);
  EXPECT_EQ(frames[at].run.r8(ramp_copy_a), 0xE7);
  EXPECT_EQ(frames[at].run.r8(hold_cell), 0x40);
  EXPECT_EQ(handler_of(frames[at].run), last_hold_pc);
  ++at;
  // The set-up's hold: 64 runs; the 64th makes the first slide-out step.
  for (int count = 0x3F; count >= 1; --count, ++at) {
    EXPECT_EQ(frames[at].handler, last_hold_pc);
    EXPECT_EQ(frames[at].run.r8(hold_cell), count);
    EXPECT_EQ(frames[at].run.r16(caption_x), 0x0050);
    EXPECT_EQ(drawn_pieces(frames[at].run), caption_pieces(0x0050, 0x0050, 0x68));
  }
  EXPECT_EQ(frames[at].handler, last_hold_pc);
  // The 64th run counts to zero and already takes the first slide-out step, $0050 + $10.
  EXPECT_EQ(frames[at].run.r16(caption_x), 0x0060);
  EXPECT_EQ(handler_of(frames[at].run), slide_out_pc);
  EXPECT_EQ(drawn_pieces(frames[at].run), caption_pieces(0x0060, 0x0050, 0x68));
  ++at;
  // Slide-out steps 2 to 15 draw; step 16 reaches $0150 and sets the scene up.
  for (uint16_t x = 0x0070; x < 0x0150; x = static_cast<uint16_t>(x + 0x10), ++at) {
    EXPECT_EQ(frames[at].handler, slide_out_pc);
    EXPECT_EQ(frames[at].run.r16(caption_x), x);
    EXPECT_EQ(drawn_pieces(frames[at].run), caption_pieces(x, 0x0050, 0x68));
    EXPECT_TRUE(sound_requests(frames[at].run).empty());
  }
  const GameRun& last = frames[at].run;
  EXPECT_EQ(frames[at].handler, slide_out_pc);
  EXPECT_EQ(last.r16(caption_x), 0x0150);
  EXPECT_TRUE(drawn_pieces(last).empty());
  EXPECT_EQ(handler_of(last), scene_play_handler);
  // Only the final run asks for a sound, and exactly one.
  EXPECT_EQ(sound_requests(last), std::vector<uint16_t>{0x1305});
  // $7F0600 + 3 * 16 = $7F0630, just past the sixteen-entry graphics list planted by
  // prepare_scene.
  EXPECT_EQ(last.r24(wram::far_ptr_53), 0x7F0630u);
  // The frame that hands over to the scene handler must be the last one collected.
  EXPECT_EQ(at + 1, frames.size());
}

}  // namespace
}  // namespace caption_pause
