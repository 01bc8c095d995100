// Graphics decompression: an independent decoder of the packed format
// compared with the five routines over generated streams (every kind of
// group, the longest runs, terminators and look-alikes, the output limit,
// streams that wrap inside their bank, output that runs into bank $7F),
// their exits and cycles, the blocks they are made of, the interpreter, and
// yields inside the long runs.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/recomp_image.h"
#include "game/wram.h"
#include "support/game_blocks.h"
#include "support/game_harness.h"
#include "yield_sampling.h"

namespace {

constexpr uint32_t decompress_8192_pc = 0xC62968;
constexpr uint32_t decompress_1024_pc = 0xC629AD;
constexpr uint32_t decompress_128_pc = 0xC629ED;
constexpr uint32_t interleaved_pc = 0xC62A24;
constexpr uint32_t terminated_pc = 0xC62A42;
constexpr uint32_t part_offset_table = 0xC62A7F;

// The streams live in the last bank of the test image.
constexpr uint8_t stream_bank = 0xC7;

// ---- the reference decoder ----

// A bank as a stream reader sees it: 64 KiB, positions wrap at $FFFF.
struct StreamBank {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
  uint8_t at(uint16_t pos) const { return bytes[pos]; }
};

// What one pass produced and read, and the counts its cycles depend on.
struct Pass {
  std::vector<uint8_t> out;  // output bytes in order (stride 2 in the buffer)
  uint16_t end = 0;          // stream position after the pass
  uint16_t x_end = 0;        // output offset after the last group
  bool terminated = false;   // ended by the bytes $81 $AA
  uint32_t groups = 0;       // groups decoded (the terminator not counted)
  uint32_t literals = 0;     // bytes read for 1 bits
  uint32_t flag81 = 0;       // ordinary groups whose flag byte is $81
  uint32_t high_reads = 0;   // stream reads at positions $0100 and above
};

uint8_t read_byte(const StreamBank& s, uint16_t& pos, Pass& p) {
  if (pos >= 0x0100) ++p.high_reads;
  return s.at(pos++);
}

// One group: eight output bytes, a new byte read for each 1 bit of the flag
// (bit 7 first), the group's current byte starting at $00.
void decode_group(const StreamBank& s, uint8_t flag, uint16_t& pos, Pass& p) {
  uint8_t current = 0x00;
  for (int bit = 7; bit >= 0; --bit) {
    if ((flag >> bit) & 1) {
      current = read_byte(s, pos, p);
      ++p.literals;
    }
    p.out.push_back(current);
  }
  ++p.groups;
}

Pass decode_fixed(const StreamBank& s, uint16_t pos, int groups = 16) {
  Pass p;
  for (int g = 0; g < groups; ++g) decode_group(s, read_byte(s, pos, p), pos, p);
  p.end = pos;
  return p;
}

// Groups until a group starts with $81 $AA (three bytes consumed) or, after
// a whole group, the output offset is at or beyond the limit.
Pass decode_terminated(const StreamBank& s, uint16_t pos, uint16_t x, uint16_t limit) {
  Pass p;
  for (;;) {
    const uint8_t flag = read_byte(s, pos, p);
    if (flag == 0x81) {
      if (pos >= 0x0100) ++p.high_reads;  // the look at the next byte
      if (s.at(pos) == 0xAA) {
        p.end = static_cast<uint16_t>(pos + 2);
        p.x_end = x;
        p.terminated = true;
        return p;
      }
      ++p.flag81;
    }
    decode_group(s, flag, pos, p);
    x = static_cast<uint16_t>(x + 16);
    if (x >= limit) break;
  }
  p.end = pos;
  p.x_end = x;
  return p;
}

// Output byte k of a pass lands at decompression_buffer + X + 2k (X 16-bit).
void place(std::vector<uint8_t>& wram, uint16_t x, const std::vector<uint8_t>& out) {
  for (size_t k = 0; k < out.size(); ++k) {
    const uint32_t a24 = wram::decompression_buffer + static_cast<uint16_t>(x + 2 * k);
    wram[GameWram::offset(a24)] = out[k];
  }
}

// ---- the cycles the bodies charge ----
// Static block charges, +1 for each taken conditional branch and +1 for each
// stream read at DB:Y with Y at $0100 or above (the page the read leaves).

uint64_t pass128_cycles(const Pass& p) {
  // Entry 8; a group 17 + 7 (its count); a byte 7 + 16 + 6 (repeat) or
  // 7 + 16 + 9 + 1 (literal, the BCS taken); 7 taken loops a group and 15
  // taken group loops; epilogue 18.
  return 8 + 16 * (17 + 7) + 128 * (7 + 16 + 6) + 4 * p.literals + 16 * 7 + 15 + 18 + p.high_reads;
}

uint64_t terminated_cycles(const Pass& p) {
  // A group: 24 + 1 (past the $81 test) + eight bytes + 7 taken loops + 11
  // (limit test), 8 more for a $81 flag; +1 for each group that goes on.
  const uint64_t goes_on = p.terminated ? p.groups : p.groups - 1;
  const uint64_t end = p.terminated ? 24 + 8 + 7 + 6 : 6;
  return p.groups * (24 + 1 + 8 * (7 + 16 + 6) + 7 + 11) + 8 * p.flag81 + 4 * p.literals + goes_on + end +
         p.high_reads;
}

// ---- generated streams ----

enum class GroupKind { repeats, literals, one_run, last_only, alternate, random_flag, flag81 };
constexpr GroupKind group_kinds[] = {GroupKind::repeats,   GroupKind::literals,    GroupKind::one_run,
                                     GroupKind::last_only, GroupKind::alternate,   GroupKind::random_flag,
                                     GroupKind::flag81};

class StreamMaker {
 public:
  explicit StreamMaker(uint32_t seed) : rng_(seed) {}

