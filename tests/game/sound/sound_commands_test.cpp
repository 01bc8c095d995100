// The sound driver's command road: the entry points in bank $C3, the
// dispatcher and its shared exit, the command handlers and the reset of the
// driver's memory. The routines of other areas that the handlers call are
// stand-ins that leave a mark in the run's write log; the sound CPU is
// scripted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/wram.h"
#include "kit/routine.h"
#include "sound_test_support.h"

namespace {

constexpr uint32_t dispatcher = 0xC48000;
constexpr uint8_t work_pattern = 0x40;  // $01xx holds $40 + (xx AND $3F) before a run
constexpr uint8_t slot_pattern = 0x77;

uint8_t pattern_at(uint32_t addr) { return static_cast<uint8_t>(work_pattern + (addr & 0x3F)); }

// The driver's memory with recognisable bytes: the whole page $0100-$01FF,
// the slot tables and a byte on each side of them.
void fill_driver_memory(GameCall& call) {
  for (uint32_t a = 0x0100; a < 0x0200; ++a) call.wram.w8(a, pattern_at(a));
  call.wram.fill(wram::sound_slot_tables - 1, wram::sound_slot_tables_size + 2, slot_pattern);
}

GameCall command_call(uint16_t a, uint16_t y, uint16_t x = 0x0000) {
  GameCall call = game_side_call(dispatcher);
  call.a = a;
  call.y = y;
  call.x = x;
  fill_driver_memory(call);
  return call;
}

uint16_t w16(const GameRun& run, uint32_t addr) {
  return static_cast<uint16_t>(run.wram[GameWram::offset(addr)] | run.wram[GameWram::offset(addr + 1)] << 8);
}

// How two command runs differ in what the command did: the writes outside
// work RAM and the work RAM but the stack page (which keeps the caller's
// registers as the dispatcher pushed them, the command word among them).
std::string same_effect(GameRun a, GameRun b) {
  for (GameRun* r : {&a, &b}) {
    for (uint32_t i = test_stack & 0xFF00u; i < (test_stack | 0xFFu) + 1; ++i) r->wram[i] = 0;
    r->cpu.A = 0;
  }
  return GameMachine::compare(a, b);
}

class SoundCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    plant_driver_stand_ins(gm);
    sound.echo_delay = 2;
    // The message wait passes at once: port 0 reads the shadow's pattern.
    sound.port0 = pattern_at(wram::apu_port0_shadow);
    sound.install(gm);
  }
  GameMachine gm;
  ScriptedSoundCpu sound;
};

// ---- every entry point and command: body against interpreter ----

struct CallCase {
  const char* name;
  GameCall call;
  bool every_block = true;  // the yield at every block head applies
};

std::vector<CallCase> make_call_cases() {
  std::vector<CallCase> out;
  auto entry = [&](const char* name, uint32_t pc, uint8_t m, uint16_t y, bool every_block = true) {
    GameCall call = game_side_call(pc, m, 0);
    call.a = 0x5A5A;
    call.x = 0x1357;
    call.y = y;
    call.db = 0x7E;
    call.carry = 1;
    call.overflow = 1;
    fill_driver_memory(call);
    out.push_back(CallCase{name, call, every_block});
  };
  entry("init_dboot", 0xC30000, 0, 0x4321);
  entry("dboot_related_", 0xC30016, 0, 0x0000);
  // Command 19 jumps to a handler without a body: with a bounce open that
  // jump itself yields to the interpreter, so only its first block heads
  // can be yield points of the body.
  entry("play_music_M0X0", 0xC3002C, 0, 0x0007, false);
  entry("play_music_M1X0", 0xC3002C, 1, 0x0007, false);
  entry("play_sound_M0X0", 0xC30042, 0, 0x0085);
  entry("play_sound_M1X0", 0xC30042, 1, 0x0012);
  entry("fade_out_music", 0xC30058, 0, 0x0000);
  entry("dboot_19", 0xC300B0, 0, 0x1234);
  for (int command = 0; command <= 26; ++command) {
    GameCall call = command_call(static_cast<uint16_t>(0x0300 + command), 0x0123, 0x00C6);
    call.negative = 1;
    // Commands 0, 6-15 and 17-18 share the handlers of init_dboot and
    // command 16: their heads are those already yielded at.
    const bool shared = command == 0 || (command >= 6 && command <= 15) || command == 17 || command == 18;
    out.push_back(CallCase{nullptr, call, command != 19 && !shared});
  }
  return out;
}

