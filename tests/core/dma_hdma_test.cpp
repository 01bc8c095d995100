// HDMA: direct and indirect tables, repeat and continue entries, termination,
// tables in ROM (also on a board whose ROM the cartridge serves itself), and
// channels that reach memory outside work RAM and ROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "coproc/sa1.h"
#include "coproc/vororfx.h"
#include "snes_test_machine.h"

namespace {

constexpr uint8_t kUnwritten = 0xEE;

class Hdma : public SnesTestMachine {
 protected:
  void set_hdma_channel(int c, uint8_t dmap, uint8_t bbad, uint32_t table24, uint8_t ind_bank = 0) {
    DmaChannel& ch = machine_->dma->channels[c];
    dma_write_register(machine_->dma, static_cast<uint16_t>(0x4300 + c * 16), dmap);
    ch.b_addr = bbad;
    ch.a_bank = static_cast<uint8_t>(table24 >> 16);
    ch.a_addr = static_cast<uint16_t>(table24);
    ch.ind_bank = ind_bank;
  }

  void put(uint32_t wram_offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) wram_[wram_offset++] = b;
  }

  // Runs the picture pass's HDMA part for `lines` lines and returns what
  // INIDISP ($2100) received after each line (kUnwritten for nothing).
  // With `colour0`, also colour 0 of CGRAM after each line.
  std::vector<int> run_lines(uint8_t hdmaen, int lines, std::vector<int>* obsel = nullptr,
                             std::vector<int>* colour0 = nullptr) {
    dma_enable_channels(machine_->dma, hdmaen, true);
    HdmaLineState st[8] = {};
    for (int c = 0; c < 8; ++c) hdma_channel_start(&st[c], &machine_->dma->channels[c]);
    std::vector<int> out;
    Ppu* ppu = machine_->ppu;
    for (int line = 0; line < lines; ++line) {
      ppu->INIDISP = kUnwritten;
      ppu->OBSEL = kUnwritten;
      for (int c = 0; c < 8; ++c) {
        if ((hdmaen >> c) & 1) hdma_line_step(&st[c]);
      }
      out.push_back(ppu->INIDISP);
      if (obsel != nullptr) obsel->push_back(ppu->OBSEL);
      if (colour0 != nullptr) colour0->push_back(ppu->cgram[0]);
    }
    finished_ = 0;
    for (int c = 0; c < 8; ++c) finished_ |= (hdma_channel_live(&st[c]) ? 0 : 1) << c;
    return out;
  }

  static std::vector<int> silent_except(int lines, std::initializer_list<std::pair<int, int>> writes) {
    std::vector<int> v(static_cast<size_t>(lines), kUnwritten);
    for (const auto& [line, value] : writes) v[static_cast<size_t>(line)] = value;
    return v;
  }

  int finished_ = 0;  // channels whose table pointer is null after the run
};

TEST_F(Hdma, DirectTableWithContinueAndRepeatEntries) {
  put(0x2000, {0x03, 0x0F, 0x81, 0x00, 0x00});
  set_hdma_channel(0, 0x00, 0x00, 0x7E2000);
  EXPECT_EQ(run_lines(0x01, 6), silent_except(6, {{0, 0x0F}, {3, 0x00}}));
  EXPECT_EQ(finished_ & 1, 1);
}

TEST_F(Hdma, RepeatEntriesWriteEveryLine) {
  put(0x2000, {0x82, 0x11, 0x22, 0x02, 0x33, 0x00});
  set_hdma_channel(2, 0x00, 0x00, 0x7E2000);
  EXPECT_EQ(run_lines(0x04, 5), silent_except(5, {{0, 0x11}, {1, 0x22}, {2, 0x33}}));
  EXPECT_EQ(finished_ & 4, 4);
}

TEST_F(Hdma, CountEightyWritesOnceThenWaits) {
  put(0x0800, {0x80, 0x33, 0x01, 0x44, 0x00});
  set_hdma_channel(0, 0x00, 0x00, 0x000800);  // a low-bank work-RAM table
  const std::vector<int> got = run_lines(0x01, 130);
  EXPECT_EQ(got, silent_except(130, {{0, 0x33}, {128, 0x44}}));
  EXPECT_EQ(finished_ & 1, 1);
}

