// A file written whole at the end of a run: through a part file beside it,
// renamed over it once every byte is out, so that what stood there before is
// never left cut short.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/output_file.h"
#include "files/path_file.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// What stands at a path, as far as replacing it goes.
enum class Standing : unsigned char {
  nothing,  // no file of that name yet
  regular,  // a regular file (on POSIX not a symbolic link)
  other,    // a link, a device, a directory, a FIFO, ...: written directly
  unknown,  // it could not be looked at (the reason is in errno)
};

// Names tried for a part file before giving up.
constexpr int part_name_attempts = 64;

#ifdef _WIN32
using FileInfo = PathStat;
Standing standing_at(const char* path, FileInfo* info) {
  if (path_file_stat(path, info) == 0)
    return (info->st_mode & _S_IFMT) == _S_IFREG ? Standing::regular : Standing::other;
  // A device (NUL, or nul.ppm where the system reads it so) has no
  // attributes to look at, and is written directly.
  const int error = errno;
  if (path_file_is_device(path)) return Standing::other;
  errno = error;
  return error == ENOENT ? Standing::nothing : Standing::unknown;
}
long process_id() { return static_cast<long>(_getpid()); }
int create_new(const char* path) {
  return path_file_open_fd(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
void keep_mode(int /*fd*/, const FileInfo& /*info*/) {}
void close_file(int fd) { _close(fd); }
std::FILE* stream_of(int fd) { return _fdopen(fd, "wb"); }
void remove_file(const char* path) { _wremove(path_file_wide(path).c_str()); }

// Replaces `to` by `from` in one step; false with the system's text.
bool rename_over(const char* from, const char* to, std::string* reason) {
  if (MoveFileExW(path_file_wide(from).c_str(), path_file_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
    return true;
  if (reason != nullptr) *reason = path_file_error_text(GetLastError());
  return false;
}
#else
using FileInfo = PathStat;
Standing standing_at(const char* path, FileInfo* info) {
  if (lstat(path, info) != 0) return errno == ENOENT ? Standing::nothing : Standing::unknown;
  return S_ISREG(info->st_mode) ? Standing::regular : Standing::other;
}
long process_id() { return static_cast<long>(getpid()); }
int create_new(const char* path) {
  return path_file_open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
}
void remove_file(const char* path) { std::remove(path); }
// The new file gets the permissions of the one it replaces.
void keep_mode(int fd, const FileInfo& info) { (void)fchmod(fd, info.st_mode & 07777); }
void close_file(int fd) { close(fd); }
std::FILE* stream_of(int fd) { return fdopen(fd, "wb"); }
bool rename_over(const char* from, const char* to, std::string* reason) {
  if (std::rename(from, to) == 0) return true;
  if (reason != nullptr) *reason = output_file_error_text(errno);
  return false;
}
#endif

bool refuse(std::string* reason, int error) {
  if (reason != nullptr) *reason = output_file_error_text(error);
  return false;
}

// Whether what stands at `path` may be written, found by opening it for
// appending, which changes nothing: a file its owner made read-only is not
// replaced behind their back.
bool writable_in_place(const char* path, std::string* reason) {
  std::FILE* f = output_file_open(path, OutputFileMode::append, reason);
  return f != nullptr && output_file_close(f, 0, reason);
}

// Eight hexadecimal digits that differ between processes and between tries.
std::string part_digits(int attempt) {
  static uint32_t calls = 0;
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  x ^= static_cast<uint64_t>(process_id()) << 32;
  x += 0x9E3779B97F4A7C15ull * (static_cast<uint64_t>(++calls) + static_cast<uint64_t>(attempt));
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(x & 0xFFFFFFFFu));
  return digits;
}

// Creates a part file beside `path` under a name nothing has yet; its
// descriptor, or -1 with errno set.
int create_part(const std::string& path, std::string* part_path) {
  for (int attempt = 0; attempt < part_name_attempts; ++attempt) {
    *part_path = path + "." + part_digits(attempt) + ".part";
    const int fd = create_new(part_path->c_str());
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool output_file_whole_check(const char* path, std::string* reason) {
  if (path == nullptr || path[0] == '\0') return refuse(reason, ENOENT);
  FileInfo info;
  switch (standing_at(path, &info)) {
    case Standing::unknown:
      return refuse(reason, errno);
    case Standing::other:
      return writable_in_place(path, reason);
    case Standing::regular:
      if (!writable_in_place(path, reason)) return false;
      break;
    case Standing::nothing:
      break;
  }
  std::string part;
  const int fd = create_part(path, &part);
  if (fd < 0) return refuse(reason, errno);
  close_file(fd);
  remove_file(part.c_str());
  return true;
}

bool output_file_whole_open(const char* path, OutputFileWhole* out, std::string* reason) {
  *out = OutputFileWhole{};
  if (path == nullptr || path[0] == '\0') return refuse(reason, ENOENT);
  out->path = path;
  FileInfo info;
  const Standing standing = standing_at(path, &info);
  if (standing == Standing::unknown) return refuse(reason, errno);
  if (standing == Standing::other) {
    out->file = output_file_open(path, OutputFileMode::replace, reason);
    return out->file != nullptr;
  }
  if (standing == Standing::regular && !writable_in_place(path, reason)) return false;
  const int fd = create_part(out->path, &out->part_path);
  if (fd < 0) {
    const int error = errno;
    out->part_path.clear();
    return refuse(reason, error);
  }
  if (standing == Standing::regular) keep_mode(fd, info);
  out->file = stream_of(fd);
  if (out->file == nullptr) {
    const int error = errno;
    close_file(fd);
    remove_file(out->part_path.c_str());
    out->part_path.clear();
    return refuse(reason, error);
  }
  return true;
}

bool output_file_whole_close(OutputFileWhole* w, bool written, int write_error, std::string* reason) {
  if (w->file == nullptr) return false;
  std::string why;
  bool ok = output_file_close(w->file, write_error, &why);
  w->file = nullptr;
  if (ok && !written) {
    ok = false;
    why = output_file_error_text(write_error);
  }
  if (!w->part_path.empty()) {
    if (ok) ok = rename_over(w->part_path.c_str(), w->path.c_str(), &why);
    if (!ok) remove_file(w->part_path.c_str());
    w->part_path.clear();
  }
  if (!ok && reason != nullptr) *reason = why;
  return ok;
}
