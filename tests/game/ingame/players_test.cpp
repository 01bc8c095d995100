// The players at a new game and joining in: the new-game fields of the four
// records, the zone-value clear, the game-mode-2 join check with its lives
// from the cartridge's table (a 0 there gives the joiner $FF lives), and the
// game-mode-3 bring-in.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "game/wram.h"
#include "ingame_support.h"

namespace {

using namespace ingame;

// The join lives table the tests plant, by the partner's lives 0-10: t.
const std::vector<uint8_t> join_lives = {0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05, 0x00};

// Fixture for every test here, including the JoinCheck suite that derives from it; gtest builds a
// fresh fixture per test, so a test that re-plants the join lives table changes only its own
// machine.
class Players : public ::testing::Test {
 protected:
  // Plants the HUD tables, with the join lives table above, before any call runs, so every model
  // that reads join_lives or tile_at sees the same bytes as the machine.
  void SetUp() override { plant_hud_tables(gm, join_lives); }
  GameMachine gm;
};

// Every byte of the player and aux records distinct, so that a write shows.
void fill_records(GameWram& w) {
  // Covers $200 bytes from player_records; a*7+3 steps by 7 per address, so neighbouring bytes
  // always differ and a write of 0, $FF or a copied value rarely matches the byte it replaces.
  for (uint32_t a = wram::player_records; a < wram::player_records + 0x200; ++a)
    w.w8(a, static_cast<uint8_t>(a * 7 + 3));
}

// ---- new game ----

TEST_F(Players, NewGameFields) {
  // Enters the new-game routine with the records filled, so each field the routine writes shows
  // against the pattern.
  GameCall call = game_call(new_game_players_pc, 1, 0);
  // A marker value for X, so the exit check can show the routine hands X back as it found it.
  call.x = 0x2468;
  fill_records(call.wram);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // The expected image starts as the prepared RAM and takes only the field writes below, so any
  // other byte the routine touches fails the comparison.
  GameWram w = call.wram;
  // The byte each record ends with at +$1F, in record order 0-3.
  const uint8_t saved_attr[] = {0x00, 0x02, 0x0A, 0x08};
  for (int p = 0; p < 4; ++p) {
    const uint32_t r = player_record(p);
    w.w8(r + 0x06, 0);
    // +$07 is cleared only in the first two records; the last two keep their pattern byte there.
    if (p < 2) w.w8(r + 0x07, 0);
    // +$05 takes the record's own index, 0-3.
    w.w8(r + 0x05, static_cast<uint8_t>(p));
    w.w8(r + 0x0E, 0x20);
    w.w8(r + 0x1F, saved_attr[p]);
    // Only the first two records get their +$1A/+$1C words cleared and their aux words set;
    // records 2 and 3 keep the pattern.
    if (p < 2) {
      w.w16(r + 0x1A, 0);
      w.w16(r + 0x1C, 0);
      w.w16(aux_record(p) + 0x1A, 0x0000);
      w.w16(aux_record(p) + 0x1C, 0x5000);
    }
    // The 13 bytes +$30..+$3C are the zone values that the zone clear zeroes in every record.
    for (uint32_t f = 0x30; f <= 0x3C; ++f) w.w8(r + f, 0);
  }
  const std::vector<uint8_t>& expect = w.bytes();
  // Compares all work RAM below $2000 except page $100-$1FF, left out as stack space that the
  // nested calls write.
  for (uint32_t a = 0; a < 0x2000; ++a) {
    if (a >= 0x100 && a < 0x200) continue;
    EXPECT_EQ(run.wram[a], expect[a]) << std::hex << "$" << a;
  }
  // Lives and active flags as they were.
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(run.r8(player_record(p) + 0x3D), call.wram.r8(player_record(p) + 0x3D));
    EXPECT_EQ(run.r8(player_record(p) + 0x04), call.wram.r8(player_record(p) + 0x04));
  }
  // X back to its entry marker, M left clear and S balanced: the calls inside push and pull in
  // matching pairs.
  EXPECT_EQ(run.cpu.X, 0x2468);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.S, call.s);
  // The zone-value clear in the width of each call: 16-bit for players 1
  // and 2, 8-bit for 3 and 4.
  std::vector<std::string> clears;
  // rfind(prefix, 0) == 0 is a prefix test, so every width variant of the zone clear is kept, in
  // the order entered.
  for (const std::string& r : routines_entered(run))
    if (r.rfind("sub_C4774A", 0) == 0) clears.push_back(r);
  EXPECT_EQ(clears, (std::vector<std::string>{"sub_C4774A_TK_M0X0", "sub_C4774A_TK_M0X0", "sub_C4774A_TK_M1X0",
                                              "sub_C4774A_TK_M1X0"}));
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Runs the zone clear alone with M 0 and then 1, pointing X at record index 2, whose area and more
// is filled with $CC so any overrun shows.
TEST_F(Players, ZoneValueClearBothWidths) {
  for (const uint8_t m : {0, 1}) {
    GameCall call = game_call(zone_clear_pc, m, 0);
    call.x = static_cast<uint16_t>(player_record(2));
    call.wram.fill(player_record(2), 0x140, 0xCC);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // Checks one byte either side of the cleared range: +$2F and +$3E must keep $CC.
    for (uint32_t f = 0x2F; f <= 0x3E; ++f)
      EXPECT_EQ(run.r8(player_record(2) + f), f >= 0x30 && f <= 0x3C ? 0 : 0xCC) << std::hex << f;
    // 13 = $3C - $30 + 1: exactly the zone bytes change, in either width.
    EXPECT_EQ(changed_outside_stack(call, run).size(), 13u);
    // M ends 0 whether it entered 0 or 1.
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.X, call.x);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// ---- the join check, game mode 2 ----

struct Join {
  // Defaults make record 0 the candidate (active $00) and record 1 the partner (active $FF, 5
  // lives) in game mode 2 with one player in play.
  uint8_t mode = 2;
  uint8_t in_play = 1;
  std::array<uint8_t, 2> active{0x00, 0xFF};
  std::array<uint8_t, 2> number{0, 1};
  std::array<uint8_t, 2> lives{0, 5};
  std::array<uint16_t, 2> pad{0, 0};  // +$22 word of each record
};

// X points at scene_record and A and Y hold markers; the records get the fill pattern, then the
// Join's fields are written into the first two records over it.
GameCall join_call(const Join& j) {
  GameCall call = game_call(join_check_pc, 1, 0);
  call.x = static_cast<uint16_t>(wram::scene_record);
  call.a = 0x9911;
  call.y = 0x5555;
  fill_records(call.wram);
  call.wram.w8(wram::game_mode, j.mode);
  call.wram.w8(wram::players_in_play, j.in_play);
  call.wram.w8(wram::players_in_play + 1, 0x30);  // raised as a word with players_in_play
  for (int p = 0; p < 2; ++p) {
    const uint32_t r = player_record(p);
    call.wram.w8(r + wram::player_active, j.active[static_cast<size_t>(p)]);
    call.wram.w8(r + wram::player_number, j.number[static_cast<size_t>(p)]);
    call.wram.w8(r + wram::player_lives, j.lives[static_cast<size_t>(p)]);
    call.wram.w16(r + wram::player_pad, j.pad[static_cast<size_t>(p)]);
  }
  // Distinct bytes $E0-$F7 in the joypad area, so a Start join's pad writes show and every other
  // pad cell must stay.
  for (uint32_t i = 0; i < 24; ++i) call.wram.w8(wram::joypad_block + i, static_cast<uint8_t>(0xE0 + i));
  // Only the first $100 bytes of the BG3 buffer are prepared; the label and digits the join draws
  // must change $33 bytes there.
  call.wram.fill(wram::bg3_tilemap_buffer, 0x100, 0x33);
  return call;
}

// The join's effects by the rules, on a copy of the prepared work RAM.
GameWram model_join(const GameCall& call, const Join& j, bool by_start) {
  // Worked default: active {$00,$FF} gives cand 0, part 1; L = 5, t = join_lives[5] = 3; the
  // partner keeps 5-3 = 2 and the joiner gets 3-1 = 2.
  GameWram w = call.wram;
  const int cand = j.active[0] == 0 ? 0 : 1;
  const int part = 1 - cand;
  const uint32_t c = player_record(cand);
  const uint32_t pr = player_record(part);
  const uint8_t l = j.lives[static_cast<size_t>(part)];
  const uint8_t t = join_lives[l];
  // Start alone ($1000) takes the pad writes; a face button with Start ($9000) joins without them,
  // so by_start is false there.
  if (by_start) {
    w.w8(wram::joypad_second + 1 + 2 * static_cast<uint32_t>(cand), 0x10);
    w.w16(wram::joypad_pressed + 2 * static_cast<uint32_t>(cand), 0);
  }
  // Both counts are stored as bytes: for L = 10, t = 0, the partner keeps 10 and the joiner's 0-1
  // wraps to $FF.
  w.w8(pr + 0x3D, static_cast<uint8_t>(l - t));
  w.w8(c + 0x3D, static_cast<uint8_t>(t - 1));
  w.w8(c + 0x04, 0xFF);
  w.w16(c + 0x1A, 0);
  w.w16(c + 0x1C, 0);
  w.w16(aux_record(cand) + 0x1C, 0x5000);
  w.w16(aux_record(cand) + 0x1A, 0);
  // The label, then both lives digits (the candidate's over the label's
  // first tile of both rows).
  const uint16_t place = place_of(j.number[static_cast<size_t>(cand)]);
  // Eleven tile words per row; the lower row is $40 bytes, 32 tile words, below the upper.
  for (uint32_t i = 0; i < 11; ++i) {
    w.w16(wram::bg3_tilemap_buffer + place + 2 * i, tile_at(join_label_upper + 2 * i));
    w.w16(wram::bg3_tilemap_buffer + place + 0x40 + 2 * i, tile_at(join_label_lower + 2 * i));
  }
  // The digit word is read at hud_digit_tiles + 2*lives; its lower half is the same tile plus $10,
  // drawn one row down.
  auto digit = [&](uint8_t number, uint8_t lives) {
    const uint16_t tile = tile_at(hud_digit_tiles + 2u * lives);
    w.w16(wram::bg3_tilemap_buffer + place_of(number), tile);
    w.w16(wram::bg3_tilemap_buffer + place_of(number) + 0x40, static_cast<uint16_t>(tile + 0x10));
  };
  // After the label, so the candidate's digit, drawn last at place itself, replaces the label's
  // first tile in both rows.
  digit(j.number[static_cast<size_t>(part)], static_cast<uint8_t>(l - t));
  digit(j.number[static_cast<size_t>(cand)], static_cast<uint8_t>(t - 1));
  // The candidate's first three bytes take init_player_handler as a 24-bit value and +$07 is
  // cleared.
  w.w24(c + 0x00, init_player_handler);
  w.w8(c + 0x07, 0);
  // Raised as a 16-bit word, so the byte above players_in_play is part of the sum: $3001 from
  // join_call becomes $3002.
  w.w16(wram::players_in_play, static_cast<uint16_t>(w.r16(wram::players_in_play) + 1));
  // Scratch: dp $40 ends 0 after the copies; far_ptr_50 past the lower row.
  w.w16(wram::arg_words, 0);
  w.w24(wram::far_ptr_50, join_label_lower + 22);
  return w;
}

::testing::AssertionResult same_outside_stack(const GameWram& expect, const GameRun& run) {
  // Same range as the new-game check, but stops at the first differing byte and reports its
  // address and both values.
  for (uint32_t a = 0; a < 0x2000; ++a) {
    if (a >= 0x100 && a < 0x200) continue;
    if (expect.bytes()[a] != run.wram[a])
      return ::testing::AssertionFailure() << std::hex << "work RAM $" << a << ": expected $"
                                           << int(expect.bytes()[a]) << ", got $" << int(run.wram[a]);
  }
  return ::testing::AssertionSuccess();
}

// joins picks between the model's effects and no change at all; by_start adds the Start-only pad
// writes to the model.
struct JoinCase {
  const char* name;
  Join join;
  bool joins;
  bool by_start;
};

// gtest finds this PrintTo by argument-dependent lookup, so failures name the case instead of
// dumping its bytes.
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

// Puts the pad word on the candidate and gives it 0 lives, activating only the partner.
Join join_with(uint16_t pad, int candidate = 0, uint8_t partner_lives = 5) {
  Join j;
  j.active = candidate == 0 ? std::array<uint8_t, 2>{0x00, 0xFF} : std::array<uint8_t, 2>{0xFF, 0x00};
  j.pad[static_cast<size_t>(candidate)] = pad;
  j.pad[static_cast<size_t>(1 - candidate)] = 0xFFFF;  // the partner's buttons do not count
  j.lives[static_cast<size_t>(1 - candidate)] = partner_lives;
  j.lives[static_cast<size_t>(candidate)] = 0;
  return j;
}

// These take the Join by value and return the changed copy, so they chain over join_with in the
// case list.
Join with_in_play(Join j, uint8_t n) {
  j.in_play = n;
  return j;
}

Join with_mode(Join j, uint8_t mode) {
  j.mode = mode;
  return j;
}

Join with_numbers(Join j, uint8_t a, uint8_t b) {
  j.number = {a, b};
  return j;
}

class JoinCheck : public Players, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinCheck, Rules) {
  const JoinCase& c = GetParam();
  const GameCall call = join_call(c.join);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // A join must match the model byte for byte and leave M 0; a refusal must change nothing outside
  // the stack and leave M 1.
  if (c.joins) {
    EXPECT_TRUE(same_outside_stack(model_join(call, c.join, c.by_start), run));
    EXPECT_EQ(run.cpu.M, 0);
  } else {
    EXPECT_TRUE(changed_outside_stack(call, run).empty());
    EXPECT_EQ(run.cpu.M, 1);
  }
  // X ends at scene_record on both paths.
  EXPECT_EQ(run.cpu.X, wram::scene_record);
  EXPECT_EQ(run.cpu.S, call.s);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// $8000, $4000, $0080 and $0040 each join, and Start ($1000) joins alone; Select $2000, $0030,
// $0F00 and $0F0F do not. The with_numbers cases show the label following the candidate's player
// number.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinCheck,
    ::testing::Values(
        JoinCase{"Player1JoinsByB", join_with(0x8000), true, false},
        JoinCase{"Player1JoinsByY", join_with(0x4000), true, false},
        JoinCase{"Player1JoinsByA", join_with(0x0080), true, false},
        JoinCase{"Player1JoinsByX", join_with(0x0040), true, false},
        JoinCase{"Player2JoinsByB", join_with(0x8000, 1), true, false},
        JoinCase{"Player1JoinsByStart", join_with(0x1000), true, true},
        JoinCase{"Player2JoinsByStart", join_with(0x1000, 1), true, true},
        JoinCase{"FaceButtonWithStartLeavesThePadCells", join_with(0x9000), true, false},
        JoinCase{"SelectDoesNotJoin", join_with(0x2000), false, false},
        JoinCase{"LAndRDoNotJoin", join_with(0x0030), false, false},
        JoinCase{"DirectionsDoNotJoin", join_with(0x0F00), false, false},
        JoinCase{"LowNibblesDoNotJoin", join_with(0x0F0F), false, false},
        JoinCase{"PartnerWithoutLives", join_with(0x8000, 0, 0), false, false},
        JoinCase{"NobodyInPlay", with_in_play(join_with(0x8000), 0), false, false},
        JoinCase{"TwoInPlay", with_in_play(join_with(0x8000), 2), false, false},
        JoinCase{"GameMode0", with_mode(join_with(0x8000), 0), false, false},
        JoinCase{"GameMode1", with_mode(join_with(0x8000), 1), false, false},
        JoinCase{"GameMode4", with_mode(join_with(0x8000), 4), false, false},
        JoinCase{"GameMode82", with_mode(join_with(0x8000), 0x82), false, false},
        JoinCase{"CandidatePlayerNumber3DrawsOnTheRight", with_numbers(join_with(0x8000, 1), 0, 3), true, false},
        JoinCase{"CandidateNumber0AsRecord2", with_numbers(join_with(0x4000, 1), 1, 0), true, false},
        JoinCase{"PartnerLives1", join_with(0x8000, 0, 1), true, false},
        JoinCase{"PartnerLives9", join_with(0x0080, 1, 9), true, false},
        // The table gives 0 for 10 lives: the joiner gets $FF, the partner
        // keeps all 10, and the joiner's digit reads past the ten digits.
        JoinCase{"TableZeroGivesFFLives", join_with(0x8000, 0, 10), true, false}),
    [](const ::testing::TestParamInfo<JoinCase>& p) { return std::string(p.param.name); });

