// Player placement at a stage start: the per-stage fields, and in game mode
// 3 the opponents, the start entries, the players the game controls and
// the zone values, against a model of the rules over many generated
// inputs; the nesting of the loops' routine entries.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "game/wram.h"
#include "stage_support.h"
#include "support/game_harness.h"

namespace {

using namespace stage;

// Records lie 0x40 bytes apart, so player_record(4) is the address just past the fourth record;
// the model expects X to end there after game mode 3.
constexpr uint32_t player_record(int p) { return wram::player_records + 0x40 * static_cast<uint32_t>(p); }

// The placement's inputs.
struct StageStart {
  // Only the exact byte 3 takes the full placement; any other value, 0x83 included, sets only the
  // per-stage fields.
  uint8_t game_mode = 3;
  uint8_t players_in_play = 1;
  uint8_t byte_33 = 0;
  // Entry mode per player: 2 skips the first pass, any other nonzero value loads the handler and
  // lives, and any value with bit 1 set is placed again in the second pass.
  std::array<uint8_t, 4> modes{0, 0, 0, 0};
  uint8_t lives_row = 0;
  uint16_t zone = 0;
  std::array<uint8_t, 4> numbers{0, 1, 2, 3};
};

// Cartridge bytes the tests plant, and the assembled code elsewhere.
class Cartridge {
 public:
  // Kept in the map as well so that at() and word() return what the machine sees, with no read
  // back from the machine.
  void plant(GameMachine& gm, uint32_t pc24, uint8_t v) {
    bytes_[pc24] = v;
    gm.plant(pc24, {v});
  }
  // Planted bytes come first, then the assembled image's segments; an address outside both reads
  // as 0.
  uint8_t at(uint32_t pc24) const {
    const auto it = bytes_.find(pc24);
    if (it != bytes_.end()) return it->second;
    for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
      const RecompSegment& s = game_recomp_image.segments[i];
      if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return s.bytes[pc24 - s.pc24];
    }
    return 0;
  }
  uint16_t word(uint32_t pc24) const { return static_cast<uint16_t>(at(pc24) | at(pc24 + 1) << 8); }

 private:
  std::map<uint32_t, uint8_t> bytes_;
};

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start lists and the 64 bytes after them, each word distinct; the
    // lives table $80 + index.
    for (uint32_t a = start_list_a; a < start_lives_table; ++a)
      cart.plant(gm, a, static_cast<uint8_t>(a * 5 + 3));
    // Forty entries cover every index (row * 4) | d for rows 0 to 9 and d from 0 to 3, since row 9
    // with d = 3 gives index 39; larger rows read whatever the image holds.
    for (uint32_t i = 0; i < 40; ++i) cart.plant(gm, start_lives_table + i, static_cast<uint8_t>(0x80 + i));
  }
  GameMachine gm;
  Cartridge cart;
};

// Fills the registers, the player records and direct page $40-$5F with distinct values, so any
// write the model does not predict shows up as a difference.
GameCall placement_call(const StageStart& s) {
  GameCall call = game_call(placement_pc, 1, 0);
  call.a = 0x3377;
  call.x = 0x1357;
  call.y = 0x2468;
  for (uint32_t a = wram::player_records; a < wram::player_records + 0x200; ++a)
    call.wram.w8(a, static_cast<uint8_t>(a * 3 + 1));
  for (int p = 0; p < 4; ++p) {
    call.wram.w8(player_record(p) + wram::player_number, s.numbers[static_cast<size_t>(p)]);
    call.wram.w8(wram::player_entry_modes + static_cast<uint32_t>(p), s.modes[static_cast<size_t>(p)]);
  }
  call.wram.w8(wram::game_mode, s.game_mode);
  // A nonzero high byte beside the mode byte: the routine must look at the byte alone.
  call.wram.w8(wram::game_mode + 1, 0x5A);
  call.wram.w8(wram::players_in_play, s.players_in_play);
  call.wram.w8(wram::scene_record_33, s.byte_33);
  call.wram.w8(wram::entry_lives_row, s.lives_row);
  call.wram.w16(wram::zone_flags, s.zone);
  // Sentinels that game mode 3 overwrites and other modes reset or leave alone.
  call.wram.w8(wram::enemies_left, 0x99);
  call.wram.w16(wram::stage_start_players, 0xEEEE);
  for (uint32_t a = 0x40; a < 0x60; ++a) call.wram.w8(a, static_cast<uint8_t>(0xA0 + a));
  return call;
}

