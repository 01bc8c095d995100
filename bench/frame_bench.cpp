// Whole frames of the small synthetic cartridge, for contrast with the busy
// one (frame_busy_bench): the CPU waits in WAI, one voice plays, the picture
// is a backdrop. Reported in frames per second and as a multiple of the
// console's rate.
#include "bench/frame_runner.h"
#include "support/synthetic_cart.h"

namespace {

void BM_WholeFrameIdle(benchmark::State& state) {
  frame_runner::run(state, synthetic_cart_image(SyntheticCart::lit));
}

BENCHMARK(BM_WholeFrameIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
