// The stage generation's cost: the hard blocks, the exit and the flood-fill
// tests on a stage of 113 free squares, and the whole stage build (level
// reset, stage map, reserved squares, hard blocks, player placement), each
// run by the recompiled routines (called as a JSL calls them) and by the
// 65816 interpreter stepping the same bytes over the same bus.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/snes.h"
#include "cpu65816/interp_cpu.h"
#include "game/recomp_image.h"
#include "game/routines.h"
#include "kit/watchdog_internal.h"
#include "runtime/runtime.h"
#include "support/cart_image.h"

namespace {

constexpr uint32_t level_reset_pc = 0xC61690;
constexpr uint32_t stage_map_pc = 0xC47B33;
constexpr uint32_t reserve_pc = 0xC61C7B;
constexpr uint32_t generator_pc = 0xC61DC7;
constexpr uint32_t placement_pc = 0xC478C8;
constexpr uint32_t layout_pc = 0xC1A000;
constexpr uint32_t call_site = 0xC08000;
constexpr uint16_t stack_top = 0x01F0;

// Work-RAM cells the stage build reads (bank $00 addresses).
constexpr uint32_t collision_map = 0x0916;
constexpr uint32_t game_mode = 0x0C3C;
constexpr uint32_t hard_block_count = 0x0048;
constexpr uint32_t rng_seed = 0x007C;
constexpr uint32_t block_tile_word = 0x0518;
constexpr uint32_t far_ptr_53 = 0x0053;

// Walls around rows 1-11 and columns 2-14, pillars on the even rows' odd
// columns: 113 free squares.
bool solid(int r, int c) {
  const bool playfield = r >= 1 && r <= 11 && c >= 2 && c <= 14;
  return !playfield || (r % 2 == 0 && c % 2 == 1);
}

// The image: the game's assembled code and the data the stage build reads
// (the neighbour offsets, the reserved-square lists, a layout of that stage,
// the start lists).
std::vector<uint8_t> stage_image() {
  CartImage img = cart_image_make(CartMap::hirom, 524288, 0x00);
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& seg = game_recomp_image.segments[i];
    cart_image_put(img, seg.pc24, std::vector<uint8_t>(seg.bytes, seg.bytes + seg.size));
  }
  const int16_t neighbours[] = {2, -2, 64, -64};
  for (int i = 0; i < 4; ++i) cart_image_put_word(img, 0xC61F0B + 2 * i, static_cast<uint16_t>(neighbours[i]));
  for (uint32_t i = 0; i < 107; ++i)  // every list: squares next to the start
    cart_image_put_word(img, 0xC61BA5 + 2 * i, static_cast<uint16_t>(i % 2 ? 0x0046 : 0x0084));
  std::vector<uint16_t> layout;
  for (int w = 0; w < 14; ++w) {
    uint16_t word = 0;
    for (int b = 0; b < 16; ++b) {
      const int k = 16 * w + b;
      if (k < 221 && solid(k / 17, k % 17)) word = static_cast<uint16_t>(word | 0x8000 >> b);
    }
    layout.push_back(word);
  }
  layout.push_back(0x8000);  // one literal pair, repeated
  layout.push_back(0x0801);
  layout.push_back(0x0802);
  for (int w = 1; w < 7; ++w) layout.push_back(0);
  for (size_t i = 0; i < layout.size(); ++i)
    cart_image_put_word(img, layout_pc + 2 * static_cast<uint32_t>(i), layout[i]);
  for (uint32_t i = 0; i < 0x80; i += 2) cart_image_put_word(img, 0xC47820 + i, static_cast<uint16_t>(0x20 + i));
  return cart_image_rom(img);
}

// The machine, started once around the image.
bool machine_ready() {
  static bool started = false;
  static bool ready = false;
  if (started) return ready;
  started = true;
  static const std::vector<uint8_t> rom = stage_image();
  if (runtime_init(rom.data(), static_cast<uint32_t>(rom.size())) == nullptr) return false;
  cpu_power_on(&cpu, wram);  // as the scheduler's first frame does
  snes->snes_frames = 1;  // past the boot watchdog
  watchdog.armed = 0;     // the frame watchdog's tick without its jump
  ready = true;
  return true;
}

void put16(std::vector<uint8_t>& wram, uint32_t addr, uint16_t v) {
  wram[addr] = static_cast<uint8_t>(v);
  wram[addr + 1] = static_cast<uint8_t>(v >> 8);
}

// Work RAM before the generator: the stage's collision map.
std::vector<uint8_t> generator_wram(uint16_t blocks) {
  std::vector<uint8_t> w(0x20000, 0);
  for (int r = 0; r < 13; ++r)
    for (int c = 0; c < 17; ++c)
      put16(w, collision_map + 64 * r + 2 * c, solid(r, c) ? 0x0080 : 0x0000);
  put16(w, game_mode, 2);
  put16(w, hard_block_count, blocks);
  put16(w, rng_seed, 0x1234);
  put16(w, block_tile_word, 0x0804);
  return w;
}

