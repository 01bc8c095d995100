// Life cycle, interrupts and their returns, WAI/STP, BRK/COP, block moves,
// width rules and the odd cases of the interpreter.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "cpu65816/interp_cpu.h"
#include "interp_cpu_test_bus.h"

namespace {

// A new record starts in native mode (E=0) with every register, flag and pending request at zero.
// `user` is the bus pointer passed in, there are no 16-bit callbacks, and brk_noop defaults to 1.
TEST(InterpCpuLifecycle, CreateGivesZeroedNativeRecord) {
  TestBus bus;
  InterpCpuPtr c(interp_cpu_create(&bus, &TestBus::read8, &TestBus::write8));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->user, &bus);
  EXPECT_EQ(c->read16, nullptr);
  EXPECT_EQ(c->write16, nullptr);
  EXPECT_EQ(c->A | c->X | c->Y | c->SP | c->PC | c->D, 0);
  EXPECT_EQ(c->PB | c->DB, 0);
  EXPECT_EQ(interp_cpu_pack_p(c.get()), 0);
  EXPECT_EQ(c->E, 0);
  EXPECT_EQ(c->brk_noop, 1);
  EXPECT_EQ(c->irq_wanted | c->nmi_wanted | c->waiting | c->stopped | c->cycles, 0);
}

// Reset loads PC from the vector at $00FFFC, clears the registers and requests, sets SP to 0x0100
// and enters emulation. P becomes 0x34 (M 0x20, Xf 0x10, I 0x04). The brk_noop choice survives the
// reset.
TEST(InterpCpuLifecycle, ResetGivesPowerOnStateAndKeepsBrkNoop) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c(interp_cpu_create(bus.get(), &TestBus::read8, &TestBus::write8));
  bus->poke16(0x00FFFC, 0x8123);
  c->A = 0x1234;
  c->X = 0x55;
  c->D = 0x100;
  c->PB = 3;
  c->DB = 4;
  c->N = c->V = c->Z = c->C = c->Df = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 1;
  interp_cpu_set_brk_noop(c.get(), 0);
  interp_cpu_reset(c.get());
  EXPECT_EQ(c->PC, 0x8123);
  EXPECT_EQ(c->A | c->X | c->Y | c->D, 0);
  EXPECT_EQ(c->PB | c->DB, 0);
  EXPECT_EQ(c->SP, 0x0100);
  EXPECT_EQ(interp_cpu_pack_p(c.get()), 0x34);  // M, Xf, I
  EXPECT_EQ(c->E, 1);
  EXPECT_EQ(c->irq_wanted | c->nmi_wanted | c->waiting | c->stopped | c->cycles, 0);
  EXPECT_EQ(c->brk_noop, 0);
  interp_cpu_set_brk_noop(nullptr, 1);  // ignored
  // Any nonzero value is stored as 1.
  interp_cpu_set_brk_noop(c.get(), 5);
  EXPECT_EQ(c->brk_noop, 1);
}

// interp_last_pc holds the 24-bit address of the last opcode fetched, here PB $C4 joined with PC
// $1234.
TEST(InterpCpuLifecycle, LastPcIsTheFetchedOpcode) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  c->PB = 0xC4;
  c->PC = 0x1234;
  bus->mem[0xC41234] = 0xEA;
  interp_cpu_step(c.get());
  EXPECT_EQ(interp_last_pc, 0xC41234u);
}

// A callback of one record may step another record: nothing but
// interp_last_pc is shared.
struct NestedBus {
  TestBus bus;
  // Left null until the test wires it, so reads before then only return memory.
  InterpCpu* inner = nullptr;
  int inner_steps = 0;
};

// Only a read of exactly $7E0000 steps the inner record, once, before the byte is returned.
// Addresses are masked to 24 bits.
uint8_t nested_read(void* user, uint32_t a) {
  auto* n = static_cast<NestedBus*>(user);
  if (a == 0x7E0000 && n->inner != nullptr) {
    interp_cpu_step(n->inner);
    n->inner_steps++;
  }
  return n->bus.mem[a & 0xFFFFFF];
}

void nested_write(void* user, uint32_t a, uint8_t v) {
  static_cast<NestedBus*>(user)->bus.mem[a & 0xFFFFFF] = v;
}

