// The file calls by path on Windows: every UTF-8 path reaches the system
// through its wide-character calls, in its long form where it needs one.
#ifdef _WIN32

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/path_file.h"
#include "files/path_file_internal.h"
#include "files/utf16.h"

// False because _wfopen and _wopen open no directory, so a directory opened for reading must also
// fail with EISDIR.
const bool path_file_system_opens_directories = false;

namespace {

// wchar_t is 16 bits on Windows, so each unit copies across unchanged in both directions, and lone
// surrogates survive.
std::u16string u16_of(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring wide_of(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// errno for a system error, as the C runtime gives it for the same error.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_DRIVE_LOCKED:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    // Any code not listed becomes EINVAL, the header's rule for an error that has no number.
    default:
      return EINVAL;
  }
}

// A file time (100 ns since 1601) as seconds since 1970.
__time64_t seconds_of(const FILETIME& t) {
  // The two halves form one 64-bit count, which is cut to whole seconds and shifted by the seconds
  // between 1601 and 1970. For example, 116444736000000000 units gives 11644473600 s, then 0.
  const uint64_t units = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<__time64_t>(units / 10000000u) - 11644473600LL;
}

void fill(PathStat* info, DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& created,
          const FILETIME& accessed, const FILETIME& written) {
  // The struct is zeroed first, so fields Windows has no source for read 0. st_size stays 0 unless
  // the regular-file branch sets it.
  std::memset(info, 0, sizeof *info);
  unsigned mode = _S_IREAD;
  // Everything is readable; the write bit is dropped only for a read-only file, and a directory
  // also gets the execute bit.
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) mode |= _S_IWRITE;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    mode |= _S_IFDIR | _S_IEXEC;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    mode |= _S_IFCHR;
  } else {
    mode |= _S_IFREG;
    // For example, high 1 and low 0 give 4294967296 bytes.
    info->st_size = static_cast<__int64>((static_cast<uint64_t>(size_high) << 32) | size_low);
  }
  info->st_mode = static_cast<unsigned short>(mode);
  info->st_nlink = 1;
  info->st_ctime = seconds_of(created);
  info->st_atime = seconds_of(accessed);
  info->st_mtime = seconds_of(written);
}

// The absolute form the system makes of `given`; empty when it makes none.
std::wstring full_path_of(const std::wstring& given) {
  // An empty result tells path_file_wide that there is no absolute form, so it then passes the
  // converted path on as given.
  if (given.empty()) return given;
  // A zero-sized buffer makes the call return the size needed, including the terminator. The
  // filling call returns the length without it, so a result of n or more means the text did not
  // fit and is treated as failure.
  const DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::wstring();
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return std::wstring();
  full.resize(got);
  return full;
}

}  // namespace

std::wstring path_file_wide_text(const std::string& text) {
  std::u16string units;
  // Strict UTF-8 is tried first, and only bytes that fail it (such as a lone 0xE9) are read in the
  // narrow code page.
  if (utf16_from_utf8(text.data(), text.size(), &units)) return wide_of(units);
  // Not UTF-8: text in the narrow code page.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // An empty result makes path_file_stat fail with ENOENT without asking the system.
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string path_file_utf8(const wchar_t* text, size_t length) {
  // The units are copied into char16_t, so lone surrogates reach utf16_to_utf8 and come back as
  // three bytes each.
  const std::u16string units(text, text + length);
  return utf16_to_utf8(units.data(), units.size());
}

std::wstring path_file_wide(const char* path) {
  const std::wstring given = path_file_wide_text(path != nullptr ? path : "");
  const std::wstring full = full_path_of(given);
  // With no absolute form, the converted path goes to the system as it is, and the system reports
  // the error.
  if (full.empty()) return given;
  return wide_of(path_file_system_form(u16_of(given), u16_of(full)));
}

std::FILE* path_file_system_fopen(const char* path, const char* mode) {
  // The mode is widened too, because _wfopen takes a wide mode string.
  return _wfopen(path_file_wide(path).c_str(), path_file_wide_text(mode).c_str());
}

int path_file_system_open(const char* path, int flags, int permissions) {
  return _wopen(path_file_wide(path).c_str(), flags, permissions);
}

int path_file_stat(const char* path, PathStat* info) {
  const std::wstring wide = path_file_wide(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    errno = wide.empty() ? ENOENT : errno_of(GetLastError());
    return -1;
  }
  // Without a reparse point the attributes already describe the file itself. For a link they
  // describe the link, so the file is opened to follow it.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    fill(info, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
         data.ftLastAccessTime, data.ftLastWriteTime);
    return 0;
  }
  // A link: what it finally names (nothing, for a link that leads nowhere).
  const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION found;
  const BOOL ok = GetFileInformationByHandle(h, &found);
  // The error is read before CloseHandle, which could overwrite it.
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) {
    errno = errno_of(error);
    return -1;
  }
  fill(info, found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftCreationTime,
       found.ftLastAccessTime, found.ftLastWriteTime);
  return 0;
}

