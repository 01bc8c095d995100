// Where each bank:address of each board type lands: ROM (and at which
// offset), save RAM (and at which offset), a coprocessor window, or nothing.

#include "core/cart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "coproc/vororfx.h"

namespace {

enum class Lands {
  rom,          // cart_host_pointer and cart_read give ROM[offset]; writes change nothing
  sram,         // save RAM[offset] reads and writes; no host pointer
  rom_no_ptr,   // reads ROM[offset] without a host pointer (VororFX ROM through the GSU)
  nothing,      // reads 0, writes change nothing, no host pointer
  cx4_ram,      // Cx4 data RAM[offset]
  dsp1_status,  // the DSP-1 status register's high byte (8-bit data register, RQM set: $84)
  open_bus,     // the SA-1's answer to a window it does not back: $FF
};

struct Where {
  uint8_t bank;
  uint16_t addr;
  Lands lands;
  uint32_t offset;
};

std::string name_of(const Where& w) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "$%02X:%04X", w.bank, w.addr);
  return buf;
}

std::vector<uint8_t> pattern_rom(uint32_t size) {
  std::vector<uint8_t> rom(size);
  for (uint32_t i = 0; i < size; ++i) rom[i] = static_cast<uint8_t>((i * 31 + (i >> 8) * 7 + (i >> 16) * 3) | 1);
  return rom;
}

class CartMap : public ::testing::Test {
 protected:
  void TearDown() override { cart_destroy(cart); }

  void load(uint8_t type, uint32_t rom_size, uint32_t sram_size) {
    rom = pattern_rom(rom_size);
    ASSERT_TRUE(cart_load(cart, type, rom.data(), rom_size, sram_size));
  }

  // Checks one address; every write is undone through the same path so the
  // cases stay independent.
  void check(const Where& w) {
    SCOPED_TRACE(name_of(w));
    const std::vector<uint8_t> sram_before(cart->sram, cart->sram + cart->sram_size);
    const uint8_t* ptr = cart_host_pointer(cart, w.bank, w.addr);
    switch (w.lands) {
      case Lands::rom:
        ASSERT_NE(ptr, nullptr);
        EXPECT_EQ(ptr - cart->rom, static_cast<ptrdiff_t>(w.offset));
        EXPECT_EQ(cart_read(cart, w.bank, w.addr), rom[w.offset]);
        cart_write(cart, w.bank, w.addr, static_cast<uint8_t>(~rom[w.offset]));
        EXPECT_EQ(cart->rom[w.offset], rom[w.offset]);
        break;
      case Lands::rom_no_ptr:
        EXPECT_EQ(ptr, nullptr);
        EXPECT_EQ(cart_read(cart, w.bank, w.addr), rom[w.offset]);
        cart_write(cart, w.bank, w.addr, static_cast<uint8_t>(~rom[w.offset]));
        EXPECT_EQ(cart->rom[w.offset], rom[w.offset]);
        break;
      case Lands::sram: {
        EXPECT_EQ(ptr, nullptr);
        ASSERT_LT(w.offset, cart->sram_size);
        const uint8_t old = cart->sram[w.offset];
        cart_write(cart, w.bank, w.addr, 0x5A);
        EXPECT_EQ(cart->sram[w.offset], 0x5A);
        EXPECT_EQ(cart_read(cart, w.bank, w.addr), 0x5A);
        cart->sram[w.offset] = old;
        break;
      }
      case Lands::nothing:
      case Lands::dsp1_status:
      case Lands::open_bus: {
        EXPECT_EQ(ptr, nullptr);
        const uint8_t expected = w.lands == Lands::nothing ? 0x00 : w.lands == Lands::open_bus ? 0xFF : 0x84;
        EXPECT_EQ(cart_read(cart, w.bank, w.addr), expected);
        cart_write(cart, w.bank, w.addr, 0x5A);
        EXPECT_EQ(cart_read(cart, w.bank, w.addr), expected);
        break;
      }
      case Lands::cx4_ram:
        EXPECT_EQ(ptr, nullptr);
        cart_write(cart, w.bank, w.addr, 0xC4);
        EXPECT_EQ(cart->cx4->data_ram[w.offset], 0xC4);
        EXPECT_EQ(cart_read(cart, w.bank, w.addr), 0xC4);
        cart->cx4->data_ram[w.offset] = 0;
        break;
    }
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), cart->rom)) << "ROM was written";
    if (w.lands != Lands::sram) {
      EXPECT_TRUE(std::equal(sram_before.begin(), sram_before.end(), cart->sram))
          << "save RAM was written";
    }
  }

  void check_all(const std::vector<Where>& table) {
    for (const Where& w : table) check(w);
  }

  uint64_t clock = 0;
  Cart* cart = cart_create(nullptr, &clock);
  std::vector<uint8_t> rom;
};

