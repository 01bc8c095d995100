// Opening a file by its UTF-8 path: what every system shares (a directory
// named as such, the long form of a Windows path).
#include "files/path_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <list>
#include <mutex>

#include "files/path_file_internal.h"

namespace {

bool is_directory(const char* path) {
  PathStat info;
  return path_file_stat(path, &info) == 0 && (static_cast<unsigned>(info.st_mode) & S_IFMT) == S_IFDIR;
}

// After a failed open of `path`: a directory is said to be one on every
// system (Windows answers "Permission denied" for it).
void name_directory(const char* path, bool writing) {
  const int error = errno;
  const bool directory =
      error != EISDIR && (writing || !path_file_system_opens_directories) && path != nullptr && is_directory(path);
  errno = directory ? EISDIR : error;
}

bool starts_with(const std::u16string& text, const char16_t* prefix) {
  return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

}  // namespace

std::FILE* path_file_open(const char* path, const char* mode) {
  std::FILE* f = path_file_system_fopen(path, mode);
  if (f == nullptr) name_directory(path, std::strpbrk(mode, "wa+") != nullptr);
  return f;
}

int path_file_open_fd(const char* path, int flags, int permissions) {
  const int fd = path_file_system_open(path, flags, permissions);
  if (fd < 0) name_directory(path, (flags & (O_WRONLY | O_RDWR)) != 0);
  return fd;
}

const char* path_file_kept_text(const std::string& text) {
  // Made once and never destroyed: an exit handler registered before the
  // first call runs after every destructor registered at it, and may still
  // read a kept text. Texts are few (settings), each kept once.
  static std::mutex& guard = *new std::mutex;
  static std::list<std::string>& texts = *new std::list<std::string>;
  const std::lock_guard<std::mutex> hold(guard);
  for (const std::string& kept : texts)
    if (kept == text) return kept.c_str();
  texts.push_back(text);
  return texts.back().c_str();
}

std::u16string path_file_system_form(const std::u16string& given, const std::u16string& full) {
  if (full.size() < path_file_short_limit) return given;
  for (const char16_t* kept : {u"\\\\?\\", u"\\\\.\\"})
    if (starts_with(given, kept) || starts_with(full, kept)) return given;
  if (full.size() >= 3 && full[1] == u':' && full[2] == u'\\') return u"\\\\?\\" + full;
  if (starts_with(full, u"\\\\")) return u"\\\\?\\UNC\\" + full.substr(2);
  return given;
}
