// Reading a joypad word from text.
#include "core/joypad_mask.h"

#include <cerrno>
#include <cstdlib>

bool joypad_mask_parse(const char* text, uint32_t* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  // Signed, 64 bits: a sign is read as strtol reads it, and a negative value
  // is seen as out of range rather than wrapped round as strtoull would.
  const long long v = std::strtoll(text, &end, 0);
  if (end == text || *end != '\0' || errno == ERANGE || v < 0 || v > 0xFFFFFFFFll) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}
