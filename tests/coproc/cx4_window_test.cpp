// The Cx4 as the S-CPU sees it: the $6000-$7FFF window and its mirrors, the
// register map, execution starts, the interrupt line, reset, a null record,
// and the interrupt vectors it supplies through the bus while busy.
#include <gtest/gtest.h>

#include <cstring>

#include "core/snes_test_machine.h"
#include "cx4_chip_fixture.h"

namespace {

// Gives these tests their own suite name while reusing the Cx4Chip fixture unchanged; the tests
// below use cx4, reg, set_reg and rom_ through it.
class Cx4Window : public Cx4Chip {};

TEST_F(Cx4Window, DataRamAndRegistersAreMirrored) {
  set_reg(0x6000, 0x11);
  EXPECT_EQ(reg(0x7000), 0x11);
  EXPECT_EQ(cx4->data_ram[0], 0x11);
  set_reg(0x7BFF, 0x22);
  EXPECT_EQ(reg(0x6BFF), 0x22);
  // $7BFF and $6BFF reach the same last data RAM byte: the RAM runs from $000 to $BFF, 3072 bytes,
  // and is seen at $6000-$6BFF and again at $7000-$7BFF.
  EXPECT_EQ(cx4_ram_pointer(cx4, 0x6BFF), &cx4->data_ram[0xBFF]);
  EXPECT_EQ(cx4_ram_pointer(cx4, 0x7000), &cx4->data_ram[0]);
  // cx4_ram_pointer gives a pointer only into data RAM; the gap after $6BFF, the register block at
  // $7F40 and addresses outside $6000-$7FFF all give nullptr.
  EXPECT_EQ(cx4_ram_pointer(cx4, 0x6C00), nullptr);
  EXPECT_EQ(cx4_ram_pointer(cx4, 0x7F40), nullptr);
  EXPECT_EQ(cx4_ram_pointer(cx4, 0x5FFF), nullptr);
  EXPECT_EQ(cx4_ram_pointer(cx4, 0x8000), nullptr);

  set_reg(0x6F40, 0x5A);  // bits 0-7 of dma_source
  EXPECT_EQ(cx4->dma_source, 0x5Au);
  EXPECT_EQ(reg(0x7F40), 0x5A);
  // Each general register takes three bytes from $7F80, low byte first, so gpr[1] sits at
  // $7F83-$7F85 and $7F85 reads its top byte $AB; the same byte shows at $7FC5 and at the $6F85
  // mirror.
  cx4->gpr[1] = 0xABCDEF;
  EXPECT_EQ(reg(0x7F85), 0xAB);
  EXPECT_EQ(reg(0x7FC5), 0xAB);
  EXPECT_EQ(reg(0x6F85), 0xAB);

  // Outside the window nothing is read or written.
  cx4_write(cx4, 0x5FFF, 1);
  // Writes outside $6000-$7FFF are ignored, and reads there give 0, with no effect on the chip.
  cx4_write(cx4, 0x8000, 1);
  EXPECT_EQ(cx4_read(cx4, 0x8000), 0);
  EXPECT_EQ(cx4_read(cx4, 0x5FFF), 0);
}

// Each case writes one byte and reads it back; where read differs from written, the register keeps
// fewer bits, e.g. $FF at $7F4C reads $03 and $FF at $7F52 reads only bit 0. Addresses outside the
// register map, such as $7F30, $7FB0 and $7FF0, read 0.
TEST_F(Cx4Window, RegistersReadBackWhatWasWritten) {
  struct Case {
    uint16_t addr;
    uint8_t written;
    uint8_t read;
  };
  const Case cases[] = {
      {0x7F40, 0x12, 0x12}, {0x7F41, 0x34, 0x34}, {0x7F42, 0x56, 0x56}, {0x7F43, 0x78, 0x78},
      {0x7F44, 0x9A, 0x9A}, {0x7F45, 0xBC, 0xBC}, {0x7F46, 0xDE, 0xDE}, {0x7F49, 0x01, 0x01},
      {0x7F4A, 0x80, 0x80}, {0x7F4B, 0xC0, 0xC0}, {0x7F4C, 0xFF, 0x03}, {0x7F4C, 0xFE, 0x02},
      {0x7F4D, 0xFF, 0xFF}, {0x7F4E, 0xFF, 0x7F},  // cache_pb keeps 15 bits
      {0x7F50, 0xFF, 0x77}, {0x7F50, 0x25, 0x25}, {0x7F51, 0xFE, 0x00}, {0x7F52, 0xFE, 0x00},
      {0x7F52, 0x03, 0x01}, {0x7F60, 0xA0, 0xA0}, {0x7F7F, 0xBF, 0xBF}, {0x7F80, 0x01, 0x01},
      {0x7FAF, 0x02, 0x02}, {0x7FC0, 0x03, 0x03}, {0x7FEF, 0x04, 0x04}, {0x7FB0, 0x55, 0x00},
      {0x7FF0, 0x55, 0x00}, {0x7F30, 0x55, 0x00}, {0x7C00, 0x55, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    set_reg(c.addr, c.written);
    EXPECT_EQ(reg(c.addr), c.read);
  }
  // Multi-byte fields collect their bytes low byte first: $12, $34, $56 at $7F40-$7F42 make
  // dma_source $563412, and $78, $9A at $7F43-$7F44 make dma_length $9A78.
  EXPECT_EQ(cx4->dma_source, 0x563412u);
  EXPECT_EQ(cx4->dma_length, 0x9A78);
  // $01, $80, $C0 at $7F49-$7F4B give $C08001; cache_pb is $7FFF because $FF at $7F4E keeps only 7
  // bits.
  EXPECT_EQ(cx4->cache_base, 0xC08001u);
  EXPECT_EQ(cx4->cache_pb, 0x7FFF);
  // The last write to $7F50 was $25: the high nibble gives wait_rom 2 and the low nibble gives
  // wait_ram 5. The earlier $FF reading back $77 shows that each nibble keeps three bits.
  EXPECT_EQ(cx4->wait_rom, 2);
  EXPECT_EQ(cx4->wait_ram, 5);
  EXPECT_EQ(cx4->vector[0], 0xA0);
  EXPECT_EQ(cx4->vector[31], 0xBF);
  // $7FC0-$7FEF is the second view of the same 16 registers.
  EXPECT_EQ(cx4->gpr[0], 0x000003u);
  // $04 went to $7FEF, which is $7FC0 + 45 + 2, the top byte of gpr[15], so the register holds
  // $040000.
  EXPECT_EQ(cx4->gpr[15], 0x040000u);
  // Bytes written through the $7FC0 view read back at $7F80, and the reverse also holds.
  EXPECT_EQ(reg(0x7F80), 0x03);
  EXPECT_EQ(reg(0x7FAF), 0x04);
}

// Every register from $7F53 to $7F5F except $7F58 and $7F5A reads the same status byte. With the
// chip running and flag_i set, that byte is $43; cache_enable adds bit 7.
TEST_F(Cx4Window, StatusAndSuspension) {
  // Halted and idle: nothing set.
  EXPECT_EQ(reg(0x7F5E), 0x00);
  set_reg(0x7F55, 0);  // suspend until resumed
  EXPECT_EQ(cx4->suspend_enable, 1);
  EXPECT_EQ(cx4->suspend_duration, 0);
  cx4->flag_i = 1;
  cx4->halt = 0;
  for (uint16_t r = 0x7F53; r <= 0x7F5F; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(reg(r), (r == 0x7F58 || r == 0x7F5A) ? 0x00 : 0x43);
  }
  cx4->cache_enable = 1;
  EXPECT_EQ(reg(0x7F53), 0xC3);

  // $7F56 to $7F5C each set a suspend whose duration is 32 times the offset from $7F55, e.g.
  // $7F58, offset 3, gives 96. The earlier write to $7F55 gave 0, meaning the chip stays suspended
  // until it is resumed.
  const uint8_t durations[] = {32, 64, 96, 128, 160, 192, 224};
  for (int i = 0; i < 7; ++i) {
    cx4->suspend_enable = 0;
    set_reg(static_cast<uint16_t>(0x7F56 + i), 0);
    EXPECT_EQ(cx4->suspend_enable, 1) << i;
    EXPECT_EQ(cx4->suspend_duration, durations[i]) << i;
  }
  // Resuming clears suspend_enable only; the last duration, 224 from $7F5C, stays stored.
  set_reg(0x7F5D, 0);  // resume
  EXPECT_EQ(cx4->suspend_enable, 0);
  EXPECT_EQ(cx4->suspend_duration, 224);
  set_reg(0x7F54, 0xFF);  // no effect
  set_reg(0x7F5F, 0xFF);
  EXPECT_EQ(cx4->halt, 0);
  EXPECT_EQ(cx4->suspend_enable, 0);
}

TEST_F(Cx4Window, StartsAreAcceptedOnlyWhileHalted) {
  // Starting the counter at 4097 shows that the record made for this start carries the counter's
  // value from before the start, and that the record lands in start_ring[1].
  cx4->start_count = 4097;
  set_reg(0x7F4D, 0x34);
  set_reg(0x7F4E, 0x12);
  // cache_base is set before the start so that the start record can copy it.
  set_reg24(0x7F49, 0x018000);
  set_reg(0x7F4F, 0x56);
  EXPECT_EQ(cx4->halt, 0);
  EXPECT_EQ(cx4->pb, 0x1234);
  EXPECT_EQ(cx4->pc, 0x56);
  EXPECT_EQ(cx4->start_count, 4098u);
  const Cx4StartRecord& rec = cx4->start_ring[1];
  EXPECT_EQ(rec.sequence, 4097u);
  EXPECT_EQ(rec.pb, 0x1234);
  EXPECT_EQ(rec.pc, 0x56);
  EXPECT_EQ(rec.cache_base, 0x018000u);
  EXPECT_EQ(reg(0x7F53) & 0x40, 0x40);  // running

  // While it runs, $7F4F, $7F48 and $7F47 only store their values.
  set_reg(0x7F4F, 0x99);
  // While running, the write only sets cache_pc; pc and start_count keep their values.
  EXPECT_EQ(cx4->cache_pc, 0x99);
  EXPECT_EQ(cx4->pc, 0x56);
  EXPECT_EQ(cx4->start_count, 4098u);
  set_reg(0x7F48, 1);
  EXPECT_EQ(cx4->cache_page, 1);
  EXPECT_EQ(cx4->cache_enable, 0);
  set_reg(0x7F47, 0x40);
  EXPECT_EQ(cx4->dma_target, 0x400000u);
  EXPECT_EQ(cx4->dma_enable, 0);

  // $7F53 stops it; then the same writes are requests.
  set_reg(0x7F53, 0);
  // After the write to $7F53 the chip is halted, so the same $7F48 and $7F47 writes now set the
  // enable flags and leave the chip busy with a request.
  EXPECT_EQ(cx4->halt, 1);
  set_reg(0x7F48, 0);
  EXPECT_EQ(cx4->cache_enable, 1);
  set_reg(0x7F47, 0x00);
  EXPECT_EQ(cx4->dma_enable, 1);
  EXPECT_TRUE(cx4_busy(cx4));
}

// hg51b_halt, called with halt cleared, both sets the status flag (bit 1 of $7F53) and raises the
// line. The line is lowered only by setting bit 0 of $7F51 or by a reset; clearing the flag
// through $7F5E does not lower it.
TEST_F(Cx4Window, InterruptLineFallsOnlyByDisableOrReset) {
  cx4->halt = 0;
  hg51b_halt(cx4);
  EXPECT_EQ(reg(0x7F53) & 0x02, 0x02);
  EXPECT_EQ(cx4_irq_line(cx4), 1);
  set_reg(0x7F5E, 0);  // clears the flag, keeps the line
  EXPECT_EQ(reg(0x7F53) & 0x02, 0x00);
  EXPECT_EQ(cx4_irq_line(cx4), 1);
  set_reg(0x7F51, 0);  // bit 0 clear: the line stays
  EXPECT_EQ(cx4_irq_line(cx4), 1);
  set_reg(0x7F51, 1);
  EXPECT_EQ(cx4_irq_line(cx4), 0);
  EXPECT_EQ(reg(0x7F51), 1);
  cx4->halt = 0;
  // While bit 0 of $7F51 is set, a halt sets neither flag_i nor the line.
  hg51b_halt(cx4);  // disabled: no interrupt
  EXPECT_EQ(cx4_irq_line(cx4), 0);
  EXPECT_EQ(cx4->flag_i, 0);
  set_reg(0x7F51, 0);
  cx4->halt = 0;
  hg51b_halt(cx4);
  EXPECT_EQ(cx4_irq_line(cx4), 1);
  // Reset lowers the line even though interrupts are enabled again and the line is high.
  cx4_reset(cx4);
  EXPECT_EQ(cx4_irq_line(cx4), 0);
}

TEST_F(Cx4Window, ResetKeepsTheDataRomAndTheRecords) {
  // Every field is set to a nonzero value first, so a zero after the reset shows that the reset
  // cleared it.
  std::memset(cx4->program_cache, 0xAB, sizeof cx4->program_cache);
  std::memset(cx4->data_ram, 0xCD, sizeof cx4->data_ram);
  cx4->a = 5;
  cx4->gpr[3] = 6;
  cx4->stack[7] = 7;
  cx4->bus_enable = 1;
  cx4->bus_pending = 3;
  cx4->lock = 1;
  cx4->halt = 0;
  cx4->vector[4] = 9;
  cx4->cache_address[1] = 0x8000;
  cx4->pending_cycles = -50;
  cx4->clock_remainder = 77;
  cx4->last_master = 1000;
  cx4->start_count = 3;
  cx4->instructions = 44;
  cx4->rdrom_count = 2;
  cx4_reset(cx4);
  EXPECT_EQ(cx4->program_cache[1][255], 0);
  EXPECT_EQ(cx4->data_ram[3071], 0);
  EXPECT_EQ(cx4->a | cx4->gpr[3] | cx4->stack[7] | cx4->cache_address[1], 0u);
  EXPECT_EQ(cx4->bus_enable | cx4->bus_pending | cx4->lock | cx4->vector[4], 0);
  EXPECT_EQ(cx4->halt, 1);
  EXPECT_EQ(cx4->rom_config, 1);
  EXPECT_EQ(cx4->wait_rom, 3);
  EXPECT_EQ(cx4->wait_ram, 3);
  EXPECT_EQ(cx4->pending_cycles, 0);
  EXPECT_EQ(cx4->clock_remainder, 0u);
  EXPECT_EQ(cx4->last_master, 0u);
  // The data ROM stays filled and marked ready across the reset, and the cartridge ROM pointer and
  // SRAM size also stay as they were.
  EXPECT_EQ(cx4->data_rom[1], 0x800000u);
  EXPECT_EQ(cx4->data_rom_ready, 1u);
  EXPECT_EQ(cx4->rom_data, rom_.data());
  EXPECT_EQ(cx4->sram_size, kSramSize);
  // The counters start_count, instructions and rdrom_count keep their values across the reset
  // instead of being cleared.
  EXPECT_EQ(cx4->start_count, 3u);
  EXPECT_EQ(cx4->instructions, 44u);
  EXPECT_EQ(cx4->rdrom_count, 2u);
}

// Each entry point accepts a null record without effect and returns 0, false or nullptr; the
// firmware and data ROM helpers are included.
TEST(Cx4Null, NothingHappensWithoutARecord) {
  EXPECT_EQ(cx4_read(nullptr, 0x6000), 0);
  EXPECT_EQ(cx4_read(nullptr, 0x7F53), 0);
  cx4_write(nullptr, 0x7F4F, 0);
  cx4_sync(nullptr, 1000000);
  cx4_reset(nullptr);
  EXPECT_FALSE(cx4_busy(nullptr));
  EXPECT_EQ(cx4_irq_line(nullptr), 0);
  EXPECT_EQ(cx4_ram_pointer(nullptr, 0x6000), nullptr);
  EXPECT_EQ(cx4_read_vector(nullptr, 0xFFEA), 0);
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
  cx4_synthesize_data_rom(nullptr);
  EXPECT_EQ(cx4_verify_data_rom_file(nullptr, "cx4.rom"), 0);
}

// The bus sends $FFC0-$FFFF of banks $00/$80 to the chip while it is busy,
// so the interrupt vectors come from $7F60-$7F7F.
class Cx4Vectors : public SnesTestMachine {
 protected:
  void SetUp() override {
    SnesTestMachine::SetUp();
    rom_ = patterned_rom(0x80000);
    testing::internal::CaptureStderr();  // the data ROM's message
    load_cart(cart_type_cx4, rom_, 0);
    testing::internal::GetCapturedStderr();
    cx4 = machine_->cart->cx4;
    ASSERT_NE(cx4, nullptr);
    // Vector byte i is set to $E0 + i, which is the low byte of the address it answers at: $FFEA
    // reads vector[10], $EA.
    for (uint8_t i = 0; i < 32; ++i) bus_write8(&cpu, 0x00, static_cast<uint16_t>(0x7F60 + i), 0xE0 + i);
  }
  std::vector<uint8_t> rom_;
  Cx4State* cx4 = nullptr;
};

TEST_F(Cx4Vectors, BusReadsTheVectorsFromTheChipWhileBusy) {
  // While the chip is idle, $00:FFEA comes from the cartridge ROM at offset $7FEA.
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0xFFEA), rom_byte(0x7FEA));
  bus_write8(&cpu, 0x00, 0x7F48, 0);  // page load requested; no cycles pass
  ASSERT_TRUE(cx4_busy(cx4));
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0xFFEA), 0xEA);  // vector byte 10
  EXPECT_EQ(bus_read8(&cpu, 0x80, 0xFFFF), 0xFF);
  // $FFFC-$FFFD map to vector[28] and vector[29], $FC and $FD, which read together as $FDFC.
  EXPECT_EQ(bus_read16(&cpu, 0x00, 0xFFFC), 0xFDFC);
  // The redirected span $FFC0-$FFFF maps onto $7F40-$7F7F, so its first 32 bytes show the
  // registers below the vectors.
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0xFFC0), cx4->dma_source & 0xFF);  // register $7F40
  // $FFBF lies just below the redirected span, and bank $01 is not one of the two redirected banks
  // $00 and $80.
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0xFFBF), rom_byte(0x7FBF));
  EXPECT_EQ(bus_read8(&cpu, 0x01, 0xFFEA), rom_byte(0xFFEA));
  // cart_read gives the chip's byte too, so the redirection happens at the cartridge and not only
  // in the bus.
  EXPECT_EQ(cart_read(machine_->cart, 0x00, 0xFFEA), 0xEA);

  // Once cycles pass the page is loaded and the ROM shows again.
  cpu.block_start_clock += 10000;
  EXPECT_EQ(bus_read8(&cpu, 0x00, 0xFFEA), rom_byte(0x7FEA));
  EXPECT_FALSE(cx4_busy(cx4));
  EXPECT_EQ(bus_read16(&cpu, 0x80, 0xFFFC), rom_byte(0x7FFC) | (rom_byte(0x7FFD) << 8));
}

}  // namespace
