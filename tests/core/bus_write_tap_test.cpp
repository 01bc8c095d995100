// The bus's write tap: every write is offered in order, with its width, before
// it is routed, whatever it reaches; reads are not offered.
#include <gtest/gtest.h>

#include <vector>

#include "snes_test_machine.h"
#include "support/bus_write_record.h"

namespace {

using WriteTap = SnesTestMachine;

// The value the work RAM held when the tap saw the write at $7E:0040.
uint8_t seen_before = 0;
uint8_t* tap_wram = nullptr;
void look_before(uint8_t, uint16_t addr, uint16_t, int) {
  if (addr == 0x0040) seen_before = tap_wram[0x0040];
}

TEST_F(WriteTap, OffersEveryWriteInOrder) {
  BusWriteRecord record;
  bus_write8(&cpu, 0x7E, 0x0040, 0x12);
  bus_write16(&cpu, 0x00, 0x1FFF, 0xBEEF);  // crosses the low-bank mirror: two byte writes
  bus_write8(&cpu, 0x00, 0x2100, 0x8F);     // a PPU register
  bus_write16(&cpu, 0x80, 0x8000, 0x1234);  // ROM: offered, never stored
  bus_read8(&cpu, 0x7E, 0x0040);
  bus_read16(&cpu, 0x00, 0x2100);
  const std::vector<BusWrite> expected = {
      {0x7E, 0x0040, 0x12, 1},
      {0x00, 0x1FFF, 0xEF, 1},
      {0x00, 0x2000, 0xBE, 1},
      {0x00, 0x2100, 0x8F, 1},
      {0x80, 0x8000, 0x1234, 2},
  };
  EXPECT_EQ(record.writes, expected);
  EXPECT_EQ(wram_[0x1FFF], 0xEF);  // the high byte went on to the register $2000
}

TEST_F(WriteTap, SeesTheWriteBeforeItLands) {
  tap_wram = wram_.data();
  wram_[0x0040] = 0x55;
  bus_state.bus_write_tap = look_before;
  bus_write8(&cpu, 0x7E, 0x0040, 0x66);
  bus_state.bus_write_tap = nullptr;
  EXPECT_EQ(seen_before, 0x55);
  EXPECT_EQ(wram_[0x0040], 0x66);
}

TEST_F(WriteTap, NothingIsOfferedWithoutATap) {
  ASSERT_EQ(bus_state.bus_write_tap, nullptr);
  bus_write8(&cpu, 0x7E, 0x0041, 0x77);
  EXPECT_EQ(wram_[0x0041], 0x77);
}

}  // namespace
