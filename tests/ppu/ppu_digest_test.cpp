// The renderer's results, pinned: digests of whole pictures (and of the
// sprite status flags) for the demo scene and for generated scenes in every
// BG mode, with register changes between lines as HDMA makes them. The
// generated scenes reach every renderer and most register bits: both tile
// sizes, flips, priorities, mosaic (also changed mid-picture), offset per
// tile, 8 bits per pixel, mode 7 with and without wrapping, windows and their
// inversion, every colour-math and clip setting, brightness changes between
// lines, forced blank, the layer mask, sprite sizes, interlaced sprites,
// priority rotation, and the 32-sprite and 34-sliver limits (on and lifted).
// Any change of a single pixel or flag shows here.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "ppu/ppu.h"
#include "ppu_demo_scene.h"
#include "ppu_scene.h"
#include "support/cart_image.h"

namespace {

// Deterministic generator, so that a seed always rebuilds the same scene and its pinned digest.
// The seed is spread by one multiply and add. Each next() steps the state as state * 1664525 +
// 1013904223, wrapping modulo 2^32, and returns the top 24 bits, dropping the low bits, which
// repeat quickly in such a generator.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // n must be positive; the result lies in 0..n-1.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  bool one_in(int n) { return below(n) == 0; }

 private:
  uint32_t state_;
};

class PpuDigest : public ppu_test::PpuScene {
 protected:
  // random_registers sets the global ppu_layer_mask, so it is restored here; otherwise a masked
  // layer would carry into later tests.
  void TearDown() override {
    ppu_layer_mask = 0xFF;
    PpuScene::TearDown();
  }

  // Two pictures; the digest covers both frame buffers and STAT77 after each.
  std::string render_frames(Random* changes, int frames = 2) {
    // Both frames run on the same PPU, so the second picture starts from whatever the first one's
    // between-line changes left behind.
    std::vector<uint8_t> bytes;
    for (int f = 0; f < frames; ++f) {
      ppu_set_extra_columns(p, 0);
      for (int line = 0; line <= 224; ++line) {
        ppu_run_line(p, line);
        if (changes != nullptr) between_lines(*changes, line);
      }
      ppu_latch_overscan(p);
      ppu_start_vblank(p);
      const uint8_t* px = reinterpret_cast<const uint8_t*>(fb.data());
      // Each pixel goes in as its 4 raw bytes, followed by the byte read at 0x213E once that
      // picture is done.
      bytes.insert(bytes.end(), px, px + fb.size() * 4);
      bytes.push_back(ppu_read(p, 0x213E));
    }
    uint8_t d[sha256_digest_size];
    sha256_digest(bytes.data(), bytes.size(), d);
    return hex_string(d, sizeof d);
  }

  // Video memory: runs of 8 words that are empty, full, sparse or dense.
  void fill_memories(Random& rnd) {
    // 4096 runs of 8 words make 32768 words. Kind 0 stays zero. Kind 2 ANDs two draws, so about a
    // quarter of the bits are set; kind 3 ORs them, so about three quarters are.
    for (int block = 0; block < 4096; ++block) {
      const int kind = rnd.below(4);
      for (int i = 0; i < 8; ++i) {
        uint16_t v = 0;
        if (kind == 1) v = static_cast<uint16_t>(rnd.next());
        if (kind == 2) v = static_cast<uint16_t>(rnd.next() & rnd.next());
        if (kind == 3) v = static_cast<uint16_t>(rnd.next() | rnd.next());
        p->vram[8 * block + i] = v;
      }
    }
    for (int i = 0; i < 256; ++i) p->cgram[i] = static_cast<uint16_t>(rnd.next());
    for (int n = 0; n < 128; ++n) {
      const int size_bit = rnd.one_in(3) ? 1 : 0;
      // Most sprites get x in -32..267, so they straddle the left edge; one in 8 gets any x in
      // 0..511. The 9-bit mask turns -4 into 508.
      const int x = rnd.one_in(8) ? rnd.below(512) : rnd.below(300) - 32;
      sprite(n, x & 0x1FF, rnd.below(256), rnd.below(256), rnd.below(256), size_bit != 0);
    }
  }

