// Enemy death: the frame of the hit and the later frames of a dying enemy
// (draw, count, blink), the death with its scoring, explosion, bonus item,
// record mark and deletion, and the routines it uses, with the scoring and
// the bonus tiles read from planted tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"
#include "sprites_support.h"

namespace {

// Entry of kill_enemy's body for the frame of the hit; kill_call enters it through game_call with
// 1 as its second argument, the same argument the explosion test loops over 0 and 1 to try both
// register widths.
constexpr uint32_t kill_pc = 0xC633C0;
// The handler a hit installs in obj_handler; ThirtyTwoCountedFramesThenDeath re-enters it for
// every later frame until the handler is cleared.
constexpr uint32_t dying_pc = 0xC633DC;
// Blink routine, tested on its own by BlinkAlternatesTheAttribute.
constexpr uint32_t blink_pc = 0xC63406;
// Scoring routine: reads the enemy's score flags and base and updates one kill counter and
// score_index.
constexpr uint32_t score_pc = 0xC63456;
// Makes the explosion object in the first free slot; carry reports whether a slot was found.
constexpr uint32_t explosion_pc = 0xC6332C;
// Returns in A the collision_map offset of the square under the object at X.
constexpr uint32_t square_pc = 0xC60BB5;
// Makes a bonus item with the kind in A on the square in Y.
constexpr uint32_t bonus_pc = 0xC42483;
// Dispatches through the word table at $C6:34B5 by the enemy's next-square index.
constexpr uint32_t next_square_pc = 0xC63495;

// SetUp plants 32 tile words here, one per bonus kind, so kind k reads the word at +2k.
constexpr uint32_t bonus_tile_table = 0xC30870;
// Handler that an explosion object receives; the death tests look for it in the first free slot.
constexpr uint32_t explosion_handler = 0xC63361;
// Handler that a bonus item receives; the death tests look for it in the second free slot.
constexpr uint32_t bonus_handler = 0xC424D3;

// The enemy's slot, which is live in the pool for every death test.
constexpr uint16_t enemy = 0x1000;
// Free slots in ring order: the explosion takes the first and the bonus item the second, which is
// why a bonus needs two free slots.
constexpr uint16_t first_free = 0x1040;
constexpr uint16_t second_free = 0x1080;
// Head of the draw list; prepare_draw_list puts the next free entry 0x40 above it.
constexpr uint16_t draw_head = 0x1E00;
// The high byte of this collision_map word becomes the enemy's score flags on the hit frame.
constexpr uint16_t hit_square = 0x0120;  // the square named by the hit
// A WRAM address whose word at +2 starts as 0x8001, so a mark can be seen as a changed bit.
constexpr uint32_t record = 0x7E3000;    // the enemy's describing record

// The tile word of bonus kind k in the planted table.
uint16_t bonus_tile(uint32_t kind) { return static_cast<uint16_t>(0x2400 + 0x0111 * kind); }

// Defaults for one enemy; with x 0x58 and y 0x27 its square is (0x20 * 4) + (0x50 / 8) = 0x8A, the
// value SquareUnderARecord checks.
struct Enemy {
  uint16_t x = 0x0058;
  uint16_t y = 0x0027;
  // 0x30 has bit 2 clear, so the kill scores, and names kill counter 3 (0x30 >> 4, bit 1 clear).
  uint8_t flags = 0x30;  // score flags, the high byte of the hit square's word
  // Score index base; the kill scores this plus the counter's old value, capped at 4.
  uint8_t base = 0x05;
  // Bonus kind; only its low five bits select the tile.
  uint8_t bonus = 0x03;
  // Shown until the first blink, which changes it to 0x0E.
  uint8_t attr = 0x21;
  // Restored by the blink on its odd phase; the dying frames alternate 0x0E and this value.
  uint8_t saved_attr = 0x31;
  uint32_t record_ptr = record;
};

// Shared fixture: planted callees, the bonus tile table, and a world in which one enemy can be
// killed.
class EnemyDeath : public ::testing::Test {
 protected:
  // Callees must be planted first; the table then fills the 32 words at bonus_tile_table, kind 3
  // giving 0x2400 + 3 * 0x0111 = 0x2733.
  void SetUp() override {
    sprites::plant_callees(gm);
    std::vector<uint8_t> tiles;
    // Each word is stored low byte first, as the routines read words.
    for (uint32_t k = 0; k < 32; ++k) tiles.insert(tiles.end(), {uint8_t(bonus_tile(k)), uint8_t(bonus_tile(k) >> 8)});
    gm.plant(bonus_tile_table, tiles);
  }

  // kill_enemy's call for the enemy with `state` in game_state_flags: the
  // enemy live in the list, two free slots, a draw list of one entry.
  static GameCall kill_call(const Enemy& e, uint8_t state) {
    // X names the enemy slot and Y the hit square's offset, from which the score flags are read.
    GameCall call = game_call(kill_pc, 1, 0);
    call.x = enemy;
    call.y = hit_square;
    call.a = 0x4321;
    fill_world(call.wram, e, state);
    return call;
  }