TEST_F(Hdma, TwoRegisterModeAndChannelOrder) {
  put(0x2000, {0x01, 0xAA, 0xBB, 0x00});
  put(0x2100, {0x01, 0xCC, 0x00});
  set_hdma_channel(1, 0x01, 0x00, 0x7E2000);  // $2100 and $2101
  set_hdma_channel(4, 0x00, 0x00, 0x7E2100);
  std::vector<int> obsel;
  const std::vector<int> inidisp = run_lines(0x12, 2, &obsel);
  EXPECT_EQ(inidisp[0], 0xCC);  // channel 4 writes after channel 1
  EXPECT_EQ(obsel[0], 0xBB);
  EXPECT_EQ(inidisp[1], kUnwritten);
}

TEST_F(Hdma, BytesPerLineByMode) {
  Ppu* ppu = machine_->ppu;
  for (int mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    const uint8_t table[] = {0x01, 0x50, 0x51, 0x52, 0x53, 0x00};
    for (size_t i = 0; i < sizeof table; ++i) wram_[0x3000 + i] = table[i];
    set_hdma_channel(0, static_cast<uint8_t>(mode), 0x07, 0x7E3000);  // BG1SC-BG4SC
    for (uint8_t& sc : ppu->BGSC) sc = kUnwritten;
    dma_enable_channels(machine_->dma, 0x01, true);
    HdmaLineState st = {};
    hdma_channel_start(&st, &machine_->dma->channels[0]);
    hdma_line_step(&st);
    // The table pointer moved past the count byte and the line's bytes.
    EXPECT_EQ(st.table, wram_.data() + 0x3001 + hdma_bytes_per_line[mode]);
    int expected[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
    for (int i = 0; i < hdma_bytes_per_line[mode]; ++i) expected[dma_pattern[mode][i]] = 0x50 + i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ppu->BGSC[k], expected[k]) << k;
  }
}

TEST_F(Hdma, IndirectTable) {
  put(0x2000, {0x02, 0x00, 0x30, 0x82, 0x10, 0x30, 0x00});
  put(0x3000, {0x05});
  put(0x3010, {0x06, 0x07});
  set_hdma_channel(3, 0x40, 0x00, 0x7E2000, 0x7E);
  EXPECT_EQ(run_lines(0x08, 6), silent_except(6, {{0, 0x05}, {2, 0x06}, {3, 0x07}}));
  EXPECT_EQ(finished_ & 8, 8);
}

TEST_F(Hdma, TableInRom) {
  std::vector<uint8_t> rom = patterned_rom(0x80000);
  // LoROM $01:8000 is ROM offset $8000; indirect data at $02:8010 is $10010.
  const uint8_t table[] = {0x01, 0x10, 0x80, 0x00};
  for (size_t i = 0; i < sizeof table; ++i) rom[0x8000 + i] = table[i];
  rom[0x10010] = 0x6D;
  load_cart(cart_type_lorom, rom, 0);
  set_hdma_channel(0, 0x40, 0x00, 0x018000, 0x02);
  EXPECT_EQ(run_lines(0x01, 3), silent_except(3, {{0, 0x6D}}));
}

