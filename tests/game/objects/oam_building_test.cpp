// Sprite building from animation frames: the OAM entries and high-bits bytes
// load_animation_frame writes for planted frames (against a model of the
// entry layout), the skipped rows, the full image, the build flags, the
// animation step that ends every call, and sub_C625D3's draw flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"
#include "sprites_support.h"

namespace {

constexpr uint32_t load_pc = 0xC625EA;
constexpr uint32_t skip_pc = 0xC62712;
constexpr uint32_t full_pc = 0xC62729;
constexpr uint32_t flagged_pc = 0xC625D3;

constexpr uint32_t sprite_bits_table = 0xC3082F;
constexpr uint16_t slot = 0x1000;
constexpr uint32_t records = 0xC58001;  // AnimationFrame 0 of the object's script
constexpr uint32_t pieces = 0xC59000;   // the frame's sprite pieces

struct Piece {
  int8_t dx;
  int8_t dy;
  uint8_t group;  // tile-group selector
  uint8_t tile;
  uint8_t attr;
};

struct Object {
  uint16_t x = 0x0080;
  uint16_t y = 0x0060;
  uint8_t params_0e = 0x00;
  uint8_t params_0f = 0x00;
  uint8_t attr_1e = 0x00;
};

// sprite_bits_table: tile bits per group, high bits at 0 and $20.
uint8_t table_entry(uint32_t i) {
  if (i == 0x20) return 0x02;
  return static_cast<uint8_t>(i * 0x11 + 0x20);
}

void plant_table(GameMachine& gm) {
  std::vector<uint8_t> bytes(0x21);
  for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = table_entry(i);
  gm.plant(sprite_bits_table, bytes);
}

void plant_frame(GameMachine& gm, uint32_t at, const std::vector<Piece>& ps) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(ps.size())};
  for (const Piece& p : ps)
    bytes.insert(bytes.end(), {static_cast<uint8_t>(p.dx), static_cast<uint8_t>(p.dy), p.group, p.tile, p.attr});
  gm.plant(at, bytes);
}

// A two-frame script: frame 0 draws `at` for 3 steps, frame 1 for 2.
void plant_records(GameMachine& gm, uint32_t at) {
  gm.plant(records, {static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at >> 16), 3,
                     static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at >> 16), 2});
}

// The object at `slot` on frame 0 of that script with its timer at 3, the
// image empty from $7F:0000.
GameCall draw_call(const Object& o, uint8_t m = 0) {
  GameCall call = game_call(load_pc, m, 0);
  call.x = slot;
  call.a = 0x7531;
  call.y = 0x2468;
  GameWram& w = call.wram;
  w.w24(slot + wram::obj_anim_frames, records);
  w.w8(slot + wram::obj_anim_count, 2);
  w.w8(slot + wram::obj_anim_index, 0);
  w.w8(slot + wram::obj_anim_timer, 3);
  w.w8(slot + wram::obj_sprite_params, o.params_0e);
  w.w8(slot + wram::obj_sprite_params + 1, o.params_0f);
  w.w16(slot + wram::obj_x_pixel, o.x);
  w.w16(slot + wram::obj_y_pixel, o.y);
  w.w8(slot + wram::obj_attr, o.attr_1e);
  w.w24(wram::oam_write_ptr, wram::oam_buffer);
  w.w8(wram::oam_build_flags, 0);
  w.w8(wram::game_state_flags, 0);
  w.w8(wram::new_object_order, 0x80);
  w.fill(wram::oam_buffer, 0x400, 0xEE);
  return call;
}

// What the routine writes, from the entry layout: the image bytes
// $7F:0000-$7F:03FF and where the write position ends.
struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x400, 0xEE);
  uint32_t write_ptr = wram::oam_buffer;
  bool full = false;
};

