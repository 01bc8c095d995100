// The blocks the recompiler made for the video services: first pc24 and
// static cycles of every block of every body, as the routines' tables give
// them (vectors, vblank handler, register and DMA services, tile animation,
// tilemap decompression and loaders).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "support/game_blocks.h"

namespace {

using Block = GameBlock;
using BlockTable = GameBlockTable;

// Each parameter pairs a routine's name with the blocks expected of it, each block a first pc24
// and its static cycle charge.
class VideoServiceBlocks : public ::testing::TestWithParam<BlockTable> {};

// The whole list is compared element by element in order, so a missing, extra or reordered block
// fails just as a wrong charge does.
TEST_P(VideoServiceBlocks, AsTheTableGivesThem) { EXPECT_EQ(made_blocks(GetParam().routine), GetParam().blocks); }

// All four width variants of the vblank handler share these five blocks. The pause-overlay path
// passes through every one of them: 44 + 7 + 8 + 40 + 37 = 136 cycles, the figure the vblank tests
// expect.
const std::vector<Block> vblank_blocks = {
    {0xC404E0, 44}, {0xC404F8, 7}, {0xC404FE, 8}, {0xC40505, 40}, {0xC40525, 37}};
// Both init routines have the same block shape, with the same offsets and charges. They lie 0x1B
// bytes apart, and each one's RTL is checked among the landmarks below.
const std::vector<Block> cpu_init_blocks = {{0xC30CB4, 5}, {0xC30CB8, 9}, {0xC30CC0, 19}, {0xC30CCC, 9}};
const std::vector<Block> ppu_init_blocks = {{0xC30CCF, 5}, {0xC30CD3, 9}, {0xC30CDB, 19}, {0xC30CE7, 9}};

// Each vector is a single block per width. Reset has only its M1X1 variant, matching the vector
// tests where the other widths find no body. The routine name doubles as the test name, so every
// row's name must be unique.
INSTANTIATE_TEST_SUITE_P(
    Services, VideoServiceBlocks,
    ::testing::Values(
        // Vectors and the vblank handler.
        BlockTable{"I_RESET_M1X1", {{0x00FF81, 10}}},
        BlockTable{"I_IRQ_M0X0", {{0x00FF88, 4}}}, BlockTable{"I_IRQ_M0X1", {{0x00FF88, 4}}},
        BlockTable{"I_IRQ_M1X0", {{0x00FF88, 4}}}, BlockTable{"I_IRQ_M1X1", {{0x00FF88, 4}}},
        BlockTable{"I_NMI_M0X0", {{0x00FF8C, 4}}}, BlockTable{"I_NMI_M0X1", {{0x00FF8C, 4}}},
        BlockTable{"I_NMI_M1X0", {{0x00FF8C, 4}}}, BlockTable{"I_NMI_M1X1", {{0x00FF8C, 4}}},
        BlockTable{"vblank_TK_M0X0", vblank_blocks}, BlockTable{"vblank_TK_M0X1", vblank_blocks},
        BlockTable{"vblank_TK_M1X0", vblank_blocks}, BlockTable{"vblank_TK_M1X1", vblank_blocks},
        // Register initialisation and DMA services.
        BlockTable{"interrupt_register_init_TK_M0X0", cpu_init_blocks},
        BlockTable{"gpu_registers_init_TK_M0X0", ppu_init_blocks},
        BlockTable{"transfer_oam_TK_M1X0", {{0xC30C84, 63}}},
        BlockTable{"dma_reset_TK_M0X0", {{0xC40BB6, 82}}},
        BlockTable{"start_dma_TK_M1X0", {{0xC40B58, 33}}},
        BlockTable{"transfer_bg1_bg3_tilemaps_TK_M1X0", {{0xC40486, 11}, {0xC4048F, 104}, {0xC404DF, 6}}},
        BlockTable{"transfer_palettes_TK_M0X0", {{0xC624AF, 63}}},
        // Tile animation.
        BlockTable{"tile_animator_TK_M0X0",
                   {{0xC551B7, 20}, {0xC551C6, 20}, {0xC551CE, 8}, {0xC551D3, 59}, {0xC551F2, 6}}},
        BlockTable{"dma_animated_tile_TK_M0X0", {{0xC551F3, 112}}},
        // Tilemap decompression and loaders.
        BlockTable{"tilemap_decompression_TK_M0X0",
                   {{0xC47AB3, 34}, {0xC47AC6, 9}, {0xC47ACA, 34}, {0xC47AE0, 9}, {0xC47AE4, 26},
                    {0xC47AF2, 33}, {0xC47B07, 26}}},
        BlockTable{"sub_C47A29_TK_M0X0", {{0xC47A29, 11}, {0xC47A2F, 44}, {0xC47A4E, 6}}},
        BlockTable{"sub_C47A8D_TK_M0X0", {{0xC47A8D, 11}, {0xC47A93, 44}, {0xC47AB2, 6}}},
        BlockTable{"sub_C47A4F_TK_M0X0",
                   {{0xC47A4F, 11}, {0xC47A55, 44}, {0xC47A74, 9}, {0xC47A7C, 25}, {0xC47A8C, 6}}},
        BlockTable{"sub_C47B11_TK_M1X0", {{0xC47B11, 47}, {0xC47B32, 6}}}),
    [](const ::testing::TestParamInfo<BlockTable>& p) { return std::string(p.param.routine); });

// The addresses that the routines' callers and returns rely on: the end of
// each routine, its JSL sites and its RTL.
struct Landmark {
  // Label printed when the byte differs, to identify the landmark.
  const char* what;
  // Address in the recompiler's source image.
  uint32_t pc24;
  // Byte expected at that address.
  uint8_t opcode;
};

// Each parameter is one landmark; only its opcode byte is checked, not its operands.
class VideoServiceLandmarks : public ::testing::TestWithParam<Landmark> {};

// Scans the image's segments in order and returns the byte from the first segment whose half-open
// range [pc24, pc24 + size) holds the address.
uint8_t image_byte(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    // For example, a segment at $C40000 of size $1000 serves $C404E0 from bytes[$4E0].
    if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return s.bytes[pc24 - s.pc24];
  }
  // An address outside every segment records a non-fatal failure and returns 0. The test then goes
  // on, and its comparison also fails, because no listed opcode is 0.
  ADD_FAILURE() << "no source byte at " << std::hex << pc24;
  return 0;
}

