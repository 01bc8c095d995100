// tornik_headless: the console front-end that runs the game without window or sound.

#include <cstdio>

#include "files/program_entry.h"
#include "headless/headless.h"

int main(int argc, char** argv) {
  // The arguments whole (on Windows from the wide command line), in UTF-8.
  program_entry_start(&argc, &argv);
#ifdef _WIN32
  // The Windows C runtime buffers standard error whenever it is not a console
  // (a file, a pipe), and has no line buffering: unbuffered, each line
  // reaches the file as it is written, not at the end of the run.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
#endif
  return headless_main(argc, argv);
}
