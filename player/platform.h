#pragma once
// The player's platform layer: everything the windowed player needs of the
// operating system, behind one set of free functions. platform_win32.cpp
// implements them with user32, gdi32, comdlg32, winmm and waitable timers;
// platform_sdl.cpp with SDL2 and POSIX calls. Everything above this layer
// (settings, the frame loop, pacing, sound hand-over, statistics, keys and the
// save files) is shared code.
//
// All calls come from the player's one thread. The only other entry is the
// stop request (Ctrl+C, console close, SIGINT/SIGTERM/SIGHUP), which raises
// a flag that plat_pump_messages reads (on Windows from the thread that the
// system starts for console events; a console-close event holds that thread
// until the program has written its save RAM and ended); on Linux one that
// comes while the window and the sound device are opened ends the program
// at once (see plat_install_stop_handlers).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Keys read as controller 1 (see player.h for the buttons they press).
enum PlayerKey : int {
  key_z,
  key_x,
  key_right_shift,
  key_enter,
  key_up,
  key_down,
  key_left,
  key_right,
  key_s,
  key_a,
  key_q,
  key_w,
  player_key_count,
};

// ---- start-up and messages ----

// Asks the user for the cartridge image (the open-file dialog on Windows).
// False when the user cancelled or no dialog exists (Linux prints the usage
// line on standard error instead).
bool plat_pick_image(std::string* path);
// Linux: when this process was started by plat_message_box to show a box,
// shows it and ends the process; otherwise returns at once. A box process's
// variable (TORNIK_BOX_PROCESS) that this process carries without having
// been started so is removed from the environment and ignored, with a line
// on standard error. The program calls it first of all. Windows: returns at
// once.
void plat_serve_box_process();
// Whether plat_message_box may show boxes at all (true at start).
void plat_allow_message_boxes(bool allowed);
// A message box with the caption "TornikRecomp" (a warning icon when
// `warning`, else an error icon) for what the program has already written on
// standard error, for a user who started it from a desktop and sees no
// console, its text wrapped to fit the screen (box_text_wrap). `notices`
// follow the text, each after a blank line, as many whole ones as leave the
// box and its button within the screen's usable height (at least one), then
// "and N more, on standard error" (box_text_fit); the text itself is shown
// whole. It waits until the user closes it. Windows: always, in a box of
// the player's own sized to its lines (platform_win32_box.h); a box asked
// for while the window is still open (at the end of a run that its time
// limit ended) first closes the window, as Escape does. Linux: an SDL message box when a display is there (DISPLAY or
// WAYLAND_DISPLAY set) and no video driver that shows nothing (offscreen,
// dummy) is named or running; otherwise nothing, so that a run without a
// display never waits on a box nobody can see. There the box is shown by a
// process of its own that ends with the program; a box that has not come up
// within a bound is given up (the reason goes to standard error) and a stop
// request takes a box down.
void plat_message_box(const char* text, bool warning, const std::vector<std::string>& notices = {});

// Installs the handlers that turn Ctrl+C, the closing of the console and
// SIGINT/SIGTERM/SIGHUP into a stop request: the next plat_pump_messages
// closes the window as Escape does (Linux: with the line "[player] stopped
// by SIGTERM", or SIGINT or SIGHUP, on standard error). Linux: from the
// start of plat_window_open until the first plat_pump_messages (opening the
// window and the sound device, which can wait for ever on a display or sound
// server that does not answer), a stop request ends the program at once
// with that line and exit code 0, as does one that came earlier and was not
// acted on yet: no frame has run, so nothing of the game is lost.
void plat_install_stop_handlers();

// ---- window ----

// Opens the window "TornikRecomp" with a client area of width x height that
// shows `pixels` (256 x 224, 32-bit 0x00RRGGBB, pitch 1024 bytes) stretched
// over it. False when no window could be made, said on standard error
// (Linux: with the display that was tried, DISPLAY or WAYLAND_DISPLAY, and
// SDL's reason; a fixed text when no display is set at all. Windows: what
// could not be made, the window or its class, and the system's reason).
bool plat_window_open(const uint32_t* pixels, int width, int height);
// Removes and handles every waiting window message or event. Returns false
// once the window has been destroyed (closed, Escape or a stop request).
bool plat_pump_messages();
// Paints the pixel buffer into the window now.
void plat_present();
void plat_set_title(const char* title);
// Releases the window and what it holds (when still open).
void plat_window_close();

// ---- keyboard ----

