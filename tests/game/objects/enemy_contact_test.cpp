// Enemy contact with players 1 and 2 (a rectangle centred on the enemy, on
// the pixel bytes), the enemy step that tests it with 12-pixel ranges and
// draws the enemy, and the crumble-sound object.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "game/wram.h"
#include "support/game_harness.h"
#include "sprites_support.h"

namespace {

constexpr uint32_t contact_pc = 0xC634FC;
constexpr uint32_t step_pc = 0xC6611B;
constexpr uint32_t crumble_pc = 0xC7724D;

constexpr uint16_t enemy = 0x1000;
constexpr uint16_t player1 = 0x0D40;
constexpr uint16_t player2 = 0x0D80;
constexpr uint16_t player3 = 0x0DC0;
constexpr uint16_t player4 = 0x0E00;

struct Player {
  uint8_t active;
  uint8_t x;
  uint8_t y;
};

GameCall contact_call(uint8_t ex, uint8_t ey, Player p1, Player p2, uint8_t y_range, uint8_t x_range) {
  GameCall call = game_call(contact_pc, 0, 0);
  call.x = enemy;
  call.y = 0x1234;
  GameWram& w = call.wram;
  w.w16(enemy + wram::obj_x_pixel, static_cast<uint16_t>(0x0100 | ex));  // the high bytes play no part
  w.w16(enemy + wram::obj_y_pixel, static_cast<uint16_t>(0x0100 | ey));
  const Player ps[] = {p1, p2, {1, ex, ey}, {1, ex, ey}};  // players 3 and 4 on the enemy
  const uint16_t records[] = {player1, player2, player3, player4};
  for (int i = 0; i < 4; ++i) {
    w.w8(records[i] + wram::player_active, ps[i].active);
    w.w16(records[i] + wram::obj_x_pixel, static_cast<uint16_t>(0x0200 | ps[i].x));
    w.w16(records[i] + wram::obj_y_pixel, static_cast<uint16_t>(0x0200 | ps[i].y));
    w.w8(records[i] + wram::player_hit_flag, 0);
  }
  w.w8(wram::contact_y_range, y_range);
  w.w8(wram::contact_x_range, x_range);
  return call;
}

struct ContactCase {
  const char* name;
  uint8_t ex, ey;
  Player p1, p2;
  uint8_t y_range, x_range;
  bool hit1, hit2;
};

void PrintTo(const ContactCase& c, std::ostream* os) { *os << c.name; }

class EnemyContact : public ::testing::TestWithParam<ContactCase> {
 protected:
  GameMachine gm;
};

TEST_P(EnemyContact, HitFlagsOfPlayersOneAndTwo) {
  const ContactCase& c = GetParam();
  const GameCall call = contact_call(c.ex, c.ey, c.p1, c.p2, c.y_range, c.x_range);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(player1 + wram::player_hit_flag), c.hit1 ? 1 : 0);
  EXPECT_EQ(run.r8(player2 + wram::player_hit_flag), c.hit2 ? 1 : 0);
  EXPECT_EQ(run.r8(player3 + wram::player_hit_flag), 0);  // never tested
  EXPECT_EQ(run.r8(player4 + wram::player_hit_flag), 0);
  EXPECT_EQ(run.cpu.X, enemy);
  EXPECT_EQ(run.cpu.Y, 0x0DC0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnemyContact,
    ::testing::Values(
        // |dx| = |dy| = $0B, both below $0C.
        ContactCase{"Inside", 0x40, 0x50, {1, 0x4B, 0x45}, {0, 0, 0}, 0x0C, 0x0C, true, false},
        // |dx| = $0C is not below $0C.
        ContactCase{"OnTheEdge", 0x40, 0x50, {1, 0x4C, 0x45}, {0, 0, 0}, 0x0C, 0x0C, false, false},
        ContactCase{"OnTheYEdge", 0x40, 0x50, {1, 0x40, 0x5C}, {0, 0, 0}, 0x0C, 0x0C, false, false},
        ContactCase{"BelowAndLeft", 0x40, 0x50, {1, 0x35, 0x5B}, {0, 0, 0}, 0x0C, 0x0C, true, false},
        // The bytes' own distance: $02 against $FE is $FC apart.
        ContactCase{"NoWrapAround", 0xFE, 0x50, {1, 0x02, 0x50}, {0, 0, 0}, 0x0C, 0x0C, false, false},
        ContactCase{"InactivePlayerOne", 0x40, 0x50, {0, 0x40, 0x50}, {1, 0x41, 0x4F}, 0x0C, 0x0C, false, true},
        ContactCase{"OnlyBit0Counts", 0x40, 0x50, {0xFE, 0x40, 0x50}, {3, 0x40, 0x50}, 0x0C, 0x0C, false, true},
        ContactCase{"BothPlayers", 0x80, 0x80, {1, 0x80, 0x80}, {1, 0x7F, 0x81}, 0x02, 0x02, true, true},
        ContactCase{"ZeroXRange", 0x40, 0x50, {1, 0x40, 0x50}, {1, 0x40, 0x50}, 0x0C, 0x00, false, false},
        ContactCase{"ZeroYRange", 0x40, 0x50, {1, 0x40, 0x50}, {1, 0x40, 0x50}, 0x00, 0x0C, false, false},
        ContactCase{"WideRanges", 0x00, 0x00, {1, 0xFE, 0x01}, {1, 0x80, 0x80}, 0xFF, 0xFF, true, true}),
    [](const ::testing::TestParamInfo<ContactCase>& p) { return std::string(p.param.name); });

// A set flag stays set: the test only ever sets it.
TEST(EnemyContactFlag, IsNeverCleared) {
  GameMachine gm;
  GameCall call = contact_call(0x40, 0x50, {1, 0x90, 0x90}, {1, 0x10, 0x10}, 0x0C, 0x0C);
  call.wram.w8(player1 + wram::player_hit_flag, 1);
  call.wram.w8(player2 + wram::player_hit_flag, 7);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r8(player1 + wram::player_hit_flag), 1);
  EXPECT_EQ(run.r8(player2 + wram::player_hit_flag), 7);
}