// The outer 16-bit long load reads $7E0000 and $7E0001, but only the first read steps the inner
// core. So each outer step runs exactly one inner instruction: LDA #$1111 first, then LDX #$2222.
TEST(InterpCpuLifecycle, SecondCoreStepsInsideAStepOfTheFirst) {
  auto outer_mem = std::make_unique<NestedBus>();
  auto inner_bus = std::make_unique<TestBus>();
  InterpCpuPtr inner = make_native_cpu(inner_bus.get());
  set_widths(inner.get(), 0, 0);
  inner_bus->load(0x8000, {0xA9, 0x11, 0x11, 0xA2, 0x22, 0x22});  // LDA #$1111, LDX #$2222
  outer_mem->inner = inner.get();

  InterpCpuPtr outer(interp_cpu_create(outer_mem.get(), &nested_read, &nested_write));
  outer->PC = 0x8000;
  outer->SP = 0x01FF;
  set_widths(outer.get(), 0, 0);
  outer_mem->bus.poke16(0x7E0000, 0x4321);
  // LDA $7E0000 (long, 16-bit): the first data byte read steps the inner core.
  outer_mem->bus.load(0x8000, {0xAF, 0x00, 0x00, 0x7E, 0xAF, 0x00, 0x00, 0x7E});
  // The inner core runs its whole LDA in the middle of the outer load. The outer step still
  // completes in 6 cycles and advances PC by 4.
  interp_cpu_step(outer.get());
  EXPECT_EQ(outer->A, 0x4321);
  EXPECT_EQ(outer->PC, 0x8004);
  EXPECT_EQ(outer->cycles, 6);
  EXPECT_EQ(inner->A, 0x1111);
  interp_cpu_step(outer.get());
  EXPECT_EQ(inner->X, 0x2222);
  EXPECT_EQ(inner->PC, 0x8006);
  EXPECT_EQ(outer->PC, 0x8008);
  EXPECT_EQ(outer_mem->inner_steps, 2);
}

// ---- interrupts -------------------------------------------------------------------------

TEST(InterpCpuInterrupts, NativeIrqAndRtiRoundTrip) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 0, 1);
  c->PB = 0x12;
  c->PC = 0x3456;
  c->I = 0;
  c->Df = 1;
  c->C = 1;
  c->N = 1;
  c->irq_wanted = 1;
  bus->poke16(0x00FFEE, 0x9000);
  bus->mem[0x009000] = 0x40;  // RTI
  const uint8_t p_before = interp_cpu_pack_p(c.get());
  EXPECT_EQ(interp_cpu_step(c.get()), 8u);
  EXPECT_EQ(c->irq_wanted, 0);
  EXPECT_EQ(c->PB, 0x00);
  EXPECT_EQ(c->PC, 0x9000);
  EXPECT_EQ(c->I, 1);
  EXPECT_EQ(c->Df, 0);
  EXPECT_EQ(c->SP, 0x01FB);
  EXPECT_EQ(bus->mem[0x01FF], 0x12);
  EXPECT_EQ(bus->mem[0x01FE], 0x34);
  EXPECT_EQ(bus->mem[0x01FD], 0x56);
  EXPECT_EQ(bus->mem[0x01FC], p_before);
  EXPECT_EQ(interp_cpu_step(c.get()), 7u);
  EXPECT_EQ(c->PB, 0x12);
  EXPECT_EQ(c->PC, 0x3456);
  EXPECT_EQ(c->SP, 0x01FF);
  EXPECT_EQ(interp_cpu_pack_p(c.get()), p_before);
}

// In emulation, an IRQ vectors through $00FFFE and pushes only PCH, PCL and P, with no PB, so SP
// drops by 3. RTI pulls the same three bytes back.
TEST(InterpCpuInterrupts, EmulationIrqPushesThreeBytesAndReturns) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  c->E = 1;
  c->M = 1;
  c->Xf = 1;
  c->PB = 0x00;
  c->PC = 0x8123;
  c->I = 0;
  c->V = 1;
  c->irq_wanted = 1;
  bus->poke16(0x00FFFE, 0xA000);
  bus->mem[0x00A000] = 0x40;  // RTI
  const uint8_t p_before = interp_cpu_pack_p(c.get());
  EXPECT_EQ(interp_cpu_step(c.get()), 8u);
  EXPECT_EQ(c->SP, 0x01FC);
  EXPECT_EQ(bus->mem[0x01FF], 0x81);
  EXPECT_EQ(bus->mem[0x01FE], 0x23);
  EXPECT_EQ(bus->mem[0x01FD], p_before & ~0x10);  // bit 4 clear for a hardware interrupt
  EXPECT_EQ(c->PC, 0xA000);
  EXPECT_EQ(interp_cpu_step(c.get()), 7u);
  EXPECT_EQ(c->PC, 0x8123);
  EXPECT_EQ(c->SP, 0x01FF);
  EXPECT_EQ(interp_cpu_pack_p(c.get()), p_before);
}

