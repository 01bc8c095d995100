// Environment switches of the interpreter floor, parsed with range checks.
#include "interp/bridge_env.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool env_is_set(const char* name) { return std::getenv(name) != nullptr; }

bool env_has_value(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

// "1" and "off" switch on; "", "0" and "00" do not.
bool env_switch_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

namespace {

// Accepts only trailing blanks after the number.
bool only_blanks(const char* p) {
  // Only whitespace may follow the number, so "12 " passes and "12x" fails.
  while (*p != '\0') {
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    ++p;
  }
  return true;
}

}  // namespace

bool env_parse_long(const char* text, int base, long long lo, long long hi, long long* out) {
  if (text == nullptr) return false;
  // strtoll sets errno only on overflow, so a stale ERANGE left from earlier would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, base);
  // end == text means no digits were taken, e.g. for "" or "abc". strtoll itself skips leading
  // blanks.
  if (end == text || errno == ERANGE || !only_blanks(end)) return false;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool env_parse_ulong(const char* text, int base, unsigned long long hi, unsigned long long* out) {
  if (text == nullptr) return false;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // A plus sign is refused as well; the sign check comes after the blanks are skipped.
  if (*p == '-' || *p == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(p, &end, base);
  if (end == p || errno == ERANGE || !only_blanks(end)) return false;
  if (v > hi) return false;
  *out = v;
  return true;
}

bool env_parse_hex_prefix(const char* text, uint32_t* out) {
  if (text == nullptr) return false;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // 0x is skipped only when a hex digit follows, so "0x" alone reads as 0 and the "x" is ignored.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
    p += 2;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t v = 0;
  while (std::isxdigit(static_cast<unsigned char>(*p))) {
    const int c = *p;
    // OR-ing with 0x20 lowercases A-F, so 'B' and 'b' both give 11.
    const int d = (c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
    v = (v << 4) | static_cast<uint64_t>(d);
    // The check runs after each digit, so "100000000" fails but "000000001" passes. v cannot wrap,
    // because it is at most 0xFFFFFFFF before each shift.
    if (v > 0xFFFFFFFFull) return false;
    ++p;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}
