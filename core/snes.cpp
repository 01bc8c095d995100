// Machine record, H/V counter, CPU I/O registers, joypads, work-RAM port and
// the A-bus/B-bus paths used by the DMA engine.
#include "core/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu.h"
#include "audio/audio_out.h"
#include "audio/audio_stats.h"
#include "audio/msu1.h"
#include "core/cart.h"
#include "core/dma.h"
#include "core/io.h"
#include "ppu/ppu.h"

// The machine that cpu_io_read and cpu_io_write act on; snes_create does not set it, and
// snes_destroy clears it when it destroys that machine.
Snes* snes = nullptr;

namespace {

// 128 KiB, a power of two, so masking with kWramSize - 1 wraps any address into work RAM.
constexpr uint32_t kWramSize = 0x20000;
// Master cycles the auto-joypad read stays busy, counted from the start of the first vblank line.
constexpr uint16_t kAutoJoypadCycles = 4224;

// Set while a $420B write runs its transfer. A transfer started by $420B
// always ends: its A-bus side cannot reach $420B (core/dma.cpp), and a $420B
// write made inside the running transfer by any other path starts nothing.
bool dma_transfer_running = false;

// Bit 6 clear selects banks $00-$3F and $80-$BF, where snes_read and snes_write map the work-RAM
// mirror and the I/O registers below $8000.
bool is_low_bank(uint8_t bank) { return (bank & 0x40) == 0; }

// Reads at the 17-bit port address and then advances it, wrapping from $1FFFF to 0.
uint8_t wram_port_read(Snes* s) {
  const uint8_t v = s->wram[s->wram_port_addr & (kWramSize - 1)];
  s->wram_port_addr = (s->wram_port_addr + 1) & (kWramSize - 1);
  return v;
}

// reg is the low byte of $2180-$2183: $80 stores a byte and advances, $81-$83 set the low byte,
// the middle byte and bit 16. Example: $81=$34, $82=$12, $83=$01 gives $11234.
void wram_port_write(Snes* s, uint8_t reg, uint8_t value) {
  switch (reg) {
    case 0x80:
      s->wram[s->wram_port_addr & (kWramSize - 1)] = value;
      s->wram_port_addr = (s->wram_port_addr + 1) & (kWramSize - 1);
      break;
    case 0x81:
      s->wram_port_addr = (s->wram_port_addr & 0x1FF00u) | value;
      break;
    case 0x82:
      s->wram_port_addr = (s->wram_port_addr & 0x100FFu) | (static_cast<uint32_t>(value) << 8);
      break;
    case 0x83:
      s->wram_port_addr = (s->wram_port_addr & 0x0FFFFu) | (static_cast<uint32_t>(value & 1) << 16);
      break;
    default:
      break;
  }
}

// The single-byte CPU read of an APU port: synchronise, read, note.
uint8_t apu_port_read8(Snes* s, uint16_t addr) {
  apu_port_read_sync();
#if defined(TORNIK_TEST_SEAMS)
  apu_port_read_seam(addr);
#endif
  // Only the low two bits pick the port, so $2140-$217F repeat the four ports every four bytes.
  const uint8_t port = addr & 3;
  const uint8_t v = s->apu->port_out[port];
  audiodiag_note_cpu_port_read(port, v);
  return v;
}

// The PPU's counter latch ($2137) reads the beam through this.
void beam_position(void* user, uint16_t* hpos, uint16_t* vpos) {
  Snes* s = static_cast<Snes*>(user);
  // Syncing first makes the latch see a position that includes any put-off catch-up.
  snes_hv_sync(s);
  *hpos = s->hpos;
  *vpos = s->vpos;
}

void run_general_dma(Snes* s, uint8_t mask) {
  if (dma_transfer_running) return;
  // Each channel named in the mask is logged, in channel order, before any transfer starts.
  for (int c = 0; c < 8; ++c) {
    if ((mask & (1u << c)) == 0) continue;
    const DmaChannel& ch = s->dma->channels[c];
    dma_log_transfer(s->snes_frames, c, ch.b_to_a, ch.a_bank, ch.a_addr, ch.b_addr, ch.size);
  }
  dma_enable_channels(s->dma, mask, false);
  dma_transfer_running = true;
  // The whole transfer runs inside the $420B write: dma_tick is called until it returns false.
  while (dma_tick(s->dma)) {
  }
  dma_transfer_running = false;
}

// The H/V advance and catch-up themselves (the public forms first bring a
// put-off catch-up in).
void advance_hv(Snes* s, uint32_t cycles, bool irq_check) {
  // Steps never cross the end of a line, so each step sees a single vpos for the IRQ and joypad
  // checks, and a long advance is split line by line.
  uint32_t remaining = cycles;
  const bool check = irq_check && (s->h_irq_enable || s->v_irq_enable);
  while (remaining > 0) {
    const uint32_t room = kMasterCyclesPerLine - s->hpos;
    const uint32_t step = remaining < room ? remaining : room;
    // The read starts only when a step begins exactly at hpos 0 of the first vblank line, and that
    // step already counts. Example: a 64-cycle step there leaves busy at 4160.
    if (s->auto_joypad_enable && s->vpos == kFirstVblankLine && s->hpos == 0) {
      s->auto_joypad_busy = static_cast<uint16_t>(step >= kAutoJoypadCycles ? 0 : kAutoJoypadCycles - step);
    } else if (s->auto_joypad_busy > 0) {
      s->auto_joypad_busy = static_cast<uint16_t>(step >= s->auto_joypad_busy ? 0 : s->auto_joypad_busy - step);
    }
    if (check) {
      // The H target is htime * 4 master cycles, and 0 when only the V IRQ is on. Example: htime
      // $50 gives t 320, raised by the step whose range hpos to hpos + step - 1 holds 320; a t at
      // or past the line end never fires.
      const uint32_t t = s->h_irq_enable ? static_cast<uint32_t>(s->htime) * 4 : 0;
      const bool line_ok = !s->v_irq_enable || s->vpos == s->vtime;
      if (line_ok && t < kMasterCyclesPerLine && s->hpos <= t && t < s->hpos + step) s->irq_flag = 1;
    }
    s->hpos = static_cast<uint16_t>(s->hpos + step);
    remaining -= step;
    if (s->hpos >= kMasterCyclesPerLine) {
      s->hpos = 0;
      s->vpos = static_cast<uint16_t>(s->vpos + 1);
      if (s->vpos >= kLinesPerFrame) s->vpos = 0;
    }
  }
  // in_vblank follows only the final vpos, set once after every step.
  s->in_vblank = s->vpos >= kFirstVblankLine ? 1 : 0;
}

void catch_up_to(Snes* s, uint64_t time) {
  // A time before the mark is not run backwards: the mark moves back to it and the beam stays
  // where it is.
  if (time < s->catch_up_mark) {
    s->catch_up_mark = time;
    return;
  }
  uint64_t diff = time - s->catch_up_mark;
  while (diff > 0) {
    // advance_hv takes a 32-bit count, so a gap wider than that is fed in slices of at most
    // 0xFFFFFFFF cycles.
    const uint32_t slice = diff > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(diff);
    advance_hv(s, slice, true);
    s->catch_up_mark += slice;
    diff -= slice;
  }
}

}  // namespace

