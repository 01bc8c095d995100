// Reading a coprocessor's data file: a regular file of one exact size, looked
// at before it is opened and again once it is open, read no further than
// that size.
#include "coproc/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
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
int open_for_reading(const char* path) { return path_file_open_fd(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, 0); }
long long read_some(int fd, uint8_t* out, size_t count) {
  const unsigned chunk = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
  return _read(fd, out, chunk);
}
void close_file(int fd) { _close(fd); }
#else
int info_of_open(int fd, FileInfo* info) { return fstat(fd, info); }
// Non-blocking, so that a FIFO or a device swapped in after the path was
// looked at cannot hold the open; no controlling terminal is taken from a tty.
int open_for_reading(const char* path) {
  return path_file_open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
}
long long read_some(int fd, uint8_t* out, size_t count) { return read(fd, out, count); }
void close_file(int fd) { close(fd); }
#endif

const char* kind_of(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return "a directory";
    case S_IFCHR:
      return "a character device";
#ifdef S_IFIFO
    case S_IFIFO:
      return "a FIFO";
#endif
#ifdef S_IFBLK
    case S_IFBLK:
      return "a block device";
#endif
#ifdef S_IFSOCK
    case S_IFSOCK:
      return "a socket";
#endif
    default:
      return "a special file";
  }
}

FirmwareFileResult result_of(FirmwareFileStatus status) { return FirmwareFileResult{status, 0, nullptr, 0}; }

FirmwareFileResult unreadable(int error) {
  FirmwareFileResult r = result_of(FirmwareFileStatus::unreadable);
  r.error = error;
  return r;
}

// The refusal `info` calls for, or `read` when it is a regular file of `size` bytes.
FirmwareFileResult judge(const FileInfo& info, size_t size) {
  const unsigned mode = static_cast<unsigned>(info.st_mode);
  if ((mode & S_IFMT) != S_IFREG) {
    FirmwareFileResult r = result_of(FirmwareFileStatus::not_regular);
    r.kind = kind_of(mode);
    return r;
  }
  const uint64_t file_size = info.st_size < 0 ? 0 : static_cast<uint64_t>(info.st_size);
  if (file_size != size) {
    FirmwareFileResult r = result_of(FirmwareFileStatus::wrong_size);
    r.file_size = file_size;
    return r;
  }
  return result_of(FirmwareFileStatus::read);
}

}  // namespace

FirmwareFileResult firmware_file_read(const char* path, uint8_t* out, size_t size) {
  FileInfo info;
  if (path_file_stat(path, &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      // A link left behind by a moved file (on Windows any reparse point
      // there itself) is named, unlike a name that holds nothing at all.
      if (path_file_is_link(path)) return result_of(FirmwareFileStatus::dangling_link);
      return result_of(FirmwareFileStatus::missing);
    }
    return unreadable(error);
  }
  FirmwareFileResult verdict = judge(info, size);
  if (verdict.status != FirmwareFileStatus::read) return verdict;

  const int fd = open_for_reading(path);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return result_of(FirmwareFileStatus::missing);
    return unreadable(error);
  }
  // The path may name something else by now: judge what was opened.
  if (info_of_open(fd, &info) != 0) {
    const int error = errno;
    close_file(fd);
    return unreadable(error);
  }
  verdict = judge(info, size);
  if (verdict.status != FirmwareFileStatus::read) {
    close_file(fd);
    return verdict;
  }

  size_t got = 0;
  while (got < size) {
    const long long n = read_some(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close_file(fd);
      return unreadable(error);
    }
    if (n == 0) break;  // the file was cut short while it was read
    got += static_cast<size_t>(n);
  }
  close_file(fd);
  if (got != size) {
    FirmwareFileResult r = result_of(FirmwareFileStatus::wrong_size);
    r.file_size = got;
    return r;
  }
  return result_of(FirmwareFileStatus::read);
}

void firmware_file_reason(const FirmwareFileResult& result, size_t expected, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  out[0] = '\0';
  switch (result.status) {
    case FirmwareFileStatus::read:
    case FirmwareFileStatus::missing:
      return;
    case FirmwareFileStatus::not_regular:
      std::snprintf(out, capacity, "is %s, not a regular file", result.kind);
      return;
    case FirmwareFileStatus::dangling_link:
      std::snprintf(out, capacity, "is a symbolic link that points nowhere");
      return;
    case FirmwareFileStatus::wrong_size:
      std::snprintf(out, capacity, "is %llu bytes, expected %llu", static_cast<unsigned long long>(result.file_size),
                    static_cast<unsigned long long>(expected));
      return;
    case FirmwareFileStatus::unreadable:
      std::snprintf(out, capacity, "cannot be read (%s)", std::strerror(result.error));
      return;
  }
}