TEST(InterpCpuInterrupts, NmiVectorsAndPriority) {
  for (uint8_t e = 0; e <= 1; e++) {
    auto bus = std::make_unique<TestBus>();
    InterpCpuPtr c = make_native_cpu(bus.get());
    c->E = e;
    c->M = c->Xf = 1;
    c->I = 1;  // NMI ignores I
    c->nmi_wanted = 1;
    c->irq_wanted = 1;
    bus->poke16(0x00FFEA, 0x1111);
    bus->poke16(0x00FFFA, 0x2222);
    EXPECT_EQ(interp_cpu_step(c.get()), 8u);
    EXPECT_EQ(c->PC, e ? 0x2222 : 0x1111);
    EXPECT_EQ(c->nmi_wanted, 0);
    EXPECT_EQ(c->irq_wanted, 1);  // stays raised while I is set
  }
}

TEST(InterpCpuInterrupts, IrqWaitsForIClear) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  c->I = 1;
  c->irq_wanted = 1;
  bus->load(0x8000, {0xEA, 0x58, 0xEA});  // NOP, CLI, NOP
  bus->poke16(0x00FFEE, 0x9000);
  EXPECT_EQ(interp_cpu_step(c.get()), 2u);
  EXPECT_EQ(c->PC, 0x8001);
  interp_cpu_step(c.get());  // CLI
  EXPECT_EQ(interp_cpu_step(c.get()), 8u);
  EXPECT_EQ(c->PC, 0x9000);
  EXPECT_EQ(c->irq_wanted, 0);
  EXPECT_EQ(bus->peek16(0x01FD), 0x8002);  // return address after CLI
}

TEST(InterpCpuInterrupts, WaiWithISetResumesWithoutTakingTheIrq) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  c->I = 1;
  bus->load(0x8000, {0xCB, 0xEA});  // WAI, NOP
  EXPECT_EQ(interp_cpu_step(c.get()), 3u);
  EXPECT_EQ(c->waiting, 1);
  EXPECT_EQ(interp_cpu_step(c.get()), 1u);
  EXPECT_EQ(interp_cpu_step(c.get()), 1u);
  EXPECT_EQ(c->PC, 0x8001);
  c->irq_wanted = 1;
  EXPECT_EQ(interp_cpu_step(c.get()), 2u);  // the NOP runs
  EXPECT_EQ(c->waiting, 0);
  EXPECT_EQ(c->PC, 0x8002);
  EXPECT_EQ(c->irq_wanted, 1);
}

// One step both ends the wait and enters the NMI handler (8 cycles). The return address is $8001,
// the byte after WAI.
TEST(InterpCpuInterrupts, WaiEndsOnNmiAndEntersIt) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  bus->load(0x8000, {0xCB});
  bus->poke16(0x00FFEA, 0x9999);
  interp_cpu_step(c.get());
  c->nmi_wanted = 1;
  EXPECT_EQ(interp_cpu_step(c.get()), 8u);
  EXPECT_EQ(c->waiting, 0);
  EXPECT_EQ(c->PC, 0x9999);
  EXPECT_EQ(bus->peek16(0x01FD), 0x8001);  // returns after the WAI
}