// Zero-filled; snes_destroy releases it with free.
CpuRegisterBlock* cpu_regs_create() {
  return static_cast<CpuRegisterBlock*>(std::calloc(1, sizeof(CpuRegisterBlock)));
}

// Power-on state: stack at $0100, the I, X, M and E flags set, every other register zero.
void cpu_regs_reset(CpuRegisterBlock* r) {
  *r = CpuRegisterBlock{};
  r->SP = 0x0100;
  r->I = 1;
  r->Xf = 1;
  r->M = 1;
  r->E = 1;
}

// The record is zero-filled and the parts are made in order; the first failure is reported by name
// and the partial machine destroyed. Work RAM is the caller's: snes_destroy never frees it.
Snes* snes_create(uint8_t* wram) {
  Snes* s = static_cast<Snes*>(std::calloc(1, sizeof(Snes)));
  if (s == nullptr) {
    std::fprintf(stderr, "[snes] out of memory creating the machine record\n");
    return nullptr;
  }
  s->wram = wram;
  const char* failed = nullptr;
  if ((s->regs = cpu_regs_create()) == nullptr) {
    failed = "the CPU register block";
  } else if ((s->apu = apu_create()) == nullptr) {
    failed = "the APU";
  } else if ((s->dma = dma_create(s)) == nullptr) {
    failed = "the DMA controller";
  } else if ((s->ppu = ppu_create()) == nullptr) {
    failed = "the PPU";
  } else if ((s->cart = cart_create(s, &s->catch_up_mark)) == nullptr) {
    failed = "the cartridge";
  }
  if (failed != nullptr) {
    std::fprintf(stderr, "[snes] out of memory creating %s\n", failed);
    snes_destroy(s);
    return nullptr;
  }
  ppu_set_beam_source(s->ppu, beam_position, s);
  s->wram_port_addr = 0;
  // The audio layer reads the machine's sound output and frame count.
  audio_output_set_source(s->apu);
  audiodiag_set_frame_source(&s->snes_frames);
  return s;
}

