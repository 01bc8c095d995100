// The player's platform layer on Windows: a user32 window painted with
// StretchDIBits, GetAsyncKeyState, the open-file common dialog, message boxes
// of the player's own (platform_win32_box.cpp), wave-out
// audio polled through its done marks (no callback) and held until a reserve
// of blocks is queued, waitable timers with a
// 1 ms timer resolution and the performance counter; the file calls are in
// platform_win32_files.cpp. A console control handler turns Ctrl+C and the
// closing of the console into a stop request.

#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "player/box_text.h"
#include "player/platform.h"
#include "player/platform_win32_box.h"
#include "player/platform_win32_text.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

const char* const window_class_name = "TornikRecompWindow";
const char* const caption = "TornikRecomp";

constexpr int picture_width = 256;
constexpr int picture_height = 224;

// ---- stop requests ----

std::atomic<bool> stop_requested{false};

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI on_console_control(DWORD type) {
  stop_requested.store(true);
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;  // the frame loop ends and the program exits normally
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this returns (or after its own
      // time-out), so hold it here: the main thread leaves its loop, writes
      // the save RAM and ends the process itself, which ends this thread too.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- window ----

struct Window {
  HWND hwnd;
  bool running;
  const uint32_t* pixels;
  BITMAPINFO bitmap;
};
Window win;

bool message_boxes_allowed = true;

// ---- sound ----

struct Audio {
  HWAVEOUT device;  // null: none
  bool started;     // playing (not gathering the reserve)
  int gathered;     // blocks queued while gathering
  WAVEHDR headers[plat_audio_block_count];
  int16_t blocks[plat_audio_block_count][plat_audio_block_frames * 2];
};
Audio audio;

// ---- time ----

HANDLE pacing_timer = nullptr;
bool resolution_obtained = false;

}  // namespace

LRESULT CALLBACK player_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      win.running = false;
      win.hwnd = nullptr;
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchDIBits(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, 0, picture_width,
                    picture_height, win.pixels, &win.bitmap, DIB_RGB_COLORS, SRCCOPY);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) {
        DestroyWindow(hwnd);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// ---- start-up and messages ----

bool plat_pick_image(std::string* path) {
  // Room for long paths; the dialog fails rather than cut one. The wide
  // dialog gives the whole name, also one outside the narrow code page.
  std::vector<wchar_t> buffer(32768, L'\0');
  OPENFILENAMEW ofn;
  ZeroMemory(&ofn, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = L"SNES ROM (*.sfc;*.smc)\0*.sfc;*.smc\0All files\0*.*\0\0";
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrTitle = L"Select Voror Tornik (USA)";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  // The dialog may change the working directory, under which the saves
  // directory lives; it is put back afterwards.
  std::vector<wchar_t> cwd(GetCurrentDirectoryW(0, nullptr) + 1, L'\0');
  const bool have_cwd = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()) != 0;
  const BOOL picked = GetOpenFileNameW(&ofn);
  if (have_cwd) SetCurrentDirectoryW(cwd.data());
  if (!picked) return false;
  *path = win32_utf8(buffer.data(), wcslen(buffer.data()));
  return true;
}

// A box here is MessageBoxA in the program's own process, which cannot
// outlive it: there is no box process to serve.
void plat_serve_box_process() {}

void plat_allow_message_boxes(bool allowed) { message_boxes_allowed = allowed; }

void plat_message_box(const char* text, bool warning, const std::vector<std::string>& notices) {
  // After a console close or logoff no one may be there to close a box.
  if (!message_boxes_allowed || stop_requested.load()) return;
  // The window is still open only when the frame loop ended by the run's
  // time limit: it is closed first, as Escape closes it, and its messages
  // (the quit message among them, which would end the box at once) are
  // handled, so that the box stands alone as after any other end of a run,
  // rather than over a window that no loop serves any more.
  if (win.hwnd != nullptr) {
    DestroyWindow(win.hwnd);
    plat_pump_messages();
  }
  // Notices are cut to what the work area holds (the same lines for
  // MessageBox, which lays out by the same font).
  const std::string wrapped =
      notices.empty() ? box_text_wrap(text) : box_text_fit(text, notices, win32_box_text_lines(win.hwnd));
  // The box of the player's own shows every line whole; MessageBox, should
  // that box not be made, still shows the message.
  if (!win32_box_show(win.hwnd, caption, wrapped, warning))
    MessageBoxW(win.hwnd, win32_wide(wrapped).c_str(), win32_wide(caption).c_str(),
                MB_OK | (warning ? MB_ICONWARNING : MB_ICONERROR));
}

void plat_install_stop_handlers() { SetConsoleCtrlHandler(on_console_control, TRUE); }

// ---- window ----

bool plat_window_open(const uint32_t* pixels, int width, int height) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc;
  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = player_window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = nullptr;
  wc.lpszClassName = window_class_name;
  // A class left registered by an earlier window of this process serves.
  const bool registered = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  const DWORD register_error = registered ? 0 : GetLastError();

  win.pixels = pixels;
  ZeroMemory(&win.bitmap, sizeof win.bitmap);
  win.bitmap.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  win.bitmap.bmiHeader.biWidth = picture_width;
  win.bitmap.bmiHeader.biHeight = -picture_height;  // rows top-down
  win.bitmap.bmiHeader.biPlanes = 1;
  win.bitmap.bmiHeader.biBitCount = 32;
  win.bitmap.bmiHeader.biCompression = BI_RGB;

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
  RECT r = {0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  win.hwnd = CreateWindowExA(0, window_class_name, caption, style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (win.hwnd == nullptr) {
    // Said here, with the system's reason, as the Linux layer names SDL's.
    const DWORD error = registered ? GetLastError() : register_error;
    const std::string reason = error != 0 ? win32_error_text(error) : "the system gave no reason";
    std::fprintf(stderr, "No window: TornikRecomp could not %s (Windows: %s)\n",
                 registered ? "open its window" : "register its window class", reason.c_str());
    return false;
  }
  win.running = true;
  ShowWindow(win.hwnd, SW_SHOW);
  return true;
}

bool plat_pump_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (stop_requested.load() && win.hwnd != nullptr) DestroyWindow(win.hwnd);
  return win.running;
}

void plat_present() {
  if (win.hwnd == nullptr) return;
  InvalidateRect(win.hwnd, nullptr, FALSE);
  UpdateWindow(win.hwnd);
}

void plat_set_title(const char* title) {
  if (win.hwnd != nullptr) SetWindowTextA(win.hwnd, title);
}

void plat_window_close() {
  if (win.hwnd != nullptr) DestroyWindow(win.hwnd);
}

// ---- keyboard ----

void plat_read_keys(bool pressed[player_key_count]) {
  static const int keys[player_key_count] = {
      'Z', 'X', VK_RSHIFT, VK_RETURN, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'S', 'A', 'Q', 'W',
  };
  for (int k = 0; k < player_key_count; ++k) pressed[k] = (GetAsyncKeyState(keys[k]) & 0x8000) != 0;
}

// ---- sound ----

bool plat_audio_open(int rate) {
  WAVEFORMATEX fmt;
  ZeroMemory(&fmt, sizeof fmt);
  fmt.wFormatTag = WAVE_FORMAT_PCM;
  fmt.nChannels = 2;
  fmt.nSamplesPerSec = static_cast<DWORD>(rate);
  fmt.wBitsPerSample = 16;
  fmt.nBlockAlign = 4;
  fmt.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
  if (waveOutOpen(&audio.device, WAVE_MAPPER, &fmt, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    audio.device = nullptr;
    return false;
  }
  for (int i = 0; i < plat_audio_block_count; ++i) {
    WAVEHDR& h = audio.headers[i];
    ZeroMemory(&h, sizeof h);
    h.lpData = reinterpret_cast<LPSTR>(audio.blocks[i]);
    h.dwBufferLength = sizeof audio.blocks[i];
    waveOutPrepareHeader(audio.device, &h, sizeof h);
    h.dwFlags |= WHDR_DONE;  // free until written
  }
  // Held until the reserve is queued (plat_audio_submit).
  waveOutPause(audio.device);
  audio.started = false;
  audio.gathered = 0;
  return true;
}

int16_t* plat_audio_block(int i) { return audio.blocks[i]; }

bool plat_audio_block_done(int i) {
  return audio.device == nullptr || (audio.headers[i].dwFlags & WHDR_DONE) != 0;
}

void plat_audio_submit(int i, int frames) {
  if (audio.device == nullptr || frames <= 0) return;
  if (audio.started) {
    bool all_done = true;
    for (const WAVEHDR& q : audio.headers) all_done = all_done && (q.dwFlags & WHDR_DONE) != 0;
    if (all_done) {
      // The device has played everything: hold it until the reserve is
      // queued again, rather than play each new block with nothing behind it.
      waveOutPause(audio.device);
      audio.started = false;
      audio.gathered = 0;
    }
  }
  WAVEHDR& h = audio.headers[i];
  h.dwBufferLength = static_cast<DWORD>(frames) * 4;
  h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
  if (waveOutWrite(audio.device, &h, sizeof h) != MMSYSERR_NOERROR) {
    h.dwFlags |= WHDR_DONE;
    return;
  }
  if (!audio.started && ++audio.gathered >= plat_audio_reserve_blocks) {
    waveOutRestart(audio.device);
    audio.started = true;
  }
}

void plat_audio_close() {
  if (audio.device == nullptr) return;
  waveOutReset(audio.device);
  for (WAVEHDR& h : audio.headers) waveOutUnprepareHeader(audio.device, &h, sizeof h);
  waveOutClose(audio.device);
  audio.device = nullptr;
}

// ---- time ----

int64_t plat_counter() {
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);
  return v.QuadPart;
}

int64_t plat_counter_frequency() {
  LARGE_INTEGER v;
  QueryPerformanceFrequency(&v);
  return v.QuadPart;
}

bool plat_timer_open() {
  resolution_obtained = timeBeginPeriod(1) == TIMERR_NOERROR;
  pacing_timer = CreateWaitableTimerExA(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        SYNCHRONIZE | TIMER_MODIFY_STATE);
  if (pacing_timer == nullptr) pacing_timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  return pacing_timer != nullptr;
}

bool plat_timer_wait(int64_t units) {
  if (pacing_timer == nullptr) return false;
  LARGE_INTEGER due;
  due.QuadPart = -units;  // relative
  if (!SetWaitableTimer(pacing_timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  WaitForSingleObject(pacing_timer, INFINITE);
  return true;
}

void plat_timer_close() {
  if (pacing_timer != nullptr) CloseHandle(pacing_timer);
  pacing_timer = nullptr;
  if (resolution_obtained) timeEndPeriod(1);
  resolution_obtained = false;
}

void plat_sleep_ms(uint32_t ms) { Sleep(ms); }

void plat_cpu_pause() { YieldProcessor(); }
