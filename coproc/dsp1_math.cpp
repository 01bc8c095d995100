// DSP-1 firmware-free mode: the 16-bit fixed-point arithmetic the commands share.
#include <cmath>

#include "coproc/dsp1.h"

namespace {

// Keeps the low 16 bits, wrapping: $18000 becomes $8000, which is -32768.
inline int16_t to16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// x x y >> 15 of two signed 16-bit values.
inline int16_t mul15(int32_t x, int32_t y) { return to16((to16(x) * to16(y)) >> 15); }

// Floor of the square root of a 64-bit value.
uint64_t integer_sqrt(uint64_t v) {
  // Works out the root digit by digit. bit starts at the largest power of four not above v. For
  // v=10: bit 4 gives v=6 and result=4, then bit 1 gives v=1 and result=3, which is
  // floor(sqrt(10)).
  uint64_t result = 0;
  uint64_t bit = uint64_t{1} << 62;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= result + bit) {
      v -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  return result;
}

// The angle's low byte in radians, scaled by 32768: the step to interpolate across.
int16_t step_fraction(int16_t angle) { return to16(((angle & 0xFF) * 102944) >> 15); }

}  // namespace

// Only the high byte of the angle is used. Results at or beyond the 16-bit range are clamped.
int16_t dsp1_hle_sine_step(int16_t angle) {
  const int16_t step = to16(angle & 0xFF00);
  const double x = step * 9.587379924285257e-05;
  const double y = std::sin(x) * 32768.0;
  if (y >= 32767.0) return 32767;
  if (y <= -32768.0) return -32768;
  return static_cast<int16_t>(y);
}

// Negative angles use sin(-a) = -sin(a), and -32768 gives 0. Otherwise the step value is raised by
// the step value $4000 further on, scaled by the low byte's fraction.
int16_t dsp1_hle_sin(int16_t angle) {
  if (angle < 0) {
    if (angle == -32768) return 0;
    return to16(-dsp1_hle_sin(to16(-angle)));
  }
  const int16_t c = dsp1_hle_sine_step(to16(angle + 0x4000));
  const int32_t r = mul15(c, step_fraction(angle)) + dsp1_hle_sine_step(angle);
  return to16(r > 32767 ? 32767 : r);
}

// Negative angles are mirrored, and -32768 gives -32768. A result below -32768 gives -32767.
int16_t dsp1_hle_cos(int16_t angle) {
  if (angle < 0) {
    if (angle == -32768) return -32768;
    angle = to16(-angle);
  }
  const int16_t c = dsp1_hle_sine_step(to16(angle + 0x4000));
  const int32_t r = c - mul15(dsp1_hle_sine_step(angle), step_fraction(angle));
  return to16(r < -32768 ? -32767 : r);
}

// Counts the copies of the sign bit below bit 15. $0100 gives 6, and both 0 and -1 give 15.
int dsp1_hle_sign_bits(int16_t value) {
  const uint16_t v = static_cast<uint16_t>(value < 0 ? ~value : value);
  for (int n = 0; n < 15; ++n)
    if ((v >> (14 - n)) & 1) return n;
  return 15;
}

// *exponent is read as well as written, so the caller must set it first. $0100 with exponent 0
// gives $4000 and -6.
void dsp1_hle_normalize(int16_t value, int16_t* coefficient, int16_t* exponent) {
  const int n = dsp1_hle_sign_bits(value);
  *coefficient = to16(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(value)) << n));
  *exponent = to16(*exponent - n);
}

// Zero gives $7FFF with exponent $2F. The magnitude is shifted into $4000..$7FFF before
// estimating, and $4000 exactly has a fixed answer. The estimate drops the low 7 bits of c.
void dsp1_hle_inverse(int16_t coefficient, int16_t exponent, int16_t* out_coefficient, int16_t* out_exponent) {
  int32_t c = coefficient;
  int32_t e = exponent;
  if (c == 0) {
    *out_coefficient = 0x7FFF;
    *out_exponent = 0x002F;
    return;
  }
  int32_t sign = 1;
  if (c < 0) {
    sign = -1;
    c = c == -32768 ? 0x7FFF : -c;
  }
  while (c < 0x4000) {
    c <<= 1;
    --e;
  }
  if (c == 0x4000) {
    if (sign == 1) {
      *out_coefficient = 0x7FFF;
    } else {
      *out_coefficient = to16(0xC000);
      --e;
    }
  } else {
    const uint32_t d = static_cast<uint32_t>(c) & ~0x7Fu;
    uint32_t first = ((d >> 1) + 0x20000000u) / d;
    if (first > 0x7FFF) first = 0x7FFF;
    int16_t x = to16(static_cast<int32_t>(first));
    // Two Newton steps toward 1 / c: x := x + x (1 - c x), the first one doubled.
    x = to16((x + to16(-(mul15(x, c) * x) >> 15)) * 2);
    x = to16(x + to16(-(mul15(x, c) * x) >> 15));
    *out_coefficient = to16(to16(x * sign) * 2);
  }
  *out_exponent = to16(1 - e);
}

// k is read as 32 unsigned bits, multiplied by a fixed factor, and shifted right by 6 before the
// floor root is taken.
int16_t dsp1_hle_sqrt(int32_t k) {
  const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(k)) * 0x3FFF0005u) >> 6;
  return to16(static_cast<int32_t>(integer_sqrt(v)));
}

// n counts redundant sign bits below bit 30, at most 30. The mantissa is bits 30..15 of value <<
// n, truncated to 16 bits.
void dsp1_hle_wide_normalize(int32_t value, int16_t* mantissa, int* count) {
  const uint32_t v = static_cast<uint32_t>(value < 0 ? ~value : value);
  int n = 30;
  for (int i = 0; i < 30; ++i) {
    if ((v >> (29 - i)) & 1) {
      n = i;
      break;
    }
  }
  int32_t m = to16(static_cast<int32_t>((static_cast<uint32_t>(value) << n) >> 15));
  if (n == 4) m = to16(m - ((value & 0x7FFF) >> 11));
  *mantissa = to16(m);
  *count = n;
}

// A positive exponent saturates by sign, to $7FFF or $8001. A negative one shifts right, giving 0
// from 16 on. Example: $4000 with -3 gives $0800.
int16_t dsp1_hle_scale(int16_t coefficient, int exponent) {
  if (exponent > 0) {
    if (coefficient > 0) return 0x7FFF;
    if (coefficient < 0) return to16(0x8001);
    return 0;
  }
  if (exponent < 0) return -exponent < 16 ? to16(coefficient >> -exponent) : 0;
  return coefficient;
}
