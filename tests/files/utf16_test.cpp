// UTF-8 to UTF-16 and back: the one conversion between the programs' UTF-8
// paths and Windows' wide-character calls.
#include "files/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Text {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf16, TextConvertsBothWays) {
  const Text texts[] = {
      {"empty", "", u""},
      {"ASCII", "frame.ppm", u"frame.ppm"},
      {"Cyrillic", "\xD0\xBA\xD0\xB0\xD0\xB4\xD1\x80.ppm", u"\u043A\u0430\u0434\u0440.ppm"},
      {"Japanese", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.sfc", u"\u30C6\u30B9\u30C8.sfc"},
      {"beyond the first plane", "\xF0\x9F\x98\x80\xF0\xA0\x80\x8B", u"\U0001F600\U0002000B"},
      {"every length", "a\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF", u"a\u00E9\u20AC\U0010FFFF"},
      {"a lone surrogate", "x\xED\xA0\x80y", std::u16string{u'x', char16_t{0xD800}, u'y'}},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    std::u16string units = u"stale";
    ASSERT_TRUE(utf16_from_utf8(t.utf8.data(), t.utf8.size(), &units));
    EXPECT_EQ(units, t.utf16);
    EXPECT_EQ(utf16_to_utf8(t.utf16.data(), t.utf16.size()), t.utf8);
  }
}

TEST(Utf16, BytesThatAreNotUtf8AreRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a stray continuation byte", "a\x80"},
      {"a sequence cut short", "\xE3\x83"},
      {"a lead byte without its continuation", "\xC3x"},
      {"an overlong form", "\xC0\xAF"},
      {"an overlong three-byte form", "\xE0\x80\xAF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"a byte no sequence starts with", "\xFF"},
      {"Latin-1 text", "caf\xE9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string units = u"stale";
    EXPECT_FALSE(utf16_from_utf8(c.bytes.data(), c.bytes.size(), &units));
    EXPECT_TRUE(units.empty());
  }
}

// A name Windows gives with half a surrogate pair comes back to the same
// units, so that the file it names is reached again.
TEST(Utf16, LoneSurrogatesComeBackAsTheyWere) {
  const std::u16string names[] = {
      {char16_t{0xDC00}},
      {u'a', char16_t{0xD83D}},
      {char16_t{0xDE00}, char16_t{0xD83D}},  // the pair's halves in the wrong order
  };
  for (const std::u16string& name : names) {
    const std::string utf8 = utf16_to_utf8(name.data(), name.size());
    std::u16string back;
    ASSERT_TRUE(utf16_from_utf8(utf8.data(), utf8.size(), &back));
    EXPECT_EQ(back, name);
  }
}

}  // namespace
