// The SDL layer's message boxes, each shown by a process of its own.
//
// The player starts the box process as /proc/self/exe named
// "TornikRecomp-box", in a process group of its own, and with
// PR_SET_PDEATHSIG so that the system kills it whenever the player ends, by
// kill -9 too. It reports on descriptor 3, a pipe to the player. Its standard
// input, a socket, holds a key of 32 random hexadecimal digits, the kind of
// box ('w' warning, 'e' error), the text and each notice after a zero byte,
// all put there before the box process starts; the variable
// TORNIK_BOX_PROCESS carries the same key. A program only acts as a box
// process when all of this holds: a TORNIK_BOX_PROCESS that a user's
// environment carries (with whatever descriptors a build tool hands on)
// never turns the player into one; the variable is then ignored with a line
// on standard error.
//
// The box process is single-threaded. A box with notices is fitted to the
// screen first: SDL's video is started to ask for the screen's usable height
// (SDL_GetDisplayUsableBounds) and shut down again, and the text's lines are
// measured in the font SDL's X11 box draws with. Then it forks a watcher,
// which asks the X server for the windows made from then on and reports
// "up" once one of them titled "TornikRecomp" is mapped; then it calls
// SDL_ShowSimpleMessageBox, which forks the child that draws SDL's X11 box,
// and reports "closed", or "failed <SDL's reason>". A fork handler gives the
// watcher and SDL's child PR_SET_PDEATHSIG as well, so each of them dies
// with the box process.
//
// The player waits for "up" at most sdl_box_up_limit_seconds and then until
// the box is closed; it takes the whole process group down when it is done
// with the box, when the box does not come up, and on a stop request.

#include "player/platform_sdl_box.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "player/box_text.h"
#include "player/platform.h"

extern char** environ;

namespace {

const char* const box_variable = "TORNIK_BOX_PROCESS";
const char* const box_caption = "TornikRecomp";
// The name (argv[0]) the box process is started under.
const char* const box_program_name = "TornikRecomp-box";
// The descriptor the box process reports on.
constexpr int box_report_fd = 3;
// Hexadecimal digits of the key a box process finds in its variable and at
// the head of its standard input.
constexpr size_t box_key_digits = 32;
// Bytes of notices handed to a box process at most, well within what the
// channel's buffer takes.
constexpr size_t box_notice_bytes = 65536;

void report(int fd, const std::string& line) {
  // A line this short reaches a pipe whole; a pipe nobody reads any more
  // only means that the player is gone.
  const std::string text = line + "\n";
  const ssize_t written = write(fd, text.data(), text.size());
  (void)written;
}

// ---- the key ----

// A fresh key: box_key_digits random hexadecimal digits. False when the
// system gives no random bytes.
bool make_box_key(std::string* key) {
  uint8_t bytes[box_key_digits / 2];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  key->clear();
  for (const uint8_t b : bytes) {
    key->push_back(digits[b >> 4]);
    key->push_back(digits[b & 15]);
  }
  return true;
}

bool is_box_key(const char* value) {
  if (std::strlen(value) != box_key_digits) return false;
  for (const char* c = value; *c != '\0'; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  return true;
}

// Whether this process is a box process that the player started: it runs
// under the box process's name, with a key in its variable, reports on a
// pipe and reads a socket that begins with the same key. The player puts
// the key there before the box process starts, so nothing here waits; the
// key is taken off standard input.
bool started_as_box_process(const char* key) {
  if (std::strcmp(program_invocation_name, box_program_name) != 0 || !is_box_key(key)) return false;
  struct stat st;
  if (fstat(box_report_fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  if (fstat(0, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  char head[box_key_digits];
  const ssize_t n = recv(0, head, sizeof head, MSG_DONTWAIT);
  return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, key, sizeof head) == 0;
}

// ---- the box process ----

pid_t box_process_id = 0;

// Runs in each child the box process forks (the watcher, SDL's box): the
// child dies with the box process, or at once when that is already gone.
void die_with_box_process() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != box_process_id) _exit(1);
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool titled_as_box(Display* d, Window w) {
  XTextProperty name{};
  if (XGetWMName(d, w, &name) == 0 || name.value == nullptr) return false;
  const bool same = name.nitems == std::strlen(box_caption) && std::memcmp(name.value, box_caption, name.nitems) == 0;
  XFree(name.value);
  return same;
}

bool holds(const std::vector<Window>& windows, Window w) {
  return std::find(windows.begin(), windows.end(), w) != windows.end();
}

// The watcher: reports "up" once a top-level window titled as the box and
// made after the watch began is mapped. Only windows made after it count, so
// that the player's own window, or another box already on the screen, is not
// taken for this one.
[[noreturn]] void watch_for_box(int ready_fd, int report_fd) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) _exit(0);  // SDL will find no display either, and say so
  XSetErrorHandler(ignore_x_error);  // a window may go while it is looked at
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  const char ready = 'r';
  if (write(ready_fd, &ready, 1) < 0) _exit(0);
  close(ready_fd);
  std::vector<Window> made;
  std::vector<Window> mapped;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    Window w = 0;
    if (e.type == CreateNotify && e.xcreatewindow.parent == root && !e.xcreatewindow.override_redirect) {
      w = e.xcreatewindow.window;
      made.push_back(w);
      // The window's own events still come once a window manager has put it
      // into a frame of its own; the name may also be set after the mapping.
      XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask);
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state == IsUnmapped) continue;
      mapped.push_back(w);  // mapped before its own events were asked for
    } else if (e.type == MapNotify && holds(made, e.xmap.window)) {
      w = e.xmap.window;
      mapped.push_back(w);
    } else if (e.type == PropertyNotify && holds(mapped, e.xproperty.window)) {
      w = e.xproperty.window;
    } else {
      continue;
    }
    if (titled_as_box(d, w)) {
      report(report_fd, "up");
      _exit(0);
    }
  }
}

