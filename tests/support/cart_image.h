#pragma once
// Synthetic cartridge images for tests: a ROM of a chosen size with the
// console's internal header at $7FC0 (LoROM) or $FFC0 (HiROM), code and data
// bytes placed at CPU addresses, an optional 512-byte copier header, and the
// image written to a file in a temporary directory.
//
//   CartImage img = cart_image_make(CartMap::hirom);
//   cart_image_put(img, 0x00FF81, {0x78,               // SEI
//                                  0x80, 0xFE});       // BRA *
//   cart_image_set_ram_size_byte(img, 3);              // 8 KiB of save RAM
//   ScopedTempDir dir;
//   std::string path = cart_image_write_temp(img, dir);
//
// The checksum and its complement are filled in when the bytes are produced
// (cart_image_rom and everything built on it) unless a test sets its own.
// Misuse (an address that is not ROM, a header that does not fit) throws
// std::invalid_argument, which GoogleTest reports as a failure.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

enum class CartMap : uint8_t { lorom, hirom };

// Offsets of the header fields from the header's start.
enum CartHeaderField : uint32_t {
  cart_field_title = 0x00,  // 21 bytes
  cart_field_map_mode = 0x15,
  cart_field_chip = 0x16,
  cart_field_rom_size = 0x17,
  cart_field_ram_size = 0x18,
  cart_field_region = 0x19,
  cart_field_developer_id = 0x1A,
  cart_field_version = 0x1B,
  cart_field_complement = 0x1C,  // 2 bytes, little-endian
  cart_field_checksum = 0x1E,    // 2 bytes, little-endian
};

// The CPU's vectors in bank $00 (each a 16-bit address in the header's last 32 bytes).
enum class CartVector : uint16_t {
  native_cop = 0xFFE4,
  native_brk = 0xFFE6,
  native_abort = 0xFFE8,
  native_nmi = 0xFFEA,
  native_irq = 0xFFEE,
  emulation_cop = 0xFFF4,
  emulation_abort = 0xFFF8,
  emulation_nmi = 0xFFFA,
  reset = 0xFFFC,
  emulation_irq = 0xFFFE,
};

struct CartImage {
  // The image without copier header.
  std::vector<uint8_t> rom;
  CartMap map = CartMap::lorom;
  // Offset of the internal header in `rom`: $7FC0 (LoROM) or $FFC0 (HiROM).
  uint32_t header = 0x7FC0;
  // The file starts with 512 bytes of `copier_fill`.
  bool copier_header = false;
  uint8_t copier_fill = 0;
  // Fill in checksum and complement when the bytes are produced.
  bool auto_checksum = true;
};

// A `size`-byte image of `fill` bytes with a plausible header for `map`: title
// "TORNIK TEST CART", map mode $20 (LoROM) or $21 (HiROM), chip $00 (ROM
// only), the ROM-size byte for `size`, no save RAM, region 1, developer $01,
// and every vector pointing at $8000.
CartImage cart_image_make(CartMap map, uint32_t size = 524288, uint8_t fill = 0x00);

// ROM offset of a 24-bit CPU address under the image's map (mirrored at the
// image size); throws when the address is not ROM ($00-$3F/$80-$BF below $8000, $7E/$7F).
uint32_t cart_image_offset(const CartImage& img, uint32_t pc24);

// Bytes placed at consecutive CPU addresses from `pc24`.
void cart_image_put(CartImage& img, uint32_t pc24, std::initializer_list<uint8_t> bytes);
void cart_image_put(CartImage& img, uint32_t pc24, const std::vector<uint8_t>& bytes);
void cart_image_put_word(CartImage& img, uint32_t pc24, uint16_t value);
uint8_t cart_image_peek(const CartImage& img, uint32_t pc24);

// Header fields. The title is padded with blanks (or cut) to 21 bytes.
void cart_image_set_header_byte(CartImage& img, uint32_t field_offset, uint8_t value);
uint8_t cart_image_header_byte(const CartImage& img, uint32_t field_offset);
void cart_image_set_title(CartImage& img, const std::string& title);
void cart_image_set_map_mode(CartImage& img, uint8_t map_mode);
void cart_image_set_chip(CartImage& img, uint8_t chip);
void cart_image_set_rom_size_byte(CartImage& img, uint8_t value);
// Save RAM of 1024 << value bytes (with a chip byte whose low nibble is not 0).
void cart_image_set_ram_size_byte(CartImage& img, uint8_t value);
void cart_image_set_region(CartImage& img, uint8_t region);
void cart_image_set_developer_id(CartImage& img, uint8_t id);
// The chip sub-type byte just before the header ($FFBF of a HiROM image).
void cart_image_set_sub_type(CartImage& img, uint8_t sub_type);
void cart_image_set_vector(CartImage& img, CartVector vector, uint16_t target);
// Writes an explicit checksum pair and stops the automatic one.
void cart_image_set_checksum(CartImage& img, uint16_t checksum, uint16_t complement);

// The checksum the console's convention gives (16-bit sum of the image
// mirrored to a power of two, counting the checksum pair as $FFFF/$0000).
uint16_t cart_image_compute_checksum(const CartImage& img);
// The final ROM bytes (checksum filled in when automatic).
std::vector<uint8_t> cart_image_rom(const CartImage& img);
// The file: copier header (when set) followed by the ROM bytes.
std::vector<uint8_t> cart_image_file_bytes(const CartImage& img);
// SHA-256 of the final ROM bytes (what the image check compares).
std::array<uint8_t, 32> cart_image_sha256(const CartImage& img);

// Lower-case hexadecimal text of bytes.
std::string hex_string(const uint8_t* bytes, size_t size);

// Writes bytes to a file; false when it cannot be written.
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool cart_image_write(const CartImage& img, const std::string& path);

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes away.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Writes the image file into `dir` as `name` and returns its path; throws when it cannot.
std::string cart_image_write_temp(const CartImage& img, const ScopedTempDir& dir,
                                  const std::string& name = "cart.sfc");