bool path_file_is_link(const char* path) {
  // INVALID_FILE_ATTRIBUTES, for a missing path, gives false. The attributes are those of the path
  // itself, not of what a link names.
  const DWORD attributes = GetFileAttributesW(path_file_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool path_file_is_device(const char* path) {
  // Only the first four units of the absolute form are compared. An empty or shorter form compares
  // unequal, so a path the system cannot resolve is no device.
  return full_path_of(path_file_wide_text(path != nullptr ? path : "")).compare(0, 4, L"\\\\.\\") == 0;
}

int path_file_errno(unsigned long code) { return errno_of(code); }

bool path_file_list(const char* path, std::vector<std::string>* names) {
  names->clear();
  std::string pattern = path != nullptr ? path : "";
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found;
  // The pattern goes through path_file_wide, so a deep folder is listed by its long form.
  const HANDLE h = FindFirstFileW(path_file_wide(pattern.c_str()).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The first search matched nothing, so success is reported with the list left empty.
    if (error == ERROR_FILE_NOT_FOUND) return true;  // nothing in it, not even "." (a drive's root)
    errno = errno_of(error);
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(path_file_utf8(name.data(), name.size()));
  } while (FindNextFileW(h, &found));
  // The loop stops when FindNextFileW fails; only ERROR_NO_MORE_FILES means the end was reached.
  const DWORD error = GetLastError();
  FindClose(h);
  if (error != ERROR_NO_MORE_FILES) {
    errno = errno_of(error);
    return false;
  }
  return true;
}

const char* path_file_env(const char* name) {
  const std::wstring wide_name = path_file_wide_text(name != nullptr ? name : "");
  // The last error is cleared, so a zero result counts as "not set" only when the call itself
  // reported ERROR_ENVVAR_NOT_FOUND. Any other zero yields an empty value.
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  std::string value;
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
  } else {
    std::wstring buffer(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), n);
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    // The size n includes the terminator and got does not, so got < n means the whole value
    // fitted.
    if (got < n) value = path_file_utf8(buffer.data(), got);
  }
  // Every value handed out stays where it is, exit handlers included: a
  // caller may keep the pointer as getenv's is kept.
  return path_file_kept_text(value);
}

std::string path_file_error_text(unsigned long code) {
  wchar_t buffer[512];
  // At most 512 units are written, and the count returned excludes the terminator; 0 means no text
  // was found.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                           sizeof buffer / sizeof buffer[0], nullptr);
  // Line ends, spaces and periods are trimmed from the end, so a message ending ".\r\n" ends at
  // its last word.
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L'.' || buffer[n - 1] == L' '))
    --n;
  // With no text left, for example for code 5, the result is "error 5".
  if (n == 0) return "error " + std::to_string(code);
  return path_file_utf8(buffer, n);
}

#endif
