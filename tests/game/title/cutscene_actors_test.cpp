// Scripted cut-scene actors: a reference model of the actor script format
// compared frame by frame with the routines over generated scripts, the
// routines one by one on hand-made records (phases, velocities, facing), the
// game's own fault with an absent player, and the edge cases of the format.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game/title/cutscene_support.h"

namespace {

using cutscene::drawn_flag;
using cutscene::entries_drawn;

constexpr uint16_t actor = 0x1000;
constexpr uint16_t player_1 = 0x0D40;
constexpr uint16_t player_2 = 0x0D80;

constexpr uint32_t record_start = 0xC57B47;
constexpr uint32_t hidden_phase = 0xC57BC2;
constexpr uint32_t shown_phase = 0xC57BD9;
constexpr uint32_t motion_phase = 0xC57C06;
constexpr uint32_t final_pose = 0xC57C9C;
constexpr uint32_t player_ending = 0xC57D02;
constexpr uint32_t other_ending = 0xC57DF7;

// The animation table: entry c (a direction code) names the AnimationScript
// at $D0:2000 + 8c, whose single frame lasts c + 1 frames.
constexpr uint32_t anim_table = 0xD01000;
constexpr uint32_t anim_scripts = 0xD02000;
constexpr uint32_t script_bank = 0xD10000;

// ---- the script format as a model ----

// An actor_script record, field by field.
struct Record {
  uint16_t start_x = 0x0040, start_y = 0x0050, target_x = 0x0040, target_y = 0x0050;
  uint16_t attr = 0x0002, sprite = 0x0030;
  uint16_t hidden = 0, shown = 0, motion = 1, flags = 0, continuation = 0;
  uint16_t table = static_cast<uint16_t>(anim_table), bank = anim_table >> 16;
};

// The cartridge bytes the routines read (scripts, the animation table and
// scripts), held for the model and planted in the image.
class Rom {
 public:
  void put8(uint32_t a, uint8_t v) { bytes_[a] = v; }
  void put16(uint32_t a, uint16_t v) {
    put8(a, static_cast<uint8_t>(v));
    put8(a + 1, static_cast<uint8_t>(v >> 8));
  }
  uint8_t r8(uint32_t a) const {
    const auto it = bytes_.find(a & 0xFFFFFF);
    return it == bytes_.end() ? 0 : it->second;
  }
  uint16_t r16(uint32_t a) const { return static_cast<uint16_t>(r8(a) | r8(a + 1) << 8); }
  void put_record(uint32_t at, const Record& r) {
    const uint16_t words[16] = {0x1111,  r.start_x, r.start_y, r.target_x,     r.target_y, r.attr, r.sprite, r.hidden,
                                r.shown, r.motion,  r.flags,   r.continuation, 0x2222,     0x3333, r.table,  r.bank};
    for (int i = 0; i < 16; ++i) put16((at & 0xFF0000) | ((at + 2 * i) & 0xFFFF), words[i]);
  }
  void put_animations() {
    for (uint16_t c = 0; c <= 8; ++c) {
      const uint32_t s = anim_scripts + 8 * c;
      put16(anim_table + 2 * c, static_cast<uint16_t>(s));
      const uint8_t script[5] = {1, 0x00, 0x00, 0x00, static_cast<uint8_t>(c + 1)};
      for (int i = 0; i < 5; ++i) put8(s + i, script[i]);
    }
  }
  void plant(GameMachine& gm) const {
    for (const auto& [a, v] : bytes_) gm.plant(a, {v});
  }

 private:
  std::map<uint32_t, uint8_t> bytes_;
};

// The world around the actor.
struct Env {
  uint8_t previous_level = 0x10;
  uint8_t players_in_play = 2;
  uint8_t p1_active = 1, p2_active = 1;
  uint8_t byte_0000 = 0;
  uint8_t dp45 = 0;
};

// The actor's 64-byte record.
struct Slot {
  std::array<uint8_t, 64> b{};
  uint8_t r8(int o) const { return b[o]; }
  uint16_t r16(int o) const { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }
  uint32_t r24(int o) const { return r16(o) | static_cast<uint32_t>(b[o + 2]) << 16; }
  void w8(int o, uint8_t v) { b[o] = v; }
  void w16(int o, uint16_t v) {
    b[o] = static_cast<uint8_t>(v);
    b[o + 1] = static_cast<uint8_t>(v >> 8);
  }
};

// One frame of the actor by the script format: what the handler does to the
// record, and what it draws ($00 animated, $FF frozen).
class Model {
 public:
  Model(const Rom& rom, const Env& env, const Slot& start) : a(start), rom_(rom), env_(env) {}

  void frame() {
    drawn.clear();
    switch (a.r24(0)) {
      case record_start:
        start();
        break;
      case hidden_phase:
        hidden();
        break;
      case shown_phase:
        shown();
        break;
      case motion_phase:
        motion();
        break;
      case final_pose:
        pose();
        break;
      default:
        left = true;
        break;  // an ending handler of the cartridge
    }
  }

  Slot a;
  std::vector<uint8_t> drawn;
  bool deleted = false;  // the player check or the end of the script deleted it
  bool left = false;

