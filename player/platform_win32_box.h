#pragma once
// The Win32 layer's message box: a small window of the player's own instead
// of MessageBox. MessageBox lays its text out by itself, in a width of its own
// choosing, and a word it cannot break (a digest, a long path) that reaches
// the edge of that width is drawn cut. Here the text, already wrapped into
// lines (box_text_wrap), is measured with DrawText by the same font, flags and
// kind of device that then draw it, no line is broken again, and the box is
// made that wide and a character wider, so every line is shown whole.

#include <windows.h>

#include <string>

// Shows `text` in a box captioned `caption` with an error or a warning icon
// and an OK button, and waits until it is closed (OK, Enter, Esc, the close
// button or Alt+F4). Meanwhile it handles the messages of every window of the
// thread. `owner`, when not null, owns the box and is disabled while it is
// open. False, with nothing shown, when the box could not be made.
bool win32_box_show(HWND owner, const char* caption, const std::string& text, bool warning);
