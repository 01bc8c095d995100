// General DMA and the MSU-1: while the MSU-1 is active, the A-bus side of a
// transfer reaches its registers at $2000-$2007 of the I/O banks as the
// CPU's accesses do. A transfer writes the data seek offset and streams the
// data port ($2001, fixed) into VRAM and CGRAM; the bytes are the pack's.
// Without it those addresses go to the cartridge, as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/msu1.h"
#include "snes_test_machine.h"
#include "support/cart_image.h"

namespace {

class DmaMsu1 : public SnesTestMachine {
 protected:
  void TearDown() override {
    unsetenv("QUORIX_MSU1");
    msu1_init();  // off again, the data file closed
    SnesTestMachine::TearDown();
  }

  // Seeks the data file to `offset` by a B-to-A transfer from WMDATA into
  // $2000-$2003 of `bank`, then streams 64 bytes of the data port into VRAM
  // from word $1000 on and 32 bytes into CGRAM from colour 0, both fixed on
  // $2001 of `bank`.
  void stream(uint8_t bank, uint32_t offset) {
    for (int i = 0; i < 4; ++i) wram_[0x500 + i] = static_cast<uint8_t>(offset >> (8 * i));
    wr(0x2181, 0x00);
    wr(0x2182, 0x05);
    wr(0x2183, 0x00);
    const uint32_t regs = static_cast<uint32_t>(bank) << 16 | 0x2000;
    set_channel(0, 0x80, 0x80, regs, 4);
    wr(0x420B, 0x01);
    wr(0x2115, 0x80);
    wr(0x2116, 0x00);
    wr(0x2117, 0x10);
    set_channel(1, 0x09, 0x18, regs + 1, 64);  // $2118/$2119 in turn
    wr(0x2121, 0x00);
    set_channel(2, 0x08, 0x22, regs + 1, 32);
    wr(0x420B, 0x06);
  }
};

TEST_F(DmaMsu1, DataPortIntoVramAndCgram) {
  ScopedTempDir dir;
  const std::string base = dir.file("pack");
  std::vector<uint8_t> data(256);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  ASSERT_TRUE(write_file_bytes(base + ".msu", data));
  setenv("QUORIX_MSU1", base.c_str(), 1);
  testing::internal::CaptureStdout();
  msu1_init();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(msu1_active());

  for (const uint8_t bank : {uint8_t{0x00}, uint8_t{0xBF}}) {
    SCOPED_TRACE(static_cast<int>(bank));
    const uint32_t offset = bank == 0 ? 0x10 : 0x40;
    stream(bank, offset);
    const Ppu* ppu = machine_->ppu;
    for (uint32_t i = 0; i < 32; ++i) {
      const uint32_t k = offset + 2 * i;
      ASSERT_EQ(ppu->vram[0x1000 + i], data[k] | (data[k + 1] << 8)) << i;
    }
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t k = offset + 64 + 2 * i;
      ASSERT_EQ(ppu->cgram[i], data[k] | (data[k + 1] << 8)) << i;
    }
    // The CPU's next read of the data port goes on from there.
    EXPECT_EQ(bus_read8(&cpu, 0x00, 0x2001), data[offset + 96]);
  }
}

TEST_F(DmaMsu1, WithoutTheMsu1TheCartridgeAnswers) {
  unsetenv("QUORIX_MSU1");
  msu1_init();
  ASSERT_FALSE(msu1_active());
  load_cart(cart_type_lorom, patterned_rom(0x80000), 0);
  machine_->ppu->vram[0x1000] = 0x1234;
  stream(0x00, 0x10);
  // A LoROM board maps nothing at $00:2001: the cartridge read gives 0.
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(machine_->ppu->vram[0x1000 + i], 0) << i;
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(machine_->ppu->cgram[i], 0) << i;
  EXPECT_EQ(msu1.seek[0], 0);
}

}  // namespace
