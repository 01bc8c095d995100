// SHA-256: the compression function and the one-call digest.
#include "core/sha256.h"

#include <cstring>

namespace {

// One constant is added in each of the 64 rounds, indexed by the round number in sha256_transform.
constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Copied into a fresh state at the start of every digest, so calls share nothing.
constexpr uint32_t initial_state[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Every call passes n between 2 and 25, so neither shift reaches 32, which would be undefined for
// a 32-bit value.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Bytes 01 02 03 04 give the word 0x01020304.
inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

void sha256_transform(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  // The 16 block words are expanded to 64 schedule words, each later word built from four earlier
  // ones.
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Each round mixes one schedule word and one constant into the eight working variables and
  // shifts them along by one place.
  for (int i = 0; i < 64; ++i) {
    const uint32_t big_s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    const uint32_t choose = (e & f) ^ (~e & g);
    const uint32_t t1 = h + big_s1 + choose + round_constants[i] + w[i];
    const uint32_t big_s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = big_s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding the result to the incoming state, modulo 2^32, chains this block onto every earlier
  // one.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void sha256_digest(const void* data, uint64_t length, uint8_t out[32]) {
  uint32_t state[8];
  std::memcpy(state, initial_state, sizeof state);

  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Whole blocks are compressed straight from the caller's data; only the last partial block is
  // copied into tail.
  const uint64_t whole_blocks = length / 64;
  for (uint64_t i = 0; i < whole_blocks; ++i) sha256_transform(state, bytes + i * 64);

  // Padded tail: the remaining bytes, $80, zeros, then the message length in
  // bits as a big-endian u64; one block when it fits in 56 bytes, else two.
  uint8_t tail[128] = {};
  const size_t rest = static_cast<size_t>(length % 64);
  if (rest != 0) std::memcpy(tail, bytes + whole_blocks * 64, rest);
  tail[rest] = 0x80;
  // Example: a 524288-byte image leaves rest 0, so one block holds 0x80 at byte 0 and the bit
  // length in bytes 56-63; a rest of 56 or more leaves no room for those 8 bytes after the 0x80,
  // so two blocks are used.
  const size_t tail_size = rest < 56 ? 64 : 128;
  const uint64_t bit_length = length * 8;
  // Byte i of the length, counted from the least significant, goes i places before the end of the
  // tail, so the low byte lands last.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = uint8_t(bit_length >> (8 * i));
  sha256_transform(state, tail);
  if (tail_size == 128) sha256_transform(state, tail + 64);

  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i]);
}

// High nibble first and lowercase: the byte 0xAB becomes "ab".
void sha256_hex(const uint8_t digest[32], char out[65]) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < sha256_digest_size; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 15];
  }
  out[2 * sha256_digest_size] = '\0';
}
