// Helpers of the score, HUD rebuild, stage clock and HUD sentinel tests:
// the stand-ins, the planted tables, BCD conversions and the frame driver.
#include "score_hud_support.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/recomp_image.h"
#include "game/wram.h"
#include "kit/routine_table.h"

namespace score_hud {

namespace {

// play_sound: Y noted and counted; returns A = 0 with 16-bit registers.
const std::vector<uint8_t> play_sound_stub = {
    0xC2, 0x30,              // rep #$30
    0x98,                    // tya
    0x8F, 0x00, 0xF0, 0x7E,  // sta sound_last
    0xAF, 0x10, 0xF0, 0x7E,  // lda sound_count
    0x1A,                    // inc a
    0x8F, 0x10, 0xF0, 0x7E,  // sta sound_count
    0xA9, 0x00, 0x00,        // lda #$0000
    0x6B,                    // rtl
};

// draw_number_of_lives: counted; returns with the 16-bit accumulator.
const std::vector<uint8_t> draw_lives_stub = {
    0xC2, 0x20,              // rep #$20
    0xAF, 0x20, 0xF0, 0x7E,  // lda lives_draws
    0x1A,                    // inc a
    0x8F, 0x20, 0xF0, 0x7E,  // sta lives_draws
    0x6B,                    // rtl
};

// create_object: the request noted; Y = the new record and carry clear, or
// Y = the overflow record and carry set while pool_full is non-zero.
const std::vector<uint8_t> create_object_stub = {
    0xC2, 0x20,              // rep #$20
    0xAF, 0x32, 0xF0, 0x7E,  // lda create_count
    0x1A,                    // inc a
    0x8F, 0x32, 0xF0, 0x7E,  // sta create_count
    0xA5, 0xDB,              // lda new_object_handler
    0x8F, 0x34, 0xF0, 0x7E,  // sta create_handler
    0xA5, 0xDD,              // lda new_object_handler+2
    0x8F, 0x36, 0xF0, 0x7E,  // sta create_handler+2
    0xA5, 0xD3,              // lda new_object_order
    0x8F, 0x38, 0xF0, 0x7E,  // sta create_order
    0xAF, 0x30, 0xF0, 0x7E,  // lda pool_full
    0xF0, 0x05,              // beq +5
    0xA0, 0x40, 0x1C,        // ldy #overflow_record
    0x38,                    // sec
    0x6B,                    // rtl
    0xA0, 0x00, 0x10,        // ldy #new_object
    0x18,                    // clc
    0x6B,                    // rtl
};

std::string hex24(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "$%06X", v);
  return text;
}

}  // namespace

std::unique_ptr<GameMachine> make_machine() {
  auto gm = std::make_unique<GameMachine>();
  gm->plant(early_exit_pc, {0x6B});
  gm->plant(play_sound_pc, play_sound_stub);
  gm->plant(draw_lives_pc, draw_lives_stub);
  gm->plant(locret_pc, {0xC2, 0x20, 0x6B});
  gm->plant(create_object_pc, create_object_stub);
  for (int d = 0; d < 10; ++d) gm->plant_word(digit_tiles + 2 * d, digit_tile(d));
  for (int i = 0; i < 0x100; i += 2) {
    gm->plant_word(hud_image_players + i, players_image_word(i));
    gm->plant_word(hud_image_icons + i, icons_image_word(i));
  }
  // Icon offsets and tiles per player number, and the handlers' own code
  // (never run by these tests, an RTL each).
  const uint8_t offsets[4] = {0x48, 0x54, 0x68, 0x74};
  for (int n = 0; n < 4; ++n) {
    gm->plant(hud_icon_offsets + n, {offsets[n]});
    gm->plant_word(hud_icon_tiles + 2 * n, static_cast<uint16_t>(0x3000 + 0x100 * n));
  }
  return gm;
}

GameCall call_at(uint32_t pc24, uint8_t m, uint16_t x) {
  GameCall call = game_call(pc24, m, 0);
  call.x = x;
  return call;
}