 private:
  uint16_t field(int off) const {
    const uint32_t rec = a.r24(0x22);
    return rom_.r16(rec + off);  // long indexed: may carry into the bank
  }
  void handler(uint32_t pc24) {
    a.w16(0, static_cast<uint16_t>(pc24));
    a.w8(2, static_cast<uint8_t>(pc24 >> 16));
  }
  void animation(uint16_t code) {
    const uint32_t bank = a.r8(0x1A);
    const uint16_t entry = static_cast<uint16_t>(a.r16(0x18) + 2 * (code & 0xFF));
    const uint16_t script = rom_.r16(bank << 16 | entry);
    const uint32_t frames = bank << 16 | static_cast<uint16_t>(script + 1);
    a.w8(0x0B, rom_.r8(bank << 16 | script));
    a.w8(0x0C, 0);
    a.w16(0x08, static_cast<uint16_t>(frames));
    a.w8(0x0A, static_cast<uint8_t>(bank));
    a.w8(0x0D, rom_.r8(frames + 3));
  }
  void player_check() {
    a.w16(0x16, 0);
    if (a.r8(0x0F) != 0) return;
    const bool first = a.r8(0x1E) == 0;
    if ((first ? env_.p1_active : env_.p2_active) == 0) {
      deleted = true;
      return;
    }
    if (env_.players_in_play == 1 || env_.previous_level == 0x68) return;
    a.w16(0x11, static_cast<uint16_t>(a.r16(0x11) + (first ? 8 : -8)));
  }
  uint16_t divide(uint16_t distance) const {
    const bool negative = distance & 0x8000;
    const uint8_t high = negative ? static_cast<uint8_t>((distance ^ 0xFF) + 1) : static_cast<uint8_t>(distance);
    const uint16_t dividend = static_cast<uint16_t>(high << 8 | env_.byte_0000);
    const uint8_t divisor = a.r8(0x34);
    uint16_t q = divisor ? static_cast<uint16_t>(dividend / divisor) : 0xFFFF;
    if (negative || env_.dp45 != 0) q = static_cast<uint16_t>(-q);
    return q;
  }
  void velocities() {
    const uint16_t vx = divide(static_cast<uint16_t>(field(6) - field(2)));
    a.w16(0x38, vx);
    const uint16_t vy = divide(static_cast<uint16_t>(field(8) - field(4)));
    a.w16(0x3A, vy);
    animation(vx >= vy ? (vx & 0x8000 ? 2 : 1) : (vy & 0x8000 ? 8 : 4));
  }
  void start() {
    a.w16(0x0E, 0x0030);
    a.w16(0x0F, field(0x0C));
    a.w16(0x1E, field(0x0A));
    a.w16(0x10, 0);
    a.w16(0x13, 0);
    a.w16(0x11, field(0x02));
    a.w16(0x14, field(0x04));
    a.w16(0x18, field(0x1C));
    a.w16(0x1A, field(0x1E));
    a.w16(0x30, field(0x0E));
    a.w16(0x32, field(0x10));
    a.w16(0x34, field(0x12));
    a.w16(0x36, field(0x16));
    a.w16(0x3C, 0);
    animation(4);
    player_check();
    handler(hidden_phase);
    hidden();
  }
  void hidden() {
    a.w16(0x30, static_cast<uint16_t>(a.r16(0x30) - 1));
    if (!(a.r16(0x30) & 0x8000)) return;
    handler(shown_phase);
    shown();
  }
  void shown() {
    a.w16(0x32, static_cast<uint16_t>(a.r16(0x32) - 1));
    if (!(a.r16(0x32) & 0x8000)) {
      drawn.push_back(0x00);
      return;
    }
    if (!(field(0x14) & 2)) velocities();
    handler(motion_phase);
    motion();
  }
  void motion() {
    const uint16_t flags = field(0x14);
    a.w16(0x34, static_cast<uint16_t>(a.r16(0x34) - 1));
    if (!(flags & 2)) {
      a.w16(0x10, static_cast<uint16_t>(a.r16(0x10) + a.r16(0x38)));
      a.w16(0x13, static_cast<uint16_t>(a.r16(0x13) + a.r16(0x3A)));
      if (a.r16(0x34) != 0) {
        drawn.push_back(0x00);
        return;
      }
    } else if (a.r16(0x34) != 0) {
      pose();
      return;
    }
    a.w16(0x36, static_cast<uint16_t>(a.r16(0x36) - 1));
    if (!(a.r16(0x36) & 0x8000)) {
      a.w16(0x22, static_cast<uint16_t>(a.r16(0x22) + 0x20));
      start();
      return;
    }
    a.w16(0x11, field(0x06));
    a.w16(0x14, field(0x08));
    player_check();
    if (env_.previous_level == 0x68) {
      handler(a.r8(0x0F) == 0 ? player_ending : other_ending);
      drawn.push_back(0xFF);
      return;
    }
    if (flags & 1) {
      deleted = true;
      return;
    }
    animation(4);
    handler(final_pose);
    pose();
  }
  void pose() {
    if (field(0x14) & 4) {
      a.w16(0x3C, static_cast<uint16_t>(a.r16(0x3C) + 1));
      if (!(a.r16(0x3C) & 0x20)) return;
    }
    drawn.push_back(0xFF);
  }

  const Rom& rom_;
  Env env_;
};

// ---- the machine side ----

class CutsceneActors : public ::testing::Test {
 protected:
  void SetUp() override {
    cutscene::plant_callees(gm);
    rom.put_animations();
  }

  // Work RAM with the actor in object_list (handler record_start, its
  // script at `script`), a free slot, the players and the cells of env.
  GameWram world(const Env& env, uint32_t script) const {
    GameWram w;
    sprites::prepare_pool(w, {actor}, {0x1080});
    w.w16(actor + wram::obj_handler, static_cast<uint16_t>(record_start));
    w.w8(actor + wram::obj_handler + 2, record_start >> 16);
    w.w24(actor + wram::actor_script_ptr, script);
    w.w8(actor + wram::obj_order, 0x80);
    w.w8(wram::previous_level, env.previous_level);
    w.w8(wram::players_in_play, env.players_in_play);
    w.w8(player_1 + wram::player_active, env.p1_active);
    w.w8(player_2 + wram::player_active, env.p2_active);
    w.w8(0x0000, env.byte_0000);
    w.w8(0x0045, env.dp45);
    return w;
  }

  static bool has_body(uint32_t handler) {
    return handler == record_start || handler == motion_phase || handler == final_pose;
  }

