#pragma once
// Looking at the windows of an X display from a test: whether a window of a
// given title is there, and asking it to close as a window manager would.

#include <string>

// Whether the tests were built with the X client library (X11 present).
bool x11_windows_available();
// Whether a window titled `title` is on `display` (":N") now.
bool x11_window_shown(const std::string& display, const std::string& title);
// Sends every window titled `title` the window manager's request to close
// (WM_DELETE_WINDOW). False when there was none.
bool x11_close_window(const std::string& display, const std::string& title);
