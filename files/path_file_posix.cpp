// The file calls by path on POSIX systems: the path is the system's own.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/path_file.h"
#include "files/path_file_internal.h"

// True because POSIX open and fopen open a directory for reading, so only a directory opened for
// writing needs to be turned into EISDIR.
const bool path_file_system_opens_directories = true;

std::FILE* path_file_system_fopen(const char* path, const char* mode) { return std::fopen(path, mode); }

int path_file_system_open(const char* path, int flags, int permissions) {
  return open(path, flags, static_cast<mode_t>(permissions));
}

int path_file_stat(const char* path, PathStat* info) { return stat(path, info); }

bool path_file_is_link(const char* path) {
  struct stat link;
  // lstat does not follow the link, so a link whose target is missing still counts as a link.
  return lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
}

bool path_file_list(const char* path, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(path);
  if (d == nullptr) return false;
  // readdir returns null both at the end and on a failure, so errno is cleared before each call; a
  // nonzero value after the loop can only come from readdir.
  errno = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  // closedir may set errno itself, so the readdir error is saved and restored for the caller.
  const int error = errno;
  closedir(d);
  errno = error;
  return error == 0;
}

const char* path_file_env(const char* name) { return std::getenv(name); }

#endif
