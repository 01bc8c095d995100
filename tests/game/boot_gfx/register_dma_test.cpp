// Register initialisation from the cartridge's register-pair tables and the
// DMA services: the exact register writes, and what the transfers leave in
// VRAM, CGRAM and OAM on the machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dma.h"
#include "core/io.h"
#include "game/wram.h"
#include "video_machine.h"

namespace {

using video_test::io_writes;
using video_test::Lcg;
using video_test::same_video_memories;
using video_test::wram16;
using video_test::wram8;

constexpr uint32_t cpu_init_pc = 0xC30CB4;
constexpr uint32_t ppu_init_pc = 0xC30CCF;
// Address the planted table of (offset, value) pairs for the $42xx registers is read from.
constexpr uint32_t cpu_table = 0xC309ED;
// Address the planted table of (offset, value) pairs for the $21xx registers is read from.
constexpr uint32_t ppu_table = 0xC30970;
constexpr uint32_t transfer_oam_pc = 0xC30C84;
constexpr uint32_t dma_reset_pc = 0xC40BB6;
constexpr uint32_t start_dma_pc = 0xC40B58;
constexpr uint32_t tilemaps_pc = 0xC40486;
constexpr uint32_t palettes_pc = 0xC624AF;

class RegisterDma : public ::testing::Test {
 protected:
  GameMachine gm;
};

// ---- register tables ----

struct TableCase {
  const char* name;
  uint32_t init_pc;
  uint32_t table;
  uint16_t base;                 // register of offset 0
  std::vector<uint8_t> bytes;    // the table, terminator included
  uint16_t x_after;
  uint16_t y_after;              // entry Y is $1234
  uint64_t cycles;
};

class RegisterTable : public RegisterDma, public ::testing::WithParamInterface<TableCase> {};

// Each pair's value goes to base + offset, in table order, until an offset byte of $FF.
TEST_P(RegisterTable, WritesEachPairInTableOrder) {
  const TableCase& t = GetParam();
  gm.plant(t.table, t.bytes);
  GameCall call = game_call(t.init_pc, 0, 0);
  call.a = 0x5555;
  call.x = 0x7777;
  call.y = 0x1234;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  std::vector<BusWrite> expected;
  // The expected writes stop at the $FF offset; bytes after it, such as CpuEmpty's trailing $00,
  // are never read.
  for (size_t i = 0; t.bytes[i] != 0xFF; i += 2)
    expected.push_back(BusWrite{static_cast<uint32_t>(t.base + t.bytes[i]), t.bytes[i + 1]});
  EXPECT_EQ(run.writes, expected);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Xf, 0);
  // A's low byte holds the $FF terminator it last loaded; its high byte keeps the $55 it had on
  // entry.
  EXPECT_EQ(run.cpu.A, 0x55FF);
  // X ends at the terminator's index, 2 per pair. Y ends as the last offset written, or as entry
  // Y's low byte ($34) when the table is empty.
  EXPECT_EQ(run.cpu.X, t.x_after);
  EXPECT_EQ(run.cpu.Y, t.y_after);
  // Every case costs 24 cycles plus 28 per pair: 24 + 2 × 28 = 80 for two pairs.
  EXPECT_EQ(run.cycles, t.cycles);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RegisterTable,
    ::testing::Values(
        // 5 + 2 x (9 + 19) + 9 + 1 (taken) + 9
        TableCase{"PpuTwoPairs", ppu_init_pc, ppu_table, 0x2100, {0x00, 0x8F, 0x05, 0x09, 0xFF}, 4, 5, 80},
        // An empty table writes nothing; Y keeps its low byte only.
        TableCase{"PpuEmpty", ppu_init_pc, ppu_table, 0x2100, {0xFF}, 0, 0x0034, 24},
        TableCase{"CpuEmpty", cpu_init_pc, cpu_table, 0x4200, {0xFF, 0x00}, 0, 0x0034, 24},
        TableCase{"CpuInterruptAndIo", cpu_init_pc, cpu_table, 0x4200,
                  {0x00, 0x81, 0x07, 0x10, 0x09, 0x20, 0x0A, 0x00, 0x01, 0xFF, 0xFF}, 10, 1, 24 + 5 * 28},
        TableCase{"PpuRepeatedRegister", ppu_init_pc, ppu_table, 0x2100,
                  {0x11, 0x34, 0x11, 0x01, 0x2C, 0x13, 0x2D, 0x00, 0xFF}, 8, 0x2D, 24 + 4 * 28}),
    [](const ::testing::TestParamInfo<TableCase>& p) { return std::string(p.param.name); });

