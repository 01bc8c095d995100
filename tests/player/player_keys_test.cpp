// The keyboard as controller 1.

#include <gtest/gtest.h>

#include "player/player.h"

namespace {

// Each row presses one key alone and expects exactly its own bit, from B at bit 0 (0x001) to R at
// bit 11 (0x800), so a swapped or shared bit in the mapping fails on the row that names the
// button.
TEST(PlayerKeys, EachKeyPressesItsButtonAlone) {
  struct Row {
    PlayerKey key;
    uint32_t word;
    const char* button;
  };
  const Row rows[] = {
      {key_z, 0x001, "B"},     {key_x, 0x002, "Y"},     {key_right_shift, 0x004, "Select"},
      {key_enter, 0x008, "Start"}, {key_up, 0x010, "Up"}, {key_down, 0x020, "Down"},
      {key_left, 0x040, "Left"}, {key_right, 0x080, "Right"}, {key_s, 0x100, "A"},
      {key_a, 0x200, "X"},     {key_q, 0x400, "L"},     {key_w, 0x800, "R"},
  };
  // Adding a key to PlayerKey without a row here stops the build, so no key can go unchecked.
  static_assert(sizeof rows / sizeof rows[0] == player_key_count);
  for (const Row& r : rows) {
    bool pressed[player_key_count] = {};
    pressed[r.key] = true;
    EXPECT_EQ(player_keyboard_word(pressed), r.word) << r.button;
  }
}

// Entry i of player_key_bindings must carry bit i, and each key may appear in only one entry; the
// range checks are ASSERTs because seen is indexed by b.key right after them.
TEST(PlayerKeys, TableListsEveryKeyOnceInBitOrder) {
  bool seen[player_key_count] = {};
  for (int i = 0; i < player_key_count; ++i) {
    const PlayerKeyBinding& b = player_key_bindings[i];
    EXPECT_EQ(b.bit, i);
    ASSERT_GE(b.key, 0);
    ASSERT_LT(b.key, player_key_count);
    EXPECT_FALSE(seen[b.key]) << "key bound twice: " << b.key;
    seen[b.key] = true;
  }
}

TEST(PlayerKeys, NoKeysGiveZeroAndAllKeysOnlyController1) {
  bool none[player_key_count] = {};
  EXPECT_EQ(player_keyboard_word(none), 0u);
  bool all[player_key_count];
  for (bool& p : all) p = true;
  // All twelve keys together set bits 0-11 only, giving 0xFFF.
  EXPECT_EQ(player_keyboard_word(all), 0xFFFu);  // controller 2 (bits 12-23) never pressed
}

}  // namespace
