#pragma once
// Helpers of the stage caption, scene set-up and pause tests: the entries,
// the cartridge tables and stand-ins planted for routines that have no source
// here (the sound driver's entries, the frame drawing of a started
// animation, the scene handlers' lone return), and the work-RAM logs those
// stand-ins keep.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"

struct Snes;

namespace caption_pause {

// Entries.
constexpr uint32_t delay_pc = 0xC46C0B;
constexpr uint32_t slide_pc = 0xC46C33;
constexpr uint32_t hold_pc = 0xC46C61;
constexpr uint32_t ramp_pc = 0xC46C8F;
constexpr uint32_t draw_return_pc = 0xC46CBB;
constexpr uint32_t last_hold_pc = 0xC46CC0;
constexpr uint32_t slide_out_pc = 0xC46CD7;
constexpr uint32_t drawing_pc = 0xC46FD8;
constexpr uint32_t handle_pause_pc = 0xC60000;
constexpr uint32_t pause_return_pc = 0xC60044;
constexpr uint32_t animate_pause_pc = 0xC60045;
constexpr uint32_t should_toggle_pc = 0xC60081;
constexpr uint32_t write_text_pc = 0xC61F91;
constexpr uint32_t clear_text_pc = 0xC62007;

// Addresses inside the routines and handlers that run interpreted.
constexpr uint32_t ramp_show_pc = 0xC46CB1;
constexpr uint32_t hold_end_pc = 0xC46CCA;
constexpr uint32_t setup_pc = 0xC46CE6;
constexpr uint32_t setup_return_pc = 0xC46DF0;
constexpr uint32_t scene_play_handler = 0xC46DF1;
constexpr uint32_t bare_return_pc = 0xC463DD;
// The heads of the four vblank waits of the set-up.
const std::vector<uint32_t> vblank_wait_heads = {0xC46D17, 0xC46D4B, 0xC46D7F, 0xC46DB3};

// Cartridge tables.
constexpr uint32_t digit_scripts = 0xC4709F;
constexpr uint32_t middle_script = 0xC462B0;
constexpr uint32_t lower_script = 0xC462B5;
constexpr uint32_t scene_music_table = 0xC32F83;
constexpr uint32_t part_offsets_table = 0xC62A7F;
// Where the planted digit scripts lie: digit d's at digit_script_base + 8d.
constexpr uint32_t digit_script_base = 0xC47100;
// +$08 of the record after start_animation: the script's address + 1.
constexpr uint16_t frames_of(uint32_t script) { return static_cast<uint16_t>(script + 1); }
constexpr uint16_t digit_frames(int d) { return frames_of(digit_script_base + 8 * static_cast<uint32_t>(d)); }

// Records.
constexpr uint16_t scene = 0x0D00;
constexpr uint16_t pause_object = 0x0FC0;
constexpr uint32_t player_record(int k) { return 0x0D40 + 0x40 * static_cast<uint32_t>(k); }

// The stand-ins' logs (work RAM that the routines here never touch).
// Sound driver: a count of bytes at sound_log, then one word per request:
// $1300 + song for play_music, $1400 + sound for play_sound.
constexpr uint32_t sound_log = 0x7FF000;
// Frame drawing: a count of bytes at draw_log - 2, then per drawn piece the
// record's x (+$11), y (+$14) and frame pointer (+$08) words.
constexpr uint32_t draw_log = 0x0600;

struct DrawnPiece {
  uint16_t x, y, frames;
  bool operator==(const DrawnPiece& o) const { return x == o.x && y == o.y && frames == o.frames; }
};
void PrintTo(const DrawnPiece& p, std::ostream* os);

std::vector<uint16_t> sound_requests(const GameRun& run);
std::vector<DrawnPiece> drawn_pieces(const GameRun& run);
// The four pieces the caption at (x, y) of level `level` is drawn as.
std::vector<DrawnPiece> caption_pieces(uint16_t x, uint16_t y, uint8_t level);

// Plants the stand-ins and the caption's scripts and digit table.
void plant_common(GameMachine& gm);
// A call of a scene-record handler: X = $0D00, 16-bit registers, the
// record's handler set to pc24.
GameCall scene_call(uint32_t pc24);
// A call with the work RAM a run left.
GameCall call_after(const GameRun& run, uint32_t pc24, uint8_t m, uint8_t xf);

}  // namespace caption_pause
