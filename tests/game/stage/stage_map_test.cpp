// The level reset and the stage map set-up: the per-level tables, and stage
// layouts expanded into the BG1 image and the collision map against a model
// of the layout format that the routines read, written apart from them, over
// many generated layouts; the zone tile words; the scenes that load a
// tilemap instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "game/routines.h"
#include "game/wram.h"
#include "stage_support.h"
#include "support/game_harness.h"

namespace {

using namespace stage;

// ---- the level reset ----

GameCall level_reset_call() {
  GameCall call = game_call(level_reset_pc, 0, 0);
  call.a = 0x1234;
  call.x = 0x4321;
  for (uint32_t a = 0x7F05F0; a < 0x7F06C0; ++a) call.wram.w8(a, static_cast<uint8_t>(a * 7));
  for (uint32_t a = 0x0C30; a < 0x0C70; ++a) call.wram.w8(a, static_cast<uint8_t>(a * 13 + 1));
  return call;
}

TEST(LevelReset, PutsThePerLevelTablesBack) {
  GameMachine gm;
  const GameCall call = level_reset_call();
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t a = 0x7F0600; a < 0x7F0660; ++a) EXPECT_EQ(run.r8(a), 0x00) << std::hex << a;
  for (uint32_t a = 0x7F0660; a < 0x7F06B0; ++a) EXPECT_EQ(run.r8(a), 0xFF) << std::hex << a;
  for (uint32_t a = 0x0C3F; a < 0x0C4F; ++a) EXPECT_EQ(run.r8(a), 0x00) << std::hex << a;
  // Around them and the second group of kill counters, nothing changes.
  for (uint32_t a : {0x7F05FEu, 0x7F05FFu, 0x7F06B0u, 0x7F06B1u, 0x0C3Eu})
    EXPECT_EQ(run.r8(a), call.wram.r8(a)) << std::hex << a;
  for (uint32_t a = 0x0C4F; a < 0x0C5F; ++a) EXPECT_EQ(run.r8(a), call.wram.r8(a)) << std::hex << a;
  EXPECT_EQ(run.cpu.A, 0x0000);
  EXPECT_EQ(run.cpu.X, 0x0010);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  const GameRun bounced = gm.run_bounced(call);
  EXPECT_EQ(GameMachine::compare(run, bounced), "");
  ASSERT_FALSE(bounced.blocks.empty());
  EXPECT_EQ(bounced.blocks.front().routine, "level_reset_TK_M0X0");
}

// ---- stage layouts ----

// A layout as its parts: 224 solidity bits, and per tile pair whether it is
// a literal (with its words) or a repeat of the current pair; `spare` is
// the unused last bit of the seventh tile control word.
struct Layout {
  std::vector<bool> solid = std::vector<bool>(224);
  std::vector<bool> literal = std::vector<bool>(111);
  std::vector<uint16_t> first = std::vector<uint16_t>(111);
  std::vector<uint16_t> second = std::vector<uint16_t>(111);
  bool spare = false;
};

// The stream: 14 solidity control words, then 7 tile control words each
// followed by the literal pairs of its 1 bits, most significant bit first.
std::vector<uint16_t> encode(const Layout& l) {
  std::vector<uint16_t> s;
  for (int w = 0; w < 14; ++w) {
    uint16_t word = 0;
    for (int b = 0; b < 16; ++b)
      if (l.solid[static_cast<size_t>(16 * w + b)]) word = static_cast<uint16_t>(word | 0x8000 >> b);
    s.push_back(word);
  }
  for (int w = 0; w < 7; ++w) {
    uint16_t word = 0;
    for (int b = 0; b < 16; ++b) {
      const int i = 16 * w + b;
      if (i < 111 ? l.literal[static_cast<size_t>(i)] : l.spare) word = static_cast<uint16_t>(word | 0x8000 >> b);
    }
    s.push_back(word);
    for (int b = 0; b < 16 && 16 * w + b < 111; ++b) {
      const size_t i = static_cast<size_t>(16 * w + b);
      if (!l.literal[i]) continue;
      s.push_back(l.first[i]);
      s.push_back(l.second[i]);
    }
  }
  return s;
}

