// The blocks the recompiler made for the sound driver's interface: every
// body's blocks (first pc24 and static cycles), the routine rows that carry
// them, and the addresses the driver's code must keep (call sites, the
// command table, the operands read from the image).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "support/game_blocks.h"
#include "game/routines.h"
#include "kit/routine_table.h"
#include "sound_test_support.h"

namespace {

using Block = GameBlock;
using BlockTable = GameBlockTable;

class SoundBlocks : public ::testing::TestWithParam<BlockTable> {};

TEST_P(SoundBlocks, AsTheRoutineTablesGiveThem) { EXPECT_EQ(made_blocks(GetParam().routine), GetParam().blocks); }

// The blocks of the entry points and the dispatcher, the handlers and the
// reset, and the port routines; each block's cycles are the sum of the data
// sheet's native-mode timings at the widths where each instruction stands.
const std::vector<Block> rom_upload_loop = {{0xC481E7, 30}, {0xC481FB, 7}, {0xC48201, 9},
                                            {0xC48207, 4},  {0xC4820A, 29}, {0xC48217, 14}};

std::vector<Block> with(std::vector<Block> a, std::initializer_list<Block> more) {
  a.insert(a.end(), more);
  std::sort(a.begin(), a.end(), [](const Block& x, const Block& y) { return x.pc24 < y.pc24; });
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    EntryPointsAndDispatcher, SoundBlocks,
    ::testing::Values(BlockTable{"init_dboot_TK_M0X0", {{0xC30000, 18}, {0xC3000A, 29}}},
                      BlockTable{"handler_early_exit_TK_M1X0", {{0xC30015, 6}}},
                      BlockTable{"dboot_related__TK_M0X0", {{0xC30016, 18}, {0xC30020, 29}}},
                      BlockTable{"play_music_TK_M0X0", {{0xC3002C, 18}, {0xC30036, 29}}},
                      BlockTable{"play_music_TK_M1X0", {{0xC3002C, 18}, {0xC30036, 29}}},
                      BlockTable{"play_sound_TK_M0X0", {{0xC30042, 18}, {0xC3004C, 29}}},
                      BlockTable{"play_sound_TK_M1X0", {{0xC30042, 18}, {0xC3004C, 29}}},
                      BlockTable{"fade_out_music_TK_M0X0", {{0xC30058, 18}, {0xC30062, 29}}},
                      BlockTable{"dboot_19_TK_M0X0", {{0xC300B0, 18}, {0xC300BA, 29}}},
                      BlockTable{"dboot_command_TK_M0X0", {{0xC48000, 3}, {0xC48012, 61}}},
                      BlockTable{"sub_C4802A_TK_M0X0", {{0xC4802A, 34}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

INSTANTIATE_TEST_SUITE_P(
    Handlers, SoundBlocks,
    ::testing::Values(
        BlockTable{"dboot_init_internal_TK_M0X0", {{0xC48067, 17}, {0xC4806E, 6}, {0xC48071, 8}}},
        BlockTable{"sub_C48076_TK_M0X0", {{0xC48076, 17}, {0xC4807D, 6}, {0xC48080, 8}}},
        BlockTable{"sub_C48085_TK_M0X0", {{0xC48085, 23}, {0xC4808E, 15}, {0xC48094, 8}}},
        BlockTable{"sub_C48099_TK_M0X0", {{0xC48099, 19}, {0xC480A1, 8}}},
        BlockTable{"sub_C480A6_TK_M0X0", {{0xC480A6, 19}, {0xC480AE, 8}}},
        BlockTable{"sub_C480B3_TK_M0X0", {{0xC480B3, 25}, {0xC480BC, 28}, {0xC480C7, 8}}},
        BlockTable{"sub_C480CC_TK_M0X0", {{0xC480CC, 17}, {0xC480D3, 6}, {0xC480D6, 6}, {0xC480D9, 8}}},
        BlockTable{"play_sound_internal_TK_M0X0", {{0xC480F8, 19}, {0xC48100, 8}}},
        BlockTable{"fade_out_music_internal_TK_M0X0", {{0xC48105, 20}, {0xC4810F, 8}}},
        BlockTable{"sub_C48114_TK_M0X0", {{0xC48114, 20}, {0xC4811E, 8}}},
        BlockTable{"sub_C48123_TK_M0X0", {{0xC48123, 20}, {0xC4812D, 8}}},
        BlockTable{"sub_C48132_TK_M0X0", {{0xC48132, 20}, {0xC4813C, 8}}},
        BlockTable{"sub_C48141_TK_M0X0", {{0xC48141, 28}}},
        BlockTable{"sub_C48150_TK_M0X0", {{0xC48150, 20}, {0xC4815A, 8}}},
        BlockTable{"clear_dboot_data_TK_M0X0",
                   {{0xC483ED, 8}, {0xC483F2, 8}, {0xC483F7, 8}, {0xC483FE, 9}, {0xC48405, 20}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

INSTANTIATE_TEST_SUITE_P(
    PortProtocol, SoundBlocks,
    ::testing::Values(
        BlockTable{"sub_C481B1_TK_M0X0", {{0xC481B1, 20}, {0xC481BA, 11}, {0xC481BE, 24}}},
        BlockTable{"dboot_send_4_byte_command_TK_M0X0", {{0xC481C4, 16}, {0xC481CC, 10}, {0xC481D1, 10}}},
        BlockTable{"sub_C481D3_TK_M0X0", with(rom_upload_loop, {{0xC481D3, 16}, {0xC481DB, 21}})},
        BlockTable{"bank_C4_8207_M0X0", rom_upload_loop},
        BlockTable{"sub_C48220_TK_M0X0",
                   {{0xC48220, 16}, {0xC48228, 21}, {0xC48234, 30}, {0xC48248, 7}, {0xC4824E, 11}, {0xC48255, 29}}},
        BlockTable{"send_command_on_apu_io_2_3_TK_M0X0", {{0xC48262, 29}, {0xC48277, 7}, {0xC4827D, 10}}},
        BlockTable{"send_command_on_apu_io_2_3_part_2_TK_M0X0", {{0xC4827F, 29}, {0xC48294, 7}, {0xC4829A, 10}}},
        BlockTable{"send_apu_command_3e_TK_M0X0", {{0xC484C3, 15}, {0xC484CC, 6}, {0xC484CF, 10}}},
        BlockTable{"sub_C484D1_TK_M0X0", {{0xC484D1, 9}, {0xC484D7, 8}, {0xC484DD, 14}}},
        BlockTable{"sub_C484D1_TK_M1X0", {{0xC484D1, 9}, {0xC484D7, 8}, {0xC484DD, 14}}},
        BlockTable{"sub_C484D1_TK_M1X1", {{0xC484D1, 9}, {0xC484D7, 8}, {0xC484DD, 14}}},
        BlockTable{"apu_io2_related_TK_M0X0", {{0xC484E1, 18}, {0xC484EE, 8}, {0xC484F4, 34}}},
        BlockTable{"send_7_bit_data_on_apu_io_0_TK_M0X0", {{0xC48503, 12}, {0xC4850A, 7}, {0xC48510, 30}}},
        BlockTable{"send_7_bit_data_on_apu_io_1_TK_M0X0", {{0xC48522, 36}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

// Every routine of the driver's command and port interface is carried by a
// body for each entry state the game uses, in the routine table.
TEST(SoundRows, EveryRoutineHasItsBodies) {
  struct Row {
    uint32_t pc24;
    const char* states;  // the variants, "M0X0" ... in order
  };
  const Row rows[] = {
      {0xC30000, "M0X0"}, {0xC30015, "M1X0"}, {0xC30016, "M0X0"}, {0xC3002C, "M0X0 M1X0"},
      {0xC30042, "M0X0 M1X0"}, {0xC30058, "M0X0"}, {0xC300B0, "M0X0"}, {0xC48000, "M0X0"},
      {0xC4802A, "M0X0"}, {0xC48067, "M0X0"}, {0xC48076, "M0X0"}, {0xC48085, "M0X0"},
      {0xC48099, "M0X0"}, {0xC480A6, "M0X0"}, {0xC480B3, "M0X0"}, {0xC480CC, "M0X0"},
      {0xC480F8, "M0X0"}, {0xC48105, "M0X0"}, {0xC48114, "M0X0"}, {0xC48123, "M0X0"},
      {0xC48132, "M0X0"}, {0xC48141, "M0X0"}, {0xC48150, "M0X0"}, {0xC481B1, "M0X0"},
      {0xC481C4, "M0X0"}, {0xC481D3, "M0X0"}, {0xC48207, "M0X0"}, {0xC48220, "M0X0"},
      {0xC48262, "M0X0"}, {0xC4827F, "M0X0"}, {0xC483ED, "M0X0"}, {0xC484C3, "M0X0"},
      {0xC484D1, "M0X0 M1X0 M1X1"}, {0xC484E1, "M0X0"}, {0xC48503, "M0X0"}, {0xC48522, "M0X0"},
  };
  const char* names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  for (const Row& r : rows) {
    const RoutineRow* row = routine_find_row(r.pc24);
    ASSERT_NE(row, nullptr) << std::hex << r.pc24;
    for (int v = 0; v < 4; ++v) {
      const bool wanted = std::string(r.states).find(names[v]) != std::string::npos;
      EXPECT_EQ(row->variant[v] != nullptr, wanted) << std::hex << r.pc24 << " " << names[v];
    }
  }
}

// The calls push the return addresses the tables give (the address of the
// call's last byte), so the return points start blocks at the next byte.
TEST(SoundCallSites, CallsLieWhereTheirReturnAddressesSay) {
  struct Call {
    uint32_t site;     // the call instruction
    uint8_t opcode;    // JSL $22, JSR $20
    uint32_t target;
  };
  const Call calls[] = {
      {0xC30006, 0x22, 0xC48000}, {0xC3001C, 0x22, 0xC48000}, {0xC30032, 0x22, 0xC48000},
      {0xC30048, 0x22, 0xC48000}, {0xC3005E, 0x22, 0xC48000}, {0xC300B6, 0x22, 0xC48000},
      {0xC4806B, 0x20, 0xC483ED}, {0xC4806E, 0x20, 0xC482C4}, {0xC4807A, 0x20, 0xC482C4},
      {0xC4807D, 0x20, 0xC4840E}, {0xC4808B, 0x20, 0xC482C4}, {0xC48091, 0x20, 0xC4829C},
      {0xC4809E, 0x20, 0xC48503}, {0xC480AB, 0x20, 0xC48522}, {0xC480B9, 0x20, 0xC482C4},
      {0xC480C4, 0x20, 0xC4829C}, {0xC480D0, 0x20, 0xC483ED}, {0xC480D3, 0x20, 0xC482C4},
      {0xC480D6, 0x20, 0xC4840E}, {0xC480FD, 0x20, 0xC48522}, {0xC4810C, 0x20, 0xC48503},
      {0xC4811B, 0x20, 0xC48503}, {0xC4812A, 0x20, 0xC48503}, {0xC48139, 0x20, 0xC48503},
      {0xC48157, 0x20, 0xC48503}, {0xC481B7, 0x20, 0xC48262}, {0xC481BB, 0x20, 0xC4827F},
      {0xC481C9, 0x20, 0xC48262}, {0xC481CE, 0x20, 0xC4827F}, {0xC481D8, 0x20, 0xC48262},
      {0xC48225, 0x20, 0xC48262}, {0xC484C9, 0x20, 0xC48503}, {0xC484CC, 0x20, 0xC484E1},
  };
  std::vector<uint8_t> image(0x1000000, 0);
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    std::copy(s.bytes, s.bytes + s.size, image.begin() + s.pc24);
  }
  for (const Call& c : calls) {
    SCOPED_TRACE(testing::Message() << std::hex << c.site);
    EXPECT_EQ(image[c.site], c.opcode);
    const uint32_t target = c.opcode == 0x22
                                ? image[c.site + 1] | image[c.site + 2] << 8 | image[c.site + 3] << 16
                                : (c.site & 0xFF0000) | image[c.site + 1] | image[c.site + 2] << 8;
    EXPECT_EQ(target, c.target);
  }
  // The handlers leave by a JML to the shared exit right after their PLP.
  for (uint32_t jml : {0xC48072u, 0xC48081u, 0xC48095u, 0xC480A2u, 0xC480AFu, 0xC480C8u, 0xC480DAu, 0xC48101u,
                       0xC48110u, 0xC4811Fu, 0xC4812Eu, 0xC4813Du, 0xC4814Cu, 0xC4815Bu}) {
    SCOPED_TRACE(testing::Message() << std::hex << jml);
    EXPECT_EQ(image[jml - 1], 0x28);  // PLP
    EXPECT_EQ(image[jml], 0x5C);      // JML $C4802A
    EXPECT_EQ(image[jml + 1] | image[jml + 2] << 8 | image[jml + 3] << 16, 0xC4802A);
  }
  // The dispatcher's JMP (abs,X) at $C4:8027 and its 27 entries.
  EXPECT_EQ(image[0xC48027], 0x7C);
  const uint32_t table = 0xC40000 | image[0xC48028] | image[0xC48029] << 8;
  const uint16_t handlers[27] = {0x8067, 0x8076, 0x8085, 0x8099, 0x80A6, 0x80B3, 0x8067, 0x8067, 0x8067,
                                 0x8067, 0x8067, 0x8067, 0x8067, 0x8067, 0x8067, 0x8067, 0x80CC, 0x80CC,
                                 0x80CC, 0x80DE, 0x80F8, 0x8105, 0x8114, 0x8123, 0x8132, 0x8141, 0x8150};
  for (int k = 0; k < 27; ++k)
    EXPECT_EQ(image[table + 2 * k] | image[table + 2 * k + 1] << 8, handlers[k]) << "command " << k;
  // The two immediates read from the image: LDA # at $C4:84D4 and $C4:84EB.
  EXPECT_EQ(image[sound_ready_operand - 1], 0xA9);
  EXPECT_EQ(image[upload_ack_operand - 1], 0xA9);
}

// The start-up check leaves the two operand words out: a cartridge whose
// sound program posts other words keeps the bodies of the two waits.
TEST(SoundOperands, TheCheckedBytesLeaveTheOperandsOut) {
  for (uint32_t i = 0; i < game_recomp_image.source_count; ++i) {
    const RoutineSource& s = game_recomp_image.sources[i];
    for (uint32_t k = 0; k < s.range_count; ++k) {
      const RoutineByteRange& r = s.ranges[k];
      for (uint32_t byte : {sound_ready_operand, sound_ready_operand + 1, upload_ack_operand,
                            upload_ack_operand + 1})
        EXPECT_FALSE(byte >= r.pc24 && byte < r.pc24 + r.length) << s.name << std::hex << " $" << byte;
    }
  }
}

}  // namespace
