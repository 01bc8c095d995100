// The blocks the recompiler made for the music-bank upload: every body's
// block starts and static cycles, and the call sites and entries the
// upload's code must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "support/game_blocks.h"
#include "sound_test_support.h"

namespace {

using Block = GameBlock;
using BlockTable = GameBlockTable;

class MusicBankBlocks : public ::testing::TestWithParam<BlockTable> {};

TEST_P(MusicBankBlocks, AsTheRoutineTablesGiveThem) { EXPECT_EQ(made_blocks(GetParam().routine), GetParam().blocks); }

// The sections' block starts, with the cycles summed from the data sheet's
// native-mode timings at the widths where each instruction stands.
const std::vector<Block> sample_directory_tail = {{0xC4869D, 43}, {0xC486B2, 10}, {0xC486B7, 29}, {0xC486C5, 9},
                                                  {0xC486C9, 4},  {0xC486CD, 42}};
const std::vector<Block> sample_data_tail = {{0xC486EA, 110}, {0xC4871D, 5}, {0xC4871E, 9}, {0xC48722, 4},
                                             {0xC48726, 10}};

std::vector<Block> cat(std::initializer_list<std::vector<Block>> parts) {
  std::vector<Block> out;
  for (const std::vector<Block>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The item section; the song section is the same code $103 bytes on.
std::vector<Block> list_section(uint32_t base) {
  const std::vector<Block> item = {{0xC48728, 27}, {0xC48737, 6},  {0xC4873B, 4},  {0xC4873F, 31}, {0xC4874E, 36},
                                   {0xC48760, 10}, {0xC48765, 16}, {0xC4876B, 7},  {0xC4876D, 95}, {0xC487A4, 40},
                                   {0xC487B8, 16}, {0xC487BE, 7},  {0xC487C0, 181}, {0xC48825, 9}, {0xC48829, 10}};
  std::vector<Block> out;
  for (const Block& b : item) out.push_back(Block{b.pc24 - 0xC48728 + base, b.cycles});
  return out;
}

const std::vector<Block> slot_tables = {{0xC4892E, 27}, {0xC4893D, 27}, {0xC4894F, 21}, {0xC4895B, 27},
                                        {0xC4896D, 21}, {0xC48979, 27}, {0xC4898B, 21}, {0xC48997, 27},
                                        {0xC489A9, 21}, {0xC489B5, 10}};

INSTANTIATE_TEST_SUITE_P(
    Sections, MusicBankBlocks,
    ::testing::Values(
        BlockTable{"clear_sound_related_buffer_TK_M0X0", {{0xC483CD, 10}, {0xC483D4, 29}, {0xC483EB, 10}}},
        BlockTable{"load_music_bank_TK_M0X0",
                   {{0xC4829C, 19}, {0xC482A7, 6}, {0xC482AA, 6}, {0xC482AD, 6}, {0xC482B0, 6}, {0xC482B3, 6},
                    {0xC482B6, 6}, {0xC482B9, 6}, {0xC482BC, 6}, {0xC482BF, 6}, {0xC482C2, 10}}},
        BlockTable{"sub_C4863B_TK_M0X0",
                   cat({{{0xC4863B, 44}, {0xC48659, 9}, {0xC48661, 5}, {0xC48663, 4}, {0xC48666, 45}, {0xC48680, 42}},
                        sample_directory_tail, sample_data_tail})},
        BlockTable{"sub_C4863B_TK_M1X1",
                   cat({{{0xC4863B, 44}, {0xC48659, 9}, {0xC48661, 5}, {0xC48663, 4}, {0xC48666, 45}, {0xC48680, 42}},
                        sample_directory_tail, sample_data_tail})},
        BlockTable{"bank_C4_8690_M0X0", cat({{{0xC48690, 16}}, sample_directory_tail, sample_data_tail})},
        BlockTable{"bank_C4_86DD_M0X0", cat({{{0xC486DD, 16}}, sample_data_tail})},
        BlockTable{"sub_C48728_TK_M0X0", list_section(0xC48728)},
        BlockTable{"sub_C48728_TK_M1X1", list_section(0xC48728)},
        BlockTable{"bank_C4_8829_M0X0", {{0xC48829, 10}}},
        BlockTable{"sub_C4882B_TK_M0X0", list_section(0xC4882B)},
        BlockTable{"sub_C4882B_TK_M1X1", list_section(0xC4882B)},
        BlockTable{"bank_C4_892C_M0X0", {{0xC4892C, 10}}},
        BlockTable{"sub_C4892E_TK_M0X0", slot_tables},
        BlockTable{"sub_C4892E_TK_M1X1", slot_tables},
        BlockTable{"sub_C489B7_TK_M0X0", {{0xC489B7, 30}}},
        BlockTable{"sub_C489B7_TK_M1X1", {{0xC489B7, 30}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

// The instrument section has no block table of its own: its entries and the
// two loop heads, reached by long jumps, must lie where the game has them,
// and each loop head's body starts at its own address.
TEST(MusicBankBlocks, InstrumentSectionKeepsItsEntryAndLoopHeads) {
  GameMachine gm;
  EXPECT_EQ(gm.symbol("load_instruments_TK"), 0xC48537u);
  EXPECT_EQ(gm.symbol("bank_C4_85AC"), 0xC485ACu);
  EXPECT_EQ(gm.symbol("bank_C4_85D2"), 0xC485D2u);
  ASSERT_FALSE(made_blocks("bank_C4_85AC_M0X0").empty());
  EXPECT_EQ(made_blocks("bank_C4_85AC_M0X0").front().pc24, 0xC485ACu);
  EXPECT_EQ(made_blocks("bank_C4_85D2_M0X0").front().pc24, 0xC485D2u);
  EXPECT_EQ(made_blocks("load_instruments_TK_M0X0").front().pc24, 0xC48537u);
}

// The call sites: a JSR (opcode $20) to the given routine at each address.
TEST(MusicBankBlocks, CallSitesLieWhereTheGameHasThem) {
  GameMachine gm;
  struct Site {
    uint32_t pc24;
    uint16_t target;
  };
  const Site sites[] = {
      {0xC4867D, 0x81C4}, {0xC486AF, 0x81B1}, {0xC486B4, 0x81B1}, {0xC4871A, 0x81D3},  // samples
      {0xC48734, 0x81C4}, {0xC4874B, 0x81B1}, {0xC48762, 0x81B1}, {0xC48822, 0x81D3},  // items
      {0xC48837, 0x81C4}, {0xC4884E, 0x81B1}, {0xC48865, 0x81B1}, {0xC48925, 0x81D3},  // songs
      {0xC4893A, 0x81C4}, {0xC4894C, 0x8220}, {0xC48958, 0x81C4}, {0xC4896A, 0x8220},  // slot tables
      {0xC48976, 0x81C4}, {0xC48988, 0x8220}, {0xC48994, 0x81C4}, {0xC489A6, 0x8220},
      {0xC489B2, 0x81C4}};
  const RecompImage& img = game_recomp_image;
  auto byte_at = [&](uint32_t a24) -> int {
    for (uint32_t i = 0; i < img.segment_count; ++i) {
      const RecompSegment& s = img.segments[i];
      if (a24 >= s.pc24 && a24 < s.pc24 + s.size) return s.bytes[a24 - s.pc24];
    }
    return -1;
  };
  for (const Site& s : sites) {
    SCOPED_TRACE(s.pc24);
    EXPECT_EQ(byte_at(s.pc24), 0x20);
    EXPECT_EQ(byte_at(s.pc24 + 1) | byte_at(s.pc24 + 2) << 8, s.target);
  }
  // The loop backs: JML to the heads.
  EXPECT_EQ(byte_at(0xC486C9), 0x5C);
  EXPECT_EQ(byte_at(0xC48722), 0x5C);
  EXPECT_EQ(byte_at(0xC4873B), 0x5C);
  EXPECT_EQ(byte_at(0xC4883E), 0x5C);
}

}  // namespace
