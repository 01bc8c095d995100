// The Win32 layer's message box, sized to its text by DrawText.

#include "player/platform_win32_box.h"

#include "player/platform_win32_text.h"

namespace {

const char* const box_class_name = "TornikRecompBox";

// How each line is measured and drawn: as it is, left-aligned, '&' shown as
// itself, never broken again (box_text_wrap has made the lines). Each line
// takes the font's height.
constexpr UINT text_format = DT_LEFT | DT_TOP | DT_NOPREFIX | DT_EXPANDTABS;
constexpr DWORD box_style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD box_ex_style = WS_EX_DLGMODALFRAME;

struct Box {
  const std::wstring* text;
  HFONT font;
  HICON icon;
  int icon_size;
  RECT icon_at;
  RECT text_at;
  HWND button;
  bool closed;
};

// The font of message boxes, as the system is set up; null when it cannot be
// made (the stock font then stands in).
HFONT message_font() {
  NONCLIENTMETRICSA metrics;
  ZeroMemory(&metrics, sizeof metrics);
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectA(&metrics.lfMessageFont);
}

LRESULT CALLBACK box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Box* box = reinterpret_cast<Box*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (box == nullptr) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_COMMAND:
      // The button, Enter (IDOK) and Esc (IDCANCEL), through IsDialogMessage.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        box->closed = true;
        return 0;
      }
      break;
    case WM_CLOSE:
      box->closed = true;  // the loop takes the box down, after enabling the owner again
      return 0;
    case WM_SETFOCUS:
      if (box->button != nullptr) SetFocus(box->button);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (box->icon != nullptr)
        DrawIconEx(dc, box->icon_at.left, box->icon_at.top, box->icon, box->icon_size, box->icon_size, 0, nullptr,
                   DI_NORMAL);
      const HGDIOBJ previous = SelectObject(dc, box->font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      RECT at = box->text_at;
      DrawTextW(dc, box->text->c_str(), -1, &at, text_format | DT_NOCLIP);
      SelectObject(dc, previous);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

bool register_box_class(HINSTANCE instance) {
  WNDCLASSA existing;
  if (GetClassInfoA(instance, box_class_name, &existing)) return true;
  WNDCLASSA wc;
  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = box_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = box_class_name;
  return RegisterClassA(&wc) != 0;
}

// The box's spacing in dialog units of its font (a quarter of a character's
// width, an eighth of its height), as dialogs are laid out.
struct Spacing {
  int unit_x;
  int unit_y;
  int margin_x;
  int margin_y;
  int button_width;
  int button_height;
};

Spacing spacing_of(const TEXTMETRICW& metrics) {
  Spacing s;
  s.unit_x = metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 8;
  s.unit_y = metrics.tmHeight > 0 ? metrics.tmHeight : 16;
  s.margin_x = s.unit_x * 7 / 4;
  s.margin_y = s.unit_y * 7 / 8;
  s.button_width = s.unit_x * 50 / 4;
  s.button_height = s.unit_y * 14 / 8;
  return s;
}

// The box's font, own (to be deleted) or the stock one.
struct BoxFont {
  HFONT own;
  HFONT font;
};

BoxFont box_font() {
  BoxFont f;
  f.own = message_font();
  f.font = f.own != nullptr ? f.own : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  return f;
}

// The work area of the owner's screen, else of the main screen.
RECT work_area(HWND owner) {
  const POINT origin = {0, 0};
  const HMONITOR monitor = owner != nullptr ? MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                                            : MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoA(monitor, &info)) return info.rcWork;
  RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return screen;
}

}  // namespace