  // Every draw takes the next value of the shared sequence, so adding, removing or reordering a
  // draw here changes every later value and every pinned digest.
  void random_registers(Random& rnd, int mode) {
    // Brightness 0-15, with forced blank in 1 scene of 10.
    reg(0x00, static_cast<uint8_t>(rnd.below(16) | (rnd.one_in(10) ? 0x80 : 0)));
    reg(0x01, rnd.byte());
    reg(0x02, rnd.byte());
    reg(0x03, static_cast<uint8_t>(rnd.one_in(3) ? 0x80 : 0));
    // The low three bits hold the case's mode; the upper bits are random.
    reg(0x05, static_cast<uint8_t>(mode | (rnd.byte() & 0xF8)));
    reg(0x06, rnd.one_in(2) ? 0 : rnd.byte());
    for (int r = 0x07; r <= 0x0C; ++r) reg(r, rnd.byte());
    for (int r = 0x0D; r <= 0x14; ++r) reg16(r, static_cast<uint16_t>(rnd.next()));
    // Half the scenes keep the mode-7 matrix near the identity: 0x100 ± 64 on the diagonal and ±64
    // off it. The others get arbitrary values.
    if (rnd.one_in(2)) {
      reg(0x1A, rnd.byte());
      reg16(0x1B, static_cast<uint16_t>(0x100 + rnd.below(129) - 64));
      reg16(0x1C, static_cast<uint16_t>(rnd.below(129) - 64));
      reg16(0x1D, static_cast<uint16_t>(rnd.below(129) - 64));
      reg16(0x1E, static_cast<uint16_t>(0x100 + rnd.below(129) - 64));
    } else {
      for (int r = 0x1A; r <= 0x1E; ++r) reg16(r, static_cast<uint16_t>(rnd.next()));
    }
    reg16(0x1F, static_cast<uint16_t>(rnd.next()));
    reg16(0x20, static_cast<uint16_t>(rnd.next()));
    for (int r = 0x23; r <= 0x33; ++r) reg(r, rnd.byte());
    ppu_layer_mask = rnd.one_in(6) ? rnd.byte() : 0xFF;
    // In 1 scene of 5 the sprite limits are lifted.
    ppu_set_output(p, fb.data(), 1024, rnd.one_in(5) ? (kPpuRenderFast | kPpuRenderNoSpriteLimit) : kPpuRenderFast);
  }

  // What HDMA or a mid-picture write might change after a line.
  void between_lines(Random& rnd, int line) {
    // About one line in 6 gets a change.
    if (!rnd.one_in(6)) return;
    // 0x00 appears twice, so INIDISP is picked twice as often as any other of the 33 entries.
    static constexpr uint8_t kRegs[] = {0x00, 0x00, 0x01, 0x05, 0x06, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
                                        0x1B, 0x1C, 0x1D, 0x1E, 0x1A, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
                                        0x29, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x04, 0x22};
    const uint8_t r = kRegs[rnd.below(sizeof kRegs)];
    switch (r) {
      case 0x00: reg(r, static_cast<uint8_t>(rnd.below(16) | (rnd.one_in(12) ? 0x80 : 0))); break;
      // The mode bits are kept from BGMODE so that the scene stays in its case's mode while the
      // other bits change.
      case 0x05: reg(r, static_cast<uint8_t>((p->BGMODE & 7) | (rnd.byte() & 0xF8))); break;
      // The OAM address is set to a word below 256 with the high byte 0, and four bytes are
      // written from there.
      case 0x04:  // one sprite rewritten through the port
        reg(0x02, static_cast<uint8_t>(rnd.below(256)));
        reg(0x03, 0);
        for (int k = 0; k < 4; ++k) reg(0x04, rnd.byte());
        break;
      case 0x22:
        reg(0x21, rnd.byte());
        reg(0x22, rnd.byte());
        reg(0x22, rnd.byte());
        break;
      default:
        reg(r, rnd.byte());
        // The scroll and mode-7 registers take two writes; the second completes the 16-bit value.
        if ((r >= 0x0D && r <= 0x12) || (r >= 0x1B && r <= 0x1E)) reg(r, rnd.byte());
        break;
    }
    (void)line;
  }
};