Layout random_layout(std::mt19937& rng, int literal_percent) {
  Layout l;
  for (size_t i = 0; i < 224; ++i) l.solid[i] = rng() % 3 == 0;
  for (size_t i = 0; i < 111; ++i) {
    l.literal[i] = static_cast<int>(rng() % 100) < literal_percent;
    l.first[i] = static_cast<uint16_t>(rng());
    l.second[i] = static_cast<uint16_t>(rng());
  }
  l.spare = rng() % 2 == 0;
  return l;
}

constexpr uint32_t layout_at = 0xC1A000;  // where the tests plant layouts
constexpr uint32_t tile_stub_marker = 0x1F00;

void plant_layout(GameMachine& gm, uint32_t pc24, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); ++i)
    gm.plant_word((pc24 & 0xFF0000) | ((pc24 + 2 * i) & 0xFFFF), words[i]);
}

GameCall stage_map_call(uint32_t layout, uint16_t scene_word, uint16_t zone) {
  GameCall call = game_call(stage_map_pc, 0, 0);
  call.x = 0x5A5A;
  call.y = 0x1111;
  call.wram.w24(wram::far_ptr_53, layout);
  call.wram.w16(wram::current_scene, scene_word);
  call.wram.w16(wram::zone_flags, zone);
  for (uint32_t a = 0x04F4; a < 0x0C40; a += 2) call.wram.w16(a, static_cast<uint16_t>(0xE000 | a));
  for (uint32_t a = 0x7E4800; a < 0x7E4C00; a += 2) call.wram.w16(a, 0xDEAD);
  for (uint32_t a = 0x40; a < 0x4A; a += 2) call.wram.w16(a, 0x7777);
  return call;
}

// The work RAM the stage map set-up leaves, by the layout's rules and the
// order of the stores (outside the stack page).
std::vector<uint8_t> model_stage_map(const GameCall& call, const Layout& l, uint32_t layout) {
  GameWram w = call.wram;
  std::vector<uint16_t> tiles(222);
  uint16_t first = 0;
  uint16_t second = 0;
  for (size_t i = 0; i < 111; ++i) {
    if (l.literal[i]) {
      first = l.first[i];
      second = l.second[i];
    }
    tiles[2 * i] = first;
    tiles[2 * i + 1] = second;
    w.w16(0x7E4A00 + 4 * static_cast<uint32_t>(i), first);
    w.w16(0x7E4A02 + 4 * static_cast<uint32_t>(i), second);
  }
  for (uint32_t k = 0; k < 224; ++k) w.w16(0x7E4800 + 2 * k, l.solid[k] ? 0x0080 : 0x0000);
  for (int r = 0; r < 13; ++r)
    for (int c = 0; c < 17; ++c) {
      const uint32_t y = square(r, c);
      const uint16_t tile = tiles[static_cast<size_t>(17 * r + c)];
      w.w16(wram::bg1_tilemap_buffer + y, tile);
      w.w16(wram::bg1_tilemap_buffer + 0x20 + y, tile);
      w.w16(wram::collision_map + y, l.solid[static_cast<size_t>(17 * r + c)] ? 0x0080 : 0x0000);
    }
  // The stream's end: 21 control words and the literal pairs read.
  uint32_t words = 21;
  for (size_t i = 0; i < 111; ++i) words += l.literal[i] ? 2 : 0;
  w.w16(wram::far_ptr_53, static_cast<uint16_t>(layout + 2 * words));
  // The argument cells: the last control word shifted 15 times, the
  // counters at 0, the current pair.
  const std::vector<uint16_t> stream = encode(l);
  uint16_t last_control = 0;
  for (int g = 0, at = 14; g < 7; ++g) {
    last_control = stream[static_cast<size_t>(at)];
    at += 1;
    for (int b = 0; b < 16 && 16 * g + b < 111; ++b) at += l.literal[static_cast<size_t>(16 * g + b)] ? 2 : 0;
  }
  w.w16(wram::layout_control_word, static_cast<uint16_t>(last_control << 15));
  w.w16(wram::layout_square_word, 0);
  w.w16(wram::layout_bit_counter, 0);
  w.w16(wram::layout_pair_first, first);
  w.w16(wram::layout_pair_second, second);
  // The zone tile words.
  const uint16_t zone = call.wram.r16(wram::zone_flags);
  const uint8_t scene = call.wram.r8(wram::current_scene);
  if ((zone & 0x8000) == 0) {
    w.w16(wram::block_tile_word, 0x0804);
    w.w16(wram::aux_tile_word, 0x0808);
  } else if (scene != 0x31) {
    w.w16(wram::block_tile_word, w.r16(0x057A));
    w.w16(wram::aux_tile_word, static_cast<uint16_t>(w.r16(0x0538) & 0x1C00));
  } else {
    w.w16(wram::layout_square_word, 0);
    w.w16(wram::layout_bit_counter, 0);
    for (int r = 0; r < 13; ++r)
      for (int c = 0; c < 17; ++c) w.w16(0x0514 + square(r, c), 0x0000);
  }
  return w.bytes();
}

