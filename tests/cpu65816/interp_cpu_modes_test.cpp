// Addressing modes (where each byte comes from, with the 16-bit and bank-0
// wraps) and the order of the accesses, with and without the 16-bit hooks.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu65816/interp_cpu.h"
#include "interp_cpu_test_bus.h"

namespace {

// Turns a bus log into one failure-message string: byte accesses as " r7E2000=34" and 16-bit hook
// accesses as " R7E2000/7E2001=1234", with a trailing "h" when high_first is set.
std::string describe(const std::vector<TestAccess>& log) {
  std::string s;
  char buf[64];
  for (const TestAccess& a : log) {
    // 'r' and 'w' are single-byte accesses; any other kind is a 16-bit hook access that carries
    // both byte addresses.
    if (a.kind == 'r' || a.kind == 'w') {
      std::snprintf(buf, sizeof buf, " %c%06X=%02X", a.kind, a.lo, a.value);
    } else {
      std::snprintf(buf, sizeof buf, " %c%06X/%06X=%04X%s", a.kind, a.lo, a.hi, a.value,
                    a.high_first ? "h" : "");
    }
    s += buf;
  }
  return s;
}

// ---- where a 16-bit LDA reads its bytes ------------------------------------------

struct ModeCase {
  const char* name;
  std::function<void(TestBus&, InterpCpu&)> setup;  // code at PB:PC and any pointers
  // The test also requires every logged access to be a byte read, so a write or a 16-bit hook
  // access fails the case.
  std::vector<uint32_t> reads;                      // every read8 address, in order
  // Full 16-bit A expected after the step, because the test sets a 16-bit accumulator before setup
  // runs.
  uint16_t value;                                   // A afterwards
};

// Code starts at $00:8000 unless the setup moves it; A is 16-bit.
const std::vector<ModeCase>& mode_cases() {
  // The first row shows the 24-bit data address: DB $12 with operand $FFFF reads $12:FFFF and then
  // $13:0000, so the carry goes into the bank.
  static const std::vector<ModeCase> cases = {
      {"abs at $FFFF reads its high byte in the next bank",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xAD, 0xFF, 0xFF});
         c.DB = 0x12;
         // Low byte at $12:FFFF and high byte in the next bank, giving A = $1234.
         b.mem[0x12FFFF] = 0x34;
         b.mem[0x130000] = 0x12;
       },
       {0x008000, 0x008001, 0x008002, 0x12FFFF, 0x130000},
       0x1234},
      {"abs,X adds a 16-bit index across the bank",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xBD, 0xF0, 0xFF});
         c.DB = 0x12;
         c.Xf = 0;
         c.X = 0x0020;
         // $12:FFF0 + $0020 = $13:0010, so the 16-bit index also carries into the bank.
         b.poke16(0x130010, 0xBEEF);
       },
       {0x008000, 0x008001, 0x008002, 0x130010, 0x130011},
       0xBEEF},
      {"abs,Y",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xB9, 0x00, 0x30});
         c.DB = 0x7E;
         c.Y = 0x05;
         b.poke16(0x7E3005, 0x5555);
       },
       {0x008000, 0x008001, 0x008002, 0x7E3005, 0x7E3006},
       0x5555},
      {"long crosses into the next bank",
       [](TestBus& b, InterpCpu&) {
         b.load(0x8000, {0xAF, 0xFF, 0xFF, 0x7E});
         // $7E:FFFF + 1 = $7F:0000, giving A = $0201.
         b.mem[0x7EFFFF] = 0x01;
         b.mem[0x7F0000] = 0x02;
       },
       {0x008000, 0x008001, 0x008002, 0x008003, 0x7EFFFF, 0x7F0000},
       0x0201},
      {"long,X wraps at 24 bits",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xBF, 0xFF, 0xFF, 0xFF});
         c.X = 0x01;
         // $FF:FFFF + 1 wraps to $00:0000 rather than leaving 24 bits.
         b.poke16(0x000000, 0xA55A);
       },
       {0x008000, 0x008001, 0x008002, 0x008003, 0x000000, 0x000001},
       0xA55A},
      {"dp at $FFFF reads its high byte at $0000 of bank 0",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xA5, 0xFF});
         // D $FF00 + $FF = $FFFF; the high byte comes from $00:0000 because the direct page stays
         // in bank 0, and DB $12 is set to show it is not used.
         c.D = 0xFF00;
         c.DB = 0x12;
         b.mem[0x00FFFF] = 0x78;
         b.mem[0x000000] = 0x56;
       },
       {0x008000, 0x008001, 0x00FFFF, 0x000000},
       0x5678},
      {"dp,X wraps at 16 bits in bank 0",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xB5, 0x0F});
         c.D = 0xFFF0;
         c.Xf = 0;
         c.X = 0x0010;
         // D $FFF0 + $0F + X $0010 = $1000F, which is cut to $000F in bank 0.
         b.poke16(0x00000F, 0x0F0F);
       },
       {0x008000, 0x008001, 0x00000F, 0x000010},
       0x0F0F},
      {"sr,S wraps in bank 0",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xA3, 0x10});
         // SP $FFF0 + $10 = $10000, which wraps to $0000 in bank 0.
         c.SP = 0xFFF0;
         b.poke16(0x000000, 0x1111);
       },
       {0x008000, 0x008001, 0x000000, 0x000001},
       0x1111},
      {"(dp) reads the pointer in bank 0 and the data in the data bank",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xB2, 0xFF});
         c.D = 0xFF00;
         c.DB = 0x12;
         b.mem[0x00FFFF] = 0xFF;  // pointer low byte
         b.mem[0x000000] = 0xFF;  // pointer high byte, wrapped
         // The pointer read is $FFFF, so with DB $12 the data comes from $12:FFFF and $13:0000,
         // giving A = $ABCD.
         b.mem[0x12FFFF] = 0xCD;
         b.mem[0x130000] = 0xAB;
       },
       {0x008000, 0x008001, 0x00FFFF, 0x000000, 0x12FFFF, 0x130000},
       0xABCD},
      {"(dp,X)",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xA1, 0x10});
         c.D = 0x0100;
         c.X = 0x02;
         c.DB = 0x7E;
         // D $0100 + operand $10 + X 2 = $0112, which holds the pointer $4000 read in DB $7E.
         b.poke16(0x000112, 0x4000);
         b.poke16(0x7E4000, 0x2222);
       },
       {0x008000, 0x008001, 0x000112, 0x000113, 0x7E4000, 0x7E4001},
       0x2222},
      {"(dp),Y adds Y to the 24-bit pointer",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xB1, 0x20});
         c.DB = 0x12;
         c.Y = 0x20;
         // Pointer $FFF0 in bank $12 plus Y $20 = $13:0010, so Y carries past the bank.
         b.poke16(0x000020, 0xFFF0);
         b.poke16(0x130010, 0x3333);
       },
       {0x008000, 0x008001, 0x000020, 0x000021, 0x130010, 0x130011},
       0x3333},
      {"[dp] takes the bank byte at D + operand + 2, wrapped in bank 0",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xA7, 0xFE});
         c.D = 0xFF00;
         // D $FF00 + $FE = $FFFE holds the word; the bank byte at $FFFE + 2 wraps to $00:0000, so
         // the data comes from $7E:1234.
         b.poke16(0x00FFFE, 0x1234);
         b.mem[0x000000] = 0x7E;
         b.poke16(0x7E1234, 0x4444);
       },
       {0x008000, 0x008001, 0x00FFFE, 0x00FFFF, 0x000000, 0x7E1234, 0x7E1235},
       0x4444},
      {"[dp],Y crosses the bank",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xB7, 0x30});
         c.Y = 0x01;
         b.poke16(0x000030, 0xFFFF);
         b.mem[0x000032] = 0x7E;
         // Pointer $7E:FFFF + Y 1 = $7F:0000.
         b.poke16(0x7F0000, 0x6666);
       },
       {0x008000, 0x008001, 0x000030, 0x000031, 0x000032, 0x7F0000, 0x7F0001},
       0x6666},
      {"(sr,S),Y",
       [](TestBus& b, InterpCpu& c) {
         b.load(0x8000, {0xB3, 0x02});
         c.SP = 0x01F0;
         c.DB = 0x12;
         c.Y = 0x01;
         // SP $01F0 + 2 = $01F2 holds the pointer $FFFF; in DB $12 plus Y 1 that becomes $13:0000.
         b.poke16(0x0001F2, 0xFFFF);
         b.poke16(0x130000, 0x7777);
       },
       {0x008000, 0x008001, 0x0001F2, 0x0001F3, 0x130000, 0x130001},
       0x7777},
      {"16-bit immediate fetched across PC $FFFF stays in the program bank",
       [](TestBus& b, InterpCpu& c) {
         c.PB = 0x05;
         c.PC = 0xFFFE;
         b.load(0x05FFFE, {0xA9, 0x88});
         // Operand bytes come from $05:FFFF and $05:0000, because PC wraps in 16 bits and PB is
         // unchanged, giving A = $9988.
         b.mem[0x050000] = 0x99;
       },
       {0x05FFFE, 0x05FFFF, 0x050000},
       0x9988},
  };
  return cases;
}

