// The one set of verbs every chip exports for the cartridge: each table reaches
// its own chip's functions, and the chips agree on what every verb does.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "coproc/coprocessor.h"
#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "coproc/vororfx.h"

namespace {

struct Chip {
  const CoprocessorVerbs* verbs;
  const char* name;
  // The master-clock time the chip has been brought to.
  uint64_t (*time)(const void* record);
  // Raises the chip's interrupt line toward the S-CPU as the chip itself
  // would; null for a chip without one.
  void (*raise_line)(void* record);
  // An address of the chip's window where the S-CPU reads back what it
  // wrote (the Cx4's data RAM, the SA-1's I-RAM once its write protection
  // is lifted, the VororFX's RAM); the DSP-1's status register ignores the
  // write and reads its $84.
  uint8_t bank;
  uint16_t addr;
  bool reads_back;
  // A register written first (0: none) with its value.
  uint16_t unlock_addr;
  uint8_t unlock_value;
};

void PrintTo(const Chip& chip, std::ostream* os) { *os << chip.name; }

const Chip kChips[] = {
    {&cx4_verbs, "Cx4", [](const void* r) { return static_cast<const Cx4State*>(r)->last_master; },
     [](void* r) { static_cast<Cx4State*>(r)->irq_line = 1; }, 0x00, 0x6010, true, 0, 0},
    {&dsp1_verbs, "DSP-1", [](const void* r) { return static_cast<const Dsp1*>(r)->last_master; }, nullptr, 0x00,
     0x7000, false, 0, 0},
    {&sa1_verbs, "SA-1", [](const void* r) { return static_cast<const Sa1*>(r)->clock; },
     [](void* r) {
       auto* sa1 = static_cast<Sa1*>(r);
       sa1->sie_irq = 1;
       sa1->sfr_irq = 1;
     },
     0x00, 0x3010, true, 0x2229, 0xFF},
    {&vororfx_verbs, "VororFX", [](const void* r) { return static_cast<const VororFx*>(r)->last_time; },
     [](void* r) { static_cast<VororFx*>(r)->irq = 1; }, 0x70, 0x0010, true, 0, 0},
};

class CoprocessorVerbsOf : public ::testing::TestWithParam<Chip> {
 protected:
  void SetUp() override {
    // STP opcodes everywhere and the reset vector at $8000, so that an SA-1
    // let out of reset would stop at once; it stays held in reset here.
    rom_.assign(0x10000, 0xDB);
    rom_[0x7FFC] = 0x00;
    rom_[0x7FFD] = 0x80;
    sram_.assign(0x20000, 0);
    record_ = GetParam().verbs->create(rom_.data(), 0x10000, sram_.data(), 0x20000);
    ASSERT_NE(record_, nullptr);
  }
  void TearDown() override {
    if (record_ != nullptr) GetParam().verbs->free(record_);
  }

  std::vector<uint8_t> rom_;
  std::vector<uint8_t> sram_;
  void* record_ = nullptr;
};

TEST_P(CoprocessorVerbsOf, EveryVerbIsThere) {
  const CoprocessorVerbs& v = *GetParam().verbs;
  EXPECT_STREQ(v.name, GetParam().name);
  EXPECT_NE(v.create, nullptr);
  EXPECT_NE(v.reset, nullptr);
  EXPECT_NE(v.read, nullptr);
  EXPECT_NE(v.write, nullptr);
  EXPECT_NE(v.run_until, nullptr);
  EXPECT_NE(v.irq_line, nullptr);
  EXPECT_NE(v.free, nullptr);
}

// run_until brings the chip to the time; the line is down after creation,
// follows the chip's own state, and reset lowers it again.
TEST_P(CoprocessorVerbsOf, RunsToATimeAndReportsItsLine) {
  const Chip& chip = GetParam();
  const CoprocessorVerbs& v = *chip.verbs;
  v.run_until(record_, 1000, 0x00FFFF);
  EXPECT_EQ(chip.time(record_), 1000u);
  v.run_until(record_, 2500, 0x00FFFF);
  EXPECT_EQ(chip.time(record_), 2500u);

  EXPECT_FALSE(v.irq_line(record_));
  if (chip.raise_line == nullptr) return;
  chip.raise_line(record_);
  EXPECT_TRUE(v.irq_line(record_));
  v.reset(record_);
  EXPECT_FALSE(v.irq_line(record_));
}

TEST_P(CoprocessorVerbsOf, ReadsAndWritesItsWindow) {
  const Chip& chip = GetParam();
  const CoprocessorVerbs& v = *chip.verbs;
  if (chip.unlock_addr != 0) v.write(record_, 0x00, chip.unlock_addr, chip.unlock_value);
  v.write(record_, chip.bank, chip.addr, 0x5A);
  EXPECT_EQ(v.read(record_, chip.bank, chip.addr), chip.reads_back ? 0x5A : 0x84);
}

INSTANTIATE_TEST_SUITE_P(Chips, CoprocessorVerbsOf, ::testing::ValuesIn(kChips),
                         [](const ::testing::TestParamInfo<Chip>& param) {
                           std::string name = param.param.name;
                           std::erase(name, '-');
                           return name;
                         });

// The SA-1's run first learns where the S-CPU last was on the bus.
TEST(CoprocessorVerbs, Sa1RunNotesTheBusAddress) {
  std::vector<uint8_t> rom(0x10000, 0xDB);
  void* record = sa1_verbs.create(rom.data(), 0x10000, nullptr, 0);
  ASSERT_NE(record, nullptr);
  sa1_verbs.run_until(record, 100, 0x123456);
  EXPECT_EQ(static_cast<Sa1*>(record)->snes_address, 0x123456u);
  sa1_verbs.free(record);
}

}  // namespace