::testing::AssertionResult same_outside_stack(const std::vector<uint8_t>& expect, const std::vector<uint8_t>& got) {
  int shown = 0;
  ::testing::AssertionResult r = ::testing::AssertionSuccess();
  bool bad = false;
  for (size_t i = 0; i < expect.size(); ++i) {
    if (i >= 0x0100 && i < 0x0200) continue;
    if (expect[i] == got[i]) continue;
    if (!bad) r = ::testing::AssertionFailure();
    bad = true;
    if (shown++ < 8) r << " [$" << std::hex << i << "] expected $" << int(expect[i]) << " got $" << int(got[i]);
  }
  return r;
}

class StageMap : public ::testing::Test {
 protected:
  GameMachine gm;
};

TEST_F(StageMap, GeneratedLayoutsExpandAsTheModelSays) {
  std::mt19937 rng(9101);
  const struct {
    uint16_t scene, zone;
  } zones[] = {{0x0001, 0x0000}, {0x0031, 0x7FFF}, {0x0010, 0x8000}, {0x7731, 0x8123}, {0x0031, 0x8000}};
  for (int trial = 0; trial < 30; ++trial) {
    const Layout l = random_layout(rng, trial % 4 == 0 ? 100 : static_cast<int>(rng() % 90));
    plant_layout(gm, layout_at, encode(l));
    const auto& z = zones[static_cast<size_t>(trial) % std::size(zones)];
    const GameCall call = stage_map_call(layout_at, z.scene, z.zone);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_TRUE(same_outside_stack(model_stage_map(call, l, layout_at), run.wram));
    EXPECT_EQ(run.cpu.X, 0x5A5A);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    EXPECT_EQ(run.r8(wram::far_ptr_53 + 2), 0xC1);  // the bank byte stays
  }
}

TEST_F(StageMap, SecondCopiesAndTheRowAfterTheLast) {
  // Tile word k = $1000 + k, all literal.
  Layout l;
  for (size_t i = 0; i < 111; ++i) {
    l.literal[i] = true;
    l.first[i] = static_cast<uint16_t>(0x1000 + 2 * i);
    l.second[i] = static_cast<uint16_t>(0x1001 + 2 * i);
  }
  plant_layout(gm, layout_at, encode(l));
  const GameCall call = stage_map_call(layout_at, 0x0002, 0x0000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (int r = 0; r < 13; ++r) {
    for (int c = 0; c <= 16; ++c)  // column 16 holds the row's 17th word, not a copy of column 0
      EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + square(r, c)), 0x1000 + 17 * r + c) << r << "," << c;
    for (int c = 17; c < 32 && r < 12; ++c) {
      if (r == 0 && (c == 17 || c == 18)) continue;  // the zone tile words
      EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + square(r, c)), 0x1000 + 17 * r + c - 16) << r << "," << c;
    }
  }
  // After row 12 the second stores reach the first 16 words of the HUD image.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + 2 * j), 0x1000 + 205 + j) << j;
  EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + 32), 0xE000 | (wram::bg3_tilemap_buffer + 32));
  EXPECT_EQ(run.r16(wram::aux_tile_word), 0x0808);
  EXPECT_EQ(run.r16(wram::block_tile_word), 0x0804);
  EXPECT_EQ(run.cpu.Y, 13 * 64);
}

