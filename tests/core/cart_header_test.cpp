// Cartridge header scoring, the choice of header and loading images onto boards.
#include "core/cart_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/cart.h"
#include "support/cart_image.h"

namespace {

// The LoROM header worked out by hand: map $20, chip $00, a valid checksum
// pair, region 1, reset vector $8000 pointing at SEI:
// 5 + 5 + 5 + 5 + 8 + 5 + 8 + 6 = 47.
CartImage good_lorom(uint32_t size = 524288) {
  // In the LoROM layout the bus address $00:8000 is file offset 0, so the SEI put there below is
  // the first instruction the $8000 reset vector reaches.
  CartImage img = cart_image_make(CartMap::lorom, size);
  cart_image_set_vector(img, CartVector::reset, 0x8000);
  cart_image_put(img, 0x008000, {0x78});  // SEI
  return img;
}

// The HiROM counterpart: its header sits at $FFC0 and its first instruction lands at file offset
// $8000, where CLC scores the same as SEI does in the LoROM image.
CartImage good_hirom(uint32_t size = 524288) {
  CartImage img = cart_image_make(CartMap::hirom, size);
  cart_image_set_vector(img, CartVector::reset, 0x8000);
  cart_image_put(img, 0x008000, {0x18});  // CLC
  return img;
}

// Scores one candidate position without loading anything; cart_score_header gets the raw bytes and
// their size, so a position whose header would run past the end is the scorer's to reject.
CartHeaderCandidate score(const std::vector<uint8_t>& bytes, uint32_t position) {
  CartHeaderCandidate c;
  cart_score_header(bytes.data(), bytes.size(), position, &c);
  return c;
}

struct LoadResult {
  bool ok;
  std::string output;
  std::string reason;  // what the loader handed back as why it refused
};

// Standard output is captured because the loader prints its refusals and warnings there; the
// result keeps that text beside the returned reason so refusal_line can check the two agree.
LoadResult load(Cart* cart, const std::vector<uint8_t>& bytes) {
  testing::internal::CaptureStdout();
  std::string reason;
  const bool ok = load_cartridge_image(cart, bytes.data(), bytes.size(), &reason);
  return {ok, testing::internal::GetCapturedStdout(), reason};
}

// A refusal hands back the reason its line on standard output gives.
std::string refusal_line(const LoadResult& r) { return "Failed to load rom: " + r.reason + "\n"; }

// Each test gets a fresh cart from cart_create and frees it in TearDown; tests that load several
// images reuse the same cart, so a later load meets whatever the earlier one left.
class CartHeader : public ::testing::Test {
 protected:
  void TearDown() override { cart_destroy(cart); }
  Cart* cart = cart_create(nullptr, nullptr);
};

TEST(CartHeaderScore, ParsesTheFields) {
  CartImage img = good_lorom();
  // Bytes outside printable ASCII, here $01 and $7F, come back as '.', and the title field is
  // padded with spaces to its full width.
  cart_image_set_title(img, "HELLO\x01WORLD\x7F");
  cart_image_set_ram_size_byte(img, 3);
  cart_image_set_developer_id(img, 0x33);
  cart_image_set_sub_type(img, 0x10);
  cart_image_set_checksum(img, 0x1234, 0xEDCB);
  const CartHeaderCandidate c = score(cart_image_rom(img), 0x7FC0);
  EXPECT_STREQ(c.title, "HELLO.WORLD.         ");
  EXPECT_EQ(c.map_mode, 0x20);
  // The map byte $20 splits into high nibble 2 and low nibble 0, which the score terms judge
  // separately.
  EXPECT_EQ(c.map_hi, 2);
  EXPECT_EQ(c.map_lo, 0);
  EXPECT_EQ(c.chip, 0x00);
  // The RAM-size byte is a power-of-two exponent of KiB: 1024 << 3 = 8192.
  EXPECT_EQ(c.ram_size, 8192u);
  EXPECT_EQ(c.region, 1);
  EXPECT_EQ(c.developer_id, 0x33);
  EXPECT_EQ(c.sub_type, 0x10);
  EXPECT_EQ(c.checksum, 0x1234);
  EXPECT_EQ(c.complement, 0xEDCB);
  EXPECT_EQ(c.reset_vector, 0x8000);
  EXPECT_EQ(c.default_type, cart_type_lorom);
  EXPECT_EQ(c.score, 47);
}

// Each row changes one thing of the 47-point header; the score moves by that
// term's difference.
TEST(CartHeaderScore, ScoreTerms) {
  struct Case {
    const char* name;
    std::function<void(CartImage&)> change;
    int score;
  };
  // Map high nibble 2 or 3 score alike while 1 costs 9; low nibble 0 or 5 score alike while 4
  // costs 7; the chip nibbles and region 20 against 21 each cost 7 on the wrong side; first
  // instructions range from no loss (SEI, CLC) through 3 (JMP, JML, STZ) and 6 (NOP) to 12 (BRK,
  // STP, $FF).
  const Case cases[] = {
      {"baseline", [](CartImage&) {}, 47},
      {"map high nibble 3", [](CartImage& i) { cart_image_set_map_mode(i, 0x30); }, 47},
      {"map high nibble 1", [](CartImage& i) { cart_image_set_map_mode(i, 0x10); }, 47 - 9},
      {"map low nibble 5", [](CartImage& i) { cart_image_set_map_mode(i, 0x25); }, 47},
      {"map low nibble 4", [](CartImage& i) { cart_image_set_map_mode(i, 0x24); }, 47 - 7},
      {"chip high nibble 5", [](CartImage& i) { cart_image_set_chip(i, 0x50); }, 47},
      {"chip high nibble 6", [](CartImage& i) { cart_image_set_chip(i, 0x60); }, 47 - 7},
      {"chip high nibble 13", [](CartImage& i) { cart_image_set_chip(i, 0xD0); }, 47 - 7},
      {"chip high nibble 14", [](CartImage& i) { cart_image_set_chip(i, 0xE0); }, 47},
      {"chip low nibble 6", [](CartImage& i) { cart_image_set_chip(i, 0x06); }, 47},
      {"chip low nibble 7", [](CartImage& i) { cart_image_set_chip(i, 0x07); }, 47 - 7},
      {"chip low nibble 9", [](CartImage& i) { cart_image_set_chip(i, 0x09); }, 47},
      {"chip low nibble 11", [](CartImage& i) { cart_image_set_chip(i, 0x0B); }, 47 - 7},
      {"checksum pair off by one", [](CartImage& i) { cart_image_set_checksum(i, 0x1234, 0xEDCC); },
       47 - 14},
      {"checksum pair not a valid sum but complementary",
       [](CartImage& i) { cart_image_set_checksum(i, 0x0000, 0xFFFF); }, 47},
      {"region 20", [](CartImage& i) { cart_image_set_region(i, 20); }, 47},
      {"region 21", [](CartImage& i) { cart_image_set_region(i, 21); }, 47 - 7},
      {"first instruction CLC", [](CartImage& i) { cart_image_put(i, 0x008000, {0x18}); }, 47},
      {"first instruction JMP", [](CartImage& i) { cart_image_put(i, 0x008000, {0x4C}); }, 47 - 3},
      {"first instruction JML", [](CartImage& i) { cart_image_put(i, 0x008000, {0x5C}); }, 47 - 3},
      {"first instruction STZ", [](CartImage& i) { cart_image_put(i, 0x008000, {0x9C}); }, 47 - 3},
      {"first instruction NOP", [](CartImage& i) { cart_image_put(i, 0x008000, {0xEA}); }, 47 - 6},
      {"first instruction BRK", [](CartImage& i) { cart_image_put(i, 0x008000, {0x00}); }, 47 - 12},
      {"first instruction STP", [](CartImage& i) { cart_image_put(i, 0x008000, {0xDB}); }, 47 - 12},
      {"first instruction $FF", [](CartImage& i) { cart_image_put(i, 0x008000, {0xFF}); }, 47 - 12},
      // Reset vector $9234: the first instruction is at offset $1234.
      {"reset vector elsewhere",
       [](CartImage& i) {
         // With vector $9234 the instruction is read at offset $1234, not at $8000; the JML placed
         // there costs 3, which shows the scorer follows the vector.
         cart_image_set_vector(i, CartVector::reset, 0x9234);
         cart_image_put(i, 0x009234, {0x5C});
       },
       47 - 3},
      // Below $8000: -20 instead of +8, and the byte at offset $1234 (0) is BRK.
      {"reset vector below $8000",
       [](CartImage& i) { cart_image_set_vector(i, CartVector::reset, 0x1234); }, 47 - 28 - 12},
  };
  // Every row starts from a fresh baseline image, so no change carries over into the next row.
  for (const Case& c : cases) {
    CartImage img = good_lorom();
    c.change(img);
    EXPECT_EQ(score(cart_image_rom(img), 0x7FC0).score, c.score) << c.name;
  }
}

// The first instruction is looked up relative to the candidate: a HiROM
// header reads it at $8000 + (vector AND $7FFF), a copier header shifts both by 512.
TEST(CartHeaderScore, FirstInstructionFollowsTheCandidate) {
  CartImage hi = good_hirom();
  std::vector<uint8_t> bytes = cart_image_rom(hi);
  EXPECT_EQ(bytes[0x8000], 0x18);
  // At $FFC0 the candidate reads its first instruction at $8000 + ($8000 AND $7FFF) = offset
  // $8000, where the CLC sits.
  EXPECT_EQ(score(bytes, 0xFFC0).score, 47);
  EXPECT_EQ(score(bytes, 0xFFC0).default_type, cart_type_hirom);
  // The copier header puts 512 bytes in front, so the same header moves from $FFC0 to $101C0 and
  // its instruction from $8000 to $8200; the score must not change.
  hi.copier_header = true;
  bytes = cart_image_file_bytes(hi);
  EXPECT_EQ(score(bytes, 0x101C0).score, 47);
  EXPECT_EQ(score(bytes, 0x101C0).default_type, cart_type_hirom);
}

TEST(CartHeaderScore, SubTypeIsReadOnlyForExtendedHeaders) {
  struct Case {
    uint8_t developer;
    uint8_t title_last;
    uint8_t expected;
  };
  // The sub-type is read when the developer id is $33, or when the last title byte (header offset
  // $14) is 0; developer $01 with 'X' there reads it as 0.
  const Case cases[] = {{0x33, 'X', 0x10}, {0x01, 0x00, 0x10}, {0x01, 'X', 0x00}};
  for (const Case& c : cases) {
    CartImage img = good_hirom();
    cart_image_set_developer_id(img, c.developer);
    cart_image_set_header_byte(img, 0x14, c.title_last);
    cart_image_set_sub_type(img, 0x10);
    EXPECT_EQ(score(cart_image_rom(img), 0xFFC0).sub_type, c.expected)
        << std::hex << int(c.developer) << " " << int(c.title_last);
  }
}

// A 32 KiB image has no room for a header at $FFC0, and one at $7FC1 would need the byte at $8000,
// one past the end; both give the unparsed score of -50.
TEST(CartHeaderScore, AHeaderOutsideTheImageStaysUnparsed) {
  const std::vector<uint8_t> bytes(0x8000, 0);
  EXPECT_EQ(score(bytes, 0xFFC0).score, -50);
  EXPECT_EQ(score(bytes, 0x7FC1).score, -50);
}

// 32767 is one byte short of the 32 KiB minimum; the message is matched exactly, and the cart
// keeps no type and no ROM.
TEST_F(CartHeader, RefusesAnImageBelow32KiB) {
  const LoadResult r = load(cart, std::vector<uint8_t>(32767, 0));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "Failed to load rom: rom to small (32767 bytes)\n");
  EXPECT_EQ(refusal_line(r), r.output);
  EXPECT_EQ(cart->type, cart_type_none);
  EXPECT_EQ(cart->rom, nullptr);
}