// The audio layer is detached only while it still points at this machine, so destroying one
// machine never unhooks another's source.
void snes_destroy(Snes* s) {
  if (s == nullptr) return;
  if (audio_output_source() == s->apu) audio_output_set_source(nullptr);
  if (audiodiag_frame_source() == &s->snes_frames) audiodiag_set_frame_source(nullptr);
  cart_destroy(s->cart);
  ppu_destroy(s->ppu);
  std::free(s->dma);
  apu_destroy(s->apu);
  std::free(s->regs);
  // Clearing the global keeps cpu_io_read and cpu_io_write from reaching a freed machine.
  if (snes == s) snes = nullptr;
  std::free(s);
}

// The beam is synced before anything is reset, so a put-off catch-up runs against the old state
// rather than the reset one.
void snes_reset(Snes* s, bool hard) {
  snes_hv_sync(s);
  cart_reset(s->cart);
  cpu_regs_reset(s->regs);
  apu_reset(s->apu);
  dma_controller_reset(s->dma);
  ppu_reset(s->ppu);
  // A soft reset keeps work RAM; a hard reset zeroes all 128 KiB.
  if (hard && s->wram != nullptr) std::memset(s->wram, 0, kWramSize);
  s->wram_port_addr = 0;
  s->hpos = 0;
  s->vpos = 0;
  s->apu_cycle_accumulator = 0.0;
  s->h_irq_enable = 0;
  s->v_irq_enable = 0;
  s->nmi_enable = 0;
  s->nmi_flag = 0;
  s->irq_flag = 0;
  s->in_vblank = 0;
  s->auto_joypad_enable = 0;
  s->auto_joypad_busy = 0;
  s->serial_strobe = 0;
  s->serial_pos[0] = s->serial_pos[1] = 0;
  s->serial_latch[0] = s->serial_latch[1] = 0;
  // Both compare values reset to $1FF, the largest 9-bit value.
  s->htime = 0x1FF;
  s->vtime = 0x1FF;
  s->wrio_bit7 = 0;
  // The results start as after $FF * $FF = $FE01 in rdmpy and $FFFF / $FF = $0101 in rddiv.
  s->wrmpya = 0xFF;
  s->rdmpy = 0xFE01;
  s->wrdiv = 0xFFFF;
  s->rddiv = 0x0101;
}

void snes_advance_hv(Snes* s, uint32_t cycles, bool irq_check) {
  snes_hv_sync(s);
  advance_hv(s, cycles, irq_check);
}

void snes_catch_up(Snes* s, uint64_t time) {
  snes_hv_sync(s);
  catch_up_to(s, time);
}

void snes_hv_sync_pending(Snes* s) {
  s->hv_pending = false;
  catch_up_to(s, s->hv_pending_time);
}