Image model(const Object& o, const std::vector<Piece>& ps, uint32_t start = wram::oam_buffer) {
  Image img;
  img.write_ptr = start;
  uint32_t entry = start;  // the working copy: the entry being written
  const uint16_t x_base = static_cast<uint16_t>(o.x - 8);
  const uint16_t y_base = static_cast<uint16_t>(o.y + 0x18);
  auto put = [&](uint32_t a, uint8_t v) {
    if (a >= wram::oam_buffer && a < wram::oam_buffer + 0x400) img.bytes[a - wram::oam_buffer] = v;
  };
  for (const Piece& p : ps) {
    const uint16_t x16 = static_cast<uint16_t>(x_base + p.dx);
    const uint16_t y16 = static_cast<uint16_t>(y_base + p.dy);
    put(entry, static_cast<uint8_t>(x16));
    put(entry + 1, static_cast<uint8_t>(y16));
    if (!(y16 < 0x00F0 || y16 >= 0xFFE0)) continue;  // skipped: the position stays
    const uint8_t g = static_cast<uint8_t>((p.group + o.params_0f) & 0x0F);
    put(entry + 2, static_cast<uint8_t>(table_entry(g) | p.tile));
    put(entry + 3, static_cast<uint8_t>(((p.attr & 0xCF) | o.params_0e | (g >= 8 ? 1 : 0)) + o.attr_1e));
    put(entry + 3 + 0x200, static_cast<uint8_t>(table_entry(p.attr & 0x20) | ((x16 >> 8) & 1)));
    entry += 4;
    const uint32_t low = (img.write_ptr + 4) & 0xFF;
    img.write_ptr = (img.write_ptr & 0xFFFF00) | low;
    if (low == 0) {
      if (img.write_ptr & 0x100) {
        img.full = true;
        break;
      }
      img.write_ptr += 0x100;
    }
  }
  return img;
}

::testing::AssertionResult image_is(const GameRun& run, const Image& img) {
  for (uint32_t i = 0; i < 0x400; ++i) {
    const uint8_t got = run.r8(wram::oam_buffer + i);
    if (got != img.bytes[i])
      return ::testing::AssertionFailure() << "oam_buffer byte $" << std::hex << i << ": $" << int{got}
                                           << ", expected $" << int{img.bytes[i]};
  }
  if (run.r24(wram::oam_write_ptr) != img.write_ptr)
    return ::testing::AssertionFailure() << "oam_write_ptr $" << std::hex << run.r24(wram::oam_write_ptr)
                                         << ", expected $" << img.write_ptr;
  return ::testing::AssertionSuccess();
}

class OamBuilding : public ::testing::Test {
 protected:
  void SetUp() override {
    plant_table(gm);
    plant_records(gm, pieces);
  }
  GameMachine gm;
};