TEST_F(RegisterDma, PpuTableReachesTheRegisters) {
  // $2112 gets $34 and then $01; it takes two writes, low byte first, so BG3's vertical offset
  // becomes $0134.
  gm.plant(ppu_table, {0x00, 0x8F, 0x05, 0x09, 0x2C, 0x13, 0x12, 0x34, 0x12, 0x01, 0xFF});
  const GameRun run = gm.run_body(game_call(ppu_init_pc, 0, 0));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(snes->ppu->INIDISP, 0x8F);
  EXPECT_EQ(snes->ppu->BGMODE, 0x09);
  EXPECT_EQ(snes->ppu->TM, 0x13);
  EXPECT_EQ(snes->ppu->BGVOFS[2], 0x0134);
}

TEST_F(RegisterDma, LongestTableOf127Pairs) {
  Lcg rng(7);
  std::vector<uint8_t> table;
  for (int i = 0; i < 127; ++i) {
    // The offsets $2E and $2F keep every random pair on a harmless register.
    table.push_back(static_cast<uint8_t>(0x2E + (rng.byte() & 1)));  // TMW, TSW
    table.push_back(rng.byte());
  }
  table.push_back(0xFF);
  gm.plant(ppu_table, table);
  const GameCall call = game_call(ppu_init_pc, 0, 0);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_EQ(run.writes.size(), 127u);
  for (size_t i = 0; i < 127; ++i) {
    EXPECT_EQ(run.writes[i].a24, 0x2100u + table[2 * i]) << i;
    EXPECT_EQ(run.writes[i].value, table[2 * i + 1]) << i;
  }
  // 127 pairs put the terminator at index 2 × 127 = 254, the last even value the 8-bit index
  // reaches.
  EXPECT_EQ(run.cpu.X, 254);
  EXPECT_TRUE(gm.differential(call));
}

TEST_F(RegisterDma, RegisterStoresGoThroughTheDataBank) {
  // With DB = $7E the "registers" are work RAM: nothing reaches the PPU.
  gm.plant(ppu_table, {0x05, 0x09, 0x2C, 0x13, 0xFF});
  GameCall call = game_call(ppu_init_pc, 0, 0);
  // With DB set to $7E the pair stores address bank $7E.
  call.db = 0x7E;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(run.writes.empty());
  // The $2105 and $212C stores landed in work RAM at $7E:2105 and $7E:212C.
  EXPECT_EQ(wram8(run, 0x7E2105), 0x09);
  EXPECT_EQ(wram8(run, 0x7E212C), 0x13);
  EXPECT_EQ(snes->ppu->BGMODE, 0);
  EXPECT_TRUE(gm.differential(call));
}

TEST_F(RegisterDma, TableWithoutTerminatorNeverEnds) {
  // 128 pairs and no $FF: the 8-bit index wraps and the table starts over.
  // A bounded run: still looping, the pairs applied again from the first.
  std::vector<uint8_t> table;
  for (int i = 0; i < 128; ++i) {
    table.push_back(0x2E);
    table.push_back(static_cast<uint8_t>(i));
  }
  gm.plant(ppu_table, table);
  const GameRun run = gm.run_body_bounded(game_call(ppu_init_pc, 0, 0), 300 * 28 * 8);
  EXPECT_FALSE(run.ok);
  // The bounded run stops at a yield inside the loop; either of these two addresses is accepted as
  // its resume point.
  EXPECT_TRUE(run.yielded);
  EXPECT_TRUE(run.resume_pc == 0xC30CD3 || run.resume_pc == 0xC30CDB) << std::hex << run.resume_pc;
  // More than 200 writes exceed the 128 pairs, so the index wrapped. Each value i % 128 shows the
  // pairs applied again from the first.
  ASSERT_GT(run.writes.size(), 200u);
  for (size_t i = 0; i < run.writes.size(); ++i) EXPECT_EQ(run.writes[i].value, i % 128) << i;
}

