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

#include "player/platform.h"

struct PlatDir {
  int fd;
  std::string path;
};

namespace {

constexpr int64_t nanos_per_second = 1000000000;
// Links followed at most in a chain, as the system itself does.
constexpr int link_chain_limit = 40;

PlatFileInfo info_from(const struct stat& st) {
  PlatFileInfo info{true, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), 0, 0};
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

}  // namespace

int plat_make_dir(const char* path) {
  if (mkdir(path, 0777) == 0) return 0;
  if (errno != EEXIST) return -1;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

bool plat_replace_file(const char* from, const char* to, std::string* reason) {
  if (std::rename(from, to) == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool plat_remove_file(const char* path, std::string* reason) {
  if (unlink(path) == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

std::FILE* plat_create_new_file(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  std::FILE* f = stream_on(fd, "wb");
  if (fd >= 0 && f == nullptr) {
    const int err = errno;
    unlink(path);
    errno = err;
  }
  return f;
}

std::FILE* plat_open_read(const char* path) { return stream_on(open(path, O_RDONLY | O_CLOEXEC), "rb"); }

PlatFileInfo plat_file_info(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return PlatFileInfo{false, false, false, 0, 0};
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

bool plat_list_dir(const char* path, std::vector<std::string>* names) {
  DIR* d = opendir(path);
  if (d == nullptr) return false;
  names->clear();
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  }
  closedir(d);
  return true;
}

std::string plat_absolute_path(const char* path) {
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return "";
  const std::string base = cwd;
  return base + (base == "/" ? "" : "/") + path;
}

bool plat_link_target(const char* path, std::string* target) {
  std::string at = path;
  target->clear();
  for (int i = 0; i < link_chain_limit; ++i) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      if (i == 0) return false;
      *target = at;
      return true;
    }
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(at.c_str(), text.data(), text.size() - 1);
    if (n <= 0) return false;
    const std::string next(text.data(), static_cast<size_t>(n));
    at = next[0] == '/' ? next : folder_of(at) + "/" + next;
  }
  return false;  // a chain too long, or a loop: not followed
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

PlatDir* plat_private_dir_open(const char* path, bool create, std::string* reason, bool* missing) {
  const std::string p = path;
  if (missing != nullptr) *missing = false;
  // The folder is opened first and checked through that descriptor, which
  // stays bound to it whatever is put at its path afterwards. A link at the
  // path is not followed.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // The parents as ordinary folders, then this one for the user alone.
    for (size_t at = p.find('/', 1); at != std::string::npos; at = p.find('/', at + 1))
      mkdir(p.substr(0, at).c_str(), 0777);
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
      *reason = "cannot make the folder " + p + ": " + std::strerror(errno);
      return nullptr;
    }
    fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    // What stands there names the refusal: a link, a file.
    if ((err == ELOOP || err == ENOTDIR) && lstat(path, &st) == 0) {
      *reason = not_private(p, st);
      if (!reason->empty()) return nullptr;
    }
    if (missing != nullptr) *missing = err == ENOENT;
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
  const int fd = openat(dir->fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::FILE* f = stream_on(fd, "wb");
  if (fd >= 0 && f == nullptr) {
    const int err = errno;
    unlinkat(dir->fd, name, 0);
    errno = err;
  }
  return f;
}

std::FILE* plat_dir_open_read(PlatDir* dir, const char* name) {
  return stream_on(openat(dir->fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC), "rb");
}

PlatFileInfo plat_dir_file_info(PlatDir* dir, const char* name) {
  struct stat st;
  if (fstatat(dir->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return PlatFileInfo{false, false, false, 0, 0};
  return info_from(st);
}

bool plat_dir_replace_file(PlatDir* dir, const char* from, const char* to, std::string* reason) {
  if (renameat(dir->fd, from, dir->fd, to) == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool plat_dir_remove_file(PlatDir* dir, const char* name, std::string* reason) {
  if (unlinkat(dir->fd, name, 0) == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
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
