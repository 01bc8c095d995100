#pragma once
// Text between UTF-8, which the programs keep every path and message in, and
// UTF-16, which Windows' wide-character calls take. Written here once, for
// every system, so that the conversion is the same wherever it is used.
//
// A name on Windows may hold a lone surrogate (a UTF-16 unit that is half of
// a pair without its other half); such a unit is carried through UTF-8 as the
// three bytes its value would take, so that a name read from the system and
// given back reaches the same file.

#include <cstddef>
#include <string>

// The UTF-16 form of the UTF-8 text (`length` bytes). False, with `*out`
// emptied, when the bytes are not UTF-8 (a stray continuation byte, a
// sequence cut short, an overlong form or a value past U+10FFFF).
bool utf16_from_utf8(const char* text, size_t length, std::u16string* out);

// The UTF-8 form of `length` UTF-16 units.
std::string utf16_to_utf8(const char16_t* text, size_t length);