// Logging is turned on only after setup, so only the step's own accesses are compared; every
// listed address is a full 24-bit bus address.
TEST(InterpCpuModes, Read16BitDataFromTheRightBytes) {
  auto bus = std::make_unique<TestBus>();
  for (const ModeCase& k : mode_cases()) {
    bus->reset();
    InterpCpuPtr c = make_native_cpu(bus.get());
    // Set before setup so that a case can still change Xf or the other registers.
    set_widths(c.get(), 0, 1);
    k.setup(*bus, *c);
    bus->logging = true;
    interp_cpu_step(c.get());
    std::vector<uint32_t> reads;
    for (const TestAccess& a : bus->log) {
      EXPECT_EQ(a.kind, 'r') << k.name;
      reads.push_back(a.lo);
    }
    EXPECT_EQ(reads, k.reads) << k.name << ":" << describe(bus->log);
    EXPECT_EQ(c->A, k.value) << k.name;
  }
}

// An 8-bit LDA # at $03:FFFF takes its operand from $03:0000 and leaves PC at $0001 with PB still
// $03.
TEST(InterpCpuModes, OperandAtPcFFFFContinuesInTheSameBank) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 1, 1);
  c->PB = 0x03;
  c->PC = 0xFFFF;
  bus->mem[0x03FFFF] = 0xA9;  // LDA #
  bus->mem[0x030000] = 0x42;
  interp_cpu_step(c.get());
  EXPECT_EQ(c->A & 0xFF, 0x42);
  EXPECT_EQ(c->PC, 0x0001);
  EXPECT_EQ(c->PB, 0x03);
}