// pressed[k] := key k is held now (Windows: whichever window has the focus;
// Linux: while the player's window has it).
void plat_read_keys(bool pressed[player_key_count]);

// ---- sound ----

// Number of sound blocks and their size in stereo frames of two i16.
constexpr int plat_audio_block_count = 8;
constexpr int plat_audio_block_frames = 536;
// Blocks (one a video frame) queued before the sound starts, and again after
// the device ran out of sound: a reserve that absorbs the jitter of the frame
// loop, so that a frame a little late does not leave the device without
// sound.
constexpr int plat_audio_reserve_blocks = 2;

// Opens the default output device for 16-bit stereo at `rate` frames a
// second with plat_audio_block_count blocks, all free. False (and no sound)
// when there is none.
bool plat_audio_open(int rate);
// Block i's storage, plat_audio_block_frames x 2 samples.
int16_t* plat_audio_block(int i);
// True when block i is not queued or has finished playing.
bool plat_audio_block_done(int i);
// Queues the first `frames` stereo frames of block i for playing. Playing
// starts once plat_audio_reserve_blocks blocks are queued; when the device
// has played everything queued, it waits for that reserve again.
void plat_audio_submit(int i, int frames);
// Stops the sound, releases the blocks and closes the device (when open).
void plat_audio_close();

// ---- time ----

// Monotonic counter and its units a second.
int64_t plat_counter();
int64_t plat_counter_frequency();
// Asks for a 1 ms scheduler resolution and makes the pacing timer (a
// high-resolution waitable timer, else a plain one). False when there is no
// timer; waiting then uses plat_sleep_ms and plat_cpu_pause only.
bool plat_timer_open();
// Waits `units` of 100 ns on the pacing timer; false when the timer could not
// be set (nothing waited).
bool plat_timer_wait(int64_t units);
// Releases the timer and the scheduler resolution.
void plat_timer_close();
void plat_sleep_ms(uint32_t ms);
// One processor pause of a spin-wait.
void plat_cpu_pause();

// ---- files ----
//
// Paths are UTF-8 on every system (Windows reaches them through its
// wide-character calls), so that a folder whose name lies outside the
// system's narrow code page works too.

// Creates one directory; 0 when it was made or already exists, else -1.
int plat_make_dir(const char* path);
// Renames `from` to `to`, replacing `to` when it exists. False on failure,
// with the system's reason in `*reason` when given.
bool plat_replace_file(const char* from, const char* to, std::string* reason = nullptr);
// Removes the file at `path`. False on failure, with the reason when given.
bool plat_remove_file(const char* path, std::string* reason = nullptr);

// Renames `from` to `to` only while nothing has the name `to`: what stands
// there is never replaced. False on failure (EEXIST's text when the name is
// taken), with the reason when given.
bool plat_rename_new(const char* from, const char* to, std::string* reason = nullptr);
// Makes the renames and removals made in the folder `path` reach the disk,
// so that a file renamed into place there is on disk before anything it
// makes redundant is removed. Linux: fsync on the folder (a file system
// that cannot flush a folder counts as done). Windows: nothing to do, every
// rename is made with MOVEFILE_WRITE_THROUGH. False with the reason.
bool plat_sync_dir(const char* path, std::string* reason = nullptr);

// Creates a new file at `path` for writing bytes, only when nothing at all
// (file, directory or link) has that name yet. Null with errno set on
// failure (EEXIST when the name is taken).
std::FILE* plat_create_new_file(const char* path);
// Opens the regular file at `path` for reading bytes. It never waits: a
// FIFO, a device or a directory is refused ("is not a regular file", "is a
// directory"), checked on the open handle. With `follow` false a link at
// the path's last name is refused too ("is a link") instead of followed.
// Null with the reason (the system's text, without the path) in `*reason`.
std::FILE* plat_open_read(const char* path, std::string* reason, bool follow = true);

// What the file system holds at a path.
struct PlatFileInfo {
  bool exists;
  bool regular;      // a plain file (not a directory, device, FIFO or link)
  bool directory;
  uint64_t size;     // bytes, for a regular file
  int64_t modified;  // time of the last write, in the system's units
  bool link;         // a symbolic link (only where links are not followed)
};
// Links followed.
PlatFileInfo plat_file_info(const char* path);
// The entry at the path itself: a link there is reported as a link (not
// regular, not a directory), not followed.
PlatFileInfo plat_entry_info(const char* path);
// The size of the regular file open as `f` (0 for anything else).
uint64_t plat_stream_size(std::FILE* f);
// Sets the time of the last write of the file at `path` (units as
// PlatFileInfo::modified). False on failure.
bool plat_set_modified_time(const char* path, int64_t modified);

