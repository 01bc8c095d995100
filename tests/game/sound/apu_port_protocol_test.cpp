// The game's side of the APU port protocol against a scripted sound CPU: the
// values each form writes, the waits and what they charge, block uploads
// against a model of their word stream, the upload-mode and ready
// exchanges, and the yield at entry of the routines that poll the ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/bus.h"
#include "game/wram.h"
#include "interp/yield.h"
#include "kit/routine.h"
#include "sound_test_support.h"

namespace {

constexpr uint32_t send_word_header = 0xC48262;  // send_command_on_apu_io_2_3
constexpr uint32_t send_word_data = 0xC4827F;    // send_command_on_apu_io_2_3_part_2
constexpr uint32_t send_four_bytes = 0xC481C4;   // dboot_send_4_byte_command
constexpr uint32_t send_one_word = 0xC481B1;     // sub_C481B1
constexpr uint32_t rom_upload = 0xC481D3;        // sub_C481D3
constexpr uint32_t rom_upload_count = 0xC48207;  // bank_C4_8207
constexpr uint32_t ram_upload = 0xC48220;        // sub_C48220
constexpr uint32_t upload_mode = 0xC484C3;       // send_apu_command_3e
constexpr uint32_t ready_wait = 0xC484D1;        // sub_C484D1
constexpr uint32_t ack_exchange = 0xC484E1;      // apu_io2_related
constexpr uint32_t message_port0 = 0xC48503;     // send_7_bit_data_on_apu_io_0
constexpr uint32_t message_port1 = 0xC48522;     // send_7_bit_data_on_apu_io_1

// The operand words in the synthetic image (the sources' stand-in values).
constexpr uint16_t image_ack_word = 0xA55A;
constexpr uint16_t image_ready_word = 0x5AA5;

uint16_t w16(const std::vector<uint8_t>& wram, uint32_t addr) {
  return static_cast<uint16_t>(wram[GameWram::offset(addr)] | wram[GameWram::offset(addr + 1)] << 8);
}

// ---- the written-value table ----

// The forms of the values written to port 0 (or port 1 for its messages),
// from the port read just before the write.
enum class Form { message, header, data, end };

uint8_t written_value(Form form, uint8_t read, uint8_t payload) {
  switch (form) {
    case Form::message: return static_cast<uint8_t>(((read ^ 0x80) & 0x80) | payload);
    case Form::header: return static_cast<uint8_t>((read ^ 0x80) | 0x40);
    case Form::data: return static_cast<uint8_t>((read ^ 0x80) & 0x80);
    case Form::end: return static_cast<uint8_t>((read ^ 0x80) | 0x01);
  }
  return 0;
}

TEST(WrittenValues, TheFormsAsTheProtocolGivesThem) {
  struct Case {
    Form form;
    uint8_t read, payload, written;
  };
  const Case cases[] = {
      {Form::header, 0xBE, 0, 0x7E}, {Form::data, 0x7E, 0, 0x80},    {Form::end, 0x80, 0, 0x01},
      {Form::end, 0x00, 0, 0x81},    {Form::message, 0x12, 0x05, 0x85}, {Form::message, 0x80, 0x3B, 0x3B},
      {Form::message, 0x00, 0x85, 0x85}, {Form::message, 0x80, 0x85, 0x85},  // a payload bit 7 stays set
  };
  for (const Case& c : cases) EXPECT_EQ(written_value(c.form, c.read, c.payload), c.written);
  for (int read = 0; read < 256; ++read) {
    const uint8_t r = static_cast<uint8_t>(read);
    // Bit 7 always differs from the read; bit 6 marks a header; a data word
    // has bits 0-6 clear; a header keeps bits 0-5 of the read.
    EXPECT_NE(written_value(Form::header, r, 0) & 0x80, r & 0x80);
    EXPECT_NE(written_value(Form::data, r, 0) & 0x80, r & 0x80);
    EXPECT_NE(written_value(Form::message, r, 0x3B) & 0x80, r & 0x80);
    EXPECT_EQ(written_value(Form::header, r, 0) & 0x7F, 0x40 | (r & 0x3F));
    EXPECT_EQ(written_value(Form::data, r, 0) & 0x7F, 0);
  }
}

class PortProtocol : public ::testing::Test {
 protected:
  void SetUp() override { sound.install(gm); }
  GameMachine gm;
  ScriptedSoundCpu sound;
};

// Every value the routines write on port 0 and port 1, for every value the
// port reads before the write.
TEST_F(PortProtocol, RoutinesWriteTheTableValues) {
  for (int read = 0; read < 256; ++read) {
    SCOPED_TRACE(testing::Message() << "read $" << std::hex << read);
    sound.port0 = static_cast<uint8_t>(read);
    sound.port1 = static_cast<uint8_t>(read);
    for (const auto& [pc, form] : {std::pair{send_word_header, Form::header}, {send_word_data, Form::data}}) {
      GameCall call = driver_call(pc);
      call.a = 0x1234;
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      const std::vector<BusWrite> w = port_writes(run);
      ASSERT_EQ(w.size(), 3u);
      EXPECT_EQ(w[0], (BusWrite{0x002142, 0x34}));
      EXPECT_EQ(w[1], (BusWrite{0x002143, 0x12}));
      EXPECT_EQ(w[2], (BusWrite{0x002140, written_value(form, sound.port0, 0)}));
      // A: the word's high byte over the value written.
      EXPECT_EQ(run.cpu.A, 0x1200 | written_value(form, sound.port0, 0));
      EXPECT_EQ(run.cpu.M, 0);
    }
    if (read % 8 != 0) continue;
    for (const uint8_t payload : {0x00, 0x05, 0x3E, 0x7F, 0x85, 0xFF}) {
      GameCall call = driver_call(message_port0);
      call.a = static_cast<uint16_t>(0xAB00 | payload);
      call.wram.w8(wram::apu_port0_shadow, sound.port0);  // the previous message has been echoed
      GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      const uint8_t want = written_value(Form::message, sound.port0, payload);
      EXPECT_EQ(port_writes(run), (std::vector<BusWrite>{{0x002140, want}}));
      EXPECT_EQ(run.wram[wram::apu_port0_shadow], want);
      EXPECT_EQ(run.wram[wram::sound_scratch], payload);
      EXPECT_EQ(run.cpu.A, 0xAB00 | want);
      call.pc24 = message_port1;
      run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      EXPECT_EQ(port_writes(run), (std::vector<BusWrite>{{0x002141, want}}));
      EXPECT_EQ(run.wram[wram::apu_port0_shadow], sound.port0);  // port 1 keeps no shadow
      EXPECT_EQ(run.cpu.A, 0xAB00 | want);
    }
  }
}

// ---- body against interpreter ----

struct RoutineCase {
  const char* name;
  GameCall call;
  int echo_delay;
  int word_delay;
  bool every_block;
  bool after_bank_step = false;  // entered by the block upload's tail jump
};

// Test bytes for uploads: $C5:8000-$C5:80FF and a few around the bank
// boundaries.
std::vector<uint8_t> test_bytes(uint32_t seed, size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 3));
  return v;
}

