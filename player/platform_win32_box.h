#pragma once
// The Win32 layer's message box: a small window of the player's own instead
// of MessageBox. MessageBox lays its text out by itself, in a width of its own
// choosing, and a word it cannot break (a digest, a long path) that reaches
// the edge of that width is drawn cut. Here the text, already wrapped into
// lines (box_text_wrap), is measured with DrawText by the same font, flags and
// kind of device that then draw it, no line is broken again, and the box is
// made that wide and a character wider, so every line is shown whole.

#include <windows.h>

#include <cstddef>
#include <string>

// Shows `text` in a box captioned `caption` with an error or a warning icon
// and an OK button, and waits until it is closed (OK, Enter, Esc, the close
// button or Alt+F4). Meanwhile it handles the messages of every window of the
// thread. `owner`, when not null, owns the box and is disabled while it is
// open. False, with nothing shown, when the box could not be made.
bool win32_box_show(HWND owner, const char* caption, const std::string& text, bool warning);
// Lines of text that a box on the owner's screen (else on the main screen)
// holds with the whole box, its button too, inside that screen's work area:
// the work area's height less the box's frame, margins and button, in lines
// of the box's font. 0 when not even those fit.
size_t win32_box_text_lines(HWND owner);
