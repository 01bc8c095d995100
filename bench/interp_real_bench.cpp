// Speed of the interpreter on the machine's real path: a game-shaped main loop
// (bench/asm/interp_mix.s: I/O registers, indirect and long modes, jump
// tables, JSL into another bank, 8- and 16-bit code, MVN) run from a HiROM
// cartridge through the interpreter bridge, the memory bus, the access
// charge, the H/V and coprocessor catch-up, the idle-loop test and the APU's
// pending cycles, in scheduled slices of one frame each (357368 master
// cycles), as the scheduler runs the main program.
//
// BM_InterpMixMachine reports frames of guest time per second and as a
// multiple of the console's rate, and guest instructions per second;
// BM_InterpMixFlat runs the same program on the bare interpreter over flat
// memory (no machine), the contrast the real path is measured against.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_rate.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "core/snes.h"
#include "cpu65816/interp_cpu.h"
#include "interp/bridge.h"
#include "runtime/runtime.h"
#include "support/cart_image.h"

namespace {

constexpr uint32_t kCode = 0x008000;
constexpr uint32_t kRomTable = 0xC10000;
constexpr uint64_t kFrameCycles = 357368;
constexpr uint32_t kPassCounter = 0x0000;  // work RAM, 16-bit

std::vector<uint8_t> program_bytes() {
  std::ifstream in(TORNIK_INTERP_MIX_BIN, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The HiROM image: the program at $00:8000 (also $C0:8000) and its table.
std::vector<uint8_t> mix_image(const std::vector<uint8_t>& code) {
  CartImage img = cart_image_make(CartMap::hirom, 524288);
  cart_image_put(img, kCode, code);
  std::vector<uint8_t> table(256);
  for (uint32_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 37 + 11);
  cart_image_put(img, kRomTable, table);
  return cart_image_rom(img);
}

// ---- the same program on flat memory --------------------------------------

// ROM where HiROM shows it, work RAM in banks $7E/$7F and below $2000 of the
// low banks; the I/O area reads 0 and ignores writes.
struct FlatMachine {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000, 0);
};

uint8_t* flat_byte(FlatMachine* m, uint32_t a, bool* rom) {
  const uint32_t bank = (a >> 16) & 0xFF;
  const uint32_t off = a & 0xFFFF;
  *rom = false;
  if ((bank & 0xFE) == 0x7E) return &m->wram[((bank & 1) << 16) | off];
  if ((bank & 0x40) == 0 && off < 0x2000) return &m->wram[off];
  if ((bank & 0x40) != 0 || off >= 0x8000) {
    *rom = true;
    return &m->rom[(((bank & 0x3F) << 16) | off) % m->rom.size()];
  }
  return nullptr;
}

uint8_t flat_read(void* user, uint32_t a) {
  bool rom = false;
  const uint8_t* p = flat_byte(static_cast<FlatMachine*>(user), a, &rom);
  return p != nullptr ? *p : 0;
}

void flat_write(void* user, uint32_t a, uint8_t v) {
  bool rom = false;
  uint8_t* p = flat_byte(static_cast<FlatMachine*>(user), a, &rom);
  if (p != nullptr && !rom) *p = v;
}

InterpCpu* flat_cpu(FlatMachine* m) {
  InterpCpu* c = interp_cpu_create(m, &flat_read, &flat_write);
  if (c == nullptr) return nullptr;
  c->PB = 0x00;
  c->PC = static_cast<uint16_t>(kCode);
  c->SP = 0x01FF;
  c->E = 1;
  c->M = 1;
  c->Xf = 1;
  c->I = 1;
  return c;
}

uint16_t passes(const uint8_t* wram) {
  return static_cast<uint16_t>(wram[kPassCounter] | (wram[kPassCounter + 1] << 8));
}

// Instructions of one pass of the main loop: every pass runs the same ones,
// so counting the steps between two increments of the pass count on flat
// memory gives them.
uint32_t instructions_per_pass(FlatMachine* m) {
  InterpCpu* c = flat_cpu(m);
  if (c == nullptr) return 0;
  uint32_t count = 0;
  uint16_t seen = passes(m->wram.data());
  int increments = 0;
  for (uint32_t step = 0; step < 10000000 && increments < 3; ++step) {
    interp_cpu_step(c);
    if (increments >= 1) ++count;
    const uint16_t now = passes(m->wram.data());
    if (now != seen) {
      seen = now;
      if (++increments == 2) count = 0;  // from the second increment to the third
    }
  }
  std::free(c);
  return increments == 3 ? count : 0;
}

void BM_InterpMixFlat(benchmark::State& state) {
  const std::vector<uint8_t> code = program_bytes();
  if (code.empty()) {
    state.SkipWithError("bench/asm/interp_mix.s was not assembled");
    return;
  }
  FlatMachine m;
  m.rom = mix_image(code);
  InterpCpu* c = flat_cpu(&m);
  if (c == nullptr) {
    state.SkipWithError("out of memory");
    return;
  }
  constexpr int kSteps = 10000;
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) interp_cpu_step(c);
    benchmark::DoNotOptimize(c->A);
  }
  state.counters["instructions"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSteps, benchmark::Counter::kIsRate);
  std::free(c);
}

