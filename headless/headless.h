#pragma once
// The headless runner tornik_headless: runs the game for a number of frames
// as fast as it can, without window, sound device, save files or pacing,
// optionally pressing one joypad word on one frame, and reports a summary
// line, the SHA-256 digests of the last frame and of the work RAM, optional
// per-frame trace lines and a benchmark line; it can write the last frame as
// a PPM picture. Its exit code tells whether any frame lit a pixel.
//
// The pieces below (argument parsing, scans, digests, report lines, the
// picture writer and the benchmark counters) are separate so that tests can
// check each; headless_main puts them together.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct CpuState;

// Picture and audio block of one frame.
constexpr int headless_width = 256;
constexpr int headless_height = 224;
constexpr uint32_t headless_pitch = 1024;                  // bytes a row
constexpr size_t headless_pixel_count = 0xE000;            // 256 x 224 pixels of 4 bytes
constexpr size_t headless_frame_bytes = headless_pixel_count * 4;  // 229376
constexpr int headless_audio_frames = 534;                 // stereo frames filled a frame
constexpr size_t headless_work_ram_bytes = 0x20000;

// Frame counts accepted on the command line.
constexpr int64_t headless_default_frames = 300;
constexpr int64_t headless_max_frames = 1000000;

// Pacing figures the benchmark line is measured against.
constexpr double headless_video_fps = 60.098811862;
constexpr double headless_frame_period = 0.016639264055605934;

enum HeadlessExit : int {
  headless_exit_done = 0,
  headless_exit_usage = 2,
  headless_exit_image = 3,
  headless_exit_runtime = 4,
  headless_exit_memory = 5,
  headless_exit_picture = 6,
  headless_exit_dark = 7,
  headless_exit_output = 8,  // the report could not be written to standard output
};

extern const char* const headless_usage_text;

// ---- command line and environment ----

struct HeadlessArgs {
  const char* rom_path;
  int64_t frames;            // 1..1000000
  const char* picture_path;  // null: no picture
  int64_t input_frame;       // 0-based frame that gets input_mask; -1: none
  uint32_t input_mask;       // joypad word of that frame
};

// Reads argv[1] image path, argv[2] frame count (decimal), argv[3] picture
// path, argv[4] input frame (decimal, below the frame count), argv[5] input
// mask (read by joypad_mask_parse, as the player reads TORNIK_INPUT_MASK).
// Returns 0, or 2 after printing the refusal (the usage line, "invalid frame
// count", "invalid input frame", "invalid input frame: N is not one of the
// run's frames 0 to M" or "invalid input mask") to `err`. What an accepted
// command line holds that the run does not use is said on `err` and left
// out: an input frame without a mask ("[headless] ignoring input frame N: no
// input mask follows it; nothing is pressed", the frame becomes -1) and the
// arguments after the mask ("[headless] ignoring N arguments after the
// input mask: "a" "b"").
int headless_parse_args(int argc, char** argv, HeadlessArgs* out, FILE* err);

struct HeadlessSettings {
  bool frame_trace;         // TORNIK_FRAME_TRACE switched on
  bool benchmark;           // TORNIK_BENCHMARK switched on
  int64_t benchmark_start;  // TORNIK_BENCHMARK_START: first timed frame, 0 or more; 0 when unset
  // TORNIK_BENCHMARK_START as given when it was read as benchmark_start
  // (a number too large for 64 bits is held there as INT64_MAX); "" else.
  std::string benchmark_start_text;
};

// Reads the three settings from the environment. The two switches are read
// by setting_switch_read; a value that is neither on nor off is taken as on,
// with "[headless] NAME=VALUE is not understood (...): taken as on" on `err`.
// TORNIK_BENCHMARK_START is read in 64 bits on every system; a decimal
// number too large even for that is past every run and held as INT64_MAX.
// One that is not a decimal number of 0 or more counts as 0, and one given
// without the benchmark on times nothing; each is said on `err` ("[headless]
// ignoring TORNIK_BENCHMARK_START=VALUE: why; what is done").
HeadlessSettings headless_read_settings(FILE* err);
// With the benchmark on and TORNIK_BENCHMARK_START at or past the run's
// `frames`, no frame is timed and no benchmark line comes: says so on `err`,
// naming the start as given (benchmark_start_text, else benchmark_start).
void headless_warn_untimed_run(const HeadlessSettings& s, int64_t frames, FILE* err);

// Whole decimal number in [min, max] (leading blanks and a sign as strtoll
// takes them, nothing after the digits), read in 64 bits on every system
// (C's long has only 32 on Windows); false otherwise.
bool headless_parse_decimal(const char* text, int64_t min, int64_t max, int64_t* out);

