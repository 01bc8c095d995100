// The SA-1 as the S-CPU sees it: reset and restart through CCNT, its control
// registers and SFR, I-RAM and BW-RAM with their write protection, the ROM
// through the chip's banks, host pointers and the interrupt line.
#include <gtest/gtest.h>

#include <cstdint>

#include "sa1_test_chip.h"

namespace {

using Sa1Interface = Sa1Chip;

// The fixture's freshly created record is checked before any register write: MMC banks 0-3 map to
// themselves, BWPA is 15, and the SA-1's CPU starts in emulation mode with `user` pointing back at
// the record.
TEST_F(Sa1Interface, CreatedRecordIsHeldInResetWithItsResetValues) {
  EXPECT_EQ(sa1->ccnt_reset, 1);
  EXPECT_EQ(sa1->mmc_bank[0], 0);
  EXPECT_EQ(sa1->mmc_bank[1], 1);
  EXPECT_EQ(sa1->mmc_bank[2], 2);
  EXPECT_EQ(sa1->mmc_bank[3], 3);
  EXPECT_EQ(sa1->bwpa, 15);
  EXPECT_EQ(sa1->vbd_length, 16);
  EXPECT_EQ(sa1->last_data, 0xFF);
  EXPECT_EQ(sa1->clock, 0u);
  ASSERT_NE(sa1->cpu, nullptr);
  EXPECT_EQ(sa1->cpu->E, 1);
  EXPECT_EQ(sa1->cpu->brk_noop, 0);
  EXPECT_EQ(sa1->cpu->user, sa1);

  // Held in reset, time passes two master cycles a pass and nothing runs.
  sa1_run_until(sa1, 101);
  // Time advances two master cycles a pass from 0, so the pass that first reaches 101 ends at 102;
  // the target is overshot by one.
  EXPECT_EQ(sa1->clock, 102u);
  EXPECT_EQ(sa1->steps, 0u);
  EXPECT_EQ(sa1->timer_h, 102u);  // the timer runs while the chip idles
  sa1_run_until(sa1, 50);         // an earlier time returns at once
  EXPECT_EQ(sa1->clock, 102u);
}

// A program runs and SIWP, I-RAM, an MMC bank register and the IRQ flag are all changed; sa1_reset
// must undo each of these.
TEST_F(Sa1Interface, ResetReturnsToTheCreatedState) {
  plant_programs();
  start(entry(prog_multiply));
  run_to_stop();
  snes_write(0x2229, 0xFF);
  snes_write(0x3100, 0x42);
  // 0x85 sets bit 7 and bank 5, so bank register 1 becomes mapped; after reset it reads back as
  // unmapped bank 1.
  snes_write(0x2221, 0x85);
  sa1->sfr_irq = 1;

  sa1_reset(sa1);
  EXPECT_EQ(sa1->ccnt_reset, 1);
  EXPECT_EQ(sa1->iram[0x100], 0);
  EXPECT_EQ(sa1->iram[0], 0);
  EXPECT_EQ(sa1->siwp, 0);
  EXPECT_EQ(sa1->mmc_mapped[1], 0);
  EXPECT_EQ(sa1->mmc_bank[1], 1);
  EXPECT_EQ(sa1->sfr_irq, 0);
  EXPECT_EQ(sa1->clock, 0u);
  EXPECT_EQ(sa1->steps, 0u);
  EXPECT_EQ(sa1->last_data, 0xFF);
  EXPECT_EQ(sa1->cpu->stopped, 0);
  EXPECT_EQ(sa1->cpu->E, 1);
}

// In CCNT, bit 5 holds the SA-1 in reset and clearing it restarts at CRV. Bit 6 only pauses the
// chip, and clearing it resumes at the same PC.
TEST_F(Sa1Interface, CcntHoldsReleasesRestartsAndPauses) {
  plant_programs();
  const uint16_t crv = entry(prog_ciwp_restart);
  snes_write(0x2203, static_cast<uint8_t>(crv));
  snes_write(0x2204, static_cast<uint8_t>(crv >> 8));
  cpu_write(0x222A, 0xFF);  // enabled before the restart, cleared by it

  snes_write(0x2200, 0x20);  // reset stays set
  run(200);
  EXPECT_EQ(sa1->steps, 0u);

  snes_write(0x2200, 0x00);  // released: restart at CRV in bank 0
  EXPECT_EQ(sa1->ccnt_reset, 0);
  EXPECT_EQ(sa1->ciwp, 0);
  EXPECT_EQ(sa1->cpu->PC, crv);
  EXPECT_EQ(sa1->cpu->PB, 0);
  EXPECT_EQ(sa1->cpu->DB, 0);
  EXPECT_EQ(sa1->cpu->E, 1);
  run_to_stop();
  EXPECT_EQ(sa1->iram[0x000], 0x00);  // written before CIWP: dropped
  EXPECT_EQ(sa1->iram[0x001], 0x22);
  EXPECT_EQ(sa1->iram[0x002], 0x22);

  // Setting the reset bit halts it; clearing it restarts at CRV, out of STP.
  snes_write(0x2200, 0x20);
  // A snapshot of the step count shows that while reset is held, run advances no instructions.
  const uint64_t steps = sa1->steps;
  run(100);
  EXPECT_EQ(sa1->steps, steps);
  snes_write(0x2200, 0x00);
  EXPECT_EQ(sa1->cpu->PC, crv);
  EXPECT_EQ(sa1->cpu->stopped, 0);

  // The wait bit pauses without a restart; writing 0 again resumes in place.
  step();
  // PC is taken after one step. It must not move while bit 6 is set or when bit 6 is cleared; only
  // the next step moves it.
  const uint16_t pc = sa1->cpu->PC;
  snes_write(0x2200, 0x40);
  run(100);
  EXPECT_EQ(sa1->cpu->PC, pc);
  snes_write(0x2200, 0x00);
  EXPECT_EQ(sa1->cpu->PC, pc);
  step();
  EXPECT_NE(sa1->cpu->PC, pc);
}

// 0xB7 splits into bit 7 (IRQ), bit 5 (reset), bit 4 (NMI) and the low nibble (message 7).
TEST_F(Sa1Interface, CcntRaisesTheSa1FlagsAndCarriesTheMessage) {
  snes_write(0x2200, 0xB7);  // IRQ, reset, NMI, message 7
  EXPECT_EQ(sa1->cfr_irq, 1);
  EXPECT_EQ(sa1->cfr_nmi, 1);
  EXPECT_EQ(sa1->ccnt_irq, 1);
  EXPECT_EQ(sa1->ccnt_nmi, 1);
  EXPECT_EQ(sa1->ccnt_smeg, 7);
  // 0x97 is bit 7 (IRQ flag), bit 4 (NMI flag) and message 7. The reset bit does not appear in
  // CFR.
  EXPECT_EQ(cpu_read(0x2301), 0x97);  // CFR: IRQ, NMI, message

  snes_write(0x2200, 0x23);  // writing the bits 0 does not clear the flags
  EXPECT_EQ(sa1->cfr_irq, 1);
  EXPECT_EQ(sa1->cfr_nmi, 1);
  EXPECT_EQ(sa1->ccnt_irq, 0);
  // 0x93 shows both flags still set, with the message now 3 from the second write.
  EXPECT_EQ(cpu_read(0x2301), 0x93);

  // 0x90 has the same bits 7 and 4 as the two flags, so only the message 3 remains.
  cpu_write(0x220B, 0x90);  // CIC clears them
  EXPECT_EQ(cpu_read(0x2301), 0x03);
}

// From the cases, SFR packs bit 7 = IRQ flag, bit 6 = SIV select, bit 5 = conversion flag, bit 4 =
// SNV select and the low nibble = message. For example, 1,0,1,0,5 gives 0x80|0x20|5 = 0xA5.
TEST_F(Sa1Interface, SfrReadsTheFlagsVectorsAndMessage) {
  struct Case {
    uint8_t irq, siv, chdma, snv, cmeg;
    uint8_t sfr;
  };
  const Case cases[] = {
      {1, 0, 1, 0, 5, 0xA5},
      {0, 0, 0, 0, 0, 0x00},
      {1, 1, 1, 1, 15, 0xFF},
      {0, 1, 0, 1, 0, 0x50},
      {0, 0, 1, 0, 9, 0x29},
  };
  for (const Case& c : cases) {
    sa1->sfr_irq = c.irq;
    sa1->scnt_siv = c.siv;
    sa1->sfr_chdma = c.chdma;
    sa1->scnt_snv = c.snv;
    sa1->scnt_cmeg = c.cmeg;
    EXPECT_EQ(snes_read(0x2300), c.sfr) << int(c.sfr);
    // Bank $80 mirrors the register, and the value read becomes last_data.
    EXPECT_EQ(snes_read(0x802300), c.sfr);
    EXPECT_EQ(sa1->last_data, c.sfr);
  }
  // The other register addresses are write-only: open bus, no side effects.
  EXPECT_EQ(snes_read(0x2201, 0x3C), 0x3C);
  // $2301 returns CFR to the SA-1 side in the CCNT test, yet the S-CPU sees open bus here.
  EXPECT_EQ(snes_read(0x2301, 0x3C), 0x3C);
  EXPECT_EQ(snes_read(0x23FF, 0x3C), 0x3C);
}

// The line is high only while a flag is set and its SIE bit is enabled: bit 7 for the IRQ flag,
// bit 5 for the conversion flag. SIC clears a flag using the same bit positions. A null record
// gives false.
TEST_F(Sa1Interface, SieAndSicDriveTheInterruptLine) {
  EXPECT_FALSE(sa1_irq_line(nullptr));
  EXPECT_FALSE(sa1_irq_line(sa1));
  cpu_write(0x2209, 0x83);  // SCNT: IRQ to the S-CPU, message 3
  EXPECT_EQ(sa1->sfr_irq, 1);
  EXPECT_FALSE(sa1_irq_line(sa1));  // not enabled
  snes_write(0x2201, 0x80);
  EXPECT_TRUE(sa1_irq_line(sa1));
  snes_write(0x2202, 0x20);  // clears only the conversion flag
  EXPECT_TRUE(sa1_irq_line(sa1));
  snes_write(0x2202, 0x80);
  EXPECT_FALSE(sa1_irq_line(sa1));
  // The IRQ flag is gone, but message 3 from SCNT stays in the low nibble.
  EXPECT_EQ(snes_read(0x2300), 0x03);

  sa1->sfr_chdma = 1;
  EXPECT_FALSE(sa1_irq_line(sa1));
  snes_write(0x2201, 0x20);
  EXPECT_TRUE(sa1_irq_line(sa1));
  snes_write(0x2202, 0x20);
  EXPECT_FALSE(sa1_irq_line(sa1));
}

// Vectors are taken low byte first. An MMC register keeps bit 7 as "mapped" and its low 3 bits as
// the bank, so 0xFF gives mapped bank 7. BMAPS 0xE3 reads back as 3, BWPA 0xF4 as 4, and SIWP
// keeps the whole byte.
TEST_F(Sa1Interface, VectorAndBankRegistersTakeTheirBytes) {
  const struct {
    uint16_t addr;
    uint8_t value;
  } writes[] = {{0x2203, 0x34}, {0x2204, 0x12}, {0x2205, 0x78}, {0x2206, 0x56}, {0x2207, 0xBC},
                {0x2208, 0x9A}, {0x2220, 0x87}, {0x2221, 0x0D}, {0x2222, 0x82}, {0x2223, 0xFF},
                {0x2224, 0xE3}, {0x2228, 0xF4}, {0x2229, 0xA5}};
  for (const auto& w : writes) snes_write(w.addr, w.value);
  EXPECT_EQ(sa1->crv, 0x1234);
  EXPECT_EQ(sa1->cnv, 0x5678);
  EXPECT_EQ(sa1->civ, 0x9ABC);
  // 0x0D has bit 7 clear, so register 1 is unmapped even though its bank number 5 is stored.
  const uint8_t mapped[4] = {1, 0, 1, 1};
  const uint8_t banks[4] = {7, 5, 2, 7};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sa1->mmc_mapped[i], mapped[i]) << i;
    EXPECT_EQ(sa1->mmc_bank[i], banks[i]) << i;
  }
  EXPECT_EQ(sa1->bmaps, 0x03);
  EXPECT_EQ(sa1->bwpa, 0x04);
  EXPECT_EQ(sa1->siwp, 0xA5);
  // The SA-1's own registers are not the S-CPU's to write.
  snes_write(0x2209, 0x8F);
  snes_write(0x2225, 0x81);
  snes_write(0x2250, 0x02);
  EXPECT_EQ(sa1->sfr_irq, 0);
  EXPECT_EQ(sa1->bmap, 0);
  EXPECT_EQ(sa1->mcnt_acm, 0);
}

