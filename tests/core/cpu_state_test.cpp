// The shared register state: power-on, packing and unpacking P, A by width.
#include "core/cpu_state.h"

#include <gtest/gtest.h>

namespace {

// Power-on has to overwrite the preset A, open bus and clock; the packed P of 0x34 sets bits 5, 4
// and 2 (0x20 + 0x10 + 0x04).
TEST(CpuState, PowerOnState) {
  static uint8_t wram[0x20000];
  CpuState c{};
  c.master_clock = 12345;
  c.A = 0x1111;
  c.open_bus = 0x55;
  cpu_power_on(&c, wram);
  EXPECT_EQ(c.S, 0x01FF);
  EXPECT_EQ(c.A, 0);
  EXPECT_EQ(c.open_bus, 0);
  EXPECT_EQ(c.master_clock, 0u);
  EXPECT_EQ(c.wram, wram);
  EXPECT_EQ(c.E, 1);
  cpu_pack_p(&c);
  EXPECT_EQ(c.P, 0x34);
}

// Flags are bytes, and any non-zero value packs as one bit: N goes to bit 7 (0x80) and C to bit 0
// (0x01), giving 0x81.
TEST(CpuState, PackTreatsAnyNonZeroByteAsSet) {
  CpuState c{};
  c.N = 2;
  c.C = 0xFF;
  cpu_pack_p(&c);
  EXPECT_EQ(c.P, 0x81);
}

TEST(CpuState, UnpackClearsIndexHighBytesAndKeepsE) {
  CpuState c{};
  c.X = 0x1234;
  c.Y = 0xABCD;
  c.E = 1;
  // Only bit 4 is set, so the index high bytes drop: 0x1234 becomes 0x0034.
  c.P = 0x10;
  cpu_unpack_p(&c);
  EXPECT_EQ(c.Xf, 1);
  EXPECT_EQ(c.X, 0x0034);
  EXPECT_EQ(c.Y, 0x00CD);
  EXPECT_EQ(c.E, 1);
  // 0xEF sets every bit but bit 4, so only Xf reads 0.
  c.P = 0xEF;
  cpu_unpack_p(&c);
  EXPECT_EQ(c.N, 1);
  EXPECT_EQ(c.V, 1);
  EXPECT_EQ(c.M, 1);
  EXPECT_EQ(c.Xf, 0);
  EXPECT_EQ(c.Df, 1);
  EXPECT_EQ(c.I, 1);
  EXPECT_EQ(c.Z, 1);
  EXPECT_EQ(c.C, 1);
  EXPECT_EQ(c.E, 1);
}

TEST(CpuState, SetAFollowsAccumulatorWidth) {
  CpuState c{};
  c.A = 0x1200;
  c.M = 1;
  // With M set, only the low byte is replaced: 0x1200 keeps 0x12 and takes 0xCD.
  cpu_set_a(&c, 0xABCD);
  EXPECT_EQ(c.A, 0x12CD);
  c.M = 0;
  cpu_set_a(&c, 0xABCD);
  EXPECT_EQ(c.A, 0xABCD);
}

}  // namespace