// ---- fitting a box to the screen ----

// SDL 2's X11 box draws its text in the X server's 12-point core font, each
// line as high as the text's tallest line and 2 pixels more; its margins and
// button take less than six such lines (82 pixels with lines of 15, 94 with
// lines of 17).
const char* const sdl_box_font = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
constexpr int sdl_box_line_spacing = 2;
constexpr int sdl_box_frame_lines = 6;
// Room for the title bar and the borders a window manager adds to the box.
constexpr int sdl_box_window_frame = 48;
// A line's height where that font cannot be measured (on Wayland SDL has
// zenity show the box, in the desktop's font).
constexpr int sdl_box_line_fallback = 20;
// The usable height taken where the screen cannot be asked: the smallest
// screen the player's window fits on.
constexpr int sdl_box_screen_fallback = 768;

// The screen's height less its panels, as SDL finds it.
int usable_height() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdl_box_screen_fallback;
  SDL_Rect usable{};
  const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0;
  SDL_Quit();
  return known ? usable.h : sdl_box_screen_fallback;
}

// The height of a line of `wrapped` in SDL's X11 box: its tallest line in
// the box's font (in the user's locale, as the box takes it), with the
// spacing; the fallback where there is no X display or no such font.
int line_height(const std::string& wrapped) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return sdl_box_line_fallback;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return sdl_box_line_fallback;
  const char* current = std::setlocale(LC_ALL, nullptr);
  const std::string locale = current != nullptr ? current : "C";
  std::setlocale(LC_ALL, "");
  char** missing = nullptr;
  int missing_count = 0;
  char* default_text = nullptr;
  XFontSet fonts = XCreateFontSet(d, sdl_box_font, &missing, &missing_count, &default_text);
  if (missing != nullptr) XFreeStringList(missing);
  int tallest = 0;
  if (fonts != nullptr) {
    size_t start = 0;
    for (;;) {
      const size_t end = wrapped.find('\n', start);
      const std::string line = wrapped.substr(start, end == std::string::npos ? std::string::npos : end - start);
      XRectangle ink{}, logical{};
      Xutf8TextExtents(fonts, line.data(), static_cast<int>(line.size()), &ink, &logical);
      tallest = std::max<int>(tallest, logical.height);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    XFreeFontSet(d, fonts);
  }
  std::setlocale(LC_ALL, locale.c_str());
  XCloseDisplay(d);
  return tallest > 0 ? tallest + sdl_box_line_spacing : sdl_box_line_fallback;
}