// SIWP bit n opens 256-byte I-RAM block n to S-CPU writes. The mask for each case equals the SIWP
// value. Each block is hit at its first byte and, through bank $80, at its last byte.
TEST_F(Sa1Interface, IramWritesFollowSiwpBlocks) {
  struct Case {
    uint8_t siwp;
    uint16_t stored_block_mask;
  };
  const Case cases[] = {{0x00, 0x00}, {0x01, 0x01}, {0x80, 0x80}, {0x5A, 0x5A}, {0xFF, 0xFF}};
  for (const Case& c : cases) {
    sa1_reset(sa1);
    snes_write(0x2229, c.siwp);
    for (uint16_t block = 0; block < 8; ++block) {
      snes_write(0x3000 + block * 0x100, static_cast<uint8_t>(0x10 + block));
      snes_write(0x8030FF + block * 0x100, static_cast<uint8_t>(0x20 + block));  // bank $80 too
    }
    for (uint16_t block = 0; block < 8; ++block) {
      const bool stored = (c.stored_block_mask >> block) & 1;
      EXPECT_EQ(sa1->iram[block * 0x100], stored ? 0x10 + block : 0) << int(c.siwp) << " " << block;
      EXPECT_EQ(sa1->iram[block * 0x100 + 0xFF], stored ? 0x20 + block : 0);
      // Reads are not gated, so they always see whatever the block holds.
      EXPECT_EQ(snes_read(0x3000 + block * 0x100), sa1->iram[block * 0x100]);
    }
  }
}

