// Tile animation: the handler that steps an object's frame and queues a
// vblank job, against a model of its frame stepping and job, and the job's
// two transfers into VRAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "core/dma.h"
#include "game/wram.h"
#include "video_machine.h"

namespace {

using video_test::io_writes;
using video_test::Lcg;
using video_test::same_video_memories;
using video_test::wram16;
using video_test::wram8;

constexpr uint32_t animator_pc = 0xC551B7;
constexpr uint32_t job_pc = 0xC551F3;
constexpr uint16_t record = 0x0FC0;  // the first ObjectSlot

// Word fields of the animating record.
constexpr uint16_t f_index = wram::anim_frame_index;
constexpr uint16_t f_count = wram::anim_frame_total;
constexpr uint16_t f_table = wram::anim_frame_table;
constexpr uint16_t f_vram = wram::anim_vram_word;

struct AnimCase {
  const char* name;
  uint16_t index;
  uint16_t count;
  uint16_t table;
  uint8_t flags;         // game_state_flags
  uint16_t queue_read;   // the ring's offsets (write 0)
};

// The image bytes the cases read: frame tables in bank $C5 whose entries
// hold distinct words, and the byte after bank $C5's last one.
void plant_frame_tables(GameMachine& gm) {
  std::vector<uint8_t> bank_start, mid, bank_end;
  for (uint32_t i = 0; i < 0x40; ++i) bank_start.push_back(static_cast<uint8_t>(0x30 + i));
  for (uint32_t i = 0; i < 0x40; ++i) mid.push_back(static_cast<uint8_t>(0x80 + i));
  for (uint32_t i = 0; i < 0x20; ++i) bank_end.push_back(static_cast<uint8_t>(0xC0 + i));
  gm.plant(0xC50000, bank_start);
  gm.plant(0xC58000, mid);
  gm.plant_word(0xC58001, 0x0100);  // the three frames of the main case
  gm.plant_word(0xC58003, 0x0200);
  gm.plant_word(0xC58005, 0x0300);
  gm.plant(0xC5FFE0, bank_end);
  gm.plant(0xC60000, {0xAB});  // the next byte of the image after $C5:FFFF
}

GameCall animator_call(const AnimCase& a) {
  GameCall call = game_call(animator_pc, 0, 0);
  call.x = record;
  call.a = 0x3333;
  call.y = 0x4444;
  call.wram.w16(record + f_index, a.index);
  call.wram.w16(record + f_count, a.count);
  call.wram.w16(record + f_table, a.table);
  call.wram.w16(record + f_vram, 0x4000);
  call.wram.w8(wram::game_state_flags, a.flags);
  call.wram.w24(wram::far_ptr_53, 0x7E1234);
  call.wram.w16(wram::vblank_queue_read, a.queue_read);
  call.wram.w16(wram::vblank_queue_write, 0);
  call.wram.w16(wram::vblank_jobs_dropped, 0x0010);
  return call;
}

// A 16-bit read of the synthetic image at bank $C5 as the bus makes it: the
// high byte of a word at $C5:FFFF is the next byte of the ROM copy.
uint16_t image_word(uint16_t addr) {
  const uint8_t lo = bus_read8(&cpu, 0xC5, addr);
  const uint8_t hi = addr == 0xFFFF ? bus_read8(&cpu, 0xC6, 0x0000) : bus_read8(&cpu, 0xC5, addr + 1);
  return static_cast<uint16_t>(lo | hi << 8);
}

class TileAnimator : public ::testing::TestWithParam<AnimCase> {
 protected:
  void SetUp() override { plant_frame_tables(gm); }
  GameMachine gm;
};

TEST_P(TileAnimator, StepsTheFrameAndQueuesItsJob) {
  const AnimCase& a = GetParam();
  const GameCall call = animator_call(a);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  // Always: the bank byte of far_ptr_50 and the low byte of far_ptr_53.
  EXPECT_EQ(wram8(run, wram::far_ptr_50 + 2), 0xC5);
  EXPECT_EQ(wram8(run, wram::far_ptr_53), 0x00);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.X, record);
  if (a.flags & 0x80) {
    EXPECT_EQ(run.wram_writes, (std::vector<BusWrite>{{0x000052, 0xC5}, {0x000053, 0x00}}));
    EXPECT_EQ(wram16(run, record + f_index), a.index);
    EXPECT_EQ(run.cycles, 20u + 1u + 6u);
  } else {
    // The model: the index steps and wraps at the count; the entry is at
    // table + 1 + 2 x index, plus the bit shifted out of the doubling.
    uint16_t index = static_cast<uint16_t>(a.index + 1);
    if (index == a.count) index = 0;
    const uint16_t entry = static_cast<uint16_t>(2 * index + a.table + (index >> 15) + 1);
    const uint16_t source = image_word(entry);
    EXPECT_EQ(wram16(run, record + f_index), index);
    EXPECT_EQ(wram16(run, wram::arg_words), 0x4000);
    EXPECT_EQ(wram16(run, wram::arg_words + 2), source);
    EXPECT_EQ(run.r24(wram::far_ptr_50), 0xC551F3u);
    const bool full = a.queue_read == wram::vblank_job_size;
    if (full) {
      EXPECT_EQ(wram16(run, wram::vblank_jobs_dropped), 0x0011);
      EXPECT_EQ(wram16(run, wram::vblank_queue_write), 0);
      EXPECT_EQ(wram8(run, wram::vblank_queue), 0);
    } else {
      const std::vector<uint8_t> job = {0xF3, 0x51, 0xC5, 0x00, 0x12, 0x7E, 0x00, 0x40,
                                        static_cast<uint8_t>(source), static_cast<uint8_t>(source >> 8)};
      for (uint32_t i = 0; i < job.size(); ++i) EXPECT_EQ(wram8(run, wram::vblank_queue + i), job[i]) << i;
      EXPECT_EQ(wram16(run, wram::vblank_queue_write), wram::vblank_job_size);
      EXPECT_EQ(wram16(run, wram::vblank_jobs_dropped), 0x0010);
    }
  }
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TileAnimator,
    ::testing::Values(AnimCase{"FirstStep", 0, 3, 0x8000, 0x00, 0},
                      AnimCase{"WrapsAtTheCount", 2, 3, 0x8000, 0x00, 0},
                      AnimCase{"CountOneStaysOnFrameZero", 0, 1, 0x8000, 0x00, 0},
                      AnimCase{"CountZeroWrapsThroughFFFF", 0xFFFF, 0, 0x8000, 0x00, 0},
                      AnimCase{"CountZeroIndexFFFF", 0xFFFE, 0, 0x8000, 0x00, 0},
                      AnimCase{"DoublingCarriesIntoTheSum", 0x7FFF, 0x9000, 0x8000, 0x00, 0},
                      AnimCase{"EntryAddressWrapsInTheBank", 7, 20, 0xFFF0, 0x00, 0},
                      AnimCase{"EntryWordAtTheBankEnd", 0, 5, 0xFFFC, 0x00, 0},
                      AnimCase{"SceneSwitchFreezes", 1, 3, 0x8000, 0x80, 0},
                      AnimCase{"OtherFlagsDoNot", 1, 3, 0x8000, 0x7F, 0},
                      AnimCase{"QueueFullDropsTheJob", 1, 3, 0x8000, 0x00, 0x000A}),
    [](const ::testing::TestParamInfo<AnimCase>& p) { return std::string(p.param.name); });