  uint8_t byte() {
    // Now and then the values that matter to the format.
    static const uint8_t notable[] = {0x00, 0xFF, 0x81, 0xAA, 0x80, 0x01};
    if (rng_() % 4 == 0) return notable[rng_() % sizeof notable];
    return static_cast<uint8_t>(rng_());
  }

  // One group of the given kind. In a terminated stream a $81 flag is never
  // followed by $AA (that would be the terminator).
  std::vector<uint8_t> group(GroupKind kind) {
    uint8_t flag = 0;
    switch (kind) {
      case GroupKind::repeats: flag = 0x00; break;
      case GroupKind::literals: flag = 0xFF; break;
      case GroupKind::one_run: flag = 0x80; break;
      case GroupKind::last_only: flag = 0x01; break;
      case GroupKind::alternate: flag = (rng_() & 1) ? 0xAA : 0x55; break;
      case GroupKind::random_flag: flag = static_cast<uint8_t>(rng_()); break;
      case GroupKind::flag81: flag = 0x81; break;
    }
    std::vector<uint8_t> g{flag};
    for (int i = 0; i < std::popcount(flag); ++i) g.push_back(byte());
    if (flag == 0x81 && g[1] == 0xAA) g[1] = 0xAB;
    return g;
  }

  GroupKind any_kind() { return group_kinds[rng_() % (sizeof group_kinds / sizeof group_kinds[0])]; }

  // Groups of every kind in turn, then random kinds.
  std::vector<uint8_t> groups(int count, bool allow_flag81) {
    std::vector<uint8_t> s;
    for (int i = 0; i < count; ++i) {
      GroupKind kind = i < 7 ? group_kinds[(i + rng_()) % 7] : any_kind();
      if (!allow_flag81 && kind == GroupKind::flag81) kind = GroupKind::random_flag;
      const std::vector<uint8_t> g = group(kind);
      s.insert(s.end(), g.begin(), g.end());
    }
    return s;
  }

  // A run of one value over a whole pass: a literal then seven repeats,
  // sixteen times.
  std::vector<uint8_t> long_run(uint8_t value, int count) {
    std::vector<uint8_t> s;
    for (int i = 0; i < count; ++i) {
      s.push_back(0x80);
      s.push_back(value);
    }
    return s;
  }

  uint32_t next() { return rng_(); }

 private:
  std::mt19937 rng_;
};

// ---- the fixture ----

class GraphicsDecompression : public ::testing::Test {
 protected:
  GameMachine gm;
  StreamBank bank;  // the model's copy of the stream bank
  std::vector<bool> used = std::vector<bool>(0x10000, false);

  // Places bytes in the stream bank of the image and of the model; a stream
  // that runs past $FFFF goes on at $0000 of the same bank.
  void put_stream(uint16_t pos, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> chunk;
    uint16_t start = pos;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint16_t at = static_cast<uint16_t>(pos + i);
      if (at == 0 && !chunk.empty()) {
        gm.plant(static_cast<uint32_t>(stream_bank) << 16 | start, chunk);
        chunk.clear();
        start = 0;
      }
      chunk.push_back(bytes[i]);
      if (used[at]) ADD_FAILURE() << "two streams of the case share $" << std::hex << at;
      used[at] = true;
      bank.bytes[at] = bytes[i];
    }
    if (!chunk.empty()) gm.plant(static_cast<uint32_t>(stream_bank) << 16 | start, chunk);
  }

  void put_part_offsets(const uint16_t (&offsets)[16]) {
    for (int n = 0; n < 16; ++n) gm.plant_word(part_offset_table + 2 * n, offsets[n]);
  }

  static GameCall pass_call(uint32_t pc, uint8_t m, uint16_t y, uint16_t x) {
    GameCall call = game_call(pc, m, 0);
    call.db = stream_bank;
    call.y = y;
    call.x = x;
    call.a = 0x1234;
    // Work RAM that no pass writes keeps whatever it held.
    for (uint32_t i = 0; i < 0x2000; ++i)
      call.wram.w8(wram::decompression_buffer + i, static_cast<uint8_t>(i * 37 + 5));
    call.wram.w8(wram::decomp_stream_bank, 0x5A);
    return call;
  }
};

// Work-RAM bytes that differ from the expected image, outside the argument
// cells ($40-$55) and the stack page, which the cases check themselves.
std::string buffer_differences(const std::vector<uint8_t>& expected, const GameRun& run) {
  std::string diff;
  int shown = 0;
  for (size_t i = 0; i < expected.size() && i < run.wram.size(); ++i) {
    if ((i >= 0x40 && i < 0x56) || (i >= 0x100 && i < 0x200)) continue;
    if (expected[i] == run.wram[i]) continue;
    if (shown++ < 6) {
      char text[48];
      std::snprintf(text, sizeof text, " [$%05zX] %02X/%02X", i, expected[i], run.wram[i]);
      diff += text;
    }
  }
  if (shown > 6) diff += " (" + std::to_string(shown) + " bytes differ)";
  return diff;
}

// ---- blocks ----

using Block = GameBlock;
using BlockTable = GameBlockTable;