// BWPA n protects the first 256 << n bytes of BW-RAM: 0 gives 256 bytes, 4 gives 4096, 10 gives
// 256 KiB. SBWE or CBWE lifts all protection.
TEST_F(Sa1Interface, BwramWriteProtection) {
  struct Case {
    const char* what;
    uint8_t sbwe, cbwe, bwpa;
    uint32_t a24;
    bool stored;
  };
  const Case cases[] = {
      {"after reset the whole BW-RAM is protected", 0, 0, 15, 0x006000, false},
      {"after reset, banks $40-$4F as well", 0, 0, 15, 0x43FFFF, false},
      {"SBWE lets every write through", 1, 0, 15, 0x006000, true},
      {"so does the SA-1's CBWE", 0, 1, 15, 0x40FFFF, true},
      {"BWPA 0: the first 256 bytes stay protected", 0, 0, 0, 0x4000FF, false},
      {"BWPA 0: from byte 256 on writes land", 0, 0, 0, 0x400100, true},
      {"BWPA 4: 4 KiB protected", 0, 0, 4, 0x400FFF, false},
      {"BWPA 4: byte 4096 lands", 0, 0, 4, 0x401000, true},
      {"BWPA 10 covers all of the 256 KiB the test counts", 0, 0, 10, 0x43FFFF, false},
      {"the rule counts the offset below 256 KiB", 0, 0, 4, 0x440010, false},
  };
  for (const Case& c : cases) {
    sa1_reset(sa1);
    bwram.assign(bwram.size(), 0);
    sa1->sbwe = c.sbwe;
    sa1->cbwe = c.cbwe;
    sa1->bwpa = c.bwpa;
    snes_write(c.a24, 0xC3);
    // The $6000 window is read with BMAPS 0 after reset, so its offset is the low 13 bits. Banks
    // $40 and up count from $40:0000. The last case, offset $40010, lands on byte $10 of BW-RAM.
    const uint32_t offset = c.a24 >= 0x400000 ? (c.a24 - 0x400000) : (c.a24 & 0x1FFF);
    EXPECT_EQ(bwram[offset % bwram.size()], c.stored ? 0xC3 : 0x00) << c.what;
  }
}