struct PieceCase {
  const char* name;
  Object object;
  std::vector<Piece> pieces;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class OamPieces : public OamBuilding, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(OamPieces, EntriesFollowTheLayout) {
  const PieceCase& c = GetParam();
  plant_frame(gm, pieces, c.pieces);
  for (uint8_t m : {0, 1}) {
    const GameCall call = draw_call(c.object, m);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(image_is(run, model(c.object, c.pieces)));
    EXPECT_EQ(run.r8(wram::oam_build_flags), 0);
    // The step ran: frame 0's timer 3 -> 2; a 16-bit accumulator, no wrap.
    EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 2);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.C, 0);
    EXPECT_EQ(run.cpu.X, slot);
    EXPECT_EQ(run.r8(wram::sprite_y_base), static_cast<uint8_t>(c.object.y + 0x18));  // over new_object_order
    EXPECT_EQ(run.r24(wram::far_ptr_53), pieces + 1 + 5 * c.pieces.size());
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OamPieces,
    ::testing::Values(
        // Size bit 5 chooses the high bits' entry 0 or $20.
        PieceCase{"SmallAndLargePieces", {}, {{0, 0, 1, 0x00, 0x00}, {16, 0, 2, 0x01, 0x20}, {-16, 8, 3, 0x80, 0x21}}},
        // The flip bits 6 and 7 pass; bits 5 and 4 never reach the entry.
        PieceCase{"Flips", {0x0040, 0x0040, 0x00, 0x00, 0x00},
                  {{0, 0, 0, 0x02, 0x40}, {8, 0, 0, 0x03, 0x80}, {16, 0, 0, 0x04, 0xF0}, {24, 0, 0, 0x05, 0x3F}}},
        // x base + offset = -1 and 256: x $FF and $00, bit 8 in the high bits.
        PieceCase{"OffScreenX", {0x0007, 0x0050, 0x00, 0x00, 0x00}, {{0, 0, 0, 0, 0x00}, {-1, 0, 0, 0, 0x20}}},
        PieceCase{"PastTheRightEdge", {0x0108, 0x0050, 0x00, 0x00, 0x00},
                  {{0, 0, 0, 0, 0x00}, {-1, 0, 0, 0, 0x00}, {127, 0, 0, 0, 0x20}}},
        PieceCase{"FarLeftOfTheScreen", {0xFF00, 0x0050, 0x00, 0x00, 0x00}, {{-128, 0, 0, 0, 0x00}, {100, 4, 0, 0, 0}}},
        // Rows: y16 $00EF drawn, $00F0 skipped, $FFE0 drawn, $FFDF skipped.
        PieceCase{"RowsInAndOut", {0x0080, 0x00D7, 0x00, 0x00, 0x00},
                  {{0, 0, 0, 1, 0}, {0, 1, 0, 2, 0}, {0, 127, 0, 3, 0}, {4, -1, 0, 4, 0}}},
        PieceCase{"RowsAbove", {0x0080, 0xFFC8, 0x00, 0x00, 0x00},
                  {{0, 0, 0, 1, 0}, {0, -1, 0, 2, 0}, {0, -128, 0, 3, 0}, {0, 8, 0, 4, 0}}},
        // The last piece skipped: its x and y stay at the write position.
        PieceCase{"LastPieceSkipped", {0x0080, 0x00D7, 0x00, 0x00, 0x00}, {{0, 0, 0, 1, 0}, {9, 1, 0, 2, 0}}},
        // Group = (selector + +$0F) mod 16; groups 8-15 add attribute bit 0.
        PieceCase{"GroupsWrapAndSetBit0", {0x0080, 0x0060, 0x00, 0x07, 0x00},
                  {{0, 0, 1, 0, 0}, {0, 0, 2, 0, 0}, {0, 0, 9, 0, 0}, {0, 0, 0x1F, 0x80, 0x0E}}},
        // The attribute byte is a sum: $40 + $C2 = $02.
        PieceCase{"AttributeIsASum", {0x0080, 0x0060, 0x00, 0x00, 0xC2}, {{0, 0, 0, 0, 0x40}, {0, 0, 0, 0, 0x3E}}},
        PieceCase{"ObjectBitsOred", {0x0080, 0x0060, 0x31, 0x00, 0x00}, {{0, 0, 0, 0, 0x0E}, {0, 0, 8, 0, 0xC0}}}),
    [](const ::testing::TestParamInfo<PieceCase>& p) { return std::string(p.param.name); });

TEST_F(OamBuilding, WrappedXSkippedRowAndAttributeCarryByteForByte) {
  // The byte values the layout gives for a few pieces, spelled out.
  const Object o{0x0007, 0x00D7, 0x00, 0x00, 0xC2};
  plant_frame(gm, pieces, {{0, 0, 9, 0x01, 0x40},     // x $FF (-1), y $EF, g 9
                           {0, 1, 0, 0x00, 0x00},     // y16 $00F0: skipped
                           {1, -9, 0, 0x04, 0x20}});  // x $00, y $E6
  const GameRun run = gm.run_body(draw_call(o));
  ASSERT_TRUE(run.ok) << run.failure;
  const uint32_t e = wram::oam_buffer;
  EXPECT_EQ(run.r8(e + 0), 0xFF);
  EXPECT_EQ(run.r8(e + 1), 0xEF);
  EXPECT_EQ(run.r8(e + 2), table_entry(9) | 0x01);
  EXPECT_EQ(run.r8(e + 3), 0x03);  // ($40 OR 1) + $C2 = $103
  EXPECT_EQ(run.r8(e + 0x203), table_entry(0) | 1);
  EXPECT_EQ(run.r8(e + 4), 0x00);
  EXPECT_EQ(run.r8(e + 5), 0xE6);
  EXPECT_EQ(run.r8(e + 6), table_entry(0) | 0x04);
  EXPECT_EQ(run.r8(e + 7), 0xC2);
  EXPECT_EQ(run.r8(e + 0x207), table_entry(0x20));
  EXPECT_EQ(run.r8(e + 8), 0xEE);
  EXPECT_EQ(run.r24(wram::oam_write_ptr), wram::oam_buffer + 8);
}