void plant_upload_sources(GameMachine& gm) {
  gm.plant(0xC58000, test_bytes(1, 0x100));
  gm.plant(0xC4FFF0, test_bytes(2, 0x10));
  gm.plant(0xC50000, {0xC0, 0xC1, 0xC2, 0xC3});  // what a read past $C4:FFFF finds
}

GameCall upload_call(uint32_t pc, uint32_t source, uint16_t length, uint16_t apu_address) {
  GameCall call = driver_call(pc);
  call.wram.w16(wram::upload_source_ptr, static_cast<uint16_t>(source));
  call.wram.w16(wram::upload_source_ptr + 2, static_cast<uint16_t>(source >> 16));
  call.wram.w16(wram::upload_length, length);
  call.wram.w16(wram::apu_upload_address, apu_address);
  call.wram.fill(0x7FFFF0, 16, 0x5C);
  call.wram.fill(0x7F0000, 16, 0x3D);
  call.wram.w16(0x7FFFFE, 0x2211);
  call.wram.w16(0x7F0000, 0x4433);
  return call;
}

std::vector<RoutineCase> make_routine_cases() {
  std::vector<RoutineCase> out;
  auto add = [&](const char* name, GameCall call, int echo_delay, int word_delay, bool every_block = true) {
    out.push_back(RoutineCase{name, call, echo_delay, word_delay, every_block, false});
  };
  GameCall c = driver_call(send_word_header);
  c.a = 0x0800;
  add("header_word", c, 3, -1);
  c.pc24 = send_word_data;
  add("data_word", c, 0, -1);
  c = driver_call(send_four_bytes);
  c.wram.w16(wram::upload_source_ptr, 0x0808);
  c.wram.w16(wram::upload_length, 0x2400);
  add("section_header", c, 1, -1);
  c = driver_call(send_one_word);
  c.a = 0xBEEF;
  c.wram.w16(wram::apu_upload_address, 0x22FE);
  add("one_word", c, 2, -1);
  add("rom_upload_5", upload_call(rom_upload, 0xC58001, 5, 0x2200), 1, -1);
  add("rom_upload_across_banks", upload_call(rom_upload, 0xC4FFFA, 10, 0x3000), 0, -1);
  add("rom_upload_from_FFFF", upload_call(rom_upload, 0xC4FFFF, 4, 0x3001), 1, -1);
  {
    // The loop's count step entered after a bank step: Y = $8000, two words left.
    GameCall k = upload_call(rom_upload_count, 0xC50000, 4, 0x2200);
    k.x = 2;
    k.y = 0x8000;
    add("count_step_entry", k, 1, -1);
    out.back().after_bank_step = true;
  }
  add("rom_upload_length_0", upload_call(rom_upload, 0xC58000, 0, 0x2200), 0, -1, false);
  add("ram_upload_7F_FFFE", upload_call(ram_upload, 0x7FFFFE, 4, 0x5000), 1, -1);
  add("ram_upload_7F_FFFC", upload_call(ram_upload, 0x7FFFFC, 8, 0x5000), 0, -1);
  c = driver_call(upload_mode);
  c.wram.w8(wram::apu_port0_shadow, 0x00);
  add("upload_mode", c, 1, 3);
  c = driver_call(ack_exchange);
  add("ack_exchange", c, 0, 2);
  for (const uint8_t m : {0, 1}) {
    for (const uint8_t xf : {0, 1}) {
      if (m == 0 && xf == 1) continue;
      c = driver_call(ready_wait, m, xf);
      c.a = 0x7777;
      c.x = 0x0123;
      c.wram.w16(wram::apu_port0_shadow, 0x9999);
      static const char* const names[] = {"ready_M0X0", "", "ready_M1X0", "ready_M1X1"};
      add(names[m * 2 + xf], c, 0, 4);
    }
  }
  c = driver_call(message_port0);
  c.a = 0x003B;
  c.wram.w8(wram::apu_port0_shadow, 0x85);
  add("message_port0", c, 0, -1);
  c.pc24 = message_port1;
  add("message_port1", c, 0, -1);
  return out;
}