TEST_F(Sa1Interface, MemoryMapByBankAndAddress) {
  for (uint32_t i = 0; i < bwram.size(); ++i) bwram[i] = static_cast<uint8_t>(i * 3 + (i >> 8));
  // With BMAPS 2 the window starts at 2 × $2000 = $4000, so $3F:6123 reads BW-RAM byte $4123.
  snes_write(0x2224, 0x02);  // BMAPS: the window shows BW-RAM from $4000
  sa1->iram[0x7FF] = 0x99;
  struct Case {
    uint32_t a24;
    int expected;  // -1: the open-bus value
  };
  const Case cases[] = {
      {0x006000, bwram[0x4000]},
      {0x807FFF, bwram[0x5FFF]},
      {0x3F6123, bwram[0x4123]},
      {0x400000, bwram[0]},
      {0x40ABCD, bwram[0xABCD]},
      {0x4F1234, bwram[0x1234]},  // $F1234 wraps at the 64 KiB BW-RAM
      {0x0037FF, 0x99},
      {0xBF37FF, 0x99},
      {0x008000, rom[0]},
      {0x01C000, rom[0xC000]},
      {0x80FFFF, rom[0x207FFF % rom.size()]},
      {0xC01234, rom[0x1234]},
      {0xFF0000, rom[0x3F0000 % rom.size()]},
      {0x005FFF, -1},
      {0x004000, -1},
      {0x500000, -1},
      {0x6F0000, -1},
      {0x7D8000, -1},
      {0xBF0000, -1},
  };
  for (const Case& c : cases) {
    // -1 stands for the 0x5A passed as the open-bus value.
    const uint8_t want = c.expected < 0 ? 0x5A : static_cast<uint8_t>(c.expected);
    EXPECT_EQ(snes_read(c.a24, 0x5A), want) << std::hex << c.a24;
  }
  // Writes outside I-RAM, BW-RAM and the registers go nowhere.
  const std::vector<uint8_t> before = rom;
  snes_write(0x008000, 0x11);
  snes_write(0xC00000, 0x11);
  snes_write(0x500000, 0x11);
  EXPECT_EQ(rom, before);
}

