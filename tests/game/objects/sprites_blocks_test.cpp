// The blocks the recompiler made for the sprite builder, the enemy death and
// the enemy contact: every body's blocks (first pc24 and static cycles) as
// the routines' tables give them, the widths of the blocks made twice, the
// addresses other code relies on, and the call sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sprites_support.h"

namespace {

using sprites::Block;
using sprites::block_widths;

using BlockTable = GameBlockTable;  // a block made for two widths is listed twice

class SpriteEnemyBlocks : public ::testing::TestWithParam<BlockTable> {};

TEST_P(SpriteEnemyBlocks, AsTheTableGivesThem) { EXPECT_EQ(made_blocks(GetParam().routine), GetParam().blocks); }

// The piece loop, $C6:2657-$C6:2711, in load_animation_frame and again in
// bank_C6_2712.
const std::vector<Block> piece_loop = {
    {0xC62657, 11}, {0xC6265D, 5},  {0xC6265F, 66}, {0xC62682, 5},  {0xC62684, 15}, {0xC6268D, 5},
    {0xC62692, 4},  {0xC62696, 3},  {0xC62698, 5},  {0xC6269D, 4},  {0xC626A1, 37}, {0xC626B6, 5},
    {0xC626B8, 114}, {0xC626F3, 8}, {0xC626FA, 11}, {0xC626FF, 26}, {0xC6270F, 3}};

std::vector<Block> with(std::vector<Block> head, const std::vector<Block>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  std::sort(head.begin(), head.end());
  return head;
}

const std::vector<Block> load_blocks =
    with({{0xC625EA, 11}, {0xC625F3, 4}, {0xC625F7, 4}, {0xC625FB, 12}, {0xC62601, 73}, {0xC62628, 4},
          {0xC6262C, 10}, {0xC62632, 5}, {0xC62634, 55}},
         piece_loop);

const std::vector<Block> explosion_blocks = {{0xC6332C, 31}, {0xC63342, 2}, {0xC63344, 4}, {0xC63348, 53}};

INSTANTIATE_TEST_SUITE_P(
    Routines, SpriteEnemyBlocks,
    ::testing::Values(
        // Sprite building.
        BlockTable{"sub_C625D3_TK_M0X0", {{0xC625D3, 9}, {0xC625DA, 20}, {0xC625E3, 3}, {0xC625E3, 3}, {0xC625E5, 18}}},
        BlockTable{"load_animation_frame_TK_M0X0", load_blocks},
        BlockTable{"load_animation_frame_TK_M1X0", load_blocks},
        BlockTable{"bank_C6_2712_M0X0", with({{0xC62712, 40}, {0xC62726, 3}}, piece_loop)},
        // bank_C6_2729's own copy of the step after its first instructions.
        BlockTable{"bank_C6_2729_M1X0",
                   {{0xC62729, 18}, {0xC62738, 8}, {0xC6273D, 4}, {0xC6273F, 11}, {0xC62743, 12}, {0xC6274A, 49},
                    {0xC62763, 57}}},
        // Enemy death.
        BlockTable{"kill_enemy_TK_M1X0",
                   {{0xC633C0, 54}, {0xC633E5, 4},  {0xC633E9, 8},  {0xC633ED, 11}, {0xC633F6, 4},
                    {0xC633FA, 4},  {0xC633FE, 4},  {0xC63402, 8},  {0xC63406, 18}, {0xC63412, 14},
                    {0xC63417, 8},  {0xC6341B, 8},  {0xC6341B, 8},  {0xC6341F, 3},  {0xC6341F, 3},
                    {0xC63421, 8},  {0xC63425, 12}, {0xC6342E, 10}, {0xC63435, 8},  {0xC63439, 68},
                    {0xC63455, 6},  {0xC63455, 6}}},
        BlockTable{"bank_C6_3406_M1X0", {{0xC63406, 18}, {0xC63412, 14}}},
        BlockTable{"calculate_score_for_enemy_TK_M1X0",
                   {{0xC63456, 20}, {0xC63464, 5}, {0xC63469, 7}, {0xC6346E, 33}, {0xC63483, 2}, {0xC63485, 31},
                    {0xC63494, 6}}},
        BlockTable{"create_enemy_explosion_TK_M0X0", explosion_blocks},
        BlockTable{"create_enemy_explosion_TK_M1X0", explosion_blocks},
        BlockTable{"get_object_square_index_TK_M0X0", {{0xC60BB5, 43}}},
        BlockTable{"create_bonus_object_TK_M0X0", {{0xC42483, 42}, {0xC4249E, 10}, {0xC424A3, 92}, {0xC424D2, 6}}},
        BlockTable{"test_collision_mask_for_enemy_next_square_TK_M0X0", {{0xC63495, 52}}},
        // Enemy contact and the crumble-sound object.
        BlockTable{"enemy_hit_players_in_centered_range_TK_M0X0",
                   {{0xC634FC, 6}, {0xC63501, 11}, {0xC6350A, 12}, {0xC63512, 4}, {0xC63515, 5}, {0xC63519, 12},
                    {0xC63521, 4}, {0xC63524, 5}, {0xC63528, 10}, {0xC6352F, 17}, {0xC6353C, 6}}},
        BlockTable{"__Plus_Label_1_165_TK_M1X0", {{0xC6611B, 18}, {0xC66126, 8}, {0xC6612A, 6}}},
        BlockTable{"create_crumble_sound_loop_TK_M0X0", {{0xC7724D, 31}, {0xC77263, 5}, {0xC77267, 4}, {0xC7726B, 25}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

// The blocks made twice: the return points of calls whose callee comes back
// with either accumulator width, joined by a REP into one block after them.
TEST(SpriteEnemyBlockWidths, JoinsAfterTheCallsThatReturnWithEitherWidth) {
  using W = std::vector<std::string>;
  // sub_C625D3: load_animation_frame returns 8 bits (build flag bit 6) or
  // 16 bits (the step); $C6:25E3 sets 16 bits for both.
  EXPECT_EQ(block_widths("sub_C625D3_TK_M0X0", 0xC625E3), (W{"M0X0", "M1X0"}));
  EXPECT_EQ(block_widths("sub_C625D3_TK_M0X0", 0xC625E5), (W{"M0X0"}));
  // kill_enemy: the scoring returns 8 bits (a scoring kill) or 16 (none),
  // the explosion 8 bits (made) or 16 (no slot); $C6:341F sets 16 bits.
  EXPECT_EQ(block_widths("kill_enemy_TK_M1X0", 0xC6341B), (W{"M0X0", "M1X0"}));
  EXPECT_EQ(block_widths("kill_enemy_TK_M1X0", 0xC6341F), (W{"M0X0", "M1X0"}));
  EXPECT_EQ(block_widths("kill_enemy_TK_M1X0", 0xC63421), (W{"M0X0"}));
  // The RTL that ends the dying code: after the blink (8 bits) and after the
  // death (16 bits).
  EXPECT_EQ(block_widths("kill_enemy_TK_M1X0", 0xC63455), (W{"M0X0", "M1X0"}));
  // The piece loop's row test runs with a 16-bit accumulator.
  EXPECT_EQ(block_widths("load_animation_frame_TK_M1X0", 0xC6268D), (W{"M0X0"}));
  EXPECT_EQ(block_widths("load_animation_frame_TK_M1X0", 0xC626A1), (W{"M0X0"}));
}

// Addresses that other code stores or jumps to lie where it expects them.
TEST(SpriteEnemyAddresses, HandlersAndEntriesLieWhereTheyAreNamed) {
  GameMachine gm;
  EXPECT_EQ(gm.symbol("dying_enemy"), 0xC633DCu);  // kill_enemy's handler for later frames
  EXPECT_EQ(gm.symbol("bank_C6_3406"), 0xC63406u);
  EXPECT_EQ(gm.symbol("dying_code_end"), 0xC63455u);
  EXPECT_EQ(gm.symbol("piece_loop"), 0xC62657u);
  EXPECT_EQ(gm.symbol("bank_C6_2712"), 0xC62712u);
  EXPECT_EQ(gm.symbol("bank_C6_2729"), 0xC62729u);
  EXPECT_EQ(gm.symbol("animation_step"), 0xC62731u);
  EXPECT_EQ(gm.symbol("load_animation_frame_TK"), 0xC625EAu);
}

// The calls and tail jumps of each routine sit at the pc24s their callers
// and the fallbacks rely on: the JSLs end the blocks before the return
// points above; here the routines they reach, in order, on one path each.
TEST(SpriteEnemyCalls, CalleesFollowTheirCallSites) {
  GameMachine gm;
  // __Plus_Label_1_165: the contact test, then the draw list.
  GameCall call = game_call(0xC6611B, 1, 0);
  call.x = 0x1000;
  sprites::plant_callees(gm);
  sprites::prepare_draw_list(call.wram, 0x1E00, 0xFF, 0x1E40);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  std::vector<std::string> routines;
  for (const BlockVisit& b : run.blocks)
    if (routines.empty() || routines.back() != b.routine) routines.push_back(b.routine);
  ASSERT_GE(routines.size(), 3u);
  EXPECT_EQ(routines[0], "__Plus_Label_1_165_TK_M1X0");
  EXPECT_EQ(routines[1], "enemy_hit_players_in_centered_range_TK_M0X0");  // from $C6:6122
  EXPECT_EQ(routines[2], "__Plus_Label_1_165_TK_M1X0");                   // back at $C6:6126
}

}  // namespace
