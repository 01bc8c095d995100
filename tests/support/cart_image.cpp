// Synthetic cartridge images: header, placed bytes, copier header and files.
#include "support/cart_image.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "core/sha256.h"

namespace {

// The internal header spans 64 bytes from CartImage::header. Its last 32 bytes (offsets $20-$3F)
// hold the vector words, so check_field rejects any field that would run past $40.
constexpr uint32_t header_size = 0x40;
// This is the length of the block that cart_image_file_bytes puts before the ROM bytes when
// copier_header is set.
constexpr uint32_t copier_size = 512;

uint32_t header_offset_for(CartMap map) { return map == CartMap::lorom ? 0x7FC0u : 0xFFC0u; }

// Finds the smallest value with 1024 << value >= size, shifting in 64 bits so it cannot overflow.
// For example, 524288 = 1024 << 9 gives 9, and 600000 rounds up to 10.
uint8_t rom_size_byte_for(uint32_t size) {
  uint8_t value = 0;
  while ((uint64_t(1024) << value) < size) ++value;
  return value;
}

// Throws unless the field fits inside the 64-byte header and the header itself fits inside the
// image. After that, callers may index rom[header + field_offset + width - 1] without further
// checks.
void check_field(const CartImage& img, uint32_t field_offset, uint32_t width) {
  if (field_offset + width > header_size || uint64_t(img.header) + header_size > img.rom.size())
    throw std::invalid_argument("cart_image: header field outside the image");
}

// The image mirrored up to a power of two, as a power-of-two ROM chip shows it.
std::vector<uint8_t> mirrored(std::vector<uint8_t> bytes) {
  // Pads to the next power of two m by doubling the trailing piece at each set bit of the filled
  // length, lowest bit first. For 6 bytes (binary 110), bit 2 copies bytes 4-5 to 6-7. For 5
  // bytes, bit 1 copies byte 4 to 5, then bit 2 copies 4-5 to 6-7. Source and destination never
  // overlap, and an empty input yields one zero byte.
  const size_t n = bytes.size();
  size_t m = 1;
  while (m < n) m *= 2;
  bytes.resize(m);
  size_t filled = n;
  for (size_t bit = 1; filled < m && n != 0; bit <<= 1) {
    if (filled & bit) {
      std::copy(bytes.begin() + (filled - bit), bytes.begin() + filled, bytes.begin() + filled);
      filled += bit;
    }
  }
  return bytes;
}

// Writes the low byte then the high byte with no bounds check, so each caller here writes only
// inside a header it has already checked.
void store_le16(std::vector<uint8_t>& rom, size_t offset, uint16_t value) {
  rom[offset] = static_cast<uint8_t>(value);
  rom[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

CartImage cart_image_make(CartMap map, uint32_t size, uint8_t fill) {
  CartImage img;
  img.map = map;
  img.header = header_offset_for(map);
  // The size check runs before the allocation, so a 32 KiB HiROM image (header at $FFC0) throws
  // instead of being built.
  if (uint64_t(img.header) + header_size > size)
    throw std::invalid_argument("cart_image_make: image too small for its header");
  img.rom.assign(size, fill);
  cart_image_set_title(img, "TORNIK TEST CART");
  cart_image_set_map_mode(img, map == CartMap::lorom ? 0x20 : 0x21);
  cart_image_set_chip(img, 0x00);
  cart_image_set_rom_size_byte(img, rom_size_byte_for(size));
  cart_image_set_ram_size_byte(img, 0);
  cart_image_set_region(img, 1);
  cart_image_set_developer_id(img, 0x01);
  cart_image_set_header_byte(img, cart_field_version, 0);
  // Every word from offset $20 to $3E is set to $8000, including slots no vector uses, so
  // whichever vector the CPU takes lands at $8000.
  for (uint32_t v = 0x20; v < header_size; v += 2)
    store_le16(img.rom, img.header + v, 0x8000);
  return img;
}

uint32_t cart_image_offset(const CartImage& img, uint32_t pc24) {
  const uint32_t bank = (pc24 >> 16) & 0xFF;
  const uint32_t addr = pc24 & 0xFFFF;
  // Dropping bit 7 of the bank makes $80-$FF address the same ROM as $00-$7F.
  const uint32_t b = bank & 0x7F;
  if (bank == 0x7E || bank == 0x7F || (b < 0x40 && addr < 0x8000) || img.rom.empty())
    throw std::invalid_argument("cart_image: address is not ROM");
  // LoROM gives each bank 32 KiB from $8000, so $01:8000 becomes offset $8000. HiROM gives each
  // bank 64 KiB and folds banks in steps of $40, so $C1:0000 becomes $10000. The modulo mirrors
  // offsets beyond the image onto its start.
  const uint32_t offset = img.map == CartMap::lorom ? b * 0x8000 + (addr & 0x7FFF)
                                                    : (b & 0x3F) * 0x10000 + addr;
  return static_cast<uint32_t>(offset % img.rom.size());
}

void cart_image_put(CartImage& img, uint32_t pc24, std::initializer_list<uint8_t> bytes) {
  uint32_t at = pc24;
  // The address advances as a plain 24-bit number and each byte is mapped on its own. A LoROM run
  // past $xx:FFFF therefore reaches $xx+1:0000 and throws, while a HiROM run continues into the
  // next bank.
  for (uint8_t byte : bytes) img.rom[cart_image_offset(img, at++)] = byte;
}

void cart_image_put(CartImage& img, uint32_t pc24, const std::vector<uint8_t>& bytes) {
  uint32_t at = pc24;
  for (uint8_t byte : bytes) img.rom[cart_image_offset(img, at++)] = byte;
}

void cart_image_put_word(CartImage& img, uint32_t pc24, uint16_t value) {
  // Little-endian: the low byte goes to pc24 and the high byte to pc24 + 1.
  cart_image_put(img, pc24, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

uint8_t cart_image_peek(const CartImage& img, uint32_t pc24) {
  return img.rom[cart_image_offset(img, pc24)];
}

void cart_image_set_header_byte(CartImage& img, uint32_t field_offset, uint8_t value) {
  check_field(img, field_offset, 1);
  img.rom[img.header + field_offset] = value;
}

uint8_t cart_image_header_byte(const CartImage& img, uint32_t field_offset) {
  check_field(img, field_offset, 1);
  return img.rom[img.header + field_offset];
}

void cart_image_set_title(CartImage& img, const std::string& title) {
  // The title starts at header offset 0, which is cart_field_title, so the 21-byte check covers
  // exactly the bytes written.
  check_field(img, cart_field_title, 21);
  for (uint32_t i = 0; i < 21; ++i)
    img.rom[img.header + i] = i < title.size() ? static_cast<uint8_t>(title[i]) : ' ';
}

void cart_image_set_map_mode(CartImage& img, uint8_t map_mode) {
  cart_image_set_header_byte(img, cart_field_map_mode, map_mode);
}

void cart_image_set_chip(CartImage& img, uint8_t chip) {
  cart_image_set_header_byte(img, cart_field_chip, chip);
}

void cart_image_set_rom_size_byte(CartImage& img, uint8_t value) {
  cart_image_set_header_byte(img, cart_field_rom_size, value);
}

void cart_image_set_ram_size_byte(CartImage& img, uint8_t value) {
  cart_image_set_header_byte(img, cart_field_ram_size, value);
}

void cart_image_set_region(CartImage& img, uint8_t region) {
  cart_image_set_header_byte(img, cart_field_region, region);
}

void cart_image_set_developer_id(CartImage& img, uint8_t id) {
  cart_image_set_header_byte(img, cart_field_developer_id, id);
}

void cart_image_set_sub_type(CartImage& img, uint8_t sub_type) {
  // The byte sits one below the header, so a header at offset 0 leaves no room for it and throws.
  if (img.header == 0 || img.header > img.rom.size())
    throw std::invalid_argument("cart_image: no room for the sub-type byte");
  img.rom[img.header - 1] = sub_type;
}

void cart_image_set_vector(CartImage& img, CartVector vector, uint16_t target) {
  // The field offset is the vector's address minus $FFC0: native_nmi at $FFEA becomes $2A, and
  // check_field then verifies both of its bytes.
  const uint32_t field = static_cast<uint16_t>(vector) - 0xFFC0u;
  check_field(img, field, 2);
  store_le16(img.rom, img.header + field, target);
}

void cart_image_set_checksum(CartImage& img, uint16_t checksum, uint16_t complement) {
  check_field(img, cart_field_complement, 4);
  store_le16(img.rom, img.header + cart_field_complement, complement);
  store_le16(img.rom, img.header + cart_field_checksum, checksum);
  // From here on cart_image_rom emits the pair exactly as written, even after later byte changes.
  img.auto_checksum = false;
}

uint16_t cart_image_compute_checksum(const CartImage& img) {
  check_field(img, cart_field_complement, 4);
  // The stored pair is replaced by $FFFF/$0000 on a copy, so the result does not depend on it.
  // Those four bytes sum to $1FE, as the bytes of any checksum and its complement do, since each
  // byte pair adds to $FF.
  std::vector<uint8_t> rom = img.rom;
  store_le16(rom, img.header + cart_field_complement, 0xFFFF);
  store_le16(rom, img.header + cart_field_checksum, 0x0000);
  uint32_t sum = 0;
  for (uint8_t byte : mirrored(std::move(rom))) sum += byte;
  // The sum over the mirrored image is truncated to 16 bits.
  return static_cast<uint16_t>(sum);
}

std::vector<uint8_t> cart_image_rom(const CartImage& img) {
  // The image itself is left unchanged and only the returned copy gets the pair. The complement is
  // ~sum, so checksum plus complement is $FFFF.
  std::vector<uint8_t> rom = img.rom;
  if (img.auto_checksum) {
    const uint16_t sum = cart_image_compute_checksum(img);
    store_le16(rom, img.header + cart_field_checksum, sum);
    store_le16(rom, img.header + cart_field_complement, static_cast<uint16_t>(~sum));
  }
  return rom;
}

std::vector<uint8_t> cart_image_file_bytes(const CartImage& img) {
  std::vector<uint8_t> file;
  if (img.copier_header) file.assign(copier_size, img.copier_fill);
  const std::vector<uint8_t> rom = cart_image_rom(img);
  file.insert(file.end(), rom.begin(), rom.end());
  return file;
}

// The digest covers the ROM bytes only, never the copier header.
std::array<uint8_t, 32> cart_image_sha256(const CartImage& img) {
  const std::vector<uint8_t> rom = cart_image_rom(img);
  std::array<uint8_t, 32> digest{};
  sha256_digest(rom.data(), rom.size(), digest.data());
  return digest;
}

std::string hex_string(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high nibble comes first: 0x3A becomes "3a".
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // An empty vector skips fwrite and leaves an empty file. A short write or a failed close returns
  // false and may leave a partial file behind.
  const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  const bool closed = std::fclose(f) == 0;
  return written == bytes.size() && closed;
}

bool cart_image_write(const CartImage& img, const std::string& path) {
  return write_file_bytes(path, cart_image_file_bytes(img));
}

ScopedTempDir::ScopedTempDir() {
  namespace fs = std::filesystem;
  // The counter is atomic and shared by every instance in the process, so two directories made in
  // the same clock tick still get different names.
  static std::atomic<unsigned> counter{0};
  std::random_device entropy;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = "tornik-test-" + std::to_string(entropy()) + "-" +
                             std::to_string(counter++) + "-" + std::to_string(stamp % 1000000);
    std::error_code ec;
    // create_directory returns false when the name already exists, so a clash moves on to a new
    // name. After 100 failed attempts the constructor throws.
    if (fs::create_directory(base / name, ec)) {
      path_ = (base / name).string();
      return;
    }
  }
  throw std::runtime_error("ScopedTempDir: cannot create a temporary directory");
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing, and a directory that cannot be
  // removed is left behind.
  std::filesystem::remove_all(path_, ec);
}

std::string ScopedTempDir::file(const std::string& name) const {
  // Only joins the path; the file is not created.
  return (std::filesystem::path(path_) / name).string();
}

std::string cart_image_write_temp(const CartImage& img, const ScopedTempDir& dir,
                                  const std::string& name) {
  const std::string path = dir.file(name);
  // Throws std::runtime_error naming the path rather than returning false.
  if (!cart_image_write(img, path))
    throw std::runtime_error("cart_image_write_temp: cannot write " + path);
  return path;
}