// Built once: each case carries a whole work RAM.
const std::vector<RoutineCase>& routine_cases() {
  static const std::vector<RoutineCase> cases = make_routine_cases();
  return cases;
}

class PortRoutines : public PortProtocol, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    PortProtocol::SetUp();
    plant_upload_sources(gm);
    const RoutineCase& c = routine_cases()[static_cast<size_t>(GetParam())];
    sound.echo_delay = c.echo_delay;
    sound.word_delay = c.word_delay;
    sound.word = c.call.pc24 == ready_wait ? image_ready_word : image_ack_word;
    // Port 0 reads the shadow, so that a message goes out at once.
    sound.port0 = c.call.wram.r8(wram::apu_port0_shadow);
    if (c.after_bank_step) {
      // The frame the block upload hands on: its P pushed after the return
      // address, its entry S and return size.
      gm.after_prepare = [this] {
        sound.start();
        const uint16_t entry_s = cpu.S;
        cpu_pack_p(&cpu);
        bus_write8(&cpu, 0, cpu.S, cpu.P);
        cpu.S = static_cast<uint16_t>(cpu.S - 1);
        set_pending_entry(entry_s, 2);
      };
    }
  }
};

TEST_P(PortRoutines, BodyAgainstInterpreter) {
  const RoutineCase& c = routine_cases()[static_cast<size_t>(GetParam())];
  EXPECT_TRUE(gm.differential(c.call));
  if (c.every_block) {
    EXPECT_TRUE(gm.yield_at_every_block(c.call));
  }
}