// ---- per-frame checks and report lines ----

// Monotonic seconds (steady clock).
double seconds_now();

// Any pixel with a non-zero blue, green or red byte; the fourth byte of a
// pixel is not looked at.
bool frame_is_lit(const uint32_t* pixels, size_t count);
// Any sample not 0.
bool audio_is_active(const int16_t* samples, size_t count);

// SHA-256 of the bytes as 64 lowercase hexadecimal digits and a terminating 0.
void headless_digest_hex(const void* data, size_t size, char out[65]);

// "[frame] ..." line after a frame's run_frame: the scheduler's resume pc,
// the register file and the game's frame counter, vblank flag word, display
// byte and running scene handler from work RAM.
void headless_print_frame_trace(FILE* f, int64_t frame, uint32_t resume, const CpuState* c, const uint8_t* wram);

struct HeadlessSummary {
  int64_t frames;
  int32_t snes_frames;
  uint32_t resume_pc;
  int32_t lle_result;
  unsigned lit_frames;
  unsigned audio_active_frames;
  int nmi;
  uint8_t inidisp;
  uint8_t bgmode;
  uint8_t main_screen;  // TM
};

// The summary line, then the frame and work-RAM digest lines.
void headless_print_summary(FILE* f, const HeadlessSummary* s);
void headless_print_digests(FILE* f, const uint32_t* pixels, const uint8_t* wram);

// Writes the 256 x 224 picture (pitch 1024 bytes) as a binary PPM: "P6",
// size, 255, then red, green, blue of each pixel, rows top-down. A regular
// file (or a new one) is written whole: through a part file beside it,
// renamed over it at the end (output_file_whole_open), which a stop signal
// during the write removes; a device such as /dev/null (NUL on Windows) is
// written directly. False when the file cannot be opened (a FIFO or a
// socket is never opened: it would wait for a reader), a write is short, or
// the flush, close or rename fails, with why in `*reason` (the system's
// text, or what kind of file it is); an earlier picture at the path then
// stays as it was. A picture file that may be written in a folder that may
// not is written in place, with why no part file could be made in
// `*in_place` (else emptied).
bool headless_write_ppm(const char* path, const uint32_t* pixels, std::string* reason,
                        std::string* in_place = nullptr);
// Whether the picture can be written at `path`, tried before the frames run
// without changing what is there (output_file_whole_check): a run stopped
// early leaves an earlier picture whole. Why not in `*reason`, as
// headless_write_ppm says it; why it would be written in place in
// `*in_place` (else emptied).
bool headless_picture_path_writable(const char* path, std::string* reason, std::string* in_place = nullptr);
// "unable to start the runtime: <reason>" on `err`: why runtime_init
// refused the verified image (an unsupported board, say).
void headless_say_start_failure(FILE* err, const std::string& reason);
// "unable to write frame: <path>: <reason>" on `err`.
void headless_say_picture_failure(FILE* err, const char* path, const std::string& reason);
// "<path>: no part file can be made beside it (<reason>); it is written in
// place, and a run stopped early leaves it cut short" on `err`.
void headless_say_picture_in_place(FILE* err, const char* path, const std::string& reason);

// Whether standard output is an open file at all (on POSIX, descriptor 1;
// on Windows, the process's standard output handle): a closed one is refused
// before anything runs, as files opened later would take its place.
bool headless_stdout_open();
// Flushes `f` and tells whether everything written to it went out; on
// failure prints "unable to write the report to standard output: <reason>"
// on `err`.
bool headless_report_flushed(FILE* f, FILE* err);

// ---- benchmark ----

struct HeadlessBench {
  unsigned timed_frames;
  unsigned deadline_misses;
  unsigned video_intervals;
  unsigned changed_frames;
  double total_work;
  double largest_work;
  double start;          // t0 of the first timed frame
  uint8_t* previous;     // previous picture, headless_frame_bytes
};

// Counts one timed frame that started at t0 and whose work ended at t1.
void headless_bench_frame(HeadlessBench* b, double t0, double t1, const uint32_t* pixels);
// The benchmark line, measured up to `now`; nothing when no frame was timed.
void headless_bench_print(FILE* f, const HeadlessBench* b, double now);

// ---- the program ----

// The program's entry point, checking the image against the digest the
// build was configured with.
int headless_main(int argc, char** argv);
// The same run against a given expected digest (32 bytes); test builds pass
// the digest of a synthetic cartridge.
int headless_main_with_digest(int argc, char** argv, const uint8_t* expected_digest);
