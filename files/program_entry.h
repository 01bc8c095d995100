#pragma once
// The start of each program. The programs keep every path and message in
// UTF-8. On Windows the arguments are taken as the system holds them (the
// wide command line) and converted once, here, and the console is made to
// show the UTF-8 text written to it; elsewhere the arguments are already
// the system's own bytes and nothing is done.

#include <string>
#include <vector>

// Called first in main with main's own argc and argv. Windows: replaces
// them with the wide command line's arguments in UTF-8 (kept until the
// program ends), and while the program runs has the console (when standard
// output or standard error is one) read what is written to it as UTF-8, so
// that a name outside the narrow code page shows whole; the console's own
// code page is put back at the end, also after Ctrl+C. What goes to a file
// or a pipe is the same bytes either way.
void program_entry_start(int* argc, char*** argv);

// The arguments `args` (UTF-16) as a kept argument vector in UTF-8: one
// entry each and a null after them, valid until the process has ended (in
// every exit handler too, whenever the call was made).
char** program_entry_keep_args(const std::vector<std::u16string>& args);
