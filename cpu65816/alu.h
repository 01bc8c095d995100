#pragma once
// 65816 arithmetic shared by the recompiled routines and the interpreter:
// binary and decimal ADC/SBC, compares, shifts and the N/Z tests. Every
// function works at 8 bits (wide = false: only the low bytes count and the
// result's high byte is 0) or at 16 bits (wide = true).

#include <cstdint>

struct AluResult {
  uint16_t value;    // the result, 8 or 16 bits by the width
  uint8_t carry;     // carry out (ADC/SBC/compare/shift)
  uint8_t overflow;  // V (ADC/SBC only)
};

constexpr uint16_t alu_mask(bool wide) { return wide ? 0xFFFF : 0x00FF; }
constexpr uint16_t alu_sign(bool wide) { return wide ? 0x8000 : 0x0080; }
constexpr uint8_t alu_negative(uint16_t v, bool wide) { return (v & alu_sign(wide)) ? 1 : 0; }
constexpr uint8_t alu_zero(uint16_t v, bool wide) { return (v & alu_mask(wide)) == 0 ? 1 : 0; }

// ADC: a + operand + carry. In decimal mode the sum is built digit by digit;
// V comes from the sum before the adjustment of the top digit.
constexpr AluResult alu_adc(uint16_t a, uint16_t operand, uint8_t carry_in, bool wide,
                            bool decimal) {
  const int mask = alu_mask(wide);
  const int sign = alu_sign(wide);
  const int av = a & mask;
  const int cv = operand & mask;
  const int cin = carry_in ? 1 : 0;
  int s;
  if (!decimal) {
    s = av + cv + cin;
  } else {
    s = (av & 0x0F) + (cv & 0x0F) + cin;
    if (s > 0x09) s = ((s + 0x06) & 0x0F) + 0x10;
    s += (av & 0xF0) + (cv & 0xF0);
    if (wide) {
      if (s > 0x9F) s = ((s + 0x60) & 0xFF) + 0x100;
      s += (av & 0xF00) + (cv & 0xF00);
      if (s > 0x9FF) s = ((s + 0x600) & 0xFFF) + 0x1000;
      s += (av & 0xF000) + (cv & 0xF000);
    }
  }
  const uint8_t v = (~(av ^ cv) & (cv ^ s) & sign) ? 1 : 0;
  if (decimal && s > (wide ? 0x9FFF : 0x9F)) s += wide ? 0x6000 : 0x60;
  return AluResult{static_cast<uint16_t>(s & mask), static_cast<uint8_t>(s > mask ? 1 : 0), v};
}

// SBC: a - operand - (1 - carry), computed as a + (operand XOR all ones) + carry.
constexpr AluResult alu_sbc(uint16_t a, uint16_t operand, uint8_t carry_in, bool wide,
                            bool decimal) {
  const int mask = alu_mask(wide);
  const int sign = alu_sign(wide);
  const int av = a & mask;
  const int cv = ~operand & mask;
  const int cin = carry_in ? 1 : 0;
  int s;
  if (!decimal) {
    s = av + cv + cin;
  } else {
    // Each digit without a carry out is corrected by -6; when the correction
    // takes it below 0 (only possible for digits above 9) the processor
    // still carries into the next digit.
    s = (av & 0x0F) + cin + (cv & 0x0F);
    if (s < 0x10) {
      s -= 0x06;
      if (s < 0) s = (s & 0x0F) + 0x10;
    }
    s += (cv & 0xF0) + (av & 0xF0);
    if (wide) {
      if (s < 0x100) {
        s -= 0x60;
        if (s < 0) s = (s & 0xFF) + 0x100;
      }
      s += (cv & 0xF00) + (av & 0xF00);
      if (s < 0x1000) {
        s -= 0x600;
        if (s < 0) s = (s & 0xFFF) + 0x1000;
      }
      s += (cv & 0xF000) + (av & 0xF000);
    }
  }
  const uint8_t v = (~(av ^ cv) & (cv ^ s) & sign) ? 1 : 0;
  if (decimal && s < (wide ? 0x10000 : 0x100)) {
    s -= wide ? 0x6000 : 0x60;
    // A top digit corrected below 0 also sets the carry.
    if (s < 0) return AluResult{static_cast<uint16_t>(s & mask), 1, v};
  }
  return AluResult{static_cast<uint16_t>(s & mask), static_cast<uint8_t>(s > mask ? 1 : 0), v};
}

// CMP/CPX/CPY: reg + (operand XOR all ones) + 1; carry set when reg >= operand.
constexpr AluResult alu_compare(uint16_t reg, uint16_t operand, bool wide) {
  const int mask = alu_mask(wide);
  const int s = (reg & mask) + (~operand & mask) + 1;
  return AluResult{static_cast<uint16_t>(s & mask), static_cast<uint8_t>(s > mask ? 1 : 0), 0};
}

constexpr AluResult alu_asl(uint16_t v, bool wide) {
  const int mask = alu_mask(wide);
  return AluResult{static_cast<uint16_t>((v << 1) & mask), alu_negative(v, wide), 0};
}

constexpr AluResult alu_lsr(uint16_t v, bool wide) {
  const int mask = alu_mask(wide);
  return AluResult{static_cast<uint16_t>((v & mask) >> 1), static_cast<uint8_t>(v & 1), 0};
}

constexpr AluResult alu_rol(uint16_t v, uint8_t carry_in, bool wide) {
  const int mask = alu_mask(wide);
  return AluResult{static_cast<uint16_t>(((v << 1) | (carry_in ? 1 : 0)) & mask),
                   alu_negative(v, wide), 0};
}

constexpr AluResult alu_ror(uint16_t v, uint8_t carry_in, bool wide) {
  const int mask = alu_mask(wide);
  const int in = carry_in ? alu_sign(wide) : 0;
  return AluResult{static_cast<uint16_t>((((v & mask) >> 1) | in) & mask),
                   static_cast<uint8_t>(v & 1), 0};
}
