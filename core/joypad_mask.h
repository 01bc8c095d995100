#pragma once
// A joypad word given as text (a command-line argument or an environment
// variable): the one reading that both front-ends use for their scripted
// input mask.

#include <cstdint>

// Reads `text` as strtol does in base 0 (leading white space, an optional
// sign, 0x/0X hexadecimal, a leading 0 octal, else decimal), and accepts it
// only when the whole text is that number and it lies in 0 .. 0xFFFFFFFF.
// "+8", " 8", "0x8" and "010" are accepted; "", "8 ", "0x", "09", "-1" and
// "0x100000000" are refused. False (and `*out` untouched) when refused.
bool joypad_mask_parse(const char* text, uint32_t* out);
