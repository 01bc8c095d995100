// SHA-256 against reference vectors, and the compression function alone.
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* bytes, size_t n) {
  std::string s;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    s += buf;
  }
  return s;
}

std::string digest_hex(const std::string& message) {
  uint8_t out[32];
  sha256_digest(message.data(), message.size(), out);
  return hex(out, sizeof out);
}

struct Vector {
  const char* name;
  std::string message;
  const char* digest;
};

// FIPS 180-4 examples, and messages whose padding lands on each block-edge
// case: 55 bytes (length fits in the same block), 56 and 63 (a second block
// is needed), 64 (a whole block, padding alone in the next), 65 and 119/120
// (the same edges one block later).
TEST(Sha256, ReferenceVectors) {
  const Vector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448-bit", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896-bit",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
       "rsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"55 a", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 a", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"63 a", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {"64 a", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"65 a", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {"119 a", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {"120 a", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(digest_hex(v.message), v.digest) << v.name;
}

TEST(Sha256, OneMillionA) {
  const std::vector<uint8_t> message(1000000, 'a');
  uint8_t out[32];
  sha256_digest(message.data(), message.size(), out);
  EXPECT_EQ(hex(out, sizeof out), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The compression function alone: the initial state folded with the padded
// one-block message "abc" is the digest's eight words.
TEST(Sha256, TransformOfPaddedBlock) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block[64] = {'a', 'b', 'c', 0x80};
  block[63] = 24;  // length in bits
  sha256_transform(state, block);
  const uint32_t expected[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(state[i], expected[i]) << "word " << i;
}

// The digest reads exactly `length` bytes: a byte past the end changes nothing.
TEST(Sha256, ReadsOnlyTheGivenLength) {
  std::string buffer = "abcX";
  uint8_t a[32], b[32];
  sha256_digest(buffer.data(), 3, a);
  buffer[3] = 'Y';
  sha256_digest(buffer.data(), 3, b);
  EXPECT_EQ(hex(a, 32), hex(b, 32));
  EXPECT_EQ(hex(a, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
