// Tilemap decompression against a reference decoder written from the packed
// format, over many generated maps (dense and sparse, the longest streams,
// streams that wrap at the end of their bank), and the loaders that send the
// map to VRAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cart.h"
#include "game/wram.h"
#include "video_machine.h"

namespace {

using video_test::io_writes;
using video_test::Lcg;
using video_test::same_video_memories;
using video_test::wram16;
using video_test::wram8;

constexpr uint32_t decompress_pc = 0xC47AB3;
constexpr uint32_t load_5000_pc = 0xC47A29;
constexpr uint32_t load_with_bg1_pc = 0xC47A4F;
constexpr uint32_t load_5400_pc = 0xC47A8D;
constexpr uint32_t load_image_pc = 0xC47B11;

// ---- the reference: the packed format that the decompression reads ----
//
// 32 groups, each a control word followed by its literal words. Bit 15 down
// to bit 0 of the control word stand for the group's 16 pairs: 1 = the next
// two words are the pair, 0 = the current pair again; the current pair is
// (0, 0) at each control word. Words are read at a 16-bit offset that wraps
// within the stream's bank.

struct Decoded {
  std::vector<uint16_t> words;  // the 1024 tilemap words
  uint16_t end = 0;             // offset after the last word read
  uint16_t first = 0;           // the last pair written
  uint16_t second = 0;
  uint64_t cycles = 0;          // what the routine charges for it
};

Decoded reference_decode(const std::function<uint16_t(uint16_t)>& word_at, uint16_t start) {
  Decoded d;
  d.words.assign(1024, 0);
  uint16_t at = start;
  // Cycles: blocks of 34, 9, 34, 9, 26, 33, 26; one more for a taken branch
  // and for each stream read at an offset of $0100 or above.
  const auto read = [&](uint64_t& cycles) {
    const uint16_t w = word_at(at);
    if (at >= 0x0100) ++cycles;
    at = static_cast<uint16_t>(at + 2);
    return w;
  };
  d.cycles = 34;
  for (int group = 0; group < 32; ++group) {
    uint16_t first = 0;
    uint16_t second = 0;
    uint16_t control = 0;
    for (int k = 0; k < 16; ++k) {
      d.cycles += 9;
      if (k == 0) {
        d.cycles += 34;
        control = read(d.cycles);
      } else {
        d.cycles += 1;
      }
      d.cycles += 9;
      if (control & (0x8000 >> k)) {
        d.cycles += 26;
        first = read(d.cycles);
        second = read(d.cycles);
      } else {
        d.cycles += 1;
      }
      const int pair = group * 16 + k;
      d.words[2 * pair] = first;
      d.words[2 * pair + 1] = second;
      d.cycles += 33 + (pair != 511 ? 1 : 0);
    }
    d.first = first;
    d.second = second;
  }
  d.cycles += 26;
  d.end = at;
  return d;
}

// A packed map from its 32 control words, literal words drawn from rng.
std::vector<uint8_t> pack(const std::vector<uint16_t>& controls, Lcg& rng) {
  std::vector<uint8_t> out;
  const auto put = [&out](uint16_t w) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  };
  for (uint16_t c : controls) {
    put(c);
    for (int k = 0; k < 16; ++k)
      if (c & (0x8000 >> k)) {
        put(rng.word());
        put(rng.word());
      }
  }
  return out;
}

std::vector<uint16_t> random_controls(Lcg& rng, int density) {
  // density 0-16: about density/16 of the bits set.
  std::vector<uint16_t> c(32, 0);
  for (uint16_t& w : c)
    for (int b = 0; b < 16; ++b)
      if (static_cast<int>(rng.next() % 16) < density) w = static_cast<uint16_t>(w | 1u << b);
  return c;
}

int popcount_all(const std::vector<uint16_t>& controls) {
  int n = 0;
  for (uint16_t c : controls)
    for (int b = 0; b < 16; ++b) n += (c >> b) & 1;
  return n;
}

