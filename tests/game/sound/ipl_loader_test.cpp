// The sound-CPU boot against a scripted IPL boot program: the port writes of
// whole transfers against a model of the IPL exchange, the kicks, the bank
// steps of the block list's reads, the IPL wait, the registers the loader
// leaves, and every body against the interpreter, with a yield at each block
// head in turn and in a scheduled slice.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/wram.h"
#include "kit/routine_links.h"
#include "sound_boot_support.h"

namespace {

using soundboot::ProgramBlock;

constexpr uint32_t boot = 0xC4840E;
constexpr uint32_t loader = 0xC48421;
constexpr uint32_t word_bank_step = 0xC484B5;

std::vector<uint8_t> counting(size_t n, uint8_t from = 0) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(from + i * 7);
  return out;
}

struct Transfer {
  const char* name;
  uint32_t list;  // where the block list lies
  std::vector<ProgramBlock> blocks;
  uint16_t entry;
};

void PrintTo(const Transfer& t, std::ostream* os) { *os << t.name; }

class IplLoader : public ::testing::TestWithParam<Transfer> {
 protected:
  void SetUp() override {
    ipl.install(gm);
    const Transfer& t = GetParam();
    soundboot::plant_windows(gm, t.list, soundboot::block_list(t.blocks, t.entry));
  }
  GameCall loader_call() const {
    GameCall call = soundboot::near_call(loader);
    call.wram.w24(wram::sound_program_ptr, GetParam().list);
    call.wram.w8(wram::sound_program_ptr + 3, 0x00);
    call.a = 0x1234;
    call.x = 0x5678;
    call.carry = 1;
    call.overflow = 1;
    return call;
  }
  GameMachine gm;
  soundboot::IplScript ipl;
};

TEST_P(IplLoader, SendsEveryRecordAsTheIplExchangeHasIt) {
  const Transfer& t = GetParam();
  const GameRun run = gm.run_body(loader_call());
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(soundboot::describe(soundboot::port_writes(run)), soundboot::describe(soundboot::transfer_writes(t.blocks, t.entry)));
  // Returns with P as at entry, X = 0, A = the entry's high byte and the
  // last kick, Y after the end record, the pointer's address word 0.
  const std::vector<BusWrite> writes = soundboot::transfer_writes(t.blocks, t.entry);
  EXPECT_EQ(run.cpu.A, (t.entry & 0xFF00) | writes.back().value);
  EXPECT_EQ(run.cpu.X, 0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Xf, 0);
  EXPECT_EQ(run.cpu.C, 1);
  EXPECT_EQ(run.cpu.V, 1);
  EXPECT_EQ(run.r16(wram::sound_program_ptr), 0);
  // The list's end: Y and the pointer's bank name the byte after it.
  uint32_t end = t.list;
  for (size_t n = soundboot::block_list(t.blocks, t.entry).size(); n > 0; --n) {
    end = (end & 0xFFFF) == 0xFFFF ? (end & 0xFF0000) + 0x018000 : end + 1;
  }
  const uint32_t bank = run.r8(wram::sound_program_ptr + 2);
  EXPECT_EQ(bank << 16 | run.cpu.Y, end) << std::hex << bank << ":" << run.cpu.Y;
}

TEST_P(IplLoader, BodyAgreesWithTheInterpreter) {
  EXPECT_TRUE(gm.differential(loader_call()));
  // A yield at each head of the long blocks would repeat the same few heads
  // hundreds of times over: the short lists visit every head.
  if (soundboot::block_list(GetParam().blocks, GetParam().entry).size() < 64) {
    EXPECT_TRUE(gm.yield_at_every_block(loader_call()));
  }
}

// In a scheduled slice the loader yields at its entry, and the interpreter
// runs the whole transfer.
TEST_P(IplLoader, YieldsAtEntryInASlice) {
  const GameRun slice = gm.run_body_in_slice(loader_call());
  ASSERT_TRUE(slice.ok) << slice.failure;
  EXPECT_TRUE(slice.yielded);
  EXPECT_EQ(slice.resume_pc, loader);
  EXPECT_EQ(slice.yield_writes, 0u);
  const GameRun interpreted = gm.run_interpreter(loader_call());
  EXPECT_EQ(GameMachine::compare(interpreted, slice), "");
}

const std::vector<uint8_t> small_program = {0x8F, 0x5A, 0x00, 0x2F, 0xFE};

