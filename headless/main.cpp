// tornik_headless: the console front-end that runs the game without window or sound.

#include "headless/headless.h"

int main(int argc, char** argv) { return headless_main(argc, argv); }