TEST(TileAnimatorRuns, ThreeRunsCycleThroughThreeFrames) {
  GameMachine gm;
  plant_frame_tables(gm);
  GameCall call = animator_call(AnimCase{"", 0, 3, 0x8000, 0x00, 0});
  const uint16_t sources[] = {0x0200, 0x0300, 0x0100};
  const uint16_t indices[] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(wram16(run, record + f_index), indices[i]);
    const uint32_t job = wram::vblank_queue + wram::vblank_job_size * static_cast<uint32_t>(i);
    EXPECT_EQ(run.r24(job), 0xC551F3u);
    EXPECT_EQ(wram16(run, job + wram::vblank_job_word0), 0x4000);
    EXPECT_EQ(wram16(run, job + wram::vblank_job_word1), sources[i]);
    call.wram.bytes() = run.wram;
  }
}

TEST(TileAnimatorRuns, EnteredThroughTheRoutineTable) {
  GameMachine gm;
  plant_frame_tables(gm);
  GameCall call = animator_call(AnimCase{"", 0, 3, 0x8000, 0x00, 0});
  call.entry = GameEntry::dispatch;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.blocks.front().routine, "tile_animator_TK_M0X0");
  EXPECT_EQ(wram16(run, wram::arg_words + 2), 0x0200);
  EXPECT_TRUE(gm.differential(call));
}

