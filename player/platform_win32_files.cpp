// The player's file calls on Windows: the save folder, its files and
// renames, the fallback folders of the user's own (held open while in use,
// with their owner and access list checked), links and absolute paths. Every
// path is UTF-8 and reaches the system through its wide-character calls, so
// that a profile folder named outside the narrow code page works too, and in
// its long form where it is too long for the old 260-character limit
// (files/path_file.h).

#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/platform.h"
#include "player/platform_files_observer.h"
#include "player/platform_win32_text.h"

struct PlatDir {
  HANDLE handle;       // held open without delete sharing: the folder stays put
  std::string path;    // UTF-8
};

namespace {

// Links followed at most in a chain.
constexpr int link_chain_limit = 40;

// A path as the file calls take it (long form included); text that only
// names a path (plat_absolute_path) takes win32_wide.
std::wstring wide_from(const std::string& path) { return path_file_wide(path.c_str()); }
std::string utf8_from(const wchar_t* text, size_t length) { return win32_utf8(text, length); }
std::string utf8_from(const std::wstring& text) { return win32_utf8(text.data(), text.size()); }

// errno for a system error, so that callers tell a taken name (EEXIST)
// from the rest.
int errno_from(DWORD code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

const PlatFileInfo no_file{false, false, false, 0, 0, false};

// The reparse tag of what stands at `wide` itself (0: no reparse point).
DWORD reparse_tag(const std::wstring& wide) {
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileW(wide.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? found.dwReserved0 : 0;
}

// Whether what stands at `wide` is a link: a symbolic link or a junction.
// Other reparse points (the placeholders of files kept in the cloud, say)
// are the files or folders their attributes say.
bool is_link(const std::wstring& wide) {
  const DWORD tag = reparse_tag(wide);
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// What `data` says of a path; `link`: it is a link, neither a file nor a
// folder.
PlatFileInfo info_from(const WIN32_FILE_ATTRIBUTE_DATA& data, bool link = false) {
  PlatFileInfo info{true, false, false, 0, 0, link};
  info.directory = !link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.regular = !link && (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  info.size = info.regular ? (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
  info.modified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                       data.ftLastWriteTime.dwLowDateTime);
  return info;
}

// A stream over an open file handle; the handle is closed on failure.
std::FILE* stream_on(HANDLE h, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    CloseHandle(h);
    errno = EIO;
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, mode);
  if (f == nullptr) {
    const int err = errno;
    _close(fd);
    errno = err;
  }
  return f;
}

// The final path of an open handle, without the "\\?\" prefix.
std::string final_path(HANDLE h) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= buffer.size()) return "";
  std::wstring path(buffer.data(), n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  return utf8_from(path);
}

std::wstring in_folder(const PlatDir* dir, const char* name) { return wide_from(dir->path + "\\" + name); }

// ---- who may write in a folder ----

// The process's user and its default owner of new objects.
struct TokenSids {
  std::vector<uint8_t> user;
  std::vector<uint8_t> owner;
};

bool token_sids(TokenSids* sids) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool ok = true;
  for (TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token, which, buffer.data(), size, &size)) {
      ok = false;
      break;
    }
    PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    std::vector<uint8_t>& out = which == TokenUser ? sids->user : sids->owner;
    const DWORD length = GetLengthSid(sid);
    out.assign(static_cast<uint8_t*>(sid), static_cast<uint8_t*>(sid) + length);
  }
  CloseHandle(token);
  return ok;
}

