#pragma once
// Every file the programs open, write, list or test, by its path. A path is
// UTF-8 on every system. Elsewhere it goes to the system as it is (fopen,
// open, stat); on Windows it reaches the system through the wide-character
// calls (_wfopen, _wopen, GetFileAttributesExW, FindFirstFileW), so that a
// name outside the narrow code page opens too, and a path whose absolute
// form is too long for the old 260-character limit is given in its "\\?\"
// form, so that a file deep in a folder tree opens as well.
//
// Each call reports failure as the C calls do: -1 or null with errno set.
// A directory opened for writing (and on Windows, which opens no directory
// as a file, for reading too) fails with EISDIR on every system, so that
// every message says "Is a directory" alike.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
using PathStat = struct _stat64;
#else
using PathStat = struct stat;
#endif

// fopen with std::fopen's `mode`.
std::FILE* path_file_open(const char* path, const char* mode);
// open with the system's own flags and permission bits (O_... and 0666
// elsewhere; _O_... and _S_IREAD | _S_IWRITE on Windows). A file descriptor,
// or -1.
int path_file_open_fd(const char* path, int flags, int permissions);
// stat: what the path names, links followed. On Windows the type (a
// directory, a device, else a regular file), the size and the times are
// filled in. 0, or -1.
int path_file_stat(const char* path, PathStat* info);
// Whether the path is itself a symbolic link (on Windows, a reparse point),
// whether or not what it names exists.
bool path_file_is_link(const char* path);
// The names in the folder `path` (without "." and ".."), in the order the
// system gives them. False, with errno set, when the folder cannot be read.
bool path_file_list(const char* path, std::vector<std::string>* names);

// The value of the environment variable `name` in UTF-8 (a setting that
// names a file), or null when it is not set. On Windows it is read from the
// wide-character environment and kept; elsewhere it is getenv's own. Either
// way the text stays valid until the process has ended, in every exit
// handler too, whenever it was first read (the programs change no setting).
const char* path_file_env(const char* name);

// ---- the long form of a path ----

// Absolute paths of this many UTF-16 units or more take the long form: the
// old limit is 260 with the terminator, and 12 less for a folder made.
constexpr size_t path_file_short_limit = 248;

// The path to give Windows for `given`, whose absolute form (as the system
// makes it: backslashes, "." and ".." resolved) is `full`: `given` itself
// while `full` is short, or names a device ("\\.\...") or is already long
// ("\\?\..."); else the long form of `full`, "\\?\C:\..." for a drive path
// and "\\?\UNC\server\share\..." for a share ("\\server\share\...").
std::u16string path_file_system_form(const std::u16string& given, const std::u16string& full);

#ifdef _WIN32
// UTF-8 text (else, where it is not UTF-8, text in the narrow code page) as
// Windows' wide characters.
std::wstring path_file_wide_text(const std::string& text);
// Windows' wide characters as UTF-8.
std::string path_file_utf8(const wchar_t* text, size_t length);
// The path as the wide-character file calls take it: converted as
// path_file_wide_text, in its long form where it needs one.
std::wstring path_file_wide(const char* path);
// The system's text for an error code (GetLastError), without its line end
// and final stop, in UTF-8.
std::string path_file_error_text(unsigned long code);
// errno for an error code (GetLastError), as the C runtime gives it for the
// same error (EINVAL for one it has no number for).
int path_file_errno(unsigned long code);
// Whether the system takes the path for a device (NUL, CON, COM1; also
// nul.ppm or C:\dir\NUL where the system still reads them so): its absolute
// form is in the device namespace, "\\.\...". Such a path has no attributes
// to look at (path_file_stat fails for it) but opens as a file does.
bool path_file_is_device(const char* path);
#endif