// ---- the job ----

struct JobCase {
  const char* name;
  uint16_t vram;    // word $40
  uint16_t source;  // word $42
};

class AnimatedTileJob : public ::testing::TestWithParam<JobCase> {
 protected:
  GameMachine gm;
};

TEST_P(AnimatedTileJob, SendsTwoRunsOf64Bytes) {
  const JobCase& j = GetParam();
  std::vector<uint8_t> graphics(0x10000);
  Lcg rng(21);
  for (uint8_t& b : graphics) b = rng.byte();
  gm.plant(0xC10000, graphics);
  GameCall call = game_call(job_pc, 0, 0);
  call.a = 0x6666;
  call.x = 0x1357;
  call.wram.w16(wram::arg_words, j.vram);
  call.wram.w16(wram::arg_words + 2, j.source);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const uint16_t vram2 = j.vram | 0x0100;
  const uint16_t source2 = j.source | 0x0200;
  const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
  const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  EXPECT_EQ(run.writes,
            io_writes({{0x2116, lo(j.vram)}, {0x2117, hi(j.vram)}, {0x4345, 0x40}, {0x4346, 0x00},
                       {0x4342, lo(j.source)}, {0x4343, hi(j.source)}, {0x2115, 0x80}, {0x4340, 0x01},
                       {0x4341, 0x18}, {0x4344, 0xC1}, {0x420B, 0x10}, {0x2116, lo(vram2)}, {0x2117, hi(vram2)},
                       {0x4342, lo(source2)}, {0x4343, hi(source2)}, {0x4345, 0x40}, {0x4346, 0x00},
                       {0x420B, 0x10}}));
  // VRAM as the two transfers leave it, the second written last; the source
  // address counts up within bank $C1.
  const std::vector<uint16_t> vram(snes->ppu->vram, snes->ppu->vram + 32768);
  std::vector<uint16_t> model(32768, 0);
  for (const auto& [v, src] : {std::pair<uint16_t, uint16_t>{j.vram, j.source}, {vram2, source2}})
    for (uint32_t k = 0; k < 32; ++k)
      model[(v + k) & 0x7FFF] = static_cast<uint16_t>(graphics[(src + 2 * k) & 0xFFFF] |
                                                      graphics[(src + 2 * k + 1) & 0xFFFF] << 8);
  EXPECT_TRUE(vram == model);
  EXPECT_EQ(dma_read_register(snes->dma, 0x4340), 0x01);
  EXPECT_EQ(dma_read_register(snes->dma, 0x4341), 0x18);
  EXPECT_EQ(dma_read_register(snes->dma, 0x4344), 0xC1);
  EXPECT_EQ(snes->ppu->vram_inc_on_high, 1);
  EXPECT_EQ(snes->ppu->vram_increment, 1);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.A, 0x0010);  // the 16-bit byte count, then $10
  EXPECT_EQ(run.cpu.X, 0x1357);
  EXPECT_EQ(run.cycles, 112u);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
  EXPECT_TRUE(same_video_memories(gm, call));
  call.entry = GameEntry::dispatch;  // as the job runner reaches it
  EXPECT_TRUE(gm.differential(call));
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimatedTileJob,
                         ::testing::Values(JobCase{"TwoTilesAndTheTwoBelow", 0x1234, 0x0440},
                                           JobCase{"OrNotAddition", 0x1334, 0x0640},
                                           JobCase{"SourceAtTheBankEnd", 0x7FF0, 0xFFE0}),
                         [](const ::testing::TestParamInfo<JobCase>& p) { return std::string(p.param.name); });

}  // namespace
