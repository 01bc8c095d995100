#pragma once
// The audio processing unit as the sound CPU sees it: 64 KiB of RAM, the
// 64-byte IPL boot ROM over $FFC0-$FFFF, the I/O registers at $00F0-$00FF
// (control, S-DSP address/data, the four ports in both directions, two spare
// bytes, three timers), and the record that owns the SPC700 and the S-DSP.
//
// The APU runs on its own clock, 17088 SPC700 clocks a video frame. The S-CPU
// reaches it only through the port pair: its writes are stamped with the
// guest time at which it made them and queued until the APU gets there
// (apu_queue_port_write); its reads first run the APU up to that time
// (apu_run_until) and then read port_out.

#include <cstdint>

struct Spc700;
struct Sdsp;

// One queued S-CPU port write: lands in port_in[port] once cycle_count has
// reached time.
struct PortWrite {
  uint64_t time;
  uint8_t port;
  uint8_t value;
};

struct ApuTimer {
  uint8_t prescaler;  // clocks left until the next prescaler tick
  uint8_t divider;    // prescaler ticks since the last counter step
  uint8_t target;     // period written at $FA-$FC; 0 acts as 256
  uint8_t counter;    // 4-bit output counter
  uint8_t enabled;
};

constexpr uint32_t kApuPortQueueSize = 1024;
constexpr uint32_t kApuCyclesPerFrame = 17088;
// Clock budget of one CPU-side synchronisation (about 61 frames of APU time).
constexpr int32_t kApuSyncBudget = 1048576;

struct Apu {
  Spc700* spc;   // owned
  Sdsp* dsp;     // owned; reads and writes ram directly
  uint8_t ram[65536];
  uint8_t ipl_visible;  // 1: $FFC0-$FFFF read the IPL ROM
  uint8_t dsp_address;  // last value written to $F2
  uint32_t clock_counter;  // free-running SPC700 clock count; low 5 bits pace the S-DSP
  uint8_t port_in[4];   // written by the S-CPU, read at $F4-$F7
  uint8_t aux_regs[2];  // $F8, $F9
  uint8_t port_out[4];  // written at $F4-$F7, read by the S-CPU at $2140-$2143
  ApuTimer timers[3];
  uint8_t opcode_countdown;  // clocks left before the next SPC700 instruction starts
  uint8_t control_written;   // set by each write of $F1 (the timer enables); the runners clear it
  PortWrite port_queue[kApuPortQueueSize];
  uint32_t queue_read;   // free-running; slot = count & 1023
  uint32_t queue_write;
  uint64_t cycle_count;  // SPC700 clocks run since reset: the APU time of the queue
  // Time base mapping caller times onto cycle_count:
  // apu time = caller time - caller_base + apu_base.
  uint64_t caller_base;
  uint64_t apu_base;
  uint64_t last_caller_time;
  uint64_t last_queued_time;
  uint8_t time_based;  // 0 until the first queued write after reset
};

extern const uint8_t apu_ipl_rom[64];

// Allocates a zero-filled Apu with its SPC700 and S-DSP. Returns null (after
// a "[apu]" line on standard error) when any of the three cannot be
// allocated. The record is not reset: call apu_reset before running it.
Apu* apu_create();
// Releases the Apu, its SPC700 and its S-DSP; null is ignored.
void apu_destroy(Apu* apu);
// IPL ROM visible, SPC700 and S-DSP reset, RAM cleared, registers, timers,
// queue and time base cleared; the first instruction starts on clock 8.
void apu_reset(Apu* apu);

// The SPC700's bus. Every access of the sound CPU goes through these two.
uint8_t apu_io_read(Apu* apu, uint16_t address);                 // $00F0-$00FF
void apu_io_write(Apu* apu, uint16_t address, uint8_t value);    // $00F0-$00FF, before the RAM store

[[gnu::always_inline]] inline uint8_t apu_spc_read(Apu* apu, uint16_t address) {
  if ((address & 0xFFF0) == 0x00F0) return apu_io_read(apu, address);
  if (address >= 0xFFC0 && apu->ipl_visible) return apu_ipl_rom[address - 0xFFC0];
  return apu->ram[address];
}

[[gnu::always_inline]] inline void apu_spc_write(Apu* apu, uint16_t address, uint8_t value) {
  if ((address & 0xFFF0) == 0x00F0) apu_io_write(apu, address, value);
  apu->ram[address] = value;
}

// One SPC700 clock: due port writes, the processor, the S-DSP (every 32nd
// clock), the timers; then cycle_count += 1.
void apu_cycle(Apu* apu);
// Runs exactly n clocks, with the same effect on every clock as n calls of
// apu_cycle (stretches without events are run in a tight loop).
void apu_run_cycles(Apu* apu, uint64_t n);
// Runs the APU until it has reached caller_time (through the time base) and
// applied every queued write due by then, running at most budget clocks.
// True at once while no write has been queued since reset or when caller_time
// lies before the time base; false when the budget ran out first.
bool apu_run_until(Apu* apu, uint64_t caller_time, int32_t budget);
// Queues a write of port (port & 3) at caller_time. False, with nothing
// changed, when 1024 writes are pending.
bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t caller_time);
// port_in[port & 3] := value at once.
void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value);
// The value the S-CPU reads at $2140 + (port & 3): the SPC700's output port.
inline uint8_t apu_read_port(const Apu* apu, uint8_t port) { return apu->port_out[port & 3]; }
// Writes pending in the port queue.
inline uint32_t apu_queue_pending(const Apu* apu) { return apu->queue_write - apu->queue_read; }