// Worked value: L = 7 gives t = join_lives[7] = 4, so the partner keeps 3 and the joiner gets 3.
TEST_F(Players, JoinLivesByPartnerLives) {
  // Over the partner's lives 1-10: the partner keeps L - t, the joiner gets
  // t - 1, as bytes (t = 0 for L = 10: $FF lives).
  for (uint8_t l = 1; l <= 10; ++l) {
    const GameRun run = gm.run_body(join_call(join_with(0x8000, 1, l)));
    ASSERT_TRUE(run.ok) << run.failure;
    const uint8_t t = join_lives[l];
    EXPECT_EQ(run.r8(player_record(0) + 0x3D), static_cast<uint8_t>(l - t)) << int(l);
    EXPECT_EQ(run.r8(player_record(1) + 0x3D), static_cast<uint8_t>(t - 1)) << int(l);
  }
  // L = 10 again alone, to check the wrapped $FF count and the digit word drawn for it.
  const GameRun run = gm.run_body(join_call(join_with(0x8000, 1, 10)));
  EXPECT_EQ(run.r8(player_record(1) + 0x3D), 0xFF);
  EXPECT_EQ(run.r16(0x087E), tile_at(hud_digit_tiles + 2 * 0xFF));  // through the bus past the table
}

TEST_F(Players, JoinLivesOverEveryPartnerLivesCount) {
  // Generated tables: the partner's lives index the byte at $C4:67E3 + L
  // through the bus, past the table's eleven bytes into the bring-in's code behind it;
  // the partner keeps L - t and the joiner gets t - 1, as bytes, and both
  // digits are drawn from the digit words those counts index.
  uint32_t seed = 0x2468ACE1;
  // Each round fills 11 table bytes from a linear congruential step, taking bits 16-23 of the
  // state; the seed carries over, so round 1 gets a different table.
  for (int round = 0; round < 2; ++round) {
    std::vector<uint8_t> table(11);
    for (uint8_t& b : table) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    if (round == 0) table[3] = 0;  // a 0 in the table: the joiner gets $FF lives
    gm.plant(join_lives_table, table);
    // L runs 1-255; past the eleven planted bytes, t comes from image_byte, and a negative result
    // means no known byte, so that count is skipped.
    for (unsigned l = 1; l < 0x100; ++l) {
      const int behind = image_byte(join_lives_table + l);
      if (l >= table.size() && behind < 0) continue;  // between the sources: no known byte
      const uint8_t t = l < table.size() ? table[l] : static_cast<uint8_t>(behind);
      // The candidate alternates with L's low bit: odd L has record 1 joining, even L record 0,
      // both by Y ($4000).
      const GameRun run = gm.run_body(join_call(join_with(0x4000, static_cast<int>(l & 1), static_cast<uint8_t>(l))));
      ASSERT_TRUE(run.ok) << run.failure;
      const int cand = static_cast<int>(l & 1);
      const uint8_t kept = static_cast<uint8_t>(l - t);
      const uint8_t given = static_cast<uint8_t>(t - 1);
      SCOPED_TRACE("round " + std::to_string(round) + " lives " + std::to_string(l));
      ASSERT_EQ(run.r8(player_record(1 - cand) + 0x3D), kept);
      ASSERT_EQ(run.r8(player_record(cand) + 0x3D), given);
      // place_of takes record indices here, because the default Join numbers records 0 and 1 as
      // players 0 and 1.
      ASSERT_EQ(run.r16(wram::bg3_tilemap_buffer + place_of(static_cast<uint8_t>(1 - cand))),
                tile_at(hud_digit_tiles + 2u * kept));
      ASSERT_EQ(run.r16(wram::bg3_tilemap_buffer + place_of(static_cast<uint8_t>(cand))),
                tile_at(hud_digit_tiles + 2u * given));
    }
  }
}

