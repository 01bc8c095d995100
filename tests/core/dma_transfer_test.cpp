// General DMA: the register file, every transfer mode in both directions,
// fixed and decrementing A-bus addresses, channel order, the source warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "snes_test_machine.h"

namespace {

class DmaTransfer : public SnesTestMachine {
 protected:
  // The APU port writes queued so far, as (port, value) pairs.
  std::vector<std::pair<int, int>> port_writes() {
    std::vector<std::pair<int, int>> out;
    const Apu* apu = machine_->apu;
    for (uint32_t i = apu->queue_read; i != apu->queue_write; ++i) {
      const PortWrite& w = apu->port_queue[i & (kApuPortQueueSize - 1)];
      out.emplace_back(w.port, w.value);
    }
    return out;
  }
};

TEST_F(DmaTransfer, RegisterFile) {
  // Reset values.
  const uint8_t reset_values[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF};
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(bus_read8(&cpu, 0x00, static_cast<uint16_t>(0x4300 + c * 16 + r)), reset_values[r]) << c << " " << r;
    }
  }
  // Every register of channel 5 written and read back.
  const uint8_t written[16] = {0xA5, 0x18, 0x34, 0x12, 0x7E, 0x78, 0x56, 0x9A,
                               0xBC, 0xDE, 0x81, 0x42, 0x11, 0x22, 0x33, 0x24};
  for (int r = 0; r < 16; ++r) wr(static_cast<uint16_t>(0x4350 + r), written[r]);
  const uint8_t expected[16] = {0xA5, 0x18, 0x34, 0x12, 0x7E, 0x78, 0x56, 0x9A,
                                0xBC, 0xDE, 0x81, 0x24, 0x00, 0x00, 0x00, 0x24};
  for (int r = 0; r < 16; ++r) EXPECT_EQ(bus_read8(&cpu, 0x80, static_cast<uint16_t>(0x4350 + r)), expected[r]) << r;
  const DmaChannel& ch = machine_->dma->channels[5];
  EXPECT_EQ(ch.b_to_a, 1);
  EXPECT_EQ(ch.indirect, 0);
  EXPECT_EQ(ch.dmap_bit5, 1);
  EXPECT_EQ(ch.decrement, 0);
  EXPECT_EQ(ch.fixed, 0);
  EXPECT_EQ(ch.mode, 5);
  EXPECT_EQ(ch.a_addr, 0x1234);
  EXPECT_EQ(ch.size, 0x5678);
  EXPECT_EQ(ch.table_addr, 0xDEBC);
  // The other channels kept their values.
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x4340), 0xFF);
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x4361), 0xFF);
}

TEST_F(DmaTransfer, EveryModeFromTheABus) {
  for (int mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    snes_reset(machine_, true);
    for (int i = 0; i < 8; ++i) wram_[0x1000 + i] = static_cast<uint8_t>(0x60 + i);
    set_channel(0, static_cast<uint8_t>(mode), 0x40, 0x7E1000, 8);
    wr(0x420B, 0x01);
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < 8; ++i) expected.emplace_back(dma_pattern[mode][i & 3], 0x60 + i);
    EXPECT_EQ(port_writes(), expected);
    EXPECT_EQ(machine_->dma->channels[0].a_addr, 0x1008);
    EXPECT_EQ(machine_->dma->channels[0].size, 0);
    EXPECT_EQ(machine_->dma->channels[0].pattern_index, 0);
  }
}

TEST_F(DmaTransfer, EveryModeToTheABus) {
  for (int p = 0; p < 4; ++p) machine_->apu->port_out[p] = static_cast<uint8_t>(0xA0 + p);
  for (int mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    set_channel(1, static_cast<uint8_t>(0x80 | mode), 0x40, 0x7E2000, 8);
    wr(0x420B, 0x02);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(wram_[0x2000 + i], 0xA0 + dma_pattern[mode][i & 3]) << i;
  }
}

TEST_F(DmaTransfer, FixedAndDecrementingAddresses) {
  for (int i = 0; i < 4; ++i) wram_[0x1000 + i] = static_cast<uint8_t>(0x10 + i);
  struct Case {
    uint8_t dmap;
    uint16_t start;
    std::vector<std::pair<int, int>> writes;
    uint16_t end;
  };
  const Case cases[] = {
      {0x00, 0x1000, {{0, 0x10}, {0, 0x11}, {0, 0x12}, {0, 0x13}}, 0x1004},
      {0x08, 0x1001, {{0, 0x11}, {0, 0x11}, {0, 0x11}, {0, 0x11}}, 0x1001},
      {0x10, 0x1003, {{0, 0x13}, {0, 0x12}, {0, 0x11}, {0, 0x10}}, 0x0FFF},
      {0x18, 0x1002, {{0, 0x12}, {0, 0x12}, {0, 0x12}, {0, 0x12}}, 0x1002},  // fixed wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.dmap));
    snes_reset(machine_, false);
    set_channel(2, c.dmap, 0x40, 0x7E0000u | c.start, 4);
    wr(0x420B, 0x04);
    EXPECT_EQ(port_writes(), c.writes);
    EXPECT_EQ(machine_->dma->channels[2].a_addr, c.end);
    EXPECT_EQ(machine_->dma->channels[2].a_bank, 0x7E);
  }
}

