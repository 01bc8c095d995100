// DSP-1 firmware-free mode: the command executor and the commands outside
// the projection (multiply, trigonometry, inverse, squares, distance).
#include "coproc/dsp1.h"

namespace {

// These are wrap-around conversions: to16 and u16 keep the low 16 bits of any value, and s16 reads
// a word as signed.
inline int16_t to16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
inline int16_t s16(uint16_t v) { return static_cast<int16_t>(v); }
inline uint16_t u16(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v)); }

// x x y >> 15 of two signed 16-bit values.
inline int16_t mul15(int32_t x, int32_t y) { return to16((to16(x) * to16(y)) >> 15); }

// Sum of three squares in 32-bit wrap-around arithmetic.
inline uint32_t squares(const uint16_t* in) {
  uint32_t s = 0;
  for (int i = 0; i < 3; ++i) s += static_cast<uint32_t>(s16(in[i]) * s16(in[i]));
  return s;
}

// $28: the length of the vector (i0, i1, i2) by table interpolation.
bool distance(const uint16_t* in, uint16_t* out) {
  const int32_t s = static_cast<int32_t>(squares(in));
  if (s == 0) {
    out[0] = 0;
    return true;
  }
  int16_t v = 0;
  int n = 0;
  dsp1_hle_wide_normalize(s, &v, &n);
  // An odd shift count is evened out by halving the mantissa, so the root can undo the remaining
  // shift by halving the count.
  if ((n & 1) != 0) v = to16(v >> 1);
  const int32_t k = v >> 9;
  // The square-root table covers 16 <= k <= 63 only.
  if (k < 16 || k > 63) return false;
  const int32_t a = dsp1_hle_sqrt(k + 1);
  const int32_t b = dsp1_hle_sqrt(k);
  // This interpolates linearly between the table entries for k and k + 1, weighted by the
  // mantissa's low 9 bits.
  int32_t r = (((a - b) * (v & 0x1FF)) >> 9) + b;
  // For odd k the interpolation lands a whole table step lower.
  if ((k & 1) != 0) r = r + b - a;
  // Halving the now even normalisation count undoes it for the root.
  out[0] = u16(r >> (n >> 1));
  return true;
}

}  // namespace

bool dsp1_hle_execute(Dsp1Projection* projection, uint8_t command, const uint16_t* in, uint8_t input_count,
                      uint16_t* out, uint8_t output_capacity, uint8_t* output_count) {
  // The count is zeroed first, so every failure leaves it at 0; it is set to the command's output
  // count only on success.
  if (output_count != nullptr) *output_count = 0;
  uint8_t inputs = 0;
  uint8_t outputs = 0;
  if (!dsp1_command_word_counts(command, &inputs, &outputs)) return false;
  // The input count must match the command's exactly, and the output buffer must have room for all
  // of its outputs.
  if (input_count != inputs || output_capacity < outputs || output_count == nullptr) return false;
  if ((inputs != 0 && in == nullptr) || (outputs != 0 && out == nullptr)) return false;
  const bool projects = command == 0x02 || command == 0x06 || command == 0x0A;
  if (projects && projection == nullptr) return false;

  switch (command) {
    case 0x00:
      // This is a Q15 product: for example, 0x4000 x 0x4000 (0.5 x 0.5) gives 0x2000 (0.25).
      out[0] = u16(mul15(s16(in[0]), s16(in[1])));
      break;
    case 0x20:
      // Same product as $00, with its lowest bit forced to 1.
      out[0] = u16(mul15(s16(in[0]), s16(in[1])) | 1);
      break;
    case 0x04: {
      const int16_t angle = s16(in[0]);
      // The inputs are an angle and a radius; the outputs are radius x sine, then radius x cosine.
      out[0] = u16(mul15(dsp1_hle_sin(angle), s16(in[1])));
      out[1] = u16(mul15(dsp1_hle_cos(angle), s16(in[1])));
      break;
    }
    case 0x08: {
      // The sum of squares is doubled and returned low word first; for example, inputs 1, 1, 1
      // give 6 and 0.
      const uint32_t q = squares(in) * 2u;
      out[0] = static_cast<uint16_t>(q);
      out[1] = static_cast<uint16_t>(q >> 16);
      break;
    }
    case 0x0C: {
      const int16_t s = dsp1_hle_sin(s16(in[0]));
      const int16_t c = dsp1_hle_cos(s16(in[0]));
      const int16_t x = s16(in[1]);
      const int16_t y = s16(in[2]);
      // This rotates (x, y) by the angle: x cos + y sin, then y cos - x sin.
      out[0] = u16(mul15(x, c) + mul15(y, s));
      out[1] = u16(mul15(y, c) - mul15(x, s));
      break;
    }
    case 0x10: {
      int16_t coefficient = 0;
      int16_t exponent = 0;
      dsp1_hle_inverse(s16(in[0]), s16(in[1]), &coefficient, &exponent);
      out[0] = u16(coefficient);
      out[1] = u16(exponent);
      break;
    }
    case 0x18: {
      int64_t sum = 0;
      // The 64-bit sum holds the three squares minus the fourth without overflow; the shift by 15
      // then keeps the low 16 bits.
      for (int i = 0; i < 3; ++i) sum += static_cast<int64_t>(s16(in[i])) * s16(in[i]);
      sum -= static_cast<int64_t>(s16(in[3])) * s16(in[3]);
      out[0] = static_cast<uint16_t>(static_cast<uint64_t>(sum >> 15));
      break;
    }
    case 0x28:
      if (!distance(in, out)) return false;
      break;
    // $80 computes nothing and writes nothing into the output buffer.
    case 0x80:
      break;
    case 0x02:
      if (!dsp1_projection_parameters(projection, in, out)) return false;
      break;
    case 0x06:
      if (!dsp1_projection_point(projection, in, out)) return false;
      break;
    case 0x0A:
      if (!dsp1_projection_line(projection, in, out)) return false;
      break;
    default:
      return false;
  }
  *output_count = outputs;
  return true;
}