bool win32_box_show(HWND owner, const char* caption, const std::string& text, bool warning) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!register_box_class(instance)) return false;

  // The text is UTF-8 (paths outside the narrow code page among it), drawn
  // through the wide-character calls.
  const std::wstring wide = win32_wide(text);
  Box box;
  ZeroMemory(&box, sizeof box);
  box.text = &wide;
  const BoxFont font = box_font();
  const HFONT own_font = font.own;
  box.font = font.font;
  box.icon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(warning ? IDI_WARNING : IDI_ERROR));
  box.icon_size = GetSystemMetrics(SM_CXICON);

  // The text's own size, from the font and flags that draw it.
  HDC screen = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(screen, box.font);
  TEXTMETRICW metrics;
  GetTextMetricsW(screen, &metrics);
  RECT measured = {0, 0, 0, 0};
  DrawTextW(screen, wide.c_str(), -1, &measured, text_format | DT_CALCRECT);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);

  const Spacing spacing = spacing_of(metrics);
  const int unit_x = spacing.unit_x;
  const int margin_x = spacing.margin_x;
  const int margin_y = spacing.margin_y;
  const int button_width = spacing.button_width;
  const int button_height = spacing.button_height;
  // A glyph may reach past its advance (a slanted or smoothed last
  // character): one character's width more than measured keeps it inside.
  const int text_width = measured.right - measured.left + unit_x;
  const int text_height = measured.bottom - measured.top;
  const int body_height = text_height > box.icon_size ? text_height : box.icon_size;

  const int text_left = margin_x + box.icon_size + margin_x;
  int client_width = text_left + text_width + margin_x;
  if (client_width < button_width + 2 * margin_x) client_width = button_width + 2 * margin_x;
  const int client_height = margin_y + body_height + margin_y + button_height + margin_y;
  box.icon_at = {margin_x, margin_y, margin_x + box.icon_size, margin_y + box.icon_size};
  // A text lower than the icon stands level with its middle.
  const int text_top = margin_y + (body_height - text_height) / 2;
  box.text_at = {text_left, text_top, text_left + text_width, text_top + text_height};

  RECT frame = {0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, box_style, FALSE, box_ex_style);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centred on the screen; a box larger than the screen keeps its top left
  // corner (the caption and the first lines) on it.
  const RECT area = work_area(owner);
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;

  HWND hwnd = CreateWindowExA(box_ex_style, box_class_name, caption, box_style, x, y, width, height, owner, nullptr,
                              instance, &box);
  if (hwnd == nullptr) {
    if (own_font != nullptr) DeleteObject(own_font);
    return false;
  }
  box.button = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                               (client_width - button_width) / 2, client_height - margin_y - button_height,
                               button_width, button_height, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                               instance, nullptr);
  if (box.button != nullptr) SendMessageA(box.button, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);

  // Modal to the owner, as MessageBox is.
  const bool owner_disabled = owner != nullptr && !EnableWindow(owner, FALSE);
  MessageBeep(warning ? MB_ICONWARNING : MB_ICONERROR);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd);
  if (box.button != nullptr) SetFocus(box.button);
  UpdateWindow(hwnd);

  MSG msg;
  while (!box.closed) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for whoever waits for it after the box
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessageA(hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The owner is enabled before the box goes, so that it becomes the
  // active window again.
  if (owner_disabled) EnableWindow(owner, TRUE);
  DestroyWindow(hwnd);
  if (own_font != nullptr) DeleteObject(own_font);
  return true;
}

size_t win32_box_text_lines(HWND owner) {
  const BoxFont font = box_font();
  HDC screen = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(screen, font.font);
  TEXTMETRICW metrics;
  ZeroMemory(&metrics, sizeof metrics);
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  if (font.own != nullptr) DeleteObject(font.own);

  // Laid out as win32_box_show lays the box out: the text between three
  // margins and the button, in the frame of the box's window.
  const Spacing spacing = spacing_of(metrics);
  RECT frame = {0, 0, 0, 0};
  AdjustWindowRectEx(&frame, box_style, FALSE, box_ex_style);
  const RECT area = work_area(owner);
  const int room =
      area.bottom - area.top - (frame.bottom - frame.top) - 3 * spacing.margin_y - spacing.button_height;
  return room > 0 ? static_cast<size_t>(room / spacing.unit_y) : 0;
}
