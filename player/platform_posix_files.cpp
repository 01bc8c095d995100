// The player's file calls on Linux (POSIX): the save folder, its files and
// renames by path, the fallback folders of the user's own used through one
// open descriptor, links and absolute paths.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/path_file.h"
#include "player/platform.h"
#include "player/platform_files_observer.h"

struct PlatDir {
  int fd;
  std::string path;
};

namespace {

constexpr int64_t nanos_per_second = 1000000000;
// Links followed at most in a chain, as the system itself does.
constexpr int link_chain_limit = 40;

// Fails the call at once with `err` (and its text in `*reason`) when a
// test's observer asks so.
bool refused_by_observer(const char* call, const std::string& path, std::string* reason) {
  const int err = plat_files_observed(call, path);
  if (err == 0) return false;
  errno = err;
  if (reason != nullptr) *reason = std::strerror(err);
  return true;
}

const PlatFileInfo no_file{false, false, false, 0, 0, false};

PlatFileInfo info_from(const struct stat& st) {
  PlatFileInfo info{true, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), 0, 0, S_ISLNK(st.st_mode)};
  info.size = info.regular ? static_cast<uint64_t>(st.st_size) : 0;
  info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * nanos_per_second + st.st_mtim.tv_nsec;
  return info;
}

std::FILE* stream_on(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, mode);
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

// Why the open folder `st` (at `path`) is not one for this user's files
// alone; "" when it is.
std::string not_private(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return path + " is a link, not a folder of this user's own";
  if (!S_ISDIR(st.st_mode)) return path + " is not a directory";
  if (st.st_uid != geteuid()) return path + " belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + " can be written by other users";
  return "";
}

