#pragma once
// Looking at the windows of an X display from a test: whether a window of a
// given title is there, where it is, and asking it to close as a window
// manager would.

#include <string>
#include <vector>

// Whether the tests were built with the X client library (X11 present).
bool x11_windows_available();
// Whether a window titled `title` is on `display` (":N") now.
bool x11_window_shown(const std::string& display, const std::string& title);
// Sends every window titled `title` the window manager's request to close
// (WM_DELETE_WINDOW). False when there was none.
bool x11_close_window(const std::string& display, const std::string& title);

// Where a window lies on the screen, and the screen's size (pixels).
struct X11Geometry {
  int x = 0, y = 0;  // its top left corner, from the screen's
  int width = 0, height = 0;
  int screen_width = 0, screen_height = 0;
};
// The geometry of every window titled `title` on `display`.
std::vector<X11Geometry> x11_window_geometries(const std::string& display, const std::string& title);