// Random frames against the layout: positions, offsets, groups, attributes
// and object bits drawn from a fixed seed.
TEST_F(OamBuilding, RandomFramesMatchTheLayout) {
  std::mt19937 rng(0x51D3);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  for (int round = 0; round < 40; ++round) {
    Object o;
    o.x = static_cast<uint16_t>(rng() % 0x140);
    o.y = static_cast<uint16_t>((rng() % 0x120) - 0x20);
    o.params_0e = byte();
    o.params_0f = byte();
    o.attr_1e = byte();
    std::vector<Piece> ps(1 + rng() % 6);
    for (Piece& p : ps) p = Piece{static_cast<int8_t>(byte()), static_cast<int8_t>(byte()), byte(), byte(), byte()};
    plant_frame(gm, pieces, ps);
    const GameCall call = draw_call(o, static_cast<uint8_t>(round & 1));
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(image_is(run, model(o, ps))) << "round " << round;
    if (round % 8 == 0) {
      EXPECT_TRUE(gm.differential(call)) << "round " << round;
    }
  }
}

// The write position continues where an earlier object left it.
TEST_F(OamBuilding, ContinuesAtTheWritePosition) {
  const std::vector<Piece> ps = {{0, 0, 1, 0, 0}, {8, 8, 2, 0, 0x20}};
  plant_frame(gm, pieces, ps);
  GameCall call = draw_call(Object{});
  call.wram.w24(wram::oam_write_ptr, wram::oam_buffer + 0x40);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(image_is(run, model(Object{}, ps, wram::oam_buffer + 0x40)));
  EXPECT_EQ(run.r24(wram::oam_write_ptr), wram::oam_buffer + 0x48);
  EXPECT_EQ(run.r8(wram::oam_build_flags), 0);
  EXPECT_TRUE(gm.differential(call));
}

// The middle byte of the write position advances when its low byte wraps at
// an even middle byte.
TEST_F(OamBuilding, LowByteWrapAdvancesTheMiddleByte) {
  const std::vector<Piece> ps = {{0, 0, 1, 0, 0}, {8, 8, 2, 0, 0x20}, {16, 0, 3, 0, 0}};
  plant_frame(gm, pieces, ps);
  GameCall call = draw_call(Object{});
  call.wram.w24(wram::oam_write_ptr, wram::oam_buffer + 0xFC);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(image_is(run, model(Object{}, ps, wram::oam_buffer + 0xFC)));
  EXPECT_EQ(run.r24(wram::oam_write_ptr), wram::oam_buffer + 0x108);
  EXPECT_EQ(run.r8(wram::oam_build_flags), 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// 130 pieces from $7F:0000: the 128th is written, then the image is full;
// the last two are dropped and the step still runs.
TEST_F(OamBuilding, FullAfter128Entries) {
  std::vector<Piece> ps;
  for (int i = 0; i < 130; ++i)
    ps.push_back(Piece{static_cast<int8_t>(i), static_cast<int8_t>(i & 0x3F), static_cast<uint8_t>(i), 0, 0});
  plant_frame(gm, pieces, ps);
  const GameCall call = draw_call(Object{0x0040, 0x0020, 0, 0, 0});
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const Image img = model(Object{0x0040, 0x0020, 0, 0, 0}, ps);
  ASSERT_TRUE(img.full);
  EXPECT_TRUE(image_is(run, img));
  EXPECT_EQ(run.r8(wram::oam_write_ptr), 0x00);
  EXPECT_EQ(run.r8(wram::oam_write_ptr + 1) & 1, 1);  // the middle byte stays odd
  EXPECT_EQ(run.r8(wram::oam_build_flags), 0x80);
  EXPECT_EQ(run.r8(wram::oam_buffer + 0x1FC), 0x38 + 127);  // entry 127's x: x base $38 + 127
  EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 2);  // stepped
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));

  // A later call in the same frame draws nothing and still steps.
  GameCall again = sprites::call_after_run(run, load_pc, 0, 0);
  again.x = slot;
  const GameRun second = gm.run_body(again);
  ASSERT_TRUE(second.ok) << second.failure;
  EXPECT_EQ(second.wram, [&] {
    std::vector<uint8_t> w = run.wram;
    w[GameWram::offset(slot + wram::obj_anim_timer)] = 1;  // only the step's change
    return w;
  }());
  EXPECT_EQ(second.r8(wram::oam_build_flags), 0x80);
  EXPECT_TRUE(gm.differential(again));
  EXPECT_TRUE(gm.yield_at_every_block(again));
}