TEST_F(DmaTransfer, AddressWrapsWithinTheBank) {
  wram_[0x1FFFF] = 0x01;
  wram_[0x10000] = 0x02;
  wram_[0x00000] = 0x03;
  set_channel(0, 0x00, 0x40, 0x7FFFFF, 2);
  wr(0x420B, 0x01);
  EXPECT_EQ(port_writes(), (std::vector<std::pair<int, int>>{{0, 0x01}, {0, 0x02}}));
  EXPECT_EQ(machine_->dma->channels[0].a_addr, 0x0001);
  EXPECT_EQ(machine_->dma->channels[0].a_bank, 0x7F);
}

TEST_F(DmaTransfer, SizeZeroMovesSixtyFourKilobytes) {
  wram_[0x0000] = 0x5A;
  wr(0x2181, 0x00);
  wr(0x2182, 0x00);
  wr(0x2183, 0x01);
  set_channel(0, 0x08, 0x80, 0x000000, 0);  // fixed source, into WMDATA
  wr(0x420B, 0x01);
  EXPECT_EQ(wram_[0x10000], 0x5A);
  EXPECT_EQ(wram_[0x1FFFF], 0x5A);
  EXPECT_EQ(wram_[0x0001], 0x00);
  EXPECT_EQ(machine_->wram_port_addr, 0u);
  EXPECT_EQ(machine_->dma->channels[0].size, 0);
}

TEST_F(DmaTransfer, ChannelsRunLowestFirstInsideTheWrite) {
  wram_[0x100] = 1;
  wram_[0x101] = 2;
  wram_[0x200] = 3;
  wram_[0x201] = 4;
  set_channel(3, 0x00, 0x41, 0x000200, 2);
  set_channel(0, 0x00, 0x40, 0x000100, 2);
  machine_->catch_up_mark = cpu.master_clock;
  const uint64_t clock = cpu.master_clock;
  const uint16_t hpos = machine_->hpos;
  const uint16_t vpos = machine_->vpos;
  wr(0x420B, 0x09);
  EXPECT_EQ(port_writes(), (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 3}, {1, 4}}));
  const Dma* d = machine_->dma;
  EXPECT_EQ(d->busy, 0);
  EXPECT_EQ(d->timer, 0u);
  for (const DmaChannel& ch : d->channels) EXPECT_EQ(ch.dma_active, 0);
  EXPECT_EQ(cpu.master_clock, clock);
  EXPECT_EQ(machine_->hpos, hpos);
  EXPECT_EQ(machine_->vpos, vpos);
  // Each started channel is logged, in channel order.
  const DmaLogRecord* last = dma_log_latest();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->channel, 3);
  EXPECT_EQ(last->b_addr, 0x41);
  EXPECT_EQ(last->a_addr, 0x0200);
  EXPECT_EQ(last->size, 2);
  EXPECT_EQ(last->direction, 0);
}

TEST_F(DmaTransfer, StepCosts) {
  set_channel(0, 0x00, 0x40, 0x7E0000, 3);
  Dma* d = machine_->dma;
  dma_enable_channels(d, 0x01, false);
  EXPECT_EQ(d->busy, 1);
  EXPECT_EQ(d->timer, 16u);
  int steps = 0;
  while (dma_tick(d)) ++steps;
  // 16 to start, 8 per byte (a step plus 6 owed), 8 at the channel's end,
  // paid 2 per step; then a step that finds the channels idle returns false.
  EXPECT_EQ(steps, 8 + 3 * (1 + 3) + 4);
  EXPECT_FALSE(dma_tick(d));
  dma_enable_channels(d, 0x00, false);
  EXPECT_EQ(d->busy, 0);
  EXPECT_EQ(d->timer, 0u);
}

