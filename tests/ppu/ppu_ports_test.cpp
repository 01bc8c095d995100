// Register ports: VRAM address remapping, increments and prefetch, the CGRAM
// and OAM flip-flops, scroll and mode-7 latches, the multiplier, the counter
// latches and the status registers.

#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "tests/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::PpuScene;

class PpuPorts : public PpuScene {};

TEST_F(PpuPorts, ResetStateAndKeptConnections) {
  uint32_t buffer[4];
  ppu_set_output(p, buffer, 1024, 1);
  reg(0x00, 0x0F);
  reg(0x15, 0x03);
  ppu_reset(p);
  EXPECT_EQ(p->output_pixels, buffer);
  EXPECT_EQ(p->output_pitch, 1024u);
  EXPECT_EQ(p->render_flags, 1u);
  EXPECT_EQ(p->INIDISP, 0);
  EXPECT_EQ(p->vram_increment, 1);
  EXPECT_EQ(p->brightness_cache, 0);
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);
  // Registers outside the ports read 0 and ignore writes.
  EXPECT_EQ(ppu_read(p, 0x2100), 0);
  EXPECT_EQ(ppu_read(p, 0x2140), 0);
  ppu_write(p, 0x2134, 0x55);
  ppu_write(p, 0x2140, 0x55);
  EXPECT_EQ(p->INIDISP, 0);
}

TEST_F(PpuPorts, VramRemapAndIncrementTable) {
  struct Case {
    uint8_t vmain;
    uint16_t addr;
    uint16_t word;        // word the port writes to
    uint16_t next_addr;   // after a low+high write pair
  };
  const Case cases[] = {
      {0x80, 0x1234, 0x1234, 0x1235},
      {0x81, 0x1234, 0x1234, 0x1254},
      {0x82, 0x1234, 0x1234, 0x12B4},
      {0x83, 0x1234, 0x1234, 0x12B4},
      // remap 1: (a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7)
      {0x84, 0x1234, static_cast<uint16_t>(0x1200 | (0x14 << 3) | 1), 0x1235},
      // remap 2: (a & 0xFE00) | ((a & 0x3F) << 3) | ((a >> 6) & 7)
      {0x88, 0x1234, static_cast<uint16_t>(0x1200 | (0x34 << 3) | 0), 0x1235},
      // remap 3: (a & 0xFC00) | ((a & 0x7F) << 3) | ((a >> 7) & 7)
      {0x8C, 0x1234, static_cast<uint16_t>(0x1000 | (0x34 << 3) | 4), 0x1235},
      // the address is masked to 15 bits for the access, kept at 16
      {0x80, 0xC001, 0x4001, 0xC002},
      {0x80, 0xFFFF, 0x7FFF, 0x0000},
  };
  for (const Case& c : cases) {
    ppu_reset(p);
    reg(0x15, c.vmain);
    reg(0x16, static_cast<uint8_t>(c.addr));
    reg(0x17, static_cast<uint8_t>(c.addr >> 8));
    reg(0x18, 0xCD);
    EXPECT_EQ(p->vram_addr, c.addr) << "vmain " << int{c.vmain};
    reg(0x19, 0xAB);
    EXPECT_EQ(p->vram[c.word], 0xABCD) << "vmain " << int{c.vmain} << " addr " << c.addr;
    EXPECT_EQ(p->vram_addr, c.next_addr) << "vmain " << int{c.vmain};
  }
}

TEST_F(PpuPorts, VramIncrementOnLowByte) {
  reg(0x15, 0x00);
  reg(0x16, 0x10);
  reg(0x17, 0x00);
  reg(0x18, 0x11);  // low byte of word 0x10, then step
  reg(0x19, 0x22);  // high byte of word 0x11, no step
  EXPECT_EQ(p->vram[0x10], 0x0011);
  EXPECT_EQ(p->vram[0x11], 0x2200);
  EXPECT_EQ(p->vram_addr, 0x11);
}