// An image that fills in the middle of a frame: one piece left over still
// ends in the step.
TEST_F(OamBuilding, FillsInTheMiddleOfAFrame) {
  const std::vector<Piece> ps = {{0, 0, 1, 0, 0}, {8, 8, 2, 0, 0x20}, {16, 0, 3, 0, 0}};
  plant_frame(gm, pieces, ps);
  GameCall call = draw_call(Object{});
  call.wram.w24(wram::oam_write_ptr, wram::oam_buffer + 0x1F8);
  call.wram.w8(wram::oam_build_flags, 0x01);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const Image img = model(Object{}, ps, wram::oam_buffer + 0x1F8);
  ASSERT_TRUE(img.full);
  EXPECT_TRUE(image_is(run, img));
  EXPECT_EQ(run.r24(wram::oam_write_ptr), wram::oam_buffer + 0x100);  // low byte 0, middle still odd
  EXPECT_EQ(run.r8(wram::oam_entry_ptr + 1), 0x01);                   // neither middle byte moved
  EXPECT_EQ(run.r8(wram::oam_build_flags), 0x81);
  EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 2);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(OamBuilding, FrameWithoutPiecesOnlySteps) {
  plant_frame(gm, pieces, {});
  const GameCall call = draw_call(Object{});
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(image_is(run, Image{}));
  EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 2);
  EXPECT_EQ(run.r24(wram::far_ptr_53), pieces);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

struct FlagsCase {
  const char* name;
  uint8_t flags_before;
  uint8_t flags_after;
  bool steps;
};

void PrintTo(const FlagsCase& c, std::ostream* os) { *os << c.name; }

class OamBuildFlags : public OamBuilding, public ::testing::WithParamInterface<FlagsCase> {};

// Bit 6 alone: bit 0 toggles, nothing else happens, the accumulator stays
// 8 bits. Bit 7: nothing is drawn, the animation steps.
TEST_P(OamBuildFlags, DrawNothing) {
  const FlagsCase& c = GetParam();
  plant_frame(gm, pieces, {{0, 0, 1, 0, 0}});
  for (uint8_t m : {0, 1}) {
    GameCall call = draw_call(Object{}, m);
    call.carry = 1;
    call.wram.w8(wram::oam_build_flags, c.flags_before);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(image_is(run, Image{}));
    EXPECT_EQ(run.r8(wram::oam_build_flags), c.flags_after);
    EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), c.steps ? 2 : 3);
    EXPECT_EQ(run.cpu.M, c.steps ? 0 : 1);
    EXPECT_EQ(run.cpu.C, c.steps ? 0 : 1);  // the carry as it came without a step
    EXPECT_EQ(run.r8(wram::new_object_order), 0x80);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OamBuildFlags,
                         ::testing::Values(FlagsCase{"Bit6TogglesBit0", 0x40, 0x41, false},
                                           FlagsCase{"Bit6TogglesBit0Back", 0x41, 0x40, false},
                                           FlagsCase{"Bit7StepsOnly", 0x80, 0x80, true},
                                           FlagsCase{"Bits7And6StepOnly", 0xC1, 0xC1, true}),
                         [](const ::testing::TestParamInfo<FlagsCase>& p) { return std::string(p.param.name); });

