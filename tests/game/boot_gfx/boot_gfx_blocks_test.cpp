// The blocks the recompiler made for the services of this area: every body's
// blocks (first pc24 and static cycles) as the routines' tables give them,
// and the blocks a call visits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "game/wram.h"
#include "support/game_blocks.h"
#include "support/game_harness.h"

namespace {

using Block = GameBlock;
using BlockTable = GameBlockTable;

class BootGfxBlocks : public ::testing::TestWithParam<BlockTable> {};

TEST_P(BootGfxBlocks, AsTheTableGivesThem) {
  EXPECT_EQ(made_blocks(GetParam().routine), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Services, BootGfxBlocks,
    ::testing::Values(
        // Multiplication and random numbers.
        BlockTable{"multiply_TK_M0X0",
                   {{0xC61F54, 3}, {0xC61F57, 16}, {0xC61F5D, 14}, {0xC61F64, 4}, {0xC61F67, 6}}},
        BlockTable{"multiply_and_divide_by_0x10000_TK_M0X0",
                   {{0xC61F36, 11}, {0xC61F3D, 23}, {0xC61F45, 16}, {0xC61F4E, 7}, {0xC61F50, 4}, {0xC61F53, 6}}},
        BlockTable{"random_TK_M0X0", {{0xC61F13, 29}, {0xC61F25, 29}, {0xC61F33, 10}}},
        // Vblank job queue.
        BlockTable{"schedule_vblank_function_TK_M1X0",
                   {{0xC62514, 24}, {0xC62524, 3}, {0xC62527, 7}, {0xC6252C, 83}, {0xC6255D, 11}, {0xC6255F, 11}}},
        BlockTable{"reset_vblank_queue_TK_M0X0", {{0xC62564, 19}}},
        // Palette step records.
        BlockTable{"set_palette_TK_M1X0", {{0xC62436, 57}, {0xC6245A, 6}, {0xC6245E, 11}}},
        BlockTable{"sub_C4757D_TK_M1X0",
                   {{0xC4757D, 61}, {0xC475C8, 15}, {0xC475D1, 3}, {0xC475D4, 23}, {0xC475E0, 27}, {0xC475EC, 6}}},
        BlockTable{"sub_C475A1_TK_M0X0",
                   {{0xC475A1, 56}, {0xC475C8, 15}, {0xC475D1, 3}, {0xC475D4, 23}, {0xC475E0, 27}, {0xC475EC, 6}}},
        // Trampolines and the BG3 tilemap copy.
        BlockTable{"call_function_at_00d0_TK_M1X1", {{0xC40579, 6}}},
        BlockTable{"call_far_function_at_0053_TK_M0X0", {{0xC61775, 6}}},
        BlockTable{"copy_to_bg3_tilemap_TK_M0X0", {{0xC41A57, 3}, {0xC41A59, 40}, {0xC41A68, 6}}},
        BlockTable{"copy_to_bg3_tilemap_TK_M1X0", {{0xC41A57, 3}, {0xC41A59, 40}, {0xC41A68, 6}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

// The calls and returns sit where the callers expect them: the JSL sites and
// the return points that start blocks.
TEST(BootGfxCallSites, CallsLieWhereTheirReturnAddressesSay) {
  GameMachine gm;
  GameCall call = game_call(0xC61F13, 0, 0);
  call.x = 13;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // random, multiply's blocks, random's return point, the second multiply.
  std::vector<uint32_t> heads;
  for (const BlockVisit& b : run.blocks)
    if (b.routine == "random_TK_M0X0") heads.push_back(b.pc24);
  EXPECT_EQ(heads, (std::vector<uint32_t>{0xC61F13, 0xC61F25, 0xC61F33}));
  EXPECT_EQ(run.blocks[1].routine, "multiply_TK_M0X0");  // called from $C6:1F21
  EXPECT_EQ(run.blocks[1].pc24, 0xC61F54u);
}

}  // namespace