class DecompressionBlocks : public ::testing::TestWithParam<BlockTable> {};

TEST_P(DecompressionBlocks, AsTheTableGivesThem) { EXPECT_EQ(distinct_blocks(GetParam().routine), GetParam().blocks); }

const std::vector<Block> blocks_8192 = {{0xC62968, 10}, {0xC6296F, 53}, {0xC62984, 19}, {0xC6298F, 6}};
const std::vector<Block> blocks_128 = {{0xC629ED, 8},  {0xC629F3, 17}, {0xC629FF, 7},  {0xC62A03, 6},
                                       {0xC62A07, 9},  {0xC62A0D, 16}, {0xC62A17, 7},  {0xC62A1B, 18}};
const std::vector<Block> blocks_interleaved = {{0xC62A24, 32}, {0xC62A33, 15}, {0xC62A39, 3}, {0xC62A3B, 18}};

INSTANTIATE_TEST_SUITE_P(
    Decompressors, DecompressionBlocks,
    ::testing::Values(
        BlockTable{"graphics_decompression_8192_bytes_TK_M0X0", blocks_8192},
        BlockTable{"graphics_decompression_8192_bytes_TK_M1X0", blocks_8192},
        BlockTable{"graphics_decompression_1024_bytes_TK_M0X0",
                   {{0xC629AD, 47}, {0xC629C6, 8}, {0xC629CA, 8}, {0xC629CE, 8}, {0xC629D2, 15},
                    {0xC629D8, 8}, {0xC629DC, 8}, {0xC629E0, 8}, {0xC629E4, 21}}},
        BlockTable{"graphics_decompression_128_bytes_TK_M0X0", blocks_128},
        BlockTable{"graphics_decompression_128_bytes_TK_M1X0", blocks_128},
        BlockTable{"graphics_decompression_81aa_terminated_interleaved_TK_M0X0", blocks_interleaved},
        BlockTable{"graphics_decompression_81aa_terminated_interleaved_TK_M1X0", blocks_interleaved},
        BlockTable{"graphics_decompression_81aa_terminated_TK_M0X0",
                   {{0xC62A42, 24}, {0xC62A54, 8}, {0xC62A5B, 7}, {0xC62A5F, 7}, {0xC62A63, 6},
                    {0xC62A67, 9}, {0xC62A6D, 16}, {0xC62A77, 11}, {0xC62A7E, 6}}},
        // The 8-bit entry and the group loop (16-bit) run the same SEP and
        // meet after it: one more head, the same total.
        BlockTable{"graphics_decompression_81aa_terminated_TK_M1X0",
                   {{0xC62A42, 3}, {0xC62A44, 21}, {0xC62A54, 8}, {0xC62A5B, 7}, {0xC62A5F, 7},
                    {0xC62A63, 6}, {0xC62A67, 9}, {0xC62A6D, 16}, {0xC62A77, 11}, {0xC62A7E, 6}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

// Heads a set of calls visit, by routine and pc24.
std::set<std::pair<std::string, uint32_t>> visited(GameMachine& gm, const std::vector<GameCall>& calls) {
  std::set<std::pair<std::string, uint32_t>> out;
  for (const GameCall& call : calls)
    for (const BlockVisit& b : gm.block_trace(call)) out.emplace(b.routine, b.pc24);
  return out;
}

std::set<std::pair<std::string, uint32_t>> heads_of(const std::vector<std::string>& routines) {
  std::set<std::pair<std::string, uint32_t>> out;
  for (const std::string& r : routines)
    for (const Block& b : distinct_blocks(r)) out.emplace(r, b.pc24);
  return out;
}

// ---- the 128-byte pass ----

TEST_F(GraphicsDecompression, Pass128MatchesTheDecoderOnGeneratedStreams) {
  StreamMaker make(128);
  struct Case {
    uint16_t pos;
    uint16_t x;
    std::vector<uint8_t> stream;
  };
  std::vector<Case> cases;
  // Wrapping past $FFFF to the start of the bank, reads across $0100.
  cases.push_back({0xFFF0, 0x0000, make.groups(16, true)});
  cases.push_back({0x0090, 0x0601, make.groups(16, true)});
  // All literals (the longest stream), all repeats, one value over the pass.
  cases.push_back({0x1000, 0x0200, std::vector<uint8_t>()});
  for (int g = 0; g < 16; ++g) {
    const std::vector<uint8_t> grp = make.group(GroupKind::literals);
    cases.back().stream.insert(cases.back().stream.end(), grp.begin(), grp.end());
  }
  cases.push_back({0x1200, 0x0401, std::vector<uint8_t>(16, 0x00)});
  cases.push_back({0x1300, 0x0800, make.long_run(0xC3, 16)});
  // Output that runs from bank $7E into bank $7F.
  cases.push_back({0x1400, 0xD780, make.groups(16, true)});
  cases.push_back({0x1600, 0xFF81, make.groups(16, true)});  // and X wrapping past $FFFF
  for (int i = 0; i < 32; ++i)
    cases.push_back({static_cast<uint16_t>(0x2000 + 0x100 * i), static_cast<uint16_t>(make.next() & 0x1FFF),
                     make.groups(16, true)});
  for (const Case& c : cases) put_stream(c.pos, c.stream);

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const uint8_t m = i % 2;
    SCOPED_TRACE("case " + std::to_string(i) + " M" + std::to_string(m));
    const GameCall call = pass_call(decompress_128_pc, m, c.pos, c.x);
    const Pass p = decode_fixed(bank, c.pos);
    ASSERT_EQ(p.end, static_cast<uint16_t>(c.pos + c.stream.size()));
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    std::vector<uint8_t> expected = call.wram.bytes();
    place(expected, c.x, p.out);
    EXPECT_EQ(buffer_differences(expected, run), "");
    EXPECT_EQ(run.cpu.Y, p.end);
    EXPECT_EQ(run.cpu.X, static_cast<uint16_t>(c.x + 0x0200));
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.A, static_cast<uint16_t>(c.x + 0x0200));
    EXPECT_EQ(run.cpu.DB, stream_bank);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    EXPECT_EQ(run.r8(wram::decomp_byte), p.out.back());
    EXPECT_EQ(run.r8(wram::decomp_flags), 0);
    EXPECT_EQ(run.r8(wram::decomp_bits_left), 0);
    EXPECT_EQ(run.r8(wram::decomp_groups_left), 0);
    EXPECT_EQ(run.cycles, pass128_cycles(p));
    // The interpreter leaves the same machine; it charges no cycle for a
    // load that leaves its page.
    const GameRun interpreted = gm.run_interpreter(call);
    EXPECT_EQ(GameMachine::compare(interpreted, run), "");
    EXPECT_EQ(interpreted.cycles, pass128_cycles(p) - p.high_reads);
  }
}

struct GroupCase {
  const char* name;
  std::vector<uint8_t> group;
  std::vector<uint8_t> out;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class Pass128Group : public GraphicsDecompression, public ::testing::WithParamInterface<GroupCase> {};

// One group of the table followed by fifteen groups of $00.
TEST_P(Pass128Group, OutputsItsEightBytes) {
  const GroupCase& c = GetParam();
  std::vector<uint8_t> stream = c.group;
  stream.insert(stream.end(), 15, 0x00);
  stream.push_back(0xEE);  // never read
  put_stream(0x4000, stream);
  const GameRun run = gm.run_body(pass_call(decompress_128_pc, 0, 0x4000, 0x0100));
  ASSERT_TRUE(run.ok) << run.failure;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(run.r8(wram::decompression_buffer + 0x0100 + 2 * k), c.out[k]) << k;
  for (int k = 8; k < 128; ++k) EXPECT_EQ(run.r8(wram::decompression_buffer + 0x0100 + 2 * k), 0) << k;
  EXPECT_EQ(run.r8(wram::decompression_buffer + 0x0101), static_cast<uint8_t>(0x101 * 37 + 5));  // odd byte kept
  EXPECT_EQ(run.cpu.Y, static_cast<uint16_t>(0x4000 + c.group.size() + 15));
  EXPECT_EQ(run.cpu.X, 0x0300);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, Pass128Group,
    ::testing::Values(GroupCase{"AllRepeats", {0x00}, {0, 0, 0, 0, 0, 0, 0, 0}},
                      GroupCase{"AllLiterals", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
                      GroupCase{"OneLiteralRepeated", {0x80, 0x5C}, {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C}},
                      GroupCase{"LastByteOnly", {0x01, 0x77}, {0, 0, 0, 0, 0, 0, 0, 0x77}},
                      GroupCase{"RepeatsFollowEachLiteral",
                                {0x44, 0x11, 0x22},
                                {0, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22}},
                      GroupCase{"TerminatorBytesAreData",
                                {0x81, 0xAA, 0x55},
                                {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x55}}),
    [](const ::testing::TestParamInfo<GroupCase>& p) { return std::string(p.param.name); });

TEST_F(GraphicsDecompression, Pass128CurrentByteStartsFromZeroInEveryGroup) {
  put_stream(0x4000, {0x80, 0x99, 0x00, 0x40, 0x33});  // then $00 groups
  const GameRun run = gm.run_body(pass_call(decompress_128_pc, 1, 0x4000, 0x0000));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(wram::decompression_buffer + 2 * 7), 0x99);
  EXPECT_EQ(run.r8(wram::decompression_buffer + 2 * 8), 0x00);   // second group: nothing carried over
  EXPECT_EQ(run.r8(wram::decompression_buffer + 2 * 16), 0x00);  // third: a repeat before its literal
  EXPECT_EQ(run.r8(wram::decompression_buffer + 2 * 17), 0x33);
}

// ---- the terminated pass ----

TEST_F(GraphicsDecompression, TerminatedPassMatchesTheDecoderOnGeneratedStreams) {
  StreamMaker make(81);
  struct Case {
    uint16_t pos;
    uint16_t x;
    uint16_t limit;
    std::vector<uint8_t> stream;
  };
  std::vector<Case> cases;
  auto with_terminator = [&](std::vector<uint8_t> s) {
    s.push_back(0x81);
    s.push_back(0xAA);
    s.push_back(static_cast<uint8_t>(make.next()));  // skipped
    return s;
  };
  // Ended by the terminator: limits far beyond the output.
  cases.push_back({0x0080, 0x0000, 0xFFFF, with_terminator(make.groups(12, true))});
  cases.push_back({0xFFE0, 0x1000, 0xF000, with_terminator(make.groups(10, true))});  // wraps in its bank
  cases.push_back({0x0200, 0x0400, 0x2000, with_terminator({})});                      // terminator at once
  cases.push_back({0x0300, 0xD700, 0xFFF0, with_terminator(make.groups(24, true))});  // into bank $7F
  // Ended by the limit: exactly reached, overshot, at or below the start.
  cases.push_back({0x0800, 0x0000, 0x0100, make.groups(40, true)});
  cases.push_back({0x0C00, 0x0000, 0x0101, make.groups(40, true)});  // X ends 15 beyond
  cases.push_back({0x1000, 0x0500, 0x0500, make.groups(4, true)});   // one group all the same
  cases.push_back({0x1100, 0x0500, 0x0000, make.groups(4, true)});
  // X wraps past $FFFF (the compare is unsigned): a group more below the limit.
  cases.push_back({0x1180, 0xFFF8, 0x0010, make.groups(4, true)});
  // Ended by the limit although a terminator follows.
  cases.push_back({0x1200, 0x0000, 0x0020, with_terminator(make.groups(2, true))});
  for (int i = 0; i < 36; ++i) {
    const uint16_t pos = static_cast<uint16_t>(0x2000 + 0x300 * i);
    const uint16_t x = static_cast<uint16_t>(make.next() & 0x1FFF);
    const int groups = 1 + static_cast<int>(make.next() % 40);
    if (i % 2 == 0)
      cases.push_back({pos, x, 0xFFF0, with_terminator(make.groups(groups, true))});
    else
      cases.push_back({pos, x, static_cast<uint16_t>(x + (make.next() % 0x200)), make.groups(40, true)});
  }
  for (const Case& c : cases) put_stream(c.pos, c.stream);

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const uint8_t m = (i / 2) % 2;
    SCOPED_TRACE("case " + std::to_string(i) + " M" + std::to_string(m));
    GameCall call = pass_call(terminated_pc, m, c.pos, c.x);
    call.wram.w16(wram::decomp_limit, c.limit);
    const Pass p = decode_terminated(bank, c.pos, c.x, c.limit);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    std::vector<uint8_t> expected = call.wram.bytes();
    place(expected, c.x, p.out);
    EXPECT_EQ(buffer_differences(expected, run), "");
    EXPECT_EQ(run.cpu.Y, p.end);
    EXPECT_EQ(run.cpu.X, p.x_end);
    EXPECT_EQ(run.cpu.M, p.terminated ? 1 : 0);
    if (p.terminated)
      EXPECT_EQ(run.cpu.A & 0xFF, 0xAA);
    else
      EXPECT_EQ(run.cpu.A, run.cpu.X);
    EXPECT_EQ(run.r16(wram::decomp_limit), c.limit);
    EXPECT_EQ(run.cpu.DB, stream_bank);
    EXPECT_EQ(run.cycles, terminated_cycles(p));
    const GameRun interpreted = gm.run_interpreter(call);
    EXPECT_EQ(GameMachine::compare(interpreted, run), "");
    EXPECT_EQ(interpreted.cycles, terminated_cycles(p) - p.high_reads);
  }
}

TEST_F(GraphicsDecompression, TerminatorEndsAPassOnlyAtAGroupStart) {
  // $81 $AB is a group (flag $81); $81 $AA inside a group is data; then the
  // terminator, three bytes.
  put_stream(0x5000, {0x81, 0xAB, 0xCD, 0xC0, 0x81, 0xAA, 0x81, 0xAA, 0x00, 0x77});
  GameCall call = pass_call(terminated_pc, 1, 0x5000, 0x0010);
  call.wram.w16(wram::decomp_limit, 0xFFFF);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const uint8_t first[] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xCD};
  const uint8_t second[] = {0x81, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(run.r8(wram::decompression_buffer + 0x10 + 2 * k), first[k]) << k;
    EXPECT_EQ(run.r8(wram::decompression_buffer + 0x20 + 2 * k), second[k]) << k;
  }
  EXPECT_EQ(run.cpu.Y, 0x5006 + 3);  // the $81 at $5006, plus 3
  EXPECT_EQ(run.cpu.X, 0x0030);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.A & 0xFF, 0xAA);
  EXPECT_EQ(run.r8(wram::decompression_buffer + 0x30), static_cast<uint8_t>(0x30 * 37 + 5));  // not written
}

