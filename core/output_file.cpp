// Opening an output file without waiting, and closing it with the reason of
// any failure.
#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "files/path_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using FileInfo = PathStat;

#ifdef _WIN32
int info_of_open(int fd, FileInfo* info) { return _fstat64(fd, info); }
// Opening a pipe's name connects to a free instance or fails at once.
int open_for_writing(const char* path, OutputFileMode mode) {
  const int how = mode == OutputFileMode::append ? _O_APPEND : _O_TRUNC;
  return path_file_open_fd(path, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | how, _S_IREAD | _S_IWRITE);
}
bool writes_wait(int /*fd*/) { return true; }
void close_file(int fd) { _close(fd); }
std::FILE* stream_of(int fd, OutputFileMode mode) { return _fdopen(fd, mode == OutputFileMode::append ? "ab" : "wb"); }
const char* const fifo_reason = "it is a pipe, which would wait for a reader";
#else
int info_of_open(int fd, FileInfo* info) { return fstat(fd, info); }
// Non-blocking, so that a FIFO put in place after the path was looked at
// cannot hold the open (it fails with ENXIO instead); no controlling
// terminal is taken from a tty.
int open_for_writing(const char* path, OutputFileMode mode) {
  const int how = mode == OutputFileMode::append ? O_APPEND : O_TRUNC;
  return path_file_open_fd(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | how, 0666);
}
// The writes themselves are ordinary ones: a terminal or a device may take
// its time, as it would for any program's output.
bool writes_wait(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}
void close_file(int fd) { close(fd); }
std::FILE* stream_of(int fd, OutputFileMode mode) { return fdopen(fd, mode == OutputFileMode::append ? "ab" : "wb"); }
const char* const fifo_reason = "it is a FIFO, which would wait for a reader";
#endif

// Why output never goes into what `info` describes; null when it may.
const char* refusal_of(const FileInfo& info) {
  const unsigned type = static_cast<unsigned>(info.st_mode) & S_IFMT;
#ifdef S_IFIFO
  if (type == S_IFIFO) return fifo_reason;
#endif
#ifdef S_IFSOCK
  if (type == S_IFSOCK) return "it is a socket, not a file";
#endif
  (void)type;
  return nullptr;
}

std::FILE* refuse(std::string* reason, const std::string& why) {
  if (reason != nullptr) *reason = why;
  return nullptr;
}

}  // namespace

std::string output_file_error_text(int error) { return error != 0 ? std::strerror(error) : "a write error"; }

std::FILE* output_file_open(const char* path, OutputFileMode mode, std::string* reason) {
  if (path == nullptr || path[0] == '\0') return refuse(reason, output_file_error_text(ENOENT));
  // What is already there is looked at first, so that a FIFO is never
  // opened at all (opening one that has a reader would end that reader's
  // input).
  FileInfo info;
  if (path_file_stat(path, &info) == 0) {
    if (const char* why = refusal_of(info)) return refuse(reason, why);
  }
  const int fd = open_for_writing(path, mode);
  if (fd < 0) return refuse(reason, output_file_error_text(errno));
  // The path may name something else by now: judge what was opened.
  if (info_of_open(fd, &info) != 0) {
    const int error = errno;
    close_file(fd);
    return refuse(reason, output_file_error_text(error));
  }
  if (const char* why = refusal_of(info)) {
    close_file(fd);
    return refuse(reason, why);
  }
  if (!writes_wait(fd)) {
    const int error = errno;
    close_file(fd);
    return refuse(reason, output_file_error_text(error));
  }
  std::FILE* f = stream_of(fd, mode);
  if (f == nullptr) {
    const int error = errno;
    close_file(fd);
    return refuse(reason, output_file_error_text(error));
  }
  return f;
}

bool output_file_close(std::FILE* f, int write_error, std::string* reason) {
  if (f == nullptr) return false;
  errno = 0;
  const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
  int error = write_error != 0 ? write_error : errno;
  errno = 0;
  const bool closed = std::fclose(f) == 0;
  if (error == 0) error = errno;
  if (flushed && closed && write_error == 0) return true;
  if (reason != nullptr) *reason = output_file_error_text(error);
  return false;
}

void output_file_note_failure(std::FILE* f, int* write_error) {
  if (f != nullptr && write_error != nullptr && *write_error == 0 && std::ferror(f) != 0) *write_error = errno;
}