// Bit $0010 is tested before bit $0100, so zone $0110 takes the $0010 row (v32 = 6) and v38 stays
// 0.
void model_zone_values(GameWram& w, uint32_t x, uint16_t zone) {
  uint16_t v30 = 0x0100, v32 = 0x0001, v38 = 0;
  if (zone & 0x0010) {
    v32 = 0x0006;
  } else if (zone & 0x0100) {
    v30 = 0x0905;
    v32 = 0x0003;
    v38 = 0x0300;
  }
  w.w16(x + 0x30, v30);
  w.w16(x + 0x32, v32);
  w.w16(x + 0x34, 0);
  w.w16(x + 0x36, 0);
  w.w16(x + 0x38, v38);
  w.w16(x + 0x3A, 0);
  // Two overlapping word stores clear the three bytes $3A-$3C.
  w.w16(x + 0x3B, 0);
  w.w16(x + 0x130, 0);
  w.w16(x + 0x132, 0);
  w.w16(x + 0x134, 0);
}

// The expected work RAM image, with the X and Y the routine should return.
struct Model {
  std::vector<uint8_t> wram;
  uint16_t x, y;
};

// The rules of the stage start, on a copy of the prepared work RAM.
Model model_placement(const GameCall& call, const StageStart& s, const Cartridge& cart) {
  GameWram w = call.wram;
  Model m{{}, call.x, call.y};
  // The per-stage fields are written in every game mode, before the mode test.
  w.w8(wram::enemies_left, 0);
  for (int p = 0; p < 4; ++p) {
    const uint32_t r = player_record(p);
    w.w8(r + 0x07, 0);
    w.w8(r + 0x0E, 0x20);
    w.w8(r + 0x0F, 0);
  }
  const uint8_t saved_attr[] = {0x00, 0x02, 0x0A, 0x08};
  for (int p = 0; p < 4; ++p) w.w8(player_record(p) + 0x1F, saved_attr[p]);
  if (s.game_mode != 3) {
    m.wram = w.bytes();
    return m;
  }
  for (int p = 0; p < 4; ++p) w.w8(player_record(p) + 0x04, 0);
  // A byte sum that wraps, since inputs go up to 4 + 4 and arbitrary player numbers are also
  // tried.
  w.w8(wram::enemies_left, static_cast<uint8_t>(s.players_in_play + s.byte_33));
  w.w8(wram::stage_start_players, s.players_in_play);
  w.w8(wram::stage_start_byte_33, s.byte_33);
  // Either bit $0008 or bit $0200 selects list B; for example $FFEF has bit 3 set and takes B,
  // while $FCE7 has neither and takes A.
  const uint32_t list = (s.zone & 0x0208) != 0 ? start_list_b : start_list_a;
  w.w24(wram::start_list_ptr, list);
  uint16_t y = 0;
  // Each placement takes the next 8-byte entry, reading words at +0 and +2, and stores its own
  // index y / 8 - 1 at +$13E; so the third placement reads from list + 16 and stores 2.
  auto place = [&](uint32_t r) {
    w.w16(r + 0x11, cart.word(list + y));
    w.w16(r + 0x14, cart.word(list + y + 2));
    y = static_cast<uint16_t>(y + 8);
    w.w16(r + 0x13E, static_cast<uint16_t>(y / 8 - 1));
    model_zone_values(w, r, s.zone);
  };
  for (int p = 0; p < 4; ++p) {
    const uint32_t r = player_record(p);
    const uint8_t e = s.modes[static_cast<size_t>(p)];
    // Waiting players (mode 2) are skipped here and get their entry only in the second pass, after
    // every other player.
    if (e == 2) continue;
    if (e != 0) {
      w.w24(r + 0x00, 0xC42DA0);
      w.w8(r + 0x07, 1);
      // For example, with two players in play and a record byte of 1, d = 4; the lives index is
      // (row * 4) | d, an OR rather than an add, so bits of d can overlap the row's bits.
      const uint8_t d = static_cast<uint8_t>(s.players_in_play + 3 - w.r8(r + 0x05));
      const uint8_t i = static_cast<uint8_t>((s.lives_row * 4) | d);
      w.w8(r + 0x3D, cart.at(start_lives_table + i));
      w.w8(wram::arg_words, d);
    }
    w.w8(r + 0x04, 0xFF);
    place(r);
  }
  // The second pass gives bit-1 modes a second entry, which overwrites the first: modes {3,0,6,7}
  // take indices 0-3 first and then 4, 5 and 6 for players 1, 3 and 4, leaving Y = 56.
  for (int p = 0; p < 4; ++p)
    if (s.modes[static_cast<size_t>(p)] & 0x02) place(player_record(p));
  m.wram = w.bytes();
  m.x = static_cast<uint16_t>(player_record(4));
  m.y = y;
  return m;
}