// ---- the interleaved pair of passes ----

TEST_F(GraphicsDecompression, InterleavedPassesMatchTheDecoder) {
  StreamMaker make(2424);
  struct Case {
    uint16_t pos;
    uint16_t x;
    uint16_t limit;
    std::vector<uint8_t> stream;
  };
  auto terminated = [&](int groups) {
    std::vector<uint8_t> s = make.groups(groups, true);
    s.insert(s.end(), {0x81, 0xAA, static_cast<uint8_t>(make.next())});
    return s;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 16; ++i) {
    const uint16_t pos = static_cast<uint16_t>(i == 0 ? 0xFE80 : 0x1000 * i);
    const uint16_t x = static_cast<uint16_t>(make.next() & 0x0FFE);
    std::vector<uint8_t> s;
    uint16_t limit = 0xFFF0;
    switch (i % 4) {
      case 0: {  // both passes by their terminators
        s = terminated(1 + static_cast<int>(make.next() % 30));
        const std::vector<uint8_t> t = terminated(1 + static_cast<int>(make.next() % 30));
        s.insert(s.end(), t.begin(), t.end());
        break;
      }
      case 1:  // both by the limit
        limit = static_cast<uint16_t>(x + 16 * (1 + make.next() % 30));
        s = make.groups(70, true);
        break;
      case 2: {  // even by its terminator, odd by the limit
        s = terminated(10);
        limit = static_cast<uint16_t>(x + 0xA8);
        const std::vector<uint8_t> t = make.groups(20, true);
        s.insert(s.end(), t.begin(), t.end());
        break;
      }
      default:  // even by the limit, odd by its terminator
        limit = static_cast<uint16_t>(x + 0x60);
        s = make.groups(6, true);
        const std::vector<uint8_t> t = terminated(3);
        s.insert(s.end(), t.begin(), t.end());
        break;
    }
    cases.push_back({pos, x, limit, s});
  }
  for (const Case& c : cases) put_stream(c.pos, c.stream);

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const uint8_t m = (i / 4) % 2;
    SCOPED_TRACE("case " + std::to_string(i) + " M" + std::to_string(m));
    GameCall call = pass_call(interleaved_pc, m, 0x9999, c.x);
    call.db = 0x00;
    call.wram.w24(wram::far_ptr_53, static_cast<uint32_t>(stream_bank) << 16 | c.pos);
    call.wram.w16(wram::decomp_limit, c.limit);
    const Pass even = decode_terminated(bank, c.pos, c.x, c.limit);
    const Pass odd = decode_terminated(bank, even.end, static_cast<uint16_t>(c.x + 1), c.limit);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    std::vector<uint8_t> expected = call.wram.bytes();
    place(expected, c.x, even.out);
    place(expected, static_cast<uint16_t>(c.x + 1), odd.out);
    EXPECT_EQ(buffer_differences(expected, run), "");
    EXPECT_EQ(run.cpu.Y, odd.end);
    EXPECT_EQ(run.cpu.X, odd.x_end);
    EXPECT_EQ(run.cpu.DB, 0x00);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.r24(wram::far_ptr_53), static_cast<uint32_t>(stream_bank) << 16 | c.pos);
    EXPECT_EQ(run.cycles, 32 + terminated_cycles(even) + 15 + terminated_cycles(odd) + 3 + 18);
    // The second pass runs the variant of the widths the first left.
    std::vector<std::string> passes;
    for (const BlockVisit& b : run.blocks)
      if (b.pc24 == terminated_pc) passes.push_back(b.routine);
    ASSERT_GE(passes.size(), 2u);
    EXPECT_EQ(passes.front(), "graphics_decompression_81aa_terminated_TK_M1X0");
    EXPECT_EQ(passes.back(), even.terminated ? "graphics_decompression_81aa_terminated_TK_M1X0"
                                             : "graphics_decompression_81aa_terminated_TK_M0X0");
    const GameRun interpreted = gm.run_interpreter(call);
    EXPECT_EQ(GameMachine::compare(interpreted, run), "");
  }
}