// This user, the default owner of what it makes, the system and the
// administrators: those who may own and write in a folder of the user's own.
bool trusted(PSID sid, TokenSids* sids) {
  if (EqualSid(sid, sids->user.data()) || EqualSid(sid, sids->owner.data())) return true;
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Why the folder open as `h` (at `path`) is not for this user's files
// alone; "" when it is. `*unknown` tells that it could not be looked at
// (the reason is the system's error, not what the folder is).
std::string not_private(HANDLE h, const std::string& path, bool* unknown) {
  *unknown = false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    *unknown = true;
    return path + ": " + win32_error_text(GetLastError());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return path + " is a link, not a folder of this user's own";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return path + " is not a directory";
  TokenSids sids;
  if (!token_sids(&sids)) {
    *unknown = true;
    return path + ": this user's identity is unknown: " + win32_error_text(GetLastError());
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                    nullptr, &dacl, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    *unknown = true;
    return path + ": " + win32_error_text(got);
  }
  std::string why;
  constexpr ACCESS_MASK writes = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  if (owner == nullptr || !trusted(owner, &sids)) {
    why = path + " belongs to another user";
  } else if (dacl == nullptr) {
    why = path + " can be written by other users";  // no access list: open to everyone
  } else {
    for (DWORD i = 0; i < dacl->AceCount && why.empty(); ++i) {
      ACE_HEADER* header = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
      // Entries that only pass on to what is made inside do not apply here.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
      const ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      PSID sid = const_cast<DWORD*>(&ace->SidStart);
      if ((ace->Mask & writes) != 0 && !trusted(sid, &sids)) why = path + " can be written by other users";
    }
  }
  LocalFree(descriptor);
  return why;
}

// Whether what is open as `h` belongs to this user (or to the token's
// default owner of what it makes).
bool owned_by_this_user(HANDLE h) {
  TokenSids sids;
  if (!token_sids(&sids)) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  const bool own = owner != nullptr && (EqualSid(owner, sids.user.data()) || EqualSid(owner, sids.owner.data()));
  LocalFree(descriptor);
  return own;
}

// A stream for reading over the file open as `h`: only a regular file on a
// disk is taken. Null with the reason; the handle is closed then.
std::FILE* read_stream_on(HANDLE h, std::string* reason) {
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    *reason = win32_error_text(err);
    errno = errno_from(err);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const char* refusal = nullptr;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
    refusal = "is not a regular file";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refusal = "is a directory";
  }
  if (refusal != nullptr) {
    CloseHandle(h);
    *reason = refusal;
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* f = stream_on(h, _O_RDONLY | _O_BINARY, "rb");
  if (f == nullptr) *reason = std::strerror(errno);
  return f;
}

// Opens `wide` for reading as read_stream_on takes it (a directory is
// opened too, to be named as one); a link only when `follow`.
std::FILE* open_for_reading(const std::wstring& wide, bool follow, std::string* reason) {
  if (!follow && is_link(wide)) {
    *reason = "is a link";
    errno = EINVAL;
    return nullptr;
  }
  return read_stream_on(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                        reason);
}

// The layout of a symbolic link's or a junction's reparse data (as the
// system's driver headers give it).
struct LinkReparseData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};
constexpr DWORD link_flag_relative = 1;
constexpr DWORD reparse_buffer_size = 16 * 1024;

// What the link open as `h` (at `at`) points at; false when it is not a
// symbolic link or a junction (other reparse points are files of their
// own: the system's placeholders for files kept in the cloud, say).
bool link_text(HANDLE h, std::wstring* next, bool* relative) {
  std::vector<uint8_t> buffer(reparse_buffer_size);
  DWORD got = 0;
  if (!DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                       nullptr) ||
      got < sizeof(LinkReparseData))
    return false;
  LinkReparseData head;
  std::memcpy(&head, buffer.data(), sizeof head);
  size_t names = sizeof head;
  *relative = false;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    DWORD flags = 0;
    if (got < names + sizeof flags) return false;
    std::memcpy(&flags, buffer.data() + names, sizeof flags);
    names += sizeof flags;
    *relative = (flags & link_flag_relative) != 0;
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return false;
  }
  // The name as the user gave it, else the system's form of it.
  WORD offset = head.print_offset, length = head.print_length;
  if (length == 0) {
    offset = head.substitute_offset;
    length = head.substitute_length;
  }
  if (names + offset + length > got || length % sizeof(wchar_t) != 0) return false;
  next->assign(length / sizeof(wchar_t), L'\0');
  std::memcpy(next->data(), buffer.data() + names + offset, length);
  if (next->rfind(L"\\??\\", 0) == 0) next->erase(0, 4);
  return !next->empty();
}

}  // namespace

