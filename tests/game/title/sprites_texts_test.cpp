// The title sprites (set-up, drift, range test, deletion) against a
// reference model of their 24-bit motion, and the menu texts (set-up from
// their menu row, the wait for the slid-in background, the draw).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"
#include "title_support.h"

namespace {

using namespace title;

constexpr uint16_t obj = record_b;

// ---- reference model of a title sprite: its steps and range tests ----

struct SpriteKind {
  const char* name;
  uint32_t setup_pc, step_pc;
  uint16_t x, y;
  uint32_t script;
  uint16_t step_low;   // added to the word +$10
  uint16_t high_add;   // added with the carry to the word +$12
  int lifetime;        // runs to the deleting one, fraction 0 at creation
};

const SpriteKind kinds[3] = {
    {"Sprite1", sprite1_setup_pc, sprite1_step_pc, 0x0020, 0x0020, sprite_scripts[0], 0x0020, 0x0000, 2048},
    {"Sprite2", sprite2_setup_pc, sprite2_step_pc, 0x0120, 0x0050, sprite_scripts[1], 0xFFA0, 0x00FF, 854},
    {"Sprite3", sprite3_setup_pc, sprite3_step_pc, 0x0050, 0x0070, sprite_scripts[2], 0x0010, 0x0000, 3328},
};

struct SpriteState {
  uint8_t b10, b11, b12, b13;  // fraction, pixel word, y fraction
};

// One step: the 16-bit add at +$10 and the 16-bit add with its carry at
// +$12 (whose carry goes into +$13); then the range test of the kind.
bool model_step(int kind, SpriteState& s) {
  const SpriteKind& k = kinds[kind];
  const uint32_t w10 = static_cast<uint32_t>(s.b10 | s.b11 << 8) + k.step_low;
  const uint32_t carry = w10 >> 16;
  const uint32_t w12 = static_cast<uint32_t>(s.b12 | s.b13 << 8) + k.high_add + carry;
  s.b10 = static_cast<uint8_t>(w10);
  s.b11 = static_cast<uint8_t>(w10 >> 8);
  s.b12 = static_cast<uint8_t>(w12);
  s.b13 = static_cast<uint8_t>(w12 >> 8);
  const uint16_t x = static_cast<uint16_t>(s.b11 | s.b12 << 8);
  switch (kind) {
    case 0: return (x & 0x8000) == 0 && x >= 0x0120;
    case 1: return (x & 0x8000) != 0 && x < 0xFFE0;
    default: return x >= 0x0120;
  }
}

// The run that deletes a sprite created with the given fraction (the set-up
// run counted as run 1).
int model_lifetime(int kind, uint8_t fraction) {
  SpriteState s{fraction, static_cast<uint8_t>(kinds[kind].x), static_cast<uint8_t>(kinds[kind].x >> 8), 0x00};
  for (int run = 1; run < 100000; ++run)
    if (model_step(kind, s)) return run;
  return -1;
}

// The state before run `run` of a sprite created with the fraction.
SpriteState model_before(int kind, uint8_t fraction, int run) {
  SpriteState s{fraction, static_cast<uint8_t>(kinds[kind].x), static_cast<uint8_t>(kinds[kind].x >> 8), 0x00};
  for (int r = 1; r < run; ++r) model_step(kind, s);
  return s;
}

void put_state(GameWram& w, const SpriteState& s) {
  w.w8(obj + 0x10, s.b10);
  w.w8(obj + 0x11, s.b11);
  w.w8(obj + 0x12, s.b12);
  w.w8(obj + 0x13, s.b13);
}

SpriteState state_of(const GameRun& run) {
  return SpriteState{run.r8(obj + 0x10), run.r8(obj + 0x11), run.r8(obj + 0x12), run.r8(obj + 0x13)};
}

class TitleSprites : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { plant_services(gm); }
  GameMachine gm;
};

std::string kind_name(const ::testing::TestParamInfo<int>& p) { return kinds[p.param].name; }

// The lifetimes of the three kinds (runs from the creation to the deleting
// one, with the fraction 0 at creation), and how far a fraction at creation
// moves them.
TEST(TitleSpriteModel, LifetimesAndTheirSpreadByTheStartingFraction) {
  EXPECT_EQ(model_lifetime(0, 0x00), 2048);
  EXPECT_EQ(model_lifetime(1, 0x00), 854);
  EXPECT_EQ(model_lifetime(2, 0x00), 3328);
  int lo[3] = {1 << 30, 1 << 30, 1 << 30}, hi[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k)
    for (int f = 0; f < 256; ++f) {
      const int t = model_lifetime(k, static_cast<uint8_t>(f));
      lo[k] = std::min(lo[k], t);
      hi[k] = std::max(hi[k], t);
    }
  EXPECT_EQ(lo[0], 2048 - 7);
  EXPECT_EQ(hi[0], 2048);
  EXPECT_EQ(lo[1], 854);
  EXPECT_EQ(hi[1], 854 + 2);
  EXPECT_EQ(lo[2], 3328 - 15);
  EXPECT_EQ(hi[2], 3328);
}