// With the byte above players_in_play preset to $12 and one in play, the word must read $1202
// after the join.
TEST_F(Players, JoinRaisesPlayersInPlayAsAWord) {
  Join j = join_with(0x8000);
  GameCall call = join_call(j);
  call.wram.w8(wram::players_in_play + 1, 0x12);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::players_in_play), 0x1202);
  // A second check in the same state: two in play now, no second join.
  const GameCall again = next_frame(call, run);
  const GameRun second = gm.run_body(again);
  ASSERT_TRUE(second.ok) << second.failure;
  EXPECT_TRUE(changed_outside_stack(again, second).empty());
}

// ---- the bring-in, game mode 3 ----

struct BringIn {
  // Entry modes are written by record slot but read by player number; pads are read by player
  // number too.
  std::array<uint8_t, 4> modes{0, 0, 0, 0};
  std::array<uint8_t, 4> numbers{0, 1, 2, 3};
  std::array<uint16_t, 4> pads{0, 0, 0, 0};  // second joypad_block array, by player number
};

// Game mode 3 with one in play, enemies_left 4 and stage_start_players 1; the other two pad arrays
// hold $FFFF, so a bring-in driven by them would miss the model.
GameCall bring_in_call(const BringIn& b, uint8_t m = 1, uint32_t pc24 = bring_in_pc) {
  GameCall call = game_call(pc24, m, 0);
  call.x = static_cast<uint16_t>(wram::scene_record);
  fill_records(call.wram);
  call.wram.w8(wram::game_mode, 3);
  call.wram.w8(wram::players_in_play, 1);
  call.wram.w8(wram::enemies_left, 4);
  call.wram.w8(wram::stage_start_players, 1);
  for (int p = 0; p < 4; ++p) {
    call.wram.w8(player_record(p) + wram::player_number, b.numbers[static_cast<size_t>(p)]);
    call.wram.w8(wram::player_entry_modes + static_cast<uint32_t>(p), b.modes[static_cast<size_t>(p)]);
    call.wram.w16(wram::joypad_second + 2 * static_cast<uint32_t>(p), b.pads[static_cast<size_t>(p)]);
    call.wram.w16(wram::joypad_block + 2 * static_cast<uint32_t>(p), 0xFFFF);    // the first array is not read
    call.wram.w16(wram::joypad_pressed + 2 * static_cast<uint32_t>(p), 0xFFFF);  // nor the third
  }
  call.wram.fill(wram::bg3_tilemap_buffer, 0x100, 0x44);
  return call;
}