// D $FF00 + $F0 + Y $20 = $10010, which wraps to $0010 in bank 0; the same sum with Y $30 gives
// $0020 for the store.
TEST(InterpCpuModes, IndexedDirectPageByXAndY) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 1, 0);
  bus->load(0x8000, {0xB6, 0xF0});  // LDX dp,Y (16-bit)
  c->D = 0xFF00;
  c->Y = 0x0020;
  bus->poke16(0x000010, 0x1357);
  interp_cpu_step(c.get());
  EXPECT_EQ(c->X, 0x1357);
  // Placed right after the 2-byte LDX, where PC now points.
  bus->load(0x8002, {0x96, 0xF0});  // STX dp,Y
  c->Y = 0x0030;
  interp_cpu_step(c.get());
  EXPECT_EQ(bus->peek16(0x000020), 0x1357);
}

// Each jump's target is where the next instruction is loaded, so the steps must run in this order.
TEST(InterpCpuModes, JumpPointers) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  c->PB = 0x05;
  c->PC = 0x8000;
  c->DB = 0x7E;
  // JMP (abs) reads its pointer in bank 0, wrapping at $FFFF.
  bus->load(0x058000, {0x6C, 0xFF, 0xFF});
  // Pointer low byte at $00:FFFF and high byte wrapped to $00:0000, giving $9000 with PB
  // unchanged.
  bus->mem[0x00FFFF] = 0x00;
  bus->mem[0x000000] = 0x90;
  interp_cpu_step(c.get());
  EXPECT_EQ(c->PB, 0x05);
  EXPECT_EQ(c->PC, 0x9000);
  // JMP (abs,X) reads its target in the program bank, wrapping at 16 bits.
  bus->load(0x059000, {0x7C, 0xFE, 0xFF});
  c->Xf = 0;
  c->X = 0x0002;
  // $FFFE + X 2 wraps to $0000, and the target is read from $05:0000 in the program bank.
  bus->poke16(0x050000, 0xA000);
  interp_cpu_step(c.get());
  EXPECT_EQ(c->PC, 0xA000);
  EXPECT_EQ(c->PB, 0x05);
  // JML [abs]: word and bank byte in bank 0.
  bus->load(0x05A000, {0xDC, 0xFE, 0xFF});
  // Word $1234 at $00:FFFE/$00:FFFF and bank byte at $FFFE + 2 wrapped to $00:0000, so the jump
  // goes to $C0:1234.
  bus->poke16(0x00FFFE, 0x1234);
  bus->mem[0x000000] = 0xC0;
  interp_cpu_step(c.get());
  EXPECT_EQ(c->PB, 0xC0);
  EXPECT_EQ(c->PC, 0x1234);
  // JML long.
  bus->load(0xC01234, {0x5C, 0x56, 0x34, 0x12});
  interp_cpu_step(c.get());
  EXPECT_EQ(c->PB, 0x12);
  EXPECT_EQ(c->PC, 0x3456);
}

