// Diagnostic output files: opening, and saying once why one failed.
#include "diag/diag_file.h"

#include <cstdlib>
#include <cstring>

#include "files/path_file.h"

namespace {

// The files open now, flushed once more at exit. There are fewer diagnostic
// files than places here; one past them is still written, only not flushed
// early.
constexpr int kMaxOpen = 16;
DiagFile* open_files[kMaxOpen];
bool exit_flush_registered = false;

void flush_at_exit() {
  for (DiagFile* d : open_files)
    if (d != nullptr) diag_file_flush(d);
}

void remember(DiagFile* d) {
  for (DiagFile*& slot : open_files)
    if (slot == d) return;
  for (DiagFile*& slot : open_files) {
    if (slot == nullptr) {
      slot = d;
      break;
    }
  }
  if (!exit_flush_registered) {
    exit_flush_registered = true;
    std::atexit(flush_at_exit);
  }
}

void forget(DiagFile* d) {
  for (DiagFile*& slot : open_files)
    if (slot == d) slot = nullptr;
}

void keep_path(DiagFile* d, const char* path) {
  std::snprintf(d->path, sizeof d->path, "%s", path != nullptr ? path : "");
}

const char* reason_of(int error) { return error != 0 ? std::strerror(error) : "a write error"; }

}  // namespace

bool diag_file_open(DiagFile* d, const char* path, const char* mode) {
  diag_file_close(d);
  keep_path(d, path);
  d->failure_told = false;
  // The path as given is opened; the kept copy only names it.
  d->file = path_file_open(path != nullptr ? path : "", mode);
  if (d->file == nullptr) {
    const int error = errno;
    std::fprintf(stderr, "%s cannot open %s: %s: %s\n", d->tag, d->what, d->path, std::strerror(error));
    d->failure_told = true;
    return false;
  }
  remember(d);
  return true;
}

void diag_file_adopt(DiagFile* d, std::FILE* f, const char* path) {
  diag_file_close(d);
  keep_path(d, path);
  d->failure_told = false;
  d->file = f;
  if (f != nullptr) remember(d);
}

void diag_file_failed(DiagFile* d, int error) {
  if (d->failure_told) return;
  d->failure_told = true;
  std::fprintf(stderr, "%s failed writing %s: %s: %s\n", d->tag, d->what, d->path, reason_of(error));
}

bool diag_file_flush(DiagFile* d) {
  if (d->file == nullptr) return false;
  errno = 0;
  if (std::fflush(d->file) == 0 && std::ferror(d->file) == 0) return true;
  diag_file_failed(d, errno);
  return false;
}

void diag_file_close(DiagFile* d) {
  if (d->file == nullptr) return;
  diag_file_flush(d);
  std::FILE* f = d->file;
  d->file = nullptr;
  forget(d);
  errno = 0;
  if (std::fclose(f) != 0) diag_file_failed(d, errno);
}

bool diag_file_gave_up(DiagFile* d, int error) {
  diag_file_failed(d, error);
  diag_file_close(d);
  return false;
}