TEST_F(PpuPorts, VramPrefetchAndReadSequence) {
  for (int i = 0; i < 4; ++i) p->vram[0x200 + i] = static_cast<uint16_t>(0x1100 * (i + 1) + i);
  // Increment on the low byte: each $2139 read returns the latch, refills it
  // from the current address and then steps.
  reg(0x15, 0x00);
  reg(0x16, 0x00);
  reg(0x17, 0x02);
  EXPECT_EQ(p->vram_read_latch, 0x1100);
  EXPECT_EQ(ppu_read(p, 0x2139), 0x00);
  EXPECT_EQ(p->vram_addr, 0x201);
  EXPECT_EQ(p->vram_read_latch, 0x1100);  // refetched from 0x200 before the step
  EXPECT_EQ(ppu_read(p, 0x213A), 0x11);   // no step on the high byte
  EXPECT_EQ(ppu_read(p, 0x2139), 0x00);
  EXPECT_EQ(p->vram_read_latch, 0x2201);
  EXPECT_EQ(ppu_read(p, 0x213A), 0x22);
  EXPECT_EQ(p->vram_addr, 0x202);
  // Increment on the high byte.
  reg(0x15, 0x80);
  reg(0x16, 0x02);
  reg(0x17, 0x02);
  EXPECT_EQ(ppu_read(p, 0x2139), 0x02);
  EXPECT_EQ(p->vram_addr, 0x202);
  EXPECT_EQ(ppu_read(p, 0x213A), 0x33);
  EXPECT_EQ(p->vram_addr, 0x203);
  EXPECT_EQ(ppu_read(p, 0x213A), 0x33);  // latch refilled from 0x202 before the step
  EXPECT_EQ(ppu_read(p, 0x213A), 0x44);
}

TEST_F(PpuPorts, SixteenBitVramStoreUsesUnmappedAddress) {
  reg(0x15, 0x04);  // remap 1, increment on low, step 1
  reg(0x16, 0x34);
  reg(0x17, 0x92);
  ppu_write_vram_word(p, 0xBEEF);
  EXPECT_EQ(p->vram[0x1234], 0xBEEF);
  EXPECT_EQ(p->vram_addr, 0x9235);
}

TEST_F(PpuPorts, CgramFlipFlop) {
  reg(0x21, 0xFF);
  reg(0x22, 0x34);
  EXPECT_EQ(p->cgram[0xFF], 0);  // only the low byte is latched
  reg(0x22, 0xF2);
  EXPECT_EQ(p->cgram[0xFF], 0xF234);  // bit 15 kept as written
  EXPECT_EQ(p->cgadd, 0);             // wrapped
  reg(0x22, 0x78);
  reg(0x21, 0x10);  // CGADD write resets the flip-flop: the pending low byte is dropped
  reg(0x22, 0x01);
  reg(0x22, 0x02);
  EXPECT_EQ(p->cgram[0x10], 0x0201);
  EXPECT_EQ(p->cgram[0x00], 0);
  // Reads share the flip-flop and clear bit 7 of the high byte.
  reg(0x21, 0xFF);
  EXPECT_EQ(ppu_read(p, 0x213B), 0x34);
  EXPECT_EQ(ppu_read(p, 0x213B), 0x72);
  EXPECT_EQ(p->cgadd, 0);
  reg(0x21, 0x10);
  reg(0x22, 0x55);  // flip-flop now 1
  EXPECT_EQ(ppu_read(p, 0x213B), 0x02);  // high byte of CGRAM[0x10], then step
  EXPECT_EQ(p->cgadd, 0x11);
}

TEST_F(PpuPorts, OamLowThenHighTable) {
  reg(0x02, 0x00);
  reg(0x03, 0x00);
  for (int i = 0; i < 256; ++i) {
    reg(0x04, static_cast<uint8_t>(i));
    reg(0x04, static_cast<uint8_t>(~i));
  }
  for (int i = 0; i < 256; ++i) ASSERT_EQ(p->oam[i], static_cast<uint16_t>(((~i & 0xFF) << 8) | i));
  EXPECT_EQ(p->oam_high_select, 1);
  for (int i = 0; i < 32; ++i) reg(0x04, static_cast<uint8_t>(0xA0 + i));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(p->oam_high[i], 0xA0 + i);
  EXPECT_EQ(p->oam_addr, 16);
  // The high table repeats every 16 words of address.
  reg(0x02, 0x13);
  reg(0x03, 0x01);
  reg(0x04, 0x11);
  reg(0x04, 0x22);
  EXPECT_EQ(p->oam_high[6], 0x11);
  EXPECT_EQ(p->oam_high[7], 0x22);
  EXPECT_EQ(p->oam_addr, 0x14);
}

TEST_F(PpuPorts, OamHighTableWrapReturnsToLowTable) {
  reg(0x02, 0xFF);
  reg(0x03, 0x01);
  reg(0x04, 0x01);
  reg(0x04, 0x02);  // steps 0xFF -> 0x00: the low table is selected again
  EXPECT_EQ(p->oam_high_select, 0);
  EXPECT_EQ(p->oam_high[30], 0x01);
  EXPECT_EQ(p->oam_high[31], 0x02);
  reg(0x04, 0x34);
  reg(0x04, 0x12);
  EXPECT_EQ(p->oam[0], 0x1234);
}

