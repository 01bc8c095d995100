#pragma once
// Helpers of the score, HUD rebuild, stage clock and HUD sentinel tests: the
// entries, a machine whose neighbouring services are small recording stand-ins
// planted in the image (sound requests, lives digit, object creation, the
// shared exits), the cartridge tables those routines read, and a frame
// driver for the tail sentinel.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "support/game_harness.h"

namespace score_hud {

// Entries.
constexpr uint32_t hud_handler_pc = 0xC406A5;    // hud_related_handler_TK_M0X0
constexpr uint32_t sentinel_frame_pc = 0xC406BC; // bank_C4_06BC_M0X0
constexpr uint32_t nullsub_pc = 0xC40768;
constexpr uint32_t time_out_pc = 0xC40769;
constexpr uint32_t clock_pc = 0xC407C9;
constexpr uint32_t redraw_pc = 0xC40816;
constexpr uint32_t clock_return_pc = 0xC40887;
constexpr uint32_t hurry_up_pc = 0xC40888;
constexpr uint32_t hurry_frame_pc = 0xC408A6;    // runs on the interpreter
constexpr uint32_t clock_stopped_pc = 0xC407C8;  // the time-out's final RTL
constexpr uint32_t add_to_score_pc = 0xC41AD8;
constexpr uint32_t extra_life_loop_pc = 0xC41C43;
constexpr uint32_t locret_pc = 0xC41C88;
constexpr uint32_t hud_rebuild_pc = 0xC46EF7;
constexpr uint32_t image_copy_pc = 0xC46FC9;
constexpr uint32_t one_minute_creator_pc = 0xC53B5D;
constexpr uint32_t time_out_creator_pc = 0xC53BF7;
constexpr uint32_t creation_failed_pc = 0xC55264;
constexpr uint32_t add_extra_life_pc = 0xC60E48;

// Neighbours planted as stand-ins.
constexpr uint32_t early_exit_pc = 0xC30015;
constexpr uint32_t play_sound_pc = 0xC30042;
constexpr uint32_t draw_lives_pc = 0xC41AA7;
constexpr uint32_t create_object_pc = 0xC60A57;

// Handlers the routines store.
constexpr uint32_t human_time_out = 0xC41992;
constexpr uint32_t computer_time_out = 0xC430B6;
constexpr uint32_t one_minute_object = 0xC53B7C;
constexpr uint32_t time_out_object = 0xC53C16;

// Cartridge tables.
constexpr uint32_t digit_tiles = 0xC41C8B;
constexpr uint32_t hud_image_players = 0xC19298;
constexpr uint32_t hud_image_icons = 0xC19398;
constexpr uint32_t hud_icon_offsets = 0xC3092C;
constexpr uint32_t hud_icon_tiles = 0xC30940;

// The stand-ins' records in work RAM (bank $7E, out of the game's way).
constexpr uint32_t sound_last = 0x7EF000;    // word: Y of the last sound request
constexpr uint32_t sound_count = 0x7EF010;   // word: sound requests
constexpr uint32_t lives_draws = 0x7EF020;   // word: lives-digit redraws
constexpr uint32_t pool_full = 0x7EF030;     // word: non-zero, create_object finds no slot
constexpr uint32_t create_count = 0x7EF032;  // word: objects asked for
constexpr uint32_t create_handler = 0x7EF034; // long: the last one's handler
constexpr uint32_t create_order = 0x7EF038;  // byte: the last one's order
constexpr uint16_t new_object = 0x1000;      // the record create_object hands back
constexpr uint16_t overflow_record = 0x1C40;

// Upper tile word of digit d in the planted table (the lower one is + $10).
constexpr uint16_t digit_tile(int d) { return static_cast<uint16_t>(0x2480 + 2 * d); }

// The HUD image planted at $C1:9298 / $C1:9398: distinct words per offset.
constexpr uint16_t players_image_word(int offset) { return static_cast<uint16_t>(0x1100 + offset); }
constexpr uint16_t icons_image_word(int offset) { return static_cast<uint16_t>(0x2200 + offset); }

// A machine with the routines' sources, the stand-ins and the tables. The
// stand-ins replace whatever body another area has at their addresses (the
// start-up check sets those aside in every run).
std::unique_ptr<GameMachine> make_machine();

// A call prepared for the machine: widths, X, and the call's machine hook
// that sets aside bodies whose bytes the stand-ins replaced.
GameCall call_at(uint32_t pc24, uint8_t m, uint16_t x);

// Player records.
constexpr uint16_t player_record(int p) { return static_cast<uint16_t>(0x0D40 + 0x40 * p); }

// Score and threshold of a record, as 8 BCD digits (high word first).
void put_score(GameWram& w, uint16_t record, uint32_t bcd);
void put_threshold(GameWram& w, uint16_t record, uint32_t bcd);
uint32_t score_of(const GameRun& run, uint16_t record);
uint32_t threshold_of(const GameRun& run, uint16_t record);

// BCD <-> binary for eight digits.
uint32_t to_bcd(uint32_t value);
uint32_t from_bcd(uint32_t bcd);

// Runs the tail sentinel's handler once, as the object loop does each frame:
// the body at its handler address, or the interpreter where the handler has
// no body. Returns the run; call.wram is replaced by the run's work RAM.
GameRun sentinel_frame(GameMachine& gm, GameCall& call);

// A yield at the first visit of each block head the body reaches and at its
// last head, finished by the interpreter, against the interpreter alone. A yield whose head follows the score
// routine's exit through the shared exit (code without a body for the
// 16-bit accumulator, which a scheduled slice leaves to the interpreter)
// resumes at that exit instead of at the head; the outcome must still agree.
::testing::AssertionResult yield_at_each_head(GameMachine& gm, const GameCall& call);

}  // namespace score_hud
