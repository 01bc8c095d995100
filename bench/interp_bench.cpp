// Speed of the 65816 interpreter on flat memory: a tight loop of loads,
// stores, arithmetic, compares, branches and JSR/RTS, in instructions per
// second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cpu65816/interp_cpu.h"

namespace {

struct FlatMemory {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 24, 0);
};

uint8_t flat_read(void* user, uint32_t a) {
  return static_cast<FlatMemory*>(user)->bytes[a & 0xFFFFFF];
}

void flat_write(void* user, uint32_t a, uint8_t v) {
  static_cast<FlatMemory*>(user)->bytes[a & 0xFFFFFF] = v;
}

// 16-bit registers throughout:
//   $8000 loop:  LDX #$0000
//   $8003 inner: LDA $2000,X / CLC / ADC #$0003 / STA $3000,X / JSR $8100
//                INX / INX / CPX #$0100 / BNE inner / BRA loop
//   $8100 sub:   LDA $10 / INC A / STA $10 / RTS
void load_program(FlatMemory* m) {
  const uint8_t loop[] = {
      0xA2, 0x00, 0x00,        // $8000 LDX #$0000
      0xBD, 0x00, 0x20,        // $8003 LDA $2000,X
      0x18,                    // $8006 CLC
      0x69, 0x03, 0x00,        // $8007 ADC #$0003
      0x9D, 0x00, 0x30,        // $800A STA $3000,X
      0x20, 0x00, 0x81,        // $800D JSR $8100
      0xE8,                    // $8010 INX
      0xE8,                    // $8011 INX
      0xE0, 0x00, 0x01,        // $8012 CPX #$0100
      0xD0, 0xEC,              // $8015 BNE $8003
      0x80, 0xE7,              // $8017 BRA $8000
  };
  const uint8_t sub[] = {
      0xA5, 0x10,  // $8100 LDA $10
      0x1A,        // $8102 INC A
      0x85, 0x10,  // $8103 STA $10
      0x60,        // $8105 RTS
  };
  for (size_t i = 0; i < sizeof loop; i++) m->bytes[0x8000 + i] = loop[i];
  for (size_t i = 0; i < sizeof sub; i++) m->bytes[0x8100 + i] = sub[i];
  for (uint32_t i = 0; i < 0x100; i++) m->bytes[0x2000 + i] = static_cast<uint8_t>(i * 7);
}

void BM_InterpTightLoop(benchmark::State& state) {
  FlatMemory mem;
  load_program(&mem);
  InterpCpu* cpu = interp_cpu_create(&mem, &flat_read, &flat_write);
  if (cpu == nullptr) {
    state.SkipWithError("out of memory");
    return;
  }
  cpu->PC = 0x8000;
  cpu->SP = 0x01FF;
  cpu->M = 0;
  cpu->Xf = 0;
  constexpr int kStepsPerIteration = 1000;
  uint64_t cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < kStepsPerIteration; i++) cycles += interp_cpu_step(cpu);
    benchmark::DoNotOptimize(cycles);
  }
  state.counters["instructions"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kStepsPerIteration, benchmark::Counter::kIsRate);
  state.counters["cpu_cycles"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  std::free(cpu);
}
BENCHMARK(BM_InterpTightLoop);

}  // namespace
