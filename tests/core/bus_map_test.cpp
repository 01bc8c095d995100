// The bus map: where bank:address goes for LoROM and HiROM boards, the 16-bit
// rules at bank, mirror and ROM ends, open bus, the off-rails report and the
// touch counters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/cart_header.h"
#include "snes_test_machine.h"
#include "support/cart_image.h"

namespace {

// Names the store that check() verifies a row against; a row's offset indexes wram_, cart->rom or
// cart->sram depending on which of the three it names.
enum class Target { kWram, kRom, kSram };

// One row of a map table: a CPU bank:address and where the bus must send it. For example, LoROM
// $8F:C000 goes to ROM offset $7C000: bank $0F times $8000 plus $4000.
struct MapCase {
  uint8_t bank;
  uint16_t addr;
  Target target;
  uint32_t offset;
};

class BusMap : public SnesTestMachine {
 protected:
  // 512 KiB, so ROM offsets run up to $7FFFF and banks beyond the image wrap. For example, LoROM
  // $10:8000 is $80000, which reduces to offset 0.
  static constexpr uint32_t kRomSize = 0x80000;

  // Checks one row of a map table by reading and writing through the bus.
  void check(const MapCase& c) {
    // Every failure inside check() then names the bank:address of the row, in hex.
    SCOPED_TRACE(testing::Message() << std::hex << "$" << int(c.bank) << ":" << c.addr);
    Cart* cart = machine_->cart;
    switch (c.target) {
      case Target::kWram: {
        // Seeds the byte directly so the read is checked apart from the write that follows.
        wram_[c.offset] = 0xA5;
        EXPECT_EQ(bus_read8(&cpu, c.bank, c.addr), 0xA5);
        bus_write8(&cpu, c.bank, c.addr, 0x3C);
        EXPECT_EQ(wram_[c.offset], 0x3C);
        // Puts the byte back to zero, because several rows share one offset: $00:1FFF and $80:1FFF
        // are both $1FFF.
        wram_[c.offset] = 0;
        break;
      }
      case Target::kRom: {
        EXPECT_EQ(bus_read8(&cpu, c.bank, c.addr), rom_byte(c.offset));
        // The complement always differs from the ROM byte, so a write that reached ROM could not
        // go unseen.
        const uint8_t other = static_cast<uint8_t>(~rom_byte(c.offset));
        bus_write8(&cpu, c.bank, c.addr, other);
        EXPECT_EQ(cart->rom[c.offset], rom_byte(c.offset));  // ROM is never written
        // The write reaches no store, yet the test expects open bus to hold the written byte.
        EXPECT_EQ(cpu.open_bus, other);
        EXPECT_EQ(bus_read8(&cpu, c.bank, c.addr), rom_byte(c.offset));
        break;
      }
      case Target::kSram: {
        EXPECT_EQ(sram_offset(c.bank, c.addr), static_cast<int32_t>(c.offset));
        bus_write8(&cpu, c.bank, c.addr, 0x5A);
        EXPECT_EQ(cart->sram[c.offset], 0x5A);
        // Sets save RAM directly so the read path is checked separately from the write path above.
        cart->sram[c.offset] = 0x6B;
        EXPECT_EQ(bus_read8(&cpu, c.bank, c.addr), 0x6B);
        cart->sram[c.offset] = 0;
        break;
      }
    }
  }
};

TEST_F(BusMap, LoRom) {
  // 8 KiB of save RAM, so save-RAM addresses reduce modulo $2000: $70:2000 gives 0, $7D:7FFF gives
  // $1FFF.
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0x2000);
  const MapCase cases[] = {
      {0x00, 0x0000, Target::kWram, 0x00000},  {0x00, 0x1FFF, Target::kWram, 0x01FFF},
      {0x80, 0x1FFF, Target::kWram, 0x01FFF},  {0x3F, 0x0123, Target::kWram, 0x00123},
      {0xBF, 0x1000, Target::kWram, 0x01000},  {0x7E, 0x1234, Target::kWram, 0x01234},
      {0x7E, 0xFFFF, Target::kWram, 0x0FFFF},  {0x7F, 0x0000, Target::kWram, 0x10000},
      {0x7F, 0xFFFF, Target::kWram, 0x1FFFF},  {0x00, 0x8000, Target::kRom, 0x00000},
      {0x00, 0xFFFF, Target::kRom, 0x07FFF},   {0x01, 0x8000, Target::kRom, 0x08000},
      {0x80, 0x8000, Target::kRom, 0x00000},   {0x8F, 0xC000, Target::kRom, 0x7C000},
      {0x10, 0x8000, Target::kRom, 0x00000},   {0x40, 0x0000, Target::kRom, 0x00000},
      {0x41, 0x1234, Target::kRom, 0x09234},   {0xC5, 0x4321, Target::kRom, 0x2C321},
      {0xC0, 0x8001, Target::kRom, 0x00001},   {0x7D, 0x8000, Target::kRom, 0x68000},
      {0xFF, 0xFFFF, Target::kRom, 0x7FFFF},   {0x70, 0x0000, Target::kSram, 0x0000},
      {0x70, 0x2000, Target::kSram, 0x0000},   {0x71, 0x0000, Target::kSram, 0x0000},
      {0xF0, 0x0000, Target::kSram, 0x0000},   {0xFF, 0x1234, Target::kSram, 0x1234},
      {0x7D, 0x7FFF, Target::kSram, 0x1FFF},   {0xFE, 0x0000, Target::kSram, 0x0000},
      {0xF7, 0x0ABC, Target::kSram, 0x0ABC},
  };
  // Besides the 8 KiB mirroring, the ROM rows pin the bank arithmetic. $41:1234 is $08000 + $1234
  // = $09234, and $7D:8000 is $7D times $8000 modulo $80000, which is $68000.
  for (const MapCase& c : cases) check(c);
  // A low-bank $6000 on a LoROM board maps nothing: the first ROM byte.
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x6000), rom_byte(0));
  // -1 is the no-save-RAM answer: $6F lies below the save-RAM banks, and $70:8000 is the ROM half
  // of the bank.
  EXPECT_EQ(sram_offset(0x6F, 0x0000), -1);
  EXPECT_EQ(sram_offset(0x70, 0x8000), -1);
}