TEST_F(StageMap, AllZeroLayoutGivesTileZeroAndNoWalls) {
  const Layout l;
  const std::vector<uint16_t> stream = encode(l);
  EXPECT_EQ(stream.size(), 21u);
  plant_layout(gm, layout_at, stream);
  gm.plant_word(layout_at + 42, 0xFFFF);  // the first word after the layout is not read
  const GameCall call = stage_map_call(layout_at, 0x0003, 0x0000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (int r = 0; r < 13; ++r)
    for (int c = 0; c <= 16; ++c) {
      EXPECT_EQ(run.r16(wram::collision_map + square(r, c)), 0) << r << "," << c;
      EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + square(r, c)), 0) << r << "," << c;
    }
  EXPECT_EQ(run.r16(wram::far_ptr_53), (layout_at + 42) & 0xFFFF);
}

TEST_F(StageMap, SparePartsAreReadButUnused) {
  // The seventh tile control word's last bit set: no pair is read for it,
  // so the bytes after the layout begin right after the earlier pairs.
  Layout l;
  l.spare = true;
  l.literal[110] = true;
  l.first[110] = 0xAAAA;
  l.second[110] = 0xBBBB;
  l.solid[221] = l.solid[222] = l.solid[223] = true;  // expanded, used by no square
  const std::vector<uint16_t> stream = encode(l);
  plant_layout(gm, layout_at, stream);
  const GameCall call = stage_map_call(layout_at, 0x0005, 0x0000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::far_ptr_53), (layout_at + 2 * stream.size()) & 0xFFFF);
  EXPECT_EQ(run.r16(wram::stage_solidity_words + 2 * 223), 0x0080);
  EXPECT_EQ(run.r16(wram::stage_tile_pairs + 4 * 110), 0xAAAA);
  EXPECT_EQ(run.r16(wram::stage_tile_pairs + 4 * 110 + 2), 0xBBBB);  // the 222nd word, taken by no square
  EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + square(12, 16)), 0xAAAA);
  EXPECT_EQ(run.r16(wram::collision_map + square(12, 16)), 0x0000);
}

struct ZoneCase {
  const char* name;
  uint16_t scene_word;
  uint16_t zone;
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

class StageMapZones : public StageMap, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(StageMapZones, SetTheZoneTileWords) {
  std::mt19937 rng(7);
  const Layout l = random_layout(rng, 50);
  plant_layout(gm, layout_at, encode(l));
  const GameCall call = stage_map_call(layout_at, GetParam().scene_word, GetParam().zone);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(same_outside_stack(model_stage_map(call, l, layout_at), run.wram));
  const bool cleared = (GetParam().zone & 0x8000) != 0 && (GetParam().scene_word & 0xFF) == 0x31;
  if (cleared) {
    EXPECT_EQ(run.r16(wram::block_tile_word), 0);
    EXPECT_EQ(run.r16(wram::aux_tile_word), 0);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + 2 * j), 0) << j;
  }
  EXPECT_TRUE(gm.differential(call));
}

INSTANTIATE_TEST_SUITE_P(
    Zones, StageMapZones,
    ::testing::Values(ZoneCase{"Bit15Clear", 0x0031, 0x7FFF}, ZoneCase{"Bit15SetTakesSquareTiles", 0x0032, 0x8000},
                      ZoneCase{"Scene31ClearsTheSecondCopies", 0x0031, 0x8000},
                      ZoneCase{"Scene31ReadAsAByte", 0xFF31, 0xFFFF},
                      ZoneCase{"HighSceneByteIsNot31", 0x3100, 0x8000}),
    [](const ::testing::TestParamInfo<ZoneCase>& p) { return std::string(p.param.name); });

