// The player's entry: start-up, the paced frame loop and the shutdown.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio_out.h"
#include "core/rom_loader.h"
#include "player/player.h"
#include "player/saves.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"

const char* const player_caption = "TornikRecomp";
const char* const player_usage_text = "usage: TornikRecomp <Voror Tornik (USA).sfc>\n";

namespace {

// The picture the runtime renders into and the window shows (0x00RRGGBB).
uint32_t player_pixels[player_width * player_height];

double seconds_between(int64_t from, int64_t to, int64_t f) {
  return static_cast<double>(to - from) / static_cast<double>(f);
}

// Hands one video frame's share of sound to the next free output block.
void hand_over_sound(PlayerAudio* audio) {
  const AudioHandover h = player_audio_step(audio, plat_audio_block_done(audio->next_block));
  if (h.frames <= 0) return;
  int16_t* block = plat_audio_block(h.block);
  std::memset(block, 0, static_cast<size_t>(h.frames) * 4);
  audio_fill(block, h.frames, 2);
  plat_audio_submit(h.block, h.frames);
}

// Before the first frame: silence handed over until the device plays it,
// for at most player_audio_start_limit seconds. A window closed meanwhile
// ends the wait (and then the run).
void wait_for_sound_device(PlayerAudio* audio, int64_t f) {
  PlayerAudioStart start{};
  const int64_t began = plat_counter();
  for (;;) {
    uint32_t done = 0;
    for (int i = 0; i < plat_audio_block_count; ++i)
      if (plat_audio_block_done(i)) done |= 1u << i;
    const AudioStartStep step =
        player_audio_start_step(&start, audio, seconds_between(began, plat_counter(), f), done);
    if (step.silence.frames > 0) {
      std::memset(plat_audio_block(step.silence.block), 0, static_cast<size_t>(step.silence.frames) * 4);
      plat_audio_submit(step.silence.block, step.silence.frames);
    }
    if (step.state == AudioStartState::given_up) {
      std::fprintf(stderr,
                   "[sound] the sound device did not start playing within %.0f seconds; the game starts "
                   "without waiting for it (its first sound may be lost)\n",
                   player_audio_start_limit);
      return;
    }
    if (step.state == AudioStartState::playing || !plat_pump_messages()) return;
    plat_sleep_ms(1);
  }
}

// Waits until the counter reaches `target`, in the grades of player_pace_step.
void wait_until(double target, int64_t f, bool have_timer) {
  for (;;) {
    const int64_t d = static_cast<int64_t>(target - static_cast<double>(plat_counter()));
    PaceStep step = player_pace_step(d, f, have_timer);
    if (step.action == PaceAction::done) return;
    if (step.action == PaceAction::timer) {
      if (plat_timer_wait(step.amount)) continue;
      step = player_pace_step(d, f, false);  // the timer could not be set
    }
    if (step.action == PaceAction::sleep)
      plat_sleep_ms(static_cast<uint32_t>(step.amount));
    else if (step.action == PaceAction::spin)
      plat_cpu_pause();
  }
}

uint8_t* load_image(const std::string& path, const uint8_t* digest, size_t* size, char* error) {
  if (digest != nullptr) return load_verified_rom_with_digest(path.c_str(), digest, size, error, rom_error_capacity);
  return load_verified_rom(path.c_str(), size, error, rom_error_capacity);
}

}  // namespace

int player_main(int argc, char** argv) { return player_main_with_digest(argc, argv, nullptr); }

