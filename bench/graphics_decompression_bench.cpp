// Decompression rate of graphics_decompression_8192_bytes (four parts, 4096
// output bytes a call) as its recompiled body runs it and as the interpreter
// bridge runs the same cartridge code with the bodies set aside, on the same
// streams: output bytes per second of host time, and how many times faster
// than the console the emulated CPU time passes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "game/recomp_image.h"
#include "interp/yield.h"
#include "kit/name_stack.h"
#include "kit/routine_table.h"
#include "kit/watchdog_internal.h"
#include "runtime/runtime.h"
#include "support/cart_image.h"

namespace {

constexpr uint32_t decompress_8192_pc = 0xC62968;
constexpr uint32_t part_offset_table = 0xC62A7F;
constexpr uint32_t pointer_list = 0xC5F000;
constexpr uint32_t call_site = 0xC08000;
constexpr uint32_t far_ptr_53 = 0x0053;  // the list pointer (direct page)
constexpr double master_cycles_per_second = 21477272.0;
constexpr double master_cycles_per_cpu_cycle = 8.0;  // slow ROM, as after reset

// The interpreter's coverage files go to the temporary directory; the name
// of the manifest (the journal is the same with "l" appended).
std::string coverage_manifest;

std::string coverage_files() {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "tornik_decompression_bench.json";
#ifdef _WIN32
  _putenv_s("QUORIX_TIER2_MANIFEST", base.string().c_str());
  _putenv_s("QUORIX_TIER2_JOURNAL", "");
#else
  setenv("QUORIX_TIER2_MANIFEST", base.string().c_str(), 1);
  unsetenv("QUORIX_TIER2_JOURNAL");
#endif
  return base.string();
}

// Four parts of eight 16-group passes each: groups of every kind, about half
// of their bytes literals, as tile graphics pack.
std::vector<uint8_t> make_stream(std::mt19937& rng) {
  std::vector<uint8_t> s;
  for (int g = 0; g < 8 * 16; ++g) {
    const uint8_t flag = static_cast<uint8_t>(rng());
    s.push_back(flag);
    for (int bit = 0; bit < 8; ++bit)
      if ((flag >> bit) & 1) s.push_back(static_cast<uint8_t>(rng()));
  }
  return s;
}

// The machine around an image of the game's sources plus the part-offset
// table, four streams in bank $C7 and the list of their pointers.
bool ready() {
  static bool started = false;
  static bool ok = false;
  if (started) return ok;
  started = true;
  coverage_manifest = coverage_files();
  CartImage image = cart_image_make(CartMap::hirom, 524288, 0x00);
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& seg = game_recomp_image.segments[i];
    cart_image_put(image, seg.pc24, std::vector<uint8_t>(seg.bytes, seg.bytes + seg.size));
  }
  for (uint32_t n = 0; n < 16; ++n)
    cart_image_put_word(image, part_offset_table + 2 * n, static_cast<uint16_t>(0x100 * n));
  std::mt19937 rng(8192);
  std::vector<uint8_t> list;
  for (uint32_t part = 0; part < 4; ++part) {
    const uint32_t at = 0xC70000 + 0x1000 * part;
    cart_image_put(image, at, make_stream(rng));
    list.insert(list.end(), {static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at >> 16)});
  }
  cart_image_put(image, pointer_list, list);
  static std::vector<uint8_t> rom;
  rom = cart_image_rom(image);
  if (runtime_init(rom.data(), static_cast<uint32_t>(rom.size())) == nullptr) return false;
  snes->snes_frames = 1;  // past the boot watchdog
  watchdog.armed = 0;     // the frame watchdog's tick without its jump
  ok = true;
  return true;
}

// The state of a JSL from call_site into the routine, 16-bit registers.
void prepare_call() {
  cpu_power_on(&cpu, wram);
  cpu.E = 0;
  cpu.M = 0;
  cpu.Xf = 0;
  cpu.S = 0x01F0;
  cpu.PB = static_cast<uint8_t>(decompress_8192_pc >> 16);
  wram[far_ptr_53] = static_cast<uint8_t>(pointer_list);
  wram[far_ptr_53 + 1] = static_cast<uint8_t>(pointer_list >> 8);
  wram[far_ptr_53 + 2] = static_cast<uint8_t>(pointer_list >> 16);
  const uint32_t last = call_site + 3;
  bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(call_site >> 16));
  bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(last >> 8));
  bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(last));
  cpu.host_return_valid = 3;
  name_stack_clear();
}

// Output bytes per second, and the emulated CPU time of the calls divided by
// the processor time they took (above 1: faster than the console).
void report(benchmark::State& state, uint64_t cpu_cycles, std::clock_t start) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
  const double host_s = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const double emulated_s = static_cast<double>(cpu_cycles) * master_cycles_per_cpu_cycle / master_cycles_per_second;
  state.counters["x_realtime"] = benchmark::Counter(host_s > 0 ? emulated_s / host_s : 0.0);
  state.counters["cpu_cycles/call"] = benchmark::Counter(
      state.iterations() > 0 ? static_cast<double>(cpu_cycles) / static_cast<double>(state.iterations()) : 0.0);
}

void BM_Decompress8192_RecompiledBody(benchmark::State& state) {
  if (!ready()) {
    state.SkipWithError("the runtime refused the image");
    return;
  }
  prepare_call();
  const RoutineFn body = routine_find_body(&cpu, decompress_8192_pc);
  if (body == nullptr) {
    state.SkipWithError("the routine has no body");
    return;
  }
  uint64_t cycles = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    prepare_call();
    const uint64_t before = cpu.cycles;
    benchmark::DoNotOptimize(body(&cpu));
    cycles += cpu.cycles - before;
  }
  report(state, cycles, start);
}
BENCHMARK(BM_Decompress8192_RecompiledBody)->Unit(benchmark::kMicrosecond);

// The bodies of the five decompression entries set aside, as the start-up
// check does for code that differs: the bridge then runs the cartridge's
// code, the nested calls included.
class BodiesSetAside {
 public:
  BodiesSetAside() {
    for (uint32_t i = 0; i < routine_sources_count; ++i) {
      const RoutineSource& s = routine_sources[i];
      if (s.pc24 < 0xC62968 || s.pc24 > 0xC62A42) continue;
      saved_.push_back(Slot{s.entry_slot, *s.entry_slot});
      saved_.push_back(Slot{s.table_slot, *s.table_slot});
      *s.entry_slot = nullptr;
      *s.table_slot = nullptr;
    }
  }
  ~BodiesSetAside() {
    for (const Slot& s : saved_) *s.at = s.fn;
  }

 private:
  struct Slot {
    RoutineFn* at;
    RoutineFn fn;
  };
  std::vector<Slot> saved_;
};

void BM_Decompress8192_Interpreter(benchmark::State& state) {
  if (!ready()) {
    state.SkipWithError("the runtime refused the image");
    return;
  }
  uint64_t cycles = 0;
  const std::clock_t start = std::clock();
  {
    const BodiesSetAside aside;
    for (auto _ : state) {
      prepare_call();
      const uint64_t before = cpu.cycles;
      benchmark::DoNotOptimize(interp_call_gap(&cpu, decompress_8192_pc, call_site, 3, nullptr));
      cycles += cpu.cycles - before;
    }
  }
  report(state, cycles, start);
  std::error_code ec;
  std::filesystem::remove(coverage_manifest + "l", ec);  // the journal (".jsonl")
}
BENCHMARK(BM_Decompress8192_Interpreter)->Unit(benchmark::kMicrosecond);

}  // namespace