int plat_make_dir(const char* path) {
  const std::wstring wide = wide_from(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return 0;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return -1;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : -1;
}

bool plat_replace_file(const char* from, const char* to, std::string* reason) {
  if (MoveFileExW(wide_from(from).c_str(), wide_from(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  if (reason != nullptr) *reason = win32_error_text(GetLastError());
  return false;
}

bool plat_remove_file(const char* path, std::string* reason) {
  if (DeleteFileW(wide_from(path).c_str())) return true;
  if (reason != nullptr) *reason = win32_error_text(GetLastError());
  return false;
}

std::FILE* plat_create_new_file(const char* path) {
  const std::wstring wide = wide_from(path);
  const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    _close(fd);
    _wunlink(wide.c_str());
    errno = err;
  }
  return f;
}

bool plat_rename_new(const char* from, const char* to, std::string* reason) {
  if (MoveFileExW(wide_from(from).c_str(), wide_from(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD err = GetLastError();
  if (reason != nullptr) *reason = win32_error_text(err);
  errno = errno_from(err);
  return false;
}

bool plat_sync_dir(const char* path, std::string* reason) { return true; }

std::FILE* plat_open_read(const char* path, std::string* reason, bool follow) {
  return open_for_reading(wide_from(path), follow, reason);
}

PlatFileInfo plat_entry_info(const char* path) {
  // The attributes of the entry itself: a link is not followed.
  const std::wstring wide = wide_from(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return no_file;
  return info_from(data, (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link(wide));
}

PlatFileInfo plat_file_info(const char* path) {
  // Links are followed: the attributes of what the path finally names.
  const std::wstring wide = wide_from(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return no_file;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return no_file;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return no_file;
    data.dwFileAttributes = info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
    data.nFileSizeHigh = info.nFileSizeHigh;
    data.nFileSizeLow = info.nFileSizeLow;
    data.ftLastWriteTime = info.ftLastWriteTime;
  }
  return info_from(data);
}

uint64_t plat_stream_size(std::FILE* f) {
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFREG) == 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool plat_set_modified_time(const char* path, int64_t modified) {
  const HANDLE h = CreateFileW(wide_from(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(modified) & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(modified) >> 32);
  const BOOL ok = SetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
  return ok != 0;
}

bool plat_sync_file(std::FILE* f) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h)) {
    errno = EIO;
    return false;
  }
  return true;
}

bool plat_list_dir(const char* path, std::vector<std::string>* names) { return path_file_list(path, names); }

std::string plat_absolute_path(const char* path) {
  std::wstring wide = win32_wide(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  const bool absolute = (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') || wide.rfind(L"\\\\", 0) == 0;
  if (!absolute) {
    // The working folder as the file system names it (its own letter case,
    // links resolved), so that one folder always gives the same path.
    const HANDLE h = CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      const std::string cwd = final_path(h);
      CloseHandle(h);
      if (!cwd.empty()) return cwd + (cwd.back() == '\\' ? "" : "\\") + utf8_from(wide);
    }
  }
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return "";
  std::vector<wchar_t> buffer(n + 1);
  const DWORD got = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (got == 0 || got >= buffer.size()) return "";
  return utf8_from(buffer.data(), got);
}

bool plat_link_target(const char* path, std::string* target, std::string* refusal) {
  target->clear();
  if (refusal != nullptr) refusal->clear();
  std::wstring at = wide_from(path);
  for (int i = 0; i <= link_chain_limit; ++i) {
    const DWORD attributes = GetFileAttributesW(at.c_str());
    const bool is_link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (is_link)
      h = CreateFileW(at.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    std::wstring next;
    bool relative = false;
    const bool followable = h != INVALID_HANDLE_VALUE && link_text(h, &next, &relative);
    if (!followable) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      if (i == 0) return false;
      *target = utf8_from(at);
      return true;
    }
    // A link of another user's is not followed: nothing it leads to is
    // looked at.
    const bool own = owned_by_this_user(h);
    CloseHandle(h);
    if (!own) {
      if (refusal != nullptr) *refusal = utf8_from(at) + " belongs to another user";
      return false;
    }
    if (i == link_chain_limit) break;
    if (relative) {
      const size_t slash = at.find_last_of(L"\\/");
      at = (slash == std::wstring::npos ? std::wstring() : at.substr(0, slash + 1)) + next;
    } else {
      at = next;
    }
  }
  if (refusal != nullptr) *refusal = "the chain of links does not end";
  return false;
}

// ---- the fallback folders ----

namespace {

// The value of an environment variable ("" when unset or empty).
std::string environment_value(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return "";
  std::vector<wchar_t> buffer(n);
  const DWORD got = GetEnvironmentVariableW(name, buffer.data(), n);
  return got > 0 && got < n ? utf8_from(buffer.data(), got) : std::string();
}

std::string without_trailing_separator(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace

std::vector<std::string> plat_fallback_dirs() {
  std::vector<std::string> dirs;
  const std::string data = environment_value(L"LOCALAPPDATA");
  if (!data.empty()) dirs.push_back(without_trailing_separator(data) + "\\TornikRecomp");
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) dirs.push_back(without_trailing_separator(utf8_from(temp, n)) + "\\TornikRecomp");
  return dirs;
}

PlatDir* plat_private_dir_open(const char* path, bool create, std::string* reason, PlatDirFailure* failure) {
  const std::string p = path;
  const std::wstring wide = wide_from(p);
  PlatDirFailure unused = PlatDirFailure::failed;
  if (failure == nullptr) failure = &unused;
  *failure = PlatDirFailure::failed;
  // A test's observer may fail the opening ("open_dir") as the system would.
  const int injected = plat_files_observed("open_dir", p);
  if (injected != 0) {
    if (injected == ENOENT) *failure = PlatDirFailure::missing;
    *reason = p + ": " + std::strerror(injected);
    return nullptr;
  }
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    const bool absent = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    if (!absent || !create) {
      if (absent) *failure = PlatDirFailure::missing;
      *reason = p + ": " + win32_error_text(err);
      return nullptr;
    }
    // The missing parents first (a drive's own "C:" is simply refused).
    for (size_t at = wide.find_first_of(L"\\/", 1); at != std::wstring::npos; at = wide.find_first_of(L"\\/", at + 1))
      CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      *reason = "cannot make the folder " + p + ": " + win32_error_text(GetLastError());
      return nullptr;
    }
  }
  // Held open without delete sharing, the folder cannot be renamed, moved or
  // replaced until it is closed; a link is opened as itself, not followed.
  const HANDLE h = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *reason = p + ": " + win32_error_text(GetLastError());
    return nullptr;
  }
  bool unknown = false;
  *reason = not_private(h, p, &unknown);
  if (!reason->empty()) {
    if (!unknown) *failure = PlatDirFailure::not_private;
    CloseHandle(h);
    return nullptr;
  }
  return new PlatDir{h, p};
}

void plat_dir_close(PlatDir* dir) {
  if (dir == nullptr) return;
  CloseHandle(dir->handle);
  delete dir;
}

std::FILE* plat_dir_create_new_file(PlatDir* dir, const char* name) {
  // A new file takes the folder's access list: this user's alone.
  const HANDLE h = CreateFileW(in_folder(dir, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_from(GetLastError());
    return nullptr;
  }
  std::FILE* f = stream_on(h, _O_WRONLY | _O_BINARY, "wb");
  if (f == nullptr) {
    const int err = errno;
    DeleteFileW(in_folder(dir, name).c_str());
    errno = err;
  }
  return f;
}

std::FILE* plat_dir_open_read(PlatDir* dir, const char* name, std::string* reason) {
  return open_for_reading(in_folder(dir, name), false, reason);
}

PlatFileInfo plat_dir_file_info(PlatDir* dir, const char* name) {
  // The entry itself: a link is reported as one, not followed.
  const std::wstring wide = in_folder(dir, name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return no_file;
  return info_from(data, (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link(wide));
}

bool plat_dir_replace_file(PlatDir* dir, const char* from, const char* to, std::string* reason) {
  if (MoveFileExW(in_folder(dir, from).c_str(), in_folder(dir, to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  if (reason != nullptr) *reason = win32_error_text(GetLastError());
  return false;
}

bool plat_dir_remove_file(PlatDir* dir, const char* name, std::string* reason) {
  if (DeleteFileW(in_folder(dir, name).c_str())) return true;
  if (reason != nullptr) *reason = win32_error_text(GetLastError());
  return false;
}

bool plat_dir_rename_new(PlatDir* dir, const char* from, const char* to, std::string* reason) {
  if (MoveFileExW(in_folder(dir, from).c_str(), in_folder(dir, to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD err = GetLastError();
  if (reason != nullptr) *reason = win32_error_text(err);
  errno = errno_from(err);
  return false;
}

bool plat_dir_sync(PlatDir* dir, std::string* reason) { return true; }

bool plat_dir_list(PlatDir* dir, std::vector<std::string>* names) { return plat_list_dir(dir->path.c_str(), names); }
