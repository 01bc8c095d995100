// The start-up check: runtime_init compares every body's bytes with the
// loaded image and sets aside the bodies whose code differs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seams/test_seams.h"
#include "core/cpu_state.h"
#include "kit/routine_table.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "core/snes.h"
#include "game/recomp_image.h"
#include "game/routines.h"
#include "support/cart_image.h"
#include "support/game_harness.h"

namespace {

constexpr uint32_t set_palette_pc = 0xC62436;

class StartupCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    game_harness_clear_process_state();
    image = cart_image_make(CartMap::hirom);
  }
  void TearDown() override {
    if (snes != nullptr) snes_destroy(snes);
    snes = nullptr;
    game_harness_clear_process_state();
  }
  void plant_game_code() {
    for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
      const RecompSegment& seg = game_recomp_image.segments[i];
      cart_image_put(image, seg.pc24, std::vector<uint8_t>(seg.bytes, seg.bytes + seg.size));
    }
  }
  // runtime_init on the image; what it printed on standard error.
  std::string start() {
    rom = cart_image_rom(image);
    testing::internal::CaptureStderr();
    Snes* s = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(s, nullptr);
    return err;
  }
  CartImage image;
  std::vector<uint8_t> rom;
};

bool all_bodies_in_place() {
  for (uint32_t i = 0; i < routine_sources_count; ++i) {
    const RoutineSource& s = routine_sources[i];
    if (*s.entry_slot != s.body || *s.table_slot != s.body) return false;
  }
  return true;
}

TEST_F(StartupCheck, KeepsEveryBodyOfAnImageWithTheirCode) {
  plant_game_code();
  EXPECT_EQ(start(), "");
  EXPECT_TRUE(all_bodies_in_place());
}

TEST_F(StartupCheck, SetsAsideABodyWhenOneByteOfItDiffers) {
  plant_game_code();
  // The operand of set_palette's AND #$000F.
  cart_image_put(image, set_palette_pc + 4, {0x07});
  EXPECT_EQ(start(), "[recomp] 1 of " + std::to_string(routine_sources_count) +
                         " routine bodies set aside, their code differs from the image: set_palette_TK_M1X0\n");
  // Neither dispatch nor a direct call reaches it: both run the cartridge's
  // code on the interpreter.
  CpuState state{};
  state.M = 1;
  EXPECT_EQ(routine_find_body(&state, set_palette_pc), nullptr);
  EXPECT_FALSE(routine_has_body(&state, set_palette_pc));
  EXPECT_EQ(entry::set_palette_TK.fn[variant_m1x0], nullptr);
  // The loaders that call it keep their own bodies.
  EXPECT_NE(entry::sub_C4757D_TK.fn[variant_m1x0], nullptr);
  EXPECT_NE(routine_find_body(&state, 0xC4757D), nullptr);
  routine_restore_bodies(routine_sources, routine_sources_count);
  EXPECT_TRUE(all_bodies_in_place());
}

TEST_F(StartupCheck, ImageWithoutTheCodeSetsAsideEveryBodyAndNamesTheFirstFew) {
  const std::string err = start();
  ASSERT_GT(routine_sources_count, 4u);
  std::string expected = "[recomp] " + std::to_string(routine_sources_count) + " of " +
                         std::to_string(routine_sources_count) +
                         " routine bodies set aside, their code differs from the image: ";
  for (uint32_t i = 0; i < 4; ++i) expected += std::string(i ? ", " : "") + routine_sources[i].name;
  expected += " and " + std::to_string(routine_sources_count - 4) + " more\n";
  EXPECT_EQ(err, expected);
  for (uint32_t i = 0; i < routine_sources_count; ++i) EXPECT_EQ(*routine_sources[i].table_slot, nullptr);
}

// A shared byte sets aside every body made from it: both variants of the
// BG3 tilemap copy.
TEST_F(StartupCheck, SharedCodeSetsAsideEveryVariant) {
  plant_game_code();
  cart_image_put(image, 0xC41A5B, {0x9D});  // STA abs,X in place of STA abs,Y
  const std::string err = start();
  EXPECT_NE(err.find("[recomp] 2 of "), std::string::npos) << err;
  EXPECT_NE(err.find("copy_to_bg3_tilemap_TK_M0X0, copy_to_bg3_tilemap_TK_M1X0"), std::string::npos) << err;
  EXPECT_EQ(entry::copy_to_bg3_tilemap_TK.fn[variant_m0x0], nullptr);
  EXPECT_EQ(entry::copy_to_bg3_tilemap_TK.fn[variant_m1x0], nullptr);
}

}  // namespace
