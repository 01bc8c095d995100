// The X windows of a test's display, through the X client library.

#include "x11_windows.h"

#ifdef TORNIK_TEST_X11

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace {

// The window's WM_NAME as bytes (whatever its encoding: an ASCII title is
// the same in each).
std::string window_name(Display* d, Window w) {
  XTextProperty prop{};
  if (XGetWMName(d, w, &prop) == 0 || prop.value == nullptr) return "";
  const std::string name(reinterpret_cast<const char*>(prop.value), prop.nitems);
  XFree(prop.value);
  return name;
}

// Every window under `w` (itself included) titled `title`.
void find_titled(Display* d, Window w, const std::string& title, std::vector<Window>* out) {
  if (window_name(d, w) == title) out->push_back(w);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return;
  for (unsigned i = 0; i < count; ++i) find_titled(d, children[i], title, out);
  if (children != nullptr) XFree(children);
}

std::vector<Window> titled(Display* d, const std::string& title) {
  std::vector<Window> out;
  find_titled(d, DefaultRootWindow(d), title, &out);
  return out;
}

}  // namespace

bool x11_windows_available() { return true; }

bool x11_window_shown(const std::string& display, const std::string& title) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const bool shown = !titled(d, title).empty();
  XCloseDisplay(d);
  return shown;
}

bool x11_close_window(const std::string& display, const std::string& title) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const std::vector<Window> windows = titled(d, title);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  for (Window w : windows) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(delete_window);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
  }
  XFlush(d);
  XCloseDisplay(d);
  return !windows.empty();
}

#else

bool x11_windows_available() { return false; }
bool x11_window_shown(const std::string&, const std::string&) { return false; }
bool x11_close_window(const std::string&, const std::string&) { return false; }

#endif
