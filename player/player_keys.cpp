// The keyboard as controller 1.

#include "player/player.h"

const PlayerKeyBinding player_key_bindings[player_key_count] = {
    {key_z, 0},            // B
    {key_x, 1},            // Y
    {key_right_shift, 2},  // Select
    {key_enter, 3},        // Start
    {key_up, 4},           // Up
    {key_down, 5},         // Down
    {key_left, 6},         // Left
    {key_right, 7},        // Right
    {key_s, 8},            // A
    {key_a, 9},            // X
    {key_q, 10},           // L
    {key_w, 11},           // R
};

uint32_t player_keyboard_word(const bool pressed[player_key_count]) {
  uint32_t word = 0;
  for (const PlayerKeyBinding& b : player_key_bindings)
    if (pressed[b.key]) word |= 1u << b.bit;
  return word;
}