TEST_F(CartMap, LoRomWithSaveRam) {
  load(cart_type_lorom, 524288, 8192);
  check_all({
      {0x00, 0x8000, Lands::rom, 0x000000},
      {0x00, 0xFFFF, Lands::rom, 0x007FFF},
      {0x01, 0x8000, Lands::rom, 0x008000},
      {0x80, 0x8123, Lands::rom, 0x000123},
      {0x0F, 0xFFFF, Lands::rom, 0x07FFFF},
      {0x10, 0x8000, Lands::rom, 0x000000},  // 512 KiB mirror
      {0x00, 0x0000, Lands::nothing, 0},
      {0x00, 0x6000, Lands::nothing, 0},
      {0x3F, 0x7FFF, Lands::nothing, 0},
      {0x40, 0x0000, Lands::rom, 0x000000},  // banks $40+ show the upper half below $8000 too
      {0x41, 0x1234, Lands::rom, 0x009234},
      {0xC1, 0x1234, Lands::rom, 0x009234},
      {0x6F, 0x7FFF, Lands::rom, (0x6F * 0x8000 + 0x7FFF) % 524288},
      {0x70, 0x0000, Lands::sram, 0x0000},
      {0x70, 0x2000, Lands::sram, 0x0000},
      {0x71, 0x0000, Lands::sram, 0x0000},
      {0xF0, 0x0000, Lands::sram, 0x0000},
      {0x70, 0x1FFF, Lands::sram, 0x1FFF},
      {0x7D, 0x7FFF, Lands::sram, 0x1FFF},
      {0xFF, 0x1234, Lands::sram, 0x1234},
      {0xFE, 0x0001, Lands::sram, 0x0001},
      {0x70, 0x8000, Lands::rom, (0x70 * 0x8000) % 524288},
      {0xFF, 0xFFFF, Lands::rom, 0x07FFFF},
      {0x7E, 0x8000, Lands::nothing, 0},  // work RAM banks are never the cartridge's
      {0x7F, 0x0000, Lands::nothing, 0},
  });
}

TEST_F(CartMap, LoRomWithoutSaveRam) {
  load(cart_type_lorom, 4u << 20, 0);
  check_all({
      {0x70, 0x0000, Lands::rom, 0x380000},
      {0xF0, 0x0000, Lands::rom, 0x380000},
      {0x7D, 0x7FFF, Lands::rom, 0x3EFFFF},
      {0xFF, 0x7FFF, Lands::rom, 0x3FFFFF},
      {0x3F, 0x8000, Lands::rom, 0x1F8000},
  });
}

TEST_F(CartMap, HiRom) {
  load(cart_type_hirom, 524288, 8192);
  check_all({
      {0xC0, 0x0000, Lands::rom, 0x000000},
      {0x40, 0x0000, Lands::rom, 0x000000},
      {0x00, 0x8000, Lands::rom, 0x008000},
      {0x80, 0xFFFF, Lands::rom, 0x00FFFF},
      {0x01, 0x8000, Lands::rom, 0x018000},
      {0xC7, 0xFFFF, Lands::rom, 0x07FFFF},
      {0xC8, 0x0000, Lands::rom, 0x000000},  // mirror
      {0x7D, 0x4321, Lands::rom, (0x3D * 0x10000 + 0x4321) % 524288},
      {0x00, 0x0000, Lands::nothing, 0},
      {0x00, 0x5FFF, Lands::nothing, 0},
      {0x00, 0x6000, Lands::sram, 0x0000},
      {0x20, 0x6000, Lands::sram, 0x0000},  // 8 KiB a bank, wrapped at the size
      {0xA0, 0x6000, Lands::sram, 0x0000},
      {0x00, 0x7FFF, Lands::sram, 0x1FFF},
      {0x3F, 0x7ABC, Lands::sram, 0x1ABC},
      {0x7F, 0x8000, Lands::nothing, 0},
  });
}

TEST_F(CartMap, HiRomSaveRamBanksOf8KiB) {
  load(cart_type_hirom, 524288, 32768);
  check_all({
      {0x00, 0x6000, Lands::sram, 0x0000},
      {0x01, 0x6000, Lands::sram, 0x2000},
      {0x83, 0x7FFF, Lands::sram, 0x7FFF},
      {0x04, 0x6001, Lands::sram, 0x0001},
  });
}