// ---- parts: the 1024-byte and 8192-byte routines ----

constexpr uint16_t part_offsets[16] = {0x0000, 0x0100, 0x0800, 0x0900, 0x1000, 0x1100, 0x1800, 0x1900,
                                       0x0080, 0x0180, 0x0880, 0x0980, 0x1080, 0x1180, 0x1880, 0x1980};

// A part: eight passes read straight through, even bytes of the four areas
// first, then the odd bytes.
uint16_t place_part(std::vector<uint8_t>& wram, const StreamBank& s, uint16_t pos, uint16_t offset,
                    uint32_t* high_reads, uint64_t* cycles) {
  uint64_t c = 47 + 3 * 8 + 15 + 3 * 8 + 21;
  for (int p = 0; p < 8; ++p) {
    const Pass pass = decode_fixed(s, pos);
    place(wram, static_cast<uint16_t>(offset + (p >= 4 ? 1 : 0) + 0x200 * (p % 4)), pass.out);
    pos = pass.end;
    c += pass128_cycles(pass);
    *high_reads += pass.high_reads;
  }
  *cycles += c;
  return pos;
}

TEST_F(GraphicsDecompression, PartFillsItsFourAreasAndNothingElse) {
  put_part_offsets(part_offsets);
  StreamMaker make(1024);
  const struct {
    uint16_t part;  // only the low four bits choose the offset
    uint16_t pos;
    uint8_t m;
  } parts[] = {{0, 0x0100, 0}, {3, 0x0600, 0}, {0x0013, 0xFE00, 0}, {0x7FF5, 0x3000, 0}};
  for (const auto& pt : parts) {
    SCOPED_TRACE("part " + std::to_string(pt.part));
    std::vector<uint8_t> stream;
    for (int p = 0; p < 8; ++p) {
      const std::vector<uint8_t> g = p == 7 ? make.long_run(0x3C, 16) : make.groups(16, true);
      stream.insert(stream.end(), g.begin(), g.end());
    }
    put_stream(pt.pos, stream);
    GameCall call = pass_call(decompress_1024_pc, pt.m, pt.pos, 0x4444);
    call.db = 0x7F;
    call.wram.w16(wram::decomp_part_number, pt.part);
    call.wram.w8(wram::decomp_stream_bank, stream_bank);
    const uint16_t offset = part_offsets[pt.part & 0x0F];
    std::vector<uint8_t> expected = call.wram.bytes();
    uint32_t high = 0;
    uint64_t cycles = 0;
    const uint16_t end = place_part(expected, bank, pt.pos, offset, &high, &cycles);
    EXPECT_EQ(end, static_cast<uint16_t>(pt.pos + stream.size()));
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(buffer_differences(expected, run), "");
    // The 256 bytes after each area are not touched.
    for (int area = 0; area < 4; ++area)
      EXPECT_EQ(run.r8(wram::decompression_buffer + offset + 0x200 * area + 0x100),
                call.wram.r8(wram::decompression_buffer + offset + 0x200 * area + 0x100));
    EXPECT_EQ(run.cpu.X, static_cast<uint16_t>(offset + 0x0801));
    EXPECT_EQ(run.cpu.Y, end);
    EXPECT_EQ(run.cpu.DB, 0x00);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    EXPECT_EQ(run.r16(wram::decomp_part_number), pt.part);
    EXPECT_EQ(run.cycles, cycles);
    const GameRun interpreted = gm.run_interpreter(call);
    EXPECT_EQ(GameMachine::compare(interpreted, run), "");
    EXPECT_EQ(interpreted.cycles, cycles - high);
  }
}

