// The APU record: creation, reset and the I/O registers the SPC700 sees.
#include "audio/apu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_stats.h"
#include "audio/sdsp.h"
#include "audio/spc700.h"

// Zero-filling with calloc leaves every count, flag and pointer at 0, so when a later allocation
// fails, apu_destroy sees a null for each part not yet made.
Apu* apu_create() {
  auto* apu = static_cast<Apu*>(std::calloc(1, sizeof(Apu)));
  if (apu == nullptr) {
    std::fputs("[apu] out of memory for the audio unit\n", stderr);
    return nullptr;
  }
  // The SPC700 is handed the whole record. The S-DSP is given only the RAM array inside it, so
  // both parts are tied to this allocation.
  apu->spc = spc700_create(apu);
  if (apu->spc == nullptr) {
    std::fputs("[apu] out of memory for the SPC700\n", stderr);
    apu_destroy(apu);
    return nullptr;
  }
  apu->dsp = sdsp_create(apu->ram);
  if (apu->dsp == nullptr) {
    std::fputs("[apu] out of memory for the S-DSP\n", stderr);
    apu_destroy(apu);
    return nullptr;
  }
  // Queue counts and the time base are 0 from the zero fill.
  return apu;
}

// The S-DSP and SPC700 hold pointers into this record, so they are destroyed before the record
// itself is freed.
void apu_destroy(Apu* apu) {
  if (apu == nullptr) return;
  sdsp_destroy(apu->dsp);
  spc700_destroy(apu->spc);
  std::free(apu);
}

void apu_reset(Apu* apu) {
  apu->ipl_visible = 1;
  spc700_reset(apu->spc);
  sdsp_reset(apu->dsp);
  std::memset(apu->ram, 0, sizeof apu->ram);
  apu->dsp_address = 0;
  apu->clock_counter = 0;
  std::memset(apu->port_in, 0, sizeof apu->port_in);
  std::memset(apu->aux_regs, 0, sizeof apu->aux_regs);
  std::memset(apu->port_out, 0, sizeof apu->port_out);
  std::memset(apu->timers, 0, sizeof apu->timers);
  // one_clock counts 7 down to 0 over clocks 1 to 7, so spc700_step first runs on clock 8.
  apu->opcode_countdown = 7;
  apu->control_written = 0;
  apu->cycle_count = 0;
  // Equal counts leave the old entries unreachable.
  apu->queue_read = 0;
  apu->queue_write = 0;
  // With time_based at 0, the next apu_queue_port_write sets the base again, mapping its caller
  // time onto the current cycle_count.
  apu->caller_base = 0;
  apu->apu_base = 0;
  apu->last_caller_time = 0;
  apu->last_queued_time = 0;
  apu->time_based = 0;
}

// Only the low four address bits are decoded. apu_spc_read sends only $00F0-$00FF here.
uint8_t apu_io_read(Apu* apu, uint16_t address) {
  const unsigned reg = address & 0x0F;
  switch (reg) {
    case 0x2:
      return apu->dsp_address;
    // For example, with $F2 holding $85, a read of $F3 returns S-DSP register $05.
    case 0x3:  // DSP addresses $80-$FF read $00-$7F
      return sdsp_read(apu->dsp, apu->dsp_address & 0x7F);
    case 0x4: case 0x5: case 0x6: case 0x7: {
      const uint8_t v = apu->port_in[reg - 4];
      audiodiag_note_spc_port_read(static_cast<uint8_t>(reg - 4), v);
      return v;
    }
    case 0x8: case 0x9:
      return apu->aux_regs[reg - 8];
    case 0xD: case 0xE: case 0xF: {
      ApuTimer& t = apu->timers[reg - 0xD];
      const uint8_t v = t.counter;
      // Reading a timer counter clears it, so two reads in a row return the count and then 0.
      t.counter = 0;
      return v;
    }
    // $FA-$FC keep the timer targets, but a read of them does not return them.
    default:  // $F0, $F1, $FA-$FC
      return 0;
  }
}

// $F1: timer enables (a 0-to-1 change restarts the divider and counter),
// port clears and the IPL ROM overlay.
static void write_control(Apu* apu, uint8_t value) {
  // Bit i enables timer i. A write that leaves a timer on keeps its divider and counter running;
  // only an off-to-on change zeroes them.
  for (unsigned i = 0; i < 3; ++i) {
    ApuTimer& t = apu->timers[i];
    const uint8_t on = (value >> i) & 1;
    if (!t.enabled && on) {
      t.divider = 0;
      t.counter = 0;
    }
    t.enabled = on;
  }
  // Bits 4 and 5 zero the input port pairs 0-1 and 2-3. The output ports are not touched.
  if (value & 0x10) apu->port_in[0] = apu->port_in[1] = 0;
  if (value & 0x20) apu->port_in[2] = apu->port_in[3] = 0;
  // Only bit 7 is kept: a value of $80 shows the IPL ROM, and $00 shows RAM at $FFC0-$FFFF.
  apu->ipl_visible = value >> 7;
  // run_to checks this flag after each instruction, so it can work out again whether the timers
  // produce events.
  apu->control_written = 1;
}

void apu_io_write(Apu* apu, uint16_t address, uint8_t value) {
  const unsigned reg = address & 0x0F;
  switch (reg) {
    case 0x1:
      write_control(apu, value);
      break;
    case 0x2:
      apu->dsp_address = value;
      break;
    case 0x3:  // DSP addresses $80-$FF are read-only
      // apu_spc_write still stores the value in RAM after this call, whatever the register does.
      if (apu->dsp_address < 0x80) sdsp_write(apu->dsp, apu->dsp_address, value);
      break;
    case 0x4: case 0x5: case 0x6: case 0x7:
      audiodiag_note_spc_port_write(static_cast<uint8_t>(reg - 4), value);
      // The SPC700 writes port_out but reads port_in, so a value written to $F4 is not what a
      // later read of $F4 returns.
      apu->port_out[reg - 4] = value;
      break;
    case 0x8: case 0x9:
      apu->aux_regs[reg - 8] = value;
      break;
    case 0xA: case 0xB: case 0xC:
      // The divider wraps at 256, so a target of 0 is matched after 256 prescaler ticks.
      apu->timers[reg - 0xA].target = value;
      break;
    default:  // $F0, $FD-$FF: no effect
      break;
  }
}

// This bypasses the queue. Port 5 lands in port_in[1], and a queued write that falls due later
// still overwrites it.
void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value) {
  const uint8_t p = port & 3;
  apu->port_in[p] = value;
  audiodiag_note_port_applied(p, value);
}