TEST_F(CartMap, HiRomWithoutSaveRam) {
  load(cart_type_hirom, 524288, 0);
  check_all({{0x00, 0x6000, Lands::nothing, 0}, {0x20, 0x7FFF, Lands::nothing, 0}});
}

TEST_F(CartMap, VororFx) {
  load(cart_type_vororfx, 1u << 20, 131072);
  ASSERT_NE(cart->vororfx, nullptr);
  check_all({
      {0x00, 0x6000, Lands::nothing, 0},
      {0x00, 0x3032, Lands::nothing, 0},  // an unused GSU register
      {0x70, 0x1234, Lands::sram, 0x01234},
      {0x71, 0x1234, Lands::sram, 0x11234},
      {0xF0, 0x0000, Lands::sram, 0x00000},
      {0xF1, 0xFFFF, Lands::sram, 0x1FFFF},
      {0x00, 0x8000, Lands::rom_no_ptr, 0x000000},
      {0x01, 0x8000, Lands::rom_no_ptr, 0x008000},
      {0x9F, 0xFFFF, Lands::rom_no_ptr, 0x0FFFFF},
      {0x40, 0x0000, Lands::rom_no_ptr, 0x000000},
      {0x41, 0x1234, Lands::rom_no_ptr, 0x011234},
      {0xC2, 0x8000, Lands::rom_no_ptr, 0x028000},
      {0x00, 0x7FFF, Lands::nothing, 0},
      {0x72, 0x0000, Lands::rom_no_ptr, 0x320000 & 0xFFFFF},
  });
}

TEST_F(CartMap, Cx4) {
  load(cart_type_cx4, 524288, 0);
  ASSERT_NE(cart->cx4, nullptr);
  check_all({
      {0x00, 0x6000, Lands::cx4_ram, 0x000},
      {0x00, 0x7000, Lands::cx4_ram, 0x000},
      {0x80, 0x6BFF, Lands::cx4_ram, 0xBFF},
      {0x3F, 0x7123, Lands::cx4_ram, 0x123},
      {0x00, 0x7C00, Lands::nothing, 0},  // an unused register
      {0x80, 0x6F3F, Lands::nothing, 0},  // its mirror
      {0x00, 0x8000, Lands::rom, 0x000000},
      {0x00, 0xFFEA, Lands::rom, 0x007FEA},
      {0x40, 0x6000, Lands::rom, 0x006000},
      {0x70, 0x0000, Lands::rom, (0x70 * 0x8000) % 524288},
  });
}

// While the Cx4 is busy, the interrupt vectors of banks $00/$80 come from it.
TEST_F(CartMap, Cx4SuppliesTheVectorsWhileBusy) {
  load(cart_type_cx4, 524288, 0);
  const uint8_t rom_byte = rom[0x7FEA];
  ASSERT_NE(rom_byte, 0);
  cart->cx4->cache_enable = 1;
  ASSERT_TRUE(cx4_busy(cart->cx4));
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), cx4_read_vector(cart->cx4, 0xFFEA));
  EXPECT_EQ(cart_read(cart, 0x80, 0xFFEA), cx4_read_vector(cart->cx4, 0xFFEA));
  EXPECT_EQ(cart_read(cart, 0x01, 0xFFEA), rom[0xFFEA]);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFBF), rom[0x7FBF]);
  cart->cx4->cache_enable = 0;
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), rom_byte);
}

TEST_F(CartMap, Dsp1LoRom) {
  load(cart_type_dsp1_lorom, 1u << 20, 2048);
  ASSERT_NE(cart->dsp1, nullptr);
  check_all({
      {0x00, 0x7000, Lands::dsp1_status, 0},
      {0x1F, 0x7FFF, Lands::dsp1_status, 0},
      {0x80, 0x7000, Lands::dsp1_status, 0},
      {0x00, 0x6000, Lands::nothing, 0},  // data register
      {0x9F, 0x6FFF, Lands::nothing, 0},
      {0x20, 0x6000, Lands::sram, 0x000},
      {0xA0, 0x6000, Lands::sram, 0x000},
      {0x3F, 0x7FFF, Lands::sram, 0x7FF},  // the same 8 KiB window, wrapped at 2 KiB
      {0x21, 0x6123, Lands::sram, 0x123},
      {0x00, 0x8000, Lands::rom, 0x000000},
      {0x20, 0x8000, Lands::rom, 0x100000 % (1u << 20)},
      {0x20, 0x5FFF, Lands::nothing, 0},
  });
}