INSTANTIATE_TEST_SUITE_P(
    Lists, IplLoader,
    ::testing::Values(
        Transfer{"OnlyTheEndRecord", 0xC58000, {}, 0x0400},
        Transfer{"OneByte", 0xC58000, {{0x0400, {0xAB}}}, 0x0400},                 // next kick 4
        Transfer{"Bytes256", 0xC58000, {{0x0300, counting(256)}}, 0x0300},        // counters $00-$FF, kick 3
        Transfer{"Bytes253", 0xC58000, {{0x0300, counting(253)}}, 0x0300},        // $FC + 4 = 0: kick 4
        Transfer{"OddFirstBlock", 0xC58001, {{0x0200, counting(3)}, {0x0400, small_program}}, 0x0400},
        Transfer{"ThreeBlocks", 0xC59000, {{0x0200, counting(5)}, {0x2000, counting(2)}, {0x0400, small_program}},
                 0x0400},
        // The bank steps, the list lying across $C5:FFFF.
        Transfer{"LengthAtFFFE", 0xC5FFFE, {{0x0400, small_program}}, 0x0400},  // address read at $C6:8000
        Transfer{"LengthAtFFFF", 0xC5FFFF, {{0x0400, small_program}}, 0x0400},  // its high byte at $C6:0000
        Transfer{"AddressAtFFFE", 0xC5FFFC, {{0x0400, small_program}}, 0x0400},
        Transfer{"AddressAtFFFF", 0xC5FFFD, {{0x0400, small_program}}, 0x0400},
        Transfer{"FirstByteAtFFFF", 0xC5FFFB, {{0x0400, small_program}}, 0x0400},
        Transfer{"FurtherByteAtFFFF", 0xC5FFF9, {{0x0400, small_program}}, 0x0400},
        Transfer{"EndRecordInTheNextBank", 0xC5FFF0, {{0x0400, counting(12)}}, 0x0400}),
    [](const ::testing::TestParamInfo<Transfer>& p) { return std::string(p.param.name); });

// The bank steps: a byte step goes on at $8000 exactly, a word step at
// $8000 or $8001 (Y keeps its lowest bit), and the bank word counts on.
TEST(IplLoaderBankStep, SetsBit15AndStepsTheBankWord) {
  GameMachine gm;
  const struct {
    uint16_t y, bank, want_y, want_bank;
  } table[] = {{0x0000, 0x00C5, 0x8000, 0x00C6}, {0x0001, 0x00C5, 0x8001, 0x00C6}, {0x8002, 0x00FF, 0x8002, 0x0100}};
  for (const auto& t : table) {
    GameCall call = soundboot::near_call(word_bank_step);
    call.y = t.y;
    call.a = 0xBEEF;
    call.wram.w16(wram::sound_program_ptr + 2, t.bank);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.Y, t.want_y);
    EXPECT_EQ(run.cpu.A, 0xBEEF);
    EXPECT_EQ(run.r16(wram::sound_program_ptr + 2), t.want_bank);
    EXPECT_TRUE(gm.differential(call));
  }
}

// The IPL wait compares ports 0 and 1 as one word: a read that shows $BBAA
// in one byte only keeps it waiting.
TEST(IplLoaderWait, WaitsForTheWholeReadyWord) {
  for (const uint16_t before : {0xBBABu, 0xBCAAu, 0x0000u}) {
    GameMachine gm;
    soundboot::IplScript ipl;
    ipl.before = static_cast<uint16_t>(before);
    ipl.ready_after = 5;
    ipl.install(gm);
    soundboot::plant_windows(gm, 0xC58000, soundboot::block_list({}, 0x0400));
    GameCall call = soundboot::near_call(loader);
    call.wram.w24(wram::sound_program_ptr, 0xC58000);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    int passes = 0;
    for (const BlockVisit& b : run.blocks) passes += b.pc24 == 0xC4842B ? 1 : 0;
    EXPECT_EQ(passes, 6) << std::hex << before;
    EXPECT_EQ(soundboot::describe(soundboot::port_writes(run)), soundboot::describe(soundboot::transfer_writes({}, 0x0400)));
    EXPECT_TRUE(gm.differential(call));
  }
}

// Without the IPL the first wait never ends: a bounded run stops in it
// without a port write.
TEST(IplLoaderWait, NeverEndsWithoutTheIpl) {
  GameMachine gm;
  soundboot::IplScript ipl;
  ipl.ready_after = 1 << 30;
  // Natively, as outside a scheduled slice: the loader does not yield at its
  // entry, and the deadline ends the run in the wait.
  gm.after_prepare = [&ipl]() {
    ipl.start();
    routine_interp.scheduler_active = [] { return false; };
  };
  GameCall call = soundboot::near_call(loader);
  call.wram.w24(wram::sound_program_ptr, 0xC58000);
  const GameRun run = gm.run_body_for(call, 200000);
  EXPECT_FALSE(run.ok);
  EXPECT_TRUE(run.yielded);
  EXPECT_EQ(run.resume_pc, 0xC4842Bu);
  EXPECT_TRUE(soundboot::port_writes(run).empty());
}

