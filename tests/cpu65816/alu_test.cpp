// 65816 arithmetic: binary and decimal ADC/SBC, compares and shifts.
#include "cpu65816/alu.h"

#include <gtest/gtest.h>

namespace {

// One worked ADC or SBC: `wide` picks 16 bits and `decimal` picks BCD. `carry_in` is the C flag
// going in, and `value`, `carry` and `overflow` are the expected results. For SBC, a carry_in of 1
// means no borrow, so 00-01 with carry 1 gives FF with carry 0.
struct ArithCase {
  const char* what;
  bool sbc;
  bool wide;
  bool decimal;
  uint16_t a, operand;
  uint8_t carry_in;
  uint16_t value;
  uint8_t carry, overflow;
};

// Makes gtest label each parameter by its `what` text instead of dumping the struct's bytes.
void PrintTo(const ArithCase& c, std::ostream* os) { *os << c.what; }

class AluArith : public ::testing::TestWithParam<ArithCase> {};

TEST_P(AluArith, MatchesWorkedResult) {
  const ArithCase& c = GetParam();
  // Both routines take the same argument order, so one call site serves both.
  const AluResult r = c.sbc ? alu_sbc(c.a, c.operand, c.carry_in, c.wide, c.decimal)
                            : alu_adc(c.a, c.operand, c.carry_in, c.wide, c.decimal);
  EXPECT_EQ(r.value, c.value) << c.what;
  EXPECT_EQ(r.carry, c.carry) << c.what;
  EXPECT_EQ(r.overflow, c.overflow) << c.what;
}

// Worked row: decimal 58+46+1 gives low digits 8+6+1=15, so digit 5 and carry 1. The high digits
// give 5+4+1=10, so digit 0 and carry out, which is 0x05 with carry 1. The "ignores high bytes"
// row shows that an 8-bit result keeps only the low byte: 0xFF+0x01 gives 0x00, not 0x4700.
INSTANTIATE_TEST_SUITE_P(
    Cases, AluArith,
    ::testing::Values(
        ArithCase{"dec adc 58+46+1", false, false, true, 0x58, 0x46, 1, 0x05, 1, 1},
        ArithCase{"dec adc 99+01", false, false, true, 0x99, 0x01, 0, 0x00, 1, 0},
        ArithCase{"dec sbc 12-21", true, false, true, 0x12, 0x21, 1, 0x91, 0, 0},
        ArithCase{"dec sbc 00-01", true, false, true, 0x00, 0x01, 1, 0x99, 0, 0},
        ArithCase{"dec adc16 9999+0001", false, true, true, 0x9999, 0x0001, 0, 0x0000, 1, 0},
        ArithCase{"dec sbc16 1000-0001", true, true, true, 0x1000, 0x0001, 1, 0x0999, 1, 0},
        // Digits above 9: a digit corrected below 0 still carries, as the
        // processor does.
        ArithCase{"dec sbc 58-FD invalid digit", true, false, true, 0x58, 0xFD, 0, 0xF4, 1, 0},
        ArithCase{"dec sbc B5-EF invalid digit", true, false, true, 0xB5, 0xEF, 0, 0x7F, 0, 0},
        ArithCase{"dec sbc 74-8E invalid digit", true, false, true, 0x74, 0x8E, 0, 0x9F, 0, 1},
        ArithCase{"dec sbc 1A-E0 invalid digit", true, false, true, 0x1A, 0xE0, 1, 0xDA, 1, 0},
        ArithCase{"dec sbc16 1A1A-00E0 invalid", true, true, true, 0x1A1A, 0x00E0, 1, 0x1ADA, 1, 0},
        ArithCase{"bin adc 7F+01 overflows", false, false, false, 0x7F, 0x01, 0, 0x80, 0, 1},
        ArithCase{"bin adc FF+01 carries", false, false, false, 0xFF, 0x01, 0, 0x00, 1, 0},
        ArithCase{"bin adc ignores high bytes at 8 bits", false, false, false, 0x12FF, 0x3401, 0,
                  0x00, 1, 0},
        ArithCase{"bin adc16 7FFF+1", false, true, false, 0x7FFF, 0x0001, 0, 0x8000, 0, 1},
        ArithCase{"bin sbc 80-01 overflows", true, false, false, 0x80, 0x01, 1, 0x7F, 1, 1},
        ArithCase{"bin sbc 00-01 borrows", true, false, false, 0x00, 0x01, 1, 0xFF, 0, 0},
        ArithCase{"bin sbc16 0-0 borrow in", true, true, false, 0x0000, 0x0000, 0, 0xFFFF, 0, 0}));

// Compare sets carry when a >= operand (unsigned, at the width), and `value` is the wrapped
// difference, so 0x0F-0x10 gives 0xFF.
TEST(AluCompare, CarryMeansNoBorrow) {
  EXPECT_EQ(alu_compare(0x10, 0x10, false).carry, 1);
  EXPECT_EQ(alu_compare(0x10, 0x10, false).value, 0);
  EXPECT_EQ(alu_compare(0x0F, 0x10, false).carry, 0);
  EXPECT_EQ(alu_compare(0x0F, 0x10, false).value, 0xFF);
  EXPECT_EQ(alu_compare(0x1234, 0x1233, true).carry, 1);
  EXPECT_EQ(alu_compare(0xFF00, 0x0001, false).carry, 0);  // only low bytes count
}

// At 8 bits the high byte is dropped before shifting: lsr(0x0101) sees 0x01, giving 0 with carry
// 1. rol feeds carry-in into bit 0, and ror feeds it into the width's top bit, bit 7 or bit 15.
// alu_negative and alu_zero also look only within the width.
TEST(AluShift, CarryAndWidth) {
  EXPECT_EQ(alu_asl(0x81, false).value, 0x02);
  EXPECT_EQ(alu_asl(0x81, false).carry, 1);
  EXPECT_EQ(alu_asl(0x8001, true).value, 0x0002);
  EXPECT_EQ(alu_lsr(0x0101, true).value, 0x0080);
  EXPECT_EQ(alu_lsr(0x0101, false).value, 0x0000);
  EXPECT_EQ(alu_lsr(0x0101, false).carry, 1);
  EXPECT_EQ(alu_rol(0x80, 1, false).value, 0x01);
  EXPECT_EQ(alu_rol(0x80, 1, false).carry, 1);
  EXPECT_EQ(alu_ror(0x01, 1, false).value, 0x80);
  EXPECT_EQ(alu_ror(0x0001, 1, true).value, 0x8000);
  EXPECT_EQ(alu_ror(0x0001, 1, true).carry, 1);
  EXPECT_EQ(alu_negative(0x0080, false), 1);
  EXPECT_EQ(alu_negative(0x0080, true), 0);
  EXPECT_EQ(alu_zero(0xFF00, false), 1);
}

}  // namespace