TEST_F(DmaTransfer, VramAndPpuTargets) {
  const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
  for (int i = 0; i < 4; ++i) wram_[0x300 + i] = data[i];
  wr(0x2115, 0x80);
  wr(0x2116, 0x00);
  wr(0x2117, 0x20);
  set_channel(0, 0x01, 0x18, 0x000300, 4);  // alternates $2118 and $2119
  wr(0x420B, 0x01);
  EXPECT_EQ(machine_->ppu->vram[0x2000], 0x2211);
  EXPECT_EQ(machine_->ppu->vram[0x2001], 0x4433);
  // Back to the A bus: the VRAM read port.
  wr(0x2116, 0x00);
  wr(0x2117, 0x20);
  set_channel(1, 0x81, 0x39, 0x7E0400, 2);
  wr(0x420B, 0x02);
  EXPECT_EQ(wram_[0x400], 0x11);
  EXPECT_EQ(wram_[0x401], 0x22);
  EXPECT_EQ(wram_[0x402], 0x00);
}

TEST_F(DmaTransfer, IntoLoRomSaveRam) {
  load_cart(cart_type_lorom, patterned_rom(0x80000), 0x2000);
  wram_[0x1234] = 0x77;
  wram_[0x1235] = 0x88;
  wr(0x2181, 0x34);
  wr(0x2182, 0x12);
  wr(0x2183, 0x00);
  set_channel(0, 0x80, 0x80, 0x700000, 2);  // WMDATA to $70:0000
  wr(0x420B, 0x01);
  EXPECT_EQ(machine_->cart->sram[0], 0x77);
  EXPECT_EQ(machine_->cart->sram[1], 0x88);
  // And out of it again into work RAM through the A bus.
  set_channel(1, 0x00, 0x80, 0x700000, 2);
  wr(0x420B, 0x02);
  EXPECT_EQ(wram_[0x1236], 0x77);
  EXPECT_EQ(wram_[0x1237], 0x88);
}

TEST_F(DmaTransfer, ReadsTheCartridgeThroughTheABus) {
  load_cart(cart_type_hirom, patterned_rom(0x80000), 0);
  set_channel(0, 0x00, 0x40, 0xC12345, 2);
  wr(0x420B, 0x01);
  EXPECT_EQ(port_writes(), (std::vector<std::pair<int, int>>{{0, rom_byte(0x12345)}, {0, rom_byte(0x12346)}}));
}

TEST_F(DmaTransfer, SourceWarningOnceOnLoRom) {
  load_cart(cart_type_lorom, patterned_rom(0x80000), 0);
  testing::internal::CaptureStdout();
  set_channel(0, 0x00, 0x40, 0x801000, 1);
  wr(0x420B, 0x01);
  set_channel(0, 0x00, 0x40, 0x801000, 1);
  wr(0x420B, 0x01);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning! DMA from addr 0x801000\n");
  EXPECT_EQ(bus_state.bus_warning_once, 1);
}

TEST_F(DmaTransfer, NoSourceWarningElsewhere) {
  struct Case {
    uint8_t type;
    uint8_t dmap;
    uint32_t a24;
  };
  for (const Case& c : {Case{cart_type_hirom, 0x00, 0x801000}, Case{cart_type_lorom, 0x80, 0x801000},
                        Case{cart_type_lorom, 0x00, 0x001000}, Case{cart_type_lorom, 0x00, 0x808000}}) {
    load_cart(c.type, patterned_rom(0x80000), 0);
    testing::internal::CaptureStdout();
    set_channel(0, c.dmap, 0x40, c.a24, 1);
    wr(0x420B, 0x01);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << int(c.type) << " " << std::hex << c.a24;
    EXPECT_EQ(bus_state.bus_warning_once, 0);
  }
}