// The bus's direct ROM paths give what the cartridge's own map gives, for
// power-of-two and other ROM sizes.
TEST_F(BusMap, RomReadsAgreeWithTheCartridgeMap) {
  // A board shape to compare against. The $60000 sizes are not powers of two, which tests wrapping
  // that a bit mask would get wrong.
  struct Board {
    uint8_t type;
    uint32_t rom_size;
    uint32_t sram_size;
  };
  for (const Board& b : {Board{cart_type_lorom, 0x80000, 0x2000}, Board{cart_type_lorom, 0x60000, 0},
                         Board{cart_type_hirom, 0x80000, 0x2000}, Board{cart_type_hirom, 0x60000, 0}}) {
    load_cart(b.type, patterned_rom(b.rom_size), b.sram_size);
    Cart* cart = machine_->cart;
    for (int bank = 0; bank < 256; ++bank) {
      // Banks $7E and $7F are work RAM, which the cartridge map does not describe.
      if (bank == 0x7E || bank == 0x7F) continue;
      for (uint16_t addr : {0x0000, 0x2000, 0x6000, 0x7FFF, 0x8000, 0xC123, 0xFFFE, 0xFFFF}) {
        // Low halves of banks $00-$3F and $80-$BF below $6000 are work RAM and I/O, not cartridge
        // space.
        if ((bank & 0x40) == 0 && addr < 0x6000) continue;  // work RAM and I/O
        const auto b8 = static_cast<uint8_t>(bank);
        const int32_t off = sram_offset(b8, addr);
        const uint8_t* p = cart_host_pointer(cart, b8, addr);
        // The bus must give save RAM where sram_offset maps the address, the host pointer's byte
        // where the cartridge maps ROM, and otherwise the first ROM byte.
        const uint8_t expected = off >= 0 ? cart->sram[off] : p != nullptr ? *p : cart->rom[0];
        ASSERT_EQ(bus_read8(&cpu, b8, addr), expected)
            << int(b.type) << " " << std::hex << bank << ":" << addr << " size " << b.rom_size;
        if (off < 0 && p != nullptr) {
          // The high byte of a 16-bit ROM read is the next byte of the ROM copy, wrapping from the
          // last byte to rom[0]. Save-RAM addresses are left out of this check.
          const uint8_t* q = p + 1 == cart->rom + cart->rom_size ? cart->rom : p + 1;
          ASSERT_EQ(bus_read16(&cpu, b8, addr), expected | *q << 8)
              << int(b.type) << " " << std::hex << bank << ":" << addr << " size " << b.rom_size;
        }
      }
    }
  }
}

