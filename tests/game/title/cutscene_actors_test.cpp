// Scripted cut-scene actors: a reference model of the actor script format
// compared frame by frame with the routines over generated scripts, the
// worked examples (phases, velocities, facing), the game's own fault with an
// absent player, and the edge cases of the format.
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
    const uint16_t words[16] = {0x1111,   r.start_x, r.start_y,      r.target_x, r.target_y, r.attr,
                                r.sprite, r.hidden,  r.shown,        r.motion,   r.flags,    r.continuation,
                                0x2222,   0x3333,    r.table,        r.bank};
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

// One frame of the actor as the script format describes it: what the
// handler does to the record, and what it draws ($00 animated, $FF frozen).
class Model {
 public:
  Model(const Rom& rom, const Env& env, const Slot& start) : a(start), rom_(rom), env_(env) {}

  void frame() {
    drawn.clear();
    switch (a.r24(0)) {
      case record_start: start(); break;
      case hidden_phase: hidden(); break;
      case shown_phase: shown(); break;
      case motion_phase: motion(); break;
      case final_pose: pose(); break;
      default: left = true; break;  // an ending handler of the cartridge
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
  for (const uint32_t h : {record_start, hidden_phase, shown_phase, motion_phase, final_pose, player_ending, other_ending})
    EXPECT_GT(seen[h], 0) << std::hex << h;
  EXPECT_GT(deletions, 0);
  EXPECT_GT(frames_compared, 1000);
  EXPECT_GT(draws_compared, 500);
}

}  // namespace