TEST_F(StageMap, LayoutWrapsWithinItsBank) {
  // A layout whose stream runs past $FFFF goes on at $0000 of the same bank.
  std::mt19937 rng(55);
  const Layout l = random_layout(rng, 60);
  const uint32_t at = 0xC1FFE0;
  plant_layout(gm, at, encode(l));
  const GameCall call = stage_map_call(at, 0x0001, 0x0000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(same_outside_stack(model_stage_map(call, l, at), run.wram));
  EXPECT_EQ(run.r8(wram::far_ptr_53 + 2), 0xC1);
  EXPECT_TRUE(gm.differential(call));
}

TEST_F(StageMap, AgreesWithTheInterpreterAndYieldsInEveryBlock) {
  std::mt19937 rng(3);
  const Layout l = random_layout(rng, 40);
  plant_layout(gm, layout_at, encode(l));
  for (const uint16_t zone : {0x0000, 0x8000}) {
    const GameCall call = stage_map_call(layout_at, 0x0031, zone);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(yield_at_each_block(gm, call));
  }
  const GameCall other = stage_map_call(layout_at, 0x0020, 0x8000);
  EXPECT_TRUE(yield_at_each_block(gm, other));
}

TEST_F(StageMap, InterpretedCallBouncesIntoTheBody) {
  std::mt19937 rng(11);
  const Layout l = random_layout(rng, 30);
  plant_layout(gm, layout_at, encode(l));
  const GameCall call = stage_map_call(layout_at, 0x0004, 0x8000);
  const GameRun body = gm.run_body(call);
  const GameRun bounced = gm.run_bounced(call);
  ASSERT_TRUE(bounced.ok) << bounced.failure;
  EXPECT_EQ(GameMachine::compare(body, bounced), "");
  ASSERT_FALSE(bounced.blocks.empty());
  EXPECT_EQ(bounced.blocks.front().routine, "sub_C47B33_TK_M0X0");
}

// Scenes $30 and $39 hand the job to the tilemap loaders (tail jumps); the
// collision map and the zone tile words keep their values. The loaders run
// on the interpreter here (stubs planted at their entries) while they have
// no body.
struct TilemapSceneCase {
  const char* name;
  uint16_t scene_word;
  uint32_t loader;
  uint16_t mark;
};

void PrintTo(const TilemapSceneCase& c, std::ostream* os) { *os << c.name; }

class StageMapTilemapScenes : public StageMap, public ::testing::WithParamInterface<TilemapSceneCase> {};

TEST_P(StageMapTilemapScenes, HandTheJobToTheTilemapLoader) {
  const TilemapSceneCase& p = GetParam();
  // The planted stand-in replaces the loader's code, so its body (if any) is
  // set aside and the stand-in runs on the interpreter.
  // LDA #mark; STA $1F00; RTL
  gm.plant(p.loader, {0xA9, static_cast<uint8_t>(p.mark), static_cast<uint8_t>(p.mark >> 8), 0x8D,
                      static_cast<uint8_t>(tile_stub_marker), static_cast<uint8_t>(tile_stub_marker >> 8), 0x6B});
  GameCall call = stage_map_call(layout_at, p.scene_word, 0x8000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(tile_stub_marker), p.mark);
  std::vector<uint8_t> expect = call.wram.bytes();
  expect[tile_stub_marker] = static_cast<uint8_t>(p.mark);
  expect[tile_stub_marker + 1] = static_cast<uint8_t>(p.mark >> 8);
  EXPECT_TRUE(same_outside_stack(expect, run.wram));  // the map, the zone words, far_ptr_53 as they were
  ASSERT_FALSE(run.blocks.empty());
  EXPECT_EQ(run.blocks.back().routine, "sub_C47B33_TK_M0X0");
  EXPECT_EQ(run.cpu.S, 0x01F0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, StageMapTilemapScenes,
    ::testing::Values(TilemapSceneCase{"Scene30", 0x0030, 0xC47A29, 0x3030},
                      TilemapSceneCase{"Scene30HighByteIgnored", 0x5530, 0xC47A29, 0x3131},
                      TilemapSceneCase{"Scene39", 0x0039, 0xC47A4F, 0x3939}),
    [](const ::testing::TestParamInfo<TilemapSceneCase>& p) { return std::string(p.param.name); });

}  // namespace