// Images made by the cartridge builder and mapped by the header scoring:
// bytes placed at CPU addresses read back there and at every mirror.
TEST_F(BusMap, BuilderImagesThroughTheLoader) {
  // A byte pair written at put, which must read back as the same word at each listed mirror.
  struct Mark {
    uint32_t put;
    std::vector<uint32_t> mirrors;
  };
  struct Board {
    CartMap map;
    CartType type;
    std::vector<Mark> marks;
    // Addresses that must all land on save-RAM offset 0.
    std::vector<uint32_t> same_sram;  // addresses of save-RAM offset 0
  };
  const Board boards[] = {
      {CartMap::lorom,
       cart_type_lorom,
       {{0x008000, {0x808000, 0x400000, 0x408000, 0xC00000, 0xC08000}},
        {0x059234, {0x859234, 0x451234, 0xC51234, 0xC59234}},
        {0x0FFFAF, {0x8FFFAF, 0x4F7FAF, 0xCFFFAF}},
        {0x6F8001, {0xEF8001, 0x6F0001, 0xEF0001}}},
       {0x700000, 0xF00000, 0x7D2000, 0xFF0000}},
      {CartMap::hirom,
       cart_type_hirom,
       {{0xC00000, {0x400000}},
        {0xC18000, {0x018000, 0x818000, 0x418000}},
        {0xC7FFAF, {0x47FFAF, 0x07FFAF, 0x87FFAF}},
        {0xC36000, {0x436000}}},
       {0x006000, 0x206000, 0x806000, 0xBF6000}},
  };
  for (const Board& b : boards) {
    SCOPED_TRACE(b.map == CartMap::lorom ? "LoROM" : "HiROM");
    // A 512 KiB image filled with $FF, so a mapping that misses a mark reads $FFFF instead of the
    // marker word.
    CartImage img = cart_image_make(b.map, 0x80000, 0xFF);
    cart_image_set_chip(img, 0x02);        // ROM, RAM and battery
    cart_image_set_ram_size_byte(img, 3);  // 8 KiB
    uint8_t marker = 0x10;
    // A braced list evaluates its elements left to right, so the first mark stores $10 then $11,
    // the next $12 then $13.
    for (const Mark& m : b.marks) cart_image_put(img, m.put, {marker++, marker++});
    const std::vector<uint8_t> rom = cart_image_rom(img);
    // Swallows whatever the loader prints, keeping the test output quiet.
    testing::internal::CaptureStdout();
    const bool loaded = load_cartridge_image(machine_->cart, rom.data(), rom.size());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(machine_->cart->type, b.type);
    ASSERT_EQ(machine_->cart->sram_size, 0x2000u);
    bus_publish_cart(machine_->cart);
    marker = 0x10;
    for (const Mark& m : b.marks) {
      // The little-endian word the pair forms. The first mark reads back as $1110, and marker
      // steps by two to follow the order used when storing.
      const uint16_t word = static_cast<uint16_t>(marker | (marker + 1) << 8);
      marker = static_cast<uint8_t>(marker + 2);
      std::vector<uint32_t> all = m.mirrors;
      all.push_back(m.put);
      for (uint32_t a : all) {
        EXPECT_EQ(bus_read16(&cpu, static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a)), word)
            << std::hex << "$" << a;
      }
    }
    // Writes $40+i through one address and expects every listed address to read it back, so all of
    // them must share one save-RAM byte.
    for (size_t i = 0; i < b.same_sram.size(); ++i) {
      const uint32_t w = b.same_sram[i];
      bus_write8(&cpu, static_cast<uint8_t>(w >> 16), static_cast<uint16_t>(w), static_cast<uint8_t>(0x40 + i));
      for (uint32_t r : b.same_sram) {
        EXPECT_EQ(bus_read8(&cpu, static_cast<uint8_t>(r >> 16), static_cast<uint16_t>(r)), 0x40 + i)
            << std::hex << "$" << w << " -> $" << r;
      }
    }
  }
}

TEST_F(BusMap, LoRomSaveRamOffsetsFollowTheSize) {
  // 128 KiB of save RAM, in 32 KiB per bank. $73:7FFF is 3 times $8000 plus $7FFF, which is
  // $1FFFF, and $74 wraps back to 0.
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0x20000);
  EXPECT_EQ(sram_offset(0x70, 0x0000), 0);
  EXPECT_EQ(sram_offset(0x71, 0x0000), 0x8000);
  EXPECT_EQ(sram_offset(0x73, 0x7FFF), 0x1FFFF);
  EXPECT_EQ(sram_offset(0x74, 0x0000), 0);
  EXPECT_EQ(sram_offset(0xF1, 0x0010), 0x8010);
}

