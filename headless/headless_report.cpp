// What the headless runner reports: lit and audio scans, digests, the frame
// trace, summary and digest lines, the PPM picture, and the checks that the
// report and the picture can be written.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/cpu_state.h"
#include "core/output_file.h"
#include "core/sha256.h"
#include "headless/headless.h"

// Holds the pieces the run reports with: scans that say whether a frame's picture or audio block
// has anything in it, SHA-256 digests as hex, the per-frame trace line, the summary and digest
// lines, the PPM writer, and the checks that the picture path and standard output can be written.
// The picture path is checked with headless_picture_path_writable before the frames run and
// written with headless_write_ppm after them.
double seconds_now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Only the low 24 bits, the colour, count: a pixel whose top byte alone is set is dark.
bool frame_is_lit(const uint32_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if ((pixels[i] & 0x00FFFFFFu) != 0) return true;
  return false;
}

bool audio_is_active(const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (samples[i] != 0) return true;
  return false;
}

// out has room for the 64 hex digits of the 32-byte digest and a terminator.
void headless_digest_hex(const void* data, size_t size, char out[65]) {
  uint8_t digest[sha256_digest_size];
  sha256_digest(data, size, digest);
  sha256_hex(digest, out);
}

namespace {

// Little-endian word: 0x34 at offset and 0x12 after it give 0x1234; offset + 1 must lie inside
// wram.
unsigned word_at(const uint8_t* wram, uint32_t offset) {
  return static_cast<unsigned>(wram[offset]) | (static_cast<unsigned>(wram[offset + 1]) << 8);
}

}  // namespace

void headless_print_frame_trace(FILE* f, int64_t frame, uint32_t resume, const CpuState* c, const uint8_t* wram) {
  // Made whole first and written by one call: standard error is unbuffered,
  // and the Windows programs' fprintf writes such a stream a character at a
  // time, which a line every frame would pay for over the whole run.
  char line[256];
  // A line longer than 255 characters is cut short by snprintf; M and Xf show only their low bit.
  std::snprintf(line, sizeof line,
                "[frame] %lld pc=$%06x master=%llu S=%04x A=%04x X=%04x Y=%04x D=%04x DB=%02x M=%u Xf=%u "
                "fcount=%04x flags=%04x display=%02x handler=%02x%02x%02x\n",
                static_cast<long long>(frame), static_cast<unsigned>(resume),
                static_cast<unsigned long long>(c->master_clock), unsigned{c->S}, unsigned{c->A}, unsigned{c->X},
                unsigned{c->Y}, unsigned{c->D}, unsigned{c->DB}, c->M & 1u, c->Xf & 1u, word_at(wram, 0x0300),
                word_at(wram, 0x0312), unsigned{wram[0x031A]}, unsigned{wram[0x0D02]}, unsigned{wram[0x0D01]},
                unsigned{wram[0x0D00]});
  std::fputs(line, f);
}

void headless_print_summary(FILE* f, const HeadlessSummary* s) {
  std::fprintf(f,
               "frames=%lld snes_frames=%d resume_pc=$%06x lle_result=%d lit_frames=%u audio_active_frames=%u "
               "nmi=%d inidisp=$%02x bgmode=$%02x main=$%02x\n",
               static_cast<long long>(s->frames), static_cast<int>(s->snes_frames),
               static_cast<unsigned>(s->resume_pc), static_cast<int>(s->lle_result), s->lit_frames,
               s->audio_active_frames, s->nmi, unsigned{s->inidisp}, unsigned{s->bgmode}, unsigned{s->main_screen});
}

void headless_print_digests(FILE* f, const uint32_t* pixels, const uint8_t* wram) {
  char hex[65];
  headless_digest_hex(pixels, headless_frame_bytes, hex);
  // This line gets no newline of its own; the wram line's format opens with it.
  std::fprintf(f, "frame_sha256=%s", hex);
  headless_digest_hex(wram, headless_work_ram_bytes, hex);
  std::fprintf(f, "\nwram_sha256=%s\n", hex);
}

bool headless_write_ppm(const char* path, const uint32_t* pixels, std::string* reason, std::string* in_place) {
  // Cleared first so that a path which cannot be opened leaves no in-place reason behind.
  if (in_place != nullptr) in_place->clear();
  OutputFileWhole out;
  if (!output_file_whole_open(path, &out, reason)) return false;
  if (in_place != nullptr) *in_place = out.in_place;
  std::FILE* f = out.file;
  bool ok = std::fprintf(f, "P6\n%d %d\n255\n", headless_width, headless_height) > 0;
  // headless_pitch is in bytes: rows are stepped by pitch / 4 pixels, and only the first
  // headless_width of each row are written.
  const uint32_t row_pixels = headless_pitch / 4;
  for (int y = 0; ok && y < headless_height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * row_pixels;
    for (int x = 0; x < headless_width; ++x) {
      const uint32_t p = row[x];
      // Each pixel goes out as red, green, blue from bits 23-16, 15-8 and 7-0; the top byte is
      // dropped.
      const uint8_t rgb[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
      // The first short write stops both loops through ok.
      if (std::fwrite(rgb, 1, 3, f) != 3) {
        ok = false;
        break;
      }
    }
  }
  // The failed write's reason is taken now: the close may no longer know it.
  int error = 0;
  output_file_note_failure(f, &error);
  return output_file_whole_close(&out, ok, error, reason);
}

bool headless_picture_path_writable(const char* path, std::string* reason, std::string* in_place) {
  return output_file_whole_check(path, reason, in_place);
}

void headless_say_start_failure(FILE* err, const std::string& reason) {
  std::fprintf(err, "unable to start the runtime: %s\n", reason.empty() ? "no reason was given" : reason.c_str());
}

void headless_say_picture_failure(FILE* err, const char* path, const std::string& reason) {
  std::fprintf(err, "unable to write frame: %s: %s\n", path, reason.c_str());
}

void headless_say_picture_in_place(FILE* err, const char* path, const std::string& reason) {
  std::fprintf(err,
               "%s: no part file can be made beside it (%s); it is written in place, and a run stopped early leaves "
               "it cut short\n",
               path, reason.c_str());
}

bool headless_stdout_open() {
#ifdef _WIN32
  const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
#else
  // fcntl fails with EBADF only for a descriptor that is not open; any other failure is taken as
  // an open output.
  return fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF;
#endif
}

bool headless_report_flushed(FILE* f, FILE* err) {
  // errno is cleared so a failure that sets none reads as write error, not an earlier error's
  // text; ferror also catches a write that failed before this flush.
  errno = 0;
  if (std::fflush(f) == 0 && std::ferror(f) == 0) return true;
  const int e = errno;
  std::fprintf(err, "unable to write the report to standard output: %s\n", e != 0 ? std::strerror(e) : "write error");
  return false;
}