// Returns the master-clock time of the next point where advancing would raise irq_flag, or
// UINT64_MAX when none can be reached.
uint64_t snes_hv_quiet_until(const Snes* s) {
  if (!s->h_irq_enable && !s->v_irq_enable) return UINT64_MAX;
  const uint32_t t = s->h_irq_enable ? static_cast<uint32_t>(s->htime) * 4 : 0;
  if (t >= kMasterCyclesPerLine) return UINT64_MAX;
  // An out-of-range beam position returns the mark itself, so no catch-up is put off.
  if (s->hpos >= kMasterCyclesPerLine || s->vpos >= kLinesPerFrame) return s->catch_up_mark;
  // The advance raises the flag when it passes the position (line, t) with
  // the line any line (H only) or vtime; d is the distance to the next one.
  uint64_t d;
  if (!s->v_irq_enable) {
    // Example with H only: hpos 100 and t 40 give kMasterCyclesPerLine - 60, the rest of this line
    // plus 40 cycles of the next.
    d = s->hpos <= t ? t - s->hpos : kMasterCyclesPerLine - s->hpos + t;
  } else {
    // A vtime past the last line never equals vpos, so no IRQ can fire.
    if (s->vtime >= kLinesPerFrame) return UINT64_MAX;
    const uint64_t here = static_cast<uint64_t>(s->vpos) * kMasterCyclesPerLine + s->hpos;
    const uint64_t there = static_cast<uint64_t>(s->vtime) * kMasterCyclesPerLine + t;
    // With V on the distance runs over the whole frame and wraps once past its end; equal
    // positions give 0.
    d = there >= here ? there - here : kMasterCyclesPerFrame - here + there;
  }
  return s->catch_up_mark + d;
}

// Pad bit i becomes bit 15 - i, and odd addresses return the high byte. Example: pad word 0x0001
// reverses to 0x8000, so $4219 reads $80 and $4218 reads 0.
uint8_t joypad_bit_reverse(uint16_t pad_word, uint16_t addr) {
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i) {
    if (pad_word & (1u << i)) r = static_cast<uint16_t>(r | (1u << (15 - i)));
  }
  return (addr & 1) ? static_cast<uint8_t>(r >> 8) : static_cast<uint8_t>(r);
}

// The latch reloads while the strobe is high and on the write that lowers it, so writing 1 then 0
// captures the pads twice and both ports restart at bit 0.
void joypad_strobe(Snes* s, uint8_t value) {
  const uint8_t b = value & 1;
  if (b == 1 || s->serial_strobe == 1) {
    s->serial_latch[0] = s->pad[0];
    s->serial_latch[1] = s->pad[1];
    s->serial_pos[0] = 0;
    s->serial_pos[1] = 0;
  }
  s->serial_strobe = b;
}

// With the strobe high each read returns bit 0 of the live pad; otherwise bits come out from bit 0
// upwards, and after 16 reads, or for a bad port, the read returns 1.
uint8_t joypad_serial_read(Snes* s, int port) {
  if (port < 0 || port > 1) return 1;
  if (s->serial_strobe == 1) return s->pad[port] & 1;
  if (s->serial_pos[port] >= 16) return 1;
  const uint8_t bit = (s->serial_latch[port] >> s->serial_pos[port]) & 1;
  s->serial_pos[port] = static_cast<uint8_t>(s->serial_pos[port] + 1);
  return bit;
}