// The box's text: `text` wrapped, then as many notices as the screen holds.
std::string fitted_text(const std::string& text, const std::vector<std::string>& notices) {
  if (notices.empty()) return box_text_wrap(text);
  const std::string whole = box_text_fit(text, notices, std::numeric_limits<size_t>::max());
  const int lines = (usable_height() - sdl_box_window_frame) / line_height(whole) - sdl_box_frame_lines;
  return box_text_fit(text, notices, static_cast<size_t>(std::max(lines, 0)));
}

// ---- the box process, continued ----

std::string read_all(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.append(buffer, static_cast<size_t>(n));
  }
}

[[noreturn]] void run_box_process(int report_fd) {
  box_process_id = getpid();
  pthread_atfork(nullptr, nullptr, die_with_box_process);
  const std::string input = read_all(0);
  const bool warning = !input.empty() && input[0] == 'w';
  // The text, then each notice after a zero byte.
  std::vector<std::string> parts;
  for (size_t start = input.empty() ? 0 : 1;;) {
    const size_t end = input.find('\0', start);
    parts.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::string text = fitted_text(parts[0], std::vector<std::string>(parts.begin() + 1, parts.end()));

  pid_t watcher = -1;
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && display[0] != '\0') {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || (watcher = fork()) < 0) {
      report(report_fd, std::string("failed no watch on the box could be started: ") + std::strerror(errno));
      _exit(0);
    }
    if (watcher == 0) {
      close(ready[0]);
      watch_for_box(ready[1], report_fd);
    }
    close(ready[1]);
    // Until the watch holds (or the watcher gave up): a box made before
    // would not be seen.
    char c;
    while (read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
  } else {
    // Only a Wayland display: SDL shows the box with zenity, a program of
    // its own that no watch here can see. It counts as up from now on.
    report(report_fd, "up");
  }

  const Uint32 kind = warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_ERROR;
  if (SDL_ShowSimpleMessageBox(kind, box_caption, text.c_str(), nullptr) == 0)
    report(report_fd, "closed");
  else
    report(report_fd, std::string("failed ") + SDL_GetError());
  if (watcher > 0) {
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
  }
  // Nothing of the player's to end: no destructors, no leak report.
  _exit(0);
}

// ---- the player's side ----

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Ends the box process with everything it started (its process group) and
// collects it.
void end_box_process(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // in case it had not yet made its group
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Starts the box process with `key` in its variable, reading `text_fd` and
// reporting on `report_fd`: its pid, or -1.
pid_t start_box_process(int text_fd, int report_fd, const std::string& key) {
  // Everything the child needs is made before the fork: the child of a
  // process with threads may only make system calls until the exec.
  const size_t name_length = std::strlen(box_variable);
  const std::string variable = std::string(box_variable) + "=" + key;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, box_variable, name_length) != 0 || (*e)[name_length] != '=') env.push_back(*e);
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  std::string name = box_program_name;
  char* argv[] = {name.data(), nullptr};
  static const char exec_failed[] = "failed the program could not be started again to show it\n";
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // dup2 leaves the copies open across the exec; every other descriptor of
  // the player is closed.
  if (dup2(text_fd, 0) < 0 || dup2(report_fd, box_report_fd) < 0) _exit(127);
  close_range(box_report_fd + 1, ~0U, 0);
  execve("/proc/self/exe", argv, env.data());
  const ssize_t written = write(box_report_fd, exec_failed, sizeof exec_failed - 1);
  (void)written;
  _exit(127);
}