// In a main slice the ten routines that poll the ports yield at their entry
// having done nothing, with the caller's return address still on the stack;
// the others run natively and pass on the yields of what they call. Either
// way the outcome is the interpreter's.
TEST_P(PortRoutines, InAMainSlice) {
  const RoutineCase& c = routine_cases()[static_cast<size_t>(GetParam())];
  const uint32_t pc = c.call.pc24;
  const bool yields_at_entry = pc == rom_upload || pc == rom_upload_count || pc == ram_upload ||
                               pc == send_word_header || pc == send_word_data || pc == ready_wait ||
                               pc == ack_exchange || pc == message_port0;
  GameCall call = c.call;
  const GameRun ref = gm.run_interpreter(call);
  const GameRun run = gm.run_body_in_slice(call);
  EXPECT_EQ(GameMachine::compare(ref, run), "");
  if (yields_at_entry) {
    ASSERT_TRUE(run.yielded);
    EXPECT_EQ(run.resume_pc, pc);
    EXPECT_EQ(run.result, yield_code);
    EXPECT_EQ(run.yield_writes, 0u);
    // Nothing but the return address (and the P a block upload pushed before
    // its tail jump) differs from the prepared work RAM.
    const uint16_t pushed = c.after_bank_step ? 3 : 2;
    std::vector<uint8_t> w = call.wram.bytes();
    for (uint16_t i = 0; i < pushed; ++i) w[test_stack - i] = run.yield_wram[test_stack - i];
    EXPECT_TRUE(w == run.yield_wram);
    EXPECT_EQ(run.yield_cpu.S, test_stack - pushed);
    EXPECT_EQ(run.yield_cpu.A, call.a);
    EXPECT_EQ(run.yield_cpu.M, call.m);
    EXPECT_EQ(run.yield_cpu.Xf, call.xf);
    EXPECT_EQ(run.blocks.size(), 0u);
  } else if (pc == message_port1) {
    EXPECT_FALSE(run.yielded);  // no wait of its own: it runs natively
  } else {
    // It ran natively up to the call of a routine that yielded at its entry.
    ASSERT_TRUE(run.yielded);
    EXPECT_NE(run.resume_pc, pc);
    EXPECT_FALSE(run.blocks.empty());
    EXPECT_EQ(run.blocks.front().pc24, pc);
  }
}

INSTANTIATE_TEST_SUITE_P(All, PortRoutines, ::testing::Range(0, static_cast<int>(routine_cases().size())),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(routine_cases()[static_cast<size_t>(p.param)].name);
                         });

// ---- message order ----

TEST_F(PortProtocol, TheFirstMessageAfterAResetWaitsForPortZeroToReadZero) {
  for (const int k : {0, 1, 4}) {
    SCOPED_TRACE(k);
    sound.port0 = 0xB9;        // the sound program's last answer
    sound.echo_at_start = true;  // it is about to answer the reset with $00
    sound.echo_delay = k;
    GameCall call = driver_call(message_port0);
    call.a = 0x0039;
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(port_writes(run), (std::vector<BusWrite>{{0x002140, 0xB9}}));
    // k reads still saw $B9, one saw $00, one more read took the toggle.
    EXPECT_EQ(sound.reads_of(0x2140), k + 2);
    EXPECT_EQ(sound.reads_after(0x2140, port_writes(run).size()), 0);
  }
}

TEST_F(PortProtocol, ASecondMessageWaitsForTheEchoOfTheFirst) {
  GameCall first = driver_call(message_port0);
  first.a = 0x0012;
  const GameRun one = gm.run_body(first);
  ASSERT_TRUE(one.ok) << one.failure;
  EXPECT_EQ(port_writes(one), (std::vector<BusWrite>{{0x002140, 0x92}}));
  EXPECT_EQ(sound.reads_after(0x2140, 1), 0);  // nothing waits after a message
  // The second starts where the first left: the sound program has not
  // echoed $92 yet and does so after three more reads.
  GameCall second = first;
  second.wram.bytes() = one.wram;
  second.a = 0x003B;
  sound.port_in0 = 0x92;
  sound.echo_at_start = true;
  sound.echo_delay = 3;
  const GameRun two = gm.run_body(second);
  ASSERT_TRUE(two.ok) << two.failure;
  EXPECT_EQ(port_writes(two), (std::vector<BusWrite>{{0x002140, 0x3B}}));
  EXPECT_EQ(sound.reads_of(0x2140), 3 + 2);
  EXPECT_EQ(sound.reads_after(0x2140, 1), 0);
  EXPECT_EQ(two.wram[wram::apu_port0_shadow], 0x3B);
}