// Built once: each case carries a whole work RAM.
const std::vector<CallCase>& call_cases() {
  static const std::vector<CallCase> cases = make_call_cases();
  return cases;
}

class SoundCommandCalls : public SoundCommands, public ::testing::WithParamInterface<int> {};

TEST_P(SoundCommandCalls, BodyAgainstInterpreter) {
  const CallCase& c = call_cases()[static_cast<size_t>(GetParam())];
  EXPECT_TRUE(gm.differential(c.call));
  if (c.every_block) {
    EXPECT_TRUE(gm.yield_at_every_block(c.call));
  }
}

// Under a main slice the port routines yield at their entry and the
// interpreter runs them from the cartridge's code: the same outcome.
TEST_P(SoundCommandCalls, InAMainSliceAsOnTheInterpreter) {
  GameCall call = call_cases()[static_cast<size_t>(GetParam())].call;
  const GameRun ref = gm.run_interpreter(call);
  const GameRun run = gm.run_body_in_slice(call);
  EXPECT_EQ(GameMachine::compare(ref, run), "");
}

INSTANTIATE_TEST_SUITE_P(All, SoundCommandCalls, ::testing::Range(0, static_cast<int>(call_cases().size())),
                         [](const ::testing::TestParamInfo<int>& p) {
                           const CallCase& c = call_cases()[static_cast<size_t>(p.param)];
                           if (c.name != nullptr) return std::string(c.name);
                           return "command_" + std::to_string(p.param - 8);
                         });

TEST_F(SoundCommands, ObjectHandlerEarlyExit) {
  GameCall call = game_side_call(0xC30015, 1, 0);
  EXPECT_TRUE(gm.differential(call));
  // Reached by a handler's JML: the handler's entry S and host_return_valid
  // are handed over, and the RTL returns from the handler to its caller.
  gm.after_prepare = [] {
    set_pending_entry(cpu.S, 3);
    cpu.host_return_valid = 0;
  };
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.cpu.S, test_stack);
}

// ---- what a caller of an entry point gets back ----

struct ReturnCase {
  const char* name;
  uint32_t pc;
  uint8_t m;
};

class SoundEntryReturn : public SoundCommands, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(SoundEntryReturn, AZeroDataBankZeroSixteenBitRegistersTheRestKept) {
  const ReturnCase& c = GetParam();
  for (const uint8_t flags : {0x00, 0x0F}) {  // carry, overflow, interrupt disable, decimal
    GameCall call = game_side_call(c.pc, c.m, 0);
    fill_driver_memory(call);
    call.a = 0x12FF;
    call.x = 0x2468;
    call.y = 0x0012;
    call.d = 0x0300;
    call.db = 0x7E;
    call.carry = flags & 1;
    call.overflow = (flags >> 1) & 1;
    call.irq_disable = (flags >> 2) & 1;
    call.decimal = (flags >> 3) & 1;
    call.negative = 1;
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.cpu.A, 0x0000);
    EXPECT_EQ(run.cpu.X, 0x2468);
    EXPECT_EQ(run.cpu.Y, 0x0012);
    EXPECT_EQ(run.cpu.D, 0x0300);
    EXPECT_EQ(run.cpu.DB, 0x00);
    EXPECT_EQ(run.cpu.S, test_stack);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.Xf, 0);
    EXPECT_EQ(run.cpu.Z, 1);
    EXPECT_EQ(run.cpu.N, 0);
    EXPECT_EQ(run.cpu.C, call.carry);
    EXPECT_EQ(run.cpu.V, call.overflow);
    EXPECT_EQ(run.cpu.I, call.irq_disable);
    EXPECT_EQ(run.cpu.Df, call.decimal);
    EXPECT_TRUE(gm.differential(call));
  }
}

INSTANTIATE_TEST_SUITE_P(All, SoundEntryReturn,
                         ::testing::Values(ReturnCase{"init_dboot", 0xC30000, 0},
                                           ReturnCase{"dboot_related_", 0xC30016, 0},
                                           ReturnCase{"play_music_M0X0", 0xC3002C, 0},
                                           ReturnCase{"play_music_M1X0", 0xC3002C, 1},
                                           ReturnCase{"play_sound_M0X0", 0xC30042, 0},
                                           ReturnCase{"play_sound_M1X0", 0xC30042, 1},
                                           ReturnCase{"fade_out_music", 0xC30058, 0},
                                           ReturnCase{"dboot_19", 0xC300B0, 0}),
                         [](const ::testing::TestParamInfo<ReturnCase>& p) { return std::string(p.param.name); });