// Both the 32 KiB minimum and a 512 KiB image load as LoROM and print nothing; with chip byte 0
// there is no save RAM, as the chip $00 row of BoardTypeAndSaveRam also shows.
TEST_F(CartHeader, AllZeroImagesLoadAsLoRomWithoutSaveRam) {
  for (size_t size : {size_t(32768), size_t(524288)}) {
    const LoadResult r = load(cart, std::vector<uint8_t>(size, 0));
    ASSERT_TRUE(r.ok) << size;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(cart->type, cart_type_lorom);
    EXPECT_EQ(cart->rom_size, size);
    EXPECT_EQ(cart->sram_size, 0u);
    EXPECT_EQ(cart->sram, nullptr);
  }
}

// Which header wins, and what the image becomes.
TEST_F(CartHeader, ChoosesTheBestCandidate) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> rom;
    uint8_t type;
  };
  // file is what the loader is handed, rom what it must keep once any copier header is dropped;
  // for a plain image the two are the same.
  auto plain = [](const char* name, const CartImage& img, uint8_t type) {
    return Case{name, cart_image_file_bytes(img), cart_image_rom(img), type};
  };
  CartImage lorom_copier = good_lorom();
  lorom_copier.copier_header = true;
  // Filling the copier header with $FF means the 512 bytes the loader must drop are not zero.
  lorom_copier.copier_fill = 0xFF;
  CartImage hirom_copier = good_hirom();
  hirom_copier.copier_header = true;
  // A HiROM image that also carries a plausible LoROM header at $7FC0 (35
  // points: its first instruction, at offset 0, is BRK) loses to its 47-point
  // HiROM header.
  std::vector<uint8_t> both = cart_image_rom(good_hirom());
  // The HiROM header is copied to $7FC0 and given map byte $20, so it reads as LoROM; its $8000
  // reset vector then points at offset 0, a zero byte scored as BRK: 47 - 12 = 35.
  std::memcpy(&both[0x7FC0], &both[0xFFC0], 0x40);
  both[0x7FC0 + 0x15] = 0x20;
  ASSERT_EQ(score(both, 0x7FC0).score, 35);

  std::vector<Case> cases;
  cases.push_back(plain("LoROM over garbage HiROM candidate", good_lorom(), cart_type_lorom));
  cases.push_back(plain("LoROM behind a copier header", lorom_copier, cart_type_lorom));
  cases.push_back(plain("HiROM", good_hirom(), cart_type_hirom));
  cases.push_back(plain("HiROM behind a copier header", hirom_copier, cart_type_hirom));
  // This image has no copier header, so the same bytes serve as both the file and the expected
  // ROM.
  cases.push_back({"HiROM over a weaker LoROM header", both, both, cart_type_hirom});
  for (const Case& c : cases) {
    const LoadResult r = load(cart, c.file);
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.output, "") << c.name;
    EXPECT_EQ(cart->type, c.type) << c.name;
    ASSERT_EQ(cart->rom_size, c.rom.size()) << c.name;
    EXPECT_EQ(std::memcmp(cart->rom, c.rom.data(), c.rom.size()), 0) << c.name;
  }
}