TEST_F(PortProtocol, APortOneMessageNeverWaits) {
  sound.echo = false;
  sound.port1 = 0x92;
  GameCall call = driver_call(message_port1);
  call.a = 0x0012;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(port_writes(run), (std::vector<BusWrite>{{0x002141, 0x12}}));
  EXPECT_EQ(sound.reads_of(0x2141), 1);
}

// ---- the waits ----

struct WaitCase {
  const char* name;
  uint32_t pc;
  uint32_t wait_block;
  uint32_t per_failing_pass;
};

class PortWaits : public PortProtocol, public ::testing::WithParamInterface<WaitCase> {
 protected:
  GameRun run_with_delay(const WaitCase& w, int k, bool fast) {
    sound.fast_rom = fast;
    sound.echo_delay = 0;
    sound.word_delay = -1;
    GameCall call = driver_call(w.pc);
    call.a = 0x0011;
    if (w.pc == message_port0) {
      sound.port0 = 0x55;
      sound.echo_at_start = true;  // port 0 comes to read the shadow, $00, after k reads
      sound.echo_delay = k;
    } else if (w.pc == ready_wait || w.pc == ack_exchange) {
      sound.word = w.pc == ready_wait ? image_ready_word : image_ack_word;
      sound.word_delay = k;
    } else {
      sound.echo_delay = k;
    }
    return gm.run_body(call);
  }
};

