// One video frame of APU work (17088 SPC700 clocks): the SPC700 running a
// busy loop over the timers, the ports and the S-DSP registers, with all
// eight voices playing a looped BRR sample and the echo unit on. Reported as
// frames per second.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio/apu.h"
#include "audio/sdsp.h"
#include "audio/spc700.h"

namespace {

void dsp_write(Apu* apu, uint8_t reg, uint8_t value) {
  apu_spc_write(apu, 0xF2, reg);
  apu_spc_write(apu, 0xF3, value);
}

Apu* make_busy_apu(bool voices) {
  Apu* apu = apu_create();
  if (apu == nullptr) return nullptr;
  apu_reset(apu);
  uint8_t* ram = apu->ram;

  // Sample directory at $0400: source 0 starts and loops at $1000.
  ram[0x0400] = 0x00;
  ram[0x0401] = 0x10;
  ram[0x0402] = 0x00;
  ram[0x0403] = 0x10;
  // Two BRR blocks, filter 1, the second with end + loop.
  for (int b = 0; b < 2; ++b) {
    uint8_t* block = ram + 0x1000 + 9 * b;
    block[0] = static_cast<uint8_t>(0xB4 | (b == 1 ? 0x03 : 0x00));
    for (int i = 1; i < 9; ++i) block[i] = static_cast<uint8_t>(0x17 * i + 0x35 * b);
  }

  if (voices) {
    dsp_write(apu, 0x5D, 0x04);  // DIR
    for (uint8_t v = 0; v < 8; ++v) {
      const auto base = static_cast<uint8_t>(v << 4);
      dsp_write(apu, base | 0x0, 0x30);  // VOLL
      dsp_write(apu, base | 0x1, 0x30);  // VOLR
      dsp_write(apu, base | 0x2, static_cast<uint8_t>(0x40 * v));  // PITCHL
      dsp_write(apu, base | 0x3, static_cast<uint8_t>(0x08 + v));  // PITCHH
      dsp_write(apu, base | 0x4, 0x00);  // SRCN
      dsp_write(apu, base | 0x5, 0x8F);  // ADSR1: ADSR, fastest attack
      dsp_write(apu, base | 0x6, 0xF0);  // ADSR2: high sustain
      dsp_write(apu, base | 0xF, v == 0 ? 0x7F : 0x00);  // FIR
    }
    dsp_write(apu, 0x0C, 0x7F);  // MVOLL
    dsp_write(apu, 0x1C, 0x7F);  // MVOLR
    dsp_write(apu, 0x2C, 0x40);  // EVOLL
    dsp_write(apu, 0x3C, 0x40);  // EVOLR
    dsp_write(apu, 0x0D, 0x40);  // EFB
    dsp_write(apu, 0x4D, 0xFF);  // EON
    dsp_write(apu, 0x6D, 0x60);  // ESA: $6000
    dsp_write(apu, 0x7D, 0x04);  // EDL: 8 KiB
    dsp_write(apu, 0x6C, 0x00);  // FLG: unmuted, echo writes on
    dsp_write(apu, 0x4C, 0xFF);  // KON
  }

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
  return apu;
}

void run_frames(benchmark::State& state, bool voices) {
  Apu* apu = make_busy_apu(voices);
  if (apu == nullptr) {
    state.SkipWithError("apu_create failed");
    return;
  }
  for (auto _ : state) {
    apu_run_cycles(apu, kApuCyclesPerFrame);
    sdsp_consume_output(apu->dsp, sdsp_output_available(apu->dsp));
    benchmark::DoNotOptimize(apu->ram[0x20]);
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  apu_destroy(apu);
}

void BM_ApuFrameEightVoicesEcho(benchmark::State& state) { run_frames(state, true); }
void BM_ApuFrameSilentDsp(benchmark::State& state) { run_frames(state, false); }

BENCHMARK(BM_ApuFrameEightVoicesEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApuFrameSilentDsp)->Unit(benchmark::kMicrosecond);

}  // namespace