// STP takes 3 cycles. Afterwards each step reports 1 cycle, the cycles field reads 0 and PC stays
// put, and neither NMI nor IRQ is taken or cleared. Only reset clears `stopped`, here restarting
// at the NOP at $8001, which takes 2 cycles.
TEST(InterpCpuInterrupts, StpHoldsUntilReset) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  bus->load(0x8000, {0xDB, 0xEA});
  bus->poke16(0x00FFFC, 0x8001);
  EXPECT_EQ(interp_cpu_step(c.get()), 3u);
  EXPECT_EQ(c->stopped, 1);
  c->nmi_wanted = 1;
  c->irq_wanted = 1;
  c->I = 0;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(interp_cpu_step(c.get()), 1u);
    EXPECT_EQ(c->cycles, 0);
  }
  EXPECT_EQ(c->PC, 0x8001);
  EXPECT_EQ(c->nmi_wanted, 1);
  interp_cpu_reset(c.get());
  EXPECT_EQ(c->stopped, 0);
  EXPECT_EQ(interp_cpu_step(c.get()), 2u);
}

// ---- BRK and COP --------------------------------------------------------------------------

TEST(InterpCpuSoftwareInterrupts, BrkNoopTouchesNothing) {
  // With the default brk_noop of 1, BRK still reports 7 cycles but only steps PC past the opcode.
  // The bus log holds just the opcode fetch: no signature byte read, no pushes and no flag change.
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  bus->load(0x8000, {0x00, 0xEA});
  const uint8_t p = interp_cpu_pack_p(c.get());
  bus->logging = true;
  EXPECT_EQ(interp_cpu_step(c.get()), 7u);
  EXPECT_EQ(c->PC, 0x8001);
  EXPECT_EQ(c->SP, 0x01FF);
  EXPECT_EQ(interp_cpu_pack_p(c.get()), p);
  EXPECT_EQ(bus->log.size(), 1u);  // the opcode only
}

// With brk_noop off, native BRK pushes PB, then a return address that skips the signature byte
// ($8002), then P. It vectors through $00FFE6. In native P, bit 4 is Xf, which is 0 here, so the
// pushed byte equals the packed P.
TEST(InterpCpuSoftwareInterrupts, BrkNative) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  interp_cpu_set_brk_noop(c.get(), 0);
  set_widths(c.get(), 1, 0);
  c->PB = 0x05;
  c->Df = 1;
  bus->load(0x058000, {0x00, 0x77});
  bus->poke16(0x00FFE6, 0xB000);
  const uint8_t p = interp_cpu_pack_p(c.get());
  EXPECT_EQ(interp_cpu_step(c.get()), 7u);
  EXPECT_EQ(c->SP, 0x01FB);
  EXPECT_EQ(bus->mem[0x01FF], 0x05);
  EXPECT_EQ(bus->peek16(0x01FD), 0x8002);
  EXPECT_EQ(bus->mem[0x01FC], p);  // bit 4 is Xf (0 here)
  EXPECT_EQ(c->PB, 0);
  EXPECT_EQ(c->PC, 0xB000);
  EXPECT_EQ(c->I, 1);
  EXPECT_EQ(c->Df, 0);
}

// Emulation BRK vectors through $00FFFE and pushes three bytes. Bits 5 and 4 are set in the pushed
// P.
TEST(InterpCpuSoftwareInterrupts, BrkEmulation) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  interp_cpu_set_brk_noop(c.get(), 0);
  c->E = c->M = c->Xf = 1;
  bus->load(0x8000, {0x00, 0x77});
  bus->poke16(0x00FFFE, 0xC000);
  EXPECT_EQ(interp_cpu_step(c.get()), 7u);
  EXPECT_EQ(c->SP, 0x01FC);
  EXPECT_EQ(bus->peek16(0x01FE), 0x8002);
  EXPECT_EQ(bus->mem[0x01FD] & 0x30, 0x30);  // break bit set
  EXPECT_EQ(c->PC, 0xC000);
}

