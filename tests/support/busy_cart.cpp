// The busy synthetic cartridge: generated tiles, maps, colours, sprites, HDMA
// tables and the SPC700 sound program, placed around the assembled 65816 program.
#include "support/busy_cart.h"

#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "support/asm_blob.h"

namespace {

// A small deterministic generator (LCG, high bits).
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

// ---- Picture data ----

// The console's planar form of one 8 x 8 tile of `bpp` bits (2, 4 or 8):
// bit-plane pairs of 16 bytes, row y at bytes 2y (even plane) and 2y + 1.
std::vector<uint8_t> encode_tile(const uint8_t pixels[64], int bpp) {
  std::vector<uint8_t> out(static_cast<size_t>(8 * bpp), 0);
  for (int pair = 0; pair < bpp / 2; ++pair) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int c = pixels[8 * y + x];
        if ((c >> (2 * pair)) & 1) out[16 * pair + 2 * y] |= static_cast<uint8_t>(0x80 >> x);
        if ((c >> (2 * pair + 1)) & 1) out[16 * pair + 2 * y + 1] |= static_cast<uint8_t>(0x80 >> x);
      }
    }
  }
  return out;
}

// Tile t with colours below `levels`: empty tiles, stripes, discs with a
// transparent surround, checkers, gradients and noise with holes.
std::vector<uint8_t> make_tiles(int count, int bpp, uint32_t seed) {
  const int levels = 1 << bpp;
  Random rnd(seed);
  std::vector<uint8_t> out;
  for (int t = 0; t < count; ++t) {
    uint8_t pix[64];
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        int c;
        switch (t % 5) {
          case 0: c = (x + y + t) % (levels - 1) + 1; break;
          case 1: c = ((x - 3) * (x - 4) + (y - 3) * (y - 4)) < 10 ? (t * 7 + x) % levels : 0; break;
          case 2: c = ((x ^ y) & 1) ? (t + 3 * y) % levels : 0; break;
          case 3: c = (x * (t | 1) + y * 3 + t) % levels; break;
          default: c = rnd.below(4) == 0 ? 0 : rnd.below(levels); break;
        }
        pix[8 * y + x] = static_cast<uint8_t>(t % 17 == 0 ? 0 : c);
      }
    }
    const std::vector<uint8_t> tile = encode_tile(pix, bpp);
    out.insert(out.end(), tile.begin(), tile.end());
  }
  return out;
}

// A tilemap of width x 32 entries (width 32 or 64, stored screen by screen):
// tile numbers below `tiles`, every palette, both priorities and flips.
std::vector<uint8_t> make_map(int width, int tiles, uint32_t seed) {
  Random rnd(seed);
  std::vector<uint8_t> out;
  for (int s = 0; s < width / 32; ++s) {
    for (int r = 0; r < 32; ++r) {
      for (int c = 0; c < 32; ++c) {
        const int tile = (r * 7 + c * 3 + s * 11 + rnd.below(3)) % tiles;
        const int pal = (r / 3 + c / 5 + s) & 7;
        const int prio = ((r / 4) ^ (c / 6)) & 1;
        const int flips = rnd.below(4);
        const uint16_t e = static_cast<uint16_t>(tile | (pal << 10) | (prio << 13) | (flips << 14));
        out.push_back(static_cast<uint8_t>(e));
        out.push_back(static_cast<uint8_t>(e >> 8));
      }
    }
  }
  return out;
}