// Every read syncs the beam first, so the flags and H/V bits match the current time.
uint8_t snes_read_io(Snes* s, uint16_t addr) {
  snes_hv_sync(s);
  switch (addr) {
    case 0x4016:
      return joypad_serial_read(s, 0);
    case 0x4017:
      return joypad_serial_read(s, 1);
    case 0x4210: {
      // Bit 7 is the NMI flag and bit 1 is always set; the read clears the flag, as the $4211 read
      // clears the IRQ flag.
      const uint8_t v = static_cast<uint8_t>((s->nmi_flag ? 0x80 : 0) | 0x02);
      s->nmi_flag = 0;
      return v;
    }
    case 0x4211: {
      const uint8_t v = s->irq_flag ? 0x80 : 0;
      s->irq_flag = 0;
      return v;
    }
    case 0x4212:
      // Code that polls HVBJOY outside the interpreter never moves the
      // clock, so each poll nudges the beam on by 64 master cycles.
      if (!s->interp_stepping) advance_hv(s, 64, false);
      // Bit 7 is a vblank line, bit 6 hpos at or past 1024, bit 0 the auto-joypad read still busy.
      return static_cast<uint8_t>((s->vpos >= kFirstVblankLine ? 0x80 : 0) | (s->hpos >= 1024 ? 0x40 : 0) |
                                  (s->auto_joypad_busy > 0 ? 0x01 : 0));
    case 0x4213:
      return s->wrio_bit7 ? 0x80 : 0;
    case 0x4214:
      return static_cast<uint8_t>(s->rddiv);
    case 0x4215:
      return static_cast<uint8_t>(s->rddiv >> 8);
    case 0x4216:
      return static_cast<uint8_t>(s->rdmpy);
    case 0x4217:
      return static_cast<uint8_t>(s->rdmpy >> 8);
    case 0x4218:
    case 0x4219:
      return joypad_bit_reverse(s->pad[0], addr);
    case 0x421A:
    case 0x421B:
      return joypad_bit_reverse(s->pad[1], addr);
    default:
      return 0;
  }
}

// Syncing first makes a register change take effect at the current beam position rather than a
// stale one.
void snes_write_io(Snes* s, uint16_t addr, uint8_t value) {
  snes_hv_sync(s);
  switch (addr) {
    case 0x4016:
      joypad_strobe(s, value);
      break;
    // Bit 0 enables auto-joypad, bits 4 and 5 the H and V IRQs, bit 7 NMI; clearing bit 0 ends a
    // running read and clearing both IRQ bits drops a raised IRQ flag.
    case 0x4200:
      s->auto_joypad_enable = value & 1;
      if ((value & 1) == 0) s->auto_joypad_busy = 0;
      s->h_irq_enable = (value >> 4) & 1;
      s->v_irq_enable = (value >> 5) & 1;
      s->nmi_enable = (value >> 7) & 1;
      if ((value & 0x30) == 0) s->irq_flag = 0;
      break;
    case 0x4201:
      // Only a 1-to-0 change of bit 7 latches the counters, through a $2137 read whose value is
      // dropped.
      if ((value & 0x80) == 0 && s->wrio_bit7 == 1) ppu_read(s->ppu, 0x2137);
      s->wrio_bit7 = (value >> 7) & 1;
      break;
    case 0x4202:
      s->wrmpya = value;
      break;
    case 0x4203:
      // The product is ready at once: $12 * $34 gives $03A8.
      s->rdmpy = static_cast<uint16_t>(s->wrmpya * value);
      break;
    case 0x4204:
      s->wrdiv = static_cast<uint16_t>((s->wrdiv & 0xFF00) | value);
      break;
    case 0x4205:
      s->wrdiv = static_cast<uint16_t>((s->wrdiv & 0x00FF) | (value << 8));
      break;
    case 0x4206:
      // Division by zero gives quotient $FFFF with the dividend as remainder. Example: $1234 / $10
      // gives quotient $0123, remainder 4.
      if (value == 0) {
        s->rddiv = 0xFFFF;
        s->rdmpy = s->wrdiv;
      } else {
        s->rddiv = static_cast<uint16_t>(s->wrdiv / value);
        s->rdmpy = static_cast<uint16_t>(s->wrdiv % value);
      }
      break;
    case 0x4207:
      // htime and vtime hold 9 bits: the low register replaces bits 0-7, the high register only
      // bit 8.
      s->htime = static_cast<uint16_t>((s->htime & 0x100) | value);
      break;
    case 0x4208:
      s->htime = static_cast<uint16_t>((s->htime & 0x0FF) | ((value & 1) << 8));
      break;
    case 0x4209:
      s->vtime = static_cast<uint16_t>((s->vtime & 0x100) | value);
      break;
    case 0x420A:
      s->vtime = static_cast<uint16_t>((s->vtime & 0x0FF) | ((value & 1) << 8));
      break;
    case 0x420B:
      run_general_dma(s, value);
      break;
    case 0x420C:
      // The value is kept in io_state and handed to the controller as its HDMA channel mask.
      io_state.hdma_enable_shadow = value;
      dma_enable_channels(s->dma, value, true);
      break;
    default:
      break;
  }
}

