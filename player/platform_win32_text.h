#pragma once
// Text between the program, which keeps paths and messages as UTF-8, and
// Windows' wide-character calls.

#include <cstddef>
#include <string>

// UTF-8 to UTF-16; text that is not UTF-8 is read in the narrow code page
// (a path typed on a command line may be).
std::wstring win32_wide(const std::string& text);
// UTF-16 to UTF-8.
std::string win32_utf8(const wchar_t* text, size_t length);
