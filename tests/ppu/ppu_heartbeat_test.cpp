// Heartbeat records and lines, the wild-stack warning and the DMA log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "ppu/ppu.h"
#include "seams/test_seams.h"

namespace {

// Fixture that points the CPU globals at a zeroed 0x20000-byte WRAM with S = 0x01FF, clears the
// three diagnostic variables and rearms diagnostics, so every test starts from the same state;
// TearDown restores the saved WRAM pointer and S.
class Heartbeat : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_wram_ = cpu.wram;
    saved_s_ = cpu.S;
    // The full 0x20000 bytes are needed: a watched word at 0x1FFFF takes its high byte from offset
    // 0, which is why PrintsEveryNthFrameWithWatchedWords expects 8899.
    wram_.assign(0x20000, 0);
    cpu.wram = wram_.data();
    cpu.S = 0x01FF;
    unsetenv("QUORIX_PPU_HEARTBEAT");
    unsetenv("QUORIX_HEARTBEAT_WRAM");
    unsetenv("QUORIX_DMA_LOG");
    // Settings are read from the environment once per arming, so rearming after unsetenv makes the
    // cleared values take effect.
    ppu_diag_rearm();
    p = ppu_create();
    ASSERT_NE(p, nullptr);
    ppu_reset(p);
  }
  void TearDown() override {
    ppu_destroy(p);
    cpu.wram = saved_wram_;
    cpu.S = saved_s_;
    unsetenv("QUORIX_PPU_HEARTBEAT");
    unsetenv("QUORIX_HEARTBEAT_WRAM");
    unsetenv("QUORIX_DMA_LOG");
    ppu_diag_rearm();
  }
  // Returns whatever one heartbeat writes to stderr; this is empty unless a heartbeat interval is
  // set.
  std::string beat(int32_t frame) {
    testing::internal::CaptureStderr();
    ppu_heartbeat(frame, cpu.wram, cpu.S);
    return testing::internal::GetCapturedStderr();
  }

  Ppu* p = nullptr;
  std::vector<uint8_t> wram_;
  uint8_t* saved_wram_ = nullptr;
  uint16_t saved_s_ = 0;
};

// cgram_nz counts the two nonzero entries 0 and 255, vram_nz the three nonzero words, and dma_a2b
// the two logged transfers with direction 0; gs reads WRAM byte 0x0998 and gm byte 0x0100.
TEST_F(Heartbeat, RecordFields) {
  p->INIDISP = 0x8F;
  p->TM = 0x13;
  p->TS = 0x04;
  p->BGMODE = 0x09;
  p->cgram[0] = 1;
  p->cgram[255] = 0x8000;
  p->vram[0] = 1;
  p->vram[0x7FFF] = 2;
  p->vram[100] = 3;
  wram_[0x0998] = 0x12;
  wram_[0x0100] = 0x34;
  cpu.S = 0x1FF0;
  dma_log_transfer(0, 0, 0, 0x7E, 0x2000, 0x18, 0x800);
  dma_log_transfer(0, 1, 1, 0x7E, 0x2000, 0x39, 0x10);
  dma_log_transfer(0, 2, 0, 0x00, 0x0000, 0x04, 0x220);
  const uint64_t before = ppu_heartbeat_count();
  EXPECT_EQ(beat(77), "");
  EXPECT_EQ(ppu_heartbeat_count(), before + 1);
  const HeartbeatRecord* r = ppu_heartbeat_latest();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frame, 77u);
  EXPECT_EQ(r->INIDISP, 0x8F);
  EXPECT_EQ(r->TM, 0x13);
  EXPECT_EQ(r->TS, 0x04);
  EXPECT_EQ(r->BGMODE, 0x09);
  EXPECT_EQ(r->cgram_nz, 2);
  EXPECT_EQ(r->vram_nz, 3u);
  EXPECT_EQ(r->dma_a2b, 2);
  EXPECT_EQ(r->S, 0x1FF0);
  EXPECT_EQ(r->gs, 0x12);
  EXPECT_EQ(r->gm, 0x34);
  // The count is cleared by each heartbeat, so with no transfers since frame 77 it drops to 0.
  beat(78);
  EXPECT_EQ(ppu_heartbeat_latest()->dma_a2b, 0);  // counted per heartbeat
}