  // Builds the shared world: pool, draw list, the enemy's fields, the hit square, the counts, the
  // describing record and the kill counters.
  static void fill_world(GameWram& w, const Enemy& e, uint8_t state) {
    // The enemy is live; first_free and second_free wait in the ring in that order.
    sprites::prepare_pool(w, {enemy}, {first_free, second_free});
    // Head key 0xFF and next free entry at head + 0x40; a drawn frame links that entry and moves
    // the next free entry to head + 0x80.
    sprites::prepare_draw_list(w, draw_head, 0xFF, draw_head + 0x40);
    // A nonzero handler, so the tests can see it change to the dying handler or to 0 on deletion.
    w.w24(enemy + wram::obj_handler, 0xC5ABCD);  // the living enemy's handler
    w.w16(enemy + wram::obj_x_pixel, e.x);
    w.w16(enemy + wram::obj_y_pixel, e.y);
    w.w8(enemy + wram::obj_attr, e.attr);
    w.w8(enemy + wram::obj_saved_attr, e.saved_attr);
    w.w8(enemy + wram::enemy_next_square, 0x07);
    // Neither 0 nor 1: after the hit frame the phase reads 1 when it blinked and 0 when it did
    // not, so the hit frame itself sets it.
    w.w8(enemy + wram::enemy_blink_phase, 0x55);
    w.w24(enemy + wram::enemy_record_ptr, e.record_ptr);
    w.w8(enemy + wram::enemy_score_index, e.base);
    // Bits 5-7 are set so every test also shows that only the low five bits are the kind.
    w.w8(enemy + wram::enemy_bonus_kind, static_cast<uint8_t>(0xE0 | e.bonus));  // bits 5-7 are not the kind
    // Overwritten on the hit frame by the hit square's high byte (0x30 by default).
    w.w8(enemy + wram::enemy_score_flags, 0x99);
    // Flags in the high byte, 1 in the low byte.
    w.w16(wram::collision_map + hit_square, static_cast<uint16_t>(e.flags << 8 | 0x0001));
    w.w8(wram::game_state_flags, state);
    // A death lowers it to 0x0106.
    w.w16(wram::enemies_left, 0x0107);
    // A bonus item raises it to 3; without one it stays 2.
    w.w16(wram::bonus_item_count, 0x0002);
    // A death sets bit 4 here: 0x8001 becomes 0x8011.
    w.w16(record + 2, 0x8001);
    // Sentinel: it stays 0xBEEF when a kill does not score.
    w.w16(wram::score_index, 0xBEEF);
    // Counters start at i % 3, so counter 3 starts at 0 and counter 19 at 1.
    for (uint32_t i = 0; i < 32; ++i) w.w8(wram::kill_counter_table + i, static_cast<uint8_t>(i % 3));
  }