TEST_F(GraphicsDecompression, PartCallsTheEightBitEntryFirst) {
  put_part_offsets(part_offsets);
  GameCall call = pass_call(decompress_1024_pc, 0, 0x2000, 0);
  call.wram.w8(wram::decomp_stream_bank, stream_bank);
  std::vector<std::string> calls;
  for (const BlockVisit& b : gm.block_trace(call))
    if (b.pc24 == decompress_128_pc) calls.push_back(b.routine);
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], "graphics_decompression_128_bytes_TK_M1X0");
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(calls[i], "graphics_decompression_128_bytes_TK_M0X0");
}

class EightKilobytes : public GraphicsDecompression {
 protected:
  // Sixteen streams and the list of their pointers at list_at (3 bytes each,
  // inside one bank); returns the start of each stream.
  std::vector<uint32_t> put_streams_and_list(uint32_t list_at, uint32_t seed) {
    StreamMaker make(seed);
    std::vector<uint32_t> starts;
    std::vector<uint8_t> list;
    for (int n = 0; n < 16; ++n) {
      const uint16_t pos = static_cast<uint16_t>(n == 5 ? 0xFC00 : 0x0400 + 0x0C00 * n);
      std::vector<uint8_t> stream;
      for (int p = 0; p < 8; ++p) {
        const std::vector<uint8_t> g = make.groups(16, true);
        stream.insert(stream.end(), g.begin(), g.end());
      }
      put_stream(pos, stream);
      starts.push_back(static_cast<uint32_t>(stream_bank) << 16 | pos);
      list.insert(list.end(), {static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8), stream_bank});
    }
    const uint32_t bank_base = list_at & 0xFF0000;
    for (size_t i = 0; i < list.size(); ++i)
      gm.plant(bank_base | ((list_at + i) & 0xFFFF), {list[i]});
    return starts;
  }
};