// Until SCNT selects substitution, the NMI ($FFEA/B) and IRQ ($FFEE/F) vectors in banks $00 and
// $80 read the ROM at $7Fxx. SCNT bit 4 substitutes SNV and bit 6 substitutes SIV, each
// independently.
TEST_F(Sa1Interface, SubstitutedVectorsForTheSnesCpu) {
  const uint32_t vectors[] = {0x00FFEA, 0x00FFEB, 0x00FFEE, 0x00FFEF, 0x80FFEA, 0x80FFEF};
  for (uint32_t v : vectors) EXPECT_EQ(snes_read(v), rom[0x7F00 | (v & 0xFF)]) << std::hex << v;

  cpu_write(0x220C, 0x34);  // SNV
  cpu_write(0x220D, 0x12);
  cpu_write(0x220E, 0x78);  // SIV
  cpu_write(0x220F, 0x56);
  cpu_write(0x2209, 0x10);  // NMI vector from SNV only
  EXPECT_EQ(snes_read(0x00FFEA), 0x34);
  EXPECT_EQ(snes_read(0x80FFEB), 0x12);
  EXPECT_EQ(snes_read(0x00FFEE), rom[0x7FEE]);
  // A substituted byte has no host pointer, while an unsubstituted vector still points into the
  // ROM.
  EXPECT_EQ(sa1_host_pointer(sa1, 0x00, 0xFFEA), nullptr);
  EXPECT_EQ(sa1_host_pointer(sa1, 0x00, 0xFFEE), &rom[0x7FEE]);
  cpu_write(0x2209, 0x40);  // IRQ vector from SIV only
  EXPECT_EQ(snes_read(0x00FFEA), rom[0x7FEA]);
  EXPECT_EQ(snes_read(0x00FFEE), 0x78);
  EXPECT_EQ(snes_read(0x80FFEF), 0x56);
  EXPECT_EQ(sa1_host_pointer(sa1, 0x80, 0xFFEF), nullptr);
  // Other banks read the ROM.
  EXPECT_EQ(snes_read(0x01FFEE), rom[0xFFEE]);
}