// A VororFX board gives no host pointer into its ROM or RAM: the channels
// read their tables there through the cartridge, as the CPU's bus does, so a
// table in bank $00 and indirect data in bank $41 change INIDISP and colour 0
// between lines. While the GSU runs with the ROM bus its own (RON), the CPU
// reads the fixed vector pattern instead of ROM, and so do the channels: the
// count bytes read $00 and both channels end unwritten. The GSU's RAM reads
// as the CPU reads it too.
// On an SA-1 board the CPU reads BW-RAM ($40:0000-$4F:FFFF) through the
// chip: tables and indirect data there are read the same way.
TEST_F(Hdma, TablesInTheSa1BwRam) {
  load_cart(cart_type_sa1, patterned_rom(0x100000), 0x2000);
  Sa1* sa1 = machine_->cart->sa1;
  ASSERT_NE(sa1, nullptr);
  const uint8_t inidisp[] = {0x02, 0x80, 0x03, 0x0F, 0x01, 0x07, 0x00};
  std::copy(std::begin(inidisp), std::end(inidisp), sa1->bwram + 0x0100);  // $40:0100
  // Indirect: two entries of one line each, their data at $40:0300.
  const uint8_t indirect_table[] = {0x01, 0x00, 0x03, 0x01, 0x01, 0x03, 0x00};
  std::copy(std::begin(indirect_table), std::end(indirect_table), sa1->bwram + 0x0200);  // $40:0200
  sa1->bwram[0x300] = 0x8F;
  sa1->bwram[0x301] = 0x05;
  set_hdma_channel(0, 0x00, 0x00, 0x400100);
  EXPECT_EQ(run_lines(0x01, 8), silent_except(8, {{0, 0x80}, {2, 0x0F}, {5, 0x07}}));
  EXPECT_EQ(finished_ & 1, 1);
  set_hdma_channel(0, 0x40, 0x00, 0x400200, 0x40);
  EXPECT_EQ(run_lines(0x01, 3), silent_except(3, {{0, 0x8F}, {1, 0x05}}));
  EXPECT_EQ(finished_ & 1, 1);
}

TEST_F(Hdma, TablesOnAVororFxBoard) {
  std::vector<uint8_t> rom = patterned_rom(0x80000);
  const uint8_t inidisp[] = {0x02, 0x80, 0x03, 0x0F, 0x01, 0x07, 0x00};
  // Mode 3 to $2121: CGADD twice, then CGDATA low and high (colour 0).
  const uint8_t colour[] = {0x03, 0x00, 0x20, 0x82, 0x04, 0x20, 0x00};
  const uint8_t colour_data[] = {0x00, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0xE0, 0x03};
  std::copy(std::begin(inidisp), std::end(inidisp), rom.begin() + 0x1000);     // $00:9000
  std::copy(std::begin(colour), std::end(colour), rom.begin() + 0x1100);       // $00:9100
  std::copy(std::begin(colour_data), std::end(colour_data), rom.begin() + 0x12000);  // $41:2000
  load_cart(cart_type_vororfx, rom, 0x10000);
  Cart* cart = machine_->cart;
  ASSERT_NE(cart->vororfx, nullptr);
  std::copy(std::begin(inidisp), std::end(inidisp), cart->sram + 0x0100);  // $70:0100

  const std::vector<int> written = silent_except(8, {{0, 0x80}, {2, 0x0F}, {5, 0x07}});
  const std::vector<int> colours = {0x001F, 0x001F, 0x001F, 0x7C00, 0x03E0, 0x03E0, 0x03E0, 0x03E0};
  struct Case {
    const char* what;
    bool go;
    uint8_t scmr;
    uint32_t inidisp_table;
    std::vector<int> inidisp;
    std::vector<int> colour0;
  };
  const Case cases[] = {
      {"GSU stopped", false, 0x00, 0x009000, written, colours},
      {"GSU running, ROM bus the CPU's", true, 0x00, 0x809000, written, colours},
      {"GSU running with RON", true, 0x10, 0x009000, silent_except(8, {}), std::vector<int>(8, 0)},
      {"table in the GSU's RAM", false, 0x00, 0x700100, written, colours},
      {"table in the GSU's RAM, GSU running with RAN", true, 0x08, 0x700100, silent_except(8, {}), colours},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VororFx* sfx = cart->vororfx;
    sfx->sfr = c.go ? gsu_sfr_go : 0;
    sfx->scmr = c.scmr;
    machine_->ppu->cgram[0] = 0;
    set_hdma_channel(0, 0x00, 0x00, c.inidisp_table);
    set_hdma_channel(1, 0x43, 0x21, 0x009100, 0x41);
    std::vector<int> colour0;
    EXPECT_EQ(run_lines(0x03, 8, nullptr, &colour0), c.inidisp);
    EXPECT_EQ(colour0, c.colour0);
    EXPECT_EQ(finished_ & 3, 3);  // both tables ended by their zero count bytes
    EXPECT_EQ(bus_state.bus_warning_once, 0);
  }
}