// Two candidates with the same score: the earlier one is kept.
TEST_F(CartHeader, TiesKeepTheEarlierCandidate) {
  // 64 KiB is just enough to hold a second header at $FFC0.
  CartImage img = good_lorom(0x10000);
  // A HiROM header at $FFC0 scoring the same 47 (its first instruction at $8000 + 0).
  std::vector<uint8_t> bytes = cart_image_rom(img);
  // Copy the LoROM header, put SEI at offset $8000 where a HiROM candidate's reset vector lands,
  // and set map byte $21 so this copy scores as HiROM with the same 47 points.
  std::memcpy(&bytes[0xFFC0], &bytes[0x7FC0], 0x40);
  bytes[0x8000] = 0x78;
  bytes[0xFFC0 + 0x15] = 0x21;
  ASSERT_EQ(score(bytes, 0x7FC0).score, score(bytes, 0xFFC0).score);
  ASSERT_TRUE(load(cart, bytes).ok);
  // The tie goes to the $7FC0 candidate, the earlier of the two.
  EXPECT_EQ(cart->type, cart_type_lorom);
}

// Board type and save-RAM size from the chosen header.
TEST_F(CartHeader, BoardTypeAndSaveRam) {
  struct Case {
    const char* name;
    CartMap map;
    uint8_t map_mode;
    uint8_t chip;
    uint8_t ram_byte;
    uint8_t type;
    uint32_t sram;
  };
  // Chip $02 carries save RAM and chip $00 none; RAM byte 32 keeps only its low five bits, 32 AND
  // 31 = 0, giving 1024 << 0 = 1024; VororFX rows get 64 KiB when the byte is 0 or 31 but the
  // header's size for 5; SA-1 uses map byte $23.
  const Case cases[] = {
      {"LoROM chip $02, RAM 3", CartMap::lorom, 0x20, 0x02, 3, cart_type_lorom, 8192},
      {"LoROM chip $00, RAM 3", CartMap::lorom, 0x20, 0x00, 3, cart_type_lorom, 0},
      {"HiROM chip $02, RAM 1", CartMap::hirom, 0x21, 0x02, 1, cart_type_hirom, 2048},
      {"HiROM chip $01, RAM 9 (512 KiB)", CartMap::hirom, 0x21, 0x01, 9, cart_type_hirom, 524288},
      // Sizes no board carries mean no save RAM (the byte would ask for up to 2 TiB).
      {"LoROM chip $02, RAM 10", CartMap::lorom, 0x20, 0x02, 10, cart_type_lorom, 0},
      {"LoROM chip $02, RAM 31", CartMap::lorom, 0x20, 0x02, 31, cart_type_lorom, 0},
      {"LoROM chip $02, RAM 32 (bits above 31 ignored)", CartMap::lorom, 0x20, 0x02, 32,
       cart_type_lorom, 1024},
      {"VororFX, RAM 5", CartMap::lorom, 0x20, 0x15, 5, cart_type_vororfx, 32768},
      {"VororFX, RAM 0 gets 64 KiB", CartMap::lorom, 0x20, 0x13, 0, cart_type_vororfx, 65536},
      {"VororFX, RAM 31 gets 64 KiB", CartMap::lorom, 0x20, 0x1A, 31, cart_type_vororfx, 65536},
      {"SA-1, RAM 3", CartMap::lorom, 0x23, 0x35, 3, cart_type_sa1, 8192},
      {"SA-1, RAM 0", CartMap::lorom, 0x23, 0x34, 0, cart_type_sa1, 0},
      {"DSP-1 LoROM, RAM 1", CartMap::lorom, 0x20, 0x03, 1, cart_type_dsp1_lorom, 2048},
      {"DSP-1 LoROM, RAM 0", CartMap::lorom, 0x20, 0x03, 0, cart_type_dsp1_lorom, 0},
  };
  for (const Case& c : cases) {
    // Map, chip and RAM bytes are set on top of a good header, so only these fields decide the
    // board.
    CartImage img = c.map == CartMap::lorom ? good_lorom() : good_hirom();
    cart_image_set_map_mode(img, c.map_mode);
    cart_image_set_chip(img, c.chip);
    cart_image_set_ram_size_byte(img, c.ram_byte);
    const LoadResult r = load(cart, cart_image_file_bytes(img));
    ASSERT_TRUE(r.ok) << c.name << ": " << r.output;
    EXPECT_EQ(r.output, "") << c.name;
    EXPECT_EQ(cart->type, c.type) << c.name;
    EXPECT_EQ(cart->sram_size, c.sram) << c.name;
    EXPECT_EQ(cart->sram != nullptr, c.sram != 0) << c.name;
    // Save RAM that is given must start zeroed.
    if (c.sram != 0) {
      const std::vector<uint8_t> zeros(c.sram, 0);
      EXPECT_EQ(std::memcmp(cart->sram, zeros.data(), c.sram), 0) << c.name;
    }
  }
}

