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

// Windows come and go while a test looks (a box that is taken down): an
// error about a window that is gone is no reason to end the test program,
// as Xlib's default handler would.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Display* open_display(const std::string& display) {
  XSetErrorHandler(ignore_x_error);
  return XOpenDisplay(display.c_str());
}

std::vector<Window> titled(Display* d, const std::string& title) {
  std::vector<Window> out;
  find_titled(d, DefaultRootWindow(d), title, &out);
  return out;
}

}  // namespace

bool x11_windows_available() { return true; }

bool x11_window_shown(const std::string& display, const std::string& title) {
  Display* d = open_display(display);
  if (d == nullptr) return false;
  const bool shown = !titled(d, title).empty();
  XCloseDisplay(d);
  return shown;
}

bool x11_close_window(const std::string& display, const std::string& title) {
  Display* d = open_display(display);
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

std::vector<X11Geometry> x11_window_geometries(const std::string& display, const std::string& title) {
  std::vector<X11Geometry> out;
  Display* d = open_display(display);
  if (d == nullptr) return out;
  for (Window w : titled(d, title)) {
    X11Geometry g;
    XWindowAttributes a{};
    Window child = 0;
    if (XGetWindowAttributes(d, w, &a) == 0 ||
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child) == 0)
      continue;  // gone meanwhile
    g.width = a.width;
    g.height = a.height;
    g.screen_width = DisplayWidth(d, DefaultScreen(d));
    g.screen_height = DisplayHeight(d, DefaultScreen(d));
    out.push_back(g);
  }
  XCloseDisplay(d);
  return out;
}

#else

bool x11_windows_available() { return false; }
std::vector<X11Geometry> x11_window_geometries(const std::string&, const std::string&) { return {}; }
bool x11_window_shown(const std::string&, const std::string&) { return false; }
bool x11_close_window(const std::string&, const std::string&) { return false; }

#endif