  GameMachine gm;
};

// ---- the frame of the hit ----

TEST_F(EnemyDeath, HitFrameStartsDyingDrawsCountsAndBlinks) {
  // Running state 0: the hit frame draws, counts and blinks.
  const GameCall call = kill_call(Enemy{}, 0x00);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r24(enemy + wram::obj_handler), 0xC633DCu);
  // Starts from 0x20; a counted frame leaves 0x1F, an uncounted one 0x20.
  EXPECT_EQ(run.r8(enemy + wram::enemy_death_timer), 0x1F);
  EXPECT_EQ(run.r8(enemy + wram::enemy_blink_phase), 1);
  EXPECT_EQ(run.r8(enemy + wram::obj_attr), 0x0E);
  EXPECT_EQ(run.r8(enemy + wram::obj_saved_attr), 0x31);
  // Taken from the high byte of the hit square's word, replacing 0x99.
  EXPECT_EQ(run.r8(enemy + wram::enemy_score_flags), 0x30);  // from the hit square
  // One DrawEntry, drawn frozen.
  const uint16_t entry = draw_head + 0x40;
  EXPECT_EQ(run.r16(draw_head + wram::draw_entry_next), entry);
  EXPECT_EQ(run.r16(entry + wram::draw_entry_object), enemy);
  EXPECT_EQ(run.r8(entry + wram::draw_entry_flag), 0xFF);
  // One entry of 0x40 bytes used from the draw list.
  EXPECT_EQ(run.r16(wram::draw_list_next_free), entry + 0x40);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.X, enemy);
  // The stack is back where the call began.
  EXPECT_EQ(run.cpu.S, 0x01F0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// What a hit frame does in one game state: draw the enemy, blink it, count down its timer.
struct StateCase {
  const char* name;
  uint8_t state;
  bool drawn;
  bool blinks;
  bool counted;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class EnemyDeathStates : public EnemyDeath, public ::testing::WithParamInterface<StateCase> {};

// Every state installs the dying handler; drawing, blinking and counting follow the case's flags,
// and the expected values are those of the hit frame test.
TEST_P(EnemyDeathStates, HitFrameByGameState) {
  const StateCase& c = GetParam();
  const GameCall call = kill_call(Enemy{}, c.state);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r24(enemy + wram::obj_handler), 0xC633DCu);
  EXPECT_EQ(run.r8(enemy + wram::enemy_death_timer), c.counted ? 0x1F : 0x20);
  EXPECT_EQ(run.r8(enemy + wram::enemy_blink_phase), c.blinks ? 1 : 0);
  EXPECT_EQ(run.r8(enemy + wram::obj_attr), c.blinks ? 0x0E : 0x21);
  EXPECT_EQ(run.r16(wram::draw_list_next_free), c.drawn ? draw_head + 0x80 : draw_head + 0x40);
  EXPECT_EQ(run.r16(draw_head + wram::draw_entry_next), c.drawn ? draw_head + 0x40 : 0xFFFF);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Bits 7 and 4 stop everything, bits 6 and 0 draw and blink without counting, and 0x2E, without
// those bits, counts like 0.
INSTANTIATE_TEST_SUITE_P(Cases, EnemyDeathStates,
                         ::testing::Values(StateCase{"Running", 0x00, true, true, true},
                                           StateCase{"SceneSwitch", 0x80, false, false, false},
                                           StateCase{"Bit4", 0x10, false, false, false},
                                           StateCase{"Paused", 0x40, true, true, false},
                                           StateCase{"Bit0", 0x01, true, true, false},
                                           StateCase{"OtherBitsCount", 0x2E, true, true, true}),
                         [](const ::testing::TestParamInfo<StateCase>& p) { return std::string(p.param.name); });

// game_state_flags changing between the two tests of the frame (here the
// draw-list entry lands on $0310, its key byte on game_state_flags): the
// enemy leaves through handler_early_exit without counting or blinking.
TEST_F(EnemyDeath, LeavesEarlyWhenTheStateChangesWhileItIsDrawn) {
  // Y 0x80 is the key byte the draw-list entry writes; with the entry at 0x0310 it lands on
  // game_state_flags and sets bit 7 there.
  Enemy e;
  e.y = 0x0080;
  GameCall call = kill_call(e, 0x00);
  call.wram.w16(wram::draw_list_next_free, 0x0310);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // The entry's key byte now sits in the state flags, so the second state test sees a scene
  // switch.
  EXPECT_EQ(run.r8(wram::game_state_flags), 0x80);
  EXPECT_EQ(run.r8(enemy + wram::enemy_death_timer), 0x20);
  EXPECT_EQ(run.r8(enemy + wram::enemy_blink_phase), 0);
  EXPECT_EQ(run.r8(enemy + wram::obj_attr), 0x21);
  EXPECT_EQ(run.cpu.M, 1);
  bool left_early = false;
  // Early exit is shown by a visit to the block at $C6:33F6.
  for (const BlockVisit& b : run.blocks) left_early |= b.pc24 == 0xC633F6;
  EXPECT_TRUE(left_early);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// ---- the death ----

// The death in the frame of the hit: the draw-list entry lands on the
// enemy's +$1C-+$21, so its key byte (the enemy's y, 1) becomes the death
// timer just before it is counted.
struct DeathCase {
  // One death in the frame of the hit; the expected values are derived in the test from these
  // fields.
  const char* name;
  Enemy enemy;
  // Its low nine bits decide whether the square is empty enough for a bonus item.
  uint16_t square_word;  // collision_map word under the enemy
  // Free slots in ring order; fewer than two allow no bonus item.
  std::vector<uint16_t> free;
  bool bonus;            // a bonus item is made
};

void PrintTo(const DeathCase& c, std::ostream* os) { *os << c.name; }

class EnemyDies : public EnemyDeath, public ::testing::WithParamInterface<DeathCase> {
 protected:
  // Rebuilds the ring from c.free, then moves the next draw entry onto the enemy's own fields.
  static GameCall death_call(const DeathCase& c) {
    GameCall call = kill_call(c.enemy, 0x00);
    GameWram& w = call.wram;
    // The tail is a byte count: two bytes per slot.
    w.w16(wram::free_slot_ring_tail, static_cast<uint16_t>(2 * c.free.size()));
    for (size_t i = 0; i < c.free.size(); ++i) w.w16(wram::free_slot_ring + 2 * i, c.free[i]);
    // The entry writes the enemy's y (1) as its key onto the death timer, so the count on this
    // frame reaches 0 and the enemy dies.
    w.w16(wram::draw_list_next_free, enemy + 0x1C);
    w.w16(wram::collision_map + square(c.enemy), c.square_word);
    return call;
  }
  // Same formula as the square routine; for enemy_with, x 0x58 and y 1 give 0x00 * 4 + 0x50 / 8 =
  // 0x0A.
  static uint16_t square(const Enemy& e) { return static_cast<uint16_t>((e.y & 0xF0) * 4 + (e.x & 0xF0) / 8); }
};

TEST_P(EnemyDies, ScoresExplodesLeavesABonusAndDeletesItself) {
  const DeathCase& c = GetParam();
  const GameCall call = death_call(c);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const Enemy& e = c.enemy;
  // Bit 2 of the flags blocks scoring.
  const bool scores = (e.flags & 0x04) == 0;
  // Counter index: high nibble, plus 16 when bit 1 is set; 0x32 gives 3 + 16 = 19.
  const uint32_t counter = (e.flags >> 4) + ((e.flags & 0x02) ? 16 : 0);
  // The old counter value from fill_world: 19 % 3 = 1, 3 % 3 = 0.
  const uint8_t before = static_cast<uint8_t>(counter % 3);
  // No cap appears because the old values are at most 2; 0x32 with base 5 scores 5 + 1 = 6.
  const uint16_t score = scores ? static_cast<uint16_t>(e.base + before) : 0xBEEF;

  // Scored. Word $46 carries the score index to the explosion; a bonus
  // attempt then keeps the square there.
  const uint16_t sq = square(e);
  // A bonus is tried when the square's low nine bits are 0 and the kind is nonzero, free slot or
  // not; 0xFE00 counts as empty, 0x0100 and 0x0080 do not.
  const bool bonus_tried = (c.square_word & 0x01FF) == 0 && (e.bonus & 0x1F) != 0;
  EXPECT_EQ(run.r16(wram::score_index), bonus_tried ? sq : score);
  // Only a scoring kill raises its counter by one.
  EXPECT_EQ(run.r8(wram::kill_counter_table + counter), scores ? before + 1 : before);
  // Exploded: the first free slot, when there is one.
  if (!c.free.empty()) {
    // The explosion always takes the first slot of the ring.
    const uint16_t x = c.free[0];
    EXPECT_EQ(run.r24(x + wram::obj_handler), explosion_handler);
    EXPECT_EQ(run.r16(x + wram::obj_x_pixel), e.x);
    // y is 1 in every death case, so the explosion copies 1.
    EXPECT_EQ(run.r16(x + wram::obj_y_pixel), 0x0001);
    EXPECT_EQ(run.r16(x + wram::explosion_score), score);
    EXPECT_EQ(run.r8(x + wram::enemy_score_flags), e.flags);
  }
  // A bonus item on the enemy's own square when it is empty.
  if (c.bonus) {
    // The second slot is needed because the explosion took the first.
    ASSERT_GE(c.free.size(), 2u);
    const uint16_t b = c.free[1];
    const uint16_t tile = bonus_tile(e.bonus & 0x1F);
    EXPECT_EQ(run.r24(b + wram::obj_handler), bonus_handler);
    // The collision word keeps the kind with 0x0200 added.
    EXPECT_EQ(run.r16(wram::collision_map + sq), (e.bonus & 0x1F) | 0x0200);
    EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + sq), tile);
    EXPECT_EQ(run.r16(b + wram::bonus_item_square), sq);
    EXPECT_EQ(run.r16(b + wram::obj_y_pixel), 0);
    // Three tile bytes: low byte, low byte OR 0x20, then the high byte.
    EXPECT_EQ(run.r8(b + wram::bonus_item_tile), tile & 0xFF);
    EXPECT_EQ(run.r8(b + wram::bonus_item_tile + 1), (tile & 0xFF) | 0x20);
    EXPECT_EQ(run.r8(b + wram::bonus_item_tile + 2), tile >> 8);
    EXPECT_EQ(run.r16(wram::bonus_item_count), 3);
  } else {
    EXPECT_EQ(run.r16(wram::collision_map + sq), c.square_word);
    EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + sq), 0);
    EXPECT_EQ(run.r16(wram::bonus_item_count), 2);
  }
  // The describing record marked (2 bytes in, within its bank).
  const uint32_t marked = (e.record_ptr & 0xFF0000) | ((e.record_ptr + 2) & 0xFFFF);
  // The wrapped word starts at 0, so it reads 0x0010; the usual record reads 0x8001 | 0x0010.
  EXPECT_EQ(run.r16(marked), e.record_ptr == record ? 0x8011 : 0x0010);
  EXPECT_EQ(run.r16(wram::enemies_left), 0x0106);
  // Deleted.
  EXPECT_EQ(run.r24(enemy + wram::obj_handler), 0u);
  EXPECT_EQ(run.r8(enemy + wram::obj_order), 0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.S, 0x01F0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Y is 1 so the draw entry's key gives a death timer of 1 and the enemy dies on this frame.
Enemy enemy_with(uint8_t flags, uint8_t bonus, uint32_t record_ptr = record) {
  Enemy e;
  e.y = 0x0001;
  e.flags = flags;
  e.bonus = bonus;
  e.record_ptr = record_ptr;
  return e;
}

// 0x74 and 0x04 have bit 2 set, so they do not score; 0x1F keeps all five kind bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnemyDies,
    ::testing::Values(
        DeathCase{"ScoringKillWithBonus", enemy_with(0x30, 3), 0x0000, {first_free, second_free}, true},
        DeathCase{"SecondGroupOfCounters", enemy_with(0x32, 0x1F), 0x0000, {first_free, second_free}, true},
        DeathCase{"NoScoreKill", enemy_with(0x74, 5), 0x0000, {first_free, second_free}, true},
        DeathCase{"SquareTaken", enemy_with(0x30, 3), 0x0080, {first_free, second_free}, false},
        DeathCase{"SquareBit8Taken", enemy_with(0x30, 3), 0x0100, {first_free, second_free}, false},
        DeathCase{"OnlyHighBitsCountAsEmpty", enemy_with(0x30, 3), 0xFE00, {first_free, second_free}, true},
        DeathCase{"NoBonusKind", enemy_with(0x30, 0), 0x0000, {first_free, second_free}, false},
        DeathCase{"RoomForTheExplosionOnly", enemy_with(0x30, 3), 0x0000, {first_free}, false},
        DeathCase{"NoFreeSlot", enemy_with(0x30, 3), 0x0000, {}, false},
        DeathCase{"NoFreeSlotNoScore", enemy_with(0x04, 3), 0x0000, {}, false},
        DeathCase{"RecordAtTheEndOfItsBank", enemy_with(0x30, 3, 0x7EFFFE), 0x0000, {first_free, second_free},
                  true}),
    [](const ::testing::TestParamInfo<DeathCase>& p) { return std::string(p.param.name); });