TEST_F(BusMap, LoRomWithoutSaveRam) {
  // With no save RAM, bank $71:1234 maps like a ROM bank: $08000 + $1234 = $09234.
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0);
  // Banks $70-$7D show ROM below $8000 too.
  check({0x70, 0x0000, Target::kRom, 0x00000});
  check({0x71, 0x1234, Target::kRom, 0x09234});
  EXPECT_EQ(sram_offset(0x70, 0x0000), -1);
}

TEST_F(BusMap, HiRom) {
  // In HiROM the ROM offset is (bank times $10000 + address) modulo the size. $C7:FFFF is $7FFFF,
  // $C8:0000 wraps to 0, and $3F:8000 gives $78000. Save RAM is $6000-$7FFF of banks $00-$3F and
  // $80-$BF at offset address minus $6000, so $BF:7000 is $1000.
  load_cart(cart_type_hirom, patterned_rom(kRomSize), 0x2000);
  const MapCase cases[] = {
      {0x00, 0x0000, Target::kWram, 0x00000}, {0xA0, 0x1ABC, Target::kWram, 0x01ABC},
      {0x7F, 0x8000, Target::kWram, 0x18000}, {0xC0, 0x0000, Target::kRom, 0x00000},
      {0x40, 0x0000, Target::kRom, 0x00000},  {0x00, 0x8000, Target::kRom, 0x08000},
      {0x80, 0x8000, Target::kRom, 0x08000},  {0xC7, 0xFFFF, Target::kRom, 0x7FFFF},
      {0xC8, 0x0000, Target::kRom, 0x00000},  {0x3F, 0x8000, Target::kRom, 0x78000},
      {0x40, 0x6000, Target::kRom, 0x06000},  {0xC3, 0x2100, Target::kRom, 0x32100},
      {0x00, 0x6000, Target::kSram, 0x0000},  {0x20, 0x6000, Target::kSram, 0x0000},
      {0x01, 0x6001, Target::kSram, 0x0001},  {0x80, 0x7FFF, Target::kSram, 0x1FFF},
      {0xBF, 0x7000, Target::kSram, 0x1000},
  };
  for (const MapCase& c : cases) check(c);
  // $00:6000 and $20:6000 are one byte.
  bus_write8(&cpu, 0x20, 0x6000, 0x42);
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x6000), 0x42);
  // Below $6000 of a low bank is I/O: an unmapped register reads open bus.
  wram_[0x10] = 0x77;
  bus_read8(&cpu, 0x00, 0x0010);
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x5000), 0x77);
}

TEST_F(BusMap, Dsp1SaveRamWindow) {
  // A 2 KiB save RAM that mirrors inside its window: $A0:6801 reduces to $801 modulo $800, which
  // is $001.
  load_cart(cart_type_dsp1_lorom, patterned_rom(kRomSize), 0x800);
  check({0x20, 0x6000, Target::kSram, 0x000});
  check({0xA0, 0x6801, Target::kSram, 0x001});
  check({0x3F, 0x7FFF, Target::kSram, 0x7FF});
  EXPECT_EQ(sram_offset(0x1F, 0x6000), -1);  // the DSP-1's own window
  EXPECT_EQ(sram_offset(0x70, 0x0000), -1);
}

TEST_F(BusMap, SixteenBitReadsAtEdges) {
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0x2000);
  // $7E:FFFF's high byte comes from $7E:0000 (work RAM $00000), not from $7F:0000 (work RAM
  // $10000). The seeds tell the two apart.
  wram_[0x0FFFF] = 0x12;
  wram_[0x00000] = 0x34;
  wram_[0x10000] = 0x56;
  EXPECT_EQ(bus_read16(&cpu, 0x7E, 0xFFFF), 0x3412);  // wraps within the bank
  // Open bus keeps the last byte read, which here is the high byte.
  EXPECT_EQ(cpu.open_bus, 0x34);
  wram_[0x1FFFF] = 0x9A;
  EXPECT_EQ(bus_read16(&cpu, 0x7F, 0xFFFF), 0x569A);
  wram_[0x01234] = 0xCD;
  wram_[0x01235] = 0xAB;
  EXPECT_EQ(bus_read16(&cpu, 0x80, 0x1234), 0xABCD);
  // At $1FFF the high byte is the register $2000: open bus, the low byte.
  wram_[0x01FFF] = 0x5E;
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x1FFF), 0x5E5E);
  // ROM: the high byte is the next byte of the ROM copy, not a remapped
  // address + 1; after the copy's last byte it wraps to the first.
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0xFFFF), rom_byte(0x07FFF) | rom_byte(0x08000) << 8);
  EXPECT_EQ(bus_read16(&cpu, 0xFF, 0xFFFF), rom_byte(0x7FFFF) | rom_byte(0x00000) << 8);
  // $C1:2345 in LoROM is $08000 + $2345 = $0A345, and the next byte follows it in the copy.
  EXPECT_EQ(bus_read16(&cpu, 0xC1, 0x2345), rom_byte(0x0A345) | rom_byte(0x0A346) << 8);
  // Save RAM: the second byte by its own offset.
  machine_->cart->sram[0x1FFF] = 0x11;
  machine_->cart->sram[0x0000] = 0x22;
  // Offset $1FFF + 1 reduces modulo the 8 KiB size to offset 0, giving $22 as the high byte.
  EXPECT_EQ(bus_read16(&cpu, 0x70, 0x1FFF), 0x2211);
  // $70:7FFF is the last save-RAM byte of the bank; $70:8000 is ROM.
  EXPECT_EQ(bus_read16(&cpu, 0x70, 0x7FFF), 0x11 | rom_byte(0x00000) << 8);
}