int player_main_with_digest(int argc, char** argv, const uint8_t* expected_digest) {
  plat_serve_box_process();  // returns unless started to show a message box
  plat_install_stop_handlers();
  const PlayerSettings settings = player_read_settings_from_environment(stderr);
  plat_allow_message_boxes(!settings.no_message_boxes);

  // The image: the first argument, else the open-file dialog.
  std::string path;
  if (argc > 1 && argv[1] != nullptr) {
    path = argv[1];
    player_note_extra_arguments(argc, argv, stderr);
  } else if (!plat_pick_image(&path)) {
    return player_exit_cancelled;
  }

  char error[rom_error_capacity] = {};
  size_t image_size = 0;
  uint8_t* image = load_image(path, expected_digest, &image_size, error);
  if (image == nullptr) {
    player_tell_refused_image(error, path.c_str());
    return player_exit_image;
  }

  register_game(game_descriptor());
  std::string start_failure;
  if (runtime_init(image, static_cast<uint32_t>(image_size), &start_failure) == nullptr) {
    player_tell(player_start_failure_text(start_failure).c_str(), false);
    std::free(image);
    return player_exit_runtime;
  }
  saves_make_dir();
  const std::vector<std::string> set_aside = saves_load();
  // The saves folder is tried now, so that the player learns before playing,
  // not at the end, what will not be kept; what the load set aside is told
  // in the same box.
  const PlayerSaveWarning save_warning = player_save_warning(saves_check(), set_aside);
  std::fputs(save_warning.lines.c_str(), stderr);
  if (!save_warning.box.empty() || !save_warning.box_notices.empty())
    plat_message_box(save_warning.box.c_str(), true, save_warning.box_notices);

  if (!plat_window_open(player_pixels, player_window_width, player_window_height)) {
    plat_window_close();
    std::free(image);
    return player_exit_window;
  }
  set_frame_buffer(player_pixels, player_pitch);

  const bool sound = plat_audio_open(player_audio_rate);
  if (sound) set_audio_output_rate(player_audio_rate);
  const bool have_timer = plat_timer_open();
  const int64_t f = plat_counter_frequency();
  PlayerAudio audio{};
  if (sound) wait_for_sound_device(&audio, f);
  // Saves made while running are written by a thread of their own; without
  // one they are written here, between frames.
  saves_autosave_start();

  const int64_t start = plat_counter();
  const double period = static_cast<double>(f) / player_video_fps;
  double target = static_cast<double>(start);
  int64_t previous_present = 0;
  int64_t frame_index = 0;
  PlayerStats stats{};
  PlayerAutosave autosave{};

  for (;;) {
    const int64_t t0 = plat_counter();
    if (!plat_pump_messages()) break;

    bool pressed[player_key_count];
    plat_read_keys(pressed);
    run_frame(player_frame_joypad(player_keyboard_word(pressed), frame_index, settings));
    frame_index += 1;
    render_frame();
    if (sound) hand_over_sound(&audio);
    const double work = seconds_between(t0, plat_counter(), f);

    // The deadline is judged now, before waiting, and not after the present:
    // presenting takes its time inside the period instead of adding to it.
    target = player_pace_deadline(target + period, plat_counter(), period);
    wait_until(target, f, have_timer);
    plat_present();

    const int64_t t2 = plat_counter();
    if (stats.frames > 0) player_stats_add_interval(&stats, seconds_between(previous_present, t2, f));
    player_stats_add_work(&stats, work);
    previous_present = t2;

    const double running = seconds_between(start, t2, f);
    // As a battery would, keep what the game saved even if the run ends
    // without its final store. The frame only hands a copy over.
    const int written = saves_autosave_poll();
    // Save RAM kept elsewhere (the save folder failed) counts as stored: it
    // is written again as soon after the next change as it would be to the
    // save folder; only a write kept nowhere waits to be tried again.
    if (written >= 0) player_autosave_written(&autosave, written != 0, running);
    if (player_autosave_due(&autosave, saves_changed(), running) && saves_autosave_begin())
      player_autosave_started(&autosave);
    if (stats.frames % player_title_every == 0) plat_set_title(player_title_text(stats.frames, running).c_str());
    if (settings.benchmark_seconds > 0.0 && running >= settings.benchmark_seconds) break;
  }

  if (settings.fps_stats || settings.benchmark_seconds > 0.0) {
    const std::string line = player_stats_line(stats, seconds_between(start, plat_counter(), f));
    std::fputs(line.c_str(), stderr);
  }
  saves_autosave_stop();
  std::string save_failure;
  const bool saved = saves_store(&save_failure);
  if (!saved) plat_message_box(save_failure.c_str(), false);

  plat_timer_close();
  plat_audio_close();
  plat_window_close();
  std::free(image);
  return saved ? player_exit_done : player_exit_save;
}