// The set-up run: fields, animation, first step and draw.
TEST_P(TitleSprites, SetUpRunMovesAndDrawsAtOnce) {
  const SpriteKind& k = kinds[GetParam()];
  GameWram w;
  w.fill(obj, wram::object_slot_size, 0xC3);
  w.w8(obj + 0x10, 0x00);
  w.w24(obj + wram::obj_handler, k.setup_pc);
  const GameCall call = handler_call(w, obj);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  SpriteState s{0x00, static_cast<uint8_t>(k.x), static_cast<uint8_t>(k.x >> 8), 0xC3};
  model_step(GetParam(), s);
  EXPECT_EQ(run.r16(obj + wram::obj_x_pixel), static_cast<uint16_t>(s.b11 | s.b12 << 8));
  EXPECT_EQ(run.r8(obj + 0x13), s.b13);
  EXPECT_EQ(run.r16(obj + wram::obj_y_pixel), k.y);
  EXPECT_EQ(run.r8(obj + 0x16), 0xC3);  // beyond the y word nothing is written
  EXPECT_EQ(run.r16(obj + wram::obj_sprite_params), 0x0520);
  EXPECT_EQ(run.r16(obj + wram::obj_attr), 0x0000);
  EXPECT_EQ(handler_of(run, obj), k.step_pc);
  EXPECT_EQ(run.r8(obj + 0x03), 0xC3);  // the order byte is left alone
  const ServiceLog anim = service_log(run, svc_start_animation);
  EXPECT_EQ(anim.count, 1);
  EXPECT_TRUE(anim.m8);
  EXPECT_EQ(anim.x, obj);
  EXPECT_EQ(logged_script(run), k.script);
  const ServiceLog draw = service_log(run, svc_load_animation_frame);
  EXPECT_EQ(draw.count, 1);
  EXPECT_FALSE(draw.m8);
  EXPECT_GT(draw.sequence, anim.sequence);
  EXPECT_EQ(service_log(run, svc_delete_object).count, 0);
  EXPECT_EQ(run.cpu.X, obj);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Steps from generated positions against the model: the 24-bit add with its
// carry into +$13, the range test, the deletion and the draw.
TEST_P(TitleSprites, StepsAsTheModel) {
  const int kind = GetParam();
  const SpriteKind& k = kinds[kind];
  std::mt19937 rng(0x7117u + static_cast<unsigned>(kind));
  for (int i = 0; i < 300; ++i) {
    SpriteState s{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                  static_cast<uint8_t>(rng())};
    if (i % 3 == 0) s.b12 = static_cast<uint8_t>(i & 1 ? 0x00 : 0xFF);  // near the edges of the range
    if (i % 5 == 0) s.b11 = static_cast<uint8_t>(0xFF - (i & 3));
    GameWram w;
    w.w24(obj + wram::obj_handler, k.step_pc);
    w.w16(obj + wram::obj_y_pixel, 0x1234);
    put_state(w, s);
    const GameCall call = handler_call(w, obj);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    SpriteState want = s;
    const bool deleted = model_step(kind, want);
    const SpriteState got = state_of(run);
    ASSERT_EQ(got.b10, want.b10) << "case " << i;
    ASSERT_EQ(got.b11, want.b11) << "case " << i;
    ASSERT_EQ(got.b12, want.b12) << "case " << i;
    ASSERT_EQ(got.b13, want.b13) << "case " << i;
    EXPECT_EQ(run.r16(obj + wram::obj_y_pixel), 0x1234);
    const ServiceLog del = service_log(run, svc_delete_object);
    const ServiceLog draw = service_log(run, svc_load_animation_frame);
    ASSERT_EQ(del.count, deleted ? 1 : 0) << "case " << i << " x $" << std::hex << (want.b11 | want.b12 << 8);
    ASSERT_EQ(draw.count, 1);
    EXPECT_FALSE(draw.m8);
    if (deleted) {
      EXPECT_FALSE(del.m8);
      EXPECT_EQ(del.x, obj);
      EXPECT_LT(del.sequence, draw.sequence);  // deleted, then still drawn
      EXPECT_EQ(handler_of(run, obj), 0u);
    } else {
      EXPECT_EQ(handler_of(run, obj), k.step_pc);
    }
    if (i < 12) {
      EXPECT_TRUE(gm.differential(call)) << "case " << i;
      if (i < 3) {
        EXPECT_TRUE(gm.yield_at_every_block(call)) << "case " << i;
      }
    }
  }
}

// The runs around the end of a sprite's life, for fractions at the ends of
// their spread: kept in the run before, deleted in the run the model gives.
TEST_P(TitleSprites, LeavesInTheRunTheModelGives) {
  const int kind = GetParam();
  const SpriteKind& k = kinds[kind];
  for (int f : {0x00, 0x10, 0x5F, 0xE0, 0xFF}) {
    const int last = model_lifetime(kind, static_cast<uint8_t>(f));
    for (int run_no : {last - 1, last}) {
      GameWram w;
      w.w24(obj + wram::obj_handler, k.step_pc);
      put_state(w, model_before(kind, static_cast<uint8_t>(f), run_no));
      const GameCall call = handler_call(w, obj);
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      EXPECT_EQ(service_log(run, svc_delete_object).count, run_no == last ? 1 : 0)
          << "fraction $" << std::hex << f << std::dec << ", run " << run_no;
      EXPECT_EQ(service_log(run, svc_load_animation_frame).count, 1);
      if (f == 0x00) {
        EXPECT_TRUE(gm.differential(call));
        EXPECT_TRUE(gm.yield_at_every_block(call));
      }
    }
  }
}

// A whole life, frame after frame from the creation run: deleted in the
// run the model's lifetime gives, drawn in every run up to that one.
TEST_P(TitleSprites, WholeLifeFrameByFrame) {
  const SpriteKind& k = kinds[GetParam()];
  GameWram w;
  w.w24(obj + wram::obj_handler, k.setup_pc);
  ObjectLoop loop(gm, w);
  int deleted_in = 0;
  while (loop.frames() < k.lifetime + 5 && handler_of(loop.wram().bytes(), obj) != 0) {
    const FrameRun f = loop.frame_of(obj);
    ASSERT_TRUE(f.run.ok);
    ASSERT_EQ(service_log(f.run, svc_load_animation_frame).count, loop.frames() & 0xFF);
    if (service_log(f.run, svc_delete_object).count != 0 && deleted_in == 0) deleted_in = loop.frames();
  }
  EXPECT_EQ(deleted_in, k.lifetime);
  EXPECT_EQ(loop.frames(), k.lifetime);  // no run after the deleting one
  EXPECT_EQ(loop.wram().r16(obj + wram::obj_y_pixel), k.y);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TitleSprites, ::testing::Values(0, 1, 2), kind_name);

// Sprite 1 whose x word is negative stays; sprite 2 whose x word is not
// negative stays; sprite 3 compares unsigned and goes.
TEST(TitleSpriteRanges, SignsOfTheXWord) {
  GameMachine gm;
  plant_services(gm);
  const struct {
    int kind;
    uint16_t x;
    bool deleted;
  } cases[] = {{0, 0x8000, false}, {0, 0xFFFF, false}, {0, 0x011F, false}, {0, 0x0120, true},
               {1, 0x7FFF, false}, {1, 0x0000, false}, {1, 0xFFE0, false}, {1, 0xFFDF, true},
               {2, 0x8000, true},  {2, 0x011F, false}, {2, 0x0120, true}};
  for (const auto& c : cases) {
    GameWram w;
    w.w24(obj + wram::obj_handler, kinds[c.kind].step_pc);
    // A fraction that leaves the pixel word as it is after the step.
    const uint8_t fraction = c.kind == 1 ? 0xFF : 0x00;
    w.w8(obj + 0x10, fraction);
    w.w16(obj + wram::obj_x_pixel, c.x);
    const GameRun run = gm.run_body(handler_call(w, obj));
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(obj + wram::obj_x_pixel), c.x) << kinds[c.kind].name;
    EXPECT_EQ(service_log(run, svc_delete_object).count, c.deleted ? 1 : 0)
        << kinds[c.kind].name << " x $" << std::hex << c.x;
  }
}