TEST_F(BusMap, SixteenBitSaveRamThatLeavesTheWindow) {
  // In HiROM, $00:7FFF is save-RAM offset $1FFF, while $00:8000 is ROM offset $8000.
  load_cart(cart_type_hirom, patterned_rom(kRomSize), 0x2000);
  machine_->cart->sram[0x1FFF] = 0x44;
  // $00:7FFF is save RAM; $00:8000 is ROM.
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x7FFF), 0x44 | rom_byte(0x08000) << 8);
  // Only the low byte lands in save RAM. The high byte goes to ROM, which is left as it is, yet it
  // still shows on open bus.
  bus_write16(&cpu, 0x00, 0x7FFF, 0xBEEF);
  EXPECT_EQ(machine_->cart->sram[0x1FFF], 0xEF);
  EXPECT_EQ(machine_->cart->rom[0x8000], rom_byte(0x08000));
  EXPECT_EQ(cpu.open_bus, 0xBE);
  bus_write16(&cpu, 0x21, 0x6010, 0x1234);
  EXPECT_EQ(machine_->cart->sram[0x0010], 0x34);
  EXPECT_EQ(machine_->cart->sram[0x0011], 0x12);
}

TEST_F(BusMap, SixteenBitWritesAtEdges) {
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0x2000);
  // Wraps within bank $7F, so the high byte lands at work RAM $10000, not in bank $80.
  bus_write16(&cpu, 0x7F, 0xFFFF, 0xA1B2);
  EXPECT_EQ(wram_[0x1FFFF], 0xB2);
  EXPECT_EQ(wram_[0x10000], 0xA1);
  EXPECT_EQ(cpu.open_bus, 0xA1);
  bus_write16(&cpu, 0x7E, 0xFFFF, 0xC3D4);
  EXPECT_EQ(wram_[0x0FFFF], 0xD4);
  EXPECT_EQ(wram_[0x00000], 0xC3);
  bus_write16(&cpu, 0x00, 0x0100, 0x5566);
  EXPECT_EQ(wram_[0x100], 0x66);
  EXPECT_EQ(wram_[0x101], 0x55);
  // $1FFF: the high byte goes to the register $2000, not to work RAM.
  wram_[0x2000] = 0;
  bus_write16(&cpu, 0x00, 0x1FFF, 0x7788);
  EXPECT_EQ(wram_[0x1FFF], 0x88);
  EXPECT_EQ(wram_[0x2000], 0x00);
  // Save RAM and ROM.
  bus_write16(&cpu, 0x70, 0x1FFF, 0x99AA);
  EXPECT_EQ(machine_->cart->sram[0x1FFF], 0xAA);
  EXPECT_EQ(machine_->cart->sram[0x0000], 0x99);
  // A ROM write changes no ROM byte but still leaves its value on open bus.
  bus_write16(&cpu, 0x00, 0x8000, 0xFFFF);
  EXPECT_EQ(machine_->cart->rom[0], rom_byte(0));
  EXPECT_EQ(cpu.open_bus, 0xFF);
}