// COP vectors through $00FFE4 in native mode and $00FFF4 in emulation, taking 8 cycles in both.
// Both return to $8002, past the signature byte. Emulation pushes three bytes (SP to 0x01FC), and
// native also pushes PB first (SP to 0x01FB).
TEST(InterpCpuSoftwareInterrupts, CopVectorsInBothModes) {
  for (uint8_t e = 0; e <= 1; e++) {
    auto bus = std::make_unique<TestBus>();
    InterpCpuPtr c = make_native_cpu(bus.get());
    c->E = e;
    c->M = c->Xf = 1;
    c->PB = e ? 0 : 0x03;
    c->Df = 1;
    bus->load(static_cast<uint32_t>(c->PB) << 16 | 0x8000, {0x02, 0x10});
    bus->poke16(0x00FFE4, 0x1E4E);
    bus->poke16(0x00FFF4, 0x1F4F);
    const uint8_t p = interp_cpu_pack_p(c.get());
    EXPECT_EQ(interp_cpu_step(c.get()), 8u);
    EXPECT_EQ(c->PC, e ? 0x1F4F : 0x1E4E) << "E=" << int(e);
    EXPECT_EQ(c->PB, 0);
    EXPECT_EQ(c->I, 1);
    EXPECT_EQ(c->Df, 0);
    if (e) {
      EXPECT_EQ(c->SP, 0x01FC);
      EXPECT_EQ(bus->peek16(0x01FE), 0x8002);
      EXPECT_EQ(bus->mem[0x01FD], p);
    } else {
      EXPECT_EQ(c->SP, 0x01FB);
      EXPECT_EQ(bus->mem[0x01FF], 0x03);
      EXPECT_EQ(bus->peek16(0x01FD), 0x8002);
      EXPECT_EQ(bus->mem[0x01FC], p);
    }
  }
}

// ---- block moves ------------------------------------------------------------------------

TEST(InterpCpuBlockMove, MvnWithAZeroMovesOneByte) {
  // MVN's operands are the destination bank, then the source bank, so this copies $7E:X to $7F:Y.
  // A holds the count minus one. Each 7-cycle step moves one byte, increments X and Y, decrements
  // A and sets DB to the destination bank. PC leaves the instruction only once A wraps to 0xFFFF.
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 1, 0);
  c->A = 0;
  c->X = 0x1000;
  c->Y = 0x2000;
  bus->load(0x8000, {0x54, 0x7F, 0x7E});
  bus->mem[0x7E1000] = 0xAA;
  EXPECT_EQ(interp_cpu_step(c.get()), 7u);
  EXPECT_EQ(bus->mem[0x7F2000], 0xAA);
  EXPECT_EQ(c->A, 0xFFFF);
  EXPECT_EQ(c->X, 0x1001);
  EXPECT_EQ(c->Y, 0x2001);
  EXPECT_EQ(c->DB, 0x7F);
  EXPECT_EQ(c->PC, 0x8003);
}

// A=2 moves three bytes as A goes 2, 1, 0, then 0xFFFF, with PC staying at $8000 until the wrap.
// The cap of 10 stops a runaway loop, and the fourth destination byte stays untouched.
TEST(InterpCpuBlockMove, MvnWithATwoTakesThreeSteps) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 1, 0);  // A counts at 16 bits whatever M says
  c->A = 2;
  c->X = 0x1000;
  c->Y = 0x2000;
  bus->load(0x8000, {0x54, 0x7F, 0x7E});
  bus->load(0x7E1000, {1, 2, 3, 4});
  int steps = 0;
  while (c->PC == 0x8000 && steps < 10) {
    EXPECT_EQ(interp_cpu_step(c.get()), 7u);
    steps++;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(bus->mem[0x7F2000], 1);
  EXPECT_EQ(bus->mem[0x7F2001], 2);
  EXPECT_EQ(bus->mem[0x7F2002], 3);
  EXPECT_EQ(bus->mem[0x7F2003], 0);
  EXPECT_EQ(c->A, 0xFFFF);
}

// MVP decrements X and Y, and with 8-bit indexes Y goes from 0x00 to 0xFF. The first step copies
// $02:0001 (0x20) to $01:0000 while PC stays. The second copies $02:0000 (0x10) to $01:00FF, A
// wraps and PC moves past the instruction.
TEST(InterpCpuBlockMove, MvpDecrementsAndEightBitIndexesWrap) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 1, 1);
  c->A = 1;
  c->X = 0x01;
  c->Y = 0x00;
  bus->load(0x8000, {0x44, 0x01, 0x02});
  bus->load(0x020000, {0x10, 0x20});
  interp_cpu_step(c.get());
  EXPECT_EQ(bus->mem[0x010000], 0x20);
  EXPECT_EQ(c->X, 0x00);
  EXPECT_EQ(c->Y, 0xFF);  // 16-bit decrement, high byte cleared
  EXPECT_EQ(c->PC, 0x8000);
  interp_cpu_step(c.get());
  EXPECT_EQ(bus->mem[0x0100FF], 0x10);
  EXPECT_EQ(c->X, 0xFF);
  EXPECT_EQ(c->Y, 0xFE);
  EXPECT_EQ(c->PC, 0x8003);
  EXPECT_EQ(c->DB, 0x01);
}

