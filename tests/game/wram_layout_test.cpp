// The game's work-RAM definitions (game/wram.inc, seen here as game/wram.h)
// against the layout they describe: records and buffers that follow each
// other, record sizes, the bus mirror the cells rely on.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "game/wram.h"

namespace {

// Each check says that one block ends exactly where the next one begins, so resizing any of them
// shows up here.
TEST(WramLayout, RecordsAndBuffersFollowEachOther) {
  using namespace wram;
  EXPECT_EQ(vblank_queue + 32 * vblank_job_size, free_slot_ring);  // $031C-$045B, 32 jobs
  EXPECT_EQ(vblank_queue_size, 32 * vblank_job_size);
  EXPECT_EQ(free_slot_ring + free_slot_ring_size, small_free_ring);  // 52 words
  EXPECT_EQ(free_slot_ring_size, 52u * 2);
  // The 22-word small free ring ends at $04F0.
  EXPECT_EQ(small_free_ring + 22 * 2, 0x04F0u);
  EXPECT_EQ(bg1_tilemap_buffer + 802, bg3_tilemap_buffer);
  EXPECT_EQ(bg3_tilemap_buffer + 256, collision_map);
  EXPECT_EQ(collision_map + 802, 0x0C38u);
  EXPECT_EQ(joypad_block + 16, joypad_pressed);
  EXPECT_EQ(scene_record + object_slot_size, player_records);
  EXPECT_EQ(player_records + 4 * object_slot_size, player_aux_records);
  EXPECT_EQ(player_aux_records + 4 * object_slot_size, head_sentinel);
  EXPECT_EQ(head_sentinel + object_slot_size, tail_sentinel);
  EXPECT_EQ(tail_sentinel + object_slot_size, object_slots);
  // Each block from scene_record to overflow_slot is one object_slot_size apart, apart from the
  // two 4-record runs.
  EXPECT_EQ(object_slots + object_slot_count * object_slot_size, overflow_slot);  // ends at $1C3F
  EXPECT_EQ(overflow_slot + object_slot_size, small_object_list);
  EXPECT_EQ(small_object_list + 2 * small_object_slot_size, small_object_slots);
  EXPECT_EQ(small_object_slots + 22 * small_object_slot_size, palette_step_records);  // ends at $1F7F
  // The 16 palette-step records end at $2000, the top of the low area that the next test checks
  // through the bank mirrors.
  EXPECT_EQ(palette_step_records + 16 * palette_step_record_size, 0x2000u);
  EXPECT_EQ(current_scene, scene_record + 0x10);
  EXPECT_EQ(palette_step_mask, scene_record + 0x1C);
  EXPECT_EQ(draw_list, scene_record + 0x28);
  EXPECT_EQ(stage_clock, scene_record + 0x3A);
  // The OAM buffer lies in bank $7F.
  EXPECT_EQ(oam_buffer + 0x220, 0x7F0220u);
  EXPECT_EQ(decompression_buffer + 0x2000, tilemap_buffer);
}

TEST(WramLayout, CellsBelow2000AreTheSameThroughBank00And7E) {
  // Static, because 128 KiB is too large for the stack. It covers banks $7E and $7F.
  static uint8_t work_ram[0x20000];
  CpuState c{};
  c.wram = work_ram;
  bus_write8(&c, 0x00, static_cast<uint16_t>(wram::game_state_flags), 0x5A);
  EXPECT_EQ(bus_read8(&c, 0x7E, static_cast<uint16_t>(wram::game_state_flags)), 0x5A);
  // palette_step_records + $7F is $1FFF ($1F80 + $7F), the last byte below $2000, written through
  // $7E and read back through $80.
  bus_write8(&c, 0x7E, static_cast<uint16_t>(wram::palette_step_records + 0x7F), 0xA5);
  EXPECT_EQ(bus_read8(&c, 0x80, static_cast<uint16_t>(wram::palette_step_records + 0x7F)), 0xA5);
}

}  // namespace