// ---- order of the accesses and the 16-bit hooks ----------------------------------------

struct OrderCase {
  const char* name;
  // Passed to make_native_cpu to install the 16-bit read16/write16 hooks.
  bool hooks;
  // Bus answer to the hooks: when false, the declined attempt is still logged (a read as $FFFF)
  // and byte accesses follow it.
  bool accept16;
  // Accumulator width; the index width is always 8-bit in these cases.
  uint8_t m;
  std::vector<uint8_t> code;  // at $00:8000, D = 0, DB = $7E
  std::vector<TestAccess> expect;
};

// Helpers that build expected log entries as {kind, low address, high address, value, high_first};
// byte accesses leave the high address 0.
TestAccess r(uint32_t a, uint8_t v) { return {'r', a, 0, v, false}; }
TestAccess w(uint32_t a, uint8_t v) { return {'w', a, 0, v, false}; }
TestAccess R(uint32_t lo, uint32_t hi, uint16_t v) { return {'R', lo, hi, v, false}; }
TestAccess W(uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  return {'W', lo, hi, v, high_first};
}

// Memory for these cases: $7E:2000 holds $1234, dp $10 holds the pointer
// $2000 (bank byte $7E at $12); A is $ABCD.
const std::vector<OrderCase>& order_cases() {
  // The three kinds of 16-bit read-modify-write show the rule: INC of $1234 without hooks reads
  // low then high and writes $12 at $2001 before $35 at $2000; with hooks, one R and one W marked
  // high_first; when declined, both hook attempts appear, each followed by the byte accesses.
  static const std::vector<OrderCase> cases = {
      {"16-bit load without hooks: low byte then high byte", false, false, 0, {0xAD, 0x00, 0x20},
       {r(0x8000, 0xAD), r(0x8001, 0x00), r(0x8002, 0x20), r(0x7E2000, 0x34), r(0x7E2001, 0x12)}},
      {"16-bit load taken by read16", true, true, 0, {0xAD, 0x00, 0x20},
       {r(0x8000, 0xAD), r(0x8001, 0x00), r(0x8002, 0x20), R(0x7E2000, 0x7E2001, 0x1234)}},
      {"16-bit load declined by read16", true, false, 0, {0xAD, 0x00, 0x20},
       {r(0x8000, 0xAD), r(0x8001, 0x00), r(0x8002, 0x20), R(0x7E2000, 0x7E2001, 0xFFFF),
        r(0x7E2000, 0x34), r(0x7E2001, 0x12)}},
      {"8-bit load never offered to read16", true, true, 1, {0xAD, 0x00, 0x20},
       {r(0x8000, 0xAD), r(0x8001, 0x00), r(0x8002, 0x20), r(0x7E2000, 0x34)}},
      {"16-bit immediate offered to read16", true, true, 0, {0xA9, 0x11, 0x22},
       {r(0x8000, 0xA9), R(0x8001, 0x8002, 0x2211)}},
      {"pointer and data both offered to read16", true, true, 0, {0xB2, 0x10},
       {r(0x8000, 0xB2), r(0x8001, 0x10), R(0x0010, 0x0011, 0x2000),
        R(0x7E2000, 0x7E2001, 0x1234)}},
      {"long pointer: word to read16, bank byte by read8", true, true, 0, {0xA7, 0x10},
       {r(0x8000, 0xA7), r(0x8001, 0x10), R(0x0010, 0x0011, 0x2000), r(0x0012, 0x7E),
        R(0x7E2000, 0x7E2001, 0x1234)}},
      {"16-bit store without hooks: low byte then high byte", false, false, 0,
       {0x8D, 0x00, 0x20},
       {r(0x8000, 0x8D), r(0x8001, 0x00), r(0x8002, 0x20), w(0x7E2000, 0xCD),
        w(0x7E2001, 0xAB)}},
      {"16-bit store taken by write16", true, true, 0, {0x8D, 0x00, 0x20},
       {r(0x8000, 0x8D), r(0x8001, 0x00), r(0x8002, 0x20), W(0x7E2000, 0x7E2001, 0xABCD, false)}},
      {"16-bit store declined by write16", true, false, 0, {0x8D, 0x00, 0x20},
       {r(0x8000, 0x8D), r(0x8001, 0x00), r(0x8002, 0x20), W(0x7E2000, 0x7E2001, 0xABCD, false),
        w(0x7E2000, 0xCD), w(0x7E2001, 0xAB)}},
      {"16-bit read-modify-write without hooks: high byte written first", false, false, 0,
       {0xEE, 0x00, 0x20},
       {r(0x8000, 0xEE), r(0x8001, 0x00), r(0x8002, 0x20), r(0x7E2000, 0x34), r(0x7E2001, 0x12),
        w(0x7E2001, 0x12), w(0x7E2000, 0x35)}},
      {"16-bit read-modify-write offered with high_first", true, true, 0, {0xEE, 0x00, 0x20},
       {r(0x8000, 0xEE), r(0x8001, 0x00), r(0x8002, 0x20), R(0x7E2000, 0x7E2001, 0x1234),
        W(0x7E2000, 0x7E2001, 0x1235, true)}},
      {"16-bit read-modify-write declined", true, false, 0, {0xEE, 0x00, 0x20},
       {r(0x8000, 0xEE), r(0x8001, 0x00), r(0x8002, 0x20), R(0x7E2000, 0x7E2001, 0xFFFF),
        r(0x7E2000, 0x34), r(0x7E2001, 0x12), W(0x7E2000, 0x7E2001, 0x1235, true),
        w(0x7E2001, 0x12), w(0x7E2000, 0x35)}},
      {"8-bit read-modify-write: one read, one write", true, true, 1, {0x0E, 0x00, 0x20},
       {r(0x8000, 0x0E), r(0x8001, 0x00), r(0x8002, 0x20), r(0x7E2000, 0x34), w(0x7E2000, 0x68)}},
      {"16-bit push uses byte writes, high byte first", true, true, 0, {0x48},
       {r(0x8000, 0x48), w(0x01FF, 0xAB), w(0x01FE, 0xCD)}},
      {"JSR pushes after its operand", true, true, 1, {0x20, 0x00, 0x90},
       {r(0x8000, 0x20), r(0x8001, 0x00), r(0x8002, 0x90), w(0x01FF, 0x80), w(0x01FE, 0x02)}},
      {"JSL reads all operand bytes, then pushes PB, PC high, PC low", true, true, 1,
       {0x22, 0x00, 0x90, 0x01},
       {r(0x8000, 0x22), r(0x8001, 0x00), r(0x8002, 0x90), r(0x8003, 0x01), w(0x01FF, 0x00),
        w(0x01FE, 0x80), w(0x01FD, 0x03)}},
      {"JSR (abs,X) reads its target before pushing", true, true, 1, {0xFC, 0x00, 0x20},
       {r(0x8000, 0xFC), r(0x8001, 0x00), r(0x8002, 0x20), R(0x2000, 0x2001, 0x0000),
        w(0x01FF, 0x80), w(0x01FE, 0x02)}},
      {"PEI reads the direct-page word as data", true, true, 1, {0xD4, 0x10},
       {r(0x8000, 0xD4), r(0x8001, 0x10), R(0x0010, 0x0011, 0x2000), w(0x01FF, 0x20),
        w(0x01FE, 0x00)}},
      {"MVN moves with byte accesses", true, true, 1, {0x54, 0x7F, 0x7E},
       {r(0x8000, 0x54), r(0x8001, 0x7F), r(0x8002, 0x7E), r(0x7E0000, 0x00), w(0x7F0000, 0x00)}},
  };
  // JSR pushes the address of its last operand byte, $8002, high byte first ($80 at $01FF, $02 at
  // $01FE); JSL first pushes PB $00 and then $8003 as $80 and $03.
  return cases;
}