// Makes everything written to `f` reach the disk (after fflush). False on
// failure, with errno set.
bool plat_sync_file(std::FILE* f);

// The names in the folder `path` (without "." and ".."), in no order. False
// when the folder cannot be read.
bool plat_list_dir(const char* path, std::vector<std::string>* names);

// `path` made absolute against the working directory (as the system names
// that directory); "" when the working directory is unknown.
std::string plat_absolute_path(const char* path);
// Whether `path` is a symbolic link whose chain of links may be followed:
// every link on the way belongs to this user (the rule the system itself
// applies to links in shared folders, so that a link another user planted
// is never followed), and the chain ends. Then `*target` is the path the
// chain ends at, which need not exist yet (relative links are taken from
// their own folder). False for anything else; when `path` is a link that
// is not followed, `*refusal` (when given) says why: "<link> belongs to
// another user" (nothing beyond that link is looked at) or "the chain of
// links does not end"; else it is left empty.
bool plat_link_target(const char* path, std::string* target, std::string* refusal = nullptr);

// ---- the fallback folders ----

// The folders where the player keeps the save RAM when its own save folder
// cannot take it, the most wanted first: the user's data folder, then the
// temporary folder, each with a folder of the player's own in it. Linux:
// "$XDG_DATA_HOME/TornikRecomp" (else "$HOME/.local/share/TornikRecomp"),
// then "$TMPDIR/TornikRecomp-<user id>" (else under /tmp; the temporary
// folder is shared, so the user's own folder in it carries the user's id);
// relative or empty variables are passed over. Windows:
// "%LOCALAPPDATA%\TornikRecomp", then "TornikRecomp" in the folder
// GetTempPath names.
std::vector<std::string> plat_fallback_dirs();

// A folder opened once and then used through that handle by the names in
// it: a folder put in its place after the check is never written or read.
struct PlatDir;
// Opens `path` as a folder for this user's files alone, made first (with
// its missing parents) when `create` and it does not exist. Linux: a
// directory itself (not a link to one), owned by this user, which no other
// user may write in (made with access for this user alone), checked on the
// open descriptor. Windows: a directory that is not a link, owned by this
// user, whose access list lets no one else but the system and the
// administrators write in it; it is held open so that it cannot be moved
// or removed while in use. Null with the reason, naming the path, in
// `*reason`, and what kept it from being opened in `*failure` when given.
enum class PlatDirFailure : uint8_t {
  // Nothing stands at the path (nor can: a folder on the way is a file),
  // and nothing was to be made.
  missing,
  // What stands there is not a folder for this user's files alone.
  not_private,
  // It could not be opened or looked at: too many open files, no memory, a
  // failing disk, access denied, on Windows a sharing violation; or it
  // could not be made.
  failed,
};
PlatDir* plat_private_dir_open(const char* path, bool create, std::string* reason,
                               PlatDirFailure* failure = nullptr);
// Closes the folder (null: nothing).
void plat_dir_close(PlatDir* dir);
// Creates the new file `name` in the folder for writing bytes, for this
// user alone, only when nothing has that name (a link there is not
// followed). Null with errno set (EEXIST when the name is taken).
std::FILE* plat_dir_create_new_file(PlatDir* dir, const char* name);
// Opens the regular file `name` in the folder for reading bytes, never
// through a link and never waiting (as plat_open_read with `follow` false).
// Null with the reason in `*reason`.
std::FILE* plat_dir_open_read(PlatDir* dir, const char* name, std::string* reason);
// What stands at `name` in the folder; a link is not followed (it exists
// and is neither a regular file nor a directory).
PlatFileInfo plat_dir_file_info(PlatDir* dir, const char* name);
// Renames `from` to `to` within the folder, replacing `to`.
bool plat_dir_replace_file(PlatDir* dir, const char* from, const char* to, std::string* reason = nullptr);
bool plat_dir_remove_file(PlatDir* dir, const char* name, std::string* reason = nullptr);
// Renames `from` to `to` within the folder only while nothing has the name
// `to` (as plat_rename_new).
bool plat_dir_rename_new(PlatDir* dir, const char* from, const char* to, std::string* reason = nullptr);
// Makes what was renamed and removed in the folder reach the disk (as
// plat_sync_dir).
bool plat_dir_sync(PlatDir* dir, std::string* reason = nullptr);
// The names in the folder (without "." and ".."), in no order.
bool plat_dir_list(PlatDir* dir, std::vector<std::string>* names);
