// Reading a joypad word from text.
#include "core/joypad_mask.h"

#include <gtest/gtest.h>

#include "support/joypad_mask_cases.h"

namespace {

TEST(JoypadMask, ReadsAsStrtolWholeAndInRange) {
  for (const JoypadMaskCase& c : joypad_mask_cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    uint32_t mask = 0xDEADBEEF;
    EXPECT_EQ(joypad_mask_parse(c.text, &mask), c.accepted);
    EXPECT_EQ(mask, c.accepted ? c.mask : 0xDEADBEEFu);  // a refusal leaves the word alone
  }
}

TEST(JoypadMask, EmptyAndNullTextsAreRefused) {
  uint32_t mask = 7;
  EXPECT_FALSE(joypad_mask_parse("", &mask));
  EXPECT_FALSE(joypad_mask_parse(nullptr, &mask));
  EXPECT_EQ(mask, 7u);
}

}  // namespace