// BMAPS 1 starts the window at BW-RAM $2000. Banks $40-$4F wrap at the 64 KiB BW-RAM, so $4F:0001
// is byte 1. Registers, low addresses, bank $50, $7E and $BF:0000 give no pointer.
TEST_F(Sa1Interface, HostPointers) {
  snes_write(0x2224, 0x01);
  struct Case {
    uint32_t a24;
    const uint8_t* expected;
  };
  const Case cases[] = {
      {0x003123, &sa1->iram[0x123]},
      {0x8037FF, &sa1->iram[0x7FF]},
      {0x006000, &bwram[0x2000]},
      {0xBF7FFF, &bwram[0x3FFF]},
      {0x410005, &bwram[0x0005]},
      {0x4F0001, &bwram[0x0001]},
      {0x008000, &rom[0]},
      {0x208000, &rom[0x100000 % rom.size()]},
      {0xC10000, &rom[0x10000]},
      {0x00FFEA, &rom[0x7FEA]},
      {0x002200, nullptr},
      {0x000000, nullptr},
      {0x005000, nullptr},
      {0x500000, nullptr},
      {0x7E0000, nullptr},
      {0xBF0000, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sa1_host_pointer(sa1, static_cast<uint8_t>(c.a24 >> 16), static_cast<uint16_t>(c.a24)), c.expected)
        << std::hex << c.a24;
  // A null record gives no pointer at all.
  EXPECT_EQ(sa1_host_pointer(nullptr, 0x00, 0x8000), nullptr);
}

// make(…, 0) builds a board with no BW-RAM. Writes to either BW-RAM view are dropped without
// fault, and S-CPU reads return the open-bus value passed in.
TEST_F(Sa1Interface, BoardWithoutBwramReadsOpenBusAndOffersNoPointer) {
  make(512 * 1024, 0);
  snes_write(0x2226, 0x80);
  snes_write(0x006000, 0x12);
  snes_write(0x400000, 0x12);
  EXPECT_EQ(snes_read(0x006000, 0x5A), 0x5A);
  EXPECT_EQ(snes_read(0x4F0000, 0x66), 0x66);
  EXPECT_EQ(sa1_host_pointer(sa1, 0x00, 0x6000), nullptr);
  EXPECT_EQ(sa1_host_pointer(sa1, 0x40, 0x0000), nullptr);
  EXPECT_EQ(sa1_host_pointer(sa1, 0x4F, 0xFFFF), nullptr);
  // The SA-1 side reads the last byte on its bus instead.
  sa1->last_data = 0x3C;
  EXPECT_EQ(cpu_read(0x006000), 0x3C);
  EXPECT_EQ(cpu_read(0x5F0000), 0x3C);
  // 0x0C is the low four bits of last_data 0x3C.
  EXPECT_EQ(cpu_read(0x600000), 0x0C);  // pixel 0 of that byte
  cpu_write(0x600001, 0x0F);  // bitmap write: dropped, no crash
  EXPECT_EQ(sa1_bus_peek(sa1, 0x400000), 0x0F);  // last_data is the written value
}

// A record built over a null, zero-size ROM returns open bus to the S-CPU. It offers no ROM
// pointer, and bus peeks return last_data.
TEST_F(Sa1Interface, BoardWithoutRomReadsItsDefault) {
  sa1_destroy(sa1);
  sa1 = sa1_create(nullptr, 0, bwram.data(), static_cast<uint32_t>(bwram.size()));
  ASSERT_NE(sa1, nullptr);
  EXPECT_EQ(snes_read(0x008000, 0x21), 0x21);
  EXPECT_EQ(snes_read(0xC00000, 0x22), 0x22);
  EXPECT_EQ(sa1_host_pointer(sa1, 0x00, 0x8000), nullptr);
  sa1->last_data = 0x44;
  EXPECT_EQ(sa1_bus_peek(sa1, 0xC00000), 0x44);
}

// Every entry point accepts a null record: calls do nothing, and reads return the open-bus value.
TEST_F(Sa1Interface, NullRecordIsIgnoredEverywhere) {
  sa1_destroy(nullptr);
  sa1_reset(nullptr);
  sa1_run_until(nullptr, 1000);
  sa1_note_snes_address(nullptr, 0x008000);
  sa1_snes_write(nullptr, 0x00, 0x2200, 0x00);
  EXPECT_EQ(sa1_snes_read(nullptr, 0x00, 0x3000, 0x77), 0x77);
  // Only the low 24 bits of a noted address are kept: 0xFF123456 becomes 0x123456.
  sa1_note_snes_address(sa1, 0xFF123456);
  EXPECT_EQ(sa1->snes_address, 0x123456u);
}

}  // namespace
