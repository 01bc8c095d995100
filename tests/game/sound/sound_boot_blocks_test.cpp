// The blocks the recompiler made for the sound-CPU boot, the sound data's
// pointers and the song lookup: every body's blocks (first pc24 and static
// cycles), and the addresses the code must keep (entries, call sites, the
// tail jumps between the loader's routines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "support/game_blocks.h"

namespace {

using Block = GameBlock;
using BlockTable = GameBlockTable;

std::vector<Block> with(std::vector<Block> a, std::initializer_list<Block> more) {
  a.insert(a.end(), more);
  std::sort(a.begin(), a.end(), [](const Block& x, const Block& y) { return x.pc24 < y.pc24; });
  return a;
}

class SoundBootBlocks : public ::testing::TestWithParam<BlockTable> {};

TEST_P(SoundBootBlocks, AsTheRoutinesGiveThem) { EXPECT_EQ(made_blocks(GetParam().routine), GetParam().blocks); }

// The loader's blocks from the record header on, which every one of its
// five routines holds; the cycles are the sums of the native-mode timings
// at the widths where each instruction stands (D's low byte 0).
const std::vector<Block> loader_rest = {
    {0xC48437, 12}, {0xC48440, 12}, {0xC48449, 10}, {0xC4844E, 8},  {0xC48453, 13}, {0xC48459, 3},
    {0xC4845A, 7},  {0xC48460, 2},  {0xC48461, 16}, {0xC4846C, 7},  {0xC48472, 4},  {0xC48476, 19},
    {0xC4847F, 15}, {0xC48486, 32}, {0xC4849D, 7},  {0xC484A3, 2},  {0xC484A5, 10}, {0xC484A7, 6},
    {0xC484AA, 4},  {0xC484AE, 6},  {0xC484B1, 4}};

INSTANTIATE_TEST_SUITE_P(
    SoundCpuBoot, SoundBootBlocks,
    ::testing::Values(BlockTable{"sub_C4840E_TK_M0X0", {{0xC4840E, 28}, {0xC4841C, 6}, {0xC4841F, 10}}},
                      BlockTable{"dboot_load_spc_program_TK_M0X0",
                                 with(loader_rest, {{0xC48421, 17}, {0xC4842B, 8}, {0xC48431, 8}})},
                      BlockTable{"bank_C4_844E_M1X0", loader_rest}, BlockTable{"bank_C4_8459_M1X0", loader_rest},
                      BlockTable{"bank_C4_847F_M0X0", loader_rest}, BlockTable{"bank_C4_8486_M0X0", loader_rest},
                      BlockTable{"sub_C484B5_TK_M0X0", {{0xC484B5, 39}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

const std::vector<Block> walk_rest = {{0xC48324, 10}, {0xC4832A, 66}, {0xC4834D, 10}, {0xC48352, 10}};

INSTANTIATE_TEST_SUITE_P(
    SoundData, SoundBootBlocks,
    ::testing::Values(
        BlockTable{"init_array_of_music_related_pointers_TK_M0X0", {{0xC482C4, 11}, {0xC482CB, 80}, {0xC482FB, 50}}},
        BlockTable{"parse_music_bank_TK_M0X0", with(walk_rest, {{0xC48313, 25}, {0xC48322, 4}})},
        BlockTable{"bank_C4_8324_M0X0", walk_rest},
        BlockTable{"save_pointers_for_current_sound_bank_TK_M0X0", {{0xC48354, 214}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

INSTANTIATE_TEST_SUITE_P(
    SongLookup, SoundBootBlocks,
    ::testing::Values(BlockTable{"play_music_internal_TK_M0X0",
                                 {{0xC480DE, 23}, {0xC480E7, 2}, {0xC480E9, 6}, {0xC480EC, 6}, {0xC480EF, 11},
                                  {0xC480F3, 8}}},
                      BlockTable{"play_music_return_should_reload_bank_TK_M0X0",
                                 {{0xC4815F, 21},
                                  {0xC4816C, 6},
                                  {0xC4816F, 6},
                                  {0xC48172, 6},
                                  {0xC48175, 2},
                                  {0xC48177, 4},
                                  {0xC4817B, 4},
                                  {0xC4817D, 6},
                                  {0xC48180, 6},
                                  {0xC48183, 6},
                                  {0xC48186, 2},
                                  {0xC48188, 12},
                                  {0xC4818B, 17},
                                  {0xC48193, 12}}},
                      BlockTable{"bank_C4_8193_M0X0", {{0xC48193, 12}}},
                      BlockTable{"is_music_in_current_bank_TK_M0X0",
                                 {{0xC48196, 16}, {0xC481A1, 11}, {0xC481A7, 6}, {0xC481AB, 12}, {0xC481AE, 12}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

// The image's byte at a cartridge address (the assembled segments).
int image_byte(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return s.bytes[pc24 - s.pc24];
  }
  return -1;
}

uint32_t operand(uint32_t pc24, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint32_t>(image_byte(pc24 + 1 + static_cast<uint32_t>(i)));
  return v;
}

// Every call and long jump of the three areas' code: the opcode at its site
// and the address it names, as the routines' block tables above place them.
struct Transfer {
  uint32_t site;
  uint8_t opcode;  // $20 JSR, $5C JML
  uint32_t target;
};

TEST(SoundBootCallSites, CallsAndJumpsLieWhereTheRoutinesSay) {
  const Transfer table[] = {
      {0xC48419, 0x20, 0xC48421}, {0xC4841C, 0x20, 0xC484D1},  // the boot: loader, ready wait
      {0xC4843C, 0x5C, 0xC4844E}, {0xC48445, 0x5C, 0xC48459},  // byte bank steps
      {0xC484A7, 0x20, 0xC484B5}, {0xC484AA, 0x5C, 0xC4847F},  // length word bank step
      {0xC484AE, 0x20, 0xC484B5}, {0xC484B1, 0x5C, 0xC48486},  // address word bank step
      {0xC48349, 0x5C, 0xC48324},                              // the walk's loop
      {0xC4834F, 0x20, 0xC48354},                              // the selected header
      {0xC480E4, 0x20, 0xC4815F}, {0xC480E9, 0x20, 0xC482C4}, {0xC480EC, 0x20, 0xC4829C},
      {0xC480F0, 0x20, 0xC48503}, {0xC480F4, 0x5C, 0xC4802A},  // command 19
      {0xC4816C, 0x20, 0xC482C4}, {0xC4816F, 0x20, 0xC48313}, {0xC48172, 0x20, 0xC48196},
      {0xC48177, 0x5C, 0xC48193},  // the resident bank
      {0xC4817D, 0x20, 0xC482C4}, {0xC48180, 0x20, 0xC48313}, {0xC48183, 0x20, 0xC48196},  // the search
  };
  for (const Transfer& t : table) {
    char where[16];
    std::snprintf(where, sizeof where, "$%06X", static_cast<unsigned>(t.site));
    SCOPED_TRACE(where);
    EXPECT_EQ(image_byte(t.site), t.opcode);
    if (t.opcode == 0x20) {
      EXPECT_EQ(operand(t.site, 2), t.target & 0xFFFF);
    } else {
      EXPECT_EQ(operand(t.site, 3), t.target);
    }
  }
}

// The end of the assembled bytes that hold pc24 (0 when none do).
uint32_t segment_end(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return s.pc24 + s.size;
  }
  return 0;
}

// Each group of routines ends before the next routine of the list begins.
TEST(SoundBootCallSites, RoutinesEndBeforeTheirNeighbours) {
  const struct {
    uint32_t entry;  // the first routine of the group
    uint32_t next;   // the next routine's entry
  } table[] = {{0xC480DE, 0xC480F8}, {0xC4815F, 0xC481B1}, {0xC482C4, 0xC483CD}, {0xC4840E, 0xC484C3}};
  for (const auto& t : table) {
    EXPECT_GT(segment_end(t.entry), t.entry) << std::hex << t.entry;
    EXPECT_LE(segment_end(t.entry), t.next) << std::hex << t.entry;
  }
}

}  // namespace