// ---- DMA services ----

TEST_F(RegisterDma, TransferOamSendsTheSpriteImage) {
  GameCall call = game_call(transfer_oam_pc, 1, 0);
  call.a = 0x1234;
  call.x = 0x4321;
  Lcg rng(11);
  // $220 bytes: 512 for the main OAM table and 32 for the high table.
  for (uint32_t i = 0; i < 0x220; ++i) call.wram.w8(wram::oam_buffer + i, rng.byte());
  call.wram.w8(wram::oam_buffer + 0x220, 0xEE);  // past the image: not sent
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // OAMADDL is set to 0, and channel 6 sends bytes to $2104 from source $7F:0000 (low, high,
  // bank), $0220 bytes long. $40 in $420B starts channel 6 only.
  EXPECT_EQ(run.writes, io_writes({{0x2102, 0x00}, {0x4360, 0x00}, {0x4362, 0x00}, {0x4363, 0x00},
                                   {0x4364, 0x7F}, {0x4361, 0x04}, {0x4365, 0x20}, {0x4366, 0x02},
                                   {0x420B, 0x40}}));
  const Ppu* p = snes->ppu;
  for (uint32_t i = 0; i < 256; ++i)
    EXPECT_EQ(p->oam[i], call.wram.r16(wram::oam_buffer + 2 * i)) << "OAM word " << i;
  for (uint32_t i = 0; i < 32; ++i)
    EXPECT_EQ(p->oam_high[i], call.wram.r8(wram::oam_buffer + 0x200 + i)) << "high table " << i;
  EXPECT_EQ(run.cpu.M, 1);
  // A's high byte keeps its entry $12; its low byte is the last value written, the $420B start
  // mask $40.
  EXPECT_EQ(run.cpu.A, 0x1240);
  EXPECT_EQ(run.cpu.X, 0x4321);
  EXPECT_EQ(run.cycles, 63u);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  EXPECT_TRUE(same_video_memories(gm, call));
}

TEST_F(RegisterDma, TransferOamLeavesTheHighAddressByte) {
  // OAMADDH selects the high table beforehand; only OAMADDL is written.
  GameCall call = game_call(transfer_oam_pc, 1, 0);
  Lcg rng(12);
  for (uint32_t i = 0; i < 0x220; ++i) call.wram.w8(wram::oam_buffer + i, rng.byte());
  // The hook writes OAMADDH before the routine runs, and the routine's writes must not touch it.
  call.machine = [](Snes*) { io_write(0x2103, 0x01); };
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (const BusWrite& w : run.writes) EXPECT_NE(w.a24, 0x2103u);
  EXPECT_EQ(snes->ppu->OAMADDH, 0x01);
  EXPECT_TRUE(same_video_memories(gm, call));
}

TEST_F(RegisterDma, DmaResetClearsAllOfVram) {
  GameCall call = game_call(dma_reset_pc, 0, 0);
  call.a = 0xBEEF;
  call.x = 0x2222;
  call.wram.w16(wram::arg_words, 0x1234);
  // VRAM is filled with $AAAA first, so any word the clear misses shows up as nonzero.
  call.machine = [](Snes* s) {
    for (uint16_t& w : s->ppu->vram) w = 0xAAAA;
  };
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // The clear stores zero to the first argument word ($00:0040) and DMAs it from that fixed source
  // ($4340 = $09) to $2118/$2119. A size of $0000 means 65536 bytes, all 32768 VRAM words.
  EXPECT_EQ(run.writes, io_writes({{0x2116, 0x00}, {0x2117, 0x00}, {0x2115, 0x80}, {0x4340, 0x09},
                                   {0x4341, 0x18}, {0x4342, 0x40}, {0x4343, 0x00}, {0x4344, 0x00},
                                   {0x4345, 0x00}, {0x4346, 0x00}, {0x420B, 0x10}}));
  uint32_t nonzero = 0;
  for (uint16_t w : snes->ppu->vram) nonzero += w != 0;
  EXPECT_EQ(nonzero, 0u);
  EXPECT_EQ(wram16(run, wram::arg_words), 0);
  // The channel's parameter byte remains readable afterwards.
  EXPECT_EQ(dma_read_register(snes->dma, 0x4340), 0x09);
  EXPECT_EQ(run.cpu.A, 0x0010);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.X, 0x2222);
  // The whole reset runs as one block of 82 cycles.
  EXPECT_EQ(run.cycles, 82u);
  ASSERT_EQ(run.blocks.size(), 1u);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// What start_dma's caller writes first: VMADD, the byte count, the source.