// The entry points pass their fixed command whatever A held, with Y.
TEST_F(SoundCommands, EntryPointsPassTheirCommands) {
  struct Case {
    uint32_t pc;
    uint8_t m;
    std::vector<uint8_t> marks;
    std::vector<uint8_t> port0, port1;
  };
  const uint8_t toggle = (pattern_at(wram::apu_port0_shadow) ^ 0x80) & 0x80;
  const Case cases[] = {
      {0xC30000, 0, {mark_init_pointers}, {}, {}},
      {0xC30016, 0, {mark_init_pointers, mark_boot}, {}, {}},
      {0xC3002C, 1, {mark_play_music}, {}, {}},
      {0xC30042, 1, {}, {}, {0x85}},  // port 1 reads $00: toggle $80, payload $05
      {0xC30058, 0, {}, {static_cast<uint8_t>(toggle | 0x3B)}, {}},
      {0xC300B0, 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pc);
    GameCall call = game_side_call(c.pc, c.m, 0);
    fill_driver_memory(call);
    call.a = 0xFFFF;
    call.y = 0x1205;
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(stand_in_marks(run), c.marks);
    EXPECT_EQ(port_values(run, 0), c.port0);
    EXPECT_EQ(port_values(run, 1), c.port1);
    // dboot_19 keeps Y's low byte for the next upload; the others leave it.
    const uint16_t pattern_word = static_cast<uint16_t>(pattern_at(wram::section_0810_word) |
                                                        pattern_at(wram::section_0810_word + 1) << 8);
    const bool reset = c.pc == 0xC30000;
    EXPECT_EQ(w16(run, wram::section_0810_word), c.pc == 0xC300B0 ? 0x0005 : reset ? 0 : pattern_word);
  }
}

// ---- the dispatcher ----

// What each command does, with Y = $0123 and X = $00C6 (work page and slot
// tables filled with a pattern, port 0 reading the shadow).
TEST_F(SoundCommands, EachCommandDoesItsWork) {
  const uint8_t toggle0 = (pattern_at(wram::apu_port0_shadow) ^ 0x80) & 0x80;
  enum Effect { none, reset, bank_y, bank_at_xy, section_word };
  struct Case {
    int command;
    std::vector<uint8_t> marks;
    int port;         // -1: no port write
    uint8_t payload;
    Effect effect;
  };
  std::vector<Case> cases = {
      {0, {mark_init_pointers}, -1, 0, reset},
      {1, {mark_init_pointers, mark_boot}, -1, 0, none},
      {2, {mark_init_pointers, mark_load_bank}, -1, 0, bank_y},
      {3, {}, 0, 0x23, none},
      {4, {}, 1, 0x23, none},
      {5, {mark_init_pointers, mark_load_bank}, -1, 0, bank_at_xy},
      {16, {mark_init_pointers, mark_boot}, -1, 0, reset},
      {17, {mark_init_pointers, mark_boot}, -1, 0, reset},
      {18, {mark_init_pointers, mark_boot}, -1, 0, reset},
      {19, {mark_play_music}, -1, 0, none},
      {20, {}, 1, 0x23, none},
      {21, {}, 0, 0x3B, none},
      {22, {}, 0, 0x3A, none},
      {23, {}, 0, 0x39, none},
      {24, {}, 0, 0x38, none},
      {25, {}, -1, 0, section_word},
      {26, {}, 0, 0x3F, none},
  };
  for (int k = 6; k <= 15; ++k) cases.push_back(Case{k, {mark_init_pointers}, -1, 0, reset});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command);
    // The high byte of A is ignored.
    const GameCall call = command_call(static_cast<uint16_t>(0xA500 | c.command), 0x0123, 0x00C6);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(stand_in_marks(run), c.marks);
    const std::vector<BusWrite> writes = port_writes(run);
    if (c.port < 0) {
      EXPECT_TRUE(writes.empty());
    } else {
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0].a24, 0x002140u + static_cast<uint32_t>(c.port));
      // Port 1 reads $00 (toggle $80); port 0 reads the shadow's pattern.
      EXPECT_EQ(writes[0].value, (c.port == 0 ? toggle0 : 0x80) | c.payload);
    }
    // The work page after the command.
    for (uint32_t a = 0x0100; a < 0x0200; ++a) {
      uint8_t want = pattern_at(a);
      if (c.effect == reset && a < 0x0180) want = 0;
      if (c.effect == reset && (a == wram::current_music_bank || a == wram::current_music_bank + 1)) want = 0xFF;
      if (c.port == 0 && a == wram::apu_port0_shadow) want = static_cast<uint8_t>(toggle0 | c.payload);
      if (c.port >= 0 && a == wram::sound_scratch) want = c.payload;
      if (c.effect == bank_y && a == wram::current_music_bank) want = 0x23;
      if (c.effect == bank_y && a == wram::current_music_bank + 1) want = 0x01;
      if (c.effect == bank_at_xy && (a == wram::current_music_bank || a == wram::current_music_bank + 1)) want = 0;
      if (c.effect == bank_at_xy && a == wram::music_bank_ptr) want = 0x23;
      if (c.effect == bank_at_xy && a == wram::music_bank_ptr + 1) want = 0x01;
      if (c.effect == bank_at_xy && a == wram::music_bank_ptr + 2) want = 0xC6;
      if (c.effect == bank_at_xy && a == wram::music_bank_ptr + 3) want = 0x00;
      if (c.effect == section_word && a == wram::section_0810_word) want = 0x23;
      if (c.effect == section_word && a == wram::section_0810_word + 1) want = 0x00;
      EXPECT_EQ(run.wram[a], want) << std::hex << "$" << a;
    }
    for (uint32_t i = 0; i < wram::sound_slot_tables_size; ++i)
      ASSERT_EQ(run.wram[GameWram::offset(wram::sound_slot_tables + i)], c.effect == reset ? 0 : slot_pattern);
    EXPECT_EQ(run.wram[GameWram::offset(wram::sound_slot_tables - 1)], slot_pattern);
    EXPECT_EQ(run.wram[GameWram::offset(wram::sound_slot_tables + wram::sound_slot_tables_size)], slot_pattern);
    // The caller's registers come back as they were.
    EXPECT_EQ(run.cpu.A, call.a);
    EXPECT_EQ(run.cpu.X, call.x);
    EXPECT_EQ(run.cpu.Y, call.y);
    EXPECT_EQ(run.cpu.D, call.d);
    EXPECT_EQ(run.cpu.DB, call.db);
    EXPECT_EQ(run.cpu.S, call.s);
    EXPECT_EQ(run.cpu.N, call.negative);
    EXPECT_EQ(run.cpu.Z, call.zero);
    EXPECT_EQ(run.cpu.C, call.carry);
  }
}

