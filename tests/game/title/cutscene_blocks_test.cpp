// The blocks the recompiler made for the cut-scene routines (first pc24 and
// static cycles of each), the one entry state each has, and the handler
// addresses inside them that the routines store and the cartridge enters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "support/game_blocks.h"
#include "support/game_harness.h"

namespace {

using Block = GameBlock;
using BlockTable = GameBlockTable;

// Each parameter pairs a routine label with the blocks expected for it, as {first pc24, static
// cycles} pairs, so each routine in the table below becomes its own test case.
class CutsceneBlocks : public ::testing::TestWithParam<BlockTable> {};

// The table is compared as a whole with EXPECT_EQ against what distinct_blocks returns for the
// label. A block that is added, dropped or moved, or whose cycle count changes, fails that
// routine's case.
TEST_P(CutsceneBlocks, AsMade) { EXPECT_EQ(distinct_blocks(GetParam().routine), GetParam().blocks); }

// Blocks reached from more than one entry appear in each entry's table with the same cycles. From
// {0xC57C1A, 44} onward, sub_C57B47_TK and bank_C5_7C06 list the same eighteen blocks. {0xC57448,
// 6} closes both sub_C57409_TK and bank_C5_7444, and {0xC57C52, 6} is both the tail of
// bank_C5_7C4E and the whole of bank_C5_7C52.
INSTANTIATE_TEST_SUITE_P(
    Routines, CutsceneBlocks,
    ::testing::Values(
        BlockTable{"bank_C5_6E91_M0X0", {{0xC56E91, 6}}},
        BlockTable{"sub_C573EA_TK_M0X0", {{0xC573EA, 31}, {0xC57400, 5}, {0xC57404, 6}, {0xC57405, 4}}},
        BlockTable{"sub_C57409_TK_M0X0",
                   {{0xC57409, 63},
                    {0xC5742E, 11},
                    {0xC57437, 28},
                    {0xC57448, 6},
                    {0xC57449, 11},
                    {0xC57450, 39},
                    {0xC57466, 33},
                    {0xC57479, 28},
                    {0xC57488, 38},
                    {0xC574A0, 8},
                    {0xC574A4, 6}}},
        BlockTable{"bank_C5_7444_M0X0", {{0xC57444, 8}, {0xC57448, 6}}},
        BlockTable{"bank_C5_767D_M0X0",
                   {{0xC5767D, 23},
                    {0xC57687, 5},
                    {0xC5768C, 10},
                    {0xC57693, 8},
                    {0xC57697, 7},
                    {0xC5769D, 6},
                    {0xC5769E, 3},
                    {0xC576A0, 8},
                    {0xC576A7, 2},
                    {0xC576A9, 13},
                    {0xC576B0, 8},
                    {0xC576B4, 6}}},
        BlockTable{"sub_C57ABF_TK_M0X0",
                   {{0xC57ABF, 18},
                    {0xC57ACA, 24},
                    {0xC57ADB, 14},
                    {0xC57AE5, 14},
                    {0xC57AEF, 3},
                    {0xC57AF2, 13},
                    {0xC57AFD, 13},
                    {0xC57B08, 16},
                    {0xC57B0F, 6}}},
        BlockTable{"sub_C57B47_TK_M0X0",
                   {{0xC57B47, 215}, {0xC57BB1, 8},  {0xC57BB5, 33}, {0xC57BC8, 4},  {0xC57BCC, 33}, {0xC57BDF, 4},
                    {0xC57BE3, 33},  {0xC57BF5, 8},  {0xC57BF9, 56}, {0xC57C1A, 44}, {0xC57C2C, 3},  {0xC57C2E, 10},
                    {0xC57C32, 10},  {0xC57C36, 19}, {0xC57C5D, 41}, {0xC57C71, 13}, {0xC57C7C, 15}, {0xC57C86, 15},
                    {0xC57C8F, 56},  {0xC57CB0, 18}, {0xC57CB9, 8},  {0xC57CBD, 6},  {0xC57CC3, 10}, {0xC57CCA, 6},
                    {0xC57CCF, 3},   {0xC57CD2, 22}, {0xC57CDE, 6}}},
        BlockTable{"bank_C5_7C06_M0X0",
                   {{0xC57C06, 36},
                    {0xC57C1A, 44},
                    {0xC57C2C, 3},
                    {0xC57C2E, 10},
                    {0xC57C32, 10},
                    {0xC57C36, 19},
                    {0xC57C5D, 41},
                    {0xC57C71, 13},
                    {0xC57C7C, 15},
                    {0xC57C86, 15},
                    {0xC57C8F, 56},
                    {0xC57CB0, 18},
                    {0xC57CB9, 8},
                    {0xC57CBD, 6},
                    {0xC57CC3, 10},
                    {0xC57CCA, 6},
                    {0xC57CCF, 3},
                    {0xC57CD2, 22},
                    {0xC57CDE, 6}}},
        BlockTable{"bank_C5_7C4E_M0X0", {{0xC57C4E, 8}, {0xC57C52, 6}}},
        BlockTable{"bank_C5_7C52_M0X0", {{0xC57C52, 6}}},
        BlockTable{"bank_C5_7C9C_M0X0", {{0xC57C9C, 36}, {0xC57CB0, 18}, {0xC57CB9, 8}, {0xC57CBD, 6}}},
        BlockTable{"sub_C57CBE_TK_M0X0", {{0xC57CBE, 8}, {0xC57CC2, 6}}},
        BlockTable{"sub_C57EF3_TK_M0X0",
                   {{0xC57EF3, 55},
                    {0xC57F0E, 43},
                    {0xC57F23, 23},
                    {0xC57F2E, 7},
                    {0xC57F32, 6},
                    {0xC57F37, 6},
                    {0xC57F3C, 7},
                    {0xC57F40, 6},
                    {0xC57F45, 3},
                    {0xC57F48, 12},
                    {0xC57F4E, 6}}},
        BlockTable{"sub_C57F51_TK_M0X0",
                   {{0xC57F51, 11}, {0xC57F59, 17}, {0xC57F65, 23}, {0xC57F76, 58}, {0xC57F96, 13}, {0xC57F9E, 6}}},
        BlockTable{"sub_C57F9F_TK_M0X0", {{0xC57F9F, 51}, {0xC57FB8, 6}}}));

// Each routine is made for the M0X0 entry state alone.
TEST(CutsceneRoutines, OnlyTheM0X0StateIsMade) {
  // These are the fifteen labels of the table above, without their state suffix.
  const char* const labels[] = {"bank_C5_6E91",  "sub_C573EA_TK", "sub_C57409_TK", "bank_C5_7444",  "bank_C5_767D",
                                "sub_C57ABF_TK", "sub_C57B47_TK", "bank_C5_7C06",  "bank_C5_7C4E",  "bank_C5_7C52",
                                "bank_C5_7C9C",  "sub_C57CBE_TK", "sub_C57EF3_TK", "sub_C57F51_TK", "sub_C57F9F_TK"};
  for (const char* label : labels) {
    // The M0X0 form must exist. Without this check, a mistyped label would pass the three
    // emptiness checks below with nothing made at all.
    EXPECT_FALSE(made_blocks(std::string(label) + "_M0X0").empty()) << label;
    // None of the other three width combinations may have any blocks made for the label.
    for (const char* other : {"_M0X1", "_M1X0", "_M1X1"})
      EXPECT_TRUE(made_blocks(std::string(label) + other).empty()) << label << other;
  }
}

// The handlers the routines store lie where the cartridge's code for them
// starts: the alternative sequence's countdown and the handler after it,
// the hidden and the shown phase.
TEST(CutsceneRoutines, StoredHandlersStartTheirCode) {
  // A fresh machine, used here only to look up symbols in the image.
  GameMachine gm;
  // The countdown and crumbling handlers are the ones the alternative sequence stores in the
  // actor's handler field. The screen tests expect 0xC57473 and 0xC574A5 there.
  EXPECT_EQ(gm.symbol("actor_countdown"), 0xC57473u);
  EXPECT_EQ(gm.symbol("actor_crumbling"), 0xC574A5u);
  // The hidden and shown phase handlers fall inside the span of sub_C57B47_TK's blocks, but
  // neither address is one of its block starts in the table.
  EXPECT_EQ(gm.symbol("actor_hidden"), 0xC57BC2u);
  EXPECT_EQ(gm.symbol("actor_shown"), 0xC57BD9u);
  // For these three routine labels, the symbol must equal the address the label itself carries,
  // which is the first pc24 of its block table.
  EXPECT_EQ(gm.symbol("bank_C5_7C06"), 0xC57C06u);
  EXPECT_EQ(gm.symbol("bank_C5_7C52"), 0xC57C52u);
  EXPECT_EQ(gm.symbol("sub_C57CBE_TK"), 0xC57CBEu);
}

}  // namespace
