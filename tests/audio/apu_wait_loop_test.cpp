// The runners count the passes of a processor wait loop at once. Programs that
// wait on ports (the boot ROM's upload, loops of every form in RAM) and on a
// timer, and a loop the echo unit overwrites, must leave the APU, the S-DSP
// and the audio recorder exactly as single apu_cycle calls leave them, at
// checkpoints of uneven length.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "audio/apu.h"
#include "audio/audio_stats.h"
#include "audio/sdsp.h"
#include "audio/spc700.h"
#include "seams/test_seams.h"
#include "tests/audio/apu_test_util.h"

namespace {

struct QueuedWrite {
  uint64_t t;
  uint8_t port;
  uint8_t value;
};

constexpr uint64_t kBase = 17088ull * 4321;

// What the recorder keeps of the sound CPU's port traffic and the samples.
struct RecorderCopy {
  uint64_t produced, dropped, spc_port_reads, spc_port_reads_noted, spc_port_writes, event_count;
  uint64_t port_overwrites[4];
  uint8_t applied_since_spc_read[4], applied_pending[4], last_spc_read[4], last_spc_write[4];
  std::vector<AudioEvent> events;
};

RecorderCopy copy_recorder() {
  const AudioRecorder& r = audio_recorder;
  RecorderCopy c{};
  c.produced = r.produced;
  c.dropped = r.dropped;
  c.spc_port_reads = r.spc_port_reads;
  c.spc_port_reads_noted = r.spc_port_reads_noted;
  c.spc_port_writes = r.spc_port_writes;
  c.event_count = r.event_count;
  std::memcpy(c.port_overwrites, r.port_overwrites, sizeof c.port_overwrites);
  std::memcpy(c.applied_since_spc_read, r.applied_since_spc_read, 4);
  std::memcpy(c.applied_pending, r.applied_pending, 4);
  std::memcpy(c.last_spc_read, r.last_spc_read, 4);
  std::memcpy(c.last_spc_write, r.last_spc_write, 4);
  c.events.assign(audio_event_ring, audio_event_ring + r.event_count);
  return c;
}

// Everything of one APU a checkpoint compares.
struct Checkpoint {
  uint64_t cycle_count;
  uint32_t clock_counter;
  std::vector<uint8_t> ram;
  uint8_t ipl_visible, dsp_address, opcode_countdown;
  uint8_t port_in[4], port_out[4];
  ApuTimer timers[3];
  uint32_t queue_read;
  uint16_t pc;
  uint8_t a, x, y, sp, psw, stopped, last_cycles;
  std::vector<uint8_t> dsp_regs;
  uint32_t write_count;
  std::vector<StereoFrame> output;
  RecorderCopy recorder;
};

Checkpoint take(const Apu* apu) {
  Checkpoint c{};
  c.cycle_count = apu->cycle_count;
  c.clock_counter = apu->clock_counter;
  c.ram.assign(apu->ram, apu->ram + sizeof apu->ram);
  c.ipl_visible = apu->ipl_visible;
  c.dsp_address = apu->dsp_address;
  c.opcode_countdown = apu->opcode_countdown;
  std::memcpy(c.port_in, apu->port_in, 4);
  std::memcpy(c.port_out, apu->port_out, 4);
  std::memcpy(c.timers, apu->timers, sizeof c.timers);
  c.queue_read = apu->queue_read;
  const Spc700* s = apu->spc;
  c.pc = s->pc;
  c.a = s->a;
  c.x = s->x;
  c.y = s->y;
  c.sp = s->sp;
  c.psw = spc700_get_psw(s);
  c.stopped = s->stopped;
  c.last_cycles = s->last_cycles;
  c.dsp_regs.assign(apu->dsp->regs, apu->dsp->regs + sizeof apu->dsp->regs);
  c.write_count = apu->dsp->write_count;
  c.output.assign(apu->dsp->output_ring, apu->dsp->output_ring + kSdspRingFrames);
  c.recorder = copy_recorder();
  return c;
}

void expect_same(const Checkpoint& x, const Checkpoint& y, int index) {
  SCOPED_TRACE(index);
  ASSERT_EQ(x.cycle_count, y.cycle_count);
  EXPECT_EQ(x.clock_counter, y.clock_counter);
  EXPECT_EQ(x.ram, y.ram);
  EXPECT_EQ(x.ipl_visible, y.ipl_visible);
  EXPECT_EQ(x.dsp_address, y.dsp_address);
  EXPECT_EQ(x.opcode_countdown, y.opcode_countdown);
  EXPECT_EQ(std::memcmp(x.port_in, y.port_in, 4), 0);
  EXPECT_EQ(std::memcmp(x.port_out, y.port_out, 4), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(x.timers[i].prescaler, y.timers[i].prescaler) << i;
    EXPECT_EQ(x.timers[i].divider, y.timers[i].divider) << i;
    EXPECT_EQ(x.timers[i].counter, y.timers[i].counter) << i;
    EXPECT_EQ(x.timers[i].enabled, y.timers[i].enabled) << i;
  }
  EXPECT_EQ(x.queue_read, y.queue_read);
  EXPECT_EQ(x.pc, y.pc);
  EXPECT_EQ(x.a, y.a);
  EXPECT_EQ(x.x, y.x);
  EXPECT_EQ(x.y, y.y);
  EXPECT_EQ(x.sp, y.sp);
  EXPECT_EQ(x.psw, y.psw);
  EXPECT_EQ(x.stopped, y.stopped);
  EXPECT_EQ(x.last_cycles, y.last_cycles);
  EXPECT_EQ(x.dsp_regs, y.dsp_regs);
  EXPECT_EQ(x.write_count, y.write_count);
  EXPECT_EQ(std::memcmp(x.output.data(), y.output.data(), x.output.size() * sizeof(StereoFrame)), 0);
  const RecorderCopy& r = x.recorder;
  const RecorderCopy& q = y.recorder;
  EXPECT_EQ(r.produced, q.produced);
  EXPECT_EQ(r.dropped, q.dropped);
  EXPECT_EQ(r.spc_port_reads, q.spc_port_reads);
  EXPECT_EQ(r.spc_port_reads_noted, q.spc_port_reads_noted);
  EXPECT_EQ(r.spc_port_writes, q.spc_port_writes);
  EXPECT_EQ(std::memcmp(r.port_overwrites, q.port_overwrites, sizeof r.port_overwrites), 0);
  EXPECT_EQ(std::memcmp(r.applied_since_spc_read, q.applied_since_spc_read, 4), 0);
  EXPECT_EQ(std::memcmp(r.applied_pending, q.applied_pending, 4), 0);
  EXPECT_EQ(std::memcmp(r.last_spc_read, q.last_spc_read, 4), 0);
  EXPECT_EQ(std::memcmp(r.last_spc_write, q.last_spc_write, 4), 0);
  ASSERT_EQ(r.event_count, q.event_count);
  EXPECT_EQ(std::memcmp(r.events.data(), q.events.data(), r.events.size() * sizeof(AudioEvent)), 0);
}

using Setup = void (*)(Apu*);

// Runs `setup`'s program with the queued writes through the checkpoints (the
// first write sets the time base: it falls due on the first clock):
// first by single clocks, then (with the recorder cleared) by the runners.
// Returns the processor's pc at the end.
uint16_t run_both(Setup setup, const std::vector<QueuedWrite>& writes) {
  const uint64_t steps[] = {1, 7, 31, 100, 999, 2500, 4000, 17088, 3, 17088, 5000, 17088 * 2};
  std::vector<Checkpoint> expected;
  audiodiag_clear();
  {
    ApuPtr owner = make_apu();
    if (owner == nullptr) return 0;
    Apu* ref = owner.get();
    setup(ref);
    for (const QueuedWrite& w : writes) EXPECT_TRUE(apu_queue_port_write(ref, w.port, w.value, w.t));
    for (uint64_t n : steps) {
      for (uint64_t i = 0; i < n; ++i) apu_cycle(ref);
      expected.push_back(take(ref));
    }
  }
  audiodiag_clear();
  ApuPtr owner = make_apu();
  if (owner == nullptr) return 0;
  Apu* fast = owner.get();
  setup(fast);
  for (const QueuedWrite& w : writes) EXPECT_TRUE(apu_queue_port_write(fast, w.port, w.value, w.t));
  int index = 0;
  for (uint64_t n : steps) {
    apu_run_cycles(fast, n);
    expect_same(expected[static_cast<size_t>(index)], take(fast), index);
    ++index;
  }
  audiodiag_clear();
  return fast->spc->pc;
}

// The boot ROM as it comes out of reset.
void boot_rom(Apu*) {}

// Loops of every form on the ports, one after another, each left when its
// port gets the value it waits for; then BRA to itself.
void port_loops(Apu* apu) {
  load_program(apu, 0x0200,
               {
                   0xE8, 0x01,              // 0200 MOV A,#1
                   0x2E, 0xF6, 0xFD,        // 0202 CBNE $F6,0202 (until port 2 = 1)
                   0xF3, 0xF4, 0xFD,        // 0205 BBC $F4.7,0205
                   0x78, 0x55, 0xF7,        // 0208 CMP $F7,#$55
                   0xD0, 0xFB,              // 020B BNE 0208
                   0xE5, 0xF5, 0x00,        // 020D MOV A,!$00F5
                   0x10, 0xFB,              // 0210 BPL 020D
                   0xC4, 0xF4,              // 0212 MOV $F4,A
                   0xCD, 0x81,              // 0214 MOV X,#$81
                   0x3E, 0xF5,              // 0216 CMP X,$F5
                   0xF0, 0xFC,              // 0218 BEQ 0216 (while port 1 = $81)
                   0xEB, 0xF6,              // 021A MOV Y,$F6
                   0xD0, 0xFC,              // 021C BNE 021A (until port 2 = 0)
                   0x2F, 0xFE,              // 021E BRA 021E
               });
}

// Timer 0 with target 3 and timer 2 running too; a "MOV Y,$FD / BEQ" loop
// counts ticks into $20 and port 0, sixteen times; then the timers go off
// and the processor waits in a BRA to itself.
void timer_loop(Apu* apu) {
  load_program(apu, 0x0300,
               {
                   0x8F, 0x03, 0xFA,  // 0300 MOV $FA,#3
                   0x8F, 0x05, 0xFC,  // 0303 MOV $FC,#5
                   0x8F, 0x05, 0xF1,  // 0306 MOV $F1,#5 (timers 0 and 2 on)
                   0xEB, 0xFD,        // 0309 MOV Y,$FD
                   0xF0, 0xFC,        // 030B BEQ 0309
                   0xAB, 0x20,        // 030D INC $20
                   0xE4, 0x20,        // 030F MOV A,$20
                   0xC4, 0xF4,        // 0311 MOV $F4,A
                   0x68, 0x10,        // 0313 CMP A,#$10
                   0xD0, 0xF2,        // 0315 BNE 0309
                   0x8F, 0x00, 0xF1,  // 0317 MOV $F1,#0
                   0x2F, 0xFE,        // 031A BRA 031A
               });
}

// Echo writes on over an echo buffer at $0400 that holds the wait loop: the
// echo unit overwrites the loop's code while it spins.
void loop_in_echo_buffer(Apu* apu) {
  load_program(apu, 0x0200,
               {
                   0x8F, 0x6D, 0xF2,  // 0200 MOV $F2,#$6D
                   0x8F, 0x04, 0xF3,  // 0203 MOV $F3,#$04 (ESA $0400)
                   0x8F, 0x7D, 0xF2,  // 0206 MOV $F2,#$7D
                   0x8F, 0x01, 0xF3,  // 0209 MOV $F3,#$01 (EDL 1)
                   0x8F, 0x6C, 0xF2,  // 020C MOV $F2,#$6C
                   0x8F, 0x00, 0xF3,  // 020F MOV $F3,#$00 (FLG: echo writes on)
                   0xE8, 0x01,        // 0212 MOV A,#1
                   0x5F, 0x60, 0x04,  // 0214 JMP $0460
               });
  const uint8_t loop[] = {0x2E, 0xF6, 0xFD};  // 0460 CBNE $F6,0460
  std::memcpy(apu->ram + 0x0460, loop, sizeof loop);
  // Where the NOPs the echo leaves run to: a loop outside the buffer.
  std::memset(apu->ram + 0x0463, 0x00, 0x0C00 - 0x0463);
  const uint8_t tail[] = {0x2E, 0xF6, 0xFD, 0x2F, 0xFE};  // 0C00 CBNE $F6,0C00; BRA 0C03
  std::memcpy(apu->ram + 0x0C00, tail, sizeof tail);
}

class ApuWaitLoop : public ::testing::Test {
 protected:
  void TearDown() override { audiodiag_clear(); }
};

TEST_F(ApuWaitLoop, BootRomUploadMatchesSingleClocks) {
  // To $0300: MOV A,#$5A; MOV $F7,A; BRA to itself (and two spare bytes).
  const uint8_t program[] = {0xE8, 0x5A, 0xC4, 0xF7, 0x2F, 0xFE, 0x00, 0x00};
  std::vector<QueuedWrite> w = {{kBase + 50, 2, 0x00}, {kBase + 51, 3, 0x03}, {kBase + 52, 1, 0x01},
                                {kBase + 800, 0, 0x10}, {kBase + 1500, 0, 0xCC}};
  for (uint8_t i = 0; i < 8; ++i) {
    const uint64_t t = kBase + 3000 + 700u * i;
    w.push_back({t, 1, program[i]});
    w.push_back({t + 3, 0, i});
  }
  w.push_back({kBase + 12000, 2, 0x00});
  w.push_back({kBase + 12001, 3, 0x03});
  w.push_back({kBase + 12002, 1, 0x00});
  w.push_back({kBase + 12500, 0, 0x09});
  EXPECT_EQ(run_both(boot_rom, w), 0x0304);
}

TEST_F(ApuWaitLoop, PortLoopsOfEveryFormMatchSingleClocks) {
  const uint16_t pc = run_both(port_loops, {{kBase, 3, 0x00},
                        {kBase + 3000, 2, 0x01},
                        {kBase + 4500, 0, 0x10},
                        {kBase + 6000, 0, 0x80},
                        {kBase + 7000, 3, 0x00},
                        {kBase + 7001, 3, 0x00},
                        {kBase + 9000, 3, 0x55},
                        {kBase + 12000, 1, 0x81},
                        {kBase + 30000, 1, 0x01},
                        {kBase + 40000, 2, 0x00}});
  EXPECT_EQ(pc, 0x021E);
}

// The write that ends the "CMP $F7,#$55 / BNE" loop (nine clocks a pass) on
// each clock of a pass: once on the very clock a pass starts.
TEST_F(ApuWaitLoop, PortWriteOnEachClockOfAPassMatchesSingleClocks) {
  for (uint64_t offset = 0; offset < 9; ++offset) {
    SCOPED_TRACE(offset);
    run_both(port_loops, {{kBase, 3, 0x00},
                          {kBase + 1000, 2, 0x01},
                          {kBase + 1500, 0, 0x80},
                          {kBase + 3000 + offset, 3, 0x55},
                          {kBase + 3001 + offset, 3, 0x00}});
  }
}

TEST_F(ApuWaitLoop, TimerLoopMatchesSingleClocks) {
  EXPECT_EQ(run_both(timer_loop, {{kBase, 1, 0x00}, {kBase + 20000, 0, 0x77}}), 0x031A);
}

TEST_F(ApuWaitLoop, LoopTheEchoOverwritesMatchesSingleClocks) {
  EXPECT_EQ(run_both(loop_in_echo_buffer, {{kBase, 3, 0x00}, {kBase + 60000, 2, 0x01}}), 0x0C03);
}

}  // namespace