TEST_F(Hdma, UnmappedTableEndsTheChannel) {
  load_cart(cart_type_lorom, patterned_rom(0x80000), 0);
  // $00:6000 is nothing on a LoROM board: no write, not even of ROM bytes.
  set_hdma_channel(0, 0x00, 0x00, 0x006000);
  EXPECT_EQ(run_lines(0x01, 4), silent_except(4, {}));
  EXPECT_EQ(finished_ & 1, 1);
  EXPECT_EQ(bus_state.bus_warning_once, 0);
}

TEST_F(Hdma, UnmappedIndirectDataEndsTheChannel) {
  load_cart(cart_type_lorom, patterned_rom(0x80000), 0);
  put(0x2000, {0x01, 0x00, 0x60, 0x01, 0x00, 0x10, 0x00});
  wram_[0x1000] = 0x42;
  set_hdma_channel(0, 0x40, 0x00, 0x7E2000, 0x00);  // $00:6000, then $00:1000
  EXPECT_EQ(run_lines(0x01, 3), silent_except(3, {}));
  EXPECT_EQ(finished_ & 1, 1);
}

TEST_F(Hdma, TableRunningOffWorkRamEnds) {
  // The count byte is the last work-RAM byte; its data would lie beyond.
  wram_[0x1FFFF] = 0x01;
  set_hdma_channel(0, 0x00, 0x00, 0x7FFFFF);
  EXPECT_EQ(run_lines(0x01, 2), silent_except(2, {}));
  EXPECT_EQ(finished_ & 1, 1);
  // Indirect: the address word would lie beyond.
  wram_[0x1FFFE] = 0x01;
  wram_[0x1FFFF] = 0x00;
  set_hdma_channel(1, 0x40, 0x00, 0x7FFFFE, 0x7E);
  EXPECT_EQ(run_lines(0x02, 2), silent_except(2, {}));
  EXPECT_EQ(finished_ & 2, 2);
}

TEST_F(Hdma, InactiveChannelsAndRegistersStayPut) {
  put(0x2000, {0x01, 0x12, 0x00});
  set_hdma_channel(0, 0x00, 0x00, 0x7E2000);
  bus_write8(&cpu, 0x00, 0x4308, 0x34);
  bus_write8(&cpu, 0x00, 0x4309, 0x12);
  bus_write8(&cpu, 0x00, 0x430A, 0x56);
  HdmaLineState st = {};
  st.table = wram_.data();
  dma_enable_channels(machine_->dma, 0x00, true);
  hdma_channel_start(&st, &machine_->dma->channels[0]);
  EXPECT_EQ(st.table, nullptr);
  hdma_line_step(&st);  // a null table does nothing
  run_lines(0x01, 3);
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x4308), 0x34);
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x4309), 0x12);
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x430A), 0x56);
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x4302), 0x00);
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0x4303), 0x20);
}

TEST_F(Hdma, HostSpans) {
  load_cart(cart_type_hirom, patterned_rom(0x80000), 0);
  const uint8_t* w = wram_.data();
  const uint8_t* r = machine_->cart->rom;
  EXPECT_TRUE(host_span_check(w, 0x20000));
  EXPECT_FALSE(host_span_check(w, 0x20001));
  EXPECT_TRUE(host_span_check(w + 0x1FFFF, 1));
  EXPECT_FALSE(host_span_check(w + 0x1FFFF, 2));
  EXPECT_TRUE(host_span_check(r + 0x7FFFE, 2));
  EXPECT_FALSE(host_span_check(r + 0x7FFFF, 2));
  EXPECT_FALSE(host_span_check(nullptr, 1));
  EXPECT_EQ(hdma_host_pointer(0x7E0010), w + 0x10);
  EXPECT_EQ(hdma_host_pointer(0x7F0010), w + 0x10010);
  EXPECT_EQ(hdma_host_pointer(0x801FFF), w + 0x1FFF);
  EXPECT_EQ(hdma_host_pointer(0xC12345), r + 0x12345);
  EXPECT_EQ(hdma_host_pointer(0x002000), nullptr);
}

}  // namespace