struct GeneratedCase {
  uint32_t seed;
  int mode;
  const char* digest;
};

// The cases cover every BG mode 0-7, with several seeds for some modes. Each digest holds only for
// its seed's draw sequence together with its mode.
const GeneratedCase kGenerated[] = {
    {25, 0, "a0527dd9e171cc37aa3b3bec8e1ee92e6039a72d470bebb526dd0ae13d9424d1"},
    {2, 0, "de3a59119fca3855a3f11eb95079c328fdb434be20dabd2a098d1753cbada4b9"},
    {3, 1, "a946e7144f8321d56013b9629bc2e969a92eb16636a4dcb336b1f281db8492e1"},
    {4, 1, "18a49115155a292c1e897327aaa8eb03d2dc7d92fef1490fca4c5b28e7b80785"},
    {5, 1, "a5037d13949a4c602d4db54cf28c59918a760638a3c2ee5911bf6d9038445584"},
    {6, 1, "aae9a93263ab1cba96423a8e67fe7623960d3f929c26d82d66bf7717ebfdaccd"},
    {7, 2, "2043cc536076ebd370a9a9cebb1b17a231a3015fe095e36156a577c092db2bb7"},
    {8, 2, "4abeb588abe24232fd13bdf23c79fac6d026957498093e35696ff32757c2228c"},
    {9, 3, "13db71741cd7520b3c5f4748481b59282d386df9323a0e211497eeb938a0d136"},
    {10, 3, "7e67c266bd400eb03cfbe2ff573aaabaa1ba4081ab37b8683a33c0019846e7ff"},
    {11, 3, "d43d6e95a7f9d8740807dde2b512318d7bbf9914d0ead23978994e0ccafc90a0"},
    {12, 3, "df3e40efea9c8355b375866d479959878bfda3d2eab4f0f96d247cdecc4e98c5"},
    {13, 4, "4d43342ad20c1809957a6be07d4b25dfd7166f165fd799c8b8bdf7aef82be98c"},
    {14, 5, "539b16ceb2d24229c14e74568dc770cfaa5ef540f86f68bb689b635ce295e612"},
    {15, 6, "47178b5dc85f0a4d21e626ca8cf1a1cea3fbe9cc3d27d91edc4fdb2f42593c4e"},
    {16, 7, "faeb1dbf6140adb038cccaeb4b1fb41e91b4deb9eec3e9ff29a1b76fe5e637b6"},
    {17, 7, "cdd7dd13817aacaf5be9c1b4a2794485ea329d125056947d764debd24d104050"},
    {18, 7, "a9c5c3f1f88178e1f0ba1e243423f142966659422a1479257ecf00b42c016993"},
    {19, 1, "61fce681b76c9740c6c79c34c9f40275b3304076b843847c704d5bf5f5a8846f"},
    {20, 3, "7e4cc4abeb9082cbca078b5f8814c347048b485e50792c775fd483cb2b20b792"},
    {21, 1, "004caeee6522dfd25b8d00f7b21af01149ca4be0693a23473c41fb9fa756bec4"},
    {22, 3, "f9957d51d1abc09f6853dd1a7f8e16228ce6e92806c5e83396cb84517488a53a"},
    {23, 2, "f8eb2fde56571e7386dc30c9e952a98f32e261b8c654dd14b52c662e98f2d877"},
    {24, 7, "16144e293e5c5078e9f7c2319bd77e37adf328446411e41b92f1ff750a415776"},
};

