// Speed of the interpreter bridge: the game's main-loop style code (loads,
// stores, arithmetic, branches, JSR/RTS) run in scheduled slices of one
// frame each on the real machine, with the per-access charge, the H/V
// catch-up, the coprocessor sync, the APU flushes and the idle-loop test
// after every instruction. BM_BridgeScheduledFrameOnBoard runs the same on a
// cartridge whose coprocessor (idle: halted, stopped or held in reset) is
// brought up to time after every instruction.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "interp/bridge.h"

namespace {

uint8_t wram[0x20000];

// In bank $7E, 16-bit registers, DB $7E:
//   $8000 loop:  LDX #$0000
//   $8003 inner: LDA $2000,X / CLC / ADC #$0003 / STA $3000,X / JSR $8100
//                INX / INX / CPX #$0100 / BNE inner / BRA loop
//   $8100 sub:   LDA $10 / INC A / STA $10 / RTS
void load_program() {
  const uint8_t loop[] = {0xA2, 0x00, 0x00, 0xBD, 0x00, 0x20, 0x18, 0x69, 0x03, 0x00, 0x9D, 0x00, 0x30,
                          0x20, 0x00, 0x81, 0xE8, 0xE8, 0xE0, 0x00, 0x01, 0xD0, 0xEC, 0x80, 0xE7};
  const uint8_t sub[] = {0xA5, 0x10, 0x1A, 0x85, 0x10, 0x60};
  for (size_t i = 0; i < sizeof loop; i++) wram[0x8000 + i] = loop[i];
  for (size_t i = 0; i < sizeof sub; i++) wram[0x8100 + i] = sub[i];
}

constexpr uint64_t kFrame = 357368;

// The JSR of the program has no recompiled body: the coverage recorder
// journals it. Its files go to the temporary directory, not the working one.
std::string coverage_files() {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "tornik_bridge_bench.json";
#ifdef _WIN32
  _putenv_s("QUORIX_TIER2_MANIFEST", base.string().c_str());
  _putenv_s("QUORIX_TIER2_JOURNAL", "");
#else
  setenv("QUORIX_TIER2_MANIFEST", base.string().c_str(), 1);
  unsetenv("QUORIX_TIER2_JOURNAL");
#endif
  return base.string();
}

// One frame per iteration on a cartridge of the given board type (none:
// the machine's empty cartridge).
void scheduled_frames(benchmark::State& state, uint8_t board) {
  static const std::string manifest = coverage_files();
  snes = snes_create(wram);
  if (snes == nullptr) {
    state.SkipWithError("out of memory");
    return;
  }
  cart_set_clock_source(snes->cart, &cpu.block_start_clock);
  if (board != cart_type_none) {
    const std::vector<uint8_t> rom(0x80000, 0);
    if (!cart_load(snes->cart, board, rom.data(), static_cast<uint32_t>(rom.size()), 0x8000)) {
      state.SkipWithError("the cartridge was not built");
      return;
    }
  }
  snes_reset(snes, true);
  load_program();
  cpu_power_on(&cpu, wram);
  cpu.E = 0;
  cpu.M = 0;
  cpu.Xf = 0;
  cpu.DB = 0x7E;
  io_state.guest_clock_mode = 1;
  snes->catch_up_mark = cpu.master_clock;
  uint32_t pc = 0x7E8000;
  const uint64_t cycles0 = cpu.cycles;
  for (auto _ : state) {
    lle_set_deadline(cpu.master_clock + kFrame);
    benchmark::DoNotOptimize(interp_run_scheduled(&cpu, pc));
    pc = bridge_exit_pc();
  }
  lle_set_deadline(0);
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_cycles"] =
      benchmark::Counter(static_cast<double>(cpu.cycles - cycles0), benchmark::Counter::kIsRate);
  snes_destroy(snes);
  snes = nullptr;
  std::error_code ec;
  std::filesystem::remove(manifest + "l", ec);  // the journal (".jsonl")
}

void BM_BridgeScheduledFrame(benchmark::State& state) { scheduled_frames(state, cart_type_none); }

void BM_BridgeScheduledFrameOnBoard(benchmark::State& state) {
  scheduled_frames(state, static_cast<uint8_t>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_BridgeScheduledFrame)->Unit(benchmark::kMicrosecond);
// Board types: 3 VororFX, 4 Cx4, 5 DSP-1, 7 SA-1.
BENCHMARK(BM_BridgeScheduledFrameOnBoard)
    ->ArgName("board")
    ->Arg(cart_type_vororfx)
    ->Arg(cart_type_cx4)
    ->Arg(cart_type_dsp1_lorom)
    ->Arg(cart_type_sa1)
    ->Unit(benchmark::kMicrosecond);