// The folder part of `path` ("." for a bare name) and its last name.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A stream for reading over `fd`, opened without waiting: only a regular
// file is taken (checked on the descriptor), and it is set back to
// blocking reads. Null with the reason in `*reason`; the descriptor is
// closed then.
std::FILE* read_stream_on(int fd, std::string* reason) {
  if (fd < 0) {
    const int err = errno;
    *reason = err == ELOOP ? "is a link" : std::strerror(err);
    errno = err;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    *reason = std::strerror(err);
    close(fd);
    errno = err;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
    close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = stream_on(fd, "rb");
  if (f == nullptr) *reason = std::strerror(errno);
  return f;
}

// A rename that never replaces what stands at `to` (both relative to their
// folder descriptors). Where the file system has no such rename, a hard
// link and the removal of the old name do the same; where it has no hard
// links either, the name is looked at first.
bool rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to) {
  if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (linkat(from_dir, from, to_dir, to, 0) == 0) {
    unlinkat(from_dir, from, 0);
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  struct stat st;
  if (fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return renameat(from_dir, from, to_dir, to) == 0;
}

// Flushes the folder open as `fd`; a file system that cannot flush a
// folder (EINVAL) has nothing more to make reach the disk.
bool sync_folder(int fd, std::string* reason) {
  if (fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

}  // namespace

int plat_make_dir(const char* path) {
  if (mkdir(path, 0777) == 0) return 0;
  if (errno != EEXIST) return -1;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

bool plat_replace_file(const char* from, const char* to, std::string* reason) {
  if (refused_by_observer("rename", to, reason)) return false;
  if (std::rename(from, to) == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool plat_remove_file(const char* path, std::string* reason) {
  if (refused_by_observer("remove", path, reason)) return false;
  if (unlink(path) == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool plat_rename_new(const char* from, const char* to, std::string* reason) {
  if (refused_by_observer("rename_new", to, reason)) return false;
  if (rename_without_replacing(AT_FDCWD, from, AT_FDCWD, to)) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool plat_sync_dir(const char* path, std::string* reason) {
  if (refused_by_observer("sync_dir", path, reason)) return false;
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return false;
  }
  const bool ok = sync_folder(fd, reason);
  close(fd);
  return ok;
}

std::FILE* plat_create_new_file(const char* path) {
  if (refused_by_observer("create", path, nullptr)) return nullptr;
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  std::FILE* f = stream_on(fd, "wb");
  if (fd >= 0 && f == nullptr) {
    const int err = errno;
    unlink(path);
    errno = err;
  }
  return f;
}

std::FILE* plat_open_read(const char* path, std::string* reason, bool follow) {
  if (refused_by_observer("open_read", path, reason)) return nullptr;
  return read_stream_on(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)), reason);
}

PlatFileInfo plat_file_info(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return no_file;
  return info_from(st);
}

PlatFileInfo plat_entry_info(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return no_file;
  return info_from(st);
}

uint64_t plat_stream_size(std::FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

bool plat_set_modified_time(const char* path, int64_t modified) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(modified / nanos_per_second);
  times[1].tv_nsec = static_cast<long>(modified % nanos_per_second);
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool plat_sync_file(std::FILE* f) { return fsync(fileno(f)) == 0; }

bool plat_list_dir(const char* path, std::vector<std::string>* names) { return path_file_list(path, names); }

std::string plat_absolute_path(const char* path) {
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return "";
  const std::string base = cwd;
  return base + (base == "/" ? "" : "/") + path;
}

bool plat_link_target(const char* path, std::string* target, std::string* refusal) {
  std::string at = path;
  target->clear();
  if (refusal != nullptr) refusal->clear();
  for (int i = 0; i <= link_chain_limit; ++i) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      if (i == 0) return false;
      *target = at;
      return true;
    }
    // A link of another user's is not followed: nothing it leads to is
    // looked at.
    if (st.st_uid != geteuid()) {
      if (refusal != nullptr) *refusal = at + " belongs to another user";
      return false;
    }
    if (i == link_chain_limit) break;
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(at.c_str(), text.data(), text.size() - 1);
    if (n <= 0) break;
    const std::string next(text.data(), static_cast<size_t>(n));
    at = next[0] == '/' ? next : folder_of(at) + "/" + next;
  }
  // A chain too long, or a loop: not followed.
  if (refusal != nullptr) *refusal = "the chain of links does not end";
  return false;
}

// ---- the fallback folders ----

namespace {

// The value of an environment variable when it is an absolute path, without
// a trailing separator; else "".
std::string absolute_path_from(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return "";
  std::string path = v;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Opens the folder at `path` itself, a link there not followed (the call
// a test's observer sees as "open_dir").
int open_folder(const char* path) {
  const int err = plat_files_observed("open_dir", path);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::vector<std::string> plat_fallback_dirs() {
  std::vector<std::string> dirs;
  std::string data = absolute_path_from("XDG_DATA_HOME");
  if (data.empty()) {
    const std::string home = absolute_path_from("HOME");
    if (!home.empty()) data = home + "/.local/share";
  }
  if (!data.empty()) dirs.push_back(data + "/TornikRecomp");
  std::string temp = absolute_path_from("TMPDIR");
  if (temp.empty()) temp = "/tmp";
  dirs.push_back(temp + "/TornikRecomp-" + std::to_string(static_cast<unsigned long>(geteuid())));
  return dirs;
}

PlatDir* plat_private_dir_open(const char* path, bool create, std::string* reason, PlatDirFailure* failure) {
  const std::string p = path;
  PlatDirFailure unused = PlatDirFailure::failed;
  if (failure == nullptr) failure = &unused;
  *failure = PlatDirFailure::failed;
  // The folder is opened first and checked through that descriptor, which
  // stays bound to it whatever is put at its path afterwards. A link at the
  // path is not followed.
  int fd = open_folder(path);
  if (fd < 0 && errno == ENOENT && create) {
    // The parents as ordinary folders, then this one for the user alone.
    for (size_t at = p.find('/', 1); at != std::string::npos; at = p.find('/', at + 1))
      mkdir(p.substr(0, at).c_str(), 0777);
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
      *reason = "cannot make the folder " + p + ": " + std::strerror(errno);
      return nullptr;
    }
    fd = open_folder(path);
  }
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    const bool seen = lstat(path, &st) == 0;
    // What stands there names the refusal: a link, a file.
    if ((err == ELOOP || err == ENOTDIR) && seen) {
      *reason = not_private(p, st);
      if (!reason->empty()) {
        *failure = PlatDirFailure::not_private;
        return nullptr;
      }
    }
    // Nothing there, or a file on the way where a folder should be.
    if (err == ENOENT || (err == ENOTDIR && !seen)) *failure = PlatDirFailure::missing;
    *reason = p + ": " + std::strerror(err);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *reason = p + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  *reason = not_private(p, st);
  if (!reason->empty()) {
    *failure = PlatDirFailure::not_private;
    close(fd);
    return nullptr;
  }
  return new PlatDir{fd, p};
}

void plat_dir_close(PlatDir* dir) {
  if (dir == nullptr) return;
  close(dir->fd);
  delete dir;
}

std::FILE* plat_dir_create_new_file(PlatDir* dir, const char* name) {
  if (refused_by_observer("create", dir->path + "/" + name, nullptr)) return nullptr;
  const int fd = openat(dir->fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::FILE* f = stream_on(fd, "wb");
  if (fd >= 0 && f == nullptr) {
    const int err = errno;
    unlinkat(dir->fd, name, 0);
    errno = err;
  }
  return f;
}

std::FILE* plat_dir_open_read(PlatDir* dir, const char* name, std::string* reason) {
  if (refused_by_observer("open_read", dir->path + "/" + name, reason)) return nullptr;
  return read_stream_on(openat(dir->fd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC), reason);
}

PlatFileInfo plat_dir_file_info(PlatDir* dir, const char* name) {
  struct stat st;
  if (fstatat(dir->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return no_file;
  return info_from(st);
}

bool plat_dir_replace_file(PlatDir* dir, const char* from, const char* to, std::string* reason) {
  if (refused_by_observer("rename", dir->path + "/" + to, reason)) return false;
  if (renameat(dir->fd, from, dir->fd, to) == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool plat_dir_remove_file(PlatDir* dir, const char* name, std::string* reason) {
  if (refused_by_observer("remove", dir->path + "/" + name, reason)) return false;
  if (unlinkat(dir->fd, name, 0) == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool plat_dir_rename_new(PlatDir* dir, const char* from, const char* to, std::string* reason) {
  if (refused_by_observer("rename_new", dir->path + "/" + to, reason)) return false;
  if (rename_without_replacing(dir->fd, from, dir->fd, to)) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool plat_dir_sync(PlatDir* dir, std::string* reason) {
  if (refused_by_observer("sync_dir", dir->path, reason)) return false;
  return sync_folder(dir->fd, reason);
}

bool plat_dir_list(PlatDir* dir, std::vector<std::string>* names) {
  // A descriptor of its own for the listing, which closedir closes.
  const int fd = openat(dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  names->clear();
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  }
  closedir(d);
  return true;
}
