#pragma once
// Finding the console's internal cartridge header in an image, scoring the
// candidates, and turning the image into a loaded cartridge (board type, save
// RAM size, ROM mirrored to a power of two).

#include <cstddef>
#include <cstdint>
#include <string>

struct Cart;

// Where a header may sit: LoROM and HiROM, each without and with a 512-byte copier header.
constexpr uint32_t cart_header_lorom = 0x7FC0;
constexpr uint32_t cart_header_lorom_copier = 0x81C0;
constexpr uint32_t cart_header_hirom = 0xFFC0;
constexpr uint32_t cart_header_hirom_copier = 0x101C0;

// Largest image a board can map (the SA-1's eight 1 MiB banks); larger ones are refused.
constexpr uint32_t cart_max_rom_size = 8u << 20;
// Largest save RAM any board of the console carries; a header asking for more gets none.
constexpr uint64_t cart_max_sram_size = 512u << 10;

// One parsed candidate header at image offset `position`.
struct CartHeaderCandidate {
  uint32_t position;
  // 21 title bytes, each outside $20-$7E replaced by '.', then a terminating 0.
  char title[22];
  uint8_t map_mode;
  uint8_t map_hi, map_lo;
  uint8_t chip;
  uint8_t chip_hi, chip_lo;
  uint8_t rom_size_byte;
  uint8_t ram_size_byte;
  // 1024 << (ram_size_byte AND 31), computed in 64 bits.
  uint64_t ram_size;
  uint8_t region;
  uint8_t developer_id;
  uint16_t complement;
  uint16_t checksum;
  uint16_t reset_vector;
  // Chip sub-type at position - 1; read only with developer id $33 or a 0
  // at the title's last byte, else 0.
  uint8_t sub_type;
  // 1 (LoROM) for a position below $9000, else 2 (HiROM).
  uint8_t default_type;
  // -50 until parsed.
  int16_t score;
};

// Parses and scores the candidate at `position`. A header that does not fit
// in the image is left unparsed with the score -50.
void cart_score_header(const uint8_t* image, size_t size, uint32_t position,
                       CartHeaderCandidate* candidate);

// Chooses the best header, derives the board type and save-RAM size, mirrors
// the ROM up to a power of two and loads it into `cart` (the caller keeps its
// bytes). Returns false, with its message on standard output ("Failed to
// load rom: why"), why in `*reason` when given (such as "unsupported NEC DSP
// board (map=21, cartridge type=03)") and the cartridge left as it was, when
// the image is refused.
bool load_cartridge_image(Cart* cart, const uint8_t* image, size_t size, std::string* reason = nullptr);