TEST_F(SoundCommands, TheCommandIsAsLowByte) {
  const GameRun a = gm.run_body(command_call(0x0113, 0x0007));
  const GameRun b = gm.run_body(command_call(0x0013, 0x0007));
  EXPECT_EQ(stand_in_marks(a), std::vector<uint8_t>{mark_play_music});
  EXPECT_EQ(same_effect(b, a), "");
}

TEST_F(SoundCommands, CommandAboveTwentySixIsAbandoned) {
  const GameCall call = command_call(0x001B, 0x0123, 0x4444);
  testing::internal::CaptureStderr();
  const GameRun first = gm.run_body(call);
  std::string first_err = testing::internal::GetCapturedStderr();
  // The first run loads the image; the start-up check's line about bodies
  // this fixture replaced with stand-ins comes before the abandon report.
  if (first_err.rfind("[recomp] ", 0) == 0) first_err.erase(0, first_err.find('\n') + 1);
  testing::internal::CaptureStderr();
  const GameRun second = gm.run_body(call);
  const std::string second_err = testing::internal::GetCapturedStderr();
  for (const GameRun* run : {&first, &second}) {
    ASSERT_TRUE(run->ok) << run->failure;
    EXPECT_EQ(run->result, 0);
    EXPECT_EQ(run->cpu.S, test_stack);  // the dispatcher frame dropped
    EXPECT_EQ(run->cpu.D, 0x0100);
    EXPECT_EQ(run->cpu.DB, 0xC4);
    EXPECT_EQ(run->cpu.A, 0x0036);
    EXPECT_EQ(run->cpu.X, 0x0036);
    EXPECT_EQ(run->cpu.Y, 0x0123);
    EXPECT_EQ(run->cpu.M, 0);
    EXPECT_EQ(run->cpu.Xf, 0);
    EXPECT_TRUE(run->writes.empty());
  }
  char want[160];
  std::snprintf(want, sizeof want,
                "[unresolved-abandon] first hit site=$C48027 frame=0 entry_s=$%04X hrv=3 (handler side effects "
                "SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
                test_stack - 3);
  EXPECT_EQ(first_err, want);
  EXPECT_EQ(second_err, "");
}

