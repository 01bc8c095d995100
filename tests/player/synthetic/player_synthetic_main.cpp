// Test-only build of TornikRecomp: the same player, accepting the synthetic
// cartridge whose digest the build generated instead of the game's.

#include "player/player.h"
#include "synthetic_cart_digest.h"

int main(int argc, char** argv) { return player_main_with_digest(argc, argv, synthetic_cart_digest); }
