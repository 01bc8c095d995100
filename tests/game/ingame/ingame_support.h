#pragma once
// Helpers of the in-game flow tests: the entries and cartridge tables, the
// player records, distinct tile words planted in the cartridge's tables, the
// runs of the object-pool rebuild, and runs of a handler frame after frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/game_harness.h"

namespace ingame {

// Entries.
constexpr uint32_t gameover_first_pc = 0xC4057E;
constexpr uint32_t gameover_frame_pc = 0xC40592;
constexpr uint32_t player_check_pc = 0xC405BB;
constexpr uint32_t write_gameover_pc = 0xC40672;
constexpr uint32_t nullsub_2_pc = 0xC406A2;
constexpr uint32_t lives_digit_pc = 0xC41AA7;
constexpr uint32_t locret_pc = 0xC41C88;
constexpr uint32_t new_game_players_pc = 0xC462BA;
constexpr uint32_t new_game_pc = 0xC4633F;
constexpr uint32_t watcher_pc = 0xC46359;
constexpr uint32_t bare_exit_pc = 0xC463DD;
constexpr uint32_t living_player_pc = 0xC4669F;
constexpr uint32_t fade_step_pc = 0xC466C1;
constexpr uint32_t join_check_pc = 0xC466D8;
constexpr uint32_t join_exit_pc = 0xC467DF;
constexpr uint32_t bring_in_pc = 0xC467EE;
constexpr uint32_t fade_out_pc = 0xC46872;
constexpr uint32_t fade_in_pc = 0xC472EF;
constexpr uint32_t zone_clear_pc = 0xC4774A;

// Addresses inside the routines, and handlers that run interpreted.
constexpr uint32_t search_return_pc = 0xC463EF;
constexpr uint32_t fade_out_return_pc = 0xC46895;
constexpr uint32_t scene_reset_pc = 0xC46896;
constexpr uint32_t scene_reset_return_pc = 0xC46936;
constexpr uint32_t mode3_ending_handler = 0xC46406;
constexpr uint32_t mode2_ending_handler = 0xC4667D;
constexpr uint32_t scene_setup_handler = 0xC46937;
constexpr uint32_t init_player_handler = 0xC411BE;
constexpr uint32_t stage_related_init_pc = 0xC475ED;

// Cartridge tables.
constexpr uint32_t hud_digit_tiles = 0xC41C8B;
constexpr uint32_t gameover_text = 0xC30AFE;
constexpr uint32_t join_in_text = 0xC30B2A;
constexpr uint32_t join_lives_table = 0xC467E3;
constexpr uint32_t join_label_upper = 0xC192DE;
constexpr uint32_t join_label_lower = 0xC1931E;
constexpr uint32_t hud_icon_offsets = 0xC3092C;
constexpr uint32_t hud_icon_tiles = 0xC30930;

constexpr uint32_t player_record(int p) { return 0x0D40 + 0x40 * static_cast<uint32_t>(p); }
constexpr uint32_t aux_record(int p) { return player_record(p) + 0x100; }

// HUD image offsets (row x $40 + column x 2) of a player's place.
constexpr uint16_t left_place = 0x46;
constexpr uint16_t right_place = 0x68;
constexpr uint16_t place_of(uint8_t player_number) { return player_number == 0 ? left_place : right_place; }

// A tile word planted at pc24 that tells where it was read from: $A000 + the
// address's low 12 bits (never 0, never a word another table holds).
constexpr uint16_t tile_at(uint32_t pc24) { return static_cast<uint16_t>(0xA000 | (pc24 & 0x0FFF)); }
// Plants tile_at words for `words` words from pc24.
void plant_tiles(GameMachine& gm, uint32_t pc24, int words);
// The digit table and the 246 words after it (lives up to $FF), the texts,
// the join label and the icon tables, all as tile_at words; the join lives
// table as given (11 bytes, by the partner's lives 0-10).
void plant_hud_tables(GameMachine& gm, const std::vector<uint8_t>& join_lives);

// How many times a run entered the object-pool rebuild (its entry block).
int stage_init_runs(const GameRun& run);

// A scene-record handler call: X = $0D00, 16-bit registers.
GameCall scene_call(uint32_t pc24);
// The call made again on the work RAM a run left (the next frame).
GameCall next_frame(const GameCall& call, const GameRun& run);

// The byte of the assembled sources at pc24 (-1 where no source puts one).
int image_byte(uint32_t pc24);

// The work-RAM addresses outside the stack whose bytes a run changed.
std::vector<uint32_t> changed_outside_stack(const GameCall& call, const GameRun& run);

// The routines whose blocks a run entered, in order, without repeats in a row.
std::vector<std::string> routines_entered(const GameRun& run);

}  // namespace ingame
