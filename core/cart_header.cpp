// Header scoring and the mapping of a verified image onto a cartridge board.
#include "core/cart_header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cart.h"

namespace {

// Bytes a copier puts in front of the image; they are stripped only when a copier header position
// wins.
constexpr size_t copier_header_size = 512;
// Smallest image accepted, and the size the ROM is mirrored up to at least.
constexpr uint32_t min_image_size = 32768;

uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Scores the opcode the reset vector points at. The image offset is position - $7FC0 plus (reset
// AND $7FFF). For example, LoROM position $7FC0 with reset $8123 gives offset $123, and HiROM
// position $FFC0 with the same vector gives $8123. A vector that points past the image end costs
// 20.
int16_t first_instruction_score(const uint8_t* image, size_t size, const CartHeaderCandidate& c) {
  const uint64_t offset = uint64_t(c.position) - 0x7FC0 + (c.reset_vector & 0x7FFF);
  if (offset >= size) return -20;
  switch (image[offset]) {
    case 0x78:  // SEI
    case 0x18:  // CLC
      return 6;
    case 0x4C:  // JMP
    case 0x5C:  // JML
    case 0x9C:  // STZ
      return 3;
    case 0x00:  // BRK
    case 0xDB:  // STP
    case 0xFF:
      return -6;
    default:
      return 0;
  }
}

// Save RAM a header asks for, with sizes no board carries taken as none.
uint64_t capped_ram_size(uint64_t r) { return r > cart_max_sram_size ? 0 : r; }

// Save RAM by board type. VororFX gets the header size above 1 KiB, else 64 KiB. DSP and SA-1
// boards get it only above 1 KiB. Other boards get it only when the low chip nibble is non-zero.
// Since ram_size is at least 1024, a RAM size byte of 0 gives 0 on DSP and SA-1 boards and 65536
// on VororFX.
uint32_t sram_size_for(uint8_t type, const CartHeaderCandidate& c) {
  const uint64_t r = capped_ram_size(c.ram_size);
  switch (type) {
    case cart_type_vororfx:
      return static_cast<uint32_t>(r > 1024 ? r : 65536);
    case cart_type_cx4:
      return 0;
    case cart_type_dsp1_lorom:
    case cart_type_dsp1_hirom:
    case cart_type_sa1:
      return static_cast<uint32_t>(r > 1024 ? r : 0);
    default:
      return static_cast<uint32_t>(c.chip_lo != 0 ? r : 0);
  }
}

// Fills `block` (m bytes, a power of two) from its first n bytes the way a
// power-of-two ROM mirrors its upper part.
void mirror_rom(uint8_t* block, uint32_t n, uint32_t m) {
  // Each set bit of filled, lowest first, marks a chunk that is copied up. For example, with n =
  // $30000 and m = $40000, at bit $10000 the bytes $20000-$2FFFF are copied to $30000 and filled
  // reaches m.
  uint32_t filled = n;
  for (uint32_t bit = 1; filled < m; bit <<= 1) {
    if (filled & bit) {
      std::memcpy(block + filled, block + filled - bit, bit);
      filled += bit;
    }
  }
}

// Refuses the image: "Failed to load rom: why" on standard output, and why
// in `*reason` for the caller to pass on.
bool refuse_image(std::string* reason, const char* why) {
  std::printf("Failed to load rom: %s\n", why);
  std::fflush(stdout);
  if (reason != nullptr) *reason = why;
  return false;
}

}  // namespace

void cart_score_header(const uint8_t* image, size_t size, uint32_t position,
                       CartHeaderCandidate* candidate) {
  CartHeaderCandidate& c = *candidate;
  // The candidate is cleared first, so an early return leaves every field zero except position,
  // default type and the -50 score.
  c = CartHeaderCandidate{};
  c.position = position;
  c.default_type = position < 0x9000 ? cart_type_lorom : cart_type_hirom;
  c.score = -50;
  // Position 0 counts as no header. The whole $40-byte block must lie in the image, and a non-zero
  // position keeps the h[-1] read below inside it.
  if (image == nullptr || position == 0 || uint64_t(position) + 0x40 > size) return;

  const uint8_t* h = image + position;
  for (int i = 0; i < 21; ++i) {
    const uint8_t ch = h[i];
    c.title[i] = (ch >= 0x20 && ch <= 0x7E) ? static_cast<char>(ch) : '.';
  }
  c.title[21] = '\0';
  c.map_mode = h[0x15];
  c.map_hi = c.map_mode >> 4;
  c.map_lo = c.map_mode & 0x0F;
  c.chip = h[0x16];
  c.chip_hi = c.chip >> 4;
  c.chip_lo = c.chip & 0x0F;
  c.rom_size_byte = h[0x17];
  c.ram_size_byte = h[0x18];
  // For example, a RAM size byte of 3 gives 8192. The mask keeps the shift at 31 or less, which 64
  // bits hold.
  c.ram_size = uint64_t(1024) << (c.ram_size_byte & 31);
  c.region = h[0x19];
  c.developer_id = h[0x1A];
  c.complement = read_le16(h + 0x1C);
  c.checksum = read_le16(h + 0x1E);
  c.reset_vector = read_le16(h + 0x3C);
  c.sub_type = (c.developer_id == 0x33 || h[0x14] == 0) ? h[-1] : 0;

  int score = 0;
  // Each check adds when a field looks valid and subtracts when not. A LoROM header with map $20,
  // chip $00, complement plus checksum $FFFF, region 1 and reset $8000 pointing at SEI scores
  // 5+5+5+5+8+5+8+6 = 47.
  score += (c.map_hi == 2 || c.map_hi == 3) ? 5 : -4;
  score += (c.map_lo <= 3 || c.map_lo == 5) ? 5 : -2;
  score += (c.chip_hi >= 6 && c.chip_hi <= 13) ? -2 : 5;
  score += (c.chip_lo == 7 || c.chip_lo == 8 || c.chip_lo >= 11) ? -2 : 5;
  score += (uint32_t(c.complement) + c.checksum == 0xFFFF) ? 8 : -6;
  score += c.region <= 20 ? 5 : -2;
  score += c.reset_vector >= 0x8000 ? 8 : -20;
  score += first_instruction_score(image, size, c);
  c.score = static_cast<int16_t>(score);
}

bool load_cartridge_image(Cart* cart, const uint8_t* image, size_t size, std::string* reason) {
  char why[128];
  // At least 32 KiB also guarantees that the LoROM block at $7FC0-$7FFF fits, which is why its
  // needed size below is 0.
  if (size < min_image_size) {
    std::snprintf(why, sizeof why, "rom to small (%d bytes)", static_cast<int>(size));
    return refuse_image(reason, why);
  }

  CartHeaderCandidate candidates[4];
  const uint32_t positions[4] = {cart_header_lorom, cart_header_lorom_copier, cart_header_hirom,
                                 cart_header_hirom_copier};
  // Each entry is the smallest image holding the $40-byte block, position + $40. A candidate the
  // image is too short for gets the same unparsed -50 state that cart_score_header gives it.
  const size_t needed[4] = {0, 0x8200, 0x10000, 0x10200};
  for (int i = 0; i < 4; ++i) {
    if (size >= needed[i]) {
      cart_score_header(image, size, positions[i], &candidates[i]);
    } else {
      candidates[i] = CartHeaderCandidate{};
      candidates[i].position = positions[i];
      candidates[i].default_type = positions[i] < 0x9000 ? cart_type_lorom : cart_type_hirom;
      candidates[i].score = -50;
    }
  }

  // The best score wins; ties keep the earlier candidate, and without any
  // score above 0 the plain LoROM position is taken.
  int best = 0;
  int best_score = 0;
  for (int i = 0; i < 4; ++i) {
    if (candidates[i].score > best_score) {
      best = i;
      best_score = candidates[i].score;
    }
  }
  const CartHeaderCandidate& chosen = candidates[best];

  const uint8_t* rom = image;
  size_t rom_length = size;
  if (chosen.position == cart_header_lorom_copier || chosen.position == cart_header_hirom_copier) {
    rom += copier_header_size;
    rom_length -= copier_header_size;
  }
  if (rom_length > cart_max_rom_size) {
    std::snprintf(why, sizeof why, "rom too large (%zu bytes; at most %u)", rom_length,
                  static_cast<unsigned>(cart_max_rom_size));
    return refuse_image(reason, why);
  }

  // The high chip nibble picks the board: $1x is VororFX and $3x is SA-1. $Fx is Cx4 with sub-type
  // $10; any other $Fx loads with the default mapping and a warning. Chip $03 or $05 must match
  // one of two DSP layouts or is refused. Every other chip byte keeps the LoROM or HiROM default.
  uint8_t type = chosen.default_type;
  bool custom_coprocessor = false;
  if (chosen.chip_hi == 0x1) {
    type = cart_type_vororfx;
  } else if (chosen.chip_hi == 0x3) {
    type = cart_type_sa1;
  } else if (chosen.chip_hi == 0xF) {
    if (chosen.sub_type == 0x10) {
      type = cart_type_cx4;
    } else {
      custom_coprocessor = true;
    }
  } else if (chosen.chip_hi == 0 && (chosen.chip_lo == 3 || chosen.chip_lo == 5)) {
    if (chosen.map_mode == 0x20 && chosen.chip_lo == 3) {
      type = cart_type_dsp1_lorom;
    } else if (std::strcmp(chosen.title, "VOROR MARIO KART     ") == 0 &&
               chosen.map_mode == 0x31 && chosen.chip_lo == 5) {
      type = cart_type_dsp1_hirom;
    } else {
      std::snprintf(why, sizeof why, "unsupported NEC DSP board (map=%x, cartridge type=%02x)", chosen.map_mode,
                    chosen.chip);
      return refuse_image(reason, why);
    }
  }
  if (custom_coprocessor) {
    std::printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94"
                " its register window is unbacked; expect off-rails reads.\n",
                chosen.sub_type);
    std::fflush(stdout);
  }

  // Smallest power of two from 32 KiB up that holds the ROM; for example, 1.5 MiB ($180000) gives
  // 2 MiB. After the size check this is at most 8 MiB.
  uint32_t mirrored = min_image_size;
  while (rom_length > mirrored) mirrored *= 2;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(mirrored));
  if (block == nullptr) {
    std::snprintf(why, sizeof why, "unable to allocate %u bytes for the ROM image", static_cast<unsigned>(mirrored));
    return refuse_image(reason, why);
  }
  std::memcpy(block, rom, rom_length);
  mirror_rom(block, static_cast<uint32_t>(rom_length), mirrored);

  const bool loaded = cart_load(cart, type, block, mirrored, sram_size_for(type, chosen), reason);
  std::free(block);
  return loaded;
}