// A word that crosses the end of a bank or of a region is two 8-bit
// accesses: the cartridge is told both addresses (the second one last). A
// word inside a region is one access, noted at its first address.
TEST_F(BusMap, SixteenBitAccessesAcrossAnEdgeAreTwoByteAccesses) {
  struct Row {
    const char* what;
    uint8_t type;
    uint32_t sram_size;
    uint8_t bank;
    uint16_t addr;
    bool edge;
  };
  // Each row names its board because the regions differ by board. The last row shows that a ROM
  // word at $00:FFFF counts as a single access.
  const Row rows[] = {
      {"end of bank $7E", cart_type_lorom, 0x2000, 0x7E, 0xFFFF, true},
      {"end of bank $7F", cart_type_lorom, 0x2000, 0x7F, 0xFFFF, true},
      {"end of the work-RAM mirror", cart_type_lorom, 0x2000, 0x00, 0x1FFF, true},
      {"end of the work-RAM mirror, bank $BF", cart_type_lorom, 0x2000, 0xBF, 0x1FFF, true},
      {"end of the APU ports", cart_type_lorom, 0, 0x00, 0x217F, true},
      {"end of the I/O area", cart_type_hirom, 0x2000, 0x00, 0x5FFF, true},
      {"end of LoROM save RAM", cart_type_lorom, 0x2000, 0x70, 0x7FFF, true},
      {"end of HiROM save RAM", cart_type_hirom, 0x2000, 0x00, 0x7FFF, true},
      {"end of DSP-1 save RAM", cart_type_dsp1_lorom, 0x800, 0x20, 0x7FFF, true},
      {"end of the DSP-1 window", cart_type_dsp1_lorom, 0x800, 0x00, 0x7FFF, true},
      {"end of the Cx4 window", cart_type_cx4, 0, 0x00, 0x7FFF, true},
      {"end of a VororFX bank", cart_type_vororfx, 0x20000, 0x00, 0xFFFF, true},
      {"end of an SA-1 bank", cart_type_sa1, 0x2000, 0x00, 0xFFFF, true},
      {"inside bank $7E", cart_type_lorom, 0x2000, 0x7E, 0xFFFE, false},
      {"inside the APU ports", cart_type_lorom, 0, 0x00, 0x217E, false},
      {"inside HiROM save RAM", cart_type_hirom, 0x2000, 0x00, 0x7FFE, false},
      {"inside the Cx4 window", cart_type_cx4, 0, 0x00, 0x6000, false},
      {"ROM at the end of a bank", cart_type_lorom, 0x2000, 0x00, 0xFFFF, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    load_cart(r.type, patterned_rom(kRomSize), r.sram_size);
    const uint32_t first = static_cast<uint32_t>(r.bank) << 16 | r.addr;
    // The uint16_t cast keeps the second address in the same bank: $7E:FFFF is followed by
    // $7E:0000.
    const uint32_t second = static_cast<uint32_t>(r.bank) << 16 | static_cast<uint16_t>(r.addr + 1);
    // Two accesses note the second address last; a single access notes only the first.
    const uint32_t noted = r.edge ? second : first;
    bus_read16(&cpu, r.bank, r.addr);
    EXPECT_EQ(machine_->cart->last_bus_address, noted);
    bus_write16(&cpu, r.bank, r.addr, 0x0000);
    EXPECT_EQ(machine_->cart->last_bus_address, noted);
  }
}

// What each byte of such a word reaches.
TEST_F(BusMap, SixteenBitAccessesAcrossAnEdgeReachEachBytesRegion) {
  // The I/O area ends at $5FFF; on a HiROM board $00:6000 is save RAM.
  load_cart(cart_type_hirom, patterned_rom(kRomSize), 0x2000);
  // The word at $00:5FFF takes its high byte from $00:6000, which is save-RAM offset 0 on this
  // board.
  machine_->cart->sram[0] = 0x6A;
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x5FFF) >> 8, 0x6A);
  bus_write16(&cpu, 0x00, 0x5FFF, 0x7B00);
  EXPECT_EQ(machine_->cart->sram[0], 0x7B);

  // The APU ports end at $217F: the high byte is WMDATA ($2180), which moves
  // on, not port 0.
  machine_->apu->port_out[3] = 0x33;
  machine_->apu->port_out[0] = 0x30;
  // WMADD set to $00:0100 through its low, middle and bank registers, so reading $2180 returns
  // work RAM $100 and moves the address on by one.
  bus_write8(&cpu, 0x00, 0x2181, 0x00);
  bus_write8(&cpu, 0x00, 0x2182, 0x01);
  bus_write8(&cpu, 0x00, 0x2183, 0x00);
  wram_[0x100] = 0x99;
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x217F), 0x9933);
  EXPECT_EQ(machine_->wram_port_addr, 0x101u);

  // A board that routes every address to the cartridge: the end of a low
  // bank wraps to $0000 of the same bank, which is work RAM.
  for (uint8_t type : {cart_type_vororfx, cart_type_sa1}) {
    SCOPED_TRACE(int(type));
    load_cart(type, patterned_rom(kRomSize), 0x2000);
    wram_[0x0000] = 0x5C;
    EXPECT_EQ(bus_read16(&cpu, 0x00, 0xFFFF) >> 8, 0x5C);
    bus_write16(&cpu, 0x80, 0xFFFF, 0xAB00);
    EXPECT_EQ(wram_[0x0000], 0xAB);
  }
}

