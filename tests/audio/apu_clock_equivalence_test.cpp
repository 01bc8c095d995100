// The stretch runners (apu_run_cycles, apu_run_until) must do on every clock
// exactly what single apu_cycle calls do. Two APUs run the same program with
// timers, S-DSP writes and queued port writes; one by single clocks, one by
// the runners; their whole state must agree at every checkpoint.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "audio/apu.h"
#include "audio/sdsp.h"
#include "tests/audio/apu_test_util.h"

namespace {

// $0200: timers 0-2 with targets 3, 0 and 5, then a loop that reads the
// counters, stores them, copies port 0 to port 1, writes an S-DSP register
// and spends clocks on MUL and DIV; with `stop`, the loop ends in STOP once
// X has counted to $40.
void load_busy_program(Apu* a, bool stop) {
  load_program(a, 0x0200,
               {
                   0x8F, 0x03, 0xFA,        // MOV $FA,#3
                   0x8F, 0x00, 0xFB,        // MOV $FB,#0
                   0x8F, 0x05, 0xFC,        // MOV $FC,#5
                   0x8F, 0x07, 0xF1,        // MOV $F1,#7 (IPL hidden, timers on)
                   0xE4, 0xFD,              // 020C loop: MOV A,$FD
                   0x60,                    // CLRC
                   0x84, 0x20,              // ADC A,$20
                   0xC4, 0x20,              // MOV $20,A
                   0xE4, 0xFF,              // MOV A,$FF
                   0xD5, 0x00, 0x03,        // MOV $0300+X,A
                   0x3D,                    // INC X
                   0xE4, 0xFE,              // MOV A,$FE
                   0xC4, 0xF7,              // MOV $F7,A
                   0x8F, 0x0C, 0xF2,        // MOV $F2,#$0C
                   0xC4, 0xF3,              // MOV $F3,A
                   0xCF,                    // MUL YA
                   0x9E,                    // DIV YA,X
                   0xE4, 0xF4,              // MOV A,$F4
                   0xC4, 0xF5,              // MOV $F5,A
                   0xC8, 0x40,              // CMP X,#$40
                   0xD0, 0xE0,              // BNE loop
                   static_cast<uint8_t>(stop ? 0xFF : 0x00),  // STOP or NOP
                   0x2F, 0xDD,              // BRA loop
               });
}

void expect_same(const Apu* x, const Apu* y, const char* where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(x->cycle_count, y->cycle_count);
  EXPECT_EQ(std::memcmp(x->ram, y->ram, sizeof x->ram), 0);
  EXPECT_EQ(x->ipl_visible, y->ipl_visible);
  EXPECT_EQ(x->dsp_address, y->dsp_address);
  EXPECT_EQ(x->clock_counter, y->clock_counter);
  EXPECT_EQ(std::memcmp(x->port_in, y->port_in, 4), 0);
  EXPECT_EQ(std::memcmp(x->port_out, y->port_out, 4), 0);
  EXPECT_EQ(std::memcmp(x->aux_regs, y->aux_regs, 2), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(x->timers[i].prescaler, y->timers[i].prescaler) << i;
    EXPECT_EQ(x->timers[i].divider, y->timers[i].divider) << i;
    EXPECT_EQ(x->timers[i].counter, y->timers[i].counter) << i;
    EXPECT_EQ(x->timers[i].enabled, y->timers[i].enabled) << i;
  }
  EXPECT_EQ(x->opcode_countdown, y->opcode_countdown);
  EXPECT_EQ(x->queue_read, y->queue_read);
  EXPECT_EQ(x->queue_write, y->queue_write);
  const Spc700* s = x->spc;
  const Spc700* t = y->spc;
  EXPECT_EQ(s->pc, t->pc);
  EXPECT_EQ(s->a, t->a);
  EXPECT_EQ(s->x, t->x);
  EXPECT_EQ(s->y, t->y);
  EXPECT_EQ(s->sp, t->sp);
  EXPECT_EQ(spc700_get_psw(s), spc700_get_psw(t));
  EXPECT_EQ(s->stopped, t->stopped);
  EXPECT_EQ(s->last_cycles, t->last_cycles);
  EXPECT_EQ(std::memcmp(x->dsp->regs, y->dsp->regs, sizeof x->dsp->regs), 0);
  ASSERT_EQ(x->dsp->write_count, y->dsp->write_count);
  EXPECT_EQ(std::memcmp(x->dsp->output_ring, y->dsp->output_ring, sizeof x->dsp->output_ring), 0);
}

void run_pair(bool stop) {
  ApuPtr ref_owner = make_apu();
  ApuPtr fast_owner = make_apu();
  Apu* ref = ref_owner.get();
  Apu* fast = fast_owner.get();
  load_busy_program(ref, stop);
  load_busy_program(fast, stop);

  // Port writes at guest times, as a frame's traffic would bring them.
  const uint64_t base = 17088ull * 123456;
  const struct {
    uint64_t t;
    uint8_t port, value;
  } writes[] = {{base + 5, 0, 0x11}, {base + 700, 0, 0x22}, {base + 701, 1, 0x33},
                {base + 4000, 0, 0x44}, {base + 9000, 2, 0x55}, {base + 9000, 0, 0x66}};
  for (const auto& w : writes) {
    ASSERT_TRUE(apu_queue_port_write(ref, w.port, w.value, w.t));
    ASSERT_TRUE(apu_queue_port_write(fast, w.port, w.value, w.t));
  }

  // Checkpoints of uneven length, some mid-instruction.
  const uint64_t steps[] = {1, 7, 31, 33, 128, 999, 4000, 17088, 3, 17088 * 2};
  for (uint64_t n : steps) {
    for (uint64_t i = 0; i < n; ++i) apu_cycle(ref);
    apu_run_cycles(fast, n);
    expect_same(ref, fast, "apu_run_cycles");
  }
  // The same through apu_run_until with a budget that runs out mid-way.
  const uint64_t goal_time = base + fast->cycle_count + 5000;
  const uint64_t before = fast->cycle_count;
  EXPECT_FALSE(apu_run_until(fast, goal_time, 1234));
  for (uint64_t i = 0; i < fast->cycle_count - before; ++i) apu_cycle(ref);
  expect_same(ref, fast, "apu_run_until, budget out");
  EXPECT_TRUE(apu_run_until(fast, goal_time, kApuSyncBudget));
  while (ref->cycle_count < fast->cycle_count) apu_cycle(ref);
  expect_same(ref, fast, "apu_run_until");
  EXPECT_EQ(ref->port_in[0], 0x66);
  EXPECT_EQ(ref->spc->stopped, stop ? 1 : 0);
}

TEST(ApuClockEquivalence, RunnersMatchSingleClocks) { run_pair(false); }

TEST(ApuClockEquivalence, RunnersMatchSingleClocksWithAStoppedProcessor) { run_pair(true); }

}  // namespace