GameCall decompress_call(uint32_t pc24, uint32_t source) {
  GameCall call = game_call(pc24, 0, 0);
  call.a = 0xA5A5;
  call.x = 0x5A5A;
  call.y = 0x1111;
  call.db = 0x7E;  // the routine sets DB $00, not the caller's bank, at the end
  call.wram.w24(wram::far_ptr_53, source);
  call.wram.fill(wram::tilemap_buffer, 0x800, 0xCC);  // every word gets written
  return call;
}

// Work-RAM bytes of a stream at bank $7F:start (wrapping within the bank).
void put_in_wram(GameCall& call, uint16_t start, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) call.wram.w8(0x7F0000 | static_cast<uint16_t>(start + i), bytes[i]);
}

// Image bytes of a stream at bank:start (wrapping within the bank).
void put_in_image(GameMachine& gm, uint8_t bank, uint16_t start, const std::vector<uint8_t>& bytes) {
  const uint32_t before_end = 0x10000u - start;
  const size_t head = bytes.size() < before_end ? bytes.size() : before_end;
  gm.plant(static_cast<uint32_t>(bank) << 16 | start, std::vector<uint8_t>(bytes.begin(), bytes.begin() + head));
  if (head < bytes.size())
    gm.plant(static_cast<uint32_t>(bank) << 16, std::vector<uint8_t>(bytes.begin() + head, bytes.end()));
}

// Reading words the way the bus reads them. Work RAM: both bytes in the
// bank. The synthetic HiROM image: the high byte is the image's next byte,
// and after its last byte its first.
std::function<uint16_t(uint16_t)> wram_words(const GameCall& call) {
  return [&call](uint16_t a) {
    return static_cast<uint16_t>(call.wram.r8(0x7F0000 | a) | call.wram.r8(0x7F0000 | static_cast<uint16_t>(a + 1)) << 8);
  };
}

std::function<uint16_t(uint16_t)> image_words(uint8_t bank) {
  return [bank](uint16_t a) {
    const Cart* cart = snes->cart;
    const uint32_t size = cart->rom_size;
    const uint32_t at = ((static_cast<uint32_t>(bank & 0x3F) << 16) | a) % size;
    return static_cast<uint16_t>(cart->rom[at] | cart->rom[(at + 1) % size] << 8);
  };
}

// The body's outcome against the reference, and the exit state.
void expect_decoded(const GameRun& run, const GameCall& call, const Decoded& ref) {
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t i = 0; i < 1024; ++i)
    ASSERT_EQ(wram16(run, wram::tilemap_buffer + 2 * i), ref.words[i]) << "tilemap word " << i;
  EXPECT_EQ(run.cpu.Y, ref.end);
  EXPECT_EQ(run.cpu.X, call.x);
  EXPECT_EQ(run.cpu.DB, 0x00);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Z, 1);
  EXPECT_EQ(run.cpu.N, 0);
  EXPECT_EQ(run.cpu.A & 0xFF, 0);
  EXPECT_EQ(run.cpu.S, call.s);
  EXPECT_EQ(wram16(run, wram::arg_words), 0);
  EXPECT_EQ(wram16(run, wram::arg_words + 4), 1);
  EXPECT_EQ(wram16(run, wram::arg_words + 6), ref.first);
  EXPECT_EQ(wram16(run, wram::arg_words + 8), ref.second);
}

// A yield at each block head that `pick` chooses (by its number from 1 and
// the block), finished on the interpreter, against the interpreter alone.
using HeadPick = std::function<bool(size_t n, size_t count, const BlockVisit& head)>;

::testing::AssertionResult yields_at(GameMachine& gm, const GameCall& call, const HeadPick& pick) {
  const GameRun ref = gm.run_interpreter(call);
  const std::vector<BlockVisit> heads = gm.block_trace(call);
  for (size_t n = 1; n <= heads.size(); ++n) {
    if (!pick(n, heads.size(), heads[n - 1])) continue;
    const GameRun run = gm.run_body_yield_at(call, static_cast<int>(n));
    if (!run.yielded) return ::testing::AssertionFailure() << "no yield at head " << n << ": " << run.failure;
    if (run.resume_pc != heads[n - 1].pc24)
      return ::testing::AssertionFailure() << "the yield at head " << n << " resumes at " << std::hex << run.resume_pc;
    const std::string diff = GameMachine::compare(ref, run);
    if (!diff.empty()) return ::testing::AssertionFailure() << "yield at head " << n << ":" << diff;
  }
  return ::testing::AssertionSuccess();
}