TEST_F(BusMap, WorkRamBeforeTheCpuIsPoweredOn) {
  // With the CPU's own work-RAM pointer null, the expectations still find the machine's wram_
  // array behind the bus.
  cpu.wram = nullptr;
  wram_[0x10005] = 0x42;
  EXPECT_EQ(bus_read8(&cpu, 0x7F, 0x0005), 0x42);
  bus_write16(&cpu, 0x00, 0x0010, 0x1234);
  EXPECT_EQ(wram_[0x10], 0x34);
  EXPECT_EQ(wram_[0x11], 0x12);
}

TEST_F(BusMap, NoRomAtAll) {
  // No cartridge loaded: unmapped reads still return a byte.
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x8000), 0);
  EXPECT_EQ(bus_read16(&cpu, 0xC0, 0x0000), 0);
  EXPECT_NE(rom_pointer(0x008000), nullptr);
}

TEST_F(BusMap, EveryAccessNotesItsAddress) {
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0);
  bus_read8(&cpu, 0x12, 0x3456);
  EXPECT_EQ(machine_->cart->last_bus_address, 0x123456u);
  bus_write8(&cpu, 0x7E, 0x0001, 0);
  EXPECT_EQ(machine_->cart->last_bus_address, 0x7E0001u);
  bus_read16(&cpu, 0x00, 0x1FFF);  // two accesses: the register $2000 is noted last
  EXPECT_EQ(machine_->cart->last_bus_address, 0x002000u);
  // A word inside the I/O area is one access, noted at its first address.
  bus_write16(&cpu, 0x80, 0x4202, 0x0505);
  EXPECT_EQ(machine_->cart->last_bus_address, 0x804202u);
}

TEST_F(BusMap, TouchCounters) {
  struct Access {
    uint8_t bank;
    uint16_t addr;
    bool word;
    uint64_t io, apu;
  };
  // Each row gives how much the I/O and APU counters should grow. Low-bank $2100-$5FFF adds 256 to
  // the I/O counter, and $2140-$217F adds 256 more to the APU counter. The word read at $4214 adds
  // 256 only once, while $2180, bank $40, bank $7E and $6000 add nothing.
  const Access accesses[] = {
      {0x00, 0x0100, false, 0, 0},   {0x00, 0x2100, false, 256, 0}, {0x80, 0x2140, false, 256, 256},
      {0x00, 0x217F, false, 256, 256}, {0x00, 0x2180, false, 256, 0}, {0x00, 0x4214, true, 256, 0},
      {0x00, 0x2142, true, 256, 256}, {0x00, 0x5FFF, false, 256, 0}, {0x40, 0x2140, false, 0, 0},
      {0x7E, 0x2140, false, 0, 0},   {0x00, 0x6000, false, 0, 0},
  };
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0);
  for (const Access& a : accesses) {
    SCOPED_TRACE(testing::Message() << std::hex << int(a.bank) << ":" << a.addr);
    const uint64_t io0 = bus_state.io_touch_counter;
    const uint64_t apu0 = bus_state.apu_touch_counter;
    if (a.word) {
      bus_read16(&cpu, a.bank, a.addr);
    } else {
      bus_read8(&cpu, a.bank, a.addr);
    }
    EXPECT_EQ(bus_state.io_touch_counter - io0, a.io);
    EXPECT_EQ(bus_state.apu_touch_counter - apu0, a.apu);
  }
  const uint64_t io0 = bus_state.io_touch_counter;
  bus_write16(&cpu, 0x00, 0x2140, 0x0102);
  // A word write to the APU ports counts as one I/O touch of 256.
  EXPECT_EQ(bus_state.io_touch_counter - io0, 256u);
}