// With interval 60, frame 59 is skipped while 120 and 0 print. Watched words are little-endian:
// 0x34 at 0x300 and 0x12 at 0x301 give 1234. INIDISP 0x8F shows BLANK with brightness 15, and
// BGMODE 0x09 shows mode 1.
TEST_F(Heartbeat, PrintsEveryNthFrameWithWatchedWords) {
  setenv("QUORIX_PPU_HEARTBEAT", "60", 1);
  setenv("QUORIX_HEARTBEAT_WRAM", "300,0x0D00,1FFFF", 1);
  p->INIDISP = 0x8F;
  p->TM = 0x11;
  p->BGMODE = 0x09;
  wram_[0x300] = 0x34;
  wram_[0x301] = 0x12;
  wram_[0xD00] = 0xCD;
  wram_[0xD01] = 0xAB;
  wram_[0x1FFFF] = 0x99;
  wram_[0x00000] = 0x88;
  wram_[0x0998] = 0x05;
  EXPECT_EQ(beat(59), "");
  EXPECT_EQ(beat(120),
            "[ppu] f120 inidisp=8F(BLANK bri=15) TM=11 bgmode=1 cgram_nz=0 vram_nz=0 dma_a2b=0 "
            "S=01FF gs=05 gm=00 [0300]=1234 [0D00]=ABCD [1FFFF]=8899\n");
  p->INIDISP = 0x07;
  // With bit 7 clear, INIDISP 0x07 reads as on with brightness 7.
  EXPECT_EQ(beat(0).rfind("[ppu] f0 inidisp=07(on bri=7) TM=11 bgmode=1 cgram_nz=0 ", 0), 0u);
  const HeartbeatRecord* r = ppu_heartbeat_latest();
  EXPECT_EQ(r->watched[0], 0x1234);
  EXPECT_EQ(r->watched[1], 0xABCD);
  EXPECT_EQ(r->watched[2], 0x8899);
}

// Zero, negative, empty, non-numeric and partly numeric intervals all disable printing.
TEST_F(Heartbeat, IntervalSettingsThatPrintNothing) {
  for (const char* v : {"0", "-60", "", "abc", "12x"}) {
    ppu_diag_rearm();
    setenv("QUORIX_PPU_HEARTBEAT", v, 1);
    EXPECT_EQ(beat(0), "") << v;
    EXPECT_EQ(beat(120), "") << v;
  }
}

// Entries are hex with or without 0x. Parsing stops at the first bad entry or at a space, keeps at
// most eight addresses, and masks each with 0x1FFFF; a leading empty entry yields none.
TEST_F(Heartbeat, WatchListParsing) {
  struct Case {
    const char* text;
    std::vector<unsigned> addrs;
  };
  const Case cases[] = {
      {"300", {0x300}},
      {"300,", {0x300}},
      {"0x10,20,x30", {0x10, 0x20}},
      {"1,2,3,4,5,6,7,8,9", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"123456", {0x03456}},  // ANDed with 0x1FFFF
      {"10 20", {0x10}},
      {",10", {}},
  };
  setenv("QUORIX_PPU_HEARTBEAT", "1", 1);
  for (const Case& c : cases) {
    ppu_diag_rearm();
    setenv("QUORIX_HEARTBEAT_WRAM", c.text, 1);
    const std::string line = beat(1);
    std::string tail;
    for (unsigned a : c.addrs) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " [%04X]=0000", a);
      tail += buf;
    }
    tail += "\n";
    ASSERT_GE(line.size(), tail.size()) << c.text;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << c.text;
    // The watched words must be the only text after gm=00.
    EXPECT_EQ(line.find("gm=00") + 5 + tail.size(), line.size()) << c.text;
  }
}