// Generated positions and ranges against the rule: hit when active and
// |dx| < x range and |dy| < y range on the pixel bytes.
TEST(EnemyContactRule, GeneratedPositions) {
  GameMachine gm;
  std::mt19937 rng(0x34FC);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  auto near = [&](uint8_t at) { return static_cast<uint8_t>(at + static_cast<int>(rng() % 41) - 20); };
  for (int round = 0; round < 64; ++round) {
    const uint8_t ex = byte();
    const uint8_t ey = byte();
    const Player p1{static_cast<uint8_t>(rng() % 4), near(ex), near(ey)};
    const Player p2{static_cast<uint8_t>(rng() % 4), near(ex), near(ey)};
    const uint8_t yr = static_cast<uint8_t>(rng() % 24);
    const uint8_t xr = static_cast<uint8_t>(rng() % 24);
    const GameRun run = gm.run_body(contact_call(ex, ey, p1, p2, yr, xr));
    ASSERT_TRUE(run.ok) << run.failure;
    auto hit = [&](const Player& p) {
      const int dx = p.x >= ex ? p.x - ex : ex - p.x;
      const int dy = p.y >= ey ? p.y - ey : ey - p.y;
      return (p.active & 1) && dx < xr && dy < yr;
    };
    EXPECT_EQ(run.r8(player1 + wram::player_hit_flag), hit(p1) ? 1 : 0) << "round " << round;
    EXPECT_EQ(run.r8(player2 + wram::player_hit_flag), hit(p2) ? 1 : 0) << "round " << round;
  }
}

// The enemy step: 12-pixel ranges, then the enemy drawn and animated
// through the draw list; the draw list's wrap forecast is its result.
class EnemyStep : public ::testing::Test {
 protected:
  void SetUp() override { sprites::plant_callees(gm); }
  GameMachine gm;
};

TEST_F(EnemyStep, TestsContactThenDrawsAnimated) {
  for (uint8_t last_step : {0, 1}) {
    GameCall call = contact_call(0x40, 0x50, {1, 0x4B, 0x45}, {1, 0x4C, 0x50}, 0x00, 0x00);
    call.pc24 = step_pc;
    call.m = 1;
    // A y word below the head entry's key: the enemy's entry goes behind it.
    call.wram.w16(enemy + wram::obj_y_pixel, 0x0050);
    sprites::prepare_draw_list(call.wram, 0x1E00, 0xFF, 0x1E40);
    call.wram.w8(enemy + wram::obj_anim_count, 3);
    call.wram.w8(enemy + wram::obj_anim_index, last_step ? 2 : 1);
    call.wram.w8(enemy + wram::obj_anim_timer, 1);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // The ranges were 12 (the call's were 0); the draw list then keeps its
    // flag word in $40.
    EXPECT_EQ(run.r16(wram::arg_words), 0x0000);
    EXPECT_EQ(run.r8(player1 + wram::player_hit_flag), 1);
    EXPECT_EQ(run.r8(player2 + wram::player_hit_flag), 0);  // |dx| = 12
    EXPECT_EQ(run.r16(0x1E00 + wram::draw_entry_next), 0x1E40);
    EXPECT_EQ(run.r16(0x1E40 + wram::draw_entry_object), enemy);
    EXPECT_EQ(run.r8(0x1E40 + wram::draw_entry_flag), 0x00);  // drawn and animated
    EXPECT_EQ(run.cpu.C, last_step);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.X, enemy);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// The crumble-sound object: handler $C7:7277, +$10 = 1, +$12 = word $40.
class CrumbleSound : public ::testing::Test {
 protected:
  void SetUp() override { sprites::plant_callees(gm); }

  static GameCall crumble_call(std::initializer_list<uint16_t> free) {
    GameCall call = game_call(crumble_pc, 0, 0);
    call.x = 0x0D00;
    call.wram.w16(wram::arg_words, 0x0090);
    sprites::prepare_pool(call.wram, {}, free);
    call.wram.fill(0x1040, 0x40, 0x66);
    return call;
  }
  GameMachine gm;
};

TEST_F(CrumbleSound, MadeWithTheArgument) {
  const GameCall call = crumble_call({0x1040});
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r24(0x1040 + wram::obj_handler), 0xC77277u);
  EXPECT_EQ(run.r16(0x1040 + wram::crumble_start), 0x0001);
  EXPECT_EQ(run.r16(0x1040 + wram::crumble_argument), 0x0090);
  EXPECT_EQ(run.r8(0x1040 + 0x14), 0x66);  // the rest is the slot's
  EXPECT_EQ(run.r8(wram::new_object_order), 0x80);
  EXPECT_EQ(run.cpu.C, 0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Y, 0x1040);
  EXPECT_EQ(run.cpu.X, 0x0D00);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(CrumbleSound, NoFreeSlot) {
  const GameCall call = crumble_call({});
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.C, 1);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Y, wram::overflow_slot);
  EXPECT_EQ(run.r16(wram::overflow_slot + wram::crumble_start), 0);
  EXPECT_EQ(run.r16(0x1040 + wram::crumble_start), 0x6666);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

}  // namespace
