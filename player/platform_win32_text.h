#pragma once
// Text between the program, which keeps paths and messages as UTF-8, and
// Windows' wide-character calls: the one conversion of files/path_file.h,
// which every file call by path uses too.

#include <cstddef>
#include <string>

#include "files/path_file.h"

// UTF-8 to UTF-16; text that is not UTF-8 is read in the narrow code page.
// For text: a path given to a file call takes path_file_wide, which adds
// the long form where the path needs it.
inline std::wstring win32_wide(const std::string& text) { return path_file_wide_text(text); }
// UTF-16 to UTF-8.
inline std::string win32_utf8(const wchar_t* text, size_t length) { return path_file_utf8(text, length); }
// The system's text for an error code (GetLastError), without its line
// end and final stop.
inline std::string win32_error_text(unsigned long code) { return path_file_error_text(code); }