// The boot: sound_program_ptr from sound_program_list_ptr, the transfer,
// then the ready wait; P as at entry, A the ready word, the port-0 shadow 0.
class SoundBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ipl.ports23 = ready_word;
    ipl.install(gm);
    soundboot::plant_ready_wait(gm, ready_word);
    soundboot::plant_windows(gm, list, soundboot::block_list(blocks, 0x0400));
  }
  GameCall call(uint8_t m, uint8_t xf) const {
    GameCall c = soundboot::near_call(boot, m, xf);
    c.wram.w24(wram::sound_program_list_ptr, list);
    c.wram.w8(wram::sound_program_list_ptr + 3, 0x00);
    c.wram.w16(wram::apu_port0_shadow, 0x12AB);
    c.wram.w24(wram::sound_program_ptr, 0x998877);
    c.zero = 1;
    return c;
  }
  static constexpr uint16_t ready_word = 0x5AA5;
  static constexpr uint32_t list = 0xC5A001;
  const std::vector<ProgramBlock> blocks = {{0x0200, counting(9)}, {0x0400, small_program}};
  GameMachine gm;
  soundboot::IplScript ipl;
};

TEST_F(SoundBoot, TransfersThenWaitsForTheProgram) {
  const GameRun run = gm.run_body(call(0, 0));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(soundboot::describe(soundboot::port_writes(run)), soundboot::describe(soundboot::transfer_writes(blocks, 0x0400)));
  EXPECT_EQ(run.cpu.A, ready_word);
  EXPECT_EQ(run.cpu.Z, 1);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.r16(wram::apu_port0_shadow), 0);
  EXPECT_EQ(run.r16(wram::sound_program_ptr), 0);
  EXPECT_EQ(run.r16(wram::sound_program_ptr + 2), 0x00C5);
  EXPECT_EQ(run.cpu.S, soundboot::stack_top);
  EXPECT_TRUE(gm.differential(call(0, 0)));
  EXPECT_TRUE(gm.yield_at_every_block(call(0, 0)));
}

// The boot itself does not yield at entry: in a slice it runs until the
// loader yields at its own entry.
TEST_F(SoundBoot, InASliceTheLoaderYields) {
  const GameRun slice = gm.run_body_in_slice(call(0, 0));
  ASSERT_TRUE(slice.ok) << slice.failure;
  EXPECT_TRUE(slice.yielded);
  EXPECT_EQ(slice.resume_pc, loader);
  EXPECT_EQ(slice.yield_cpu.Y, 0);
  const GameRun interpreted = gm.run_interpreter(call(0, 0));
  EXPECT_EQ(GameMachine::compare(interpreted, slice), "");
}

}  // namespace

namespace {

// In a scheduled slice each of the loader's five routines yields at its own
// entry before it touches a port or the work RAM, with its own address as
// the resume address; the boot and the word bank step do not.
TEST(IplLoaderSlice, EveryLoaderEntryYieldsAtItself) {
  const struct {
    uint32_t pc24;
    uint8_t m;
    bool yields;
  } table[] = {{0xC48421, 0, true}, {0xC4844E, 1, true}, {0xC48459, 1, true}, {0xC4847F, 0, true},
               {0xC48486, 0, true}, {0xC484B5, 0, false}};
  for (const auto& t : table) {
    GameMachine gm;
    soundboot::IplScript ipl;
    ipl.install(gm);
    GameCall call = soundboot::near_call(t.pc24, t.m, 0);
    call.a = 0x0201;
    call.x = 0x0003;
    call.y = 0x8000;
    call.wram.w24(wram::sound_program_ptr, 0xC50000);
    const GameRun run = gm.run_body_bounded(call, 1u << 30);
    EXPECT_EQ(run.yielded, t.yields) << std::hex << t.pc24;
    if (!t.yields) continue;
    EXPECT_EQ(run.resume_pc, t.pc24);
    EXPECT_TRUE(soundboot::port_writes(run).empty());
    EXPECT_EQ(run.cpu.A, 0x0201);
    EXPECT_EQ(run.cpu.Y, 0x8000);
    EXPECT_EQ(run.cpu.S, soundboot::stack_top - 2);
    EXPECT_EQ(run.r24(wram::sound_program_ptr), 0xC50000u);
  }
}

}  // namespace