  // One pass of the object loop over the actor: its handler with X = the
  // actor (the body, or the cartridge's code on the interpreter), from a
  // fresh draw list. `check` also compares the body with the interpreter.
  GameRun frame(GameWram& w, bool check) {
    sprites::prepare_draw_list(w, cutscene::draw_head, 0xFF, cutscene::first_drawn);
    const uint32_t handler = w.r24(actor + wram::obj_handler);
    GameCall call = game_call(handler, 0, 0);
    call.x = actor;
    call.wram = w;
    GameRun run = has_body(handler) ? gm.run_body(call) : gm.run_interpreter(call);
    if (check && has_body(handler)) {
      EXPECT_TRUE(gm.differential(call)) << std::hex << handler;
    }
    w.bytes() = run.wram;
    return run;
  }

  static Slot slot_of(const GameWram& w) {
    Slot s;
    for (int i = 0; i < 64; ++i) s.b[i] = w.r8(actor + i);
    return s;
  }

  static bool in_list(const GameWram& w) {
    for (uint16_t r : object_list_of(w))
      if (r == actor) return true;
    return false;
  }

  // Runs the actor and the model side by side for at most `frames` frames
  // (or until the actor leaves for an ending or is deleted), comparing the
  // record, the draws and the deletion after every frame.
  void compare(const Env& env, uint32_t script, int frames, bool check, const std::string& what) {
    rom.plant(gm);
    GameWram w = world(env, script);
    Model model(rom, env, slot_of(w));
    for (int f = 1; f <= frames; ++f) {
      seen[model.a.r24(0)]++;
      model.frame();
      if (model.left) return;
      const GameRun run = frame(w, check);
      ++frames_compared;
      ASSERT_TRUE(run.ok) << what << " frame " << f << ": " << run.failure;
      ASSERT_EQ(in_list(w), !model.deleted) << what << " frame " << f;
      if (model.deleted) {
        ++deletions;
        return;
      }
      draws_compared += static_cast<int>(model.drawn.size());
      const Slot got = slot_of(w);
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(got.b[i], model.a.b[i]) << what << " frame " << f << " byte +$" << std::hex << i;
      ASSERT_EQ(entries_drawn(w), static_cast<int>(model.drawn.size())) << what << " frame " << f;
      for (size_t i = 0; i < model.drawn.size(); ++i)
        ASSERT_EQ(drawn_flag(w, static_cast<int>(i)), model.drawn[i]) << what << " frame " << f;
    }
  }

