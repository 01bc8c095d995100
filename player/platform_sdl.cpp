// The player's platform layer on Linux: an SDL2 window with a streaming
// texture stretched over it, SDL's keyboard state, SDL queued audio (no
// callback into the program) tracked as eight blocks, the monotonic clock with
// clock_nanosleep for waiting, SDL message boxes where there is a display
// (each from a process of its own, platform_sdl_box.cpp),
// and the POSIX file calls of platform_posix_files.cpp. There is no file
// dialog.

#include <SDL.h>
#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "player/platform.h"
#include "player/platform_sdl_box.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// ---- stop requests ----

// Set from a signal handler, which may run on any of the program's threads:
// lock-free atomics are safe there and seen by the frame loop's thread.
std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};  // the first stop signal
// While set, a stop signal ends the program at once: from the start of
// plat_window_open until the first plat_pump_messages, while the window and
// the sound device are opened. SDL may wait there for ever on a display or
// sound server that does not answer, and nothing reads the flag then.
std::atomic<bool> stop_ends_at_once{false};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
pid_t player_pid = 0;

// The line a stop signal ends the run with, the same whether it ends the
// frame loop or comes before it. Fixed texts, for the signal handler.
struct StopLine {
  const char* text;
  size_t size;
};
template <size_t N>
constexpr StopLine stop_line_of(const char (&text)[N]) {
  return StopLine{text, N - 1};
}
StopLine stop_line(int sig) {
  switch (sig) {
    case SIGINT:
      return stop_line_of("[player] stopped by SIGINT\n");
    case SIGHUP:
      return stop_line_of("[player] stopped by SIGHUP\n");
    default:
      return stop_line_of("[player] stopped by SIGTERM\n");
  }
}

// Ends the program before its frames ran: nothing of the game has changed,
// so the save files stay as they are (none is being written then), and a
// box process of the player's, should one be up, dies with it. Only calls
// that are safe in a signal handler.
[[noreturn]] void end_before_frames(int sig) {
  const StopLine line = stop_line(sig);
  const ssize_t written = write(STDERR_FILENO, line.text, line.size);
  (void)written;
  _exit(0);  // a normal end, as when a stop signal ends the frame loop
}

void on_stop_signal(int sig) {
  // A child forked by a library, before its exec, is not the player.
  if (getpid() != player_pid) return;
  int none = 0;
  stop_signal.compare_exchange_strong(none, sig);
  stop_requested.store(true);
  if (stop_ends_at_once.load()) end_before_frames(stop_signal.load());
}

// ---- window ----

struct Window {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  const uint32_t* pixels;
  bool video_started;
  bool open;
};
Window win;

const char* const no_display_text =
    "No display: TornikRecomp needs a graphical session (DISPLAY or WAYLAND_DISPLAY set), "
    "or a video driver named in SDL_VIDEODRIVER\n";

// The variables that name a display, each with the SDL driver that shows on
// it.
struct DisplayVariable {
  const char* name;
  const char* driver;
};
const DisplayVariable display_variables[] = {{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}};

constexpr int picture_width = 256;
constexpr int picture_height = 224;
constexpr int picture_pitch = 1024;

void destroy_window() {
  if (win.texture != nullptr) SDL_DestroyTexture(win.texture);
  if (win.renderer != nullptr) SDL_DestroyRenderer(win.renderer);
  if (win.window != nullptr) SDL_DestroyWindow(win.window);
  win.texture = nullptr;
  win.renderer = nullptr;
  win.window = nullptr;
  win.open = false;
}

// ---- message boxes ----

bool message_boxes_allowed = true;

bool names_blind_driver(const char* driver) {
  return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool set_not_empty(const char* name) {
  const char* v = SDL_getenv(name);
  return v != nullptr && v[0] != '\0';
}

// "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0" or both, for a message; "" when
// no display is set.
std::string displays_set() {
  std::string text;
  for (const DisplayVariable& d : display_variables) {
    if (!set_not_empty(d.name)) continue;
    if (!text.empty()) text += " and ";
    text += std::string(d.name) + "=" + SDL_getenv(d.name);
  }
  return text;
}

// A box can be seen: a display is named, and no driver that shows nothing is
// asked for or running.
bool display_for_boxes() {
  if (names_blind_driver(SDL_getenv("SDL_VIDEODRIVER"))) return false;
  if (win.video_started && names_blind_driver(SDL_GetCurrentVideoDriver())) return false;
  return set_not_empty("DISPLAY") || set_not_empty("WAYLAND_DISPLAY");
}

// ---- sound ----

struct Audio {
  SDL_AudioDeviceID device;  // 0: none
  bool started;                               // playing (not gathering the reserve)
  int gathered;                               // blocks queued while gathering
  uint64_t queued_total;                      // bytes ever queued
  uint64_t block_end[plat_audio_block_count]; // queued_total after each block's last submit
  int16_t blocks[plat_audio_block_count][plat_audio_block_frames * 2];
};
Audio audio;

// Bytes the device has taken from the queue so far.
uint64_t audio_consumed() {
  return audio.queued_total - static_cast<uint64_t>(SDL_GetQueuedAudioSize(audio.device));
}

// ---- time ----

constexpr int64_t nanos_per_second = 1000000000;

void sleep_nanos(int64_t ns) {
  if (ns <= 0) return;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / nanos_per_second);
  ts.tv_nsec = static_cast<long>(ns % nanos_per_second);
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    if (stop_requested) return;
  }
}

}  // namespace