TEST_F(EightKilobytes, FourCallsWalkTheListOfSixteenStreams) {
  put_part_offsets(part_offsets);
  const uint32_t list = 0xC5F000;
  const std::vector<uint32_t> starts = put_streams_and_list(list, 8192);
  GameCall call = pass_call(decompress_8192_pc, 0, 0, 0);
  call.db = 0x3C;
  call.wram.w24(wram::far_ptr_53, list);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    call.m = n % 2;
    std::vector<uint8_t> expected = call.wram.bytes();
    uint32_t high = 0;
    uint64_t cycles = 307;
    uint16_t end = 0;
    for (int part = 0; part < 4; ++part)
      end = place_part(expected, bank, static_cast<uint16_t>(starts[4 * n + part]), part_offsets[part], &high,
                       &cycles);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(buffer_differences(expected, run), "");
    EXPECT_EQ(run.r24(wram::far_ptr_53), list + 12 * (n + 1));
    EXPECT_EQ(run.r16(wram::decomp_part_number), 4);
    EXPECT_EQ(run.r8(wram::decomp_stream_bank), stream_bank);
    EXPECT_EQ(run.cpu.DB, 0x00);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.X, part_offsets[3] + 0x0801);
    EXPECT_EQ(run.cpu.Y, end);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    EXPECT_EQ(run.cycles, cycles);
    if (n == 0) {
      const GameRun interpreted = gm.run_interpreter(call);
      EXPECT_EQ(GameMachine::compare(interpreted, run), "");
      EXPECT_EQ(interpreted.cycles, cycles - high);
    }
    call.wram.bytes() = run.wram;  // the next call goes on from here
  }
}

TEST_F(EightKilobytes, ListStaysInsideItsBank) {
  put_part_offsets(part_offsets);
  // Pointers at $FFFA and $FFFD, then $0000 and $0003 of the same bank.
  const uint32_t list = 0xC5FFFA;
  const std::vector<uint32_t> starts = put_streams_and_list(list, 77);
  GameCall call = pass_call(decompress_8192_pc, 1, 0, 0);
  call.wram.w24(wram::far_ptr_53, list);
  std::vector<uint8_t> expected = call.wram.bytes();
  uint32_t high = 0;
  uint64_t cycles = 307;
  for (int part = 0; part < 4; ++part)
    place_part(expected, bank, static_cast<uint16_t>(starts[part]), part_offsets[part], &high, &cycles);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(buffer_differences(expected, run), "");
  EXPECT_EQ(run.r24(wram::far_ptr_53), 0xC50006u);
  EXPECT_EQ(GameMachine::compare(gm.run_interpreter(call), run), "");
}

// ---- interpreter and yields ----