// Per record in order: the pad word at the record's player number must have a $C0C0 bit; the
// offset word is written before the entry-mode test, and only a mode with bit 1 brings the player
// in.
GameWram model_bring_in(const GameCall& call, const BringIn& b) {
  GameWram w = call.wram;
  for (int p = 0; p < 4; ++p) {
    const uint32_t r = player_record(p);
    const uint8_t n = b.numbers[static_cast<size_t>(p)];
    if ((w.r16(wram::joypad_second + 2u * n) & 0xC0C0) == 0) continue;
    // $02 + $10*n for numbers 0-2; any number from 3 up takes $32.
    const uint8_t o = n == 0 ? 0x02 : n == 1 ? 0x12 : n == 2 ? 0x22 : 0x32;
    w.w16(wram::arg_words, o);
    // Bit 1 ($02) decides: modes 2, 3, 6 and $FF qualify, 0 and 1 do not.
    if ((w.r8(wram::player_entry_modes + n) & 0x02) == 0) continue;
    // Clearing the mode by player number keeps a later record with the same number out, as
    // SharedNumberComesInOnce checks.
    w.w8(wram::player_entry_modes + n, 0);
    // A 2x2 icon: t and t+1 on top, t+$10 and t+$11 one row ($40 bytes) below.
    const uint16_t t = tile_at(hud_icon_tiles + 2u * n);
    w.w16(wram::bg3_tilemap_buffer + o, t);
    w.w16(wram::bg3_tilemap_buffer + o + 2, static_cast<uint16_t>(t + 1));
    w.w16(wram::bg3_tilemap_buffer + o + 0x40, static_cast<uint16_t>(t + 0x10));
    w.w16(wram::bg3_tilemap_buffer + o + 0x42, static_cast<uint16_t>(t + 0x11));
    w.w24(r, init_player_handler);
    w.w8(r + 0x04, 0xFF);
    w.w8(wram::players_in_play, static_cast<uint8_t>(w.r8(wram::players_in_play) + 1));
    w.w8(wram::enemies_left, static_cast<uint8_t>(w.r8(wram::enemies_left) + 1));
    w.w8(wram::stage_start_players, static_cast<uint8_t>(w.r8(wram::stage_start_players) + 1));
  }
  return w;
}