// A dying enemy's 32 counted frames: the frame of the hit runs kill_enemy's
// body, the later ones its handler $C6:33DC as the object loop enters it
// (16-bit registers). Paused frames blink without counting; scene-switch
// frames do nothing; the 32nd counted frame draws, scores and deletes
// without blinking.
TEST_F(EnemyDeath, ThirtyTwoCountedFramesThenDeath) {
  // The hit frame runs first; the later frames continue from its memory.
  Enemy e;
  GameRun run = gm.run_body(kill_call(e, 0x00));
  ASSERT_TRUE(run.ok) << run.failure;
  int counted = 1;
  int frame = 1;
  uint8_t expected_attr = 0x0E;
  // Loops while the enemy is still dying; deletion ends the loop.
  while (run.r24(enemy + wram::obj_handler) == 0xC633DCu) {
    // Bounds the loop in case the enemy never dies.
    ASSERT_LT(++frame, 60);
    // Every 7th frame is paused, every 11th not divisible by 7 a scene switch, the rest running;
    // frame 60 ends the test before 77.
    const uint8_t state = frame % 7 == 0 ? 0x40 : frame % 11 == 0 ? 0x80 : 0x00;
    // Continues from the previous run's memory and enters the dying handler with 16-bit registers.
    GameCall call = sprites::call_after_run(run, dying_pc, 0, 0);
    call.x = enemy;
    // Reset each frame, so a drawn frame always leaves the next free entry at head + 0x80.
    sprites::prepare_draw_list(call.wram, draw_head, 0xFF, draw_head + 0x40);
    call.wram.w8(wram::game_state_flags, state);
    const uint8_t timer_before = run.r8(enemy + wram::enemy_death_timer);
    run = gm.run_interpreter(call);
    ASSERT_TRUE(run.ok) << run.failure;
    const bool drawn = run.r16(wram::draw_list_next_free) == draw_head + 0x80;
    EXPECT_EQ(drawn, state != 0x80) << "frame " << frame;
    // Scene-switch frames leave the timer and attribute alone.
    if (state == 0x80) {
      EXPECT_EQ(run.r8(enemy + wram::enemy_death_timer), timer_before) << "frame " << frame;
      continue;
    }
    // Only running frames count; paused frames blink without counting.
    if (state == 0x00) ++counted;
    // The 32nd counted frame deletes the enemy, so the attribute keeps the previous frame's value.
    if (counted == 32) {
      EXPECT_EQ(run.r24(enemy + wram::obj_handler), 0u) << "frame " << frame;
      EXPECT_EQ(run.r8(enemy + wram::obj_attr), expected_attr);  // no blink on the last frame
      break;
    }
    // Each blinking frame swaps 0x0E with the saved attribute 0x31.
    expected_attr = expected_attr == 0x0E ? 0x31 : 0x0E;
    EXPECT_EQ(run.r8(enemy + wram::obj_attr), expected_attr) << "frame " << frame;
    // The timer started at 0x20 and loses one per counted frame.
    EXPECT_EQ(run.r8(enemy + wram::enemy_death_timer), 0x20 - counted) << "frame " << frame;
  }
  EXPECT_EQ(counted, 32);
  EXPECT_EQ(run.r24(first_free + wram::obj_handler), explosion_handler);
  EXPECT_EQ(run.r16(wram::enemies_left), 0x0106);
}

