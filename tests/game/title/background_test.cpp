// The title background object: its frame sequence (display cells, appear
// wait, slide-in, palettes, raster jobs, settle timer), the Start skip, the
// raster jobs' register writes and the queue-full case.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"
#include "title_support.h"

namespace {

using namespace title;

constexpr uint16_t bg = record_a;

// The object as the title code creates it: first handler $C5:421B; the
// queue empty; palette records marked so that untouched ones show.
GameWram created_background(uint8_t title_seen) {
  GameWram w;
  w.w24(bg + wram::obj_handler, bg_setup_pc);
  w.w16(bg + wram::title_bg_timer, 0xA5A5);
  w.fill(wram::palette_step_records, 16 * wram::palette_step_record_size, 0xAA);
  w.w8(wram::title_seen_flag, title_seen);
  w.w24(wram::far_ptr_53, 0x7E1234);  // copied into each job
  w.w16(wram::arg_words, 0x1111);
  w.w16(wram::arg_words + 2, 0x2222);
  return w;
}

std::vector<uint8_t> layers(const GameWram& w) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < 4; ++i) v.push_back(w.r8(wram::title_layer_settings + i));
  return v;
}

std::vector<uint8_t> job(const GameWram& w, int n) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < wram::vblank_job_size; ++i)
    v.push_back(w.r8(wram::vblank_queue + wram::vblank_job_size * static_cast<uint32_t>(n) + i));
  return v;
}

// A job as schedule_vblank_function stores it, with the cells of
// created_background; job B goes after the palette requests, which leave
// their last palette number ($3F) in dp $40.
std::vector<uint8_t> expected_job(uint32_t function) {
  const uint8_t arg = function == raster_job_b_pc ? 0x3F : 0x11;
  return {static_cast<uint8_t>(function), static_cast<uint8_t>(function >> 8), static_cast<uint8_t>(function >> 16),
          0x34, 0x12, 0x7E, arg, 0x11, 0x22, 0x22};
}

bool wrote_coldata(const GameRun& run, uint8_t* value) {
  bool any = false;
  for (const BusWrite& w : run.writes) {
    if (w.a24 != coldata) continue;
    any = true;
    *value = w.value;
  }
  return any;
}

class TitleBackground : public ::testing::Test {
 protected:
  GameMachine gm;
};