// Record 1, number 1, mode 2 with Y: the icon goes at offset $12 (lower right at $12 + $42 = $54),
// and the counters go 1→2, 4→5, 1→2.
TEST_F(Players, BringInOnceByFaceButton) {
  // Player 2 waiting (entry mode 2) holds Y: brought in once, then no more.
  BringIn b;
  b.modes = {0, 2, 0, 0};
  b.pads = {0x0000, 0x4000, 0x0000, 0x0000};
  const GameCall call = bring_in_call(b);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(same_outside_stack(model_bring_in(call, b), run));
  EXPECT_EQ(run.r8(wram::player_entry_modes + 1), 0);
  EXPECT_EQ(run.r24(player_record(1)), init_player_handler);
  EXPECT_EQ(run.r8(player_record(1) + 0x04), 0xFF);
  EXPECT_EQ(run.r8(wram::players_in_play), 2);
  EXPECT_EQ(run.r8(wram::enemies_left), 5);
  EXPECT_EQ(run.r8(wram::stage_start_players), 2);
  EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + 0x12), tile_at(hud_icon_tiles + 2));
  EXPECT_EQ(run.r16(wram::bg3_tilemap_buffer + 0x54), tile_at(hud_icon_tiles + 2) + 0x11);
  // X ends at player_aux_records after the record loop.
  EXPECT_EQ(run.cpu.X, wram::player_aux_records);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  // The next frame, Y still held: nothing changes.
  const GameCall again = next_frame(call, run);
  const GameRun second = gm.run_body(again);
  ASSERT_TRUE(second.ok) << second.failure;
  // The pad is still held, so only the $40-$41 word may differ; the entry mode is 0 now, so the
  // bring-in does not repeat.
  for (const uint32_t a : changed_outside_stack(again, second)) EXPECT_TRUE(a == 0x40 || a == 0x41) << std::hex << a;
}

