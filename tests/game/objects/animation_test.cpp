// Animation scripts: start_animation and the animation step on hand-made
// scripts with their outcomes counted by hand, and against a reference model
// of the script format over many generated scripts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "objects_support.h"

namespace {

constexpr uint32_t start_pc = 0xC62814;
constexpr uint32_t step_pc = 0xC62731;
constexpr uint16_t slot = 0x1000;

// The object's animation fields and the cells the routines set.
struct AnimState {
  uint32_t frames = 0;  // +$08-$0A
  uint8_t count = 0;    // +$0B
  uint8_t index = 0;    // +$0C
  uint8_t timer = 0;    // +$0D
  uint32_t far50 = 0;   // far_ptr_50
  bool operator==(const AnimState& o) const {
    return frames == o.frames && count == o.count && index == o.index && timer == o.timer && far50 == o.far50;
  }
};

void PrintTo(const AnimState& s, std::ostream* os) {
  *os << std::hex << "frames " << s.frames << " count " << int{s.count} << " index " << int{s.index} << " timer "
      << int{s.timer} << " far50 " << s.far50;
}

AnimState state_of(const GameRun& run) {
  AnimState s;
  s.frames = run_r24(run, slot + wram::obj_anim_frames);
  s.count = run_r8(run, slot + wram::obj_anim_count);
  s.index = run_r8(run, slot + wram::obj_anim_index);
  s.timer = run_r8(run, slot + wram::obj_anim_timer);
  s.far50 = run_r24(run, wram::far_ptr_50);
  return s;
}

// The reference model, written from the format: a script is a count byte and
// 4-byte frame records; frame k's record is at the 16-bit address + (4k mod
// 256), the carry reaching the middle byte but not the bank; the duration
// byte +3 of a record is read with a 24-bit address (long indirect indexed).
struct Model {
  std::function<uint8_t(uint32_t)> byte;
  uint32_t plus(uint32_t a24, uint32_t n) const { return (a24 + n) & 0xFFFFFF; }
  void start(AnimState& s, uint32_t script) const {
    s.count = byte(script);
    s.index = 0;
    s.frames = (script & 0xFF0000) | ((script + 1) & 0xFFFF);
    s.far50 = s.frames;
    s.timer = byte(plus(s.frames, 3));
  }
  // The carry the step returns.
  bool step(AnimState& s, uint8_t flags) const {
    if (flags & 0xC1) return false;
    const uint8_t t = static_cast<uint8_t>(s.timer - 1);
    if (t != 0) {
      s.timer = t;
      return false;
    }
    const uint8_t i = static_cast<uint8_t>(s.index + 1);
    if (i >= s.count) {
      s.index = 0;
      s.far50 = s.frames;
      s.timer = byte(plus(s.far50, 3));
      return true;
    }
    s.index = i;
    const uint32_t lo = (s.frames & 0xFF) + static_cast<uint8_t>(4 * i);
    const uint32_t mid = ((s.frames >> 8) + (lo >> 8)) & 0xFF;
    s.far50 = (s.frames & 0xFF0000) | mid << 8 | (lo & 0xFF);
    s.timer = byte(plus(s.far50, 3));
    return false;
  }
};

class Animation : public ::testing::Test {
 protected:
  GameRun body(const GameCall& call) {
    GameRun run = gm.run_body(call);
    EXPECT_TRUE(run.ok) << run.failure;
    return run;
  }
  GameMachine gm;
};

// start_animation for the object at $1000 with far_ptr_50 = script.
GameCall start_call(uint8_t m, uint32_t script) {
  GameCall call = game_call(start_pc, m, 0);
  call.x = slot;
  call.y = 0x7777;
  call.a = 0xABCD;
  call.wram.w24(wram::far_ptr_50, script);
  return call;
}

// A script at $7F:9000: two frames, durations 3 and 2.
void plant_two_frames(GameWram& w) {
  const uint8_t script[] = {0x02, 0x11, 0x22, 0xC2, 0x03, 0x33, 0x44, 0xC2, 0x02};
  for (uint32_t i = 0; i < sizeof script; ++i) w.w8(0x7F9000 + i, script[i]);
}

GameCall step_call(const GameRun& after, uint8_t flags) {
  GameCall call = call_after(after, step_pc, 1, 0);
  call.x = slot;
  call.y = 0x5555;
  call.wram.w8(wram::game_state_flags, flags);
  return call;
}

TEST_F(Animation, StartTakesTheScriptAndItsFirstFrame) {
  for (uint8_t m : {uint8_t{0}, uint8_t{1}}) {
    for (uint8_t cv : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(testing::Message() << "M" << int{m} << " carry/overflow " << int{cv});
      GameCall call = start_call(m, 0x7F9000);
      call.carry = cv;
      call.overflow = cv;
      plant_two_frames(call.wram);
      const GameRun run = body(call);
      EXPECT_EQ(state_of(run), (AnimState{0x7F9001, 2, 0, 3, 0x7F9001}));
      EXPECT_EQ(run.cpu.Y, 3);
      EXPECT_EQ(run.cpu.A & 0xFF, 3);
      EXPECT_EQ(run.cpu.M, 0);
      EXPECT_EQ(run.cpu.X, slot);
      EXPECT_EQ(run.cpu.C, cv);
      EXPECT_EQ(run.cpu.V, cv);
      EXPECT_EQ(run.cycles, 68u);
      EXPECT_TRUE(gm.differential(call));
      EXPECT_TRUE(gm.yield_at_every_block(call));
    }
  }
}

TEST_F(Animation, TwoFramesOfThreeAndTwoStepsWrapOnTheFifthStep) {
  GameCall call = start_call(1, 0x7F9000);
  plant_two_frames(call.wram);
  GameRun run = body(call);
  struct Seen {
    uint8_t index, timer;
    bool carry;
  };
  const Seen expected[] = {{0, 2, false}, {0, 1, false}, {1, 2, false}, {1, 1, false}, {0, 3, true}, {0, 2, false}};
  for (const Seen& e : expected) {
    const GameCall next = step_call(run, 0);
    run = body(next);
    EXPECT_EQ(run_r8(run, slot + wram::obj_anim_index), e.index);
    EXPECT_EQ(run_r8(run, slot + wram::obj_anim_timer), e.timer);
    EXPECT_EQ(run.cpu.C != 0, e.carry);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.X, slot);
    EXPECT_TRUE(gm.differential(next));
    EXPECT_TRUE(gm.yield_at_every_block(next));
  }
}

