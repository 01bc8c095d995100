// The blocks the recompiler made for the object routines: every body's
// blocks (first pc24 and static cycles) as the routines' tables give them,
// and the call sites that start the blocks after them.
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

// Each case pairs one routine's name with the blocks expected for it, given as first pc24 and
// static cycles.
class ObjectsBlocks : public ::testing::TestWithParam<BlockTable> {};

// The whole vectors are compared, so an extra, missing or reordered block fails a case just as a
// wrong cycle count does.
TEST_P(ObjectsBlocks, AsTheTableGivesThem) { EXPECT_EQ(made_blocks(GetParam().routine), GetParam().blocks); }

const std::vector<Block> create_object_blocks = {
    {0xC60A57, 17}, {0xC60A62, 4},  {0xC60A66, 12}, {0xC60A6E, 4},  {0xC60A72, 11}, {0xC60A7A, 3},
    {0xC60A7D, 33}, {0xC60A90, 15}, {0xC60A9A, 2},  {0xC60A9C, 55}, {0xC60AB0, 12}, {0xC60AB8, 3}};
// The M0X0 and M1X0 deletion bodies share this table: both give the same three blocks at the same
// addresses and cycles.
const std::vector<Block> delete_object_blocks = {{0xC60B0B, 19}, {0xC60B18, 3}, {0xC60B1B, 69}};
// These six blocks follow the head blocks of all four render_sprite bodies; only the heads differ,
// and with_head joins each head to them.
const std::vector<Block> render_sprite_tail = {{0xC62585, 17}, {0xC62590, 14}, {0xC6259A, 78},
                                               {0xC625C4, 12}, {0xC625CB, 11}, {0xC625CF, 11}};

// The head is taken by value and the tail appended to it, so each instantiation gets its own list.
// For example, a two-block head starting at $C6256D plus this tail gives eight blocks in that
// order.
std::vector<Block> with_head(std::vector<Block> head, const std::vector<Block>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Cases are named by their routine string, so each routine may appear only once here and its name
// must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Routines, ObjectsBlocks,
    ::testing::Values(
        // Pool set-up, creation and deletion.
        BlockTable{"stage_related_init_TK_M0X0",
                   {{0xC475ED, 22},
                    {0xC475FE, 36},
                    {0xC47613, 129},
                    {0xC4766F, 22},
                    {0xC47680, 31},
                    {0xC47693, 64},
                    {0xC476BF, 50},
                    {0xC476DB, 146}}},
        BlockTable{"create_object_TK_M1X0", create_object_blocks},
        BlockTable{"bank_C6_0ABA_M0X0", {{0xC60ABA, 16}}},
        BlockTable{"delete_object_TK_M0X0", delete_object_blocks},
        BlockTable{"delete_object_TK_M1X0", delete_object_blocks},
        BlockTable{"bank_C4_12A1_M1X0", {{0xC412A1, 6}}},
        BlockTable{"small_object_nop_handler_TK_M0X0", {{0xC4757C, 6}}},
        BlockTable{"bank_C6_31D6_M0X0", {{0xC631D6, 6}}},
        BlockTable{"bank_C6_3455_M1X0", {{0xC63455, 6}}},
        BlockTable{"bank_C7_720B_M0X0", {{0xC7720B, 6}}},
        // The trampoline.
        BlockTable{"call_far_function_at_0050_TK_M0X0", {{0xC4044F, 6}}},
        // Animation scripts.
        BlockTable{"start_animation_TK_M0X0", {{0xC62814, 68}}},
        BlockTable{"start_animation_TK_M1X0", {{0xC62814, 68}}},
        BlockTable{"bank_C6_2731_M1X0",
                   {{0xC62731, 8}, {0xC62738, 8}, {0xC6273D, 4}, {0xC6273F, 11}, {0xC62743, 12}, {0xC6274A, 49},
                    {0xC62763, 57}}},
        // The draw list.
        BlockTable{"render_sprite_TK_M0X0", with_head({{0xC6256D, 13}, {0xC6257D, 12}}, render_sprite_tail)},
        BlockTable{"render_sprite_TK_M1X0", with_head({{0xC6256D, 13}, {0xC6257D, 12}}, render_sprite_tail)},
        BlockTable{"render_sprite_animated_TK_M0X0", with_head({{0xC62576, 22}}, render_sprite_tail)},
        BlockTable{"render_sprite_animated_TK_M1X0", with_head({{0xC62576, 22}}, render_sprite_tail)},
        // The player's first handler.
        BlockTable{"init_player_handler_TK_M0X0",
                   {{0xC411BE, 11},
                    {0xC411C7, 4},
                    {0xC411CB, 13},
                    {0xC411D5, 4},
                    {0xC411D9, 48},
                    {0xC411F8, 34},
                    {0xC4120F, 3},
                    {0xC41212, 33},
                    {0xC41228, 58},
                    {0xC41249, 81},
                    {0xC41271, 20},
                    {0xC41280, 31},
                    {0xC41290, 8},
                    {0xC41294, 26}}},
        BlockTable{"change_direction_and_start_animation_TK_M0X0", {{0xC41A69, 60}, {0xC41A88, 6}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

// The calls lie where the block tables above put them: a JSL is four bytes
// and ends the block before the table's return block, and the JSL at
// $C4:1290 is the whole block there. The bytes are read from the assembled
// image.
struct CallSite {
  const char* name;
  uint32_t pc24;    // the JSL
  uint32_t target;  // its operand
};

// Printing only the name keeps a failing case's label readable instead of a dump of the struct's
// bytes.
void PrintTo(const CallSite& c, std::ostream* os) { *os << c.name; }

class ObjectsCallSites : public ::testing::TestWithParam<CallSite> {};

// The segments are searched in order for one whose half-open range [pc24, pc24 + size) holds the
// address, and the byte at its offset is returned; the first covering segment wins.
uint8_t image_byte(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return s.bytes[pc24 - s.pc24];
  }
  // A missing byte is a non-fatal failure; returning 0 lets the test go on, and the opcode or
  // operand check then fails as well.
  ADD_FAILURE() << "no assembled byte at " << std::hex << pc24;
  return 0;
}

TEST_P(ObjectsCallSites, JslWithItsTarget) {
  const CallSite& site = GetParam();
  EXPECT_EQ(image_byte(site.pc24), 0x22);  // JSL long
  // The operand is read little-endian from the three bytes after the opcode. At $C4766B the target
  // $C60A57 needs $57, $0A and $C6 at +1, +2 and +3.
  const uint32_t operand = image_byte(site.pc24 + 1) | image_byte(site.pc24 + 2) << 8 |
                           static_cast<uint32_t>(image_byte(site.pc24 + 3)) << 16;
  EXPECT_EQ(operand, site.target);
}

// Each site's pc24 plus 4 is the start of a block in the tables above. $C4766B + 4 = $C4766F, a
// stage_related_init block, and $C41290 + 4 = $C41294, so the eight-cycle block at $C41290 is the
// JSL alone.
INSTANTIATE_TEST_SUITE_P(Sites, ObjectsCallSites,
                         ::testing::Values(CallSite{"PauseObject", 0xC4766B, 0xC60A57},
                                           CallSite{"HudStrip", 0xC41224, 0xC41A57},
                                           CallSite{"NormalSetUpDirection", 0xC41245, 0xC41A69},
                                           CallSite{"Mode3SetUpDirection", 0xC41290, 0xC41A69},
                                           CallSite{"DirectionAnimation", 0xC41A84, 0xC62814}),
                         [](const ::testing::TestParamInfo<CallSite>& p) { return std::string(p.param.name); });

}  // namespace