TEST_F(GraphicsDecompression, Pass128YieldsInEveryBlock) {
  StreamMaker make(7);
  put_stream(0x00F0, make.groups(16, true));  // reads on both sides of $0100
  // Every head of the 16-bit entry's run; the 8-bit entry, the same code
  // but for its first instruction, at a sample of its heads.
  const GameCall wide = pass_call(decompress_128_pc, 0, 0x00F0, 0x0301);
  EXPECT_TRUE(gm.differential(wide));
  EXPECT_TRUE(gm.yield_at_every_block(wide));
  const GameCall narrow = pass_call(decompress_128_pc, 1, 0x00F0, 0x0301);
  EXPECT_TRUE(gm.differential(narrow));
  EXPECT_TRUE(yield_at_sampled_blocks(gm, narrow, 5));
}

TEST_F(GraphicsDecompression, TerminatedPassYieldsInEveryBlock) {
  // Both endings, a $81 group that is not a terminator, both entries.
  StreamMaker make(9);
  std::vector<uint8_t> s = make.groups(3, true);
  const std::vector<uint8_t> g81 = make.group(GroupKind::flag81);
  s.insert(s.end(), g81.begin(), g81.end());
  const std::vector<uint8_t> more = make.groups(3, true);
  s.insert(s.end(), more.begin(), more.end());
  s.insert(s.end(), {0x81, 0xAA, 0x00});
  put_stream(0x6000, s);
  std::vector<GameCall> calls;
  for (uint8_t m = 0; m < 2; ++m)
    for (const uint16_t limit : {uint16_t{0xFFFF}, uint16_t{0x0050}}) {
      GameCall call = pass_call(terminated_pc, m, 0x6000, 0x0000);
      call.wram.w16(wram::decomp_limit, limit);
      calls.push_back(call);
    }
  for (const GameCall& call : calls) {
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(yield_at_sampled_blocks(gm, call, 7));
  }
  EXPECT_EQ(visited(gm, calls), heads_of({"graphics_decompression_81aa_terminated_TK_M0X0",
                                           "graphics_decompression_81aa_terminated_TK_M1X0"}));
}

TEST_F(GraphicsDecompression, InterleavedPassesYieldInEveryBlock) {
  StreamMaker make(11);
  // Both passes by their terminators (limit $FFF0), or both by the limit
  // (three groups each).
  std::vector<uint8_t> s = make.groups(4, true);
  s.insert(s.end(), {0x81, 0xAA, 0x12});
  const std::vector<uint8_t> t = make.groups(8, true);
  s.insert(s.end(), t.begin(), t.end());
  s.insert(s.end(), {0x81, 0xAA, 0x34});
  put_stream(0x7000, s);
  std::vector<GameCall> calls;
  for (uint8_t m = 0; m < 2; ++m)
    for (const uint16_t limit : {uint16_t{0xFFF0}, uint16_t{0x0230}}) {
      GameCall call = pass_call(interleaved_pc, m, 0, 0x0200);
      call.wram.w24(wram::far_ptr_53, static_cast<uint32_t>(stream_bank) << 16 | 0x7000);
      call.wram.w16(wram::decomp_limit, limit);
      calls.push_back(call);
    }
  for (const GameCall& call : calls) {
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(yield_at_sampled_blocks(gm, call, 11));
  }
  EXPECT_EQ(visited(gm, calls), heads_of({"graphics_decompression_81aa_terminated_interleaved_TK_M0X0",
                                           "graphics_decompression_81aa_terminated_interleaved_TK_M1X0",
                                           "graphics_decompression_81aa_terminated_TK_M0X0",
                                           "graphics_decompression_81aa_terminated_TK_M1X0"}));
}

TEST_F(GraphicsDecompression, PartYieldsInEveryBlock) {
  put_part_offsets(part_offsets);
  StreamMaker make(13);
  std::vector<uint8_t> stream;
  for (int p = 0; p < 8; ++p) {
    const std::vector<uint8_t> g = make.groups(16, true);
    stream.insert(stream.end(), g.begin(), g.end());
  }
  put_stream(0x00A0, stream);
  GameCall call = pass_call(decompress_1024_pc, 0, 0x00A0, 0);
  call.wram.w16(wram::decomp_part_number, 2);
  call.wram.w8(wram::decomp_stream_bank, stream_bank);
  EXPECT_TRUE(yield_at_sampled_blocks(gm, call, 97));
  EXPECT_EQ(visited(gm, {call}), heads_of({"graphics_decompression_1024_bytes_TK_M0X0",
                                            "graphics_decompression_128_bytes_TK_M0X0",
                                            "graphics_decompression_128_bytes_TK_M1X0"}));
}

TEST_F(EightKilobytes, YieldsInEveryBlock) {
  put_part_offsets(part_offsets);
  const uint32_t list = 0xC5F000;
  put_streams_and_list(list, 99);
  std::vector<GameCall> calls;
  for (uint8_t m = 0; m < 2; ++m) {
    GameCall call = pass_call(decompress_8192_pc, m, 0, 0);
    call.wram.w24(wram::far_ptr_53, list);
    calls.push_back(call);
    // Every block of its own at its first and last visit; the part and the
    // passes it calls yield in their own tests.
    EXPECT_TRUE(yield_at_sampled_blocks(gm, call, m == 0 ? 997 : 3001, "graphics_decompression_8192_bytes"));
  }
  const auto seen = visited(gm, calls);
  for (const auto& head : heads_of({"graphics_decompression_8192_bytes_TK_M0X0",
                                     "graphics_decompression_8192_bytes_TK_M1X0"}))
    EXPECT_TRUE(seen.count(head)) << head.first << " " << head.second;
}

}  // namespace