TEST_F(Animation, FrozenStepsChangeNothing) {
  GameCall call = start_call(1, 0x7F9000);
  plant_two_frames(call.wram);
  const GameRun started = body(call);
  for (uint8_t flags : {uint8_t{0x40}, uint8_t{0x80}, uint8_t{0x01}, uint8_t{0xC1}}) {
    SCOPED_TRACE(int{flags});
    GameCall frozen = step_call(started, flags);
    frozen.wram.w8(slot + wram::obj_anim_timer, 1);  // would advance if it ran
    frozen.carry = 1;
    const GameRun run = body(frozen);
    EXPECT_EQ(run.cpu.C, 0);
    EXPECT_EQ(run.cpu.Y, 0x5555);
    EXPECT_EQ(run.cpu.M, 0);
    for (uint32_t a = 0; a < 0x0100; ++a) EXPECT_EQ(run.wram[a], frozen.wram.bytes()[a]) << std::hex << a;
    for (uint32_t a = 0; a < 0x40; ++a) EXPECT_EQ(run.wram[slot + a], frozen.wram.bytes()[slot + a]) << a;
    EXPECT_EQ(run.cycles, 8u + 1 + 11);
    EXPECT_TRUE(gm.differential(frozen));
    EXPECT_TRUE(gm.yield_at_every_block(frozen));
  }
}

TEST_F(Animation, DurationZeroLastsTwoHundredFiftySixSteps) {
  GameCall call = start_call(1, 0x7F9000);
  const uint8_t script[] = {0x02, 0, 0, 0, 0x00, 0, 0, 0, 0x01};
  for (uint32_t i = 0; i < sizeof script; ++i) call.wram.w8(0x7F9000 + i, script[i]);
  GameRun run = body(call);
  int steps_on_frame0 = 1;  // drawn once before the first step
  for (;;) {
    run = body(step_call(run, 0));
    if (run_r8(run, slot + wram::obj_anim_index) != 0) break;
    ++steps_on_frame0;
    ASSERT_LE(steps_on_frame0, 300);
  }
  EXPECT_EQ(steps_on_frame0, 256);
  // Frame 1 has duration 1: the next step wraps.
  run = body(step_call(run, 0));
  EXPECT_EQ(run.cpu.C, 1);
}

TEST_F(Animation, CountsZeroAndOneWrapOnEveryExpiry) {
  for (uint8_t count : {uint8_t{0}, uint8_t{1}}) {
    GameCall call = start_call(1, 0x7F9000);
    const uint8_t script[] = {count, 0xAA, 0xBB, 0xCC, 0x01};
    for (uint32_t i = 0; i < sizeof script; ++i) call.wram.w8(0x7F9000 + i, script[i]);
    GameRun run = body(call);
    for (int i = 0; i < 3; ++i) {
      const GameCall next = step_call(run, 0);
      run = body(next);
      EXPECT_EQ(run.cpu.C, 1);
      EXPECT_EQ(run.cpu.Y, 3);
      EXPECT_EQ(run_r24(run, wram::far_ptr_50), 0x7F9001u);
      EXPECT_EQ(run_r8(run, slot + wram::obj_anim_timer), 1);
      EXPECT_EQ(run.cycles, 8u + 8 + 1 + 12 + 49);
      if (i == 0) {
        EXPECT_TRUE(gm.differential(next));
        EXPECT_TRUE(gm.yield_at_every_block(next));
      }
    }
  }
}