// The order is fixed: reset, then memories, then registers, then frames. All draw from one
// generator, so the between-line changes continue the same sequence.
TEST_F(PpuDigest, GeneratedScenesInEveryMode) {
  for (const GeneratedCase& c : kGenerated) {
    Random rnd(c.seed);
    ppu_reset(p);
    fill_memories(rnd);
    random_registers(rnd, c.mode);
    EXPECT_EQ(render_frames(&rnd), c.digest) << "seed " << c.seed << " mode " << c.mode;
  }
}

// Each variant starts from a freshly built demo scene, changes it once, and renders two frames
// without between-line changes.
TEST_F(PpuDigest, DemoSceneAndItsVariants) {
  struct Variant {
    const char* name;
    void (*change)(Ppu* p);
    const char* digest;
  };
  const Variant variants[] = {
      {"as built", [](Ppu*) {}, "bb904e4286a0ff4def550979a80a5726f87666e6df4d7ca797ec42472281f575"},
      {"no colour math", [](Ppu* p) { ppu_write(p, 0x2131, 0x00); }, "34fb6b7ebcf0074ad7432d3ea05d04e04d1831e0125d656c6955f89e8a5e7118"},
      {"subtract, fixed colour, clip outside",
       [](Ppu* p) {
         // 0x40 in 0x2130 and 0xBF in 0x2131 give subtraction, the fixed colour and clipping
         // outside, as the variant's name says.
         ppu_write(p, 0x2130, 0x40);
         ppu_write(p, 0x2131, 0xBF);
       },
       "6a9b4128d5695dab21f7eb055b0c15063a0eb6a5f51ac4ac40bb3d1f9cf55ca3"},
      {"brightness 9, 16 x 16 tiles, mosaic",
       [](Ppu* p) {
         ppu_write(p, 0x2100, 0x09);
         // 0x79 is mode 1 with BG3 priority (0x09) plus 0x70 for 16 x 16 tiles on BG1-BG3. 0x37 is
         // mosaic size 3, which means 4 pixels, on BG1-BG3.
         ppu_write(p, 0x2105, 0x79);
         ppu_write(p, 0x2106, 0x37);
       },
       "fc561c9ecf6801e423b6ff90ef71ed8fc5bf0ada43d5f80c283e4c27036dc35d"},
      {"sprites off on both screens",
       [](Ppu* p) {
         ppu_write(p, 0x212C, 0x05);
         ppu_write(p, 0x212D, 0x02);
       },
       "44b4f0a328a27ca115ebcea2540fe3f8bba5c2fb17fd476f0cda6cf529c7b5f7"},
      {"mode 3 over the same memory", [](Ppu* p) { ppu_write(p, 0x2105, 0x03); }, "4cf6f0c35cee5333ccbf8791071b2ce7c0c60c6be109cf7e254ed93db5652612"},
      {"every sprite on rows 40-55, rotation from sprite 21",
       [](Ppu* p) {
         // The low OAM word of sprite n holds x in its low byte and y in its high byte. Setting
         // every y to 40 puts all 128 sprites on rows 40-55, far past the per-line limits.
         for (int n = 0; n < 128; ++n) p->oam[2 * n] = static_cast<uint16_t>((p->oam[2 * n] & 0xFF) | (40 << 8));
         // OAMADDL 42 with bit 7 of OAMADDH set starts the priority rotation at word 42. That is
         // sprite 21, since each sprite takes two words.
         ppu_write(p, 0x2102, 42);
         ppu_write(p, 0x2103, 0x80);
       },
       "81882fa6d30cda104b3ce887ab7f93e554d766aa7027ce17ea11b09d0decc4d6"},
  };
  for (const Variant& v : variants) {
    ppu_reset(p);
    ppu_demo::build_scene(p);
    v.change(p);
    EXPECT_EQ(render_frames(nullptr), v.digest) << v.name;
  }
}

}  // namespace