// The decompression has about two thousand heads: all of its first groups,
// then every 97th, and the last ones.
bool spread_of_heads(size_t n, size_t count, const BlockVisit&) { return n <= 100 || n % 97 == 0 || n + 12 > count; }

// A loader: its own heads and start_dma's, the first of the decompression and
// the first and last passes of a copy loop.
HeadPick loader_heads() {
  return [seen_copy = std::make_shared<size_t>(0)](size_t n, size_t count, const BlockVisit& head) {
    if (head.routine == "tilemap_decompression_TK_M0X0") return n <= 6;
    if (head.pc24 != 0xC47A7C) return true;
    const size_t pass = ++*seen_copy;
    return pass <= 3 || n + 6 > count;
  };
}

class Tilemap : public ::testing::Test {
 protected:
  GameMachine gm;
};

// ---- the decompression ----

struct FormatCase {
  const char* name;
  std::vector<uint16_t> controls;
};

class TilemapFormat : public Tilemap, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TilemapFormat, MatchesTheReference) {
  const FormatCase& f = GetParam();
  Lcg rng(31);
  const std::vector<uint8_t> stream = pack(f.controls, rng);
  GameCall call = decompress_call(decompress_pc, 0x7F8000);
  put_in_wram(call, 0x8000, stream);
  const Decoded ref = reference_decode(wram_words(call), 0x8000);
  const GameRun run = gm.run_body(call);
  expect_decoded(run, call, ref);
  EXPECT_EQ(ref.end, 0x8000 + 64 + 4 * popcount_all(f.controls));
  EXPECT_EQ(run.cycles, ref.cycles);
  EXPECT_TRUE(gm.differential(call));
}