// ---- menu texts ----

class MenuTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    plant_services(gm);
    // Three rows, each word telling its row and place apart.
    for (uint32_t row = 0; row < 3; ++row) {
      gm.plant_word(menu_items + 8 * row + 0, static_cast<uint16_t>(0x6100 + row));  // script
      gm.plant_word(menu_items + 8 * row + 2, static_cast<uint16_t>(0x0040 + 0x10 * row));
      gm.plant_word(menu_items + 8 * row + 4, static_cast<uint16_t>(0x0080 + 0x18 * row));
      gm.plant_word(menu_items + 8 * row + 6, 0xDEAD);
    }
  }
  GameWram created_text(uint16_t row_offset, uint16_t slide_b) {
    GameWram w;
    w.fill(obj, wram::object_slot_size, 0x3C);
    w.w24(obj + wram::obj_handler, text_setup_pc);
    w.w16(obj + wram::title_text_row, row_offset);
    w.w16(wram::title_slide_pos_b, slide_b);
    return w;
  }
  GameMachine gm;
};

TEST_F(MenuTexts, SetUpFromTheirRowAndWaitWhileTheBackgroundSlides) {
  for (uint16_t row = 0; row < 3; ++row) {
    const GameCall call = handler_call(created_text(static_cast<uint16_t>(8 * row), 0x00F0), obj);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(logged_script(run), 0xC56100u + row);
    EXPECT_EQ(run.r24(wram::far_ptr_50), 0xC56100u + row);
    EXPECT_EQ(run.r16(obj + wram::obj_x_pixel), 0x0040 + 0x10 * row);
    EXPECT_EQ(run.r16(obj + wram::obj_y_pixel), 0x0080 + 0x18 * row);
    EXPECT_EQ(run.r16(obj + wram::obj_sprite_params), 0x0030);
    EXPECT_EQ(run.r16(obj + wram::obj_attr), 0x0008);
    EXPECT_EQ(run.r24(wram::new_object_handler), menu_items);
    EXPECT_EQ(run.r8(obj + 0x10), 0x3C);  // the fraction bytes are not touched
    EXPECT_EQ(run.r8(obj + 0x13), 0x3C);
    EXPECT_TRUE(service_log(run, svc_start_animation).m8);
    EXPECT_EQ(service_log(run, svc_load_animation_frame).count, 0);  // hidden
    EXPECT_EQ(handler_of(run, obj), text_wait_pc);
    EXPECT_EQ(run.cpu.X, obj);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// The run that first finds title_slide_pos_b at 0 draws with an 8-bit
// accumulator (M1X0 variant of the draw); later runs with a 16-bit one.
struct TextCase {
  const char* name;
  uint32_t handler;
  uint16_t slide_b;
  bool drawn;
  bool m8;
  uint32_t handler_after;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class MenuTextRuns : public MenuTexts, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MenuTextRuns, DrawOnceTheBackgroundHasSlidIn) {
  const TextCase& c = GetParam();
  GameWram w = created_text(0, c.slide_b);
  w.w24(obj + wram::obj_handler, c.handler);
  const GameCall call = handler_call(w, obj);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const ServiceLog draw = service_log(run, svc_load_animation_frame);
  EXPECT_EQ(draw.count, c.drawn ? 1 : 0);
  if (c.drawn) {
    EXPECT_EQ(draw.m8, c.m8);
    EXPECT_EQ(draw.x, obj);
  }
  EXPECT_EQ(handler_of(run, obj), c.handler_after);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuTextRuns,
    ::testing::Values(TextCase{"SetUpSlidAlready", text_setup_pc, 0x0000, true, true, text_draw_pc},
                      TextCase{"WaitNotYet", text_wait_pc, 0x0010, false, false, text_wait_pc},
                      TextCase{"WaitNegative", text_wait_pc, 0xFFE0, false, false, text_wait_pc},
                      TextCase{"WaitDone", text_wait_pc, 0x0000, true, true, text_draw_pc},
                      TextCase{"Draw", text_draw_pc, 0x0000, true, false, text_draw_pc},
                      TextCase{"DrawNeverTestsAgain", text_draw_pc, 0x0100, true, false, text_draw_pc}),
    [](const ::testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

// With the background object in the same loop, a text sees the slide end in
// either order: in the frame the slide position passes 0 when it runs after
// the background, in the next frame when it runs before it.
TEST_F(MenuTexts, SeeTheSlideEndInEitherOrder) {
  for (const bool text_first : {false, true}) {
    GameWram w = created_text(8, 0x0000);
    w.w24(record_a + wram::obj_handler, bg_setup_pc);
    w.w16(wram::title_slide_pos_b, 0x5555);  // the background's set-up writes $0100
    ObjectLoop loop(gm, w);
    const std::vector<uint16_t> order =
        text_first ? std::vector<uint16_t>{obj, record_a} : std::vector<uint16_t>{record_a, obj};
    int first_draw = 0;
    for (int n = 1; n <= 280 && first_draw == 0; ++n) {
      const std::vector<FrameRun> runs = loop.frame(order);
      const FrameRun& text = runs[text_first ? 0 : 1];
      if (service_log(text.run, svc_load_animation_frame).count > 0) first_draw = n;
    }
    // The 16th slide step is made in the background's run 272.
    EXPECT_EQ(first_draw, text_first ? 273 : 272) << (text_first ? "text first" : "background first");
  }
}

}  // namespace
