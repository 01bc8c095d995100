#pragma once
// Helpers of the sprite and enemy tests: the object pool and draw list these
// routines need in work RAM, the lone RTL they leave through, and the blocks
// the recompiler made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "game/wram.h"
#include "support/game_blocks.h"
#include "support/game_harness.h"

namespace sprites {

// handler_early_exit, a bare RTL of the sound driver's bank that the dying
// code leaves through.
constexpr uint32_t handler_early_exit_pc = 0xC30015;

// True when one of the assembled sources holds the byte at pc24.
inline bool sources_hold(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return true;
  }
  return false;
}

// Plants what these routines reach that no source holds: the lone RTL of
// handler_early_exit. The object pool and draw-list routines they call
// (create_object, delete_object, render_sprite, render_sprite_animated) are
// the object core's own.
inline void plant_callees(GameMachine& gm) {
  if (!sources_hold(handler_early_exit_pc)) gm.plant(handler_early_exit_pc, {0x6B});  // RTL
}

// An object pool in work RAM: the two list sentinels (head $0F40, tail $0F80
// with order $FE), the records of `live` linked between them in that order,
// and free_slot_ring holding `free` (head 0).
inline void prepare_pool(GameWram& w, std::initializer_list<uint16_t> live, std::initializer_list<uint16_t> free) {
  std::vector<uint16_t> list = {static_cast<uint16_t>(wram::head_sentinel)};
  list.insert(list.end(), live.begin(), live.end());
  list.push_back(static_cast<uint16_t>(wram::tail_sentinel));
  for (size_t i = 0; i < list.size(); ++i) {
    w.w16(list[i] + wram::obj_prev, i == 0 ? 0 : list[i - 1]);
    w.w16(list[i] + wram::obj_next, i + 1 == list.size() ? 0xFFFF : list[i + 1]);
  }
  w.w8(wram::head_sentinel + wram::obj_order, 0x00);
  w.w8(wram::tail_sentinel + wram::obj_order, 0xFE);
  uint16_t n = 0;
  for (uint16_t slot : free) w.w16(wram::free_slot_ring + 2 * n++, slot);
  w.w16(wram::free_slot_ring_head, 0);
  w.w16(wram::free_slot_ring_tail, static_cast<uint16_t>(2 * n));
}

// A draw list of one entry at `entry` with key `key` (its link $FFFF), the
// next entry to be placed at `next_free`.
inline void prepare_draw_list(GameWram& w, uint16_t entry, uint8_t key, uint16_t next_free) {
  w.w16(wram::draw_list, entry);
  w.w16(entry + wram::draw_entry_next, 0xFFFF);
  w.w16(entry + wram::draw_entry_object, 0x0000);
  w.w8(entry + wram::draw_entry_key, key);
  w.w8(entry + wram::draw_entry_flag, 0x00);
  w.w16(wram::draw_list_next_free, next_free);
}

using Block = GameBlock;  // made_blocks() lists a block once per width it was made for

// The widths ("M1X0", ...) with which a body has a block at pc24.
inline std::vector<std::string> block_widths(const std::string& routine, uint32_t pc24) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < game_recomp_image.block_count; ++i) {
    const RecompBlock& b = game_recomp_image.blocks[i];
    if (routine == b.routine && b.pc24 == pc24)
      out.push_back("M" + std::to_string(b.m) + "X" + std::to_string(b.x));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A call that starts from the work RAM a run left.
inline GameCall call_after_run(const GameRun& run, uint32_t pc24, uint8_t m, uint8_t xf) {
  GameCall call = game_call(pc24, m, xf);
  call.wram.bytes() = run.wram;
  return call;
}

}  // namespace sprites
