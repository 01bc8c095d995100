// Squares reserved by zone: which lists the selector marks, with which mark,
// for each scene mode, level and zone bit; the marking routine on its own;
// list offsets used as they stand, through the bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "game/wram.h"
#include "stage_support.h"
#include "support/game_harness.h"

namespace {

using namespace stage;

// One list as the marking leaves it: the list's start, how many of its leading entries get marked,
// and the mark word stored into each of those squares.
struct ListUse {
  uint32_t list;
  int count;
  uint16_t mark;
};

// Where a list is planted and how many words it holds; the six lengths add up to 107, the range of
// the index n that entry_square computes.
struct Lists {
  uint32_t at;
  int length;
};
constexpr Lists all_lists[] = {{list_tunnel, 25}, {list_second, 14}, {list_belt, 20},
                               {list_common, 12}, {list_western, 13}, {list_warp, 23}};

// Every entry a square of its own (rows 0-12, columns 0-16, walls
// included), but for two entries that repeat a square of the common list.
uint16_t entry_square(uint32_t list, int i) {
  // These two repeats make one square marked by two lists. With default_marks, the common list
  // first stores $6000 at square 0, then the second list's entry 0 stores $2000 there, so the
  // later list wins.
  if (list == list_second && i == 0) return entry_square(list_common, 0);
  if (list == list_warp && i == 5) return entry_square(list_common, 7);
  // n counts words from list_tunnel, so consecutive entries of the lists give consecutive squares;
  // for example n = 40 gives row 40 / 17 = 2, column 40 % 17 = 6.
  const int n = static_cast<int>((list - list_tunnel) / 2) + i;  // 0 to 106
  return square(n / 17 % 13, n % 17);
}

class Reserved : public ::testing::Test {
 protected:
  // Before each test, every word of every list is planted, so any list the routine walks holds the
  // squares entry_square predicts.
  void SetUp() override {
    for (const Lists& l : all_lists)
      for (int i = 0; i < l.length; ++i) gm.plant_word(l.at + 2 * static_cast<uint32_t>(i), entry_square(l.at, i));
  }
  GameMachine gm;
};

// The argument cells start at $1111, $223344 and $5555, so a run that marks nothing must leave
// them exactly so. The map starts as the standard playfield, so every square has a known prior
// value.
GameCall reserve_call(uint32_t pc24, uint16_t mode_word, uint16_t level, uint16_t zone) {
  GameCall call = game_call(pc24, 0, 0);
  put_map(call.wram, standard_playfield());
  call.wram.w16(wram::scene_mode, mode_word);
  call.wram.w16(wram::level_number, level);
  call.wram.w16(wram::zone_flags, zone);
  call.wram.w16(wram::reserve_count, 0x1111);
  call.wram.w24(wram::reserve_list_ptr, 0x223344);
  call.wram.w16(wram::reserve_mark, 0x5555);
  return call;
}

// The work RAM the marking leaves: each list's squares get its mark in
// order, and the argument cells end at the last list.
std::vector<uint8_t> expected_after(const GameCall& call, const std::vector<ListUse>& uses) {
  GameWram w = call.wram;
  // Marks go in list order, because a square shared by two lists keeps the mark stored last.
  for (const ListUse& u : uses)
    for (int i = 0; i < u.count; ++i) w.w16(wram::collision_map + entry_square(u.list, i), u.mark);
  // When no list is marked, the argument cells keep reserve_call's fillers.
  if (!uses.empty()) {
    const ListUse& last = uses.back();
    // The count is left at 0, and the pointer just past the last entry marked; for example, the
    // common list with 12 entries leaves list_common + 24.
    w.w16(wram::reserve_count, 0);
    w.w24(wram::reserve_list_ptr, last.list + 2 * static_cast<uint32_t>(last.count));
    w.w16(wram::reserve_mark, last.mark);
  }
  return w.bytes();
}

::testing::AssertionResult same_outside_stack(const std::vector<uint8_t>& expect, const std::vector<uint8_t>& got) {
  for (size_t i = 0; i < expect.size(); ++i) {
    // $0100 to $01FF is the stack page, where the run's pushes leave bytes this model does not
    // predict.
    if (i >= 0x0100 && i < 0x0200) continue;
    if (expect[i] != got[i])
      return ::testing::AssertionFailure() << "work RAM $" << std::hex << i << ": expected $" << int(expect[i])
                                           << ", got $" << int(got[i]);
  }
  return ::testing::AssertionSuccess();
}

struct SelectorCase {
  const char* name;
  uint16_t mode_word;
  uint16_t level;
  uint16_t zone;
  std::vector<ListUse> uses;
};

void PrintTo(const SelectorCase& c, std::ostream* os) { *os << c.name; }

class Selector : public Reserved, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(Selector, MarksTheListsOfTheCase) {
  const SelectorCase& p = GetParam();
  const GameCall call = reserve_call(reserve_pc, p.mode_word, p.level, p.zone);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(same_outside_stack(expected_after(call, p.uses), run.wram));
  // M = 0 means the accumulator is 16-bit on return, and S back at $01F0 means the pushes and
  // pulls balanced.
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.S, 0x01F0);
  if (!p.uses.empty()) {
    // A keeps the last mark stored, and Y the last square offset. In the Tunnel case, for example,
    // that is entry_square(list_common, 11).
    EXPECT_EQ(run.cpu.A, p.uses.back().mark);
    EXPECT_EQ(run.cpu.Y, entry_square(p.uses.back().list, p.uses.back().count - 1));
  }
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// The fall-through marking: the first 6 common entries with $6000, then all 14 second entries with
// $2000.
const std::vector<ListUse> default_marks = {{list_common, 6, 0x6000}, {list_second, 14, 0x2000}};

// As the cases show: mode $0102 acts like mode 2 but $0103 does not act like mode 3; with mode 2,
// level $F8 acts like level 8; zone bit 2 ($0004) wins even inside $182C; western ($0008 with
// level 1) is taken before warp ($0020), and belt ($1000) before tunnel ($0800).
INSTANTIATE_TEST_SUITE_P(
    Cases, Selector,
    ::testing::Values(
        SelectorCase{"Mode2Level8NoMarks", 0x0002, 0x0008, 0x0008, {}},
        SelectorCase{"Mode2LevelHighBitsIgnored", 0x0002, 0x00F8, 0x0000, {}},
        SelectorCase{"Mode2ByteWithHighByte", 0x0102, 0x0008, 0x0000, {}},
        SelectorCase{"Mode2OtherLevel", 0x0002, 0x0007, 0x0000, default_marks},
        SelectorCase{"ZoneBit2NoMarks", 0x0000, 0x0000, 0x0004, {}},
        SelectorCase{"ZoneBit2WinsOverZoneBits", 0x0000, 0x0000, 0x182C, {}},
        SelectorCase{"Western", 0x0000, 0x0001, 0x0008, {{list_western, 13, 0x4000}}},
        SelectorCase{"WesternBeforeWarp", 0x0000, 0x0001, 0x0028, {{list_western, 13, 0x4000}}},
        SelectorCase{"Warp", 0x0001, 0x0000, 0x0020, {{list_warp, 23, 0x4000}, {list_common, 12, 0x4000}}},
        SelectorCase{"Belt", 0x0000, 0x0000, 0x1000, {{list_belt, 20, 0x4000}}},
        SelectorCase{"BeltBeforeTunnel", 0x0000, 0x0000, 0x1800, {{list_belt, 20, 0x4000}}},
        SelectorCase{"Tunnel", 0x0000, 0x0000, 0x0800, {{list_tunnel, 25, 0x4000}, {list_common, 12, 0x4000}}},
        SelectorCase{"Mode3", 0x0003, 0x0000, 0x0000, {{list_common, 12, 0x4000}}},
        SelectorCase{"Mode3WithByteAfterIt", 0x0103, 0x0000, 0x0000, default_marks},
        SelectorCase{"OtherZoneBits", 0x0000, 0x0000, 0x8203, default_marks}),
    [](const ::testing::TestParamInfo<SelectorCase>& p) { return std::string(p.param.name); });

TEST_F(Reserved, ZoneVariantsAndTheMarkingEntryOnTheirOwn) {
  const struct {
    uint32_t pc24;
    std::vector<ListUse> uses;
  } cases[] = {{western_pc, {{list_western, 13, 0x4000}}},
               {warp_pc, {{list_warp, 23, 0x4000}, {list_common, 12, 0x4000}}},
               {belt_pc, {{list_belt, 20, 0x4000}}},
               {tunnel_pc, {{list_tunnel, 25, 0x4000}, {list_common, 12, 0x4000}}}};
  for (const auto& c : cases) {
    // Through the selector, mode 2, level 8 and zone bit 2 would mark nothing; entering each zone
    // routine directly still marks its lists.
    const GameCall call = reserve_call(c.pc24, 0x0002, 0x0008, 0x0004);  // inputs they do not read
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(same_outside_stack(expected_after(call, c.uses), run.wram)) << std::hex << c.pc24;
    EXPECT_TRUE(gm.differential(call));
  }
  // No marks at all: the lone RTL.
  const GameCall none = reserve_call(no_marks_pc, 0, 0, 0);
  const GameRun run = gm.run_body(none);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(same_outside_stack(none.wram.bytes(), run.wram));
  // The run is just the RTL, and 6 cycles is what a single RTL takes.
  EXPECT_EQ(run.cycles, 6u);
  EXPECT_TRUE(gm.differential(none));
  EXPECT_TRUE(gm.yield_at_every_block(none));
}

// The four planted words are the offsets $0000, $0044, $02DC and $001C. The squares preset to
// $6000 and $0050 must come back as plain $2000.
TEST_F(Reserved, MarkingStoresTheMarkWholeOverAnySquare) {
  // Walls, the exit and other marks are replaced, not combined.
  gm.plant(0xC6A000, {0x00, 0x00, 0x44, 0x00, 0xDC, 0x02, 0x1C, 0x00});
  GameCall call = reserve_call(set_mask_pc, 0, 0, 0);
  call.wram.w24(wram::reserve_list_ptr, 0xC6A000);
  call.wram.w16(wram::reserve_count, 4);
  call.wram.w16(wram::reserve_mark, 0x2000);
  call.wram.w16(wram::collision_map + 0x0044, 0x6000);
  call.wram.w16(wram::collision_map + 0x02DC, 0x0050);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (const uint16_t off : {0x0000, 0x0044, 0x02DC, 0x001C}) EXPECT_EQ(run.r16(wram::collision_map + off), 0x2000);
  // The pointer ends at $A000 + 2 × 4 entries = $A008.
  EXPECT_EQ(run.r16(wram::reserve_list_ptr), 0xA008);
  EXPECT_EQ(run.cpu.Y, 0x001C);
  EXPECT_EQ(run.cpu.A, 0x2000);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// List words are offsets as they stand: an offset past the map reaches
// whatever the bus maps there, the carry of $0916 + offset moving into the
// next bank; the list pointer itself stays in its bank.
TEST_F(Reserved, OffsetsFromTheListGoThroughTheBus) {
  // $0916 + $F9EA = $1:0300; $0916 + $76EA = $8000 (ROM: the write is lost).
  gm.plant(0xC6FFFC, {0xEA, 0xF9, 0xEA, 0x76});
  // The data bank sets where the carried store lands: bank $00 + 1 or bank $7E + 1.
  for (const uint8_t db : {0x00, 0x7E}) {
    GameCall call = reserve_call(set_mask_pc, 0, 0, 0);
    call.db = db;
    call.wram.w24(wram::reserve_list_ptr, 0xC6FFFC);
    call.wram.w16(wram::reserve_count, 2);
    call.wram.w16(wram::reserve_mark, 0x4000);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    const uint32_t carried = db == 0x00 ? 0x000300 : 0x7F0300;  // bank $01 mirrors the first 8 KiB
    EXPECT_EQ(run.r16(carried), 0x4000) << int(db);
    // The pointer wraps: $FFFC + 2 words = $10000, and only the low 16 bits move, while the bank
    // byte below stays $C6.
    EXPECT_EQ(run.r16(wram::reserve_list_ptr), 0x0000);  // wrapped within the bank
    EXPECT_EQ(run.r8(wram::reserve_list_ptr + 2), 0xC6);
    EXPECT_TRUE(gm.differential(call));
  }
}

// run_bounced starts on the interpreter; it must reach the same end state as the direct body run,
// and its first recompiled block must be the selector's.
TEST_F(Reserved, InterpretedCallBouncesIntoTheSelector) {
  const GameCall call = reserve_call(reserve_pc, 0x0000, 0x0000, 0x0800);
  const GameRun body = gm.run_body(call);
  const GameRun bounced = gm.run_bounced(call);
  ASSERT_TRUE(bounced.ok) << bounced.failure;
  EXPECT_EQ(GameMachine::compare(body, bounced), "");
  ASSERT_FALSE(bounced.blocks.empty());
  EXPECT_EQ(bounced.blocks.front().routine, "reserve_free_level_tiles_TK_M0X0");
}

}  // namespace
