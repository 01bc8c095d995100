#pragma once
// The SDL layer's message boxes. Each box is shown by a process of its own:
// the program itself started again (/proc/self/exe) in its box mode, so that
// SDL's X11 box, which SDL draws from a forked child, is never forked from
// the player (a fork of a process with threads copies only the forking
// thread, and a lock that another thread held at that moment stays held in
// the child for ever). The box process dies with the player, and takes
// SDL's child with it.

#include <atomic>
#include <string>
#include <vector>

// Seconds a box has to come up on the screen; a box that has not come up by
// then is taken down and the player goes on.
constexpr int sdl_box_up_limit_seconds = 10;

// Shows `text` in a box captioned "TornikRecomp" with a warning or an error
// icon, from a box process, and waits: at most
// sdl_box_up_limit_seconds for it to come up, then until it is closed. A stop
// request (`stop` set) takes the box down at once. True when the box was
// shown (or taken down by a stop request); false with the reason in
// `*reason` when it was not shown. The box process wraps the text and, when
// there are `notices`, fits them to the screen (box_text_fit, with the lines
// the screen's usable height leaves).
bool sdl_box_show(const std::string& text, const std::vector<std::string>& notices, bool warning,
                  const std::atomic<bool>& stop, std::string* reason);
