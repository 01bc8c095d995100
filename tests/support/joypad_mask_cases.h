#pragma once
// The texts of a joypad mask and how every front-end reads them: the one
// table that the machine core's parser, the headless runner's input-mask
// argument and the player's TORNIK_INPUT_MASK are each checked against.

#include <cstdint>

struct JoypadMaskCase {
  const char* text;
  bool accepted;
  uint32_t mask;  // when accepted
};

inline constexpr JoypadMaskCase joypad_mask_cases[] = {
    {"8", true, 8},
    {"+8", true, 8},  // a sign as strtol reads it
    {" 8", true, 8},  // leading white space, as strtol skips it
    {"0x8", true, 8},
    {"0X100", true, 0x100},
    {"010", true, 8},  // octal
    {"0", true, 0},
    {"-0", true, 0},
    {"0xFFFFFF", true, 0xFFFFFF},
    {"0xFFFFFFFF", true, 0xFFFFFFFFu},
    {"4294967295", true, 0xFFFFFFFFu},
    {"0x100000000", false, 0},
    {"-1", false, 0},
    {"-0x8", false, 0},
    {"+-8", false, 0},
    {"zz", false, 0},
    {"0x", false, 0},
    {"0xZZ", false, 0},
    {"09", false, 0},
    {"12z", false, 0},
    {"8 ", false, 0},  // the whole text must be the number
    {"99999999999999999999", false, 0},
};