// S = 0x2000 warns once, and the next frame stays silent. After a rearm, S = 0x1FFF prints
// nothing, so it passes the stack check.
TEST_F(Heartbeat, WildStackWarnedOnce) {
  cpu.S = 0x2000;
  wram_[0x0998] = 0xAA;
  wram_[0x0100] = 0xBB;
  EXPECT_EQ(beat(5), "[ppu] *** WILD STACK: frame 5 S=2000 (was sane until here) gs=AA gm=BB ***\n");
  EXPECT_EQ(beat(6), "");
  cpu.S = 0x1FFF;
  ppu_diag_rearm();
  EXPECT_EQ(beat(7), "");
}

// With no PPU instance the heartbeat records nothing but still clears the DMA count, which the
// next real heartbeat then reports as 0.
TEST_F(Heartbeat, NoPpuOnlyClearsDmaCount) {
  Ppu* const keep = ppu_instance;
  ppu_instance = nullptr;
  dma_log_transfer(0, 0, 0, 0, 0, 0x18, 1);
  const uint64_t before = ppu_heartbeat_count();
  ppu_heartbeat(1, cpu.wram, cpu.S);
  EXPECT_EQ(ppu_heartbeat_count(), before);
  ppu_instance = keep;
  ppu_heartbeat(2, cpu.wram, cpu.S);
  EXPECT_EQ(ppu_heartbeat_latest()->dma_a2b, 0);
}

// Without QUORIX_DMA_LOG the transfer prints nothing yet is still counted, which gives before + 3.
// A size of 0 prints as 65536, and the B address 0x18 is shown as $2118.
TEST_F(Heartbeat, DmaLogRecordsAndLines) {
  const uint64_t before = dma_log_count();
  testing::internal::CaptureStderr();
  dma_log_transfer(42, 3, 0, 0x7E, 0x1234, 0x18, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ppu_diag_rearm();
  setenv("QUORIX_DMA_LOG", "1", 1);
  testing::internal::CaptureStderr();
  dma_log_transfer(42, 3, 0, 0x7E, 0x1234, 0x18, 0);
  dma_log_transfer(42, 7, 1, 0x00, 0xFFFF, 0x39, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dma] f42 ch3 A->B src=7E:1234 dst=$2118 size=65536\n"
            "[dma] f42 ch7 B->A src=00:FFFF dst=$2139 size=2\n");
  EXPECT_EQ(dma_log_count(), before + 3);
  const DmaLogRecord* r = dma_log_latest();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frame, 42u);
  EXPECT_EQ(r->sequence, static_cast<uint32_t>(before + 2));
  EXPECT_EQ(r->channel, 7);
  EXPECT_EQ(r->direction, 1);
  EXPECT_EQ(r->a_bank, 0);
  EXPECT_EQ(r->a_addr, 0xFFFF);
  EXPECT_EQ(r->b_addr, 0x39);
  EXPECT_EQ(r->size, 2);
}

// The mask parses with base prefixes (0x is hex, a leading 0 is octal) and keeps the low 8 bits,
// so 0x1FF gives 0xFF; empty or invalid text gives 0xFF. It is read only on the first
// ppu_set_output after a rearm.
TEST_F(Heartbeat, LayerMaskReadOnceFromEnvironment) {
  struct Case {
    const char* text;
    uint8_t mask;
  };
  const Case cases[] = {{"0x1E", 0x1E}, {"017", 0x0F}, {"31", 0x1F}, {"0x1FF", 0xFF}, {"", 0xFF}, {"z", 0xFF}};
  uint32_t pixel;
  for (const Case& c : cases) {
    ppu_diag_rearm();
    setenv("QUORIX_LAYER_MASK", c.text, 1);
    ppu_set_output(p, &pixel, 1024, 1);
    EXPECT_EQ(ppu_layer_mask, c.mask) << c.text;
    setenv("QUORIX_LAYER_MASK", "0", 1);
    ppu_set_output(p, &pixel, 1024, 1);  // not read again
    EXPECT_EQ(ppu_layer_mask, c.mask) << c.text;
  }
  unsetenv("QUORIX_LAYER_MASK");
}

}  // namespace
