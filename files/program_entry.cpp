// The start of each program: the arguments in UTF-8, and on Windows a
// console that shows UTF-8.
#include "files/program_entry.h"

#include <list>
#include <mutex>

#include "files/utf16.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#endif

char** program_entry_keep_args(const std::vector<std::u16string>& args) {
  // Kept for the whole run, as main's own arguments are: made once and never
  // destroyed, so that an exit handler registered before the first call may
  // still read them.
  static std::mutex& guard = *new std::mutex;
  static std::list<std::vector<std::string>>& texts = *new std::list<std::vector<std::string>>;
  static std::list<std::vector<char*>>& vectors = *new std::list<std::vector<char*>>;
  const std::lock_guard<std::mutex> hold(guard);
  std::vector<std::string>& text = texts.emplace_back();
  for (const std::u16string& arg : args) text.push_back(utf16_to_utf8(arg.data(), arg.size()));
  std::vector<char*>& pointers = vectors.emplace_back();
  for (std::string& t : text) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers.data();
}

#ifdef _WIN32

namespace {

UINT console_page_before = 0;  // 0: the console's page was not changed

void put_console_page_back() {
  if (console_page_before != 0) SetConsoleOutputCP(console_page_before);
}

// Ctrl+C and the like end the program without its exit handlers.
BOOL WINAPI put_back_on_control(DWORD) {
  put_console_page_back();
  return FALSE;  // the next handler (or the system's) acts on the event
}

bool is_console(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void program_entry_start(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::u16string> args;
    for (int i = 0; i < count; ++i) {
      const std::wstring arg = wide[i];
      args.emplace_back(arg.begin(), arg.end());
    }
    LocalFree(wide);
    *argc = count;
    *argv = program_entry_keep_args(args);
  }
  if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) {
    const UINT page = GetConsoleOutputCP();
    if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      console_page_before = page;
      std::atexit(put_console_page_back);
      SetConsoleCtrlHandler(put_back_on_control, TRUE);
    }
  }
}

#else

void program_entry_start(int*, char***) {}

#endif
