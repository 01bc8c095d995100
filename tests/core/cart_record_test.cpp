// The cartridge record's life: creation, loading, reloading, reset, and the
// coprocessor clock.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "coproc/vororfx.h"
#include "core/cart.h"

namespace {

// Each byte is seed + 13·i, cut to 8 bits, so different seeds give images that compare unequal.
std::vector<uint8_t> rom_of(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> rom(size);
  for (uint32_t i = 0; i < size; ++i) rom[i] = static_cast<uint8_t>(seed + i * 13);
  return rom;
}

// Each test gets a fresh cartridge that reads its time from the clock member, so a test sets clock
// before an access to choose the time the chips see.
class CartRecord : public ::testing::Test {
 protected:
  void TearDown() override { cart_destroy(cart); }
  uint64_t clock = 0;
  Cart* cart = cart_create(reinterpret_cast<Snes*>(&owner_stand_in), &clock);
  int owner_stand_in = 0;
};

TEST_F(CartRecord, CreatesAnEmptyCartridge) {
  ASSERT_NE(cart, nullptr);
  EXPECT_EQ(cart->owner, reinterpret_cast<Snes*>(&owner_stand_in));
  EXPECT_EQ(cart->type, cart_type_none);
  EXPECT_EQ(cart->rom, nullptr);
  EXPECT_EQ(cart->rom_size, 0u);
  EXPECT_EQ(cart->sram, nullptr);
  EXPECT_EQ(cart->sram_size, 0u);
  EXPECT_EQ(cart->clock_source, &clock);
  EXPECT_EQ(cart->last_bus_address, 0u);
  EXPECT_EQ(cart->vororfx, nullptr);
  EXPECT_EQ(cart->cx4, nullptr);
  EXPECT_EQ(cart->dsp1, nullptr);
  EXPECT_EQ(cart->sa1, nullptr);
}

TEST_F(CartRecord, LoadKeepsItsOwnCopyAndZeroedSaveRam) {
  std::vector<uint8_t> image = rom_of(65536, 1);
  ASSERT_TRUE(cart_load(cart, cart_type_lorom, image.data(), 65536, 2048));
  // The cartridge keeps its own copy of the ROM, not the caller's buffer.
  EXPECT_NE(cart->rom, image.data());
  image[0] ^= 0xFF;  // the caller's bytes are its own
  EXPECT_EQ(cart->rom[0], static_cast<uint8_t>(image[0] ^ 0xFF));
  EXPECT_EQ(cart->rom_size, 65536u);
  ASSERT_NE(cart->sram, nullptr);
  EXPECT_EQ(cart->sram_size, 2048u);
  const std::vector<uint8_t> zeros(2048, 0);
  EXPECT_EQ(std::memcmp(cart->sram, zeros.data(), 2048), 0);
}

// Each board type gets its coprocessor over the cartridge's own memories, and
// nothing else.
TEST_F(CartRecord, LoadCreatesTheBoardsCoprocessor) {
  const std::vector<uint8_t> image = rom_of(65536, 2);
  // Types 0 through 8 are loaded in turn into the same record, so each load must also drop the
  // coprocessor of the type before it.
  for (uint8_t type = 0; type <= 8; ++type) {
    ASSERT_TRUE(cart_load(cart, type, image.data(), 65536, 8192)) << int(type);
    EXPECT_EQ(cart->type, type);
    EXPECT_EQ(cart->vororfx != nullptr, type == cart_type_vororfx) << int(type);
    EXPECT_EQ(cart->cx4 != nullptr, type == cart_type_cx4) << int(type);
    EXPECT_EQ(cart->dsp1 != nullptr, type == cart_type_dsp1_lorom || type == cart_type_dsp1_hirom)
        << int(type);
    EXPECT_EQ(cart->sa1 != nullptr, type == cart_type_sa1) << int(type);
    if (cart->vororfx != nullptr) {
      // The coprocessor works on the cartridge's own ROM and save RAM buffers, not on copies, so
      // writes through either side are seen by the other.
      EXPECT_EQ(cart->vororfx->rom, cart->rom);
      EXPECT_EQ(cart->vororfx->ram, cart->sram);
      EXPECT_EQ(cart->vororfx->ram_size, 8192u);
    }
    if (cart->cx4 != nullptr) {
      EXPECT_EQ(cart->cx4->rom_data, cart->rom);
      EXPECT_EQ(cart->cx4->sram_data, cart->sram);
    }
    if (cart->sa1 != nullptr) {
      EXPECT_EQ(cart->sa1->rom, cart->rom);
      EXPECT_EQ(cart->sa1->bwram, cart->sram);
      EXPECT_EQ(cart->sa1->bwram_size, 8192u);
    }
  }
}

// A second load replaces the ROM copy, the save RAM and the coprocessor (the
// leak checker of the sanitizer build sees any that is not freed).
TEST_F(CartRecord, SecondLoadReplacesEverything) {
  const std::vector<uint8_t> first = rom_of(65536, 3);
  const std::vector<uint8_t> second = rom_of(32768, 4);
  ASSERT_TRUE(cart_load(cart, cart_type_cx4, first.data(), 65536, 0));
  ASSERT_TRUE(cart_load(cart, cart_type_vororfx, first.data(), 65536, 65536));
  // Marks the save RAM so the check after the next load shows it was replaced with fresh zeroed
  // memory rather than reused.
  cart->sram[5] = 0x55;
  ASSERT_TRUE(cart_load(cart, cart_type_hirom, second.data(), 32768, 2048));
  EXPECT_EQ(cart->type, cart_type_hirom);
  EXPECT_EQ(cart->rom_size, 32768u);
  EXPECT_EQ(std::memcmp(cart->rom, second.data(), 32768), 0);
  EXPECT_EQ(cart->sram_size, 2048u);
  EXPECT_EQ(cart->sram[5], 0);
  EXPECT_EQ(cart->vororfx, nullptr);
  EXPECT_EQ(cart->cx4, nullptr);
  ASSERT_TRUE(cart_load(cart, cart_type_sa1, second.data(), 32768, 0));
  // A save RAM size of 0 leaves no buffer at all, not an empty one.
  EXPECT_EQ(cart->sram, nullptr);
  ASSERT_TRUE(cart_load(cart, cart_type_dsp1_hirom, second.data(), 32768, 0));
  EXPECT_EQ(cart->sa1, nullptr);
  EXPECT_NE(cart->dsp1, nullptr);
}

TEST_F(CartRecord, ResetResetsTheCoprocessorOnly) {
  const std::vector<uint8_t> image = rom_of(65536, 5);
  ASSERT_TRUE(cart_load(cart, cart_type_cx4, image.data(), 65536, 0));
  // $00:6010 is Cx4 data RAM. Reset clears it and halts the chip, but leaves the ROM as loaded.
  cart_write(cart, 0x00, 0x6010, 0x99);
  cart->cx4->irq_line = 1;
  cart_reset(cart);
  EXPECT_EQ(cart_read(cart, 0x00, 0x6010), 0);
  EXPECT_EQ(cx4_irq_line(cart->cx4), 0);
  EXPECT_EQ(cart->cx4->halt, 1);
  EXPECT_EQ(std::memcmp(cart->rom, image.data(), 65536), 0);

  ASSERT_TRUE(cart_load(cart, cart_type_lorom, image.data(), 65536, 8192));
  // Plain LoROM save RAM survives a reset; only coprocessor state is reset.
  cart_write(cart, 0x70, 0x0010, 0x42);
  cart_reset(cart);
  EXPECT_EQ(cart_read(cart, 0x70, 0x0010), 0x42);

  ASSERT_TRUE(cart_load(cart, cart_type_sa1, image.data(), 65536, 8192));
  // Moves the SA-1 off its reset state first, so the checks below show that cart_reset put it
  // back.
  cart->sa1->ccnt_reset = 0;
  cart->sa1->clock = 77;
  cart_reset(cart);
  EXPECT_EQ(cart->sa1->ccnt_reset, 1);
  EXPECT_EQ(cart->sa1->clock, 0u);
}

TEST_F(CartRecord, NoteAddressRecordsBankAndAddress) {
  // The address recorded is bank << 16 | address, so $7E and $1234 give $7E1234.
  cart_note_address(cart, 0x7E, 0x1234);
  EXPECT_EQ(cart->last_bus_address, 0x7E1234u);
  cart_note_address(cart, 0xFF, 0xFFFF);
  EXPECT_EQ(cart->last_bus_address, 0xFFFFFFu);
}

// cart_sync brings whichever coprocessor is present up to the time; the SA-1
// first learns the CPU's last bus address.
TEST_F(CartRecord, SyncBringsTheCoprocessorUpToTime) {
  const std::vector<uint8_t> image = rom_of(65536, 6);
  ASSERT_TRUE(cart_load(cart, cart_type_lorom, image.data(), 65536, 0));
  // A board without a coprocessor has nothing to bring up to time, and the call must still return
  // normally.
  cart_sync(cart, 1000);  // nothing to do, and nothing breaks

  ASSERT_TRUE(cart_load(cart, cart_type_vororfx, image.data(), 65536, 65536));
  cart_sync(cart, 1001);
  EXPECT_EQ(cart->vororfx->last_time, 1001u);
  ASSERT_TRUE(cart_load(cart, cart_type_cx4, image.data(), 65536, 0));
  cart_sync(cart, 1002);
  EXPECT_EQ(cart->cx4->last_master, 1002u);
  ASSERT_TRUE(cart_load(cart, cart_type_dsp1_lorom, image.data(), 65536, 0));
  cart_sync(cart, 1003);
  EXPECT_EQ(cart->dsp1->last_master, 1003u);
  ASSERT_TRUE(cart_load(cart, cart_type_sa1, image.data(), 65536, 0));
  cart_note_address(cart, 0x12, 0x3456);
  cart_sync(cart, 1004);
  // The SA-1 receives the address recorded by cart_note_address before it is run to 1004.
  EXPECT_EQ(cart->sa1->snes_address, 0x123456u);
  EXPECT_EQ(cart->sa1->clock, 1004u);
}

// Cx4, DSP-1 and SA-1 accesses first bring the chip up to the clock source;
// a VororFX ROM or RAM access does not.
TEST_F(CartRecord, AccessesSyncToTheClockSource) {
  const std::vector<uint8_t> image = rom_of(65536, 7);
  // The clock is set before the load as well as before each access. Each check reads the chip's
  // time just after the access, so it shows that the access synced to the clock value at that
  // moment.
  clock = 5000;
  ASSERT_TRUE(cart_load(cart, cart_type_cx4, image.data(), 65536, 0));
  cart_read(cart, 0x00, 0x8000);
  EXPECT_EQ(cart->cx4->last_master, 5000u);
  clock = 5100;
  cart_write(cart, 0x00, 0x6000, 1);
  EXPECT_EQ(cart->cx4->last_master, 5100u);

  ASSERT_TRUE(cart_load(cart, cart_type_dsp1_hirom, image.data(), 65536, 0));
  clock = 5200;
  cart_read(cart, 0x00, 0x7000);
  EXPECT_EQ(cart->dsp1->last_master, 5200u);
  clock = 5300;
  cart_write(cart, 0x00, 0x6000, 1);
  EXPECT_EQ(cart->dsp1->last_master, 5300u);

  ASSERT_TRUE(cart_load(cart, cart_type_sa1, image.data(), 65536, 0));
  clock = 5400;
  cart_note_address(cart, 0x00, 0x2200);
  cart_read(cart, 0x00, 0x2200);
  EXPECT_EQ(cart->sa1->clock, 5400u);
  EXPECT_EQ(cart->sa1->snes_address, 0x002200u);
  clock = 5500;
  cart_write(cart, 0x00, 0x2200, 0);
  EXPECT_EQ(cart->sa1->clock, 5500u);

  ASSERT_TRUE(cart_load(cart, cart_type_vororfx, image.data(), 65536, 65536));
  clock = 5600;
  cart_read(cart, 0x70, 0x0000);
  cart_write(cart, 0x70, 0x0000, 1);
  cart_read(cart, 0x00, 0x8000);
  // VororFX ROM and RAM accesses do not bring the GSU up to time, so its time stays 0 from the
  // load.
  EXPECT_EQ(cart->vororfx->last_time, 0u);

  // Another clock source, and none at all (time 0).
  uint64_t other = 6000;
  cart_set_clock_source(cart, &other);
  ASSERT_TRUE(cart_load(cart, cart_type_cx4, image.data(), 65536, 0));
  cart_read(cart, 0x00, 0x8000);
  EXPECT_EQ(cart->cx4->last_master, 6000u);
  cart_set_clock_source(cart, nullptr);
  cart_read(cart, 0x00, 0x8000);
  // With no clock source the time used is 0, so the Cx4 goes from 6000 to 0.
  EXPECT_EQ(cart->cx4->last_master, 0u);
}

// The cartridge answers for its chip's interrupt line toward the CPU: down
// on a board without a coprocessor and on the DSP-1's (which has none), and
// up while the Cx4, SA-1 or VororFX holds it raised.
TEST_F(CartRecord, IrqLineIsTheChips) {
  const std::vector<uint8_t> image = rom_of(65536, 8);
  EXPECT_FALSE(cart_irq_line(cart));
  struct Board {
    uint8_t type;
    void (*raise)(Cart*);
  };
  // Boards with no raise function must keep the line down. The others set their chip's interrupt
  // state directly, and the SA-1 gets both its enable bit and its pending flag set.
  const Board boards[] = {
      {cart_type_lorom, nullptr},
      {cart_type_hirom, nullptr},
      {cart_type_dsp1_lorom, nullptr},
      {cart_type_dsp1_hirom, nullptr},
      {cart_type_cx4, [](Cart* c) { c->cx4->irq_line = 1; }},
      {cart_type_sa1,
       [](Cart* c) {
         c->sa1->sie_chdma = 1;
         c->sa1->sfr_chdma = 1;
       }},
      {cart_type_vororfx, [](Cart* c) { c->vororfx->irq = 1; }},
  };
  for (const Board& board : boards) {
    SCOPED_TRACE(int(board.type));
    ASSERT_TRUE(cart_load(cart, board.type, image.data(), 65536, 8192));
    EXPECT_FALSE(cart_irq_line(cart));
    if (board.raise == nullptr) continue;
    board.raise(cart);
    EXPECT_TRUE(cart_irq_line(cart));
    // Reset must lower any raised line.
    cart_reset(cart);
    EXPECT_FALSE(cart_irq_line(cart));
  }
}

TEST_F(CartRecord, AnEmptyImageLeavesNoRom) {
  // A null image of size 0 still loads, leaving no ROM, so reads in the ROM area give 0 and no
  // host pointer.
  ASSERT_TRUE(cart_load(cart, cart_type_lorom, nullptr, 0, 0));
  EXPECT_EQ(cart->rom, nullptr);
  EXPECT_EQ(cart_host_pointer(cart, 0x00, 0x8000), nullptr);
  EXPECT_EQ(cart_read(cart, 0x00, 0x8000), 0);
}

TEST(CartRecordDestroy, NullIsIgnored) { cart_destroy(nullptr); }

}  // namespace