// Work RAM before the stage build.
std::vector<uint8_t> stage_wram() {
  std::vector<uint8_t> w(0x20000, 0);
  put16(w, game_mode, 2);
  put16(w, far_ptr_53, static_cast<uint16_t>(layout_pc));
  w[far_ptr_53 + 2] = static_cast<uint8_t>(layout_pc >> 16);
  put16(w, rng_seed, 0x1234);
  return w;
}

// Registers and the return address as a JSL at call_site leaves them.
void enter(uint32_t pc24, uint8_t m) {
  cpu.E = 0;
  cpu.M = m;
  cpu.Xf = 0;
  cpu.D = 0;
  cpu.DB = 0;
  cpu.S = stack_top;
  cpu_pack_p(&cpu);
  const uint32_t last = call_site + 3;
  bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(call_site >> 16));
  bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(last >> 8));
  bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(last));
  cpu.PB = static_cast<uint8_t>(pc24 >> 16);
  cpu.host_return_valid = 3;
}

bool run_recompiled(RoutineFn fn, uint32_t pc24, uint8_t m) {
  enter(pc24, m);
  return fn(&cpu) == 0;
}

uint8_t interp_read8(void* user, uint32_t a24) {
  return bus_read8(static_cast<CpuState*>(user), static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24));
}

void interp_write8(void* user, uint32_t a24, uint8_t v) {
  bus_write8(static_cast<CpuState*>(user), static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24), v);
}

// The interpreter from the entry until the code returns to the caller.
bool run_interpreted(uint32_t pc24, uint8_t m) {
  enter(pc24, m);
  InterpCpu ic{};
  ic.user = &cpu;
  ic.read8 = interp_read8;
  ic.write8 = interp_write8;
  ic.SP = cpu.S;
  ic.PB = static_cast<uint8_t>(pc24 >> 16);
  ic.PC = static_cast<uint16_t>(pc24);
  ic.M = m;
  ic.I = 1;
  ic.brk_noop = 1;
  const uint32_t return_pc = (call_site & 0xFF0000) | ((call_site + 4) & 0xFFFF);
  for (long steps = 0; steps < 100000000; ++steps) {
    if ((static_cast<uint32_t>(ic.PB) << 16 | ic.PC) == return_pc && ic.SP == stack_top) {
      return true;
    }
    cpu.cycles += interp_cpu_step(&ic);
  }
  return false;
}

constexpr struct {
  uint32_t pc24;
  uint8_t m;
  RoutineFn fn;
} stage_steps[] = {{level_reset_pc, 0, level_reset_TK_M0X0},
                   {stage_map_pc, 0, sub_C47B33_TK_M0X0},
                   {reserve_pc, 0, reserve_free_level_tiles_TK_M0X0},
                   {generator_pc, 0, generate_hard_blocks_and_exit_TK_M0X0},
                   {placement_pc, 1, level_initialization_related_TK_M1X0}};

template <bool recompiled>
void BM_HardBlocks(benchmark::State& state) {
  if (!machine_ready()) {
    state.SkipWithError("the runtime refused the image");
    return;
  }
  const std::vector<uint8_t> start = generator_wram(static_cast<uint16_t>(state.range(0)));
  for (auto _ : state) {
    std::memcpy(cpu.wram, start.data(), start.size());
    cpu.cycles = 0;
    const bool done = recompiled ? run_recompiled(generate_hard_blocks_and_exit_TK_M0X0, generator_pc, 0)
                                 : run_interpreted(generator_pc, 0);
    if (!done) {
      state.SkipWithError("the generator did not return");
      return;
    }
  }
  state.counters["cpu_cycles"] = static_cast<double>(cpu.cycles);
}
BENCHMARK(BM_HardBlocks<true>)->Name("HardBlocks/recompiled")->Arg(0)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HardBlocks<false>)->Name("HardBlocks/interpreted")->Arg(0)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// The stage build as the game's set-up code makes it: one call after the
// other on the work RAM the previous one left, the count of blocks set
// right before the generator (the stage map uses that cell as scratch).
template <bool recompiled>
void BM_StageBuild(benchmark::State& state) {
  if (!machine_ready()) {
    state.SkipWithError("the runtime refused the image");
    return;
  }
  const std::vector<uint8_t> start = stage_wram();
  for (auto _ : state) {
    std::memcpy(cpu.wram, start.data(), start.size());
    for (const auto& step : stage_steps) {
      if (step.pc24 == generator_pc)
        bus_write16(&cpu, 0, static_cast<uint16_t>(hard_block_count), static_cast<uint16_t>(state.range(0)));
      const bool done = recompiled ? run_recompiled(step.fn, step.pc24, step.m) : run_interpreted(step.pc24, step.m);
      if (!done) {
        state.SkipWithError("a step did not return");
        return;
      }
    }
  }
}
BENCHMARK(BM_StageBuild<true>)->Name("StageBuild/recompiled")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageBuild<false>)->Name("StageBuild/interpreted")->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