// ---- widths, transfers and odd cases ------------------------------------------------

TEST(InterpCpuWidths, SepAndRepKeepTheAccumulatorHighByte) {
  // SEP #$10 truncates X and Y to their low bytes, while SEP #$20 keeps A's high byte. An 8-bit
  // LDA replaces only the low byte. After REP #$30, X stays 0x00CD because its high byte was
  // already lost.
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 0, 0);
  c->A = 0x1234;
  c->X = 0xABCD;
  c->Y = 0x5678;
  bus->load(0x8000, {0xE2, 0x10, 0xE2, 0x20, 0xA9, 0x99, 0xC2, 0x30});
  interp_cpu_step(c.get());  // SEP #$10
  EXPECT_EQ(c->X, 0x00CD);
  EXPECT_EQ(c->Y, 0x0078);
  interp_cpu_step(c.get());  // SEP #$20
  EXPECT_EQ(c->M, 1);
  EXPECT_EQ(c->A, 0x1234);
  interp_cpu_step(c.get());  // LDA #$99 keeps the high byte
  EXPECT_EQ(c->A, 0x1299);
  interp_cpu_step(c.get());  // REP #$30
  EXPECT_EQ(c->A, 0x1299);
  EXPECT_EQ(c->M, 0);
  EXPECT_EQ(c->Xf, 0);
  EXPECT_EQ(c->X, 0x00CD);
}

// XCE swaps C and E. Entering emulation forces SP onto page 1 (0x1FF0 becomes 0x01F0) and X to 8
// bits (0x1234 becomes 0x0034). While E=1, REP cannot clear M or Xf, and TXS keeps page 1 ($80
// becomes $0180). Returning to native mode leaves both widths at 8 bits.
TEST(InterpCpuWidths, EmulationModeForcesWidthsAndStackPage) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 0, 0);
  c->SP = 0x1FF0;
  c->X = 0x1234;
  c->C = 1;
  bus->load(0x8000, {0xFB, 0xC2, 0x30, 0xA2, 0x80, 0x9A, 0x08, 0x18, 0xFB});
  interp_cpu_step(c.get());  // XCE: into emulation
  EXPECT_EQ(c->E, 1);
  EXPECT_EQ(c->C, 0);
  EXPECT_EQ(c->SP, 0x01F0);
  EXPECT_EQ(c->X, 0x0034);
  interp_cpu_step(c.get());  // REP #$30 cannot widen the registers
  EXPECT_EQ(c->M, 1);
  EXPECT_EQ(c->Xf, 1);
  interp_cpu_step(c.get());  // LDX #$80
  interp_cpu_step(c.get());  // TXS
  EXPECT_EQ(c->SP, 0x0180);
  interp_cpu_step(c.get());  // PHP: bits 5 and 4 read 1
  EXPECT_EQ(bus->mem[0x0180] & 0x30, 0x30);
  interp_cpu_step(c.get());  // CLC
  interp_cpu_step(c.get());  // XCE: back to native, still 8-bit
  EXPECT_EQ(c->E, 0);
  EXPECT_EQ(c->C, 1);
  EXPECT_EQ(c->M, 1);
  EXPECT_EQ(c->Xf, 1);
}