// The blink as a routine of its own (entered by the jump from a paused
// frame): phase 0 -> 1 shows $0E, phase 1 -> 0 the saved attribute.
TEST_F(EnemyDeath, BlinkAlternatesTheAttribute) {
  // Both phases: 0 shows 0x0E, 1 restores the saved attribute.
  for (uint8_t phase : {0, 1}) {
    GameCall call = game_call(blink_pc, 1, 0);
    call.x = enemy;
    call.wram.w8(enemy + wram::enemy_blink_phase, phase);
    call.wram.w8(enemy + wram::obj_attr, 0x44);
    call.wram.w8(enemy + wram::obj_saved_attr, 0x31);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // The phase toggles with every call.
    EXPECT_EQ(run.r8(enemy + wram::enemy_blink_phase), phase ^ 1);
    EXPECT_EQ(run.r8(enemy + wram::obj_attr), phase == 0 ? 0x0E : 0x31);
    EXPECT_EQ(run.cpu.M, 1);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// ---- scoring ----

class Scoring : public EnemyDeath {
 protected:
  // Only the enemy's flags and base, the kill group, score_index and the counters are set up.
  static GameCall score_call(uint8_t flags, uint8_t base, const std::vector<uint8_t>& counters) {
    GameCall call = game_call(score_pc, 1, 0);
    call.x = enemy;
    call.y = 0x5555;
    call.wram.w8(enemy + wram::enemy_score_flags, flags);
    // The flags are read as a word, so the high byte is set to 0xFF to show it is ignored.
    call.wram.w8(enemy + wram::enemy_score_flags + 1, 0xFF);  // read with the flags as a word
    call.wram.w8(enemy + wram::enemy_score_index, base);
    // Sentinel: the routine writes 0 or 0x10 here, so the old value never survives.
    call.wram.w16(wram::kill_group, 0xAAAA);
    call.wram.w16(wram::score_index, 0xBEEF);
    for (size_t i = 0; i < counters.size(); ++i) call.wram.w8(wram::kill_counter_table + i, counters[i]);
    return call;
  }
};

// Score flags $30, base $05: six kills give $05-$09 then $09 again, the
// counter 1-5 then 5. Flags $32 count in counter 19.
TEST_F(Scoring, CountersGiveRisingScoresUpToFourAbove) {
  // 0x30 uses counter 3; 0x32 adds 16 through bit 1, using counter 19 and kill group 0x0010.
  for (uint8_t flags : {0x30, 0x32}) {
    const uint32_t counter = flags == 0x30 ? 3 : 19;
    GameCall call = score_call(flags, 0x05, std::vector<uint8_t>(32, 0));
    // The score is base + min(counter, 4): 5 + 4 = 9 for the fifth and sixth kills.
    const uint16_t scores[] = {0x05, 0x06, 0x07, 0x08, 0x09, 0x09};
    // A counter at 5 is treated as 4, so it is stored back as 5.
    const uint8_t counts[] = {1, 2, 3, 4, 5, 5};
    for (int kill = 0; kill < 6; ++kill) {
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      EXPECT_EQ(run.r16(wram::score_index), scores[kill]) << "kill " << kill;
      EXPECT_EQ(run.r8(wram::kill_counter_table + counter), counts[kill]) << "kill " << kill;
      EXPECT_EQ(run.cpu.Y, counter);
      EXPECT_EQ(run.cpu.M, 1);
      EXPECT_EQ(run.r16(wram::kill_group), flags == 0x30 ? 0x0000 : 0x0010);
      EXPECT_TRUE(gm.differential(call));
      EXPECT_TRUE(gm.yield_at_every_block(call));
      // Each kill continues from the previous run's memory, so the counter grows.
      GameCall next = sprites::call_after_run(run, score_pc, 1, 0);
      next.x = enemy;
      call = next;
    }
  }
}

// Bit 2 set: counters and score stay, the group is cleared, and the routine returns with M clear
// and Y unchanged.
TEST_F(Scoring, NoScoreFlagLeavesCountersAndScore) {
  const std::vector<uint8_t> counters(32, 2);
  const GameCall call = score_call(0x04 | 0x30, 0x05, counters);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(run.r8(wram::kill_counter_table + i), 2);
  EXPECT_EQ(run.r16(wram::kill_group), 0);
  EXPECT_EQ(run.r16(wram::score_index), 0xBEEF);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Y, 0x5555);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Generated kills against the scoring rule: flags, base and the counters.
TEST_F(Scoring, GeneratedKillsFollowTheRule) {
  std::mt19937 rng(0x3456);
  for (int round = 0; round < 64; ++round) {
    const uint8_t flags = static_cast<uint8_t>(rng());
    const uint8_t base = static_cast<uint8_t>(rng());
    std::vector<uint8_t> counters(32);
    for (uint8_t& c : counters) c = static_cast<uint8_t>(rng() % 7);
    const GameCall call = score_call(flags, base, counters);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    if (flags & 0x04) {
      EXPECT_EQ(run.r16(wram::score_index), 0xBEEF);
      EXPECT_EQ(run.cpu.M, 0);
      continue;
    }
    // Same counter index as the death test: high nibble plus 16 for bit 1.
    const uint32_t i = (flags >> 4) | ((flags & 0x02) ? 16 : 0);
    // Counters of 4 to 6 all count as 4.
    const uint8_t c = counters[i] >= 4 ? 4 : counters[i];
    // The score is a byte: base 0xFE plus 4 gives 0x02.
    EXPECT_EQ(run.r16(wram::score_index), static_cast<uint8_t>(base + c)) << "round " << round;
    EXPECT_EQ(run.r8(wram::kill_counter_table + i), c + 1) << "round " << round;
    for (uint32_t k = 0; k < 32; ++k) {
      if (k != i) {
        EXPECT_EQ(run.r8(wram::kill_counter_table + k), counters[k]);
      }
    }
    EXPECT_EQ(run.cpu.M, 1);
  }
}

// ---- explosion, square, bonus ----

TEST_F(EnemyDeath, ExplosionCarriesPositionScoreAndFlags) {
  // Run with both register widths; the results do not depend on M.
  for (uint8_t m : {0, 1}) {
    GameCall call = game_call(explosion_pc, m, 0);
    call.x = enemy;
    fill_world(call.wram, Enemy{}, 0);
    call.wram.w16(enemy + wram::obj_x_pixel, 0x1234);
    call.wram.w16(enemy + wram::obj_y_pixel, 0x5678);
    call.wram.w8(enemy + wram::enemy_score_flags, 0xA2);
    call.wram.w16(wram::score_index, 0x0009);
    // Filled with 0x77 so untouched bytes are visible.
    call.wram.fill(first_free, 0x40, 0x77);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r24(first_free + wram::obj_handler), explosion_handler);
    EXPECT_EQ(run.r16(first_free + wram::obj_x_pixel), 0x1234);
    EXPECT_EQ(run.r16(first_free + wram::obj_y_pixel), 0x5678);
    EXPECT_EQ(run.r16(first_free + wram::explosion_score), 0x0009);
    EXPECT_EQ(run.r8(first_free + wram::enemy_score_flags), 0xA2);
    // Only the pixel words are copied; the fraction bytes keep the slot's 0x77.
    EXPECT_EQ(run.r8(first_free + wram::obj_x), 0x77);  // the fractions are the slot's
    EXPECT_EQ(run.r8(first_free + wram::obj_y), 0x77);
    EXPECT_EQ(run.r8(first_free + 0x3E), 0x77);
    EXPECT_EQ(run.cpu.C, 0);
    EXPECT_EQ(run.cpu.M, 1);
    EXPECT_EQ(run.cpu.Y, first_free);
    // A new object's order byte is 0x80.
    EXPECT_EQ(run.r8(wram::new_object_order), 0x80);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// An empty ring: carry set, Y points at overflow_slot, and no handler is written even there.
TEST_F(EnemyDeath, ExplosionWithoutAFreeSlot) {
  for (uint8_t m : {0, 1}) {
    GameCall call = game_call(explosion_pc, m, 0);
    call.x = enemy;
    fill_world(call.wram, Enemy{}, 0);
    call.wram.w16(wram::free_slot_ring_tail, 0);  // empty ring
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.C, 1);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.Y, wram::overflow_slot);
    EXPECT_EQ(run.r24(wram::overflow_slot + wram::obj_handler), 0u);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// The square under a record: ((y AND $F0) x 4) + ((x AND $F0) / 8) of the
// pixel bytes, the column part left in word $40.
TEST_F(EnemyDeath, SquareUnderARecord) {
  // Four fixed positions, including the edges and 16-bit values, then 24 generated ones.
  std::mt19937 rng(0x0BB5);
  struct Pos {
    uint16_t x, y;
  };
  std::vector<Pos> positions = {{0x0058, 0x0027}, {0x0000, 0x0000}, {0x00FF, 0x00FF}, {0x1234, 0xABCD}};
  for (int i = 0; i < 24; ++i) positions.push_back(Pos{static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng())});
  for (const Pos& p : positions) {
    GameCall call = game_call(square_pc, 0, 0);
    call.x = enemy;
    call.wram.w16(enemy + wram::obj_x_pixel, p.x);
    call.wram.w16(enemy + wram::obj_y_pixel, p.y);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // Only the pixel bytes count: 0x1234, 0xABCD give (0xC0 * 4) + (0x30 / 8) = 0x306.
    EXPECT_EQ(run.cpu.A, (p.y & 0xF0) * 4 + (p.x & 0xF0) / 8);
    // Word $40 keeps the column part (x & 0xF0) / 8.
    EXPECT_EQ(run.r16(wram::arg_words), (p.x & 0xF0) / 8);
    EXPECT_EQ(run.cpu.C, 0);
    EXPECT_EQ(run.cpu.M, 0);
  }
  GameCall call = game_call(square_pc, 0, 0);
  call.x = enemy;
  call.wram.w16(enemy + wram::obj_x_pixel, 0x0058);
  call.wram.w16(enemy + wram::obj_y_pixel, 0x0027);
  // The default enemy's square, 0x8A, also used by the bonus test case Kind3.
  EXPECT_EQ(gm.run_body(call).cpu.A, 0x8A);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// A kind in A and a square offset in Y for the bonus routine.
struct BonusCase {
  const char* name;
  uint16_t kind;
  uint16_t square;
};

void PrintTo(const BonusCase& c, std::ostream* os) { *os << c.name; }

class BonusItem : public EnemyDeath, public ::testing::WithParamInterface<BonusCase> {};

// Checks the slot, the collision and tilemap words, the tile bytes and the counts; X is preserved
// and A returns 0.
TEST_P(BonusItem, TakesTheSquareAndTheKindsTile) {
  const BonusCase& c = GetParam();
  GameCall call = game_call(bonus_pc, 0, 0);
  call.a = c.kind;
  call.x = 0x2468;
  call.y = c.square;
  fill_world(call.wram, Enemy{}, 0);
  call.wram.fill(first_free, 0x40, 0x77);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // The tile uses the kind's low five bits: 0x23 reads kind 3's word.
  const uint16_t tile = bonus_tile(c.kind & 0x1F);
  EXPECT_EQ(run.r24(first_free + wram::obj_handler), bonus_handler);
  // The collision word keeps the whole kind, so 0x23 is stored as 0x0223.
  EXPECT_EQ(run.r16(wram::collision_map + c.square), c.kind | 0x0200);
  EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + c.square), tile);
  EXPECT_EQ(run.r8(first_free + 0x20), tile & 0xFF);
  EXPECT_EQ(run.r8(first_free + 0x21), (tile & 0xFF) | 0x20);
  EXPECT_EQ(run.r8(first_free + 0x22), tile >> 8);
  // Byte +0x23 keeps the slot's 0x77: only three tile bytes are written.
  EXPECT_EQ(run.r8(first_free + 0x23), 0x77);
  EXPECT_EQ(run.r16(first_free + wram::bonus_item_square), c.square);
  EXPECT_EQ(run.r16(first_free + wram::obj_y_pixel), 0);
  EXPECT_EQ(run.r8(first_free + wram::obj_x), 0x77);
  EXPECT_EQ(run.r16(wram::bonus_item_count), 3);
  EXPECT_EQ(run.cpu.A, 0);
  EXPECT_EQ(run.cpu.X, 0x2468);
  EXPECT_EQ(run.cpu.Y, first_free);
  EXPECT_EQ(run.cpu.C, 0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(Cases, BonusItem,
                         ::testing::Values(BonusCase{"Kind3", 3, 0x008A}, BonusCase{"Kind31", 31, 0x0000},
                                           BonusCase{"KindAbove31TakesItsLowBits", 0x0023, 0x031E},
                                           BonusCase{"Kind1", 1, 0x0140}),
                         [](const ::testing::TestParamInfo<BonusCase>& p) { return std::string(p.param.name); });

// With an empty ring nothing is written, A keeps the kind, and carry is set.
TEST_F(EnemyDeath, BonusWithoutAFreeSlotChangesNothing) {
  GameCall call = game_call(bonus_pc, 0, 0);
  call.a = 3;
  call.x = 0x2468;
  call.y = 0x008A;
  fill_world(call.wram, Enemy{}, 0);
  call.wram.w16(wram::free_slot_ring_tail, 0);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::collision_map + 0x8A), 0);
  EXPECT_EQ(run.r16(wram::bg1_tilemap_buffer + 0x8A), 0);
  EXPECT_EQ(run.r16(wram::bonus_item_count), 2);
  EXPECT_EQ(run.cpu.A, 3);
  EXPECT_EQ(run.cpu.X, 0x2468);
  EXPECT_EQ(run.cpu.Y, wram::overflow_slot);
  EXPECT_EQ(run.cpu.C, 1);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// ---- the next-square test ----

// Each index of next_square_tests names a routine in bank $C6; the chosen one
// returns to the caller of $C6:3495.
TEST_F(EnemyDeath, NextSquareTestRunsTheRoutineOfTheIndex) {
  // Targets that leave their index in $0300 (16-bit code) and return.
  const uint16_t targets[] = {0x9000, 0x9010, 0x9020};
  // Plants three small routines and their addresses in the word table at $C6:34B5, entry i at +2i.
  for (uint16_t i = 0; i < 3; ++i) {
    gm.plant(0xC60000 | targets[i], {0xA9, static_cast<uint8_t>(0xA0 + i), 0x00,  // LDA #$00Ai
                                     0x8D, 0x00, 0x03,                            // STA $0300
                                     0x6B});                                      // RTL
    // The table holds 16-bit addresses; the jump stays in bank $C6.
    gm.plant_word(0xC634B5 + 2 * i, targets[i]);
  }
  // The indexes are tried out of order, so a result cannot come from a previous run.
  for (uint8_t index : {0, 2, 1}) {
    GameCall call = game_call(next_square_pc, 0, 0);
    call.x = enemy;
    call.wram.w8(enemy + wram::enemy_next_square, index);
    // Only the low byte of this field is the index.
    call.wram.w8(enemy + wram::enemy_next_square + 1, 0xFF);  // not part of the index
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(0x0300), 0x00A0 + index);
    // Word $50 is left pointing at the table entry used, and word $53 at the routine reached.
    EXPECT_EQ(run.r24(wram::far_ptr_50), 0xC634B5u + 2 * index);
    EXPECT_EQ(run.r24(wram::far_ptr_53), 0xC60000u | targets[index]);
    EXPECT_EQ(run.cpu.S, 0x01F0);
    // The whole dispatch runs as one block of 52 cycles.
    ASSERT_EQ(run.blocks.size(), 1u);
    EXPECT_EQ(run.blocks[0].cycles, 52u);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

}  // namespace