// A failing pass of a wait charges 8 cycles (8-bit compare of port 0) or 9
// (16-bit compare of ports 2-3), the passing pass one less, at 8 master
// cycles a cycle or 6 with fast ROM.
TEST_P(PortWaits, EachFailingPassChargesItsCycles) {
  const WaitCase& w = GetParam();
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast ROM" : "slow ROM");
    const GameRun base = run_with_delay(w, 0, fast);
    ASSERT_TRUE(base.ok) << base.failure;
    for (const int k : {1, 2, 7}) {
      SCOPED_TRACE(k);
      const GameRun run = run_with_delay(w, k, fast);
      ASSERT_TRUE(run.ok) << run.failure;
      EXPECT_EQ(run.cycles - base.cycles, k * w.per_failing_pass);
      EXPECT_EQ(run.cpu.master_clock - base.cpu.master_clock, k * w.per_failing_pass * (fast ? 6u : 8u));
      // The wait block ran k + 1 times, each charging its static cycles
      // (the passing pass); the k taken branches add one cycle each.
      uint64_t visits = 0, statics = 0;
      for (const BlockVisit& b : run.blocks) {
        statics += b.cycles;
        visits += b.pc24 == w.wait_block ? 1 : 0;
        if (b.pc24 == w.wait_block) {
          EXPECT_EQ(b.cycles, w.per_failing_pass - 1);
        }
      }
      EXPECT_EQ(visits, static_cast<uint64_t>(k) + 1);
      EXPECT_EQ(run.cycles, statics + static_cast<uint64_t>(k));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, PortWaits,
                         ::testing::Values(WaitCase{"message", message_port0, 0xC4850A, 8},
                                           WaitCase{"header_echo", send_word_header, 0xC48277, 8},
                                           WaitCase{"data_echo", send_word_data, 0xC48294, 8},
                                           WaitCase{"acknowledgement", ack_exchange, 0xC484EE, 9},
                                           WaitCase{"ready", ready_wait, 0xC484D7, 9}),
                         [](const ::testing::TestParamInfo<WaitCase>& p) { return std::string(p.param.name); });

// ---- upload mode and ready ----

TEST_F(PortProtocol, UploadModeExchange) {
  sound.port0 = 0x3B;  // the last message's echo
  sound.word = image_ack_word;
  sound.word_delay = 2;
  GameCall call = driver_call(upload_mode);
  call.wram.w8(wram::apu_port0_shadow, 0x3B);
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const std::vector<BusWrite> want = {
      {0x002140, 0xBE},                                  // message $3E
      {0x002142, 0x00}, {0x002143, 0x00},                // ports 3, 2 := 0
      {0x002140, 0x00}, {0x002141, 0x00},                // ports 1, 0 := 0
      {0x002142, 0x5A}, {0x002143, 0xA5},                // the word back on ports 3, 2
  };
  EXPECT_EQ(port_writes(run), want);
  EXPECT_EQ(run.cpu.A, image_ack_word);
  EXPECT_EQ(run.wram[wram::apu_port0_shadow], 0xBE);
  EXPECT_EQ(sound.reads_of(0x2142), 3);
}

// The two words are the cartridge's: the bodies read them from the image,
// and the start-up check does not set the bodies aside for them.
TEST_F(PortProtocol, TheAcknowledgementAndReadyWordsComeFromTheImage) {
  gm.plant_word(upload_ack_operand, 0x1357);
  gm.plant_word(sound_ready_operand, 0x2468);
  for (const auto& [pc, word] : {std::pair{ack_exchange, uint16_t{0x1357}}, {ready_wait, uint16_t{0x2468}}}) {
    sound.word = word;
    sound.word_delay = 1;
    GameCall call = driver_call(pc);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_FALSE(run.blocks.empty());  // the body ran, not the interpreter
    EXPECT_EQ(run.cpu.A, word);
    EXPECT_EQ(sound.reads_of(0x2142), 2);
    EXPECT_TRUE(gm.differential(call));
  }
}

TEST_F(PortProtocol, TheReadyWaitClearsTheShadowWordInEveryVariant) {
  for (const auto& [m, xf] : {std::pair{0, 0}, {1, 0}, {1, 1}}) {
    SCOPED_TRACE(testing::Message() << "M" << m << "X" << xf);
    sound.word = image_ready_word;
    sound.word_delay = 0;
    GameCall call = driver_call(ready_wait, static_cast<uint8_t>(m), static_cast<uint8_t>(xf));
    call.a = 0x7777;
    call.wram.w16(wram::apu_port0_shadow, 0x9999);
    call.wram.w8(wram::apu_port0_shadow + 2, 0x66);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(w16(run.wram, wram::apu_port0_shadow), 0x0000);
    EXPECT_EQ(run.wram[wram::apu_port0_shadow + 2], 0x66);
    EXPECT_EQ(run.cpu.A, image_ready_word);  // all 16 bits, whatever the width
    EXPECT_EQ(run.cpu.M, m);
    EXPECT_EQ(run.cpu.Xf, xf);
    EXPECT_TRUE(port_writes(run).empty());
  }
}

// ---- words and headers ----

TEST_F(PortProtocol, SectionHeaderAndSingleWord) {
  GameCall call = driver_call(send_four_bytes);
  call.wram.w16(wram::upload_source_ptr, 0x0810);
  call.wram.w16(wram::upload_length, 0x0034);
  GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(port_writes(run), (std::vector<BusWrite>{{0x002142, 0x10}, {0x002143, 0x08}, {0x002140, 0xC0},
                                                     {0x002142, 0x34}, {0x002143, 0x00}, {0x002140, 0x00}}));
  call = driver_call(send_one_word);
  call.a = 0xBEEF;
  call.wram.w16(wram::apu_upload_address, 0x2FFE);
  run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(port_writes(run), (std::vector<BusWrite>{{0x002142, 0xFE}, {0x002143, 0x2F}, {0x002140, 0xC0},
                                                     {0x002142, 0xEF}, {0x002143, 0xBE}, {0x002140, 0x00}}));
  EXPECT_EQ(w16(run.wram, wram::apu_upload_address), 0x3000);
  EXPECT_EQ(run.cpu.A >> 8, 0xBE);
}

// ---- block uploads against a model of their word stream ----

struct UploadModel {
  uint16_t header;
  std::vector<uint16_t> words;
  uint16_t bank_word;  // $0166-$0167 afterwards
  uint16_t y;
  uint16_t address;    // apu_upload_address afterwards
};

// The block upload by the port protocol: the destination as the
// header word, then (length + 1) >> 1 words (65536 for a count of 0), each
// the byte at bank:Y and the next byte (in the next bank after $FFFF); Y
// moves on by 2 and, for uploads from the cartridge, a Y that leaves
// $8000-$FFFF steps the bank word and goes on at $8000.
template <typename ByteAt>
UploadModel upload_model(bool bank_step, uint32_t source, uint16_t bank_word, uint16_t length, uint16_t address,
                         ByteAt byte_at) {
  UploadModel m{address, {}, bank_word, static_cast<uint16_t>(source), 0};
  uint32_t count = static_cast<uint16_t>((length + 1) & 0xFFFE) >> 1;
  if (count == 0) count = 0x10000;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = static_cast<uint32_t>(m.bank_word & 0xFF) << 16 | m.y;
    const uint32_t next = (at + 1) & 0xFFFFFF;
    m.words.push_back(static_cast<uint16_t>(byte_at(at) | byte_at(next) << 8));
    m.y = static_cast<uint16_t>(m.y + 2);
    if (bank_step && m.y < 0x8000) {
      m.bank_word = static_cast<uint16_t>(m.bank_word + 1);
      m.y = 0x8000;
    }
  }
  m.address = static_cast<uint16_t>((address + length + 1) & 0xFFFE);
  return m;
}