TEST_F(CartHeader, Cx4NeedsItsSubTypeAndGetsNoSaveRam) {
  CartImage img = good_hirom();
  // Chip $F3 together with developer $33 and sub-type $10 makes a Cx4 board; the RAM byte of 3 is
  // ignored and no save RAM is given.
  cart_image_set_chip(img, 0xF3);
  cart_image_set_ram_size_byte(img, 3);
  cart_image_set_developer_id(img, 0x33);
  cart_image_set_sub_type(img, 0x10);
  const LoadResult r = load(cart, cart_image_file_bytes(img));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(cart->type, cart_type_cx4);
  EXPECT_EQ(cart->sram_size, 0u);
  EXPECT_NE(cart->cx4, nullptr);
}

// A custom chip that is not a Cx4: loaded with the header's own map, with a
// warning (sub-type 00 because the developer id is not $33 and $FFD4 is not 0).
TEST_F(CartHeader, UnmodelledCustomCoprocessorWarns) {
  CartImage img = good_hirom();
  cart_image_set_chip(img, 0xF5);
  cart_image_set_developer_id(img, 0x01);
  cart_image_set_header_byte(img, 0x14, 'X');
  cart_image_set_sub_type(img, 0x02);
  const LoadResult r = load(cart, cart_image_file_bytes(img));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.output,
            "Warning! Unmodelled custom coprocessor ($FFBF sub-type 00) \xE2\x80\x94 its register "
            "window is unbacked; expect off-rails reads.\n");
  EXPECT_EQ(cart->type, cart_type_hirom);
}