void prepare_channel4(uint16_t vmadd, uint16_t size, uint32_t source) {
  // Called from the machine hook before the routine runs, so these writes are not part of
  // run.writes.
  io_write(0x2116, static_cast<uint8_t>(vmadd));
  io_write(0x2117, static_cast<uint8_t>(vmadd >> 8));
  io_write(0x4345, static_cast<uint8_t>(size));
  io_write(0x4346, static_cast<uint8_t>(size >> 8));
  io_write(0x4342, static_cast<uint8_t>(source));
  io_write(0x4343, static_cast<uint8_t>(source >> 8));
  io_write(0x4344, static_cast<uint8_t>(source >> 16));
}

TEST_F(RegisterDma, StartDmaSendsWhatTheCallerPrepared) {
  GameCall call = game_call(start_dma_pc, 1, 0);
  call.a = 0x9999;
  Lcg rng(13);
  for (uint32_t i = 0; i < 0x100; ++i) call.wram.w8(0x7E2000 + i, rng.byte());
  call.machine = [](Snes*) { prepare_channel4(0x1000, 0x0100, 0x7E2000); };
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // start_dma writes only the transfer mode and the start, and relies on the registers prepared
  // beforehand.
  EXPECT_EQ(run.writes, io_writes({{0x2115, 0x80}, {0x4340, 0x01}, {0x4341, 0x18}, {0x420B, 0x10}}));
  // $0100 bytes fill the $80 words from VRAM $1000, and the word after the run stays zero.
  for (uint32_t i = 0; i < 0x80; ++i)
    EXPECT_EQ(snes->ppu->vram[0x1000 + i], call.wram.r16(0x7E2000 + 2 * i)) << "VRAM word " << i;
  EXPECT_EQ(snes->ppu->vram[0x1080], 0);
  // A's high byte keeps its entry $99; its low byte is the $10 start mask of channel 4.
  EXPECT_EQ(run.cpu.A, 0x9910);
  EXPECT_EQ(run.cycles, 33u);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(same_video_memories(gm, call));
}

TEST_F(RegisterDma, StartDmaWithSizeZeroMoves65536Bytes) {
  GameCall call = game_call(start_dma_pc, 1, 0);
  Lcg rng(14);
  // Zero in the size registers transfers 65536 bytes, enough to rewrite every VRAM word from bank
  // $7F.
  for (uint32_t i = 0; i < 0x10000; ++i) call.wram.w8(0x7F0000 + i, rng.byte());
  call.machine = [](Snes*) { prepare_channel4(0x0000, 0x0000, 0x7F0000); };
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t i = 0; i < 0x8000; ++i)
    ASSERT_EQ(snes->ppu->vram[i], call.wram.r16(0x7F0000 + 2 * i)) << "VRAM word " << i;
}

struct TilemapsCase {
  const char* name;
  uint8_t scene;
  uint8_t vmain;
};

class Tilemaps : public RegisterDma, public ::testing::WithParamInterface<TilemapsCase> {};

