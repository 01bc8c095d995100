// The idle-loop test of scheduled runs, pinned over loops of every shape it
// has to tell apart: states that repeat with a period of one, two or many
// steps, periods just inside and just outside its window of 64 steps, loops
// across banks and through indirect jumps, loops that write or poll now and
// then, and a register that never comes back. For each the slice's exit
// address, its CPU cycles and its master cycles are fixed: where the test
// stops a loop decides where the program resumes.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_test_machine.h"

namespace {

struct Piece {
  uint32_t pc24;
  std::vector<uint8_t> bytes;
};

struct IdleCase {
  const char* what;
  std::vector<Piece> code;  // entered at the first piece
  uint8_t a;
  uint8_t x;
  // The pinned outcome of a slice with a deadline of kBudget master cycles.
  uint32_t exit_pc;
  uint32_t cycles;
  uint64_t master;
};

constexpr uint64_t kBudget = 60000;

std::vector<uint8_t> nops_then_branch_back(int nops) {
  std::vector<uint8_t> v(static_cast<size_t>(nops), 0xEA);
  // BRL back to the first NOP.
  const int back = -(nops + 3);
  v.push_back(0x82);
  v.push_back(static_cast<uint8_t>(back & 0xFF));
  v.push_back(static_cast<uint8_t>((back >> 8) & 0xFF));
  return v;
}

std::vector<IdleCase> cases() {
  const std::vector<uint8_t> index_wraps = {0xE8, 0x8A, 0x29, 0x07, 0xAA, 0x80, 0xF9};
  const std::vector<uint8_t> write_every_other = {0x49, 0x01, 0xF0, 0x02, 0x85, 0x20, 0x80, 0xF8};
  const std::vector<uint8_t> poll_every_third = {0xE8, 0xE0, 0x03, 0xD0, 0x05, 0xA2,
                                                 0x00, 0xAD, 0x12, 0x42, 0x80, 0xF4};
  const std::vector<uint8_t> straight_then_loop = {0xA9, 0x01, 0xA2, 0x02, 0xA0, 0x03, 0xEA, 0xEA, 0x80, 0xFE};
  return {
      {"a state met again every step", {{0x008000, {0x80, 0xFE}}}, 0, 0, 0x008000, 9, 66},
      {"two states taking turns", {{0x008000, {0x49, 0x01, 0x80, 0xFC}}}, 0, 0, 0x008002, 22, 168},
      {"a period of 41 steps", {{0x008000, nops_then_branch_back(40)}}, 0, 0, 0x008001, 170, 1194},
      {"a period of 63 steps", {{0x008000, nops_then_branch_back(62)}}, 0, 0, 0x008001, 258, 1810},
      {"a period of 64 steps", {{0x008000, nops_then_branch_back(63)}}, 0, 0, 0x008001, 262, 1838},
      {"a period of 65 steps", {{0x008000, nops_then_branch_back(64)}}, 0, 0, 0x008035, 8554, 60006},
      {"an inner count-down loop", {{0x008000, {0xA2, 0x05, 0xCA, 0xD0, 0xFD, 0x80, 0xF9}}}, 0, 0, 0x008002, 60, 440},
      {"an index that wraps every eight passes", {{0x008000, index_wraps}}, 0, 0, 0x008001, 178, 1294},
      {"an index that never comes back within the window", {{0x008000, {0xE8, 0x80, 0xFD}}}, 0, 0, 0x008000, 8335,
       60012},
      {"long jumps between two banks",
       {{0xC08000, {0xEA, 0x5C, 0x00, 0x90, 0xC1}}, {0xC19000, {0xEA, 0x5C, 0x00, 0x80, 0xC0}}},
       0,
       0,
       0xC08001,
       26,
       198},
      {"a jump forward and an indirect jump back",
       {{0x008000, {0xEA, 0x4C, 0x00, 0x90}}, {0x009000, {0xEA, 0x6C, 0x10, 0x90}}, {0x009010, {0x00, 0x80}}},
       0,
       0,
       0x008001,
       26,
       198},
      {"a write on every other pass", {{0x008000, write_every_other}}, 0, 0, 0x008006, 7827, 60008},
      {"a read of a poll register on every third pass", {{0x008000, poll_every_third}}, 0, 0, 0x008001, 8017, 60012},
      {"a loop after a run of straight code", {{0x008000, straight_then_loop}}, 0, 0, 0x008008, 16, 120},
  };
}

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.what; }

class BridgeIdleLoop : public BridgeMachine, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(BridgeIdleLoop, StopsWhereThePinnedRunStops) {
  const IdleCase& c = GetParam();
  for (const Piece& p : c.code) cart_image_put(image_, p.pc24, p.bytes);
  load();
  cpu.A = c.a;
  cpu.X = c.x;
  const uint64_t start = cpu.master_clock;
  const uint64_t cycles_before = cpu.cycles;
  EXPECT_EQ(run_scheduled(c.code.front().pc24, kBudget), 1);
  const uint32_t exit = bridge_exit_pc();
  const uint32_t cycles = static_cast<uint32_t>(cpu.cycles - cycles_before);
  const uint64_t master = cpu.master_clock - start;
  EXPECT_EQ(exit, c.exit_pc);
  EXPECT_EQ(cycles, c.cycles);
  EXPECT_EQ(master, c.master);
}

INSTANTIATE_TEST_SUITE_P(Loops, BridgeIdleLoop, ::testing::ValuesIn(cases()));

}  // namespace
