// The synthetic cartridge image builder that the end-to-end tests rely on.

#include "support/cart_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/cart_header.h"
#include "core/sha256.h"

namespace {

// A LoROM image made with no size argument is 512 KiB with its header at $7FC0; a HiROM image of 1
// MiB puts it at $FFC0. The ROM-size byte is the power of two in KiB, so 512 KiB gives 9 and 1 MiB
// (1024 KiB) gives 10.
TEST(CartImage, DefaultHeader) {
  const CartImage lo = cart_image_make(CartMap::lorom);
  EXPECT_EQ(lo.rom.size(), 524288u);
  EXPECT_EQ(lo.header, 0x7FC0u);
  EXPECT_EQ(std::string(lo.rom.begin() + 0x7FC0, lo.rom.begin() + 0x7FD5), "TORNIK TEST CART     ");
  EXPECT_EQ(cart_image_header_byte(lo, cart_field_map_mode), 0x20);
  EXPECT_EQ(cart_image_header_byte(lo, cart_field_chip), 0x00);
  EXPECT_EQ(cart_image_header_byte(lo, cart_field_rom_size), 9);  // 512 KiB
  EXPECT_EQ(cart_image_header_byte(lo, cart_field_ram_size), 0);
  EXPECT_EQ(cart_image_header_byte(lo, cart_field_region), 1);
  // In LoROM, $00:FFFC lands at offset $7FFC, and the two bytes read as the little-endian word
  // $8000; the HiROM image holds the same word at $FFEA/$FFEB.
  EXPECT_EQ(cart_image_peek(lo, 0x00FFFC), 0x00);
  EXPECT_EQ(cart_image_peek(lo, 0x00FFFD), 0x80);

  const CartImage hi = cart_image_make(CartMap::hirom, 1u << 20);
  EXPECT_EQ(hi.header, 0xFFC0u);
  EXPECT_EQ(cart_image_header_byte(hi, cart_field_map_mode), 0x21);
  EXPECT_EQ(cart_image_header_byte(hi, cart_field_rom_size), 10);
  EXPECT_EQ(hi.rom[0xFFEA], 0x00);
  EXPECT_EQ(hi.rom[0xFFEB], 0x80);
}

TEST(CartImage, AddressesMapLikeTheBoard) {
  const CartImage lo = cart_image_make(CartMap::lorom);
  const CartImage hi = cart_image_make(CartMap::hirom);
  struct Case {
    const CartImage* img;
    uint32_t pc24;
    uint32_t offset;
  };
  // LoROM offsets are (bank & $7F) * $8000 + (address - $8000), wrapped at the ROM size. For
  // example, $0F:FFFF gives $78000 + $7FFF = $7FFFF, and $10:8000 gives $80000, which wraps to 0
  // in 512 KiB. HiROM offsets are (bank & $3F) * $10000 + address, so $C7:1234 gives $71234.
  const Case cases[] = {
      {&lo, 0x008000, 0x000000}, {&lo, 0x00FF81, 0x007F81}, {&lo, 0x018000, 0x008000},
      {&lo, 0x80FFFF, 0x007FFF}, {&lo, 0x408123, 0x000123}, {&lo, 0x0FFFFF, 0x07FFFF},
      {&lo, 0x108000, 0x000000}, {&hi, 0xC00000, 0x000000}, {&hi, 0x00FF81, 0x00FF81},
      {&hi, 0xC71234, 0x071234}, {&hi, 0x408000, 0x008000}, {&hi, 0xC80000, 0x000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cart_image_offset(*c.img, c.pc24), c.offset) << std::hex << c.pc24;
  }
  // Rejected addresses: a LoROM address below $8000 in bank $00, the work RAM bank $7E, and HiROM
  // bank $80 below $8000, which the table gives no ROM offset.
  EXPECT_THROW(cart_image_offset(lo, 0x001234), std::invalid_argument);
  EXPECT_THROW(cart_image_offset(hi, 0x7E8000), std::invalid_argument);
  EXPECT_THROW(cart_image_offset(hi, 0x806000), std::invalid_argument);
}

TEST(CartImage, PutsBytesAndWords) {
  CartImage img = cart_image_make(CartMap::hirom);
  cart_image_put(img, 0xC01000, {1, 2, 3});
  cart_image_put(img, 0x00FF81, std::vector<uint8_t>{0x5C, 0x00, 0x80, 0xC0});
  // The word is stored low byte first, and $40:2000 reads the same ROM byte as $C0:2000.
  cart_image_put_word(img, 0xC02000, 0xBEEF);
  EXPECT_EQ(img.rom[0x1000], 1);
  EXPECT_EQ(img.rom[0x1002], 3);
  EXPECT_EQ(img.rom[0xFF81], 0x5C);
  EXPECT_EQ(img.rom[0xFF84], 0xC0);
  EXPECT_EQ(cart_image_peek(img, 0x402000), 0xEF);
  EXPECT_EQ(cart_image_peek(img, 0xC02001), 0xBE);
}

// The checksum pair sums to $FFFF and the checksum is the sum of every byte
// with the pair counted as $FFFF/$0000 (which is what the pair's bytes always
// add up to), so the finished image's plain byte sum is the checksum itself.
TEST(CartImage, FillsInTheChecksum) {
  // A 128 KiB LoROM image. The two bytes put into bank $01 move the byte sum, so the checksum must
  // be computed again rather than kept from the default image.
  CartImage img = cart_image_make(CartMap::lorom, 0x20000, 0x11);
  cart_image_put(img, 0x018000, {0x80, 0x90});
  const std::vector<uint8_t> rom = cart_image_rom(img);
  const uint16_t complement = static_cast<uint16_t>(rom[0x7FDC] | rom[0x7FDD] << 8);
  const uint16_t checksum = static_cast<uint16_t>(rom[0x7FDE] | rom[0x7FDF] << 8);
  EXPECT_EQ(complement + checksum, 0xFFFF);
  uint32_t sum = 0;
  // The sum is kept in 32 bits and cut to 16 only for the comparison.
  for (uint8_t b : rom) sum += b;
  EXPECT_EQ(static_cast<uint16_t>(sum), checksum);
  EXPECT_EQ(cart_image_compute_checksum(img), checksum);

  // Explicit values are written as given even when the pair no longer adds up to $FFFF; here $0000
  // + $1234 does not.
  cart_image_set_checksum(img, 0x1234, 0x0000);
  const std::vector<uint8_t> fixed = cart_image_rom(img);
  EXPECT_EQ(fixed[0x7FDE], 0x34);
  EXPECT_EQ(fixed[0x7FDC], 0x00);
}

TEST(CartImage, CopierHeaderAndDigest) {
  CartImage img = cart_image_make(CartMap::lorom, 32768);
  img.copier_header = true;
  img.copier_fill = 0xEE;
  // The file is the 512-byte copier header, every byte the fill value, followed by the ROM. The
  // SHA-256 digest is taken over the ROM alone, not the header.
  const std::vector<uint8_t> file = cart_image_file_bytes(img);
  ASSERT_EQ(file.size(), 32768u + 512);
  EXPECT_EQ(file[0], 0xEE);
  EXPECT_EQ(file[511], 0xEE);
  const std::vector<uint8_t> rom = cart_image_rom(img);
  EXPECT_TRUE(std::equal(rom.begin(), rom.end(), file.begin() + 512));
  uint8_t digest[32];
  sha256_digest(rom.data(), rom.size(), digest);
  const std::array<uint8_t, 32> got = cart_image_sha256(img);
  EXPECT_EQ(hex_string(got.data(), 32), hex_string(digest, 32));
  // hex_string writes two digits for each byte.
  EXPECT_EQ(hex_string(got.data(), 2).size(), 4u);
}

// What the builder makes, the loader takes as intended.
TEST(CartImage, LoadsAsBuilt) {
  for (CartMap map : {CartMap::lorom, CartMap::hirom}) {
    CartImage img = cart_image_make(map);
    cart_image_set_chip(img, 0x02);
    // A RAM-size byte of 3 means 1 KiB << 3, which the loader reports as 8192 bytes.
    cart_image_set_ram_size_byte(img, 3);
    cart_image_put(img, 0x00FF81, {0x78});
    const std::vector<uint8_t> file = cart_image_file_bytes(img);
    // The loader works out the board type from the header's map mode, not from anything the test
    // passes in.
    Cart* cart = cart_create(nullptr, nullptr);
    ASSERT_TRUE(load_cartridge_image(cart, file.data(), file.size()));
    EXPECT_EQ(cart->type, map == CartMap::lorom ? cart_type_lorom : cart_type_hirom);
    EXPECT_EQ(cart->sram_size, 8192u);
    EXPECT_EQ(cart_read(cart, 0x00, 0xFF81), 0x78);
    cart_destroy(cart);
  }
}

TEST(CartImage, WritesIntoATemporaryDirectoryThatGoesAway) {
  std::string dir_path;
  {
    ScopedTempDir dir;
    dir_path = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(dir_path));
    CartImage img = cart_image_make(CartMap::hirom);
    img.copier_header = true;
    const std::string path = cart_image_write_temp(img, dir, "game.smc");
    EXPECT_EQ(path, dir.file("game.smc"));
    // 524288 bytes of default ROM plus the 512-byte copier header.
    EXPECT_EQ(std::filesystem::file_size(path), 524800u);
    ScopedTempDir other;
    EXPECT_NE(other.path(), dir.path());
    // Writing fails, returning false, when the parent directories do not exist; they are not
    // created.
    EXPECT_FALSE(write_file_bytes(dir.file("no/such/dir/file"), {1}));
  }
  // The directory and the file in it are removed when the ScopedTempDir leaves scope.
  EXPECT_FALSE(std::filesystem::exists(dir_path));
}

TEST(CartImage, RefusesAHeaderOutsideTheImage) {
  // A HiROM header at $FFC0 lies past the end of a $8000-byte image.
  EXPECT_THROW(cart_image_make(CartMap::hirom, 0x8000), std::invalid_argument);
}

}  // namespace