TEST(InterpCpuAccessOrder, MatchesTheFixedOrder) {
  auto bus = std::make_unique<TestBus>();
  for (const OrderCase& k : order_cases()) {
    bus->reset();
    InterpCpuPtr c = make_native_cpu(bus.get(), k.hooks);
    // Set after the CPU is made, before the step, so it governs every hook call this step makes.
    bus->accept16 = k.accept16;
    // Index width fixed at 8-bit for every case; only m varies.
    set_widths(c.get(), k.m, 1);
    c->DB = 0x7E;
    c->A = 0xABCD;
    for (size_t i = 0; i < k.code.size(); i++) bus->mem[0x8000 + i] = k.code[i];
    bus->poke16(0x7E2000, 0x1234);
    bus->poke16(0x000010, 0x2000);
    bus->mem[0x000012] = 0x7E;
    bus->logging = true;
    interp_cpu_step(c.get());
    // The whole log is compared, hook entries included, so any extra, missing or reordered access
    // fails the case.
    EXPECT_EQ(bus->log, k.expect) << k.name << ":" << describe(bus->log);
  }
}

// Reset fetches its vector at $00:FFFC with two byte reads even though read16 would accept, while
// the IRQ vector at $00:FFEE goes through read16.
TEST(InterpCpuAccessOrder, VectorsGoThroughRead16ButResetDoesNot) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get(), true);
  bus->accept16 = true;
  bus->poke16(0x00FFFC, 0x8000);
  bus->poke16(0x00FFEE, 0x9000);
  bus->logging = true;
  interp_cpu_reset(c.get());
  ASSERT_EQ(bus->log.size(), 2u);
  EXPECT_EQ(bus->log[0], r(0x00FFFC, 0x00));
  EXPECT_EQ(bus->log[1], r(0x00FFFD, 0x80));
  EXPECT_EQ(c->PC, 0x8000);

  // An IRQ in native mode: frame pushed byte by byte, vector through read16.
  c->E = 0;
  c->I = 0;
  c->PB = 0x12;
  c->PC = 0x3456;
  c->SP = 0x01FF;
  c->irq_wanted = 1;
  bus->log.clear();
  interp_cpu_step(c.get());
  // Five accesses: PB, PC high, PC low, the status byte, then the vector word.
  ASSERT_EQ(bus->log.size(), 5u) << describe(bus->log);
  EXPECT_EQ(bus->log[0], w(0x01FF, 0x12));
  EXPECT_EQ(bus->log[1], w(0x01FE, 0x34));
  EXPECT_EQ(bus->log[2], w(0x01FD, 0x56));
  // Only the kind of the status write is checked, since its value depends on the flags at that
  // moment.
  EXPECT_EQ(bus->log[3].kind, 'w');
  EXPECT_EQ(bus->log[4], R(0x00FFEE, 0x00FFEF, 0x9000));
  EXPECT_EQ(c->PC, 0x9000);
}

// In emulation, SP $0100 pushes D's high byte $BE at $0100, then wraps within page 1 to write $EF
// at $01FF, ending at $01FE; PLD wraps back to $0100.
TEST(InterpCpuAccessOrder, EmulationStackStaysInPageOne) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  c->E = 1;
  c->M = 1;
  c->Xf = 1;
  c->SP = 0x0100;
  c->D = 0xBEEF;
  bus->load(0x8000, {0x0B, 0x2B});  // PHD, PLD
  bus->logging = true;
  interp_cpu_step(c.get());
  EXPECT_EQ(c->SP, 0x01FE);
  // The opcode fetch plus the two pushes; the first entry is the fetch.
  ASSERT_EQ(bus->log.size(), 3u);
  EXPECT_EQ(bus->log[1], w(0x0100, 0xBE));
  EXPECT_EQ(bus->log[2], w(0x01FF, 0xEF));
  // D is cleared so the check below proves that PLD restored it from the stack.
  c->D = 0;
  interp_cpu_step(c.get());
  EXPECT_EQ(c->SP, 0x0100);
  EXPECT_EQ(c->D, 0xBEEF);
}

}  // namespace