// ---- start-up and messages ----

bool plat_pick_image(std::string* path) {
  (void)path;
  std::fputs("usage: TornikRecomp <Voror Tornik (USA).sfc>\n", stderr);
  return false;
}

void plat_allow_message_boxes(bool allowed) { message_boxes_allowed = allowed; }

void plat_message_box(const char* text, bool warning, const std::vector<std::string>& notices) {
  // After a stop signal (logout, a service stop) no one may be there to
  // close a box: the message stays on standard error only.
  if (!message_boxes_allowed || stop_requested || !display_for_boxes()) return;
  // A box that was not shown (no server after all, no fonts to draw it
  // with, not up in time) leaves the message on standard error, with the
  // reason the box was not shown.
  std::string reason;
  if (!sdl_box_show(text, notices, warning, stop_requested, &reason))
    std::fprintf(stderr, "[player] the message could not be shown in a box: %s\n", reason.c_str());
}

void plat_install_stop_handlers() {
  player_pid = getpid();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART;  // other calls go on; the pacing wait checks the flag
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);  // the terminal was closed
}

// ---- window ----

namespace {

// SDL fell back to a driver that shows nothing although a display is set:
// the video subsystem starts again on each display that is set, with that
// display's own driver, which also gives SDL's reason when it cannot. True
// when one started (the video subsystem then runs on it); else each display
// with SDL's reason in `*failures`.
bool start_on_a_display_set(std::string* failures) {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  bool started = false;
  for (const DisplayVariable& d : display_variables) {
    if (started || !set_not_empty(d.name)) continue;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, d.driver, SDL_HINT_OVERRIDE);
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!started) {
      if (!failures->empty()) failures->append(", nor ");
      failures->append(std::string(d.name) + "=" + SDL_getenv(d.name) + " (SDL: " + SDL_GetError() + ")");
    }
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  return started;
}

// Says why the video subsystem did not start: the display that was tried,
// with SDL's reason; the plain text when no display is set at all.
void tell_no_display(const char* reason) {
  const std::string displays = displays_set();
  if (!displays.empty())
    std::fprintf(stderr, "No display: TornikRecomp could not open %s (SDL: %s)\n", displays.c_str(), reason);
  else if (set_not_empty("SDL_VIDEODRIVER"))
    std::fprintf(stderr, "[sdl] no window: %s\n", reason);
  else
    std::fputs(no_display_text, stderr);
}

bool open_window(const uint32_t* pixels, int width, int height) {
  // The player handles SIGINT and SIGTERM itself (the save RAM is written).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    tell_no_display(SDL_GetError());
    return false;
  }
  win.video_started = true;
  // Without a display SDL falls back to a driver that shows nothing; unless
  // the user asked for such a driver, the player would run unseen for ever.
  if (!set_not_empty("SDL_VIDEODRIVER") && names_blind_driver(SDL_GetCurrentVideoDriver())) {
    if (displays_set().empty()) {
      std::fputs(no_display_text, stderr);
      return false;
    }
    std::string failures;
    if (!start_on_a_display_set(&failures)) {
      win.video_started = false;
      std::fprintf(stderr, "No display: TornikRecomp could not open %s\n", failures.c_str());
      return false;
    }
  }
  win.pixels = pixels;
  win.window = SDL_CreateWindow("TornikRecomp", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                SDL_WINDOW_RESIZABLE);
  if (win.window != nullptr) win.renderer = SDL_CreateRenderer(win.window, -1, 0);
  if (win.renderer != nullptr)
    win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, picture_width,
                                    picture_height);
  if (win.texture == nullptr) {
    const std::string displays = displays_set();
    if (displays.empty() || names_blind_driver(SDL_GetCurrentVideoDriver()))
      std::fprintf(stderr, "[sdl] no window: %s\n", SDL_GetError());
    else
      std::fprintf(stderr, "No window: TornikRecomp could not open its window on %s (SDL: %s)\n", displays.c_str(),
                   SDL_GetError());
    destroy_window();
    return false;
  }
  win.open = true;
  SDL_ShowWindow(win.window);
  return true;
}

}  // namespace