TEST_F(PpuPorts, OamReadsMirrorWrites) {
  p->oam[0xFE] = 0x1122;
  p->oam[0xFF] = 0x3344;
  p->oam_high[0] = 0x55;
  p->oam_high[1] = 0x66;
  reg(0x02, 0xFE);
  reg(0x03, 0x00);
  const uint8_t expected[] = {0x22, 0x11, 0x44, 0x33, 0x55, 0x66};
  for (uint8_t e : expected) EXPECT_EQ(ppu_read(p, 0x2138), e);
  EXPECT_EQ(p->oam_high_select, 1);
  EXPECT_EQ(p->oam_addr, 1);
  // OAMADDL after OAMADDH keeps the high-table select of OAMADDH.
  reg(0x03, 0x01);
  reg(0x02, 0x00);
  EXPECT_EQ(p->oam_high_select, 1);
  EXPECT_EQ(p->oam_flip, 0);
}

TEST_F(PpuPorts, StartVblankReloadsOamAddressUnlessForcedBlank) {
  reg(0x02, 0x40);
  reg(0x03, 0x01);
  reg(0x04, 0x00);
  EXPECT_EQ(p->oam_flip, 1);
  reg(0x00, 0x80);
  reg(0x33, 0x01);
  ppu_start_vblank(p);
  EXPECT_EQ(p->oam_flip, 1);  // forced blank keeps where the CPU left it
  EXPECT_EQ(p->interlace_latch, 1);
  reg(0x00, 0x0F);
  reg(0x33, 0x04);
  ppu_start_vblank(p);
  EXPECT_EQ(p->oam_addr, 0x40);
  EXPECT_EQ(p->oam_high_select, 1);
  EXPECT_EQ(p->oam_flip, 0);
  EXPECT_EQ(p->interlace_latch, 0);
  ppu_latch_overscan(p);
  EXPECT_EQ(p->overscan_latch, 1);
}

TEST_F(PpuPorts, ScrollLatchesTable) {
  // Horizontal: (((v << 8) | (latch & 0xF8)) & 0x3FF) | (hlatch & 7);
  // vertical: ((v << 8) | latch) & 0x3FF. The latches are shared by all
  // layers: latch takes every scroll byte, hlatch only the horizontal ones.
  struct Step {
    int reg;
    uint8_t v;
    int layer;
    bool horizontal;
    uint16_t expected;
  };
  const Step steps[] = {
      {0x0F, 0xFF, 1, true, 0x300},   // latches 0, 0
      {0x0F, 0x03, 1, true, 0x3FF},   // latch FF, hlatch FF
      {0x10, 0x01, 1, false, 0x103},  // latch 03
      {0x13, 0x2D, 3, true, 0x103},   // latch 01, hlatch 03
      {0x14, 0x02, 3, false, 0x22D},  // latch 2D
      {0x11, 0x00, 2, true, 0x005},   // latch 02, hlatch 2D
      {0x12, 0xFF, 2, false, 0x300},  // latch 00
      {0x0D, 0x00, 0, true, 0x0F8},   // latch FF, hlatch 00
  };
  for (const Step& s : steps) {
    reg(s.reg, s.v);
    const uint16_t got = s.horizontal ? p->BGHOFS[s.layer] : p->BGVOFS[s.layer];
    EXPECT_EQ(got, s.expected) << "register $21" << std::hex << s.reg;
  }
}

TEST_F(PpuPorts, ModeSevenLatchSharedWithBg1Scroll) {
  reg(0x0D, 0x34);
  reg(0x0D, 0x12);
  EXPECT_EQ(p->M7HOFS, 0x1234);
  EXPECT_EQ(p->BGHOFS[0], 0x0200 | (0x34 & 0xF8) | (0x34 & 7));
  reg(0x1B, 0x80);  // low byte is the last BG1HOFS byte
  EXPECT_EQ(p->M7A, static_cast<int16_t>(0x8012));
  reg(0x0E, 0xFF);
  reg(0x0E, 0xFF);
  EXPECT_EQ(p->M7VOFS, 0x1FFF);
  EXPECT_EQ(p->BGVOFS[0], 0x3FF);
  reg16(0x1F, 0xF123);
  EXPECT_EQ(p->M7X, 0x1123);
  reg16(0x20, 0x0FFF);
  EXPECT_EQ(p->M7Y, 0x0FFF);
  reg16(0x1C, 0x8001);
  reg16(0x1D, 0x7FFF);
  reg16(0x1E, 0x0100);
  EXPECT_EQ(p->M7B, static_cast<int16_t>(0x8001));
  EXPECT_EQ(p->M7C, 0x7FFF);
  EXPECT_EQ(p->M7D, 0x0100);
}

