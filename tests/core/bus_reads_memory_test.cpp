// Which reads give work RAM or ROM (bytes that only the CPU's own writes or
// the image decide) on each board, and which give something else: I/O
// registers, coprocessor windows, save RAM, BW-RAM, I-RAM, GSU RAM, bytes a
// coprocessor supplies in the ROM area, addresses nothing maps. The page
// map's page kinds agree with it: a page of work RAM or ROM throughout is
// one, a page of none of it is one, a page that depends on a chip's state is
// marked to be asked.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coproc/cx4.h"
#include "coproc/sa1.h"
#include "coproc/vororfx.h"
#include "snes_test_machine.h"

namespace {

struct Read {
  uint32_t a24;
  bool memory;
};

std::string name_of(uint32_t a24) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%02X:%04X", a24 >> 16, a24 & 0xFFFF);
  return buf;
}

class BusReadsMemory : public SnesTestMachine {
 protected:
  void load(uint8_t type, uint32_t rom_size, uint32_t sram_size) {
    testing::internal::CaptureStderr();  // a coprocessor's search for its data files
    load_cart(type, patterned_rom(rom_size), sram_size);
    testing::internal::GetCapturedStderr();
  }

  // Each read as the table says, and the page map's kind of its page
  // agreeing (a mixed page may go either way).
  void check(const std::vector<Read>& table) {
    const BusPageMap& map = bus_page_map(&cpu);
    for (uint32_t p = 0; p < bus_page_count; ++p) {
      if (map.read[p] != nullptr) {
        EXPECT_EQ(map.reads[p], bus_page_memory) << name_of(p << bus_page_shift);
      }
    }
    for (const Read& r : table) {
      SCOPED_TRACE(name_of(r.a24));
      EXPECT_EQ(bus_reads_memory(static_cast<uint8_t>(r.a24 >> 16), static_cast<uint16_t>(r.a24)), r.memory);
      const uint8_t kind = map.reads[r.a24 >> bus_page_shift];
      if (kind != bus_page_mixed) {
        EXPECT_EQ(kind, r.memory ? bus_page_memory : bus_page_device);
      }
    }
  }

  uint8_t page_kind(uint32_t a24) { return bus_page_map(&cpu).reads[a24 >> bus_page_shift]; }
};

TEST_F(BusReadsMemory, LoRomWithSaveRam) {
  load(cart_type_lorom, 1u << 20, 8192);
  check({{0x7E0000, true}, {0x7FFFFF, true}, {0x001FFF, true}, {0xBF0000, true},
         {0x002000, false}, {0x002180, false}, {0x002002, false}, {0x004210, false}, {0x004218, false},
         {0x004300, false}, {0x005FFF, false}, {0x006000, false}, {0x3F7FFF, false},
         {0x008000, true}, {0xFFFFFF, true}, {0x400000, true}, {0x6F7FFF, true},
         {0x700000, false}, {0x7D7FFF, false}, {0xF00000, false}, {0xFF7FFF, false}, {0x708000, true}});
}

TEST_F(BusReadsMemory, LoRomWithoutSaveRam) {
  load(cart_type_lorom, 1u << 20, 0);
  check({{0x700000, true}, {0xF00000, true}, {0x006000, false}});
}

TEST_F(BusReadsMemory, HiRom) {
  load(cart_type_hirom, 1u << 20, 8192);
  check({{0x006000, false}, {0x207FFF, false}, {0xBF6000, false}, {0x400000, true}, {0xC00000, true},
         {0x008000, true}, {0x7D0000, true}});
  load(cart_type_hirom, 1u << 20, 0);
  check({{0x006000, false}, {0x400000, true}});
}

TEST_F(BusReadsMemory, Dsp1LoRom) {
  load(cart_type_dsp1_lorom, 1u << 20, 2048);
  check({{0x006000, false}, {0x007000, false}, {0x9F7FFF, false}, {0x206000, false}, {0xBF7FFF, false},
         {0x008000, true}, {0x208000, true}, {0x700000, true}});
}

TEST_F(BusReadsMemory, Cx4) {
  load(cart_type_cx4, 524288, 0);
  check({{0x006000, false}, {0x007F5E, false}, {0x3F7123, false}, {0x008000, true}, {0x00FFEA, true},
         {0x400000, true}, {0x700000, true}});
  EXPECT_EQ(page_kind(0x00FFEA), bus_page_mixed);
  EXPECT_EQ(page_kind(0x80FFEA), bus_page_mixed);
  // While the chip is busy, it supplies the vectors of banks $00 and $80.
  machine_->cart->cx4->cache_enable = 1;
  ASSERT_TRUE(cx4_busy(machine_->cart->cx4));
  check({{0x00FFEA, false}, {0x80FFFF, false}, {0x00FFBF, true}, {0x01FFEA, true}});
}

TEST_F(BusReadsMemory, Sa1) {
  load(cart_type_sa1, 1u << 20, 8192);
  check({{0x002200, false}, {0x002300, false}, {0x003000, false}, {0x0037FF, false}, {0x006000, false},
         {0x400000, false}, {0x4FFFFF, false}, {0x500000, false}, {0x008000, true}, {0xC01234, true},
         {0x00FFEA, true}});
  EXPECT_EQ(page_kind(0x00FFEA), bus_page_mixed);
  // The NMI vector from the SA-1's register once SCNT selects it.
  machine_->cart->sa1->scnt_snv = 1;
  check({{0x00FFEA, false}, {0x80FFEB, false}, {0x00FFEE, true}});
}

TEST_F(BusReadsMemory, VororFx) {
  load(cart_type_vororfx, 1u << 20, 131072);
  check({{0x003030, false}, {0x006000, false}, {0x701234, false}, {0x710000, false}, {0xF00000, false},
         {0xF1FFFF, false}, {0x008000, true}, {0x400000, true}, {0x720000, true}});
  EXPECT_EQ(page_kind(0x008000), bus_page_mixed);
  // While the GSU runs with the ROM (GO and RON), the S-CPU reads its pattern.
  VororFx* gsu = machine_->cart->vororfx;
  gsu->sfr |= gsu_sfr_go;
  gsu->scmr |= 0x10;
  ASSERT_TRUE(vororfx_owns_rom(gsu));
  check({{0x008000, false}, {0x400000, false}, {0x701234, false}});
}

TEST_F(BusReadsMemory, NoCartridge) {
  check({{0x7E0000, true}, {0x000000, true}, {0x002180, false}, {0x008000, false}, {0xC00000, false}});
}

}  // namespace