std::string system_reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

void plat_serve_box_process() {
  const char* value = std::getenv(box_variable);
  if (value == nullptr) return;
  const std::string key = value;
  // Handed on to nothing the program starts (its own box processes get a
  // key of their own).
  unsetenv(box_variable);
  if (started_as_box_process(key.c_str())) run_box_process(box_report_fd);
  std::fprintf(stderr,
               "[player] ignoring %s=%s: only a message-box process that the player starts itself takes it; the "
               "program runs as usual\n",
               box_variable, key.c_str());
}

bool sdl_box_show(const std::string& text, const std::vector<std::string>& notices, bool warning,
                  const std::atomic<bool>& stop, std::string* reason) {
  std::string key;
  if (!make_box_key(&key)) {
    *reason = system_reason("no random key for a box process");
    return false;
  }
  int text_channel[2];
  int reports[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, text_channel) != 0) {
    *reason = system_reason("no channel to a box process");
    return false;
  }
  // The key and the text go into the channel's buffer before the box process
  // starts (a message is a few KiB at most): handing them over never waits,
  // and the box process finds its key there at once. The player's end is
  // closed now, so the box process reads the text up to the channel's end.
  // Notices past the first box_notice_bytes go as empty ones: far more come
  // before them than a screen holds, and only their number is shown.
  std::string input = key + (warning ? "w" : "e") + text;
  size_t notice_bytes = 0;
  for (const std::string& notice : notices) {
    notice_bytes += notice.size();
    input.push_back('\0');
    if (notice_bytes <= box_notice_bytes) input += notice;
  }
  const ssize_t sent = send(text_channel[0], input.data(), input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(text_channel[0]);
  if (sent != static_cast<ssize_t>(input.size())) {
    close(text_channel[1]);
    *reason = "the text could not be handed to a box process";
    return false;
  }
  if (pipe2(reports, O_CLOEXEC) != 0) {
    *reason = system_reason("no channel from a box process");
    close(text_channel[1]);
    return false;
  }
  const pid_t pid = start_box_process(text_channel[1], reports[1], key);
  const int start_error = errno;
  close(text_channel[1]);
  close(reports[1]);
  if (pid < 0) {
    close(reports[0]);
    errno = start_error;
    *reason = system_reason("no box process");
    return false;
  }
  setpgid(pid, pid);  // also here, so that the group is there whichever of the two runs first

  const int64_t give_up = now_ms() + int64_t{sdl_box_up_limit_seconds} * 1000;
  bool up = false;
  bool shown = false;
  std::string lines;
  for (;;) {
    // A stop request is looked at every 100 ms: the signal may have gone to
    // another thread, which leaves this one's poll uninterrupted.
    if (stop.load()) {
      shown = true;
      break;
    }
    int64_t wait = 100;
    if (!up) {
      const int64_t left = give_up - now_ms();
      if (left <= 0) {
        *reason = "it did not come up within " + std::to_string(sdl_box_up_limit_seconds) + " seconds";
        break;
      }
      wait = std::min<int64_t>(wait, left);
    }
    pollfd p{reports[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) {
      *reason = system_reason("the box process could not be waited for");
      break;
    }
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = read(reports[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      shown = up;
      if (!up) *reason = "the box process ended without showing it";
      break;
    }
    lines.append(buffer, static_cast<size_t>(n));
    bool done = false;
    for (size_t end = lines.find('\n'); end != std::string::npos && !done; end = lines.find('\n')) {
      const std::string line = lines.substr(0, end);
      lines.erase(0, end + 1);
      if (line == "up") {
        up = true;
      } else if (line == "closed") {
        shown = true;
        done = true;
      } else if (line.rfind("failed ", 0) == 0) {
        *reason = line.substr(7);
        done = true;
      }
    }
    if (done) break;
  }
  end_box_process(pid);
  close(reports[0]);
  return shown;
}