::testing::AssertionResult same_outside_stack(const std::vector<uint8_t>& expect, const std::vector<uint8_t>& got) {
  // Page $01 is skipped because it holds the stack, where calls and pushes leave bytes that the
  // model does not track.
  for (size_t i = 0; i < expect.size(); ++i) {
    if (i >= 0x0100 && i < 0x0200) continue;
    if (expect[i] != got[i])
      return ::testing::AssertionFailure() << "work RAM $" << std::hex << i << ": expected $" << int(expect[i])
                                           << ", got $" << int(got[i]);
  }
  return ::testing::AssertionSuccess();
}

void expect_as_model(const GameRun& run, const GameCall& call, const StageStart& s, const Cartridge& cart) {
  ASSERT_TRUE(run.ok) << run.failure;
  const Model m = model_placement(call, s, cart);
  EXPECT_TRUE(same_outside_stack(m.wram, run.wram));
  EXPECT_EQ(run.cpu.S, 0x01F0);
  if (s.game_mode == 3) {
    EXPECT_EQ(run.cpu.X, m.x);
    EXPECT_EQ(run.cpu.Y, m.y);
    EXPECT_EQ(run.cpu.M, 0);
  } else {
    EXPECT_EQ(run.cpu.X, call.x);
    EXPECT_EQ(run.cpu.Y, call.y);
    EXPECT_EQ(run.cpu.M, 1);
  }
}

// The bodies of the placement's entries that a run entered, in order.
std::vector<uint32_t> entries_entered(const GameRun& run) {
  // A visit is counted only when its address is an entry and its block belongs to that entry's own
  // routine, so blocks of other routines at the same address are left out.
  std::vector<uint32_t> out;
  for (const BlockVisit& b : run.blocks) {
    const bool entry = b.pc24 == placement_pc || b.pc24 == first_pass_pc || b.pc24 == next_record_pc ||
                       b.pc24 == second_pass_pc || b.pc24 == placement_end_pc;
    if (!entry) continue;
    const std::string expected = b.pc24 == placement_pc                                   ? "level_initialization_related_TK_M1X0"
                                 : b.pc24 == first_pass_pc                                ? "bank_C4_7968_M0X0"
                                 : b.pc24 == next_record_pc                               ? "bank_C4_79CC_M1X0"
                                 : b.pc24 == second_pass_pc                               ? "bank_C4_79E9_M0X0"
                                                                                          : "bank_C4_7A28_M1X0";
    if (b.routine == expected) out.push_back(b.pc24);
  }
  return out;
}

TEST_F(Placement, OtherGameModesSetOnlyThePerStageFields) {
  // 0x83 shows that the test is on the whole byte, not the low bits.
  for (const uint8_t mode : {2, 0, 1, 4, 0x83}) {
    StageStart s;
    s.game_mode = mode;
    s.modes = {1, 1, 0, 2};
    const GameCall call = placement_call(s);
    const GameRun run = gm.run_body(call);
    expect_as_model(run, call, s, cart);
    EXPECT_EQ(run.r8(wram::enemies_left), 0);
    EXPECT_EQ(entries_entered(run), (std::vector<uint32_t>{placement_pc, placement_end_pc}));
    EXPECT_TRUE(gm.differential(call));
  }
}