// The current frame: the record at +$08-$0A + (4 x index) mod 256, carried
// into the middle byte but not into the bank.
TEST_F(OamBuilding, FrameRecordByIndexWithoutBankCarry) {
  const uint32_t other = 0xC5A000;
  plant_frame(gm, pieces, {{0, 0, 1, 0, 0}});
  plant_frame(gm, other, {{0, 0, 2, 0, 0}, {8, 0, 3, 0, 0}});
  gm.plant(0xC5FFFC, {0x00, 0x90, 0xC5, 5});                    // frame 0
  gm.plant(0xC50000, {0x00, 0xA0, 0xC5, 5});                    // frame 1, across $C5:FFFF
  GameCall call = draw_call(Object{});
  call.wram.w24(slot + wram::obj_anim_frames, 0xC5FFFC);
  call.wram.w8(slot + wram::obj_anim_index, 1);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(image_is(run, model(Object{}, {{0, 0, 2, 0, 0}, {8, 0, 3, 0, 0}})));
  EXPECT_EQ(run.r24(wram::far_ptr_50), 0xC50000u);
  EXPECT_TRUE(gm.differential(call));
}

// The piece pointer: from a count at $C5:FFFF the pieces follow at $C5:0000.
TEST_F(OamBuilding, PiecePointerStaysInItsBank) {
  gm.plant(0xC5FFFF, {1});
  gm.plant(0xC50000, {4, 4, 5, 0x10, 0x20});
  plant_records(gm, 0xC5FFFF);
  const GameCall call = draw_call(Object{});
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(image_is(run, model(Object{}, {{4, 4, 5, 0x10, 0x20}})));
  EXPECT_EQ(run.r24(wram::far_ptr_53), 0xC50005u);
  EXPECT_TRUE(gm.differential(call));
}

// The step that ends the call: the last step of the last frame wraps to
// frame 0 and returns the carry set.
TEST_F(OamBuilding, StepCarryReachesTheCaller) {
  plant_frame(gm, pieces, {{0, 0, 1, 0, 0}});
  GameCall call = draw_call(Object{});
  call.wram.w8(slot + wram::obj_anim_index, 1);
  call.wram.w8(slot + wram::obj_anim_timer, 1);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.C, 1);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.r8(slot + wram::obj_anim_index), 0);
  EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 3);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// The two mid-routine entries as routines of their own.
TEST_F(OamBuilding, SkipEntryGoesBackOverThePieceAndGoesOn) {
  // Piece 0 was skipped: its x and y were written at $7F:0010, the position
  // moved on by 2; one piece follows.
  plant_frame(gm, pieces, {{0, 100, 0, 0, 0}, {4, 4, 2, 0x10, 0x20}});
  GameCall call = draw_call(Object{});
  call.pc24 = skip_pc;
  call.wram.w24(wram::oam_write_ptr, wram::oam_buffer + 0x10);
  call.wram.w24(wram::oam_entry_ptr, wram::oam_buffer + 0x12);
  call.wram.w24(wram::far_ptr_53, pieces + 1);
  call.wram.w8(wram::sprite_pieces_left, 2);
  call.wram.w16(wram::sprite_x_base, 0x0078);
  call.wram.w16(wram::sprite_y_base, 0x0078);
  call.wram.w8(wram::oam_buffer + 0x10, 0x78);
  call.wram.w8(wram::oam_buffer + 0x11, 0xDC);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  Image img = model(Object{}, {{4, 4, 2, 0x10, 0x20}}, wram::oam_buffer + 0x10);
  EXPECT_TRUE(image_is(run, img));
  EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 2);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(OamBuilding, SkipEntryOfTheLastPieceSteps) {
  GameCall call = draw_call(Object{});
  call.pc24 = skip_pc;
  call.wram.w24(wram::oam_entry_ptr, wram::oam_buffer + 0x12);
  call.wram.w24(wram::far_ptr_53, pieces + 1);
  call.wram.w8(wram::sprite_pieces_left, 1);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r24(wram::oam_entry_ptr), wram::oam_buffer + 0x10);
  EXPECT_EQ(run.r24(wram::far_ptr_53), pieces + 6);
  EXPECT_EQ(run.r8(wram::sprite_pieces_left), 0);
  EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 2);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(OamBuilding, FullEntrySetsBit7AndSteps) {
  for (uint8_t state : {0x00, 0x40}) {  // a frozen animation does not step
    GameCall call = draw_call(Object{}, 1);
    call.pc24 = full_pc;
    call.wram.w8(wram::oam_build_flags, 0x01);
    call.wram.w8(wram::game_state_flags, state);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r8(wram::oam_build_flags), 0x81);
    EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), state == 0 ? 2 : 3);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// sub_C625D3: the draw flag at Y + 5.
