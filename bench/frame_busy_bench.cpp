// Whole frames of the busy cartridge (tests/support/busy_cart.h): a main loop
// that never waits (long, indirect, 8- and 16-bit code, the multiplier and
// divider, a block move, port reads), an NMI handler with an OAM DMA; BG1 at
// 8 bits per pixel half-added to BG2, four HDMA channels, 128 moving sprites
// and windows; a sound program driving eight voices with echo. Reported in
// frames per second and as a multiple of the console's rate.
#include "bench/frame_runner.h"
#include "support/busy_cart.h"

namespace {

void BM_WholeFrameBusy(benchmark::State& state) {
  const CartImage image = busy_cart_image(BusyScene::mode3);
  if (cart_image_peek(image, busy_code) == 0) {
    state.SkipWithError("the busy cartridge's program was not assembled");
    return;
  }
  frame_runner::run(state, image);
}

BENCHMARK(BM_WholeFrameBusy)->Unit(benchmark::kMicrosecond);

}  // namespace