TEST_F(Placement, DemoSettings) {
  // As the title's demo leaves them: no player in play, four others, every
  // entry mode 1, lives row 9.
  StageStart s;
  s.players_in_play = 0;
  s.byte_33 = 4;
  s.modes = {1, 1, 1, 1};
  s.lives_row = 9;
  const GameCall call = placement_call(s);
  const GameRun run = gm.run_body(call);
  expect_as_model(run, call, s, cart);
  EXPECT_EQ(run.r8(wram::enemies_left), 4);
  for (int p = 0; p < 4; ++p) {
    const uint32_t r = player_record(p);
    EXPECT_EQ(run.r8(r + 0x04), 0xFF);
    EXPECT_EQ(run.r16(r + 0x00), 0x2DA0);
    EXPECT_EQ(run.r8(r + 0x02), 0xC4);
    EXPECT_EQ(run.r8(r + 0x07), 1);
    EXPECT_EQ(run.r8(r + 0x3D), 0x80 + 0x24 + 3 - p);  // $C4:78C7 for player 1 down to $C4:78C4
    EXPECT_EQ(run.r16(r + 0x13E), p);
    EXPECT_EQ(run.r16(r + 0x11), cart.word(start_list_a + 8 * static_cast<uint32_t>(p)));
    EXPECT_EQ(run.r16(r + 0x14), cart.word(start_list_a + 8 * static_cast<uint32_t>(p) + 2));
  }
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(Placement, WaitingPlayerTakesTheEntryAfterTheOthers) {
  StageStart s;
  s.modes = {0, 2, 0, 0};
  const GameCall call = placement_call(s);
  const GameRun run = gm.run_body(call);
  expect_as_model(run, call, s, cart);
  // Players 1, 3 and 4 take entries 0 to 2 in the first pass; player 2, waiting, takes entry 3 in
  // the second pass.
  const int entry_of[] = {0, 3, 1, 2};
  for (int p = 0; p < 4; ++p) {
    const uint32_t r = player_record(p);
    EXPECT_EQ(run.r16(r + 0x13E), entry_of[p]) << p;
    EXPECT_EQ(run.r8(r + 0x04), p == 1 ? 0x00 : 0xFF) << p;
  }
  // Player 2's handler and lives are untouched.
  EXPECT_EQ(run.r16(player_record(1)), call.wram.r16(player_record(1)));
  EXPECT_EQ(run.r8(player_record(1) + 0x3D), call.wram.r8(player_record(1) + 0x3D));
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(Placement, ModesWithBit1ArePlacedTwice) {
  StageStart s;
  s.modes = {3, 0, 6, 7};
  s.players_in_play = 2;
  s.byte_33 = 1;
  s.lives_row = 2;
  s.zone = 0x0110;  // the $0010 row wins
  const GameCall call = placement_call(s);
  const GameRun run = gm.run_body(call);
  expect_as_model(run, call, s, cart);
  EXPECT_EQ(run.cpu.Y, 7 * 8);  // four placements, then three more
  EXPECT_EQ(run.r16(player_record(0) + 0x13E), 4);
  EXPECT_EQ(run.r16(player_record(2) + 0x13E), 5);
  EXPECT_EQ(run.r16(player_record(3) + 0x13E), 6);
  EXPECT_EQ(run.r16(player_record(0) + 0x32), 0x0006);
  EXPECT_TRUE(gm.differential(call));
}

TEST_F(Placement, ZoneBitsChooseTheListAndTheValues) {
  const struct {
    uint16_t zone;
    uint32_t list;
    uint16_t v30, v32, v38;
  } cases[] = {{0x0000, start_list_a, 0x0100, 0x0001, 0},      {0x0008, start_list_b, 0x0100, 0x0001, 0},
               {0x0200, start_list_b, 0x0100, 0x0001, 0},      {0x0100, start_list_a, 0x0905, 0x0003, 0x0300},
               {0x0010, start_list_a, 0x0100, 0x0006, 0},      {0x0318, start_list_b, 0x0100, 0x0006, 0},
               {0xFCE7, start_list_a, 0x0100, 0x0001, 0},      {0xFFEF, start_list_b, 0x0905, 0x0003, 0x0300}};
  // Each case also checks that the routine restores the direct page scratch bytes it uses.
  for (const auto& c : cases) {
    StageStart s;
    s.zone = c.zone;
    const GameCall call = placement_call(s);
    const GameRun run = gm.run_body(call);
    expect_as_model(run, call, s, cart);
    EXPECT_EQ(run.r16(wram::start_list_ptr), c.list & 0xFFFF) << c.zone;
    EXPECT_EQ(run.r8(wram::start_list_ptr + 2), 0xC4);
    EXPECT_EQ(run.r16(player_record(0) + 0x11), cart.word(c.list));
    EXPECT_EQ(run.r16(player_record(0) + 0x30), c.v30) << c.zone;
    EXPECT_EQ(run.r16(player_record(0) + 0x32), c.v32) << c.zone;
    EXPECT_EQ(run.r16(player_record(0) + 0x38), c.v38) << c.zone;
    // dp $50-$54 come back as they were.
    for (uint32_t a = 0x50; a < 0x55; ++a) EXPECT_EQ(run.r8(a), call.wram.r8(a));
  }
}

TEST_F(Placement, EachLoopStepNestsOneMoreRoutine) {
  // Every player waiting: the skip and the back edge of each record are
  // entries of their own, then the second pass's back edges; eleven bodies.
  StageStart s;
  // With every player waiting, the first pass only skips records and the second pass places all
  // four, in the order of the records.
  s.modes = {2, 2, 2, 2};
  const GameCall call = placement_call(s);
  const GameRun run = gm.run_body(call);
  expect_as_model(run, call, s, cart);
  EXPECT_EQ(entries_entered(run),
            (std::vector<uint32_t>{placement_pc, next_record_pc, first_pass_pc, next_record_pc, first_pass_pc,
                                   next_record_pc, first_pass_pc, next_record_pc, second_pass_pc, second_pass_pc,
                                   second_pass_pc}));
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  // Players all in play: the first record in the entry's own body.
  s.modes = {0, 1, 0, 0};
  const GameRun other = gm.run_body(placement_call(s));
  EXPECT_EQ(entries_entered(other),
            (std::vector<uint32_t>{placement_pc, first_pass_pc, first_pass_pc, first_pass_pc, second_pass_pc,
                                   second_pass_pc, second_pass_pc}));
}

TEST_F(Placement, GeneratedInputsFollowTheModel) {
  std::mt19937 rng(9104);
  for (int trial = 0; trial < 300; ++trial) {
    StageStart s;
    // A quarter of the trials use an arbitrary mode byte, which is almost never 3, so both paths
    // are covered.
    s.game_mode = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : 3;
    s.players_in_play = static_cast<uint8_t>(rng() % 5);
    s.byte_33 = static_cast<uint8_t>(rng() % 5);
    // Mostly modes 0-2, and sometimes arbitrary bytes, so that bit 1 and other nonzero values also
    // appear.
    for (auto& m : s.modes) m = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 3);
    s.lives_row = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() % 10);  // rows past the table too
    s.zone = static_cast<uint16_t>(rng());
    // Arbitrary player numbers make d wrap, which drives the lives index across the whole byte
    // range.
    for (auto& n : s.numbers) n = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 4);
    const GameCall call = placement_call(s);
    SCOPED_TRACE("trial " + std::to_string(trial));
    expect_as_model(gm.run_body(call), call, s, cart);
    // The slower differential check runs only on trials 0, 50, ..., 250: six of the 300.
    if (trial % 50 == 0) {
      EXPECT_TRUE(gm.differential(call));
    }
  }
}

