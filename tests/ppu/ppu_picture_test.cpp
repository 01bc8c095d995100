// A whole mode-1 picture with all layers and 128 sprites, checked by digest
// after it was inspected by eye.

#include <gtest/gtest.h>

#include <string>

#include "core/sha256.h"
#include "ppu/ppu.h"
#include "tests/ppu/ppu_demo_scene.h"
#include "tests/ppu/ppu_scene.h"

namespace {

using ppu_test::PpuScene;

std::string frame_digest(const std::vector<uint32_t>& fb) {
  uint8_t out[32];
  sha256_digest(fb.data(), fb.size() * sizeof(uint32_t), out);
  std::string hex;
  for (uint8_t b : out) {
    static const char* digits = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

class Picture : public PpuScene {};

TEST_F(Picture, ModeOneDemoFrame) {
  ppu_demo::build_scene(p);
  render();
  dump("mode1_demo");
  for (uint32_t v : fb) ASSERT_EQ(v >> 24, 0u);
  EXPECT_EQ(frame_digest(fb), "7b15db339951ddee78a87ea1cc9d15ba3d5c29d666acc83e1c0fec8529062d9c");
  // The same registers give the same picture on the next frame.
  const std::vector<uint32_t> first = fb;
  render();
  EXPECT_EQ(fb, first);
}

}  // namespace
