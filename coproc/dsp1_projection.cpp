// DSP-1 firmware-free mode: the projection commands $02 (parameters), $06
// (project a point) and $0A (coefficients of one screen line).
#include <cstring>

#include "coproc/dsp1.h"

namespace {

inline int16_t to16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
inline int16_t s16(uint16_t v) { return static_cast<int16_t>(v); }
inline uint16_t u16(int16_t v) { return static_cast<uint16_t>(v); }

// x x y >> 15 of two signed 16-bit values.
inline int16_t mul15(int32_t x, int32_t y) {
  return to16((static_cast<int32_t>(to16(x)) * static_cast<int32_t>(to16(y))) >> 15);
}
inline int16_t neg(int16_t v) { return to16(-static_cast<int32_t>(v)); }

// v << n kept to 16 bits.
inline int16_t shl16(int16_t v, int n) { return to16(static_cast<uint32_t>(static_cast<uint16_t>(v)) << n); }

// Passing a value through mul15 with kOne shrinks it slightly: $4000 becomes $3FFF.
constexpr int16_t kOne = 0x7FFF;

}  // namespace

// Zeroing clears valid, so $06 and $0A fail until a $02 succeeds.
void dsp1_hle_init(Dsp1Projection* projection) { std::memset(projection, 0, sizeof *projection); }

bool dsp1_projection_parameters(Dsp1Projection* p, const uint16_t* in, uint16_t* out) {
  // Cleared first, so a refused $02 also makes later $06 and $0A calls fail.
  p->valid = 0;
  const int16_t zenith = s16(in[6]);
  // Zenith angles beyond +-$3800 (about 79 degrees) are refused.
  if (static_cast<uint16_t>(in[6] + 0x3800) > 0x7000) return false;
  const int16_t azimuth = s16(in[5]);
  const int16_t distance = s16(in[3]);
  const int16_t screen = s16(in[4]);

  p->sin_azimuth = dsp1_hle_sin(azimuth);
  p->cos_azimuth = dsp1_hle_cos(azimuth);
  p->sin_zenith = dsp1_hle_sin(zenith);
  p->cos_zenith = dsp1_hle_cos(zenith);

  // The direction vector: nz is cos(zenith), ny is cos(azimuth)·sin(zenith), and nx is
  // -sin(azimuth)·sin(zenith).
  p->nz = mul15(p->cos_zenith, kOne);
  p->ny = mul15(p->cos_azimuth, p->sin_zenith);
  p->nx = mul15(neg(p->sin_azimuth), p->sin_zenith);

  // Centre of projection, then the point of the screen plane in front of it.
  int16_t cx = to16(s16(in[0]) + mul15(p->nx, distance));
  int16_t cy = to16(s16(in[1]) + mul15(p->ny, distance));
  const int16_t cz = to16(s16(in[2]) + mul15(p->nz, distance));
  // g is the centre moved back by the screen distance along the direction vector. $06 measures
  // points from it.
  p->gx = to16(cx - mul15(screen, p->nx));
  p->gy = to16(cy - mul15(screen, p->ny));
  p->gz = to16(cz - mul15(screen, p->nz));

  p->screen_distance = screen;
  p->screen_exp = 0;
  dsp1_hle_normalize(screen, &p->screen_coef, &p->screen_exp);

  // The centre's z, normalized and stored with exponent -n1, is reused by $0A.
  const int n1 = dsp1_hle_sign_bits(cz);
  p->centre_z_coef = shl16(cz, n1);
  p->centre_z_exp = to16(-n1);

  // Where the line of sight meets the ground: cz x tan(zenith) ahead of the centre.
  int16_t q = 0;
  int16_t qe = 0;
  dsp1_hle_inverse(p->cos_zenith, 0, &q, &qe);
  const int16_t t = mul15(q, p->centre_z_coef);
  const int n2 = dsp1_hle_sign_bits(t);
  const int16_t v = dsp1_hle_scale(shl16(t, n2), qe - n2 - n1);
  const int16_t w = mul15(v, p->sin_zenith);
  cx = to16(cx + mul15(p->sin_azimuth, w));
  cy = to16(cy - mul15(p->cos_azimuth, w));

  // Kept because $0A adds it to its denominator.
  p->screen_cos = mul15(screen, p->cos_zenith);

  // The screen line of the horizon.
  int16_t q2 = 0;
  int16_t qe2 = 0;
  dsp1_hle_inverse(p->sin_zenith, 0, &q2, &qe2);
  const int n3 = dsp1_hle_sign_bits(p->screen_cos);
  const int16_t u = shl16(p->screen_cos, n3);
  const int16_t t2 = mul15(u, q2);
  const int n4 = dsp1_hle_sign_bits(t2);
  const int16_t vva = dsp1_hle_scale(neg(shl16(t2, n4)), qe2 - n3 - n4);

  // Output words: 0 is always 0, 1 is the horizon line, and 2 and 3 are the ground point's x and
  // y.
  out[0] = 0;
  out[1] = u16(vva);
  out[2] = u16(cx);
  out[3] = u16(cy);

  // 1/cos(zenith), kept for $0A's second pair of outputs.
  dsp1_hle_inverse(p->cos_zenith, 0, &p->secant_coef, &p->secant_exp);
  p->valid = 1;
  return true;
}

