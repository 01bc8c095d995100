// The APU alone, one video frame (17088 SPC700 clocks, 534 S-DSP samples)
// per iteration:
//   BM_ApuFrame   a working sound program (the busy cartridge's, from
//                 tests/support/busy_cart.h) on the SPC700: it sets up eight
//                 looped BRR voices with echo, FIR, pitch modulation and
//                 noise, then on every timer tick sets a voice's pitch from the
//                 frame number the CPU writes to port 0 each frame, keys voices
//                 on again and answers on ports 1-3; the port write is queued
//                 and the frame run to its end as the machine does;
//   BM_SdspFrame  the S-DSP alone for the same 534 samples, eight voices with
//                 echo and FIR on.
// Reported in frames per second and as a multiple of the console's rate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/apu.h"
#include "audio/sdsp.h"
#include "audio/spc700.h"
#include "bench/apu_song.h"
#include "bench/bench_rate.h"
#include "support/busy_cart.h"

namespace {

constexpr int kSamplesPerFrame = 534;

void BM_ApuFrame(benchmark::State& state) {
    Apu* apu = apu_create();
    if (!apu) {
        state.SkipWithError("apu_create failed");
        return;
    }
    apu_reset(apu);
    const std::vector<uint8_t> program = busy_spc_program();
    for (size_t i = 0; i < program.size(); i++) apu->ram[busy_spc_load + i] = program[i];
    apu->ipl_visible = 0;
    apu->spc->pc = busy_spc_entry;
    uint64_t frame = 0;
    auto run_frame = [&] {
        apu_queue_port_write(apu, 0, static_cast<uint8_t>(frame), frame * kApuCyclesPerFrame + 1000);
        ++frame;
        apu_run_until(apu, frame * kApuCyclesPerFrame, kApuSyncBudget);
        sdsp_consume_output(apu->dsp, sdsp_output_available(apu->dsp));
    };
    for (int i = 0; i < 60; i++) run_frame();  // voices keyed, echo buffer filling
    const FrameRate rate;
    for (auto _ : state) run_frame();
    rate.report(state);
    benchmark::DoNotOptimize(apu->dsp->output_ring[0]);
    apu_destroy(apu);
}
BENCHMARK(BM_ApuFrame)->Unit(benchmark::kMicrosecond);

void BM_SdspFrame(benchmark::State& state) {
    std::vector<uint8_t> ram(65536, 0);
    Sdsp* dsp = sdsp_create(ram.data());
    if (!dsp) {
        state.SkipWithError("sdsp_create failed");
        return;
    }
    sdsp_reset(dsp);
    set_up_song(ram.data(), dsp);
    for (int i = 0; i < kSamplesPerFrame; i++) sdsp_cycle(dsp);
    const FrameRate rate;
    for (auto _ : state) {
        for (int i = 0; i < kSamplesPerFrame; i++) sdsp_cycle(dsp);
        sdsp_consume_output(dsp, sdsp_output_available(dsp));
    }
    rate.report(state);
    benchmark::DoNotOptimize(dsp->output_ring[0]);
    sdsp_destroy(dsp);
}
BENCHMARK(BM_SdspFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