std::vector<uint16_t> controls_with(std::initializer_list<std::pair<int, uint16_t>> groups) {
  std::vector<uint16_t> c(32, 0);
  for (const auto& g : groups) c[static_cast<size_t>(g.first)] = g.second;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Groups, TilemapFormat,
    ::testing::Values(FormatCase{"AllZeroControlWords", std::vector<uint16_t>(32, 0x0000)},
                      FormatCase{"AllLiteralLongestStream", std::vector<uint16_t>(32, 0xFFFF)},
                      FormatCase{"OneLiteralThenRepeats", controls_with({{0, 0x8000}, {5, 0x8000}})},
                      FormatCase{"ZerosThenOneLiteralAtTheEnd", controls_with({{0, 0x0001}, {31, 0x0001}})},
                      FormatCase{"ZeroGroupAfterLiterals", controls_with({{0, 0xFFFF}, {2, 0xA5A5}})},
                      FormatCase{"Alternating", std::vector<uint16_t>(32, 0x5555)}),
    [](const ::testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

TEST_F(Tilemap, GeneratedMapsInWorkRam) {
  Lcg rng(41);
  for (int i = 0; i < 128; ++i) {
    SCOPED_TRACE("map " + std::to_string(i));
    const std::vector<uint16_t> controls = random_controls(rng, i % 17);
    const std::vector<uint8_t> stream = pack(controls, rng);
    // Even starts anywhere in the bank, some wrapping past $7F:FFFF to $7F:0000.
    const uint16_t start = static_cast<uint16_t>(i % 5 == 0 ? 0x10000 - 2 * (rng.next() % 1024) : rng.word() & 0xFFFE);
    GameCall call = decompress_call(decompress_pc, 0x7F0000u | start);
    put_in_wram(call, start, stream);
    const Decoded ref = reference_decode(wram_words(call), start);
    const GameRun run = gm.run_body(call);
    expect_decoded(run, call, ref);
    EXPECT_EQ(run.cycles, ref.cycles);
    if (i % 16 == 0) {
      EXPECT_TRUE(gm.differential(call));
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST_F(Tilemap, GeneratedMapsInTheCartridgeAndAtBankEnds) {
  // Streams in ROM banks, several ending past $FFFF of their bank: the offset
  // wraps to $0000 of the same bank; a word at an odd start reads $FFFF,
  // whose high byte is the image's next byte (the next bank's first, and
  // after the image's last byte its first byte).
  gm.plant(0xC30000, {0x3C});
  gm.plant(0xC00000, {0x0C});
  Lcg rng(43);
  struct Place {
    uint8_t bank;
    uint16_t start;
  };
  const Place places[] = {{0xC2, 0x9000}, {0xC2, 0xFFC0}, {0xC2, 0xFF01}, {0xC2, 0xFFFF},
                          {0xC7, 0xF801}, {0xC7, 0xFFFD}, {0xC0, 0x4001}, {0xC5, 0xF7C0}};
  int n = 0;
  for (const Place& p : places) {
    for (int density : {16, 9, 3}) {
      SCOPED_TRACE("bank " + std::to_string(p.bank) + " start " + std::to_string(p.start) + " density " +
                   std::to_string(density));
      const std::vector<uint16_t> controls = random_controls(rng, density);
      const std::vector<uint8_t> stream = pack(controls, rng);
      put_in_image(gm, p.bank, p.start, stream);
      const GameCall call = decompress_call(decompress_pc, static_cast<uint32_t>(p.bank) << 16 | p.start);
      const GameRun run = gm.run_body(call);
      const Decoded ref = reference_decode(image_words(p.bank), p.start);
      expect_decoded(run, call, ref);
      EXPECT_EQ(run.cycles, ref.cycles);
      if (n++ % 3 == 0) {
        EXPECT_TRUE(gm.differential(call));
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(Tilemap, WordAtTheLastByteOfTheImage) {
  // The first control word sits at $C7:FFFF: its high byte is the image's
  // first byte; then the offset wraps to $C7:0001.
  gm.plant(0xC00000, {0x80});   // control $80xx: one literal pair, then repeats
  gm.plant(0xC7FFFF, {0x00});
  gm.plant(0xC70001, {0x34, 0x12, 0x78, 0x56});
  const GameCall call = decompress_call(decompress_pc, 0xC7FFFF);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t k = 0; k < 16; ++k) {
    EXPECT_EQ(wram16(run, wram::tilemap_buffer + 4 * k), 0x1234) << k;
    EXPECT_EQ(wram16(run, wram::tilemap_buffer + 4 * k + 2), 0x5678) << k;
  }
  EXPECT_TRUE(gm.differential(call));
}

TEST_F(Tilemap, YieldsAcrossTheDecompression) {
  Lcg rng(47);
  GameCall call = decompress_call(decompress_pc, 0x7FFF00);
  put_in_wram(call, 0xFF00, pack(random_controls(rng, 8), rng));
  EXPECT_TRUE(yields_at(gm, call, spread_of_heads));
}

TEST_F(Tilemap, EnteredThroughTheRoutineTable) {
  Lcg rng(53);
  GameCall call = decompress_call(decompress_pc, 0x7F8000);
  put_in_wram(call, 0x8000, pack(random_controls(rng, 6), rng));
  call.entry = GameEntry::dispatch;
  const GameRun run = gm.run_body(call);
  expect_decoded(run, call, reference_decode(wram_words(call), 0x8000));
  EXPECT_TRUE(gm.differential(call));
}

// ---- the loaders ----

struct LoaderCase {
  const char* name;
  uint32_t pc24;
  uint16_t vram;
  bool bg1_copy;
};

class TilemapLoader : public Tilemap, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(TilemapLoader, DecompressesAndSendsTheMap) {
  const LoaderCase& l = GetParam();
  Lcg rng(59);
  GameCall call = decompress_call(l.pc24, 0x7F4000);  // DB $7E: the decompression makes it $00
  put_in_wram(call, 0x4000, pack(random_controls(rng, 7), rng));
  call.wram.fill(wram::bg1_tilemap_buffer, 0x322 + 0x100, 0xEE);
  const Decoded ref = reference_decode(wram_words(call), 0x4000);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(wram16(run, wram::tilemap_buffer + 2 * i), ref.words[i]) << i;
    ASSERT_EQ(snes->ppu->vram[l.vram + i], ref.words[i]) << "VRAM word " << i;
  }
  EXPECT_EQ(snes->ppu->vram[l.vram + 1024], 0);
  EXPECT_EQ(snes->ppu->vram[l.vram - 1], 0);
  EXPECT_EQ(run.writes, io_writes({{0x2116, 0x00}, {0x2117, static_cast<uint8_t>(l.vram >> 8)},
                                   {0x4345, 0x00}, {0x4346, 0x08}, {0x4342, 0x00}, {0x4343, 0x48},
                                   {0x4344, 0x7E}, {0x2115, 0x80}, {0x4340, 0x01}, {0x4341, 0x18},
                                   {0x420B, 0x10}}));
  EXPECT_EQ(run.cpu.DB, 0x00);
  EXPECT_EQ(run.cpu.S, call.s);
  if (l.bg1_copy) {
    for (uint32_t i = 0; i < 401; ++i) EXPECT_EQ(wram16(run, wram::bg1_tilemap_buffer + 2 * i), ref.words[i]) << i;
    EXPECT_EQ(wram8(run, wram::bg3_tilemap_buffer), 0xEE);  // word 401 on stays in tilemap_buffer only
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.X, 0x0322);
    EXPECT_EQ(run.cpu.Y, 0x0322);
  } else {
    EXPECT_EQ(wram8(run, wram::bg1_tilemap_buffer), 0xEE);
    EXPECT_EQ(run.cpu.M, 1);
    EXPECT_EQ(run.cpu.X, call.x);
    EXPECT_EQ(run.cpu.Y, ref.end);
  }
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(same_video_memories(gm, call));
  EXPECT_TRUE(yields_at(gm, call, loader_heads()));
}

INSTANTIATE_TEST_SUITE_P(Loaders, TilemapLoader,
                         ::testing::Values(LoaderCase{"ToVram5000", load_5000_pc, 0x5000, false},
                                           LoaderCase{"ToVram5000AndBg1Image", load_with_bg1_pc, 0x5000, true},
                                           LoaderCase{"ToVram5400", load_5400_pc, 0x5400, false}),
                         [](const ::testing::TestParamInfo<LoaderCase>& p) { return std::string(p.param.name); });

TEST_F(Tilemap, MapImageGoesToVram5000) {
  GameCall call = game_call(load_image_pc, 1, 0);
  call.x = 0x1234;
  call.y = 0x4321;
  Lcg rng(61);
  for (uint32_t i = 0; i < 0x800; ++i) call.wram.w8(wram::map_image + i, rng.byte());
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t i = 0; i < 1024; ++i)
    ASSERT_EQ(snes->ppu->vram[0x5000 + i], call.wram.r16(wram::map_image + 2 * i)) << "VRAM word " << i;
  EXPECT_EQ(run.writes, io_writes({{0x2116, 0x00}, {0x2117, 0x50}, {0x4345, 0x00}, {0x4346, 0x08},
                                   {0x4342, 0x00}, {0x4343, 0x68}, {0x4344, 0x7E}, {0x2115, 0x80},
                                   {0x4340, 0x01}, {0x4341, 0x18}, {0x420B, 0x10}}));
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.X, 0x1234);
  EXPECT_EQ(run.cpu.Y, 0x4321);
  EXPECT_EQ(run.cpu.DB, 0x00);
  EXPECT_EQ(run.cycles, 47u + 33u + 6u);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  EXPECT_TRUE(same_video_memories(gm, call));
}

TEST_F(Tilemap, MapImageLoaderNeedsAnIoDataBank) {
  // With DB = $7E every register store lands in work RAM: no transfer.
  GameCall call = game_call(load_image_pc, 1, 0);
  call.db = 0x7E;
  for (uint32_t i = 0; i < 0x800; ++i) call.wram.w8(wram::map_image + i, 0x5A);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(run.writes.empty());
  EXPECT_EQ(wram16(run, 0x7E2116), 0x5000);
  EXPECT_EQ(wram8(run, 0x7E420B), 0x10);
  EXPECT_EQ(snes->ppu->vram[0x5000], 0);
  EXPECT_EQ(run.cpu.DB, 0x7E);
  EXPECT_TRUE(gm.differential(call));
}

}  // namespace