// Reads and writes fall back to the plain LoROM board, whose save RAM lies in
// banks $70-$7D/$F0-$FF; the host pointer there still follows the ROM rule.
TEST_F(CartMap, Dsp1LoRomFallsBackToTheLoRomSaveRam) {
  load(cart_type_dsp1_lorom, 1u << 20, 2048);
  cart_write(cart, 0x70, 0x0123, 0x77);
  EXPECT_EQ(cart->sram[0x123], 0x77);
  EXPECT_EQ(cart_read(cart, 0xF0, 0x0123), 0x77);
  EXPECT_EQ(cart_host_pointer(cart, 0x70, 0x0123), cart->rom + 0x380123 % (1u << 20));
}

TEST_F(CartMap, Dsp1HiRom) {
  load(cart_type_dsp1_hirom, 1u << 20, 2048);
  check_all({
      {0x00, 0x7000, Lands::dsp1_status, 0},
      {0x00, 0x6000, Lands::nothing, 0},
      {0x20, 0x6000, Lands::sram, 0x000},
      {0xBF, 0x7FFF, Lands::sram, 0x7FF},
      {0xC0, 0x0000, Lands::rom, 0x000000},
      {0x00, 0x8000, Lands::rom, 0x008000},
      {0x70, 0x0000, Lands::rom, 0x300000 % (1u << 20)},
  });
}

TEST_F(CartMap, Dsp1WithoutSaveRam) {
  load(cart_type_dsp1_lorom, 524288, 0);
  check_all({{0x20, 0x6000, Lands::nothing, 0}, {0x70, 0x0000, Lands::rom, 0x380000 % 524288}});
}

TEST_F(CartMap, Sa1GoesThroughTheSa1) {
  load(cart_type_sa1, 1u << 20, 8192);
  ASSERT_NE(cart->sa1, nullptr);
  check_all({
      {0x00, 0x2301, Lands::open_bus, 0},  // the S-CPU's registers other than SFR do not read
      {0x00, 0x2201, Lands::open_bus, 0},
      {0x00, 0x8000, Lands::rom, 0x000000},
      {0x01, 0x8000, Lands::rom, 0x008000},
      {0x80, 0x8000, Lands::rom, 0x000000},  // the third megabyte, wrapped at 1 MiB
      {0xC0, 0x1234, Lands::rom, 0x001234},
      {0x50, 0x0000, Lands::open_bus, 0},
  });
  EXPECT_EQ(cart_read(cart, 0x00, 0x2300), 0x00);  // SFR: nothing pending after reset
  // I-RAM and BW-RAM through the SA-1's windows, with their write enables.
  EXPECT_EQ(cart_host_pointer(cart, 0x00, 0x3005), &cart->sa1->iram[5]);
  EXPECT_EQ(cart_host_pointer(cart, 0x40, 0x0007), &cart->sram[7]);
  EXPECT_EQ(cart_host_pointer(cart, 0x00, 0x6007), &cart->sram[7]);
  cart_write(cart, 0x00, 0x3005, 0x11);  // dropped: SIWP is 0 after reset
  cart_write(cart, 0x00, 0x6007, 0x11);  // dropped: BW-RAM is write-protected after reset
  EXPECT_EQ(cart->sa1->iram[5], 0);
  EXPECT_EQ(cart->sram[7], 0);
  cart_write(cart, 0x00, 0x2229, 0xFF);  // SIWP
  cart_write(cart, 0x00, 0x2226, 0x80);  // SBWE
  cart_write(cart, 0x00, 0x3005, 0x22);
  cart_write(cart, 0x41, 0x0007, 0x33);  // $10007 wraps at the 8 KiB of save RAM
  EXPECT_EQ(cart_read(cart, 0x80, 0x3005), 0x22);
  EXPECT_EQ(cart_read(cart, 0x00, 0x6007), 0x33);
}

TEST_F(CartMap, NoCartridge) {
  check_all({{0x00, 0x8000, Lands::nothing, 0}, {0x70, 0x0000, Lands::nothing, 0}});
  load(0x09, 32768, 0);  // a type the map does not know
  check_all({{0x00, 0x8000, Lands::nothing, 0}, {0xC0, 0x0000, Lands::nothing, 0}});
}

// ROM that is not a power of two still wraps at its size.
TEST_F(CartMap, OffsetsWrapAtTheRomSize) {
  load(cart_type_hirom, 0x30000, 0);
  check_all({{0xC3, 0x0000, Lands::rom, 0x00000}, {0xC4, 0x1234, Lands::rom, 0x11234}});
}

}  // namespace