// The words of a run's data words: ports 2 and 3 before each port-0 write
// after the header.
std::vector<uint16_t> sent_words(const GameRun& run, uint16_t* header) {
  std::vector<uint16_t> words;
  uint8_t p2 = 0, p3 = 0;
  bool first = true;
  for (const BusWrite& w : port_writes(run)) {
    if (w.a24 == 0x002142) p2 = w.value;
    if (w.a24 == 0x002143) p3 = w.value;
    if (w.a24 != 0x002140) continue;
    const uint16_t word = static_cast<uint16_t>(p2 | p3 << 8);
    if (first) {
      *header = word;
      EXPECT_EQ(w.value & 0x40, 0x40) << "the first word is a header";
    } else {
      EXPECT_EQ(w.value & 0x7F, 0) << "a data word";
      words.push_back(word);
    }
    first = false;
  }
  return words;
}

class BlockUploads : public PortProtocol {
 protected:
  void SetUp() override {
    PortProtocol::SetUp();
    plant_upload_sources(gm);
    std::mt19937 rng(7);
    rom_.assign(0x30000, 0);
    for (uint8_t& b : rom_) b = static_cast<uint8_t>(rng());
    for (uint32_t bank = 0; bank < 3; ++bank)
      gm.plant(0xC50000 + (bank << 16) + 0x8000,
               std::vector<uint8_t>(rom_.begin() + bank * 0x10000 + 0x8000, rom_.begin() + (bank + 1) * 0x10000));
  }

  // One upload, checked against the model.
  void check(uint32_t pc, uint32_t source, uint16_t length, uint16_t address) {
    SCOPED_TRACE(testing::Message() << std::hex << "source $" << source << " length $" << length << " to $"
                                    << address);
    const GameCall call = upload_call(pc, source, length, address);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    CpuState reader{};
    auto byte_at = [&](uint32_t a) -> uint8_t {
      const uint8_t bank = static_cast<uint8_t>(a >> 16);
      if ((bank & 0xFE) == 0x7E) return call.wram.bytes()[a - 0x7E0000];
      return bus_read8(&reader, bank, static_cast<uint16_t>(a));
    };
    const UploadModel m = upload_model(pc == rom_upload, source, static_cast<uint16_t>(source >> 16), length,
                                       address, byte_at);
    uint16_t header = 0;
    const std::vector<uint16_t> words = sent_words(run, &header);
    EXPECT_EQ(header, m.header);
    ASSERT_EQ(words.size(), m.words.size());
    EXPECT_TRUE(words == m.words);
    for (size_t i = 0; i < words.size() && i < m.words.size(); ++i) {
      if (words[i] == m.words[i]) continue;
      ADD_FAILURE() << std::hex << "word " << i << " sent $" << words[i] << ", model $" << m.words[i];
      break;
    }
    EXPECT_EQ(w16(run.wram, wram::upload_source_ptr), 0x0000);
    EXPECT_EQ(w16(run.wram, wram::upload_source_ptr + 2), m.bank_word);
    EXPECT_EQ(w16(run.wram, wram::upload_length), length);
    EXPECT_EQ(w16(run.wram, wram::apu_upload_address), m.address);
    EXPECT_EQ(run.cpu.A, m.address);
    EXPECT_EQ(run.cpu.X, 0);
    EXPECT_EQ(run.cpu.Y, m.y);
    EXPECT_EQ(run.cpu.S, test_stack);
  }

