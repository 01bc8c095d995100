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
#include "game/routines.h"
#include "game/wram.h"
#include "support/game_harness.h"

namespace {

constexpr uint32_t level_reset_pc = 0xC61690;
constexpr uint32_t stage_map_pc = 0xC47B33;
constexpr uint32_t reserve_pc = 0xC61C7B;
constexpr uint32_t generator_pc = 0xC61DC7;
constexpr uint32_t placement_pc = 0xC478C8;
constexpr uint32_t layout_pc = 0xC1A000;

// Walls around rows 1-11 and columns 2-14, pillars on the even rows' odd
// columns: the collision words and the solidity bits of the layout.
bool solid(int r, int c) {
  const bool playfield = r >= 1 && r <= 11 && c >= 2 && c <= 14;
  return !playfield || (r % 2 == 0 && c % 2 == 1);
}

// The cartridge data the stage build reads: the neighbour offsets, the
// reserved-square lists, a layout and the start lists.
void plant_stage_data(GameMachine& gm) {
  const int16_t neighbours[] = {2, -2, 64, -64};
  for (int i = 0; i < 4; ++i) gm.plant_word(0xC61F0B + 2 * i, static_cast<uint16_t>(neighbours[i]));
  for (uint32_t i = 0; i < 107; ++i)  // every list: the squares next to the start
    gm.plant_word(0xC61BA5 + 2 * i, static_cast<uint16_t>(i % 2 ? 0x0046 : 0x0084));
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
  for (size_t i = 0; i < layout.size(); ++i) gm.plant_word(layout_pc + 2 * static_cast<uint32_t>(i), layout[i]);
  for (uint32_t i = 0; i < 0x80; i += 2) gm.plant_word(0xC47820 + i, static_cast<uint16_t>(0x20 + i));
}

GameCall generator_call(uint16_t blocks) {
  GameCall call = game_call(generator_pc, 0, 0);
  for (int r = 0; r < 13; ++r)
    for (int c = 0; c < 17; ++c)
      call.wram.w16(wram::collision_map + 64 * r + 2 * c, solid(r, c) ? 0x0080 : 0x0000);
  call.wram.w16(wram::game_mode, 2);
  call.wram.w16(wram::hard_block_count, blocks);
  call.wram.w16(wram::rng_seed, 0x1234);
  call.wram.w16(wram::block_tile_word, 0x0804);
  return call;
}

// A body called the way a JSL calls it, on the machine a harness run has
// left (its image loaded, its work RAM in place), without the harness's
// recording of every block.
int call_body(RoutineFn fn, uint32_t pc24, uint8_t m) {
  cpu.E = 0;
  cpu.M = m;
  cpu.Xf = 0;
  cpu.D = 0;
  cpu.DB = 0;
  cpu.S = 0x01F0;
  cpu_pack_p(&cpu);
  bus_write8(&cpu, 0, cpu.S--, 0xC0);
  bus_write8(&cpu, 0, cpu.S--, 0x80);
  bus_write8(&cpu, 0, cpu.S--, 0x03);
  cpu.PB = static_cast<uint8_t>(pc24 >> 16);
  cpu.host_return_valid = 3;
  return fn(&cpu);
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

GameCall stage_call() {
  GameCall call = game_call(level_reset_pc, 0, 0);
  call.wram.w16(wram::game_mode, 2);
  call.wram.w24(wram::far_ptr_53, layout_pc);
  call.wram.w16(wram::rng_seed, 0x1234);
  return call;
}

void BM_HardBlocksRecompiled(benchmark::State& state) {
  GameMachine gm;
  plant_stage_data(gm);
  const GameCall call = generator_call(static_cast<uint16_t>(state.range(0)));
  const GameRun first = gm.run_body(call);
  if (!first.ok) {
    state.SkipWithError("the generator did not finish");
    return;
  }
  for (auto _ : state) {
    std::memcpy(cpu.wram, call.wram.bytes().data(), call.wram.bytes().size());
    cpu.cycles = 0;
    benchmark::DoNotOptimize(call_body(generate_hard_blocks_and_exit_TK_M0X0, generator_pc, 0));
  }
  state.counters["cpu_cycles"] = static_cast<double>(cpu.cycles);
}

void BM_HardBlocksInterpreted(benchmark::State& state) {
  GameMachine gm;
  plant_stage_data(gm);
  const GameCall call = generator_call(static_cast<uint16_t>(state.range(0)));
  uint64_t cycles = 0;
  for (auto _ : state) {
    const GameRun run = gm.run_interpreter(call);
    if (!run.ok) {
      state.SkipWithError("the generator did not finish");
      break;
    }
    cycles = run.cycles;
  }
  state.counters["cpu_cycles"] = static_cast<double>(cycles);
}
BENCHMARK(BM_HardBlocksRecompiled)->Name("HardBlocks/recompiled")->Arg(0)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HardBlocksInterpreted)->Name("HardBlocks/interpreted")->Arg(0)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// The stage build as the game's set-up code makes it: one call after the
// other on the work RAM the previous one left.
void BM_StageBuildRecompiled(benchmark::State& state) {
  GameMachine gm;
  plant_stage_data(gm);
  const GameCall call = stage_call();
  if (!gm.run_body(call).ok) {
    state.SkipWithError("the level reset did not finish");
    return;
  }
  for (auto _ : state) {
    std::memcpy(cpu.wram, call.wram.bytes().data(), call.wram.bytes().size());
    for (const auto& step : stage_steps) {
      // The set-up code sets the count right before the generator (the
      // stage map uses the cell as scratch).
      if (step.pc24 == generator_pc)
        bus_write16(&cpu, 0, static_cast<uint16_t>(wram::hard_block_count), static_cast<uint16_t>(state.range(0)));
      benchmark::DoNotOptimize(call_body(step.fn, step.pc24, step.m));
    }
  }
}

void BM_StageBuildInterpreted(benchmark::State& state) {
  GameMachine gm;
  plant_stage_data(gm);
  for (auto _ : state) {
    GameCall call = stage_call();
    for (const auto& step : stage_steps) {
      call.pc24 = step.pc24;
      call.m = step.m;
      if (step.pc24 == generator_pc) call.wram.w16(wram::hard_block_count, static_cast<uint16_t>(state.range(0)));
      const GameRun run = gm.run_interpreter(call);
      if (!run.ok) {
        state.SkipWithError("a step did not finish");
        return;
      }
      call.wram.bytes() = run.wram;
    }
  }
}
BENCHMARK(BM_StageBuildRecompiled)->Name("StageBuild/recompiled")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageBuildInterpreted)->Name("StageBuild/interpreted")->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
