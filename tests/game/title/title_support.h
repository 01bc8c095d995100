#pragma once
// Helpers of the title-screen tests: the routines' entries and the
// cartridge tables they read, stand-ins for the services of other areas
// (planted at their entries, they run on the interpreter and log each call),
// and a frame driver that runs objects' handlers frame after frame as the
// game's object loop does.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/wram.h"
#include "support/game_harness.h"

namespace title {

// Entries.
constexpr uint32_t input_pc = 0xC5395A;
constexpr uint32_t bg_setup_pc = 0xC5421B;
constexpr uint32_t bg_appear_pc = 0xC54268;
constexpr uint32_t bg_slide_pc = 0xC54295;
constexpr uint32_t bg_skip_pc = 0xC542E8;
constexpr uint32_t bg_finish_pc = 0xC54307;
constexpr uint32_t bg_palettes_pc = 0xC54323;
constexpr uint32_t bg_settle_pc = 0xC5438C;
constexpr uint32_t bg_idle_pc = 0xC543BA;
constexpr uint32_t raster_job_a_pc = 0xC543CA;
constexpr uint32_t raster_job_b_pc = 0xC543E6;
constexpr uint32_t raster_routine_a = 0xC543BB;
constexpr uint32_t raster_routine_b = 0xC53A06;
constexpr uint32_t sprite1_setup_pc = 0xC54CA2;
constexpr uint32_t sprite1_step_pc = 0xC54CD4;
constexpr uint32_t sprite2_setup_pc = 0xC54D0E;
constexpr uint32_t sprite2_step_pc = 0xC54D40;
constexpr uint32_t sprite3_setup_pc = 0xC54D7A;
constexpr uint32_t sprite3_step_pc = 0xC54DAC;
constexpr uint32_t text_setup_pc = 0xC54DEF;
constexpr uint32_t text_wait_pc = 0xC54E31;
constexpr uint32_t text_draw_pc = 0xC54E45;
constexpr uint32_t text_return_pc = 0xC54E49;
constexpr uint32_t cursor_setup_pc = 0xC54E77;
constexpr uint32_t cursor_slide_wait_pc = 0xC54EDC;
constexpr uint32_t cursor_first_show_pc = 0xC54F01;
constexpr uint32_t cursor_ready_pc = 0xC54F0D;
constexpr uint32_t cursor_menu_pc = 0xC54F22;
constexpr uint32_t cursor_menu_loop_pc = 0xC54F42;  // no routine: interpreted
constexpr uint32_t cursor_chosen_pc = 0xC54FBD;
constexpr uint32_t sound_test_pc = 0xC54FEA;
constexpr uint32_t start_button_pc = 0xC55006;
constexpr uint32_t demo_pc = 0xC55051;
constexpr uint32_t demo_loop_pc = 0xC5507E;
constexpr uint32_t password_pc = 0xC5509A;
constexpr uint32_t players_pc = 0xC550AF;

// Cartridge data.
constexpr uint32_t menu_items = 0xC54FC2;  // rows of 8 bytes
constexpr uint32_t demo_scene_list = 0xC55158;
constexpr uint32_t sprite_scripts[3] = {0xC54C24, 0xC54C45, 0xC54C86};
constexpr uint32_t cursor_script = 0xC51749;

// Registers.
constexpr uint32_t coldata = 0x002132;
constexpr uint32_t htimel = 0x004207;
constexpr uint32_t vtimel = 0x004209;

// Pad bits of a joypad_block word's high byte, as a word.
constexpr uint16_t pad_b = 0x8000, pad_y = 0x4000, pad_select = 0x2000, pad_start = 0x1000;
constexpr uint16_t pad_up = 0x0800, pad_down = 0x0400, pad_left = 0x0200, pad_right = 0x0100;
constexpr uint16_t pad_a = 0x0080, pad_x = 0x0040, pad_l = 0x0020, pad_r = 0x0010;

// The services of other areas that these routines call. In the tests a
// stand-in runs at each entry (on the interpreter); it logs its calls and
// leaves the exit state its contract gives (16-bit accumulator, X and Y as
// they were); start_animation also keeps the script it was given,
// delete_object clears the record's words +$00 and +$02, play_sound keeps
// the sound number.
enum Service : int {
  svc_start_animation = 0,
  svc_load_animation_frame,
  svc_delete_object,
  svc_render_sprite_animated,
  svc_play_sound,
  svc_fade_out_music,
  svc_new_game_players,
  svc_count
};

constexpr uint32_t service_pc[svc_count] = {0xC62814, 0xC625EA, 0xC60B0B, 0xC62576,
                                            0xC30042, 0xC30058, 0xC462BA};

// Work RAM the stand-ins keep their log in (a part of the small object pool
// that none of the routines under test touches).
constexpr uint32_t log_base = 0x1E00;  // per service s: 4 bytes at + 4s
constexpr uint32_t log_sequence = 0x1EFF;  // calls of all services so far
constexpr uint32_t log_script = 0x1E40;    // start_animation: far_ptr_50 of the last call
constexpr uint32_t log_sound = 0x1E44;     // play_sound: Y of the last call (word)
constexpr uint32_t log_x = 0x1E80;         // per service: X of the last call (word at + 2s)

// What the log says of one service after a run.
struct ServiceLog {
  int count;        // calls
  bool m8;          // the last call was made with an 8-bit accumulator
  int sequence;     // its number among all calls (1 = the first)
  uint16_t x;       // X at the last call
};
ServiceLog service_log(const std::vector<uint8_t>& wram, Service s);
inline ServiceLog service_log(const GameRun& run, Service s) { return service_log(run.wram, s); }
uint32_t logged_script(const GameRun& run);
uint16_t logged_sound(const GameRun& run);

// Plants every stand-in (and sets aside any body of those entries).
void plant_services(GameMachine& gm);

// A record for the objects of the tests.
constexpr uint16_t record_a = 0x1000;
constexpr uint16_t record_b = 0x1040;
constexpr uint16_t record_c = 0x1080;

// A handler-run call: the trampoline's entry state (16-bit registers, X =
// the record, D = 0, DB = 0) for the handler the record holds.
GameCall handler_call(const GameWram& wram, uint16_t record);
GameCall handler_call(uint32_t pc24, const GameWram& wram, uint16_t record);
uint32_t handler_of(const std::vector<uint8_t>& wram, uint16_t record);
inline uint32_t handler_of(const GameRun& run, uint16_t record) { return handler_of(run.wram, record); }

// Work RAM from a run, for the next call.
GameWram wram_of(const GameRun& run);

// One frame of one object.
struct FrameRun {
  uint32_t handler = 0;  // the handler that ran
  bool interpreted = false;  // no body at that handler: the cartridge's code ran
  GameRun run;
};

// The object loop: every frame runs the handlers of the given records in
// order, each from the work RAM the previous run left; a handler without a
// body runs on the interpreter, as the trampoline hands it there.
class ObjectLoop {
 public:
  ObjectLoop(GameMachine& gm, const GameWram& wram) : gm_(gm), wram_(wram), call_(handler_call(0, wram, 0)) {}
  // Also compare the interpreter with every body run (differential).
  bool check_bodies = false;
  // Runs one frame (the first is frame 1); the test prepares each frame's
  // input in wram() before it.
  std::vector<FrameRun> frame(const std::vector<uint16_t>& records);
  // A frame of one object alone.
  FrameRun frame_of(uint16_t record) { return std::move(frame({record})[0]); }
  int frames() const { return frame_; }
  GameWram& wram() { return wram_; }
  const GameWram& wram() const { return wram_; }
  std::string failures;  // body/interpreter differences met so far

 private:
  GameMachine& gm_;
  GameWram wram_;
  GameCall call_;  // reused frame after frame: the work RAM is copied, not reallocated
  int frame_ = 0;
};

// The words of the PaletteStepRecord of a slot: palette, parameter, mark,
// state.
struct PaletteRequest {
  uint8_t palette, param, mark, state;
  bool operator==(const PaletteRequest& o) const {
    return palette == o.palette && param == o.param && mark == o.mark && state == o.state;
  }
};
void PrintTo(const PaletteRequest& r, std::ostream* os);
PaletteRequest palette_request(const GameWram& wram, int slot);

}  // namespace title
