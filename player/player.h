#pragma once
// The windowed player TornikRecomp: takes the cartridge image from its
// command line (or the open-file dialog on Windows), verifies it, starts the
// runtime, loads the save RAM, shows the 256 x 224 picture stretched over a
// 768 x 672 window, reads the keyboard as controller 1, plays 16-bit stereo at
// 32040 Hz in eight blocks of 536 frames, paces the frames at 60.098811862 a
// second, and keeps the save RAM in a file: written shortly after the game
// changes it and at a normal end.
//
// The pieces below are the platform-free parts of the player, each testable
// on its own; player_main puts them together with the platform layer
// (player/platform.h).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/platform.h"

// ---- constants ----

constexpr double player_video_fps = 60.098811862;
constexpr int player_audio_rate = 32040;
// Stereo frames of sound a video frame carries on average (32040 / 60.098811862).
constexpr double player_audio_frames_per_frame = 533.1220203416141;
// A frame interval above this (1.25 frame periods, seconds) counts as long.
constexpr double player_long_interval = 0.020799080069507415;
constexpr int player_width = 256;
constexpr int player_height = 224;
constexpr uint32_t player_pitch = 1024;  // bytes a row of the pixel buffer
constexpr int player_window_width = 768;
constexpr int player_window_height = 672;
constexpr int player_title_every = 30;  // frames between title updates

extern const char* const player_caption;  // "TornikRecomp"
extern const char* const player_usage_text;

enum PlayerExit : int {
  player_exit_done = 0,
  player_exit_cancelled = 1,
  player_exit_image = 2,
  player_exit_runtime = 3,
  player_exit_window = 4,
  player_exit_save = 5,  // the save file could not be written at the end
};

// ---- settings ----

struct PlayerSettings {
  double benchmark_seconds;  // TORNIK_BENCHMARK_SECONDS, above 0; 0 when unset: never stop
  bool fps_stats;            // TORNIK_FPS_STATS switched on
  int64_t input_frame;       // TORNIK_INPUT_FRAME, 0 or more; -1 when unset
  uint32_t input_mask;       // TORNIK_INPUT_MASK, read by joypad_mask_parse; 0 when unset
  bool no_message_boxes;     // TORNIK_NO_MESSAGE_BOXES switched on: messages on standard error only
};

// Reads the five settings through `lookup` (getenv for the program). Every
// value that is not taken as given is said on `err`, naming the setting and
// what is done instead, "[player] ignoring NAME=VALUE: why; what is done":
//   TORNIK_BENCHMARK_SECONDS: a plain decimal number above 0 (no blanks,
//     exponent or hexadecimal); else the run has no time limit.
//   TORNIK_INPUT_FRAME: a decimal frame number, 0 or more; TORNIK_INPUT_MASK
//     as joypad_mask_parse reads it; each is ignored without the other
//     (nothing would be pressed), and the one left is then cleared.
//   TORNIK_FPS_STATS, TORNIK_NO_MESSAGE_BOXES: switches read by
//     setting_switch_read; a value that is neither on nor off is taken as on,
//     with "[player] NAME=VALUE is not understood (...): taken as on, ...".
PlayerSettings player_read_settings(const char* (*lookup)(const char*), FILE* err);
PlayerSettings player_read_settings_from_environment(FILE* err);

// The player takes only the image's path: anything after it is said to be
// ignored on `err`, "[player] ignoring 2 arguments after the image path:
// "a" "b" (the player takes only the image)", and the run goes on.
void player_note_extra_arguments(int argc, char** argv, FILE* err);

// The joypad word of frame `frame_index` (0-based): the keyboard's word, with
// the input mask ORed in on the input frame.
uint32_t player_frame_joypad(uint32_t keyboard_word, int64_t frame_index, const PlayerSettings& settings);

// ---- keyboard ----

struct PlayerKeyBinding {
  PlayerKey key;
  int bit;  // joypad bit of controller 1
};
// Z = B, X = Y, right Shift = Select, Enter = Start, arrows = D-pad, S = A,
// A = X, Q = L, W = R: one row per joypad bit 0-11, in bit order.
extern const PlayerKeyBinding player_key_bindings[player_key_count];
// The controller-1 word of the pressed keys; controller 2 is never pressed.
uint32_t player_keyboard_word(const bool pressed[player_key_count]);

// ---- pacing ----

enum class PaceAction { done, timer, sleep, spin };
struct PaceStep {
  PaceAction action;
  int64_t amount;  // timer: 100 ns units; sleep: milliseconds; else 0
};
// One step of the wait for a target `d` counter units ahead (counter
// frequency f): nothing when d <= 0; the timer for d > f / 4000 (0.25 ms) with
// a due time of max(1, (d - f / 4000) x 10^7 / f) units; else Sleep of
// d x 1000 / f - 1 ms for d > f / 500 (2 ms); else one spin.
PaceStep player_pace_step(int64_t d, int64_t f, bool have_timer);
// Frames the player may fall behind its schedule before the schedule starts
// again from now.
constexpr double player_pace_reset_frames = 3.0;
// The frame's deadline, judged before waiting for it at counter time `now`:
// the schedule is absolute (each deadline one `period` after the last), so a
// frame that ends a little late only shortens the next waits and the rate
// holds. Only a player more than player_pace_reset_frames periods behind
// (a stalled machine, a moved window) gives up the missed frames: the
// deadline becomes now, and later frames are not run in a burst to catch up.
double player_pace_deadline(double target, int64_t now, double period);

// ---- sound ----