void put_score(GameWram& w, uint16_t record, uint32_t bcd) {
  w.w16(record + wram::player_score, static_cast<uint16_t>(bcd >> 16));
  w.w16(record + wram::player_score + 2, static_cast<uint16_t>(bcd));
}

void put_threshold(GameWram& w, uint16_t record, uint32_t bcd) {
  const uint32_t at = record + wram::aux_record_offset + wram::aux_next_extra_life_score;
  w.w16(at, static_cast<uint16_t>(bcd >> 16));
  w.w16(at + 2, static_cast<uint16_t>(bcd));
}

uint32_t score_of(const GameRun& run, uint16_t record) {
  return static_cast<uint32_t>(run.r16(record + wram::player_score)) << 16 | run.r16(record + wram::player_score + 2);
}

uint32_t threshold_of(const GameRun& run, uint16_t record) {
  const uint32_t at = record + wram::aux_record_offset + wram::aux_next_extra_life_score;
  return static_cast<uint32_t>(run.r16(at)) << 16 | run.r16(at + 2);
}

uint32_t to_bcd(uint32_t value) {
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i, value /= 10) out |= (value % 10) << (4 * i);
  return out;
}

uint32_t from_bcd(uint32_t bcd) {
  uint32_t out = 0;
  for (int i = 7; i >= 0; --i) out = out * 10 + ((bcd >> (4 * i)) & 0xF);
  return out;
}

GameRun sentinel_frame(GameMachine& gm, GameCall& call) {
  const uint32_t handler = call.wram.r24(wram::tail_sentinel + wram::obj_handler);
  call.pc24 = handler;
  call.m = 0;
  call.xf = 0;
  call.x = static_cast<uint16_t>(wram::tail_sentinel);
  bool body = false;
  for (uint32_t i = 0; i < game_recomp_image.table_count; ++i) {
    const RoutineRow& row = game_recomp_image.table[i];
    if (row.pc24 == handler) body = row.variant[0] != nullptr;
  }
  GameRun run = body ? gm.run_body(call) : gm.run_interpreter(call);
  if (run.ok) call.wram.bytes() = run.wram;
  return run;
}

::testing::AssertionResult yield_at_each_head(GameMachine& gm, const GameCall& call) {
  const GameRun ref = gm.run_interpreter(call);
  if (!ref.ok) return ::testing::AssertionFailure() << "the interpreter alone: " << ref.failure;
  const std::vector<BlockVisit> heads = gm.block_trace(call);
  if (heads.empty()) return ::testing::AssertionFailure() << "the body visits no block head";
  bool past_exit = false;
  std::set<std::pair<std::string, uint32_t>> seen;
  for (size_t n = 1; n <= heads.size(); ++n) {
    if (n > 1 && heads[n - 2].pc24 >= add_to_score_pc && heads[n - 2].pc24 < locret_pc) past_exit = true;
    // The first visit of each head and the last head: a loop's later turns
    // yield at the same places again.
    if (!seen.insert({heads[n - 1].routine, heads[n - 1].pc24}).second && n != heads.size()) continue;
    const GameRun run = gm.run_body_yield_at(call, static_cast<int>(n));
    if (!run.yielded) return ::testing::AssertionFailure() << "no yield at block head " << n << ": " << run.failure;
    const bool at_head = run.resume_pc == heads[n - 1].pc24;
    if (!at_head && !(past_exit && run.resume_pc == locret_pc))
      return ::testing::AssertionFailure() << "the yield at block head " << n << " resumes at " << hex24(run.resume_pc)
                                           << ", not " << hex24(heads[n - 1].pc24);
    const std::string diff = GameMachine::compare(ref, run);
    if (!diff.empty())
      return ::testing::AssertionFailure() << "yield at block head " << n << " (" << hex24(heads[n - 1].pc24)
                                           << "): " << diff;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace score_hud