std::vector<uint8_t> make_palette() {
  std::vector<uint8_t> out;
  for (int i = 0; i < 256; ++i) {
    int r = (i * 7 + 3) & 31, g = (i * 13 + i / 16) & 31, b = ((i * 5) ^ (i >> 3)) & 31;
    if (i == 0) r = 2, g = 3, b = 9;
    uint16_t c = static_cast<uint16_t>(r | (g << 5) | (b << 10));
    if (i % 37 == 5) c |= 0x8000;  // bit 15 is kept but never shown
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// 128 sprites in every palette, priority and flip, some large, some partly
// off the screen: the 512-byte low table and the 32-byte high table.
std::vector<uint8_t> make_oam() {
  Random rnd(0x5EED0A11u);
  std::vector<uint8_t> low, high(32, 0);
  for (int n = 0; n < 128; ++n) {
    const int x = (rnd.below(300) - 30) & 0x1FF;
    const int y = rnd.below(240);
    low.push_back(static_cast<uint8_t>(x));
    low.push_back(static_cast<uint8_t>(y));
    low.push_back(static_cast<uint8_t>(rnd.below(256)));
    low.push_back(static_cast<uint8_t>(rnd.below(256)));
    const int bits = (x >> 8) | (rnd.below(3) == 0 ? 2 : 0);
    high[n >> 2] = static_cast<uint8_t>(high[n >> 2] | (bits << (2 * (n & 3))));
  }
  low.insert(low.end(), high.begin(), high.end());
  return low;
}

std::vector<uint8_t> make_velocity() {
  Random rnd(0x0B1EC7u);
  std::vector<uint8_t> out;
  for (int n = 0; n < 128; ++n) {
    out.push_back(static_cast<uint8_t>(rnd.below(7) - 3));
    out.push_back(static_cast<uint8_t>(rnd.below(5) - 2));
  }
  return out;
}

int triangle(int v, int period, int amplitude) {
  const int p = v % period;
  const int half = period / 2;
  return (p < half ? p : period - p) * amplitude / half;
}

// HDMA table of 224 lines of one 16-bit value each (two-write registers or
// register pairs), as two repeat blocks of 112 lines.
std::vector<uint8_t> two_byte_lines(int (*value)(int line)) {
  std::vector<uint8_t> out;
  for (int block = 0; block < 2; ++block) {
    out.push_back(0x80 | 112);
    for (int i = 0; i < 112; ++i) {
      const int v = value(112 * block + i);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  out.push_back(0);
  return out;
}

int wave_line(int line) { return (24 + triangle(line, 64, 24) + line / 4) & 0x3FF; }

// Window left and right per line: a diamond, empty (left above right) near the ends.
int window_line(int line) {
  const int d = triangle(line + 16, 224, 140) - 20;
  const int left = 128 - d, right = 127 + d;
  return (left & 0xFF) | ((right & 0xFF) << 8);
}

int matrix_line(int line) { return 0x100 * 96 / (line + 48); }

// Fixed colour: 56 entries of 4 lines, one component each.
std::vector<uint8_t> make_gradient() {
  std::vector<uint8_t> out;
  for (int k = 0; k < 56; ++k) {
    static constexpr uint8_t kSelect[3] = {0x20, 0x40, 0x80};
    out.push_back(4);
    out.push_back(static_cast<uint8_t>(kSelect[k % 3] | ((k * 3) & 31)));
  }
  out.push_back(0);
  return out;
}

// An indirect HDMA table at `at` with its data 128 bytes further on: `before`
// lines of `steady`, `ramp.size()` lines (repeat mode) of the ramp, then the
// steady value again.
std::vector<uint8_t> make_indirect(uint32_t at, int before, uint8_t steady, const std::vector<uint8_t>& ramp) {
  const uint16_t data = static_cast<uint16_t>((at & 0xFFFF) + 0x80);
  const uint16_t steady_at = data;
  const uint16_t ramp_at = static_cast<uint16_t>(data + 1);
  std::vector<uint8_t> out = {static_cast<uint8_t>(before), static_cast<uint8_t>(steady_at),
                              static_cast<uint8_t>(steady_at >> 8),
                              static_cast<uint8_t>(0x80 | ramp.size()), static_cast<uint8_t>(ramp_at),
                              static_cast<uint8_t>(ramp_at >> 8),
                              0x7F, static_cast<uint8_t>(steady_at), static_cast<uint8_t>(steady_at >> 8),
                              0};
  out.resize(0x80, 0);
  out.push_back(steady);
  out.insert(out.end(), ramp.begin(), ramp.end());
  return out;
}

// Mode 7: map entries in the low bytes of words 0-16383, the pixels of 256
// tiles in the high bytes.
std::vector<uint8_t> make_mode7() {
  std::vector<uint8_t> out;
  for (int w = 0; w < 16384; ++w) {
    const int mx = w & 127, my = w >> 7;
    const int tile = (((mx >> 2) ^ (my >> 2)) & 0x3F) | (((mx + my) & 0x20) << 1) | ((mx * my) & 0x80);
    const int t = w >> 6, px = w & 7, py = (w >> 3) & 7;
    int colour = (t * 3 + px * (1 + (t & 3)) + py * 5) & 0xFF;
    if (((px ^ py ^ t) & 7) == 0) colour = 0;
    out.push_back(static_cast<uint8_t>(tile));
    out.push_back(static_cast<uint8_t>(colour));
  }
  return out;
}

// ---- The sound program ----

// SPC700 code with backward and forward branches to named places.
class SpcCode {
 public:
  explicit SpcCode(uint16_t origin) : origin_(origin) {}
  void emit(std::initializer_list<uint8_t> b) { bytes_.insert(bytes_.end(), b); }
  void label(int id) { labels_[id] = here(); }
  // A two-byte relative branch to label `id` (resolved by finish).
  void branch(uint8_t opcode, int id) {
    emit({opcode, 0});
    fixups_.push_back({static_cast<int>(bytes_.size() - 1), id});
  }
  std::vector<uint8_t> finish() {
    for (const Fixup& f : fixups_) {
      const int from = origin_ + f.at + 1;
      const int d = labels_[f.label] - from;
      if (labels_[f.label] < 0 || d < -128 || d > 127) throw std::invalid_argument("busy_cart: SPC700 branch");
      bytes_[static_cast<size_t>(f.at)] = static_cast<uint8_t>(d);
    }
    return bytes_;
  }
  uint16_t here() const { return static_cast<uint16_t>(origin_ + bytes_.size()); }

 private:
  struct Fixup {
    int at;
    int label;
  };
  uint16_t origin_;
  std::vector<uint8_t> bytes_;
  std::vector<Fixup> fixups_;
  int labels_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

constexpr uint16_t kSpcDirectory = 0x0200;  // 8 entries: start, loop
constexpr uint16_t kSpcSamples = 0x0220;    // 8 samples of 4 BRR blocks
constexpr uint16_t kSpcBits = 0x0340;       // 1 << v
constexpr uint16_t kSpcPitches = 0x0348;    // 16 pitch words
constexpr uint16_t kSpcInit = 0x0368;       // S-DSP register and value pairs

std::vector<uint8_t> spc_init_pairs() {
  std::vector<uint8_t> p = {
      0x6C, 0x20,  // FLG: sound on, echo writes off while setting up
      0x0C, 0x50, 0x1C, 0x50,  // MVOL
      0x2C, 0x28, 0x3C, 0xD8,  // EVOL, the right one negative
      0x0D, 0x48,              // EFB
      0x0F, 0x58, 0x1F, 0x20, 0x2F, 0xF0, 0x3F, 0x10,  // FIR
      0x4F, 0x08, 0x5F, 0xF8, 0x6F, 0x04, 0x7F, 0x02,
      0x6D, busy_spc_echo >> 8,  // ESA
      0x7D, 0x02,                // EDL: 2 x 2048 bytes
      0x5D, kSpcDirectory >> 8,  // DIR
      0x2D, 0x08,                // PMON: voice 3 by voice 2
      0x3D, 0x80,                // NON: voice 7 plays noise
      0x4D, 0xFF,                // EON: every voice
      0x5C, 0x00,                // KOFF
  };
  for (int v = 0; v < 8; ++v) {
    const uint8_t base = static_cast<uint8_t>(v << 4);
    const uint16_t pitch = static_cast<uint16_t>(0x0600 + 0x0180 * v);
    const uint8_t vol_right = v == 5 ? 0xE0 : static_cast<uint8_t>(0x68 - 8 * v);
    uint8_t adsr1 = static_cast<uint8_t>(0x80 | ((v & 7) << 4) | ((8 + v) & 15));
    const uint8_t adsr2 = static_cast<uint8_t>(((v & 7) << 5) | (16 + v));
    uint8_t gain = 0x7F;
    if (v == 2) adsr1 = 0x00, gain = 0xDC;  // bent-line increase
    if (v == 6) adsr1 = 0x00, gain = 0x50;  // direct
    const uint8_t regs[8] = {static_cast<uint8_t>(0x30 + 8 * v), vol_right,
                             static_cast<uint8_t>(pitch), static_cast<uint8_t>(pitch >> 8),
                             static_cast<uint8_t>(v), adsr1, adsr2, gain};
    for (int r = 0; r < 8; ++r) {
      p.push_back(static_cast<uint8_t>(base + r));
      p.push_back(regs[r]);
    }
  }
  p.insert(p.end(), {0x6C, 0x1C,    // FLG: echo writes on, noise clock $1C
                     0x4C, 0xFF});  // KON: all eight voices
  return p;
}

std::vector<uint8_t> spc_code() {
  enum { init, tick, skip };
  const size_t pairs = spc_init_pairs().size();
  SpcCode s(busy_spc_entry);
  s.emit({0xCD, 0x00});                      // MOV X,#0
  s.label(init);
  s.emit({0xF5, kSpcInit & 0xFF, kSpcInit >> 8});  // MOV A,!init+X
  s.emit({0xC4, 0xF2});                      // MOV $F2,A
  s.emit({0x3D});                            // INC X
  s.emit({0xF5, kSpcInit & 0xFF, kSpcInit >> 8});  // MOV A,!init+X
  s.emit({0xC4, 0xF3});                      // MOV $F3,A
  s.emit({0x3D});                            // INC X
  s.emit({0xC8, static_cast<uint8_t>(pairs)});  // CMP X,#pairs
  s.branch(0xD0, init);                      // BNE init
  s.emit({0x8F, 0x20, 0xFA});                // MOV $FA,#$20  timer 0: 250 ticks a second
  s.emit({0x8F, 0x01, 0xF1});                // MOV $F1,#$01  timer 0 on
  s.emit({0x8F, 0x00, 0x00});                // MOV $00,#0    tick count
  s.label(tick);
  s.emit({0xE4, 0xFD});                      // MOV A,$FD     timer 0 steps (read clears)
  s.branch(0xF0, tick);                      // BEQ tick
  s.emit({0xAB, 0x00});                      // INC $00
  s.emit({0xE4, 0x00});                      // MOV A,$00
  s.emit({0x28, 0x07});                      // AND A,#7
  s.emit({0x5D});                            // MOV X,A       voice = tick AND 7
  s.emit({0xE4, 0x00});                      // MOV A,$00
  s.emit({0x5C, 0x5C, 0x5C});                // LSR A (x3)
  s.emit({0x60});                            // CLRC
  s.emit({0x84, 0xF4});                      // ADC A,$F4     + the CPU's frame number
  s.emit({0x28, 0x0F});                      // AND A,#$0F
  s.emit({0x1C});                            // ASL A
  s.emit({0xFD});                            // MOV Y,A       pitch word index
  s.emit({0x7D});                            // MOV A,X
  s.emit({0x9F});                            // XCN A
  s.emit({0x08, 0x02});                      // OR A,#2
  s.emit({0xC4, 0xF2});                      // MOV $F2,A     voice pitch, low byte
  s.emit({0xF6, kSpcPitches & 0xFF, kSpcPitches >> 8});  // MOV A,!pitches+Y
  s.emit({0xC4, 0xF3});                      // MOV $F3,A
  s.emit({0x7D});                            // MOV A,X
  s.emit({0x9F});                            // XCN A
  s.emit({0x08, 0x03});                      // OR A,#3
  s.emit({0xC4, 0xF2});                      // MOV $F2,A     high byte
  s.emit({0xF6, (kSpcPitches + 1) & 0xFF, (kSpcPitches + 1) >> 8});  // MOV A,!pitches+1+Y
  s.emit({0xC4, 0xF3});                      // MOV $F3,A
  s.emit({0xE4, 0x00});                      // MOV A,$00
  s.emit({0x28, 0x08});                      // AND A,#8
  s.branch(0xD0, skip);                      // BNE skip      key on every other round
  s.emit({0x8F, 0x4C, 0xF2});                // MOV $F2,#$4C
  s.emit({0xF5, kSpcBits & 0xFF, kSpcBits >> 8});  // MOV A,!bits+X
  s.emit({0xC4, 0xF3});                      // MOV $F3,A     KON the voice
  s.label(skip);
  s.emit({0xE4, 0x00});                      // MOV A,$00
  s.emit({0xC4, 0xF5});                      // MOV $F5,A     port 1: tick count
  s.emit({0x8F, 0x7C, 0xF2});                // MOV $F2,#$7C
  s.emit({0xE4, 0xF3});                      // MOV A,$F3
  s.emit({0xC4, 0xF6});                      // MOV $F6,A     port 2: ENDX
  s.emit({0xE4, 0xF4});                      // MOV A,$F4
  s.emit({0xC4, 0xF7});                      // MOV $F7,A     port 3: port 0 echoed
  s.branch(0x2F, tick);                      // BRA tick
  return s.finish();
}

void place(std::vector<uint8_t>& block, uint16_t at, const std::vector<uint8_t>& bytes, uint16_t limit) {
  if (at + bytes.size() > limit) throw std::invalid_argument("busy_cart: sound data overlaps");
  for (size_t i = 0; i < bytes.size(); ++i) block[at - busy_spc_load + i] = bytes[i];
}

}  // namespace

std::vector<uint8_t> busy_spc_program() {
  std::vector<uint8_t> block(busy_spc_size, 0);
  std::vector<uint8_t> dir, samples;
  Random rnd(0xB22u);
  for (int n = 0; n < 8; ++n) {
    const uint16_t start = static_cast<uint16_t>(kSpcSamples + 36 * n);
    const uint16_t loop = static_cast<uint16_t>(start + 9);
    dir.insert(dir.end(), {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(loop),
                           static_cast<uint8_t>(loop >> 8)});
    for (int b = 0; b < 4; ++b) {
      const int range = 8 + (n + b) % 4;
      const int filter = n >= 4 ? (b & 3) : 0;
      samples.push_back(static_cast<uint8_t>((range << 4) | (filter << 2) | (b == 3 ? 3 : 0)));
      for (int k = 0; k < 8; ++k) {
        int hi_nibble, lo_nibble;
        switch (n & 3) {
          case 0: hi_nibble = lo_nibble = (b & 1) ? -7 : 7; break;       // square
          case 1: hi_nibble = 2 * k - 8, lo_nibble = 2 * k - 7; break;   // saw
          case 2: hi_nibble = rnd.below(16) - 8, lo_nibble = rnd.below(16) - 8; break;  // noise
          default: hi_nibble = k < 4 ? 2 * k - 4 : 12 - 2 * k, lo_nibble = hi_nibble / 2; break;  // triangle
        }
        samples.push_back(static_cast<uint8_t>(((hi_nibble & 15) << 4) | (lo_nibble & 15)));
      }
    }
  }
  std::vector<uint8_t> bits = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  static constexpr uint16_t kPitch[16] = {0x0800, 0x0879, 0x08FA, 0x0983, 0x0A14, 0x0AAF, 0x0B53, 0x0C00,
                                          0x0CB8, 0x0D7B, 0x0E49, 0x0F24, 0x1000, 0x10F2, 0x11F5, 0x1306};
  std::vector<uint8_t> pitches;
  for (uint16_t p : kPitch) pitches.insert(pitches.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8)});
  place(block, kSpcDirectory, dir, kSpcSamples);
  place(block, kSpcSamples, samples, kSpcBits);
  place(block, kSpcBits, bits, kSpcPitches);
  place(block, kSpcPitches, pitches, kSpcInit);
  place(block, kSpcInit, spc_init_pairs(), busy_spc_entry);
  place(block, busy_spc_entry, spc_code(), busy_spc_load + busy_spc_size);
  return block;
}

CartImage busy_cart_image(BusyScene scene) {
  const std::vector<uint8_t> code = asm_blob_load("busy_cart");
  CartImage img = cart_image_make(CartMap::hirom);
  cart_image_set_title(img, "TORNIK BUSY SCENES");
  if (code.size() > 0x4000) throw std::invalid_argument("busy_cart: program too large");
  cart_image_put(img, busy_code, code);
  // The scheduler's fixed entries: main ($00:FF81), IRQ ($00:FF88), NMI ($00:FF8C).
  cart_image_put(img, 0x00FF81, {0x78, 0x18, 0xFB,                // SEI, CLC, XCE
                                 0x5C, 0x00, 0x80, 0x00,          // JML $008000
                                 0x5C, 0x06, 0x80, 0x00,          // JML $008006
                                 0x5C, 0x03, 0x80, 0x00});        // JML $008003
  cart_image_put(img, busy_tiles_8bpp, make_tiles(256, 8, 0x8B00u));
  cart_image_put(img, busy_tiles_4bpp, make_tiles(128, 4, 0x4B00u));
  cart_image_put(img, busy_tiles_2bpp, make_tiles(128, 2, 0x2B00u));
  cart_image_put(img, busy_map_bg1, make_map(64, 256, 0x1111u));
  cart_image_put(img, busy_map_bg2, make_map(32, 128, 0x2222u));
  cart_image_put(img, busy_map_bg3, make_map(32, 128, 0x3333u));
  cart_image_put(img, busy_tiles_obj, make_tiles(512, 4, 0x0B0Bu));
  cart_image_put(img, busy_palette, make_palette());
  cart_image_put(img, busy_oam, make_oam());
  cart_image_put(img, busy_velocity, make_velocity());
  cart_image_put(img, busy_hdma_wave, two_byte_lines(wave_line));
  cart_image_put(img, busy_hdma_gradient, make_gradient());
  cart_image_put(img, busy_hdma_window, two_byte_lines(window_line));
  cart_image_put(img, busy_hdma_bright,
                 make_indirect(busy_hdma_bright, 96, 0x0F,
                               {0x0F, 0x0E, 0x0C, 0x0A, 0x08, 0x06, 0x04, 0x02, 0x01, 0x02, 0x04, 0x06, 0x08, 0x0A,
                                0x0C, 0x0E}));
  std::vector<uint8_t> mosaic;
  for (int k = 0; k < 32; ++k) mosaic.push_back(static_cast<uint8_t>(((k / 4) << 4) | 0x01 | ((k & 1) ? 0x04 : 0)));
  cart_image_put(img, busy_hdma_mosaic, make_indirect(busy_hdma_mosaic, 112, 0x00, mosaic));
  cart_image_put(img, busy_hdma_matrix, two_byte_lines(matrix_line));
  cart_image_put(img, busy_mode7_data, make_mode7());
  cart_image_put(img, busy_spc_blob, busy_spc_program());
  cart_image_put(img, busy_scene_byte, {static_cast<uint8_t>(scene)});
  return img;
}