// The destination's width decides each transfer. TXA with an 8-bit A takes X's low byte 0x00 and
// keeps A's high byte 0xAB, giving Z=1. XBA turns 0x0080 into 0x8000 and sets N and Z from the new
// low byte 0x00.
TEST(InterpCpuWidths, TransfersFollowTheDestinationWidth) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 1, 0);
  c->A = 0xAB80;
  bus->load(0x8000, {0xAA, 0xE2, 0x10, 0xA8, 0xC2, 0x10, 0xA2, 0x00, 0x90, 0x8A, 0xC2, 0x20,
                     0x98, 0xEB});
  interp_cpu_step(c.get());  // TAX, 16-bit index: whole A
  EXPECT_EQ(c->X, 0xAB80);
  EXPECT_EQ(c->N, 1);
  interp_cpu_step(c.get());  // SEP #$10
  interp_cpu_step(c.get());  // TAY, 8-bit index: low byte
  EXPECT_EQ(c->Y, 0x0080);
  interp_cpu_step(c.get());  // REP #$10
  interp_cpu_step(c.get());  // LDX #$9000
  interp_cpu_step(c.get());  // TXA, 8-bit A: low byte, high byte kept
  EXPECT_EQ(c->A, 0xAB00);
  EXPECT_EQ(c->Z, 1);
  interp_cpu_step(c.get());  // REP #$20
  interp_cpu_step(c.get());  // TYA, 16-bit A: zero-extended Y
  EXPECT_EQ(c->A, 0x0080);
  interp_cpu_step(c.get());  // XBA: N and Z from the new low byte
  EXPECT_EQ(c->A, 0x8000);
  EXPECT_EQ(c->Z, 1);
  EXPECT_EQ(c->N, 0);
}

// Each PEA pushes two bytes (SP 0x01FF, then 0x01FD, then 0x01FB). The PEA with operand $C2AE also
// leaves Y at 0, while the one with $C2AF leaves Y alone.
TEST(InterpCpuQuirks, PeaC2AEClearsY) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 1, 0);
  c->Y = 0x1234;
  bus->load(0x8000, {0xF4, 0xAF, 0xC2, 0xF4, 0xAE, 0xC2});
  interp_cpu_step(c.get());
  EXPECT_EQ(c->Y, 0x1234);
  EXPECT_EQ(bus->peek16(0x01FE), 0xC2AF);
  interp_cpu_step(c.get());
  EXPECT_EQ(c->Y, 0x0000);
  EXPECT_EQ(bus->peek16(0x01FC), 0xC2AE);
  EXPECT_EQ(c->SP, 0x01FB);
}

// JSL pushes PB and then the address of its last operand byte ($8003), and JSR likewise pushes
// $9002. Both returns add 1 to the address they pull. PER pushes the PC after its operand plus the
// offset: $A003 + $FFFD = $A000.
TEST(InterpCpuQuirks, CallsAndReturns) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  c->PB = 0x02;
  bus->load(0x028000, {0x22, 0x00, 0x90, 0x03});  // JSL $03:9000
  bus->load(0x039000, {0x20, 0x00, 0xA0});        // JSR $A000
  bus->load(0x03A000, {0x62, 0xFD, 0xFF, 0x60});  // PER -3, RTS
  bus->load(0x039003, {0x6B});                    // RTL
  interp_cpu_step(c.get());
  EXPECT_EQ(c->PB, 0x03);
  EXPECT_EQ(c->PC, 0x9000);
  EXPECT_EQ(bus->mem[0x01FF], 0x02);
  EXPECT_EQ(bus->peek16(0x01FD), 0x8003);  // address of the last operand byte
  interp_cpu_step(c.get());
  EXPECT_EQ(bus->peek16(0x01FB), 0x9002);
  interp_cpu_step(c.get());  // PER: PC after the operand ($A003) - 3
  EXPECT_EQ(bus->peek16(0x01F9), 0xA000);
  // Drops the PER value so RTS pulls the JSR's $9002.
  c->SP = static_cast<uint16_t>(c->SP + 2);
  interp_cpu_step(c.get());  // RTS
  EXPECT_EQ(c->PC, 0x9003);
  interp_cpu_step(c.get());  // RTL
  EXPECT_EQ(c->PB, 0x02);
  EXPECT_EQ(c->PC, 0x8004);
  EXPECT_EQ(c->SP, 0x01FF);
}

// WDM is two bytes, so its operand is skipped unread as an instruction.
TEST(InterpCpuQuirks, WdmSkipsOneByte) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  bus->load(0x8000, {0x42, 0xFF});
  interp_cpu_step(c.get());
  EXPECT_EQ(c->PC, 0x8002);
}

