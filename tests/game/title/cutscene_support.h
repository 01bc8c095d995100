#pragma once
// Helpers of the cut-scene tests: stand-ins for the routines of other areas
// that the cut-scene routines call, the cartridge data they read, and a
// frame driver that enters an object's handler as the object loop does.

#include <gtest/gtest.h>

#include <cstdint>

#include "game/objects/objects_support.h"
#include "game/objects/sprites_support.h"
#include "game/wram.h"
#include "support/game_harness.h"

namespace cutscene {

constexpr uint32_t play_music_pc = 0xC3002C;
constexpr uint32_t fade_out_music_pc = 0xC30058;
constexpr uint32_t any_button_pc = 0xC5395A;

// Cells the stand-ins write so that a test sees the calls: play_music keeps
// its Y, fade_out_music counts its calls.
constexpr uint32_t music_mark = 0x1FE0;
constexpr uint32_t fade_mark = 0x1FE2;

// The draw list every frame starts from: one entry at $1E00 (key $FF); the
// first entry a frame adds goes to $1E40, the second to $1E80.
constexpr uint16_t draw_head = 0x1E00;
constexpr uint16_t first_drawn = 0x1E40;

// Plants recording stand-ins for the sound entries the cut-scene routines
// call: play_music (STY music_mark, RTL) and fade_out_music (INC fade_mark,
// RTL); their bodies are set aside while the stand-ins are in the image. The
// any-player button test (Y := $0CF9, the OR of the four high bytes with an
// 8-bit accumulator, RTL) is planted only when its own source is absent.
inline void plant_callees(GameMachine& gm) {
  gm.plant(play_music_pc, {0x8C, 0xE0, 0x1F, 0x6B});
  gm.plant(fade_out_music_pc, {0xEE, 0xE2, 0x1F, 0x6B});
  if (!sprites::sources_hold(any_button_pc))
    gm.plant(any_button_pc, {0xA0, 0xF9, 0x0C, 0xE2, 0x20, 0xB9, 0x00, 0x00, 0x19, 0x02, 0x00, 0x19, 0x04, 0x00, 0x19,
                             0x06, 0x00, 0x6B});
  sprites::plant_callees(gm);
}

// Number of DrawEntries added since the frame's draw list was prepared.
inline int entries_drawn(const GameWram& w) { return (w.r16(wram::draw_list_next_free) - first_drawn) / 0x40; }

// The flag of the n-th entry added ($00 animated, $FF frozen).
inline uint8_t drawn_flag(const GameWram& w, int n) {
  return w.r8(static_cast<uint16_t>(first_drawn + 0x40 * n + wram::draw_entry_flag));
}

}  // namespace cutscene