// With title_seen_flag 0 and no input, the whole life of the object, run by
// run, with the interpreter compared against every body run.
TEST_F(TitleBackground, FrameSequenceWithoutSkip) {
  ObjectLoop loop(gm, created_background(0));
  loop.check_bodies = true;
  std::map<int, GameCall> calls;  // runs to check with a yield at each head
  const std::vector<int> yield_runs = {1, 2, 256, 257, 273, 274, 275, 276, 277, 315, 316};
  std::vector<uint8_t> before_idle;
  for (int n = 1; n <= 320; ++n) {
    const uint16_t queue_before = loop.wram().r16(wram::vblank_queue_write);
    for (int r : yield_runs)
      if (r == n) calls[n] = handler_call(loop.wram(), bg);
    if (n == 316) before_idle = loop.wram().bytes();
    const FrameRun f = loop.frame_of(bg);
    ASSERT_TRUE(f.run.ok) << "run " << n;
    ASSERT_FALSE(f.interpreted) << "run " << n;
    const GameWram& w = loop.wram();
    const uint32_t handler = handler_of(f.run, bg);
    const uint16_t timer = w.r16(bg + wram::title_bg_timer);
    const uint16_t pos_a = w.r16(wram::title_slide_pos_a);
    const uint16_t pos_b = w.r16(wram::title_slide_pos_b);
    uint8_t colour = 0;
    const bool coldata_written = wrote_coldata(f.run, &colour);
    EXPECT_EQ(coldata_written, n == 1 || n == 315) << "run " << n;
    if (coldata_written) {
      EXPECT_EQ(colour, 0xE0) << "run " << n;
    }
    const bool queued = w.r16(wram::vblank_queue_write) != queue_before;
    EXPECT_EQ(queued, n == 256 || n == 276) << "run " << n;
    EXPECT_EQ(f.run.cpu.X, bg);
    if (n < 256) {
      EXPECT_EQ(handler, bg_appear_pc) << "run " << n;
      EXPECT_EQ(timer, 0x100 - n) << "run " << n;
      EXPECT_EQ(pos_a, 0x0300);
      EXPECT_EQ(pos_b, 0x0100);
    } else if (n == 256) {
      EXPECT_EQ(handler, bg_slide_pc);
      EXPECT_EQ(timer, 0);
      EXPECT_EQ(w.r16(wram::vblank_queue_write), 0x000A);
      EXPECT_EQ(job(w, 0), expected_job(raster_job_a_pc));
      EXPECT_EQ(w.r24(wram::far_ptr_50), raster_job_a_pc);
      EXPECT_EQ(f.run.cpu.Y, 0x5A5A);  // kept around the job's scheduling
    } else if (n < 274) {
      EXPECT_EQ(handler, bg_slide_pc) << "run " << n;
      EXPECT_EQ(pos_a, 0x0300 + 0x10 * (n - 256)) << "run " << n;
      EXPECT_EQ(pos_b, static_cast<uint16_t>(0x0100 - 0x10 * (n - 256))) << "run " << n;
      if (n == 272) {
        EXPECT_EQ(pos_b, 0x0000);
      }
    } else if (n == 274) {
      EXPECT_EQ(handler, bg_finish_pc);
      EXPECT_EQ(pos_a, 0x0420);
      EXPECT_EQ(pos_b, 0xFFE0);
      for (int s : {1, 4, 5}) EXPECT_EQ(palette_request(w, s), (PaletteRequest{0x2E, 0x00, 0x20, 3})) << s;
      for (int s : {8, 9}) EXPECT_EQ(palette_request(w, s), (PaletteRequest{0x0E, 0x00, 0x20, 3})) << s;
      for (int s : {0, 2, 3, 6, 7, 10, 11, 12, 13, 14, 15})
        EXPECT_EQ(palette_request(w, s), (PaletteRequest{0xAA, 0xAA, 0xAA, 0xAA})) << s;
    } else if (n == 275) {
      EXPECT_EQ(handler, bg_palettes_pc);
      EXPECT_EQ(pos_a, 0x0000);
      EXPECT_EQ(pos_b, 0x0000);
    } else if (n == 276) {
      EXPECT_EQ(handler, bg_settle_pc);
      EXPECT_EQ(timer, 0x0027);
      const uint8_t at_once[][2] = {{1, 0x72}, {4, 0x67}, {5, 0x68}, {8, 0x6B}, {9, 0x6C}};
      for (const auto& p : at_once)
        EXPECT_EQ(palette_request(w, p[0]), (PaletteRequest{p[1], 0x00, 0x20, 3})) << int(p[0]);
      EXPECT_EQ(palette_request(w, 12), (PaletteRequest{0x3F, 0x05, 0x20, 1}));
      EXPECT_EQ(w.r16(wram::vblank_queue_write), 0x0014);
      EXPECT_EQ(job(w, 0), expected_job(raster_job_a_pc));
      EXPECT_EQ(job(w, 1), expected_job(raster_job_b_pc));
    } else if (n < 315) {
      EXPECT_EQ(handler, bg_settle_pc) << "run " << n;
      EXPECT_EQ(timer, 0x28 - (n - 275)) << "run " << n;
    } else if (n == 315) {
      EXPECT_EQ(handler, bg_idle_pc);
      EXPECT_EQ(timer, 0);
      EXPECT_EQ(layers(w), (std::vector<uint8_t>{0x17, 0x17, 0x00, 0x00}));
    } else {
      EXPECT_EQ(handler, bg_idle_pc) << "run " << n;
    }
    if (n == 1) {
      EXPECT_EQ(layers(w), (std::vector<uint8_t>{0x13, 0x03, 0x02, 0x10}));
      EXPECT_EQ(w.r16(wram::title_display_words), 0x03F8);
      EXPECT_EQ(w.r16(wram::title_display_words + 2), 0x0000);
      EXPECT_EQ(w.r16(wram::title_display_words + 4), 0x011F);
    }
    if (n > 1 && n < 315) {
      EXPECT_EQ(layers(w), (std::vector<uint8_t>{0x13, 0x03, 0x02, 0x10})) << "run " << n;
    }
  }
  EXPECT_EQ(loop.failures, "");
  // The idle runs change nothing at all.
  EXPECT_EQ(loop.wram().bytes(), before_idle);
  for (const auto& c : calls) EXPECT_TRUE(gm.yield_at_every_block(c.second)) << "run " << c.first;
}

