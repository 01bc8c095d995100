// UTF-8 to UTF-16 and back, lone surrogates carried through.
#include "files/utf16.h"

#include <cstdint>

namespace {

// A continuation byte has the form 10xxxxxx.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The byte count follows the value's range. A lone surrogate such as 0xD800 takes the three-byte
// branch: ED A0 80.
void put_utf8(std::string* out, uint32_t value) {
  if (value < 0x80) {
    out->push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (value >> 6)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (value >> 12)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (value >> 18)));
    out->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace

bool utf16_from_utf8(const char* text, size_t length, std::u16string* out) {
  out->clear();
  // UTF-16 never needs more units than UTF-8 has bytes.
  out->reserve(length);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    const unsigned char lead = p[i];
    size_t extra = 0;
    uint32_t value = 0;
    uint32_t least = 0;  // the smallest value the sequence's length may carry
    if (lead < 0x80) {
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      value = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      value = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      value = lead & 0x07;
      least = 0x10000;
    } else {
      // This covers a continuation byte where a lead belongs, and the bytes F8 to FF.
      out->clear();
      return false;
    }
    // length - i counts the lead byte too, so the sequence needs extra + 1 bytes left.
    if (length - i <= extra) {
      out->clear();
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (!continuation(p[i + k])) {
        out->clear();
        return false;
      }
      value = (value << 6) | (p[i + k] & 0x3F);
    }
    // least rejects overlong forms (C0 80 decodes to 0, below 0x80), and the upper bound rejects,
    // for example, F4 90 80 80 (0x110000). Surrogate values pass.
    if (value < least || value > 0x10FFFF) {
      out->clear();
      return false;
    }
    // For example, U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
    if (value >= 0x10000) {
      value -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 | (value >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(value));  // a lone surrogate too
    }
    i += extra + 1;
  }
  return true;
}

std::string utf16_to_utf8(const char16_t* text, size_t length) {
  std::string out;
  // Each unit takes at least one byte.
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t unit = text[i];
    // A high surrogate is joined only with a low one that directly follows it; any other unit is
    // written alone by its value.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      put_utf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      put_utf8(&out, unit);
    }
  }
  return out;
}
