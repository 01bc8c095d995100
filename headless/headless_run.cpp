// The headless runner's run: load and verify the image, start the runtime,
// run the frames back to back, then report and write the picture.

#include <cstdlib>
#include <string>

#include "audio/audio_out.h"
#include "core/cpu_state.h"
#include "core/rom_digest.h"
#include "core/rom_loader.h"
#include "core/snes.h"
#include "headless/headless.h"
#include "ppu/ppu.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"

int headless_main(int argc, char** argv) { return headless_main_with_digest(argc, argv, rom_expected_digest()); }

int headless_main_with_digest(int argc, char** argv, const uint8_t* expected_digest) {
  const HeadlessSettings settings = headless_read_settings(stderr);
  HeadlessArgs args;
  const int refused = headless_parse_args(argc, argv, &args, stderr);
  if (refused != 0) return refused;
  headless_warn_untimed_run(settings, args.frames, stderr);
  if (!headless_stdout_open()) {
    std::fputs("unable to write the report to standard output: it is closed\n", stderr);
    return headless_exit_output;
  }

  size_t image_size = 0;
  char error[rom_error_capacity];
  uint8_t* image = load_verified_rom_with_digest(args.rom_path, expected_digest, &image_size, error, sizeof error);
  if (image == nullptr) {
    std::fprintf(stderr, "%s: %s\n", error, args.rom_path);
    return headless_exit_image;
  }

  register_game(game_descriptor());
  std::string start_failure;
  Snes* machine = runtime_init(image, static_cast<uint32_t>(image_size), &start_failure);
  if (machine == nullptr) {
    headless_say_start_failure(stderr, start_failure);
    std::free(image);
    return headless_exit_runtime;
  }

  uint32_t* pixels = static_cast<uint32_t*>(std::calloc(headless_pixel_count, 4));
  HeadlessBench bench{};
  if (pixels != nullptr && settings.benchmark)
    bench.previous = static_cast<uint8_t*>(std::calloc(headless_frame_bytes, 1));
  if (pixels == nullptr || (settings.benchmark && bench.previous == nullptr)) {
    std::free(bench.previous);
    std::free(pixels);
    std::free(image);
    return headless_exit_memory;
  }
  // The picture path is tried before the frames run, not found bad after them.
  std::string picture_failure;
  std::string in_place;
  if (args.picture_path != nullptr &&
      !headless_picture_path_writable(args.picture_path, &picture_failure, &in_place)) {
    headless_say_picture_failure(stderr, args.picture_path, picture_failure);
    std::free(bench.previous);
    std::free(pixels);
    std::free(image);
    return headless_exit_picture;
  }
  // A picture written in place is said once a run: here, before the frames,
  // or at the write when the folder could be written until then.
  if (!in_place.empty()) headless_say_picture_in_place(stderr, args.picture_path, in_place);
  set_frame_buffer(pixels, headless_pitch);

  static int16_t audio_block[headless_audio_frames * 2];
  unsigned lit_frames = 0;
  unsigned audio_active_frames = 0;
  for (int64_t j = 0; j < args.frames; ++j) {
    const bool timed = settings.benchmark && j >= settings.benchmark_start;
    const double t0 = timed ? seconds_now() : 0.0;
    run_frame(j == args.input_frame ? args.input_mask : 0);
    if (settings.frame_trace) headless_print_frame_trace(stderr, j, current_resume_pc(), &cpu, wram);
    render_frame();
    audio_fill(audio_block, headless_audio_frames, 2);
    if (timed) headless_bench_frame(&bench, t0, seconds_now(), pixels);
    if (audio_is_active(audio_block, headless_audio_frames * 2)) ++audio_active_frames;
    if (frame_is_lit(pixels, headless_pixel_count)) ++lit_frames;
  }

  HeadlessSummary summary{};
  summary.frames = args.frames;
  summary.snes_frames = machine->snes_frames;
  summary.resume_pc = current_resume_pc();
  summary.lle_result = current_lle_result();
  summary.lit_frames = lit_frames;
  summary.audio_active_frames = audio_active_frames;
  summary.nmi = machine->nmi_enable ? 1 : 0;
  summary.inidisp = machine->ppu->INIDISP;
  summary.bgmode = machine->ppu->BGMODE;
  summary.main_screen = machine->ppu->TM;
  headless_print_summary(stdout, &summary);
  headless_print_digests(stdout, pixels, wram);
  if (settings.benchmark) headless_bench_print(stdout, &bench, seconds_now());
  // The digests are the run's result: a report that did not reach standard
  // output (a full disk, a closed pipe) is a failure, not a silent success.
  const bool reported = headless_report_flushed(stdout, stderr);

  int result = lit_frames == 0 ? headless_exit_dark : headless_exit_done;
  if (args.picture_path != nullptr) {
    std::string written_in_place;
    const bool written = headless_write_ppm(args.picture_path, pixels, &picture_failure, &written_in_place);
    if (in_place.empty() && !written_in_place.empty())
      headless_say_picture_in_place(stderr, args.picture_path, written_in_place);
    if (!written) {
      headless_say_picture_failure(stderr, args.picture_path, picture_failure);
      result = headless_exit_picture;
    }
  }
  if (!reported) result = headless_exit_output;
  std::free(bench.previous);
  std::free(pixels);
  std::free(image);
  return result;
}