TEST_F(CartHeader, DspBoards) {
  CartImage hirom_dsp = good_hirom();
  cart_image_set_title(hirom_dsp, "VOROR MARIO KART");
  cart_image_set_map_mode(hirom_dsp, 0x31);
  cart_image_set_chip(hirom_dsp, 0x05);
  cart_image_set_ram_size_byte(hirom_dsp, 1);
  LoadResult r = load(cart, cart_image_file_bytes(hirom_dsp));
  ASSERT_TRUE(r.ok) << r.output;
  EXPECT_EQ(cart->type, cart_type_dsp1_hirom);
  EXPECT_EQ(cart->sram_size, 2048u);
  EXPECT_NE(cart->dsp1, nullptr);

  // Any other DSP board is refused, and the loaded cartridge stays as it was.
  struct Case {
    const char* title;
    uint8_t map_mode;
    uint8_t chip;
    const char* message;
  };
  // The accepted board needs title, map $31 and chip $05 together; the third row changes only the
  // map and the last only lengthens the title, while the message prints the map and chip bytes in
  // hex.
  const Case refused[] = {
      {"TORNIK", 0x21, 0x03,
       "Failed to load rom: unsupported NEC DSP board (map=21, cartridge type=03)\n"},
      {"TORNIK", 0x20, 0x05,
       "Failed to load rom: unsupported NEC DSP board (map=20, cartridge type=05)\n"},
      {"VOROR MARIO KART", 0x30, 0x05,
       "Failed to load rom: unsupported NEC DSP board (map=30, cartridge type=05)\n"},
      {"VOROR MARIO KARTS", 0x31, 0x05,
       "Failed to load rom: unsupported NEC DSP board (map=31, cartridge type=05)\n"},
  };
  // Keeping the pointer shows that a refused load leaves the earlier ROM buffer in place.
  uint8_t* rom_before = cart->rom;
  for (const Case& c : refused) {
    CartImage img = good_hirom();
    cart_image_set_title(img, c.title);
    cart_image_set_map_mode(img, c.map_mode);
    cart_image_set_chip(img, c.chip);
    r = load(cart, cart_image_file_bytes(img));
    EXPECT_FALSE(r.ok) << c.message;
    EXPECT_EQ(r.output, c.message);
    EXPECT_EQ(refusal_line(r), c.message);
    EXPECT_EQ(cart->type, cart_type_dsp1_hirom);
    EXPECT_EQ(cart->rom, rom_before);
  }
}