// $3F3F sets every pad bit outside $C0C0, so mode 2 without a face button stays out; AllFourComeIn
// uses one mode per qualifying bit pattern.
TEST_F(Players, BringInTable) {
  const struct {
    const char* name;
    BringIn b;
  } cases[] = {
      {"Mode0NeverComesIn", {{0, 0, 0, 0}, {0, 1, 2, 3}, {0xC0C0, 0xC0C0, 0xC0C0, 0xC0C0}}},
      {"Mode1NeverComesIn", {{1, 1, 1, 1}, {0, 1, 2, 3}, {0xC0C0, 0xC0C0, 0xC0C0, 0xC0C0}}},
      {"Mode2WithoutButtons", {{2, 2, 2, 2}, {0, 1, 2, 3}, {0x3F3F, 0x3F3F, 0x3F3F, 0x3F3F}}},
      {"AllFourComeIn", {{2, 3, 6, 0xFF}, {0, 1, 2, 3}, {0x8000, 0x0080, 0x0040, 0x4000}}},
      {"Players3And4ThroughWorkRam", {{0, 0, 2, 2}, {0, 1, 2, 3}, {0, 0, 0x0040, 0x8000}}},
      {"ByPlayerNumberNotRecord", {{0, 0, 0, 2}, {3, 2, 1, 0}, {0x8000, 0, 0, 0}}},
      {"SharedNumberComesInOnce", {{2, 0, 0, 0}, {0, 0, 0, 0}, {0x0080, 0, 0, 0}}},
  };
  // Each case checks the whole model and X at exit under its own trace name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GameCall call = bring_in_call(c.b);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(same_outside_stack(model_bring_in(call, c.b), run));
    EXPECT_EQ(run.cpu.X, wram::player_aux_records);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// Called at the join check with game mode 3: the routines entered start at the join check and end
// in the bring-in, and the effects match the bring-in model alone.
TEST_F(Players, GameMode3JoinCheckGoesOnIntoTheBringIn) {
  BringIn b;
  b.modes = {2, 0, 0, 0};
  b.pads = {0x8000, 0, 0, 0};
  const GameCall call = bring_in_call(b, 1, join_check_pc);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(same_outside_stack(model_bring_in(call, b), run));
  EXPECT_EQ(run.cpu.X, wram::player_aux_records);  // the caller reloads X
  EXPECT_EQ(routines_entered(run).front(), "sub_C466D8_TK_M1X0");
  EXPECT_EQ(routines_entered(run).back(), "bank_C4_67EE_M1X0");
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// The shared exit alone: from a marker X it loads scene_record into X and leaves M 1, the refusal
// path's state.
TEST_F(Players, CommonExitAlone) {
  GameCall call = game_call(join_exit_pc, 1, 0);
  call.x = 0x1111;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.X, wram::scene_record);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_TRUE(gm.differential(call));
}

}  // namespace