TEST_F(BusMap, OffRailsReportIsSilentWithoutItsSwitch) {
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0);
  unsetenv("QUORIX_OFFRAILS_STDERR");
  testing::internal::CaptureStderr();
  // An address in a work-RAM bank has no ROM, so rom_pointer falls back to the first ROM byte. It
  // prints nothing yet still sets the once flag.
  EXPECT_EQ(*rom_pointer(0x7E1234), rom_byte(0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(bus_state.bus_warning_once, 1);
  // ... and it silences the DMA source warning for the rest of the run.
  testing::internal::CaptureStdout();
  // DMA channel 0: mode 0, B address $2180, source $80:1000, count 1, then $420B starts the
  // channel.
  bus_write8(&cpu, 0x00, 0x4300, 0x00);
  bus_write8(&cpu, 0x00, 0x4301, 0x80);
  bus_write8(&cpu, 0x00, 0x4302, 0x00);
  bus_write8(&cpu, 0x00, 0x4303, 0x10);
  bus_write8(&cpu, 0x00, 0x4304, 0x80);
  bus_write8(&cpu, 0x00, 0x4305, 0x01);
  bus_write8(&cpu, 0x00, 0x4306, 0x00);
  bus_write8(&cpu, 0x00, 0x420B, 0x01);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BusMap, OffRailsReportPrintsOnce) {
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0);
  setenv("QUORIX_OFFRAILS_STDERR", "1", 1);
  // The report line must show these register values, as the expected head spells out.
  cpu.PB = 0x81;
  cpu.DB = 0x7E;
  cpu.S = 0x1FF0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x6000), rom_byte(0));
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x7000), rom_byte(0));
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("QUORIX_OFFRAILS_STDERR");
  const std::string head = "[off-rails-romptr] addr=$006000 PB=$81 DB=$7E S=$1FF0 func=";
  // rfind with position 0 only matches at the start, so this checks that the output begins with
  // head.
  EXPECT_EQ(err.rfind(head, 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line only
}

TEST_F(BusMap, OffRailsSwitchValues) {
  load_cart(cart_type_lorom, patterned_rom(kRomSize), 0);
  for (const char* value : {"", "0", "0x1"}) {
    // Clears the once flag on each pass, so any silence comes from the switch value and not from
    // an earlier report.
    bus_state.bus_warning_once = 0;
    setenv("QUORIX_OFFRAILS_STDERR", value, 1);
    testing::internal::CaptureStderr();
    rom_pointer(0x006000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << '"' << value << '"';
  }
  unsetenv("QUORIX_OFFRAILS_STDERR");
}

TEST_F(BusMap, WorkRamWatchHook) {
  // Static so that a lambda with no captures can reach it and still convert to the hook's function
  // pointer.
  static std::vector<uint32_t> seen;
  seen.clear();
  bus_state.bus_wram_watch_hook = [](uint32_t offset, uint32_t) { seen.push_back(offset); };
  bus_write8(&cpu, 0x00, 0x1E71, 1);
  bus_write8(&cpu, 0x7E, 0x1E72, 1);
  bus_write16(&cpu, 0x00, 0x1E78, 1);
  bus_write8(&cpu, 0x7F, 0x1E75, 1);  // offset $11E75
  bus_write16(&cpu, 0x80, 0x1E71, 1);
  bus_state.bus_wram_watch_hook = nullptr;
  // Only some offsets are reported. The word at $80:1E71 appears as $1E72 through its high byte,
  // the word at $1E78 appears once, and $1E71 and $11E75 are not reported.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x1E72, 0x1E78, 0x1E72}));
}

}  // namespace

namespace {

// Before the runtime creates its machine the bus still serves work RAM and
// answers everything else without touching a component.
TEST(BusWithoutMachine, ServesWorkRamOnly) {
  std::vector<uint8_t> wram(0x20000);
  Snes* saved = snes;
  // Runs with no machine, and the saved pointer is put back at the end so later tests see the
  // machine again.
  snes = nullptr;
  cpu_power_on(&cpu, wram.data());
  bus_write16(&cpu, 0x7E, 0x0100, 0xBEEF);
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x0100), 0xBEEF);
  // The last read left $BE, the high byte of $BEEF, on open bus, and this register read returns
  // it.
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x2140), 0xBE);
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0x4016), 0xBEBE);
  // A DMA start and a PPU write must run without a machine behind them.
  bus_write8(&cpu, 0x00, 0x420B, 0xFF);
  bus_write16(&cpu, 0x00, 0x2118, 0x1234);
  EXPECT_EQ(bus_read8(&cpu, 0xC0, 0x0000), 0x00);
  EXPECT_EQ(sram_offset(0x70, 0x0000), -1);
  cpu_power_on(&cpu, nullptr);
  snes = saved;
  // Clears the once flag so that this test leaves no state behind for later tests.
  bus_state.bus_warning_once = 0;
}

}  // namespace
