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

#include <mutex>
#else
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#endif

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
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
// Shared for deletion, so that the console handler below can remove the part
// file while it is open: it goes once the last handle is closed.
int create_new(const char* path) {
  const HANDLE h = CreateFileW(path_file_wide(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = path_file_errno(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    const int error = errno;
    CloseHandle(h);
    DeleteFileW(path_file_wide(path).c_str());
    errno = error;
  }
  return fd;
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

// ---- the part files a stop removes ----
// A part file exists while the bytes are written (and for a moment in the
// check before them). A stop that ends the run then (a stop signal; on
// Windows Ctrl+C, Ctrl+Break or the console closed) removes it first, so
// that it is not left beside the picture. The part files that exist are
// kept in a few slots that the stop's handler reads; a part file is made,
// renamed or removed together with its slot while the handler is held off.
// A part file that finds no slot free (more than that many written at once)
// is not removed by a stop; nor is one that a kill or a crash leaves.

constexpr int guarded_slots = 4;

#ifdef _WIN32
// Kept past every exit handler: the console handler may run then too.
struct GuardedParts {
  std::mutex lock;
  std::wstring paths[guarded_slots];  // as the system takes them; empty: free
};
GuardedParts& guarded() {
  static GuardedParts* const parts = new GuardedParts;
  return *parts;
}

// Runs on a thread of its own at a console event that ends the run: removes
// every part file (one still open goes once the run has ended and its last
// handle is closed), then leaves the event to the next handler, which ends
// the run as it would have.
BOOL WINAPI remove_parts_on_control(DWORD) {
  GuardedParts& g = guarded();
  const std::lock_guard<std::mutex> hold(g.lock);
  for (const std::wstring& path : g.paths)
    if (!path.empty()) DeleteFileW(path.c_str());
  return FALSE;
}

struct StopHold {};
// The console handler is put in place once, outside the lock (the system
// may hold its own lock of the handlers while it runs one), and finds
// nothing to remove when no part file exists.
void hold_stops(StopHold* /*hold*/) {
  static const bool handler_in_place = SetConsoleCtrlHandler(remove_parts_on_control, TRUE) != 0;
  (void)handler_in_place;
  guarded().lock.lock();
}
void release_stops(StopHold* /*hold*/) { guarded().lock.unlock(); }

void guard_part(const std::string& part) {
  for (std::wstring& path : guarded().paths) {
    if (!path.empty()) continue;
    path = path_file_wide(part.c_str());
    return;
  }
}
void unguard_part(const std::string& part) {
  const std::wstring wide = path_file_wide(part.c_str());
  for (std::wstring& path : guarded().paths) {
    if (path != wide) continue;
    path.clear();
    return;
  }
}
#else
// A path longer than this is not opened at all (ENAMETOOLONG).
constexpr size_t guarded_path_capacity = PATH_MAX;

struct GuardedPart {
  volatile sig_atomic_t in_use;
  char path[guarded_path_capacity];
};
GuardedPart guarded[guarded_slots];
int guarded_count = 0;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int stop_signal_count = static_cast<int>(sizeof stop_signals / sizeof stop_signals[0]);
// Whether this file's handler stands in for a stop signal's default action,
// and the action it stands in for.
bool stop_taken[stop_signal_count];
struct sigaction stop_before[stop_signal_count];

// Runs on a stop signal while a part file exists: removes every part file,
// then raises the signal again, whose action is the default once more
// (SA_RESETHAND), so that it ends the run as it would have. Only calls that
// are safe in a signal handler.
void remove_parts_and_stop(int signal_number) {
  const int saved = errno;
  for (const GuardedPart& g : guarded)
    if (g.in_use != 0) unlink(g.path);
  errno = saved;
  raise(signal_number);
}

// The stop signals are held back on this thread meanwhile.
struct StopHold {
  sigset_t before;
};
void hold_stops(StopHold* hold) {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal_number : stop_signals) sigaddset(&stops, signal_number);
  pthread_sigmask(SIG_BLOCK, &stops, &hold->before);
}
void release_stops(StopHold* hold) { pthread_sigmask(SIG_SETMASK, &hold->before, nullptr); }

// A stop signal whose action is the default (it would end the run) gets the
// handler; one the program ignores (nohup) or handles itself is left so.
void take_stop_signals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_parts_and_stop;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : stop_signals) sigaddset(&action.sa_mask, signal_number);
  for (int i = 0; i < stop_signal_count; ++i) {
    stop_taken[i] = sigaction(stop_signals[i], nullptr, &stop_before[i]) == 0 &&
                    (stop_before[i].sa_flags & SA_SIGINFO) == 0 && stop_before[i].sa_handler == SIG_DFL &&
                    sigaction(stop_signals[i], &action, nullptr) == 0;
  }
}
void give_back_stop_signals() {
  for (int i = 0; i < stop_signal_count; ++i) {
    if (stop_taken[i]) sigaction(stop_signals[i], &stop_before[i], nullptr);
    stop_taken[i] = false;
  }
}