TEST_F(Placement, ZoneValuesOnTheirOwn) {
  for (const uint16_t zone : {0x0000, 0x0010, 0x0100, 0x0110, 0xFEEF}) {
    GameCall call = game_call(zone_values_pc, 0, 0);
    // X names the record the values are written to; the whole record is filled with $CC to catch
    // writes outside the modelled fields.
    call.x = player_record(2);
    call.wram.w16(wram::zone_flags, zone);
    call.wram.fill(player_record(2), 0x140, 0xCC);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    GameWram w = call.wram;
    model_zone_values(w, player_record(2), zone);
    EXPECT_TRUE(same_outside_stack(w.bytes(), run.wram)) << zone;
    EXPECT_EQ(run.r8(player_record(2) + 0x3D), 0xCC);  // never the lives
    EXPECT_EQ(run.cpu.X, player_record(2));
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

TEST_F(Placement, InterpretedCallBouncesIntoTheBody) {
  StageStart s;
  s.modes = {1, 2, 0, 3};
  s.zone = 0x0208;
  const GameCall call = placement_call(s);
  const GameRun body = gm.run_body(call);
  // The bounced entry must produce a run identical to the direct body call, and must begin in the
  // placement's own body.
  const GameRun bounced = gm.run_bounced(call);
  ASSERT_TRUE(bounced.ok) << bounced.failure;
  EXPECT_EQ(GameMachine::compare(body, bounced), "");
  ASSERT_FALSE(bounced.blocks.empty());
  EXPECT_EQ(bounced.blocks.front().routine, "level_initialization_related_TK_M1X0");
}

}  // namespace
