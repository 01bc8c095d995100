// The build-time 65816 assembly that test programs rely on: ca65 follows the
// widths set by REP/SEP, and the program is linked at the address given in
// tests/CMakeLists.txt.
#include <gtest/gtest.h>

#include "support/asm_blob.h"

TEST(AsmBlob, AssembledProgramFollowsWidthsAndLinkAddress) {
  const std::vector<uint8_t> code = asm_blob_load("interp_width_tracking");
  const std::vector<uint8_t> expected = {
      0xC2, 0x30,              // REP #$30
      0xA9, 0x34, 0x12,        // LDA #$1234
      0xA2, 0x10, 0x00,        // LDX #$0010
      0xE2, 0x20,              // SEP #$20
      0xA9, 0x56,              // LDA #$56
      0x22, 0x11, 0x80, 0xC0,  // JSL $C08011
      0x6B,                    // RTL
      0xBF, 0x00, 0x00, 0x7E,  // LDA $7E0000,X
      0x6B};                   // RTL
  EXPECT_EQ(code, expected);
}
