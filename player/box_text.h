#pragma once
// The text of a message box: the player's messages are written for standard
// error as long lines (a refused image's line carries two digests of 64 hex
// digits and runs past 200 characters), which a box would show as one line
// wider than the screen. Both platform layers show the box text instead,
// wrapped to lines that fit a 1024-pixel-wide screen.

#include <cstddef>
#include <string>
#include <vector>

// Characters a line of a box holds at most: at the 7 to 11 pixels a
// character of a box's proportional font, a box of such lines stays well
// inside 1024 pixels.
constexpr size_t box_text_width = 72;
// A word this long or longer (a digest, a path) stands on a line of its own
// when its line is wrapped.
constexpr size_t box_text_long_word = 32;

// `text` wrapped for a box. Its own line ends stay. A line of at most
// box_text_width characters stays as it is; a longer one is broken at spaces
// into lines of at most box_text_width characters (the space at a break
// becomes the line end), with each long word on a line of its own. A word
// longer than a line is broken after its last '/' or '\' that leaves a piece
// of at most box_text_width characters, else after box_text_width
// characters. Nothing else of the text changes.
std::string box_text_wrap(const std::string& text);

// Lines that `wrapped` (a box's text, already wrapped) takes: one more than
// its line ends; none for an empty text.
size_t box_text_lines(const std::string& wrapped);

// The wrapped text of a box that shows `text` and then `notices`, each after
// a blank line, in at most `lines` lines: the box's layer counts how many
// lines the screen's usable height leaves for the text. `text` is shown
// whole. So are the notices when they all fit; otherwise as many whole ones
// as fit in their order (at least one, even when none fits) with, after a
// blank line, "and N more, on standard error" for the N left out (the
// notices are on standard error already).
std::string box_text_fit(const std::string& text, const std::vector<std::string>& notices, size_t lines);
