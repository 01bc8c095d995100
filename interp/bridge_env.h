#pragma once
// Environment switches of the interpreter floor, parsed with range checks.
//
// A variable counts as set when it is present, even with an empty value.
// Numbers are parsed whole: leading blanks are allowed, trailing garbage,
// overflow or a value outside the accepted range makes the parse fail.

#include <cstdint>

// Present in the environment (any value, also empty).
bool env_is_set(const char* name);
// Present and not empty.
bool env_has_value(const char* name);
// Present, not empty and not beginning with '0' (the usual "switch on" test).
bool env_switch_on(const char* name);

// Parses text as a signed integer in the given base (0 = any base: 0x for
// hexadecimal, a leading 0 for octal); true and *out set when the whole text
// is a number within lo..hi.
bool env_parse_long(const char* text, int base, long long lo, long long hi, long long* out);
// Parses text as an unsigned number in the given base within 0..hi. A leading
// minus sign is refused (strtoull would wrap it).
bool env_parse_ulong(const char* text, int base, unsigned long long hi, unsigned long long* out);
// Reads the leading hexadecimal number of text (blanks and a 0x prefix
// allowed, anything after the digits ignored); false when no digit follows.
// Values beyond 32 bits are refused.
bool env_parse_hex_prefix(const char* text, uint32_t* out);