// The A bus cannot reach the B-bus registers or the DMA registers: a
// transfer whose A address lies there reads open bus and writes nothing, so a
// B-to-A transfer aimed at its own size register ends after its bytes.
TEST_F(DmaTransfer, ABusSideCannotReachBBusOrDmaRegisters) {
  for (int i = 0; i < 8; ++i) wram_[0x500 + i] = static_cast<uint8_t>(0x40 + i);
  struct Case {
    const char* what;
    uint8_t dmap;
    uint32_t a24;
  };
  const Case cases[] = {
      {"own size register", 0x80, 0x004305},
      {"own size register, fixed", 0x88, 0x804305},
      {"another channel's registers", 0x80, 0x004370},
      {"VRAM data port", 0x88, 0x002118},
      {"last B-bus register", 0x88, 0x0021FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snes_reset(machine_, false);
    const uint16_t vram_before = machine_->ppu->vram[0];
    wr(0x2181, 0x00);  // WMDATA reads from $7E:0500 on
    wr(0x2182, 0x05);
    wr(0x2183, 0x00);
    set_channel(0, c.dmap, 0x80, c.a24, 4);
    wr(0x420B, 0x01);
    const DmaChannel& ch = machine_->dma->channels[0];
    EXPECT_EQ(machine_->dma->busy, 0);
    EXPECT_EQ(ch.size, 0);                      // ran its four bytes and ended
    EXPECT_EQ(machine_->wram_port_addr, 0x504u);  // each B-bus read happened
    EXPECT_EQ(machine_->dma->channels[7].a_addr, 0xFFFF);
    EXPECT_EQ(machine_->ppu->vram[0], vram_before);
  }

  // Reading: the B-bus side gets the open-bus value, and WMDATA behind the A
  // address $2180 is not read (its port address does not move).
  snes_reset(machine_, false);
  wr(0x2181, 0x00);
  wr(0x2182, 0x05);
  wr(0x2183, 0x00);
  set_channel(1, 0x08, 0x40, 0x002180, 2);
  wr(0x420B, 0x02);  // the written value, $02, stays on the bus
  EXPECT_EQ(machine_->wram_port_addr, 0x500u);
  EXPECT_EQ(port_writes(), (std::vector<std::pair<int, int>>{{0, 0x02}, {0, 0x02}}));
}

TEST_F(DmaTransfer, TransferThatWritesMdmaenItself) {
  // Channel 0 copies WMDATA bytes ($03) towards $420B. The A bus does not
  // reach MDMAEN, so channel 1 is never selected: the transfer ends after
  // channel 0's four bytes.
  for (int i = 0; i < 4; ++i) wram_[0x500 + i] = 0x03;
  wram_[0x600] = 0x99;
  wr(0x2181, 0x00);
  wr(0x2182, 0x05);
  wr(0x2183, 0x00);
  set_channel(0, 0x88, 0x80, 0x00420B, 4);
  set_channel(1, 0x00, 0x40, 0x000600, 1);
  wr(0x420B, 0x01);
  EXPECT_EQ(machine_->dma->busy, 0);
  EXPECT_EQ(machine_->wram_port_addr, 0x504u);
  EXPECT_EQ(machine_->dma->channels[0].size, 0);
  EXPECT_EQ(machine_->dma->channels[1].size, 1);
  EXPECT_EQ(port_writes(), (std::vector<std::pair<int, int>>{}));
}

// A transfer started by $420B always ends: the A-bus side reaches neither
// MDMAEN nor HDMAEN, so no transfer selects channels. Two B-to-A channels
// aimed at $420B, fed $03 from WMDATA over the whole work RAM, re-selected
// each other for ever before: the $420B write never returned.
TEST_F(DmaTransfer, TransfersAimedAtTheDmaEnablesEnd) {
  struct Case {
    const char* what;
    uint8_t started;  // channels the CPU starts, each aimed at the enable
    uint16_t size;    // bytes each
    uint32_t a24;     // the enable register on the A bus
    uint8_t fed;      // the byte WMDATA feeds them
  };
  const Case cases[] = {
      {"two channels into MDMAEN, fixed, one byte each", 0x03, 1, 0x00420B, 0x03},
      {"two channels into MDMAEN of a high bank, selecting a third", 0x03, 3, 0x80420B, 0x07},
      {"one channel into HDMAEN", 0x01, 2, 0x00420C, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snes_reset(machine_, false);
    io_state.hdma_enable_shadow = 0;
    std::fill(wram_.begin(), wram_.end(), c.fed);  // WMDATA never runs dry
    wr(0x2181, 0x00);  // WMDATA reads from $7E:0500 on
    wr(0x2182, 0x05);
    wr(0x2183, 0x00);
    int moved = 0;
    for (int ch = 0; ch < 2; ++ch) {
      if (((c.started >> ch) & 1) == 0) continue;
      set_channel(ch, 0x88, 0x80, c.a24, c.size);
      moved += c.size;
    }
    set_channel(2, 0x00, 0x40, 0x000600, 1);  // a byte to APU port 0, were it started
    wr(0x420B, c.started);
    const Dma* d = machine_->dma;
    EXPECT_EQ(d->busy, 0);
    for (int ch = 0; ch < 8; ++ch) {
      EXPECT_EQ(d->channels[ch].dma_active, 0) << ch;
      EXPECT_EQ(d->channels[ch].hdma_active, 0) << ch;
      if ((c.started >> ch) & 1) {
        EXPECT_EQ(d->channels[ch].size, 0) << ch;  // ran once, to its end
      }
    }
    EXPECT_EQ(machine_->wram_port_addr, 0x500u + static_cast<uint32_t>(moved));  // each byte read once
    EXPECT_EQ(d->channels[2].size, 1);
    EXPECT_EQ(port_writes(), (std::vector<std::pair<int, int>>{}));
    EXPECT_EQ(io_state.hdma_enable_shadow, 0);
    // The CPU's own write still reaches the enables.
    wr(0x420B, 0x04);
    EXPECT_EQ(port_writes(), (std::vector<std::pair<int, int>>{{0, c.fed}}));
  }
}

}  // namespace
