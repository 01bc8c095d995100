// One video frame of APU work (17088 SPC700 clocks) with the SPC700 busy:
// a loop over the timers, the ports and the S-DSP registers instead of the
// IPL's idle wait, while the S-DSP plays eight voices with echo and FIR (the
// song of apu_song.h). Run by the pending-cycle path (apu_run_cycles) and by
// the guest-clock path (port writes queued during the frame, apu_run_until at
// the end). Reported in frames per second and as a multiple of the console's
// rate.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio/apu.h"
#include "audio/sdsp.h"
#include "audio/spc700.h"
#include "bench/apu_song.h"
#include "bench/bench_rate.h"

namespace {

Apu* make_busy_apu() {
  Apu* apu = apu_create();
  if (apu == nullptr) return nullptr;
  apu_reset(apu);

  // $0200: timers on, then a loop over the counters, ports and S-DSP.
  const uint8_t program[] = {
      0x8F, 0x10, 0xFA,  // MOV $FA,#$10
      0x8F, 0x20, 0xFC,  // MOV $FC,#$20
      0x8F, 0x05, 0xF1,  // MOV $F1,#5
      0xE4, 0xFD,        // loop: MOV A,$FD
      0x60,              // CLRC
      0x84, 0x20,        // ADC A,$20
      0xC4, 0x20,        // MOV $20,A
      0xE4, 0xF4,        // MOV A,$F4
      0xC4, 0xF4,        // MOV $F4,A
      0x8F, 0x7C, 0xF2,  // MOV $F2,#$7C
      0xE4, 0xF3,        // MOV A,$F3
      0xD5, 0x00, 0x03,  // MOV $0300+X,A
      0x3D,              // INC X
      0xCF,              // MUL YA
      0x2F, 0xE9,        // BRA loop
  };
  uint16_t at = 0x0200;
  for (uint8_t b : program) apu->ram[at++] = b;
  apu->ipl_visible = 0;
  apu->spc->pc = 0x0200;
  set_up_song(apu->ram, apu->dsp);
  apu_run_cycles(apu, kApuCyclesPerFrame);  // keys taken, envelopes rising
  return apu;
}

void run_frames(benchmark::State& state, bool queued) {
  Apu* apu = make_busy_apu();
  if (apu == nullptr) {
    state.SkipWithError("apu_create failed");
    return;
  }
  uint64_t frame = 1000;
  const FrameRate rate;
  for (auto _ : state) {
    if (queued) {
      // A handful of port writes spread over the frame, then the frame end.
      const uint64_t t = frame * kApuCyclesPerFrame;
      for (uint64_t i = 0; i < 8; ++i) {
        apu_queue_port_write(apu, static_cast<uint8_t>(i), static_cast<uint8_t>(frame + i), t + 2000 * i);
      }
      ++frame;
      apu_run_until(apu, frame * kApuCyclesPerFrame, kApuSyncBudget);
    } else {
      apu_run_cycles(apu, kApuCyclesPerFrame);
    }
    sdsp_consume_output(apu->dsp, sdsp_output_available(apu->dsp));
    benchmark::DoNotOptimize(apu->ram[0x20]);
  }
  rate.report(state);
  apu_destroy(apu);
}

void BM_ApuBusySpc700Frame(benchmark::State& state) { run_frames(state, false); }
void BM_ApuBusySpc700FrameQueued(benchmark::State& state) { run_frames(state, true); }

BENCHMARK(BM_ApuBusySpc700Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApuBusySpc700FrameQueued)->Unit(benchmark::kMicrosecond);

}  // namespace
