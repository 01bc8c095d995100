// Test-only build of tornik_headless: the same runner, accepting the
// synthetic cartridge whose digest the build generated instead of the game's.

#include "headless/headless.h"
#include "synthetic_cart_digest.h"

int main(int argc, char** argv) { return headless_main_with_digest(argc, argv, synthetic_cart_digest); }