  GameMachine gm;
  Rom rom;
  std::map<uint32_t, int> seen;  // handlers entered
  int frames_compared = 0, draws_compared = 0, deletions = 0;
};

// Generated scripts: one to four records of random places, phases, flags and
// continuation words, for non-player and player actors, one or two players,
// with and without level $68, and random bytes at $0000.
TEST_F(CutsceneActors, ScriptsPlayAsTheFormatSays) {
  std::mt19937 rng(24);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 40; ++n) {
    rom = Rom();
    rom.put_animations();
    Env env;
    env.previous_level = pick(0, 5) == 0 ? 0x68 : 0x10;
    env.players_in_play = static_cast<uint8_t>(pick(1, 2));
    env.byte_0000 = pick(0, 2) == 0 ? static_cast<uint8_t>(pick(0, 255)) : 0;
    env.dp45 = n % 10 == 9 ? 0x01 : 0x00;
    const bool player = pick(0, 2) == 0;
    const uint32_t script = script_bank | static_cast<uint32_t>(pick(0, 0x7F) * 0x20 + 0x4000);
    const int records = pick(1, 4);
    int frames = 0;
    for (int r = 0; r < records; ++r) {
      Record rec;
      rec.start_x = static_cast<uint16_t>(pick(0, 255));
      rec.start_y = static_cast<uint16_t>(pick(0, 223));
      rec.target_x = static_cast<uint16_t>(rec.start_x + pick(-300, 300));
      rec.target_y = static_cast<uint16_t>(rec.start_y + pick(-300, 300));
      rec.attr = static_cast<uint16_t>(pick(0, 1) ? pick(0, 0xFFFF) : 0);
      rec.sprite = player ? static_cast<uint16_t>(pick(0, 1) << 8) : static_cast<uint16_t>(pick(1, 0xFFFF) | 1);
      rec.hidden = static_cast<uint16_t>(pick(0, 3));
      rec.shown = static_cast<uint16_t>(pick(0, 3));
      rec.motion = static_cast<uint16_t>(pick(1, 6));
      rec.flags = static_cast<uint16_t>(pick(0, 7));
      if (r + 1 < records)
        rec.continuation = pick(0, 3) == 0 ? 0x8000 : static_cast<uint16_t>(pick(1, 3));
      else
        rec.continuation = pick(0, 1) ? 0 : static_cast<uint16_t>(pick(0x8001, 0xFFFF));
      rom.put_record(script + 0x20 * r, rec);
      frames += rec.hidden + rec.shown + rec.motion + 3 * (rec.continuation >= 1 && rec.continuation <= 3);
    }
    // A continuation of 2 or 3 plays its record again: the model counts the
    // frames; the run stops 70 frames into the final pose at the latest.
    compare(env, script, frames + 70, n < 12, "script " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
  // The scripts reached every phase and every way out.
  for (const uint32_t h :
       {record_start, hidden_phase, shown_phase, motion_phase, final_pose, player_ending, other_ending})
    EXPECT_GT(seen[h], 0) << std::hex << h;
  EXPECT_GT(deletions, 0);
  EXPECT_GT(frames_compared, 1000);
  EXPECT_GT(draws_compared, 500);
}

// ---- hand-made records and edge cases, routine by routine ----

class ActorRoutines : public CutsceneActors {
 protected:
  // A call of pc24 with X = the actor on the world of env (actor script at
  // `script`), the draw list fresh.
  GameCall call_on(uint32_t pc24, const Env& env, uint32_t script) {
    rom.plant(gm);
    GameCall call = game_call(pc24, 0, 0);
    call.x = actor;
    call.wram = world(env, script);
    sprites::prepare_draw_list(call.wram, cutscene::draw_head, 0xFF, cutscene::first_drawn);
    return call;
  }
  GameWram body(const GameCall& call) {
    const GameRun run = gm.run_body(call);
    EXPECT_TRUE(run.ok) << run.failure;
    return wram_of(run);
  }
  void expect_same_both_ways(const GameCall& call) {
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
  static uint32_t animation_of(uint16_t code) { return anim_scripts + 8 * code + 1; }
};

// n = 2, m = 3, k = 4: hidden in frames 1-2, drawn animated in place in 3-5,
// moving (and drawn) in 6-9; the next record starts in frame 9.
TEST_F(ActorRoutines, PhasesOfARecordFrameByFrame) {
  const uint32_t script = script_bank | 0x4000;
  Record first;
  first.start_x = 0x0020;
  first.target_x = 0x0030;
  first.hidden = 2;
  first.shown = 3;
  first.motion = 4;
  first.continuation = 1;
  Record second = first;
  second.start_x = 0x0077;
  second.hidden = 5;
  rom.put_record(script, first);
  rom.put_record(script + 0x20, second);
  rom.plant(gm);
  GameWram w = world(Env{}, script);
  struct Expect {
    uint32_t handler;
    int drawn;
  };
  const Expect expect[9] = {{hidden_phase, 0}, {hidden_phase, 0}, {shown_phase, 1},  {shown_phase, 1}, {shown_phase, 1},
                            {motion_phase, 1}, {motion_phase, 1}, {motion_phase, 1}, {hidden_phase, 0}};
  uint16_t last_x = 0;
  for (int f = 1; f <= 9; ++f) {
    const GameRun run = frame(w, true);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(w.r24(actor + wram::obj_handler), expect[f - 1].handler) << "frame " << f;
    ASSERT_EQ(entries_drawn(w), expect[f - 1].drawn) << "frame " << f;
    if (expect[f - 1].drawn) {
      EXPECT_EQ(drawn_flag(w, 0), 0x00) << "frame " << f;
    }
    const uint16_t x = w.r16(actor + wram::obj_x);
    if (f >= 6 && f <= 8) {
      EXPECT_NE(x, last_x) << "frame " << f << " moves";
    }
    if (f == 4 || f == 5) {
      EXPECT_EQ(x, last_x) << "frame " << f << " stays";
    }
    last_x = x;
    EXPECT_EQ(w.r24(actor + wram::actor_script_ptr), f < 9 ? script : script + 0x20) << "frame " << f;
  }
  EXPECT_EQ(w.r16(actor + wram::obj_x_pixel), 0x0077);  // the second record's start
}

// The signed divide: dp $40 := distance * 256 / (low byte of +$34).
struct DivideCase {
  const char* what;
  uint16_t distance;
  uint16_t frames;
  uint8_t byte_0000;
  uint8_t dp45;
  uint16_t velocity;
};
void PrintTo(const DivideCase& c, std::ostream* os) { *os << c.what; }

class SignedDivide : public ActorRoutines, public ::testing::WithParamInterface<DivideCase> {};

TEST_P(SignedDivide, GivesTheVelocity) {
  const DivideCase& c = GetParam();
  Env env;
  env.byte_0000 = c.byte_0000;
  env.dp45 = c.dp45;
  GameCall call = call_on(0xC57F51, env, script_bank);
  call.wram.w16(wram::actor_distance, c.distance);
  call.wram.w16(actor + wram::actor_motion_frames, c.frames);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.r16(wram::actor_distance), c.velocity);
  EXPECT_EQ(run.r8(wram::actor_divide_sign), c.distance & 0x8000 ? 1 : 0);
  EXPECT_EQ(run.cpu.M, 0);
  expect_same_both_ways(call);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedDivide,
    ::testing::Values(DivideCase{"+300 in 4 frames moves like +44", 300, 4, 0, 0, 0x0B00},
                      DivideCase{"+44 in 4 frames", 44, 4, 0, 0, 0x0B00},
                      DivideCase{"-256 gives 0", 0xFF00, 4, 0, 0, 0x0000},
                      DivideCase{"+256 gives 0", 0x0100, 4, 0, 0, 0x0000},
                      DivideCase{"0 frames: quotient $FFFF", 100, 0, 0, 0, 0xFFFF},
                      DivideCase{"0 frames, negative distance: $0001", 0xFF9C, 0, 0, 0, 0x0001},
                      DivideCase{"256 frames divide by 0", 100, 0x0100, 0, 0, 0xFFFF},
                      DivideCase{"+1 in 1 frame", 1, 1, 0, 0, 0x0100},
                      DivideCase{"-1 in 1 frame", 0xFFFF, 1, 0, 0, 0xFF00},
                      DivideCase{"-100 in 3 frames", 0xFF9C, 3, 0, 0, static_cast<uint16_t>(-(100 * 256 / 3))},
                      DivideCase{"the byte at $0000 joins the dividend", 1, 2, 0x80, 0, 0x00C0},
                      DivideCase{"a byte at dp $45 negates a positive quotient", 10, 1, 0, 0x01, 0xF600},
                      DivideCase{"only the low byte of the frames divides", 44, 0x0204, 0, 0, 0x0B00}));

// Velocities and facing: the larger velocity as unsigned 16-bit numbers.
struct FacingCase {
  const char* what;
  int dx, dy;
  uint16_t vx, vy;
  uint16_t code;
};
void PrintTo(const FacingCase& c, std::ostream* os) { *os << c.what; }

class Facing : public ActorRoutines, public ::testing::WithParamInterface<FacingCase> {};

TEST_P(Facing, ComesFromTheVelocities) {
  const FacingCase& c = GetParam();
  const uint32_t script = script_bank | 0x4000;
  Record r;
  r.start_x = 0x0080;
  r.start_y = 0x0080;
  r.target_x = static_cast<uint16_t>(0x0080 + c.dx);
  r.target_y = static_cast<uint16_t>(0x0080 + c.dy);
  rom.put_record(script, r);
  GameCall call = call_on(0xC57EF3, Env{}, script);
  call.wram.w16(actor + wram::actor_motion_frames, 1);
  call.wram.w16(actor + wram::actor_anim_table, static_cast<uint16_t>(anim_table));
  call.wram.w16(actor + wram::actor_anim_bank, anim_table >> 16);
  const GameWram w = body(call);
  EXPECT_EQ(w.r16(actor + wram::actor_x_velocity), c.vx);
  EXPECT_EQ(w.r16(actor + wram::actor_y_velocity), c.vy);
  EXPECT_EQ(w.r24(actor + wram::obj_anim_frames), animation_of(c.code));
  EXPECT_EQ(w.r8(actor + wram::obj_anim_timer), c.code + 1);
  expect_same_both_ways(call);
}

INSTANTIATE_TEST_SUITE_P(Cases, Facing,
                         ::testing::Values(FacingCase{"right and up, equal: up (8)", 1, -1, 0x0100, 0xFF00, 8},
                                           FacingCase{"left and down, equal: left (2)", -1, 1, 0xFF00, 0x0100, 2},
                                           FacingCase{"mostly right: 1", 2, 1, 0x0200, 0x0100, 1},
                                           FacingCase{"mostly down: 4", 1, 2, 0x0100, 0x0200, 4},
                                           FacingCase{"no distance: 1", 0, 0, 0x0000, 0x0000, 1},
                                           FacingCase{"left and up: up is the larger number", -1, -2, 0xFF00, 0xFE00,
                                                      2}));

// The end of a record's motion: the continuation word decides.
struct EndCase {
  const char* what;
  uint16_t continuation;
  uint16_t flags;
  uint8_t level;
  uint16_t sprite;
  bool next_record;
  uint32_t handler;  // after the script's end
  bool deleted;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class RecordEnd : public ActorRoutines, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RecordEnd, GoesOnOrEndsTheScript) {
  const EndCase& c = GetParam();
  const uint32_t script = script_bank | 0x4000;
  Record r;
  r.start_x = 0x0010;
  r.target_x = 0x0090;
  r.target_y = 0x00A0;
  r.flags = c.flags;
  r.sprite = c.sprite;
  Record next = r;
  next.start_x = 0x0055;
  next.hidden = 3;
  rom.put_record(script, r);
  rom.put_record(script + 0x20, next);
  Env env;
  env.previous_level = c.level;
  GameCall call = call_on(0xC57C06, env, script);
  call.wram.w16(actor + wram::actor_motion_frames, 1);
  call.wram.w16(actor + wram::actor_continuation, c.continuation);
  call.wram.w16(actor + 0x0F, c.sprite);
  call.wram.w16(actor + wram::actor_anim_table, static_cast<uint16_t>(anim_table));
  call.wram.w16(actor + wram::actor_anim_bank, anim_table >> 16);
  call.wram.w16(actor + wram::actor_blink_count, 0x001F);  // the final pose counts on
  const GameWram w = body(call);
  EXPECT_EQ(in_list(w), !c.deleted);
  if (c.next_record) {
    EXPECT_EQ(w.r24(actor + wram::actor_script_ptr), script + 0x20);
    EXPECT_EQ(w.r16(actor + wram::obj_x_pixel), 0x0055);
    EXPECT_EQ(w.r24(actor + wram::obj_handler), hidden_phase);
    EXPECT_EQ(entries_drawn(w), 0);
  } else if (!c.deleted) {
    EXPECT_EQ(w.r24(actor + wram::actor_script_ptr), script);
    EXPECT_EQ(w.r16(actor + wram::actor_continuation), static_cast<uint16_t>(c.continuation - 1));
    EXPECT_EQ(w.r16(actor + wram::obj_x_pixel), 0x0090);  // snapped to the target
    EXPECT_EQ(w.r16(actor + wram::obj_y_pixel), 0x00A0);
    EXPECT_EQ(w.r24(actor + wram::obj_handler), c.handler);
    ASSERT_EQ(entries_drawn(w), 1);
    EXPECT_EQ(drawn_flag(w, 0), 0xFF);  // drawn frozen
  }
  expect_same_both_ways(call);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordEnd,
    ::testing::Values(EndCase{"continuation 1 goes on", 1, 0, 0x10, 0x30, true, 0, false},
                      EndCase{"continuation $8000 goes on", 0x8000, 0, 0x10, 0x30, true, 0, false},
                      EndCase{"continuation 0 ends: final pose", 0, 0, 0x10, 0x30, false, final_pose, false},
                      EndCase{"continuation $8001 ends", 0x8001, 0, 0x10, 0x30, false, final_pose, false},
                      EndCase{"continuation $FFFF ends", 0xFFFF, 0, 0x10, 0x30, false, final_pose, false},
                      EndCase{"flag bit 0 deletes the actor", 0, 1, 0x10, 0x30, false, 0, true},
                      EndCase{"blinking final pose shows from count $20", 0, 4, 0x10, 0x30, false, final_pose, false},
                      EndCase{"level $68, player actor: its ending", 0, 1, 0x68, 0x0000, false, player_ending, false},
                      EndCase{"level $68, other actor: the other ending", 0, 1, 0x68, 0x0030, false, other_ending,
                              false}));

// The player check: +$16 cleared; player actors shifted by 8 with two
// players, not with one or after level $68; absent players' actors deleted.
struct PlayerCase {
  const char* what;
  uint16_t sprite;  // +$0F-$10
  uint8_t attr;
  uint8_t players;
  uint8_t level;
  uint8_t p1_active, p2_active;
  uint16_t x_after;
  bool deleted;
};
void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.what; }

class PlayerCheck : public ActorRoutines, public ::testing::WithParamInterface<PlayerCase> {};

TEST_P(PlayerCheck, ShiftsOrDeletes) {
  const PlayerCase& c = GetParam();
  Env env;
  env.players_in_play = c.players;
  env.previous_level = c.level;
  env.p1_active = c.p1_active;
  env.p2_active = c.p2_active;
  GameCall call = call_on(0xC57ABF, env, script_bank);
  call.wram.w16(actor + 0x0F, c.sprite);
  call.wram.w8(actor + wram::obj_attr, c.attr);
  call.wram.w16(actor + wram::obj_x_pixel, 0x0100);
  call.wram.w16(actor + wram::actor_check_cleared, 0xBEEF);
  const GameWram w = body(call);
  EXPECT_EQ(w.r16(actor + wram::actor_check_cleared), 0);
  EXPECT_EQ(w.r16(actor + wram::obj_x_pixel), c.x_after);
  EXPECT_EQ(in_list(w), !c.deleted);
  expect_same_both_ways(call);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerCheck,
                         ::testing::Values(PlayerCase{"not a player actor", 0x0030, 0, 2, 0x10, 1, 1, 0x0100, false},
                                           PlayerCase{"+$10 does not count", 0x3000, 0, 2, 0x10, 1, 1, 0x0108, false},
                                           PlayerCase{"player 1, two players: +8", 0, 0, 2, 0x10, 1, 1, 0x0108, false},
                                           PlayerCase{"player 2, two players: -8", 0, 5, 2, 0x10, 1, 1, 0x00F8, false},
                                           PlayerCase{"one player in play: kept", 0, 0, 1, 0x10, 1, 1, 0x0100, false},
                                           PlayerCase{"after level $68: kept", 0, 5, 2, 0x68, 1, 1, 0x0100, false},
                                           PlayerCase{"three players: shifted", 0, 0, 3, 0x10, 1, 1, 0x0108, false},
                                           PlayerCase{"player 1 absent: deleted", 0, 0, 2, 0x10, 0, 1, 0x0100, true},
                                           PlayerCase{"player 2 absent: deleted", 0, 1, 2, 0x10, 1, 0, 0x0100, true},
                                           PlayerCase{"the other player absent: shifted", 0, 1, 2, 0x10, 0, 1, 0x00F8,
                                                      false}));

// The game's own fault, reproduced: the record start deletes an actor whose
// player is absent and then goes on writing the released slot (its handler
// $C5:7BC2 and the record's fields) and, with no hidden frames, inserts a
// DrawEntry for it.
TEST_F(ActorRoutines, AbsentPlayerActorIsWrittenAfterItsDeletion) {
  struct Case {
    uint16_t hidden;
    uint32_t handler;  // stored into the released slot
    int drawn;
  };
  for (const Case c : {Case{1, hidden_phase, 0}, Case{0, shown_phase, 1}}) {
    const uint32_t script = script_bank | 0x4000;
    Record r;
    r.sprite = 0x0000;  // a player actor
    r.attr = 0x0001;    // player 2
    r.hidden = c.hidden;
    r.shown = 2;
    rom.put_record(script, r);
    Env env;
    env.p2_active = 0;
    GameCall call = call_on(record_start, env, script);
    const GameWram w = body(call);
    EXPECT_FALSE(in_list(w));
    EXPECT_EQ(w.r16(wram::free_slot_ring + 2), actor);       // handed back to the pool
    EXPECT_EQ(w.r24(actor + wram::obj_handler), c.handler);  // written after the deletion
    EXPECT_EQ(w.r16(actor + wram::obj_x_pixel), r.start_x);  // and the record's fields
    ASSERT_EQ(entries_drawn(w), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(w.r16(cutscene::first_drawn + wram::draw_entry_object), actor);
    }
    expect_same_both_ways(call);
  }
}

// At the end of the script the same check deletes the actor of an absent
// player and the script's delete flag deletes it a second time: the slot
// goes back to the pool twice.
TEST_F(ActorRoutines, AbsentPlayerAtTheEndWithTheDeleteFlagIsDeletedTwice) {
  const uint32_t script = script_bank | 0x4000;
  Record r;
  r.sprite = 0x0000;
  r.attr = 0x0000;  // player 1
  r.flags = 1;
  rom.put_record(script, r);
  Env env;
  env.p1_active = 0;
  GameCall call = call_on(motion_phase, env, script);
  call.wram.w16(actor + wram::actor_motion_frames, 1);
  call.wram.w16(actor + wram::actor_continuation, 0);
  const GameWram w = body(call);
  EXPECT_FALSE(in_list(w));
  EXPECT_TRUE(list_links_agree(w));
  EXPECT_EQ(w.r16(wram::free_slot_ring + 2), actor);
  EXPECT_EQ(w.r16(wram::free_slot_ring + 4), actor);
  EXPECT_EQ(w.r16(wram::free_slot_ring_tail), 6);
  expect_same_both_ways(call);
}

// No hidden and no shown frames: record start, both counters and the first
// motion step in one call.
TEST_F(ActorRoutines, NoHiddenNoShownFramesMovesInTheFirstFrame) {
  const uint32_t script = script_bank | 0x4000;
  Record r;
  r.start_x = 0x0010;
  r.target_x = 0x0030;  // +32 in 4 frames: $0800 a frame
  r.motion = 4;
  rom.put_record(script, r);
  GameCall call = call_on(record_start, Env{}, script);
  const GameWram w = body(call);
  EXPECT_EQ(w.r24(actor + wram::obj_handler), motion_phase);
  EXPECT_EQ(w.r16(actor + wram::actor_hidden_frames), 0xFFFF);
  EXPECT_EQ(w.r16(actor + wram::actor_shown_frames), 0xFFFF);
  EXPECT_EQ(w.r16(actor + wram::actor_motion_frames), 3);
  EXPECT_EQ(w.r16(actor + wram::actor_x_velocity), 0x0800);
  EXPECT_EQ(w.r16(actor + wram::obj_x_pixel), 0x0018);
  EXPECT_EQ(w.r24(actor + wram::obj_anim_frames), animation_of(1));  // facing right
  ASSERT_EQ(entries_drawn(w), 1);
  EXPECT_EQ(drawn_flag(w, 0), 0x00);
  expect_same_both_ways(call);
}

// Motion frames 0 last 65536 frames (velocity $FFFF); 256 last 256 frames
// with the divisor 0. Bounded runs: the first frames, and the 256.
TEST_F(ActorRoutines, MotionFramesZeroAndTwoHundredFiftySix) {
  const uint32_t script = script_bank | 0x4000;
  for (const uint16_t k : {uint16_t{0}, uint16_t{0x0100}}) {
    Record r;
    r.target_x = static_cast<uint16_t>(r.start_x + 1);
    r.motion = k;
    r.flags = 0;
    rom.put_record(script, r);
    rom.plant(gm);
    GameWram w = world(Env{}, script);
    int frames = 0;
    for (; frames < 300; ++frames) {
      const GameRun run = frame(w, frames < 3);
      ASSERT_TRUE(run.ok) << run.failure;
      EXPECT_EQ(w.r16(actor + wram::actor_x_velocity), 0xFFFF);
      if (w.r24(actor + wram::obj_handler) != motion_phase) break;
    }
    if (k == 0) {
      EXPECT_EQ(frames, 300);  // still walking
      EXPECT_EQ(w.r16(actor + wram::actor_motion_frames), static_cast<uint16_t>(0 - 300));
    } else {
      EXPECT_EQ(frames + 1, 256);  // the script ends in the 256th frame
      EXPECT_EQ(w.r24(actor + wram::obj_handler), final_pose);
    }
  }
}

// The record after one at $FFE0 of its bank is read from $0000 of that bank.
TEST_F(ActorRoutines, NextRecordAddressWrapsInItsBank) {
  const uint32_t script = script_bank | 0xFFE0;
  Record r;
  r.continuation = 1;
  Record next;
  next.start_x = 0x0066;
  next.hidden = 1;
  rom.put_record(script, r);
  rom.put_record(script_bank, next);
  GameCall call = call_on(motion_phase, Env{}, script);
  call.wram.w16(actor + wram::actor_motion_frames, 1);
  call.wram.w16(actor + wram::actor_continuation, 1);
  const GameWram w = body(call);
  EXPECT_EQ(w.r24(actor + wram::actor_script_ptr), script_bank);
  EXPECT_EQ(w.r16(actor + wram::obj_x_pixel), 0x0066);
  expect_same_both_ways(call);
}

// The final pose with the blink flag: hidden while the count is 1-31, shown
// for 32-63, hidden for 64-95; without it, drawn every frame.
TEST_F(ActorRoutines, FinalPoseBlinksIn32FrameSpans) {
  const uint32_t script = script_bank | 0x4000;
  for (const uint16_t flags : {uint16_t{0}, uint16_t{4}}) {
    Record r;
    r.flags = flags;
    rom.put_record(script, r);
    rom.plant(gm);
    GameWram w = world(Env{}, script);
    w.w16(actor + wram::obj_handler, static_cast<uint16_t>(final_pose));
    for (int count = 1; count <= 100; ++count) {
      const GameRun run = frame(w, count == 31 || count == 32);
      ASSERT_TRUE(run.ok) << run.failure;
      const bool shown = flags == 0 || (count & 0x20) != 0;
      ASSERT_EQ(entries_drawn(w), shown ? 1 : 0) << "count " << count;
      if (shown) {
        EXPECT_EQ(drawn_flag(w, 0), 0xFF);
      }
      EXPECT_EQ(w.r16(actor + wram::actor_blink_count), flags ? count : 0);
    }
  }
}

// A standing record: not moved, drawn by the final-pose code while its
// frames last (blinking with bit 2), the handler stays the motion phase.
TEST_F(ActorRoutines, StandingRecordDrawsThroughTheFinalPoseCode) {
  const uint32_t script = script_bank | 0x4000;
  Record r;
  r.start_x = 0x0010;
  r.target_x = 0x0090;
  r.flags = 2;
  r.motion = 3;
  rom.put_record(script, r);
  GameCall call = call_on(motion_phase, Env{}, script);
  call.wram.w16(actor + wram::actor_motion_frames, 3);
  call.wram.w16(actor + wram::obj_x_pixel, 0x0010);
  call.wram.w16(actor + wram::actor_x_velocity, 0x1234);  // left from before: not used
  const GameWram w = body(call);
  EXPECT_EQ(w.r16(actor + wram::obj_x), 0x1000);
  EXPECT_EQ(w.r24(actor + wram::obj_handler), record_start);  // the motion code stores no handler
  ASSERT_EQ(entries_drawn(w), 1);
  EXPECT_EQ(drawn_flag(w, 0), 0xFF);
  expect_same_both_ways(call);
}

// The tails and the animation start, each on its own.
TEST_F(ActorRoutines, TailsAndAnimationStart) {
  {
    GameCall call = call_on(0xC57C4E, Env{}, script_bank);
    const GameWram w = body(call);
    ASSERT_EQ(entries_drawn(w), 1);
    EXPECT_EQ(drawn_flag(w, 0), 0x00);
    expect_same_both_ways(call);
  }
  {
    GameCall call = call_on(0xC57C52, Env{}, script_bank);
    const GameWram w = body(call);
    EXPECT_EQ(entries_drawn(w), 0);
    expect_same_both_ways(call);
  }
  {
    GameCall call = call_on(0xC57CBE, Env{}, script_bank);
    const GameWram w = body(call);
    EXPECT_FALSE(in_list(w));
    expect_same_both_ways(call);
  }
  for (const uint16_t code : {uint16_t{1}, uint16_t{2}, uint16_t{4}, uint16_t{8}, uint16_t{0x0304}}) {
    GameCall call = call_on(0xC57F9F, Env{}, script_bank);
    call.wram.w16(wram::actor_direction, code);
    call.wram.w16(actor + wram::actor_anim_table, static_cast<uint16_t>(anim_table));
    call.wram.w16(actor + wram::actor_anim_bank, 0xEE00 | (anim_table >> 16));  // the high byte lands in $53
    const GameWram w = body(call);
    EXPECT_EQ(w.r24(actor + wram::obj_anim_frames), animation_of(code & 0xFF)) << code;
    EXPECT_EQ(w.r8(0x0053), 0xEE);
    expect_same_both_ways(call);
  }
}

// Every path of the record start, the motion phase and the final pose, with
// the body against the interpreter and a yield at each of its block heads.
struct PathCase {
  const char* what;
  uint32_t entry;
  uint16_t hidden, shown, motion, flags, continuation;  // the record
  uint16_t motion_left, continuation_left, blink;       // the actor's counters
  uint8_t level;
  uint16_t sprite;
  uint32_t handler_after;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

class ActorPaths : public ActorRoutines, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ActorPaths, BodyAndInterpreterAgree) {
  const PathCase& c = GetParam();
  const uint32_t script = script_bank | 0x4000;
  Record r;
  r.start_x = 0x0030;
  r.start_y = 0x0040;
  r.target_x = 0x0010;
  r.target_y = 0x00C0;
  r.hidden = c.hidden;
  r.shown = c.shown;
  r.motion = c.motion;
  r.flags = c.flags;
  r.continuation = c.continuation;
  r.sprite = c.sprite;
  rom.put_record(script, r);
  Record next = r;
  next.continuation = 0;
  rom.put_record(script + 0x20, next);
  Env env;
  env.previous_level = c.level;
  GameCall call = call_on(c.entry, env, script);
  call.wram.w16(actor + wram::actor_motion_frames, c.motion_left);
  call.wram.w16(actor + wram::actor_continuation, c.continuation_left);
  call.wram.w16(actor + wram::actor_blink_count, c.blink);
  call.wram.w16(actor + 0x0F, c.sprite);
  call.wram.w16(actor + wram::actor_anim_table, static_cast<uint16_t>(anim_table));
  call.wram.w16(actor + wram::actor_anim_bank, anim_table >> 16);
  call.wram.w16(actor + wram::actor_x_velocity, 0x0180);
  call.wram.w16(actor + wram::actor_y_velocity, 0xFE80);
  const GameWram w = body(call);
  if (c.handler_after != 0) {
    EXPECT_EQ(w.r24(actor + wram::obj_handler), c.handler_after);
  }
  expect_same_both_ways(call);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActorPaths,
    ::testing::Values(
        PathCase{"start: hidden", record_start, 2, 1, 3, 0, 0, 0, 0, 0, 0x10, 0x30, hidden_phase},
        PathCase{"start: shown", record_start, 0, 2, 3, 0, 0, 0, 0, 0, 0x10, 0x30, shown_phase},
        PathCase{"start: walking", record_start, 0, 0, 3, 0, 0, 0, 0, 0, 0x10, 0x30, motion_phase},
        PathCase{"start: standing", record_start, 0, 0, 3, 2, 0, 0, 0, 0, 0x10, 0x30, motion_phase},
        PathCase{"start: standing and blinking", record_start, 0, 0, 3, 6, 0, 0, 0, 0, 0x10, 0x30, motion_phase},
        PathCase{"start: one walking frame, the next record too, then the end", record_start, 0, 0, 1, 0, 1, 0, 0, 0,
                 0x10, 0x30, final_pose},
        PathCase{"start: one frame, final pose", record_start, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0x30, final_pose},
        PathCase{"start: one frame, deleted", record_start, 0, 0, 1, 1, 0, 0, 0, 0, 0x10, 0x30, 0},
        PathCase{"start: one frame, level $68", record_start, 0, 0, 1, 0, 0, 0, 0, 0, 0x68, 0x30, other_ending},
        PathCase{"start: player actor, level $68", record_start, 0, 0, 1, 0, 0, 0, 0, 0, 0x68, 0x0000, player_ending},
        PathCase{"motion: walking on", motion_phase, 0, 0, 5, 0, 0, 4, 0, 0, 0x10, 0x30, 0},
        PathCase{"motion: standing on", motion_phase, 0, 0, 5, 2, 0, 4, 0, 0, 0x10, 0x30, 0},
        PathCase{"motion: standing, blink hidden", motion_phase, 0, 0, 5, 6, 0, 4, 0, 3, 0x10, 0x30, 0},
        PathCase{"motion: standing, blink shown", motion_phase, 0, 0, 5, 6, 0, 4, 0, 0x1F, 0x10, 0x30, 0},
        PathCase{"motion: standing ends, final pose blinks", motion_phase, 0, 0, 5, 6, 0, 1, 0, 0x3F, 0x10, 0x30,
                 final_pose},
        PathCase{"pose: frozen", final_pose, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0x30, 0},
        PathCase{"pose: blink hidden", final_pose, 0, 0, 1, 4, 0, 0, 0, 0x40, 0x10, 0x30, 0},
        PathCase{"pose: blink shown", final_pose, 0, 0, 1, 4, 0, 0, 0, 0x1F, 0x10, 0x30, 0}));

}  // namespace