TEST_F(PpuPorts, ModeSevenProductTable) {
  struct Case {
    int16_t a;
    int16_t b;
    int32_t product;
  };
  const Case cases[] = {
      {0x0100, 0x0200, 0x0100 * 2},
      {-1, 0x0100, -1},
      {0x7FFF, 0x7F00, 0x7FFF * 0x7F},
      {-32768, -32768, -32768 * -128},
      {0x1234, static_cast<int16_t>(0xFF99), -0x1234},  // only the high byte of M7B counts
      {0, 0x5500, 0},
  };
  for (const Case& c : cases) {
    reg16(0x1B, static_cast<uint16_t>(c.a));
    reg16(0x1C, static_cast<uint16_t>(c.b));
    const uint32_t u = static_cast<uint32_t>(c.product);
    EXPECT_EQ(ppu_read(p, 0x2134), u & 0xFF) << c.a << " x " << c.b;
    EXPECT_EQ(ppu_read(p, 0x2135), (u >> 8) & 0xFF) << c.a << " x " << c.b;
    EXPECT_EQ(ppu_read(p, 0x2136), (u >> 16) & 0xFF) << c.a << " x " << c.b;
  }
}

TEST_F(PpuPorts, ColourDataWritesSelectedComponents) {
  struct Case {
    uint8_t v;
    uint16_t expected;
  };
  const Case cases[] = {
      {0x3F, bgr(31, 0, 0)},   {0x5E, bgr(31, 30, 0)}, {0x9D, bgr(31, 30, 29)},
      {0xE1, bgr(1, 1, 1)},    {0x1F, bgr(1, 1, 1)},   {0xE0, 0},
  };
  for (const Case& c : cases) {
    reg(0x32, c.v);
    EXPECT_EQ(p->fixed_colour, c.expected) << int{c.v};
  }
}

struct Beam {
  uint16_t h;
  uint16_t v;
};

void beam_source(void* user, uint16_t* h, uint16_t* v) {
  const Beam* b = static_cast<const Beam*>(user);
  *h = b->h;
  *v = b->v;
}

TEST_F(PpuPorts, CounterLatchAndStatusRegisters) {
  Beam beam{1363, 261};
  ppu_set_beam_source(p, beam_source, &beam);
  ppu_reset(p);  // the beam source survives a reset
  EXPECT_EQ(ppu_read(p, 0x213F) & 0x40, 0);
  EXPECT_EQ(ppu_read(p, 0x2137), 0);
  EXPECT_EQ(p->latched_h, 340);
  EXPECT_EQ(p->latched_v, 261);
  EXPECT_EQ(ppu_read(p, 0x213C), 340 & 0xFF);
  EXPECT_EQ(ppu_read(p, 0x213C), 1);
  EXPECT_EQ(ppu_read(p, 0x213C), 340 & 0xFF);
  EXPECT_EQ(ppu_read(p, 0x213D), 261 & 0xFF);
  // STAT78: field, latched flag, version 3; the read clears the sequencing.
  p->interlace_field = 1;
  EXPECT_EQ(ppu_read(p, 0x213F), 0x80 | 0x40 | 0x03);
  EXPECT_EQ(ppu_read(p, 0x213F), 0x80 | 0x03);
  EXPECT_EQ(ppu_read(p, 0x213C), 340 & 0xFF);  // low byte again
  EXPECT_EQ(ppu_read(p, 0x213D), 261 & 0xFF);
  EXPECT_EQ(ppu_read(p, 0x213D), 1);
  // STAT77 reports the sprite overflow flags.
  const struct {
    uint8_t time_over, range_over, value;
  } stat77[] = {{0, 0, 0x01}, {1, 0, 0x81}, {0, 1, 0x41}, {1, 1, 0xC1}};
  for (const auto& s : stat77) {
    p->time_over = s.time_over;
    p->range_over = s.range_over;
    EXPECT_EQ(ppu_read(p, 0x213E), s.value);
  }
  // Without a beam source the counters latch as 0.
  ppu_set_beam_source(p, nullptr, nullptr);
  ppu_read(p, 0x2137);
  EXPECT_EQ(p->latched_h, 0);
  EXPECT_EQ(p->latched_v, 0);
}

TEST_F(PpuPorts, FrameStartTogglesFieldAndClearsSpriteFlags) {
  p->time_over = 1;
  p->range_over = 1;
  reg(0x06, 0x30);
  EXPECT_EQ(p->mosaic_restart, 0);
  ppu_run_line(p, 0);
  EXPECT_EQ(p->interlace_field, 1);
  EXPECT_EQ(p->mosaic_restart, 1);
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);
  EXPECT_EQ(ppu_read(p, 0x213F) >> 7, 1);
  EXPECT_EQ(p->mosaic_cache, 4);
  EXPECT_EQ(p->mosaic_table[7], 4);
  EXPECT_EQ(p->mosaic_table[255], 252);
  ppu_run_line(p, 0);
  EXPECT_EQ(p->interlace_field, 0);
}

}  // namespace