// Callers and returns depend on these exact addresses, so a shifted instruction shows up here as a
// wrong opcode.
TEST_P(VideoServiceLandmarks, LieWhereTheCallersExpectThem) {
  EXPECT_EQ(image_byte(GetParam().pc24), GetParam().opcode) << GetParam().what;
}

// The 65816 opcodes for JML long, JSL, RTL and RTI.
constexpr uint8_t kJml = 0x5C, kJsl = 0x22, kRtl = 0x6B, kRti = 0x40;

// Tests are named by index ("At0", "At1", …) because the labels contain spaces and apostrophes,
// which gtest names cannot hold. The label appears in the failure message instead.
INSTANTIATE_TEST_SUITE_P(
    Sites, VideoServiceLandmarks,
    ::testing::Values(Landmark{"I_RESET's jump", 0x00FF84, kJml}, Landmark{"I_IRQ's jump", 0x00FF88, kJml},
                      Landmark{"I_NMI's jump", 0x00FF8C, kJml}, Landmark{"vblank's RTI", 0xC4052E, kRti},
                      Landmark{"transfer_oam's RTL", 0xC30CB3, kRtl},
                      Landmark{"interrupt_register_init's RTL", 0xC30CCE, kRtl},
                      Landmark{"gpu_registers_init's RTL", 0xC30CE9, kRtl},
                      Landmark{"dma_reset's RTL", 0xC40BF3, kRtl}, Landmark{"start_dma's RTL", 0xC40B6E, kRtl},
                      Landmark{"transfer_bg1_bg3_tilemaps' RTL", 0xC404DF, kRtl},
                      Landmark{"transfer_palettes' RTL", 0xC624DE, kRtl},
                      Landmark{"tile_animator's call", 0xC551EE, kJsl}, Landmark{"tile_animator's RTL", 0xC551F2, kRtl},
                      Landmark{"dma_animated_tile's RTL", 0xC5523F, kRtl},
                      Landmark{"sub_C47A29's first call", 0xC47A2B, kJsl},
                      Landmark{"sub_C47A29's second call", 0xC47A4A, kJsl},
                      Landmark{"sub_C47A29's RTL", 0xC47A4E, kRtl},
                      Landmark{"sub_C47A4F's first call", 0xC47A51, kJsl},
                      Landmark{"sub_C47A4F's second call", 0xC47A70, kJsl},
                      Landmark{"sub_C47A4F's RTL", 0xC47A8C, kRtl},
                      Landmark{"sub_C47A8D's first call", 0xC47A8F, kJsl},
                      Landmark{"sub_C47A8D's second call", 0xC47AAE, kJsl},
                      Landmark{"sub_C47A8D's RTL", 0xC47AB2, kRtl},
                      Landmark{"tilemap_decompression's RTL", 0xC47B10, kRtl},
                      Landmark{"sub_C47B11's call", 0xC47B2E, kJsl}, Landmark{"sub_C47B11's RTL", 0xC47B32, kRtl}),
    [](const ::testing::TestParamInfo<Landmark>& p) { return "At" + std::to_string(p.index); });

}  // namespace