void guard_part(const std::string& part) {
  if (part.size() >= guarded_path_capacity) return;
  for (GuardedPart& g : guarded) {
    if (g.in_use != 0) continue;
    std::memcpy(g.path, part.c_str(), part.size() + 1);
    g.in_use = 1;
    if (guarded_count++ == 0) take_stop_signals();
    return;
  }
}
void unguard_part(const std::string& part) {
  for (GuardedPart& g : guarded) {
    if (g.in_use == 0 || part != g.path) continue;
    g.in_use = 0;
    if (--guarded_count == 0) give_back_stop_signals();
    return;
  }
}
#endif

#if defined(TORNIK_TEST_SEAMS)
void (*part_observer)(const char* part_path) = nullptr;
#endif

// A part file was made and is guarded: a test may stop the run here.
void part_made(const std::string& part) {
#if defined(TORNIK_TEST_SEAMS)
  if (part_observer != nullptr) part_observer(part.c_str());
#endif
  (void)part;
}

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

// Creates a part file beside `path` under a name nothing has yet, guarded
// from its making on; its descriptor, or -1 with errno set.
int create_part(const std::string& path, std::string* part_path) {
  for (int attempt = 0; attempt < part_name_attempts; ++attempt) {
    *part_path = path + "." + part_digits(attempt) + ".part";
    StopHold hold;
    hold_stops(&hold);
    const int fd = create_new(part_path->c_str());
    const int error = errno;
    if (fd >= 0) guard_part(*part_path);
    release_stops(&hold);
    if (fd >= 0) {
      part_made(*part_path);
      return fd;
    }
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}

// Removes a part file, and its guard with it.
void remove_part(const std::string& part) {
  StopHold hold;
  hold_stops(&hold);
  remove_file(part.c_str());
  unguard_part(part);
  release_stops(&hold);
}

// Renames a part file over `path`, and drops its guard; false with the
// system's text (the part file is still there, and guarded).
bool rename_part_over(const std::string& part, const std::string& path, std::string* reason) {
  StopHold hold;
  hold_stops(&hold);
  const bool renamed = rename_over(part.c_str(), path.c_str(), reason);
  if (renamed) unguard_part(part);
  release_stops(&hold);
  return renamed;
}

// Whether a regular file that may be written is written in place when its
// part file cannot be made for `error`: only when the folder may not be
// written (the earlier way of writing it, kept for a user who may write the
// file but not its folder). Every other failure is a refusal.
bool in_place_for(Standing standing, int error) {
  return standing == Standing::regular && (error == EACCES || error == EPERM);
}

}  // namespace

#if defined(TORNIK_TEST_SEAMS)
void output_file_whole_observe(void (*observer)(const char* part_path)) { part_observer = observer; }
#endif

bool output_file_whole_check(const char* path, std::string* reason, std::string* in_place) {
  if (in_place != nullptr) in_place->clear();
  if (path == nullptr || path[0] == '\0') return refuse(reason, ENOENT);
  FileInfo info;
  const Standing standing = standing_at(path, &info);
  switch (standing) {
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
  if (fd < 0) {
    const int error = errno;
    if (!in_place_for(standing, error)) return refuse(reason, error);
    if (in_place != nullptr) *in_place = output_file_error_text(error);
    return true;
  }
  close_file(fd);
  remove_part(part);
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
    if (!in_place_for(standing, error)) return refuse(reason, error);
    out->file = output_file_open(path, OutputFileMode::replace, reason);
    if (out->file == nullptr) return false;
    out->in_place = output_file_error_text(error);
    return true;
  }
  if (standing == Standing::regular) keep_mode(fd, info);
  out->file = stream_of(fd);
  if (out->file == nullptr) {
    const int error = errno;
    close_file(fd);
    remove_part(out->part_path);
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
    if (ok) ok = rename_part_over(w->part_path, w->path, &why);
    if (!ok) remove_part(w->part_path);
    w->part_path.clear();
  }
  if (!ok && reason != nullptr) *reason = why;
  return ok;
}