bool plat_window_open(const uint32_t* pixels, int width, int height) {
  stop_ends_at_once.store(true);
  if (stop_requested.load()) end_before_frames(stop_signal.load());
  const bool opened = open_window(pixels, width, height);
  if (!opened) stop_ends_at_once.store(false);  // the player ends with its own code
  return opened;
}

bool plat_pump_messages() {
  // From here on the frame loop's pumps read stop requests.
  stop_ends_at_once.store(false);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (!win.open) continue;
    switch (e.type) {
      case SDL_QUIT:
        destroy_window();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
          destroy_window();
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
          plat_present();
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_ESCAPE) destroy_window();
        break;
      default:
        break;
    }
  }
  if (stop_requested && win.open) {
    const StopLine line = stop_line(stop_signal.load());
    std::fwrite(line.text, 1, line.size, stderr);
    destroy_window();
  }
  return win.open;
}

void plat_present() {
  if (!win.open) return;
  SDL_UpdateTexture(win.texture, nullptr, win.pixels, picture_pitch);
  SDL_RenderClear(win.renderer);
  SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
  SDL_RenderPresent(win.renderer);
}

void plat_set_title(const char* title) {
  if (win.open) SDL_SetWindowTitle(win.window, title);
}

void plat_window_close() {
  destroy_window();
  if (win.video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  win.video_started = false;
  SDL_Quit();
}

// ---- keyboard ----

void plat_read_keys(bool pressed[player_key_count]) {
  static const SDL_Scancode codes[player_key_count] = {
      SDL_SCANCODE_Z,  SDL_SCANCODE_X,    SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN,
      SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT,
      SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_Q,      SDL_SCANCODE_W,
  };
  int count = 0;
  const Uint8* state = win.open ? SDL_GetKeyboardState(&count) : nullptr;
  for (int k = 0; k < player_key_count; ++k) pressed[k] = state != nullptr && codes[k] < count && state[codes[k]] != 0;
}

// ---- sound ----

bool plat_audio_open(int rate) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want;
  std::memset(&want, 0, sizeof want);
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = nullptr;  // queued audio: the program pushes, nothing calls back
  audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (audio.device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  audio.started = false;
  audio.gathered = 0;
  audio.queued_total = 0;
  for (uint64_t& end : audio.block_end) end = 0;
  return true;
}

int16_t* plat_audio_block(int i) { return audio.blocks[i]; }

bool plat_audio_block_done(int i) { return audio.device == 0 || audio.block_end[i] <= audio_consumed(); }

void plat_audio_submit(int i, int frames) {
  if (audio.device == 0 || frames <= 0) return;
  if (audio.started && SDL_GetQueuedAudioSize(audio.device) == 0) {
    // Everything queued has been handed to the device: hold it (it plays
    // silence while paused) until the reserve is queued again, rather than
    // play each new block the moment it comes with nothing behind it.
    SDL_PauseAudioDevice(audio.device, 1);
    audio.started = false;
    audio.gathered = 0;
  }
  const Uint32 bytes = static_cast<Uint32>(frames) * 4;
  if (SDL_QueueAudio(audio.device, audio.blocks[i], bytes) != 0) return;
  audio.queued_total += bytes;
  audio.block_end[i] = audio.queued_total;
  if (!audio.started && ++audio.gathered >= plat_audio_reserve_blocks) {
    SDL_PauseAudioDevice(audio.device, 0);
    audio.started = true;
  }
}

void plat_audio_close() {
  if (audio.device == 0) return;
  SDL_PauseAudioDevice(audio.device, 1);
  SDL_ClearQueuedAudio(audio.device);
  SDL_CloseAudioDevice(audio.device);
  audio.device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// ---- time ----

int64_t plat_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * nanos_per_second + ts.tv_nsec;
}

int64_t plat_counter_frequency() { return nanos_per_second; }

// clock_nanosleep on the monotonic clock is the pacing timer; it always exists.
bool plat_timer_open() { return true; }

bool plat_timer_wait(int64_t units) {
  sleep_nanos(units * 100);
  return true;
}

void plat_timer_close() {}

void plat_sleep_ms(uint32_t ms) { sleep_nanos(static_cast<int64_t>(ms) * 1000000); }

void plat_cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}