// ---- the real path -------------------------------------------------------

uint32_t frame_buffer[256 * 224];

// The calls without a recompiled body are journaled by the coverage recorder:
// its files go to the temporary directory, not the working one.
std::string coverage_files() {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "tornik_interp_real_bench.json";
#ifdef _WIN32
  _putenv_s("QUORIX_TIER2_MANIFEST", base.string().c_str());
  _putenv_s("QUORIX_TIER2_JOURNAL", "");
#else
  setenv("QUORIX_TIER2_MANIFEST", base.string().c_str(), 1);
  unsetenv("QUORIX_TIER2_JOURNAL");
#endif
  return base.string();
}

void BM_InterpMixMachine(benchmark::State& state) {
  static const std::string manifest = coverage_files();
  const std::vector<uint8_t> code = program_bytes();
  if (code.empty()) {
    state.SkipWithError("bench/asm/interp_mix.s was not assembled");
    return;
  }
  const std::vector<uint8_t> rom = mix_image(code);
  FlatMachine counter;
  counter.rom = rom;
  const uint32_t per_pass = instructions_per_pass(&counter);
  if (per_pass == 0) {
    state.SkipWithError("the program's main loop did not come round");
    return;
  }
  // One machine for the whole program (a second runtime start would meet
  // the first one's state).
  static Snes* machine = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  if (machine == nullptr) {
    state.SkipWithError("the runtime refused the image");
    return;
  }
  set_frame_buffer(frame_buffer, 1024);
  static bool powered = false;
  static uint32_t pc = kCode;
  if (!powered) {
    powered = true;
    cpu_power_on(&cpu, wram);
    io_state.guest_clock_mode = 1;
    machine->catch_up_mark = cpu.master_clock;
  }
  const uint16_t passes0 = passes(wram);
  uint64_t total_passes = 0;
  uint16_t last = passes0;
  const FrameRate rate;
  for (auto _ : state) {
    machine->frame_start_clock = cpu.master_clock;
    lle_set_deadline(cpu.master_clock + kFrameCycles);
    benchmark::DoNotOptimize(interp_run_scheduled(&cpu, pc));
    pc = bridge_exit_pc();
    const uint16_t now = passes(wram);
    total_passes += static_cast<uint16_t>(now - last);
    last = now;
  }
  lle_set_deadline(0);
  rate.report(state);
  state.counters["instructions"] = benchmark::Counter(static_cast<double>(total_passes) * per_pass,
                                                      benchmark::Counter::kIsRate);
  state.counters["per_pass"] = per_pass;
  std::error_code ec;
  std::filesystem::remove(manifest + "l", ec);  // the journal (".jsonl")
}

}  // namespace

BENCHMARK(BM_InterpMixFlat);
BENCHMARK(BM_InterpMixMachine)->Unit(benchmark::kMicrosecond);