// Start skips to the finish, once the menu has been seen.
struct SkipCase {
  const char* name;
  uint8_t title_seen;
  int press_run;          // Start newly pressed in this run (by `player`)
  int player;
  int runs;               // runs made
  uint32_t handler_after_press;
  bool skipped;           // the finish ran in the run after the press
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class TitleBackgroundSkip : public TitleBackground, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(TitleBackgroundSkip, FinishesEarlyOnlyOnceTheMenuWasSeen) {
  const SkipCase& c = GetParam();
  ObjectLoop loop(gm, created_background(c.title_seen));
  loop.check_bodies = true;
  int finish_run = 0, palettes_run = 0;
  bool job_a = false;
  for (int n = 1; n <= c.runs; ++n) {
    const uint32_t pressed = wram::joypad_pressed + 2u * static_cast<uint32_t>(c.player);
    loop.wram().w16(pressed, n == c.press_run ? pad_start : 0);
    loop.wram().w16(wram::joypad_block + 2u * static_cast<uint32_t>(c.player), n >= c.press_run ? pad_start : 0);
    const FrameRun f = loop.frame_of(bg);
    ASSERT_TRUE(f.run.ok);
    if (f.handler == bg_finish_pc) finish_run = n;
    if (f.handler == bg_palettes_pc) palettes_run = n;
    if (f.handler == bg_appear_pc && handler_of(f.run, bg) == bg_slide_pc) job_a = true;
    if (n == c.press_run) {
      EXPECT_EQ(handler_of(f.run, bg), c.handler_after_press);
      if (n > 256 && n <= 274) {  // the run's slide step was made all the same
        EXPECT_EQ(loop.wram().r16(wram::title_slide_pos_b), static_cast<uint16_t>(0x0100 - 0x10 * (n - 256)));
      }
    }
    if (f.handler == bg_setup_pc && c.press_run == 1) {
      EXPECT_EQ(layers(loop.wram()), (std::vector<uint8_t>{0x13, 0x03, 0x02, 0x10}));
    }
  }
  EXPECT_EQ(loop.failures, "");
  if (c.skipped) {
    EXPECT_EQ(finish_run, c.press_run + 1);
    EXPECT_EQ(palettes_run, c.press_run + 2);
    EXPECT_EQ(job_a, c.press_run > 256 || (c.press_run == 256));
    // Raster job B follows in the run of the palettes, whatever came before.
    const GameWram& w = loop.wram();
    const int jobs = w.r16(wram::vblank_queue_write) / wram::vblank_job_size;
    ASSERT_GE(jobs, 1);
    EXPECT_EQ(job(w, jobs - 1), expected_job(raster_job_b_pc));
    if (c.press_run < 256) {
      EXPECT_EQ(jobs, 1);  // job A never queued
      EXPECT_EQ(palette_request(w, 1).palette, 0x72);  // $2E never requested: $72 directly
    }
  } else {
    EXPECT_NE(finish_run, c.press_run + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleBackgroundSkip,
    ::testing::Values(
        SkipCase{"SeenStartInRun10", 1, 10, 0, 14, bg_finish_pc, true},
        SkipCase{"SeenStartByPlayer4", 1, 40, 3, 44, bg_finish_pc, true},
        SkipCase{"SeenStartInCreationRun", 1, 1, 1, 5, bg_finish_pc, true},
        SkipCase{"NotSeenStartIgnored", 0, 10, 0, 14, bg_appear_pc, false},
        SkipCase{"StartInTheRunTheTimerEnds", 1, 256, 0, 260, bg_slide_pc, false},
        SkipCase{"StartInTheFirstSlideRun", 1, 257, 0, 262, bg_finish_pc, true},
        SkipCase{"StartInTheLastSlideRunChangesNothing", 1, 274, 0, 278, bg_finish_pc, true}),
    [](const ::testing::TestParamInfo<SkipCase>& p) { return std::string(p.param.name); });

// The skip test on its own: every way through it, with the interpreter
// against the body and a yield at each of its heads.
TEST_F(TitleBackground, SkipTestPaths) {
  const struct {
    uint8_t seen;
    uint16_t pressed;
    uint32_t handler_after;
  } cases[] = {{0, pad_start, bg_appear_pc}, {1, 0, bg_appear_pc}, {1, pad_up | pad_a, bg_appear_pc},
               {1, pad_start, bg_finish_pc}};
  for (const auto& c : cases) {
    GameWram w = created_background(c.seen);
    w.w24(bg + wram::obj_handler, bg_appear_pc);
    w.w16(wram::joypad_pressed + 4, c.pressed);
    const GameCall call = handler_call(bg_skip_pc, w, bg);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(handler_of(run, bg), c.handler_after);
    EXPECT_EQ(run.cpu.M, 1);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
    // The same through the appear wait and the slide, which end with it.
    for (const uint32_t pc : {bg_appear_pc, bg_slide_pc}) {
      GameWram v = w;
      v.w16(bg + wram::title_bg_timer, 0x0080);
      const GameCall via = handler_call(pc, v, bg);
      EXPECT_TRUE(gm.yield_at_every_block(via));
    }
    // And after the 18th slide step, whose palette requests run on into it:
    // the finish is the handler either way.
    GameWram last = w;
    last.w24(bg + wram::obj_handler, bg_slide_pc);
    last.w16(wram::title_slide_pos_a, 0x0410);
    last.w16(wram::title_slide_pos_b, 0xFFF0);
    const GameCall slid = handler_call(bg_slide_pc, last, bg);
    const GameRun slid_run = gm.run_body(slid);
    ASSERT_TRUE(slid_run.ok) << slid_run.failure;
    EXPECT_EQ(handler_of(slid_run, bg), bg_finish_pc);
    EXPECT_EQ(palette_request(wram_of(slid_run), 9).palette, 0x0E);
    EXPECT_TRUE(gm.differential(slid));
    EXPECT_TRUE(gm.yield_at_every_block(slid));
  }
}

// Start held from before the menu was seen counts in no later frame: only
// joypad_pressed is read.
TEST_F(TitleBackground, HeldStartDoesNotSkip) {
  ObjectLoop loop(gm, created_background(1));
  for (int n = 1; n <= 20; ++n) {
    loop.wram().w16(wram::joypad_block, pad_start);
    loop.wram().w16(wram::joypad_pressed, n == 3 ? pad_start | pad_a : pad_a);  // held from run 3
    loop.wram().w8(wram::title_seen_flag, n >= 5 ? 1 : 0);  // seen only from run 5
    const FrameRun f = loop.frame_of(bg);
    ASSERT_TRUE(f.run.ok);
    EXPECT_EQ(handler_of(f.run, bg), bg_appear_pc) << "run " << n;
  }
}

// A full queue refuses a raster job; the object goes on as before.
struct QueueFullCase {
  const char* name;
  uint32_t pc;
  uint16_t timer;
  uint32_t handler_after;
};

void PrintTo(const QueueFullCase& c, std::ostream* os) { *os << c.name; }

class TitleBackgroundQueueFull : public TitleBackground, public ::testing::WithParamInterface<QueueFullCase> {};

TEST_P(TitleBackgroundQueueFull, DropsTheJobAndGoesOn) {
  const QueueFullCase& c = GetParam();
  GameWram w = created_background(0);
  w.w16(bg + wram::title_bg_timer, c.timer);
  w.w16(wram::vblank_queue_write, 0x0050);
  w.w16(wram::vblank_queue_read, 0x005A);  // 31 jobs pending
  w.w16(wram::vblank_jobs_dropped, 0x0004);
  w.fill(wram::vblank_queue, wram::vblank_queue_size, 0xEE);
  const GameCall call = handler_call(c.pc, w, bg);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::vblank_jobs_dropped), 0x0005);
  EXPECT_EQ(run.r16(wram::vblank_queue_write), 0x0050);
  for (uint32_t i = 0; i < wram::vblank_queue_size; ++i) ASSERT_EQ(run.r8(wram::vblank_queue + i), 0xEE);
  EXPECT_EQ(handler_of(run, bg), c.handler_after);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleBackgroundQueueFull,
    ::testing::Values(QueueFullCase{"RasterJobA", bg_appear_pc, 0x0001, bg_slide_pc},
                      QueueFullCase{"RasterJobB", bg_palettes_pc, 0x0000, bg_settle_pc}),
    [](const ::testing::TestParamInfo<QueueFullCase>& p) { return std::string(p.param.name); });

// The slide steps are an ADC and an SBC: they follow the decimal flag the
// object loop leaves.
TEST_F(TitleBackground, SlideStepFollowsTheDecimalFlag) {
  GameWram w = created_background(0);
  w.w16(wram::title_slide_pos_a, 0x0300);
  w.w16(wram::title_slide_pos_b, 0x0100);
  GameCall call = handler_call(bg_slide_pc, w, bg);
  const GameRun binary = gm.run_body(call);
  call.decimal = 1;
  const GameRun bcd = gm.run_body(call);
  ASSERT_TRUE(binary.ok && bcd.ok);
  EXPECT_EQ(binary.r16(wram::title_slide_pos_b), 0x00F0);
  EXPECT_EQ(bcd.r16(wram::title_slide_pos_b), 0x0090);
  EXPECT_EQ(bcd.r16(wram::title_slide_pos_a), 0x0310);
  EXPECT_TRUE(gm.differential(call));
}

// The raster jobs: line, then dot (low bytes), then the raster routine in
// irq_handler_ptr.
struct RasterCase {
  const char* name;
  uint32_t pc;
  uint8_t line, dot;
  uint32_t routine;
};

void PrintTo(const RasterCase& c, std::ostream* os) { *os << c.name; }

class RasterJobs : public TitleBackground, public ::testing::WithParamInterface<RasterCase> {};

TEST_P(RasterJobs, PointTheRasterInterrupt) {
  const RasterCase& c = GetParam();
  GameWram w;
  w.w24(wram::irq_handler_ptr, 0x123456);
  w.w8(wram::irq_handler_ptr + 3, 0x77);
  GameCall call = handler_call(c.pc, w, 0x0D00);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.writes, (std::vector<BusWrite>{{vtimel, c.line}, {htimel, c.dot}}));
  EXPECT_EQ(run.r24(wram::irq_handler_ptr), c.routine);
  EXPECT_EQ(run.r8(wram::irq_handler_ptr + 3), 0x77);
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.X, 0x0D00);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(Jobs, RasterJobs,
                         ::testing::Values(RasterCase{"A", raster_job_a_pc, 0x44, 0x70, raster_routine_a},
                                           RasterCase{"B", raster_job_b_pc, 0x20, 0xB8, raster_routine_b}),
                         [](const ::testing::TestParamInfo<RasterCase>& p) { return std::string(p.param.name); });

}  // namespace