// Both route through the global, so snes must point at a live machine before the CPU touches I/O.
uint8_t cpu_io_read(uint16_t addr) { return snes_read_io(snes, addr); }

void cpu_io_write(uint16_t addr, uint8_t value) { snes_write_io(snes, addr, value); }

// Banks $7E-$7F reach all 128 KiB of work RAM; in low banks offsets below $2000 reach its first 8
// KiB.
uint8_t snes_read(Snes* s, uint32_t addr) {
  const uint8_t bank = static_cast<uint8_t>(addr >> 16);
  const uint16_t a = static_cast<uint16_t>(addr);
  if ((bank & 0xFE) == 0x7E) return s->wram[(static_cast<uint32_t>(bank & 1) << 16) | a];
  if (is_low_bank(bank)) {
    if (a < 0x2000) return s->wram[a];
    // The MSU-1's registers answer the DMA's A-bus as they answer the CPU.
    if (a < 0x2008 && msu1_active()) return msu1_read(a);
    if (a >= 0x2100 && a < 0x2140) return ppu_read(s->ppu, a);
    if (a >= 0x2140 && a < 0x2180) return apu_port_read8(s, a);
    if (a == 0x2180) return wram_port_read(s);
    // $2181-$21FF read as 0.
    if (a >= 0x2181 && a < 0x2200) return 0;
    if (a == 0x4016 || a == 0x4017 || (a >= 0x4200 && a < 0x4220)) return snes_read_io(s, a);
    if (a >= 0x4300 && a < 0x4380) return dma_read_register(s->dma, a);
  }
  // Banks $40-$7D and $C0-$FF, and low-bank offsets matched above by no range, are answered by the
  // cartridge.
  return cart_read(s->cart, bank, a);
}

void snes_write(Snes* s, uint32_t addr, uint8_t value) {
  const uint8_t bank = static_cast<uint8_t>(addr >> 16);
  const uint16_t a = static_cast<uint16_t>(addr);
  if ((bank & 0xFE) == 0x7E) {
    s->wram[(static_cast<uint32_t>(bank & 1) << 16) | a] = value;
  } else if (is_low_bank(bank)) {
    if (a < 0x2000) {
      s->wram[a] = value;
    } else if (a < 0x2008) {
      if (msu1_active()) msu1_write(a, value);
    } else if (a >= 0x2100 && a < 0x2140) {
      ppu_write(s->ppu, a, value);
    } else if (a >= 0x2140 && a < 0x2180) {
      apu_port_write(a, value);
    } else if (a >= 0x2180 && a < 0x2184) {
      wram_port_write(s, static_cast<uint8_t>(a), value);
    } else if (a == 0x4016 || (a >= 0x4200 && a < 0x4220)) {
      snes_write_io(s, a, value);
    } else if (a >= 0x4300 && a < 0x4380) {
      dma_write_register(s->dma, a, value);
    }
  }
  // The cartridge sees every A-bus write and ignores what is not its own.
  cart_write(s->cart, bank, a, value);
}

// reg is the low byte of $21xx: $00-$3F go to the PPU, $40-$7F to the APU ports, $80 to the
// work-RAM port, and every other value reads 0.
uint8_t snes_read_b(Snes* s, uint8_t reg) {
  if (reg < 0x40) return ppu_read(s->ppu, static_cast<uint16_t>(0x2100 | reg));
  if (reg < 0x80) return apu_port_read8(s, static_cast<uint16_t>(0x2100 | reg));
  if (reg == 0x80) return wram_port_read(s);
  return 0;
}

// Unlike snes_write, a B-bus write never reaches the cartridge; $81-$83 also set the work-RAM port
// address.
void snes_write_b(Snes* s, uint8_t reg, uint8_t value) {
  if (reg < 0x40) {
    ppu_write(s->ppu, static_cast<uint16_t>(0x2100 | reg), value);
  } else if (reg < 0x80) {
    apu_port_write(static_cast<uint16_t>(0x2100 | reg), value);
  } else if (reg < 0x84) {
    wram_port_write(s, reg, value);
  }
}