TEST_P(Tilemaps, SendBothImagesUnlessInScene30) {
  const TilemapsCase& t = GetParam();
  GameCall call = game_call(tilemaps_pc, 1, 0);
  call.wram.w8(wram::current_scene, t.scene);
  Lcg rng(15);
  // The transfers read $322 bytes from $00:04F4 and $100 from $00:0816. $04F4 + $322 = $0816, so
  // this fill covers both images.
  for (uint32_t i = 0; i < 0x322 + 0x100; ++i) call.wram.w8(wram::bg1_tilemap_buffer + i, rng.byte());
  const uint8_t vmain = t.vmain;
  // The routine never writes VMAIN; the hook supplies it.
  call.machine = [vmain](Snes*) { io_write(0x2115, vmain); };
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  if (t.scene == 0x30) {
    EXPECT_TRUE(run.writes.empty());
    // In scene $30 the routine returns early without any register writes.
    EXPECT_EQ(run.cycles, 11u + 1u + 6u);
  } else {
    EXPECT_EQ(run.writes,
              io_writes({{0x4350, 0x01}, {0x4360, 0x01}, {0x4351, 0x18}, {0x4361, 0x18},
                         {0x2116, 0x00}, {0x2117, 0x50}, {0x4355, 0x22}, {0x4356, 0x03},
                         {0x4352, 0xF4}, {0x4353, 0x04}, {0x4354, 0x00}, {0x420B, 0x20},
                         {0x2116, 0x00}, {0x2117, 0x58}, {0x4365, 0x00}, {0x4366, 0x01},
                         {0x4362, 0x16}, {0x4363, 0x08}, {0x4364, 0x00}, {0x420B, 0x40}}));
    EXPECT_EQ(run.cycles, 11u + 104u + 6u);
    // Word contents are compared only for VMAIN $80; with $00 the address steps after the low
    // byte, so the words do not land one per address.
    if (t.vmain == 0x80) {
      // $322 bytes are 401 words at $5000, and $100 bytes are 128 words at $5800.
      for (uint32_t i = 0; i < 401; ++i)
        EXPECT_EQ(snes->ppu->vram[0x5000 + i], call.wram.r16(wram::bg1_tilemap_buffer + 2 * i)) << i;
      for (uint32_t i = 0; i < 128; ++i)
        EXPECT_EQ(snes->ppu->vram[0x5800 + i], call.wram.r16(wram::bg3_tilemap_buffer + 2 * i)) << i;
    }
  }
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  EXPECT_TRUE(same_video_memories(gm, call));
}

INSTANTIATE_TEST_SUITE_P(Scenes, Tilemaps,
                         ::testing::Values(TilemapsCase{"Scene30", 0x30, 0x80},
                                           TilemapsCase{"Scene31", 0x31, 0x80},
                                           TilemapsCase{"Scene00StepAfterLowByte", 0x00, 0x00}),
                         [](const ::testing::TestParamInfo<TilemapsCase>& p) { return std::string(p.param.name); });

TEST_F(RegisterDma, TransferPalettesFillsColourMemory) {
  GameCall call = game_call(palettes_pc, 0, 0);
  call.a = 0x4444;
  Lcg rng(16);
  for (uint32_t i = 0; i < 0x200; ++i) call.wram.w8(wram::palette_buffer + i, rng.byte());
  call.machine = [](Snes*) { io_write(0x2121, 0x40); };  // CGADD elsewhere beforehand
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // CGADD is reset to 0, and channel 5 sends $0200 bytes from $7F:0400 to $2122 one register at a
  // time. $20 starts channel 5 only.
  EXPECT_EQ(run.writes, io_writes({{0x2121, 0x00}, {0x4350, 0x00}, {0x4351, 0x22}, {0x4352, 0x00},
                                   {0x4353, 0x04}, {0x4354, 0x7F}, {0x4355, 0x00}, {0x4356, 0x02},
                                   {0x420B, 0x20}}));
  // 512 bytes fill all 256 colours.
  for (uint32_t i = 0; i < 256; ++i)
    EXPECT_EQ(snes->ppu->cgram[i], call.wram.r16(wram::palette_buffer + 2 * i)) << "colour " << i;
  EXPECT_EQ(run.cpu.M, 1);
  // A's high byte keeps its entry $44; its low byte is the $20 start mask.
  EXPECT_EQ(run.cpu.A, 0x4420);
  EXPECT_EQ(run.cycles, 63u);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  EXPECT_TRUE(same_video_memories(gm, call));
}

}  // namespace