// 384 KiB become 512 KiB with the last 128 KiB repeated; other sizes fill up
// bit by bit the same way.
TEST_F(CartHeader, MirrorsTheRomUpToAPowerOfTwo) {
  // 384 KiB is 256 + 128 KiB, so the size rounds up to 512 KiB, and the bytes from 256 to 384 KiB
  // are copied again to fill 384 to 512 KiB.
  std::vector<uint8_t> bytes(393216);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  ASSERT_TRUE(load(cart, bytes).ok);
  ASSERT_EQ(cart->rom_size, 524288u);
  EXPECT_EQ(std::memcmp(cart->rom, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(std::memcmp(cart->rom + 393216, bytes.data() + 262144, 131072), 0);

  // 40 KiB = 32 KiB + 8 KiB: the 8 KiB repeat once (to 48), then 32-48 KiB repeat (to 64).
  std::vector<uint8_t> small(40960);
  // Each 4 KiB block holds its own number from 1 to 10, so any block copied to the wrong place
  // changes the comparison.
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i / 4096 + 1);
  ASSERT_TRUE(load(cart, small).ok);
  ASSERT_EQ(cart->rom_size, 65536u);
  std::vector<uint8_t> expected(small);
  expected.insert(expected.end(), small.begin() + 32768, small.begin() + 40960);
  expected.insert(expected.end(), expected.begin() + 32768, expected.begin() + 49152);
  ASSERT_EQ(expected.size(), 65536u);
  EXPECT_EQ(std::memcmp(cart->rom, expected.data(), expected.size()), 0);
}

TEST_F(CartHeader, RefusesImagesLargerThanAnyBoardMaps) {
  // A good 512 KiB LoROM image loads first, so the refusal can be seen to leave rom_size at
  // 524288; the limit, per the message, is 8388608 bytes.
  ASSERT_TRUE(load(cart, cart_image_rom(good_lorom())).ok);
  const LoadResult r = load(cart, std::vector<uint8_t>(cart_max_rom_size + 1, 0));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "Failed to load rom: rom too large (8388609 bytes; at most 8388608)\n");
  EXPECT_EQ(refusal_line(r), r.output);
  EXPECT_EQ(cart->rom_size, 524288u);
}

}  // namespace