bool dsp1_projection_point(const Dsp1Projection* p, const uint16_t* in, uint16_t* out) {
  if (p->valid == 0) return false;
  // Taken in 32 bits so that differences of 16-bit values cannot wrap.
  const int32_t differences[3] = {s16(in[0]) - static_cast<int32_t>(p->gx), s16(in[1]) - static_cast<int32_t>(p->gy),
                                  s16(in[2]) - static_cast<int32_t>(p->gz)};
  int16_t mantissa[3] = {};
  int count[3] = {};
  for (int i = 0; i < 3; ++i) dsp1_hle_wide_normalize(differences[i], &mantissa[i], &count[i]);
  // j is the smallest count, so the largest difference sets the common scale.
  int j = count[0];
  for (int i = 1; i < 3; ++i)
    if (count[i] < j) j = count[i];

  // The three differences on the common exponent j.
  int16_t aligned[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Each mantissa is halved for headroom, then shifted right by its count's excess over j. An
    // excess of 16 or more gives 0.
    int16_t m = to16(mantissa[i] >> 1);
    const int k = count[i] - j;
    if (k == 0)
      m = mul15(m, kOne);
    else if (k >= 16)
      m = 0;
    else
      m = to16(m >> k);
    aligned[i] = m;
  }
  const int16_t ax = aligned[0];
  const int16_t ay = aligned[1];
  const int16_t az = aligned[2];

  // Depth along the viewing direction, plus the screen distance.
  const int16_t s = neg(to16(to16(mul15(p->nz, az) + mul15(p->nx, ax)) + mul15(p->ny, ay)));
  const int sh = 17 - j;
  int64_t w = sh >= 0 ? static_cast<int64_t>(s) * (int64_t{1} << sh) : static_cast<int64_t>(s) >> -sh;
  // -1 is mapped to 0 because an arithmetic right shift would leave it at -1.
  w = w == -1 ? 0 : w >> 1;
  // The screen distance is added as an unsigned 16-bit value.
  const int64_t depth = w + static_cast<uint16_t>(p->screen_distance);

  int16_t dm = 0;
  int nd = 0;
  dsp1_hle_wide_normalize(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(depth))), &dm, &nd);
  int16_t q = 0;
  int16_t qe = 0;
  dsp1_hle_inverse(dm, 0, &q, &qe);
  // The reciprocal's shift is folded back in later through r.
  const int r = 15 - nd;
  const int16_t g = mul15(p->screen_coef, q);

  const int16_t u = to16(mul15(mul15(p->sin_azimuth, kOne), ay) + mul15(mul15(p->cos_azimuth, kOne), ax));
  const int16_t h = mul15(u, g);
  const int nh = dsp1_hle_sign_bits(h);
  // out[0] and out[1] scale their projected components by g onto the common exponent. out[2] is g
  // itself, rescaled.
  out[0] = u16(dsp1_hle_scale(shl16(h, nh), p->screen_exp - nh - r + (17 - j)));

  const int16_t u2 = to16(to16(mul15(mul15(neg(p->sin_azimuth), p->cos_zenith), ax) +
                               mul15(mul15(neg(p->sin_zenith), kOne), az)) +
                          mul15(mul15(p->cos_azimuth, p->cos_zenith), ay));
  const int16_t h2 = mul15(u2, g);
  const int nh2 = dsp1_hle_sign_bits(h2);
  out[1] = u16(dsp1_hle_scale(shl16(h2, nh2), (17 - j) - nh2 - r + p->screen_exp));

  const int ng = dsp1_hle_sign_bits(g);
  out[2] = u16(dsp1_hle_scale(shl16(g, ng), qe - ng - r - 7 + p->screen_exp));
  return true;
}

bool dsp1_projection_line(const Dsp1Projection* p, const uint16_t* in, uint16_t* out) {
  if (p->valid == 0) return false;
  int16_t c = 0;
  int16_t e = 0;
  // The denominator is sin(zenith)·in[0] plus screen_cos. Its reciprocal starts from exponent 7.
  dsp1_hle_inverse(to16(mul15(p->sin_zenith, s16(in[0])) + p->screen_cos), 7, &c, &e);
  const int16_t t = mul15(p->centre_z_coef, c);

  const int n = dsp1_hle_sign_bits(t);
  const int16_t a = dsp1_hle_scale(shl16(t, n), e + p->centre_z_exp - n);
  // out[0] and out[2] split a by the azimuth. out[1] and out[3] below do the same for b, which
  // also carries the saved secant.
  out[0] = u16(mul15(p->cos_azimuth, a));
  out[2] = u16(mul15(p->sin_azimuth, a));

  const int16_t u = mul15(p->secant_coef, t);
  const int n2 = dsp1_hle_sign_bits(u);
  const int16_t b = dsp1_hle_scale(shl16(u, n2), e + p->centre_z_exp + p->secant_exp - n2);
  out[1] = u16(mul15(neg(p->sin_azimuth), b));
  out[3] = u16(mul15(p->cos_azimuth, b));
  return true;
}