TEST_F(Animation, FrameSixtyFourReadsFrameZerosRecord) {
  GameCall call = start_call(1, 0x7F9000);
  call.wram.w8(0x7F9000, 70);
  GameRun run = body(call);
  GameCall next = step_call(run, 0);
  next.wram.w8(slot + wram::obj_anim_index, 63);
  next.wram.w8(slot + wram::obj_anim_timer, 1);
  next.wram.w8(0x7F9001 + 3, 0x42);
  run = body(next);
  EXPECT_EQ(run_r8(run, slot + wram::obj_anim_index), 64);
  EXPECT_EQ(run_r24(run, wram::far_ptr_50), 0x7F9001u);
  EXPECT_EQ(run_r8(run, slot + wram::obj_anim_timer), 0x42);
  EXPECT_EQ(run.cpu.C, 0);
  EXPECT_TRUE(gm.differential(next));
  EXPECT_TRUE(gm.yield_at_every_block(next));
}

TEST_F(Animation, AScriptAtTheEndOfABankStartsInTheSameBank) {
  GameCall call = start_call(0, 0x7FFFFF);
  call.wram.w8(0x7FFFFF, 3);
  call.wram.w8(0x7F0003, 0x09);
  const GameRun run = body(call);
  EXPECT_EQ(state_of(run), (AnimState{0x7F0000, 3, 0, 9, 0x7F0000}));
  EXPECT_TRUE(gm.differential(call));
}

// Generated scripts in both work-RAM banks and in the cartridge, some at the
// end of a bank, stepped with now and then a frozen frame: the bodies against
// the model, and the interpreter against the bodies on every eighth step.
TEST_F(Animation, GeneratedScriptsFollowTheModel) {
  std::mt19937 rng(7109);
  for (int script_n = 0; script_n < 24; ++script_n) {
    SCOPED_TRACE(script_n);
    const uint8_t count = static_cast<uint8_t>(script_n < 4 ? script_n : rng() % 70);
    uint32_t script;
    switch (script_n % 4) {
      case 0: script = 0x7F0000 | (rng() & 0xFFFF); break;
      case 1: script = 0x7E2000 | (rng() % 0xD000); break;
      case 2: script = 0x7EFF00 | (rng() & 0xFF); break;  // records run past the end of the bank
      default: script = 0xC20000 | (rng() & 0xFFFF); break;
    }
    const bool in_cartridge = (script >> 16) >= 0xC0;
    GameCall call = start_call(static_cast<uint8_t>(rng() % 2), script);
    // The bytes around the script (and a few of the next bank, where a
    // duration read may carry): durations 1 and 2, so that frames change often.
    std::map<uint32_t, uint8_t> rom;
    const uint32_t bank = script & 0xFF0000;
    for (uint32_t i = 0; i < 0x420; ++i) {
      const uint32_t a = i < 0x400 ? bank | ((script - 0x10 + i) & 0xFFFF) : ((bank + 0x10000) | (i - 0x400));
      const uint8_t v = a == script ? count : static_cast<uint8_t>(1 + rng() % 2);
      if (in_cartridge) {
        rom[a] = v;
        gm.plant(a, {v});
      } else if ((a >> 16) == 0x7F || ((a >> 16) == 0x7E && (a & 0xFFFF) >= 0x2000)) {
        call.wram.w8(a, v);  // (records that wrap to the bank's start read the cells there)
      }
    }
    GameRun run = body(call);
    // Bytes as the bus gives them: work RAM from the run, the cartridge's
    // from what was planted.
    GameWram mem;
    Model model{[&](uint32_t a) -> uint8_t {
      const auto it = rom.find(a);
      return it != rom.end() ? it->second : mem.r8(a);
    }};
    mem.bytes() = run.wram;
    AnimState expected;
    model.start(expected, script);
    EXPECT_EQ(state_of(run), expected);
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      const uint8_t flags = rng() % 5 == 0 ? static_cast<uint8_t>(1u << (rng() % 8)) : 0;
      const GameCall next = step_call(run, flags);
      run = body(next);
      mem.bytes() = run.wram;
      const bool carry = model.step(expected, flags);
      ASSERT_EQ(state_of(run), expected);
      EXPECT_EQ(run.cpu.C != 0, carry);
      EXPECT_EQ(run.cpu.M, 0);
      if (step % 8 == 0) {
        EXPECT_TRUE(gm.differential(next));
      }
    }
  }
}

}  // namespace