// BIT abs reads 0xC0F0 from DB $7E. N comes from bit 15, V from bit 14, and Z from A & mem =
// 0x0F00 & 0xC0F0 = 0. BIT immediate sets only Z. TSB stores mem|A (0xCFF0) and TRB stores mem&~A,
// each taking Z from A & the old value, so TSB gets Z=1 from 0 and TRB gets Z=0 from 0x0F00.
TEST(InterpCpuQuirks, BitAndTestBits) {
  auto bus = std::make_unique<TestBus>();
  InterpCpuPtr c = make_native_cpu(bus.get());
  set_widths(c.get(), 0, 1);
  c->A = 0x0F00;
  c->DB = 0x7E;
  bus->poke16(0x7E2000, 0xC0F0);
  bus->load(0x8000, {0x2C, 0x00, 0x20, 0x89, 0x00, 0x80, 0x0C, 0x00, 0x20, 0x1C, 0x00, 0x20});
  interp_cpu_step(c.get());  // BIT abs
  EXPECT_EQ(c->N, 1);
  EXPECT_EQ(c->V, 1);
  EXPECT_EQ(c->Z, 1);
  c->N = 0;
  c->V = 0;
  interp_cpu_step(c.get());  // BIT #$8000: Z only
  EXPECT_EQ(c->Z, 1);
  EXPECT_EQ(c->N, 0);
  EXPECT_EQ(c->V, 0);
  interp_cpu_step(c.get());  // TSB
  EXPECT_EQ(bus->peek16(0x7E2000), 0xCFF0);
  EXPECT_EQ(c->Z, 1);
  interp_cpu_step(c.get());  // TRB
  EXPECT_EQ(bus->peek16(0x7E2000), 0xC0F0);
  EXPECT_EQ(c->Z, 0);
}

// ---- decimal mode -------------------------------------------------------------------------

struct DecimalCase {
  // Same fields as the ALU table, run here through the ADC and SBC immediate opcodes with D set.
  const char* name;
  bool sbc;
  bool wide;
  uint16_t a, operand;
  uint8_t carry_in;
  uint16_t result;
  uint8_t carry, overflow;
};

// Worked 16-bit row in BCD: 4+8+1=13 gives 3 carry 1, 3+7+1=11 gives 1 carry 1, 2+6+1=9 and 1+5=6,
// so the result is 0x6913 with no carry. Each 8-bit case seeds A's high byte with 0x42, and the
// check expects it kept.
TEST(InterpCpuDecimal, WorkedExamples) {
  const DecimalCase cases[] = {
      {"ADC $58 + $46 + 1", false, false, 0x58, 0x46, 1, 0x05, 1, 1},
      {"ADC $99 + $01", false, false, 0x99, 0x01, 0, 0x00, 1, 0},
      {"SBC $12 - $21", true, false, 0x12, 0x21, 1, 0x91, 0, 0},
      {"SBC $00 - $01", true, false, 0x00, 0x01, 1, 0x99, 0, 0},
      {"ADC $9999 + $0001", false, true, 0x9999, 0x0001, 0, 0x0000, 1, 0},
      {"SBC $1000 - $0001", true, true, 0x1000, 0x0001, 1, 0x0999, 1, 0},
      {"ADC $1234 + $5678 + 1", false, true, 0x1234, 0x5678, 1, 0x6913, 0, 0},
  };
  auto bus = std::make_unique<TestBus>();
  for (const DecimalCase& k : cases) {
    bus->reset();
    InterpCpuPtr c = make_native_cpu(bus.get());
    set_widths(c.get(), k.wide ? 0 : 1, 1);
    c->Df = 1;
    c->C = k.carry_in;
    c->A = k.wide ? k.a : static_cast<uint16_t>(0x4200 | k.a);
    // 0xE9 is SBC immediate and 0x69 is ADC immediate. A wide operand is two bytes, low byte
    // first.
    const uint8_t op = k.sbc ? 0xE9 : 0x69;
    if (k.wide) {
      bus->load(0x8000, {op, static_cast<uint8_t>(k.operand), static_cast<uint8_t>(k.operand >> 8)});
    } else {
      bus->load(0x8000, {op, static_cast<uint8_t>(k.operand)});
    }
    interp_cpu_step(c.get());
    const uint16_t want = k.wide ? k.result : static_cast<uint16_t>(0x4200 | k.result);
    EXPECT_EQ(c->A, want) << k.name;
    EXPECT_EQ(c->C, k.carry) << k.name;
    EXPECT_EQ(c->V, k.overflow) << k.name;
    EXPECT_EQ(c->Z, k.result == 0 ? 1 : 0) << k.name;
  }
}

}  // namespace