class FlaggedDraw : public OamBuilding {
 protected:
  static constexpr uint16_t entry = 0x1E00;  // a DrawEntry naming the object

  GameCall flagged_call(uint8_t flag, uint8_t m) {
    GameCall call = draw_call(Object{}, m);
    call.pc24 = flagged_pc;
    call.y = entry;
    call.wram.w16(entry + wram::draw_entry_object, slot);
    call.wram.w8(entry + wram::draw_entry_flag, flag);
    return call;
  }
};

TEST_F(FlaggedDraw, NonZeroFlagDrawsAndKeepsIndexAndTimer) {
  plant_frame(gm, pieces, {{0, 0, 1, 0, 0}, {8, 8, 2, 0, 0x20}});
  for (uint8_t flag : {0xFF, 0x01}) {
    GameCall call = flagged_call(flag, 0);
    // The last step of the last frame: a step would wrap.
    call.wram.w8(slot + wram::obj_anim_index, 1);
    call.wram.w8(slot + wram::obj_anim_timer, 1);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(image_is(run, model(Object{}, {{0, 0, 1, 0, 0}, {8, 8, 2, 0, 0x20}})));
    EXPECT_EQ(run.r8(slot + wram::obj_anim_index), 1);
    EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 1);
    EXPECT_EQ(run.cpu.C, 0);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    EXPECT_EQ(run.r24(wram::far_ptr_50), records);  // the step's change stays
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

TEST_F(FlaggedDraw, ZeroFlagDrawsAndSteps) {
  plant_frame(gm, pieces, {{0, 0, 1, 0, 0}});
  GameCall call = flagged_call(0x00, 0);
  call.wram.w8(slot + wram::obj_anim_index, 1);
  call.wram.w8(slot + wram::obj_anim_timer, 1);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(image_is(run, model(Object{}, {{0, 0, 1, 0, 0}})));
  EXPECT_EQ(run.r8(slot + wram::obj_anim_index), 0);
  EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 3);
  EXPECT_EQ(run.cpu.C, 1);  // the wrap
  EXPECT_EQ(run.cpu.M, 0);
  // load_animation_frame's blocks follow sub_C625D3's first as a tail jump.
  ASSERT_GE(run.blocks.size(), 2u);
  EXPECT_EQ(run.blocks[0].routine, "sub_C625D3_TK_M0X0");
  EXPECT_EQ(run.blocks[1].routine, "load_animation_frame_TK_M1X0");
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// With oam_build_flags bit 6 the drawing returns at once with an 8-bit
// accumulator; sub_C625D3 still ends with a 16-bit one and the carry clear.
TEST_F(FlaggedDraw, NonZeroFlagWhileOnlyBit6IsSet) {
  plant_frame(gm, pieces, {{0, 0, 1, 0, 0}});
  GameCall call = flagged_call(0xFF, 0);
  call.carry = 1;
  call.wram.w8(wram::oam_build_flags, 0x40);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(image_is(run, Image{}));
  EXPECT_EQ(run.r8(wram::oam_build_flags), 0x41);
  EXPECT_EQ(run.r8(slot + wram::obj_anim_timer), 3);
  EXPECT_EQ(run.cpu.C, 0);
  EXPECT_EQ(run.cpu.M, 0);
  std::vector<uint32_t> heads;
  for (const BlockVisit& b : run.blocks)
    if (b.routine == "sub_C625D3_TK_M0X0") heads.push_back(b.pc24);
  EXPECT_EQ(heads, (std::vector<uint32_t>{0xC625D3, 0xC625DA, 0xC625E3, 0xC625E5}));
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

}  // namespace
