// The y-sorted draw list: insertion order (largest y first, ties behind, the
// byte key against the whole y word), the entry's bytes, the wrap forecast in
// the carry, and a model of the list over generated insertions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "objects_support.h"

namespace {

constexpr uint32_t render_sprite_pc = 0xC6256D;
constexpr uint32_t render_animated_pc = 0xC62576;
constexpr uint16_t first_entry = 0x1400;  // the entry the list starts with
constexpr uint16_t entry_area = 0x1440;   // where draw_list_next_free starts
constexpr uint16_t object = 0x1000;

// A list holding one entry with key 255 (for object $0FC0), then calls for
// objects whose y words the test sets.
GameCall first_call(uint32_t pc, uint8_t m, uint16_t y) {
  GameCall call = game_call(pc, m, 0);
  call.x = object;
  call.a = 0x7777;
  call.y = 0x8888;
  call.wram.w16(wram::draw_list, first_entry);
  call.wram.w16(first_entry + wram::draw_entry_next, 0xFFFF);
  call.wram.w16(first_entry + wram::draw_entry_object, 0x0FC0);
  call.wram.w8(first_entry + wram::draw_entry_key, 0xFF);
  call.wram.w8(first_entry + wram::draw_entry_flag, 0x00);
  call.wram.w16(wram::draw_list_next_free, entry_area);
  call.wram.w16(object + wram::obj_y_pixel, y);
  call.wram.w8(object + wram::obj_anim_count, 3);
  call.wram.w8(object + wram::obj_anim_index, 0);
  call.wram.w8(object + wram::obj_anim_timer, 2);
  return call;
}

GameCall next_call(const GameRun& after, uint32_t pc, uint8_t m, uint16_t obj, uint16_t y) {
  GameCall call = call_after(after, pc, m, 0);
  call.x = obj;
  call.wram.w16(obj + wram::obj_y_pixel, y);
  return call;
}

// The entries in list order from the head, and their keys (read in bank
// $7E, which holds them through a data bank $00 or $7E alike).
std::vector<uint16_t> entries_of(const GameRun& run) {
  std::vector<uint16_t> out;
  uint16_t at = run_r16(run, wram::draw_list);
  for (int i = 0; i < 200 && at != 0xFFFF; ++i) {
    out.push_back(at);
    at = run_r16(run, 0x7E0000u | static_cast<uint16_t>(at + wram::draw_entry_next));
  }
  return out;
}

std::vector<uint8_t> keys_of(const GameRun& run) {
  std::vector<uint8_t> out;
  for (uint16_t e : entries_of(run)) out.push_back(run_r8(run, 0x7E0000u | static_cast<uint16_t>(e + wram::draw_entry_key)));
  return out;
}

class DrawList : public ::testing::Test {
 protected:
  GameRun body(const GameCall& call) {
    GameRun run = gm.run_body(call);
    EXPECT_TRUE(run.ok) << run.failure;
    return run;
  }
  GameMachine gm;
};

TEST_F(DrawList, LargestYFirst) {
  GameRun run = body(first_call(render_animated_pc, 0, 100));
  run = body(next_call(run, render_animated_pc, 0, 0x1040, 50));
  run = body(next_call(run, render_sprite_pc, 1, 0x1080, 70));
  EXPECT_EQ(keys_of(run), (std::vector<uint8_t>{255, 100, 70, 50}));
  EXPECT_EQ(entries_of(run), (std::vector<uint16_t>{first_entry, 0x1440, 0x14C0, 0x1480}));
  EXPECT_EQ(run_r16(run, wram::draw_list_next_free), 0x14C0 + 0x40);
}

TEST_F(DrawList, TheEntryHoldsLinkObjectKeyAndFlag) {
  struct Variant {
    uint32_t pc;
    uint8_t m;
    uint8_t flag;
  };
  for (const Variant& v : {Variant{render_sprite_pc, 0, 0xFF}, Variant{render_sprite_pc, 1, 0xFF},
                           Variant{render_animated_pc, 0, 0x00}, Variant{render_animated_pc, 1, 0x00}}) {
    SCOPED_TRACE(testing::Message() << std::hex << v.pc << " M" << int{v.m});
    GameCall call = first_call(v.pc, v.m, 0x0064);
    call.wram.w8(entry_area + 5, 0x5A);  // overwritten by the flag
    const GameRun run = body(call);
    EXPECT_EQ(run_r16(run, entry_area + 0), 0xFFFF);  // after the key-255 entry: the last
    EXPECT_EQ(run_r16(run, entry_area + 2), object);
    EXPECT_EQ(run_r8(run, entry_area + 4), 0x64);
    EXPECT_EQ(run_r8(run, entry_area + 5), v.flag);
    EXPECT_EQ(run_r16(run, first_entry), entry_area);
    EXPECT_EQ(run_r16(run, wram::arg_words), v.flag);
    EXPECT_EQ(run_r16(run, wram::draw_link_ptr), first_entry);
    EXPECT_EQ(run.cpu.Y, entry_area);
    EXPECT_EQ(run.cpu.X, object);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.C, 0);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

struct PlaceCase {
  const char* name;
  uint16_t y;                         // the new object's y word
  std::vector<uint16_t> order;        // entries after the insertion
  uint16_t link;                      // the new entry's link
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class DrawListPlace : public DrawList, public ::testing::WithParamInterface<PlaceCase> {};

// A list 255 ($1400), 100 ($1440), 70 ($1480); the new entry goes at $14C0.
TEST_P(DrawListPlace, GoesAfterEveryKeyNotBelowItsY) {
  const PlaceCase& c = GetParam();
  GameRun run = body(first_call(render_animated_pc, 0, 100));
  run = body(next_call(run, render_animated_pc, 0, 0x1040, 70));
  const GameCall call = next_call(run, render_sprite_pc, 0, 0x1080, c.y);
  run = body(call);
  EXPECT_EQ(entries_of(run), c.order);
  EXPECT_EQ(run_r16(run, 0x14C0), c.link);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawListPlace,
    ::testing::Values(PlaceCase{"EqualGoesBehind", 100, {0x1400, 0x1440, 0x14C0, 0x1480}, 0x1480},
                      PlaceCase{"Between", 99, {0x1400, 0x1440, 0x14C0, 0x1480}, 0x1480},
                      PlaceCase{"YZeroGoesLast", 0, {0x1400, 0x1440, 0x1480, 0x14C0}, 0xFFFF},
                      PlaceCase{"YWordAbove255GoesFirst", 0x0105, {0x14C0, 0x1400, 0x1440, 0x1480}, 0x1400},
                      PlaceCase{"Y255GoesBehind255", 255, {0x1400, 0x14C0, 0x1440, 0x1480}, 0x1440}),
    [](const ::testing::TestParamInfo<PlaceCase>& p) { return std::string(p.param.name); });

TEST_F(DrawList, TwoCallsForOneObjectMakeTwoEntries) {
  GameRun run = body(first_call(render_sprite_pc, 0, 80));
  run = body(next_call(run, render_sprite_pc, 0, object, 80));
  EXPECT_EQ(entries_of(run), (std::vector<uint16_t>{first_entry, 0x1440, 0x1480}));
  EXPECT_EQ(run_r16(run, 0x1442), object);
  EXPECT_EQ(run_r16(run, 0x1482), object);
}

// The carry: set when the frame timer is 1 and frame index + 1 reaches the
// frame count (the next animation step wraps).
struct ForecastCase {
  uint8_t timer, index, count;
  bool carry;
};

std::string forecast_name(const ForecastCase& c) {
  return "Timer" + std::to_string(c.timer) + "Index" + std::to_string(c.index) + "Count" + std::to_string(c.count);
}
void PrintTo(const ForecastCase& c, std::ostream* os) { *os << forecast_name(c); }

class DrawListForecast : public DrawList, public ::testing::WithParamInterface<ForecastCase> {};

TEST_P(DrawListForecast, CarryForetellsTheWrap) {
  const ForecastCase& c = GetParam();
  GameCall call = first_call(render_animated_pc, 1, 30);
  call.wram.w8(object + wram::obj_anim_timer, c.timer);
  call.wram.w8(object + wram::obj_anim_index, c.index);
  call.wram.w8(object + wram::obj_anim_count, c.count);
  call.carry = c.carry ? 0 : 1;
  const GameRun run = body(call);
  EXPECT_EQ(run.cpu.C != 0, c.carry);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawListForecast,
                         ::testing::Values(ForecastCase{1, 2, 3, true}, ForecastCase{1, 0, 3, false},
                                           ForecastCase{0, 2, 3, false}, ForecastCase{2, 2, 3, false},
                                           ForecastCase{1, 3, 3, true}, ForecastCase{1, 0xFF, 0, true},
                                           ForecastCase{1, 0, 0, true}, ForecastCase{1, 0, 1, true}),
                         [](const ::testing::TestParamInfo<ForecastCase>& p) { return forecast_name(p.param); });

// Generated insertions (y words mostly below $100, some above, flags of both
// kinds, widths of both kinds) against a model of the walk, with the list's
// entries in the whole of bank $7E through DB = $7E.
TEST_F(DrawList, GeneratedInsertionsFollowTheModel) {
  std::mt19937 rng(7111);
  struct Entry {
    uint16_t addr;
    uint8_t key;
  };
  GameCall call = first_call(render_animated_pc, 0, 0);
  call.db = 0x7E;
  call.wram.w16(wram::draw_list_next_free, 0x4000);
  GameRun run;
  std::vector<Entry> model = {{first_entry, 255}};
  uint16_t next_free = 0x4000;
  for (int n = 0; n < 60; ++n) {
    SCOPED_TRACE(n);
    const uint16_t obj = static_cast<uint16_t>(0x0FC0 + 0x40 * (rng() % 50));
    const uint16_t y = rng() % 6 == 0 ? static_cast<uint16_t>(rng() & 0x01FF) : static_cast<uint16_t>(rng() % 256);
    const bool animated = rng() % 2 == 0;
    const uint8_t m = static_cast<uint8_t>(rng() % 2);
    GameCall c = n == 0 ? call : call_after(run, animated ? render_animated_pc : render_sprite_pc, m, 0);
    c.pc24 = animated ? render_animated_pc : render_sprite_pc;
    c.m = m;
    c.db = 0x7E;
    c.x = obj;
    c.wram.w16(obj + wram::obj_y_pixel, y);
    run = body(c);
    // The model's walk: after every entry whose key is not below y.
    size_t at = 0;
    while (at < model.size() && !(model[at].key < y)) ++at;
    model.insert(model.begin() + static_cast<long>(at), Entry{next_free, static_cast<uint8_t>(y)});
    next_free = static_cast<uint16_t>(next_free + 0x40);
    std::vector<uint16_t> expected;
    for (const Entry& e : model) expected.push_back(e.addr);
    ASSERT_EQ(entries_of(run), expected);
    EXPECT_EQ(run_r8(run, 0x7E0000u + run.cpu.Y + 5u), animated ? 0x00 : 0xFF);
    EXPECT_EQ(run_r16(run, 0x7E0000u + run.cpu.Y + 2u), obj);
    if (n % 10 == 0) {
      EXPECT_TRUE(gm.differential(c));
    }
  }
}

}  // namespace