  std::vector<uint8_t> rom_;
};

TEST_F(BlockUploads, TheEdgeCases) {
  // Five bytes: three words, the last one's high byte the byte after the
  // block; the address moves on by 6.
  check(rom_upload, 0xC58000, 5, 0x2200);
  // Four bytes at $C4:FFFE: the words at $C4:FFFE and $C5:8000; bank $C5, Y $8002.
  check(rom_upload, 0xC4FFFE, 4, 0x2200);
  // At $C4:FFFF: the first word's high byte is the byte at $C5:0000.
  check(rom_upload, 0xC4FFFF, 4, 0x2200);
  // From work RAM at $7F:FFFE without the bank step: the second word at $7F:0000.
  check(ram_upload, 0x7FFFFE, 4, 0x2200);
  // Lengths 0 and $FFFF: 65536 words, the address unchanged (it is even).
  check(rom_upload, 0xC58000, 0, 0x2200);
  check(rom_upload, 0xC58000, 0xFFFF, 0x2200);
  check(ram_upload, 0x7F8000, 0, 0x4000);
}

TEST_F(BlockUploads, SpelledOut) {
  // The byte values themselves for the three bank cases.
  const GameRun five = gm.run_body(upload_call(rom_upload, 0xC58000, 5, 0x2200));
  uint16_t header = 0;
  EXPECT_EQ(sent_words(five, &header),
            (std::vector<uint16_t>{static_cast<uint16_t>(rom_[0x8000] | rom_[0x8001] << 8),
                                   static_cast<uint16_t>(rom_[0x8002] | rom_[0x8003] << 8),
                                   static_cast<uint16_t>(rom_[0x8004] | rom_[0x8005] << 8)}));
  EXPECT_EQ(w16(five.wram, wram::apu_upload_address), 0x2206);
  const std::vector<uint8_t> edge = test_bytes(2, 0x10);  // $C4:FFF0-$C4:FFFF
  const GameRun at_ffff = gm.run_body(upload_call(rom_upload, 0xC4FFFF, 4, 0x2200));
  EXPECT_EQ(sent_words(at_ffff, &header),
            (std::vector<uint16_t>{static_cast<uint16_t>(edge[0xF] | 0xC0 << 8),
                                   static_cast<uint16_t>(rom_[0x8000] | rom_[0x8001] << 8)}));
  EXPECT_EQ(at_ffff.cpu.Y, 0x8002);
  EXPECT_EQ(at_ffff.wram[wram::upload_source_ptr + 2], 0xC5);
  const GameRun ram = gm.run_body(upload_call(ram_upload, 0x7FFFFE, 4, 0x2200));
  EXPECT_EQ(sent_words(ram, &header), (std::vector<uint16_t>{0x2211, 0x4433}));
  EXPECT_EQ(ram.cpu.Y, 0x0002);
  // The interpreter reads the same bytes across the bank end.
  GameRun interp = gm.run_interpreter(upload_call(rom_upload, 0xC4FFFF, 4, 0x2200));
  EXPECT_EQ(sent_words(interp, &header), sent_words(at_ffff, &header));
}

TEST_F(BlockUploads, GeneratedAgainstTheModel) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 60; ++i) {
    const bool from_rom = i % 4 != 3;
    const uint16_t length = static_cast<uint16_t>(rng() % 70);
    const uint16_t address = static_cast<uint16_t>(rng());
    uint32_t source;
    if (from_rom) {
      // Near the end of a window now and then, so that the bank steps.
      const uint32_t bank = 0xC5 + rng() % 3;
      const uint16_t offset = static_cast<uint16_t>(i % 3 == 0 ? 0xFFC0 + rng() % 0x40 : 0x8000 + rng() % 0x7FC0);
      source = bank << 16 | offset;
    } else {
      source = 0x7F0000 | static_cast<uint16_t>(i % 2 ? 0xFFE0 + rng() % 0x20 : rng());
    }
    check(from_rom ? rom_upload : ram_upload, source, length, address);
    if (i % 10 == 0) {
      EXPECT_TRUE(gm.differential(upload_call(from_rom ? rom_upload : ram_upload, source, length, address)));
    }
  }
}

}  // namespace