struct PlayerAudio {
  double accumulator;  // fraction of a stereo frame carried to the next frame
  int next_block;      // 0 .. plat_audio_block_count - 1
};
// What one video frame hands over: `frames` (0 when none) into `block`.
struct AudioHandover {
  int block;
  int frames;
};
// Adds one video frame's share of sound; when whole frames are due and the
// next block is free, returns them (at most plat_audio_block_frames) for that
// block and moves on to the next; when the next block is still playing they
// are dropped. Only the fraction stays in the accumulator either way.
AudioHandover player_audio_step(PlayerAudio* audio, bool next_block_free);

// Before the first frame the player hands silence over, block by block as
// the frames will hand over their sound, and runs no frame until the device
// plays: some devices take nothing for a while after they were opened
// (PulseAudio's null sink up to about 2 s), and frames run before then would
// find every block still queued and lose their sound. At most
// plat_audio_reserve_blocks silent blocks are queued at a time, so that the
// frames' sound comes after no more than the reserve.
//
// The device counts as playing once, after the first silent block it
// finished, it has finished at least half a window's worth of sound within
// one window of player_audio_start_window seconds: a device that takes one
// buffer when it is opened and then stops does not pass. One that does not
// play within player_audio_start_limit seconds is given up on; the frames
// then run without it.
constexpr double player_audio_start_window = 0.05;
constexpr double player_audio_start_limit = 3.0;
// Stereo frames of one silent block: a video frame's share.
constexpr int player_audio_silence_frames = 533;

enum class AudioStartState { waiting, playing, given_up };
struct PlayerAudioStart {
  int in_flight;             // silent blocks queued and not finished
  int oldest;                // the block of the oldest of them
  uint64_t finished;         // stereo frames of silent blocks finished so far
  bool took;                 // a silent block has finished: the windows run
  double window_began;       // seconds
  uint64_t window_finished;  // `finished` when the window began
};
struct AudioStartStep {
  AudioStartState state;
  AudioHandover silence;  // a block to fill with silence and queue; frames 0: none
};
// One look at the device, `seconds` after the wait began, with bit i of
// `done_blocks` set when block i is free (plat_audio_block_done). Silent
// blocks take their places in `audio`'s order of blocks, so the frames go
// on from there. Once the state is not `waiting` the wait is over.
AudioStartStep player_audio_start_step(PlayerAudioStart* start, PlayerAudio* audio, double seconds,
                                       uint32_t done_blocks);

// ---- saving while running ----

// Seconds after the game first changes its save RAM until it is written, and
// seconds before a failed write is tried again.
constexpr double player_autosave_delay = 1.0;
constexpr double player_autosave_retry = 10.0;

struct PlayerAutosave {
  bool pending;     // the save RAM differs from the file since `since`
  double since;     // seconds
  double not_before;  // no write before this time (after a failed one)
  bool writing;     // a write was handed over and has not reported yet
};
// Once a frame at `now` seconds, with whether the save RAM differs from the
// file: true when it should be written now, player_autosave_delay after the
// first change that is not on disk (a game writes its save in a burst; one
// that keeps writing is stored about once a delay). Never while a write is
// still under way.
bool player_autosave_due(PlayerAutosave* a, bool differs, double now);
// The write that player_autosave_due asked for has been handed over.
void player_autosave_started(PlayerAutosave* a);
// That write has reported, `stored` when the save RAM was kept somewhere (the
// save file, or where a failed store keeps it): one kept nowhere is tried
// again at the earliest player_autosave_retry later.
void player_autosave_written(PlayerAutosave* a, bool stored, double now);

// ---- statistics ----

struct PlayerStats {
  uint64_t frames;
  uint64_t intervals;  // intervals counted (from the second frame on)
  double interval_sum;
  double interval_min;
  double interval_max;
  uint64_t long_intervals;
  double work_sum;
  double work_max;
};
void player_stats_add_work(PlayerStats* s, double seconds);
void player_stats_add_interval(PlayerStats* s, double seconds);
// The "[fps]" summary line for a run of `seconds`.
std::string player_stats_line(const PlayerStats& s, double seconds);
// "TornikRecomp - %.1f FPS" with frames / seconds (0 when no time has passed).
std::string player_title_text(uint64_t frames, double seconds);

// ---- messages ----

// A message for the user: the text and a line end on standard error, then the
// same text in a message box where one can be shown (plat_message_box).
void player_tell(const char* text, bool warning);
// What the player says when the runtime does not start with the verified
// image: "Unable to initialize the SNES runtime: <reason>" (the reason
// runtime_init gave, such as an unsupported board).
std::string player_start_failure_text(const std::string& reason);
// A refused image: "<error>: <path>" as one line on standard error; the box
// shows the error, a blank line and the path.
void player_tell_refused_image(const char* error, const char* path);
// The start-up check of the save folder as the user is told it: one line a
// problem (the first ending "; progress will not be saved" when nothing
// would be kept, or naming the fallback file and each fallback folder passed
// over before it), and the text of the box, which is followed there by what
// the load set aside (`set_aside`, already on standard error); all empty
// when all is well.
struct SavesCheck;
struct PlayerSaveWarning {
  std::string lines;  // for standard error, each ending in a line end
  std::string box;    // the problems, in full
  // The load's notices, shown after the problems as many as the screen
  // holds (plat_message_box).
  std::vector<std::string> box_notices;
};
PlayerSaveWarning player_save_warning(const SavesCheck& check, const std::vector<std::string>& set_aside = {});

// ---- the program ----

// The program: exit code as PlayerExit.
int player_main(int argc, char** argv);
// The same with the image's expected digest given (32 bytes); null takes the
// digest the build was configured with. Test-only builds pass the digest of
// a synthetic image.
int player_main_with_digest(int argc, char** argv, const uint8_t* expected_digest);