TEST_F(SoundCommands, CommandFiveTakesTheBankFromTheCallersX) {
  const GameRun run = gm.run_body(command_call(0x0005, 0x8000, 0x00C6));
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(w16(run, wram::music_bank_ptr), 0x8000);
  EXPECT_EQ(w16(run, wram::music_bank_ptr + 2), 0x00C6);
  EXPECT_EQ(w16(run, wram::current_music_bank), 0x0000);
  EXPECT_EQ(run.cpu.X, 0x00C6);
}

TEST_F(SoundCommands, CommandTwentyFiveKeepsYsLowByteForTheNextUpload) {
  const GameRun set = gm.run_body(command_call(0x0019, 0x1234));
  ASSERT_TRUE(set.ok) << set.failure;
  EXPECT_EQ(set.wram[wram::section_0810_word], 0x34);
  EXPECT_EQ(set.wram[wram::section_0810_word + 1], 0x00);
  // A bank upload (command 2) leaves it for the upload to send.
  GameCall upload = command_call(0x0002, 0x0001);
  upload.wram.bytes() = set.wram;
  const GameRun after = gm.run_body(upload);
  EXPECT_EQ(w16(after, wram::section_0810_word), 0x0034);
}

// Commands 0 and 6-15 are one handler, as are 16-18: the same outcome.
TEST_F(SoundCommands, CommandsSharingAHandlerActAlike) {
  const GameRun zero = gm.run_body(command_call(0x0000, 0x0123));
  for (uint16_t k = 6; k <= 15; ++k)
    EXPECT_EQ(same_effect(zero, gm.run_body(command_call(static_cast<uint16_t>(0xFF00 | k), 0x0123))), "") << k;
  const GameRun sixteen = gm.run_body(command_call(0x0010, 0x0123));
  EXPECT_EQ(same_effect(sixteen, gm.run_body(command_call(0x0011, 0x0123))), "");
  EXPECT_EQ(same_effect(sixteen, gm.run_body(command_call(0x0012, 0x0123))), "");
}

TEST_F(SoundCommands, ResetTwiceLeavesTheSameState) {
  const GameRun once = gm.run_body(command_call(0x0000, 0x0000));
  GameCall again = command_call(0x0000, 0x0000);
  again.wram.bytes() = once.wram;
  const GameRun twice = gm.run_body(again);
  EXPECT_EQ(GameMachine::compare(once, twice), "");
  EXPECT_TRUE(port_writes(twice).empty());
}

// ---- the reset of the driver's memory ----

TEST_F(SoundCommands, ClearDbootDataWipesTheWorkPageAndSlotTables) {
  for (const uint8_t flags : {0x00, 0xFF}) {
    GameCall call = driver_call(0xC483ED);
    fill_driver_memory(call);
    call.a = 0x1234;
    call.x = 0x5678;
    call.carry = flags & 1;
    call.negative = flags & 1;
    call.decimal = flags & 1;
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    for (uint32_t a = 0x0100; a < 0x0180; ++a)
      EXPECT_EQ(run.wram[a], (a == 0x011A || a == 0x011B) ? 0xFF : 0x00) << std::hex << a;
    for (uint32_t a = 0x0180; a < 0x0200; ++a) EXPECT_EQ(run.wram[a], pattern_at(a)) << std::hex << a;
    for (uint32_t i = 0; i < wram::sound_slot_tables_size; ++i)
      ASSERT_EQ(run.wram[GameWram::offset(wram::sound_slot_tables + i)], 0) << i;
    EXPECT_EQ(run.wram[GameWram::offset(wram::sound_slot_tables - 1)], slot_pattern);
    EXPECT_EQ(run.wram[GameWram::offset(wram::sound_slot_tables + wram::sound_slot_tables_size)], slot_pattern);
    EXPECT_EQ(run.cpu.A, 0xFFFF);
    EXPECT_EQ(run.cpu.X, 0xFFFF);
    EXPECT_EQ(run.cpu.M, 0);
    EXPECT_EQ(run.cpu.Xf, 0);
    EXPECT_EQ(run.cpu.C, call.carry);
    EXPECT_EQ(run.cpu.N, call.negative);
    EXPECT_EQ(run.cpu.Df, call.decimal);
    EXPECT_TRUE(gm.differential(call));
    if (flags == 0) {
      EXPECT_TRUE(gm.yield_at_every_block(call));
    }
  }
}

}  // namespace
