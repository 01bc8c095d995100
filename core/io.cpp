// I/O register dispatch and the timing of the CPU's APU port accesses.
#include "core/io.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/apu.h"
#include "audio/audio_stats.h"
#include "audio/msu1.h"
#include "audio/sdsp.h"
#include "coproc/sa1.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/snes.h"
#include "ppu/ppu.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

IoState io_state = {};

namespace {

// Guest time within a frame is clamped to this last cycle, so it never reaches the next frame's
// start before the frame count moves on.
constexpr uint64_t kLastFrameCycle = kMasterCyclesPerFrame - 1;
constexpr double kApuRunCap = 10000.0;

// Touch mode state (dormant while guest_clock_mode is 1).
double touch_factor = -1.0;
bool touch_started = false;
uint32_t touch_samples_seen = 0;
uint64_t touch_samples_changed_ms = 0;
uint64_t touch_prev_access_ms = 0;

// The scale for bus touches is the variable's decimal value over 256, so 256 gives 1.0 and 512
// gives 2.0. An unset or empty variable, non-numeric or trailing text, or a value of 0 or less all
// give 1.0.
double read_touch_factor() {
  const char* env = std::getenv("QUORIX_APU_TOUCH_CYCLES");
  if (env == nullptr || env[0] == '\0') return 1.0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(env, &end, 10);
  if (errno != 0 || end == env || *end != '\0' || v <= 0) return 1.0;
  return static_cast<double>(v) / 256.0;
}

bool is_sa1_window(uint16_t a) { return (a >= 0x2200 && a < 0x2400) || (a >= 0x3000 && a < 0x3800); }

// The unsigned wrap lets one compare cover $2140-$217F, because any address below $2140 wraps to a
// large value.
bool is_apu_port(uint16_t a) { return static_cast<uint16_t>(a - 0x2140) < 0x40; }

}  // namespace

// APU cycles as seen from the CPU clock: whole frames times kApuCyclesPerFrame, plus the elapsed
// part of this frame scaled from master cycles. For example, half a frame of master cycles adds
// half a frame of APU cycles. The frame count is truncated to 32 bits.
uint64_t apu_guest_time() {
  const Snes* s = snes;
  uint64_t elapsed = cpu.master_clock - (s != nullptr ? s->frame_start_clock : 0);
  if (elapsed > kLastFrameCycle) elapsed = kLastFrameCycle;
  const uint64_t frames = static_cast<uint32_t>(s != nullptr ? s->snes_frames : 0);
  return frames * kApuCyclesPerFrame + elapsed * kApuCyclesPerFrame / kMasterCyclesPerFrame;
}

uint8_t apu_guest_clock_mode() { return io_state.guest_clock_mode; }

// Touch mode only, and skipped while the interpreter single-steps. It grants the APU 2/7 of the
// scaled new bus touches; for example, 70 touches at factor 1.0 grant 2*70/7 = 20 cycles.
void apu_touch_sync() {
  if (io_state.guest_clock_mode || snes == nullptr || snes->interp_stepping || snes->apu == nullptr) return;
  io_state.apu_last_sync_clock = cpu.master_clock;
  if (touch_factor < 0.0) touch_factor = read_touch_factor();
  const uint64_t d = bus_state.apu_touch_counter - io_state.apu_touch_prev;
  io_state.apu_touch_prev = bus_state.apu_touch_counter;
  double grant = 2.0 * std::floor(static_cast<double>(d) * touch_factor) / 7.0;

  // When the S-DSP has produced nothing for 250 ms of wall time, grant the
  // APU what the wall clock says it missed, up to 32 ms at a time.
  const uint64_t now = host_ms();
  const uint32_t samples = snes->apu->dsp != nullptr ? snes->apu->dsp->write_count : 0;
  bool starved = false;
  // The first call, and any call after the S-DSP has produced new samples, only restarts the 250
  // ms watch.
  if (!touch_started || samples != touch_samples_seen) {
    touch_samples_seen = samples;
    touch_samples_changed_ms = now;
    if (!touch_started) touch_prev_access_ms = now;
    touch_started = true;
  } else if (now - touch_samples_changed_ms >= 250) {
    const uint64_t since = now - touch_prev_access_ms;
    // touch_prev_access_ms moves on every call, so the grant covers only the time since the
    // previous access; for example, 10 ms adds 10240 cycles.
    grant += static_cast<double>(since < 32 ? since : 32) * 1024.0;
    starved = true;
  }
  touch_prev_access_ms = now;
  if (grant > 0.0) {
    snes->apu_cycle_accumulator += grant;
    audiodiag_note_touch(starved ? 1 : 0, static_cast<uint64_t>(grant));
  }
}

void snes_run_apu(Snes* s) {
  double acc = s->apu_cycle_accumulator;
  if (acc > kApuRunCap) acc = kApuRunCap;  // owed cycles beyond the cap are dropped
  // Only whole cycles run and the fraction carries over; for example, 250.75 runs 250 and keeps
  // 0.75.
  const uint32_t n = acc > 0.0 ? static_cast<uint32_t>(acc) : 0;
  audiodiag_set_phase(1);
  apu_run_cycles(s->apu, n);  // clock by clock, quiet stretches counted at once
  audiodiag_set_phase(0);
  acc -= n;
  s->apu_cycle_accumulator = acc < 0.0 ? 0.0 : acc;
}

// The port is the address modulo 4, so every mirror in $2140-$217F hits one of four ports. In
// touch mode the APU first catches up and the byte lands at once. In guest clock mode the byte is
// queued with the guest time it belongs to.
void apu_port_write(uint16_t addr, uint8_t value) {
  const uint8_t port = addr & 3;
  if (!io_state.guest_clock_mode) {
    apu_touch_sync();
    snes_run_apu(snes);
  }
  audiodiag_note_cpu_port_write(port, value);
  Apu* apu = snes->apu;
  if (io_state.guest_clock_mode) {
    const uint64_t t = apu_guest_time();
    // A full queue never drops a write: run the APU until a slot frees up.
    while (!apu_queue_port_write(apu, port, value, t)) apu_cycle(apu);
  } else {
    apu_write_port_now(apu, port, value);
  }
}

// Brings the APU up to the CPU's time before a port read. In guest clock mode the run is bounded
// by kApuSyncBudget; on a timeout a message goes to stderr and the read still goes ahead.
void apu_port_read_sync() {
  if (!io_state.guest_clock_mode) {
    apu_touch_sync();
    snes_run_apu(snes);
    return;
  }
  Apu* apu = snes->apu;
  audiodiag_set_phase(1);
  const uint64_t c0 = apu->cycle_count;
  const bool ok = apu_run_until(apu, apu_guest_time(), kApuSyncBudget);
  audiodiag_add_apu_cycles(0, apu->cycle_count - c0);
  audiodiag_set_phase(0);
  if (!ok) std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

// Outside the APU ports, each byte is read in turn and the high byte sees the low byte as open
// bus. For the ports, one sync serves both bytes and the second port wraps, so $2143 reads port 3
// and then port 0.
uint16_t apu_port_read16(uint16_t addr) {
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  if (!is_apu_port(addr) || snes == nullptr) {
    const uint8_t lo = io_read(addr, cpu.open_bus);
    cpu.open_bus = lo;
    const uint8_t hi = io_read(next, lo);
    cpu.open_bus = hi;
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  apu_port_read_sync();
#if defined(TORNIK_TEST_SEAMS)
  apu_port_read_seam(addr);
#endif
  const Apu* apu = snes->apu;
  const uint8_t lo = apu->port_out[addr & 3];
  const uint8_t hi = apu->port_out[next & 3];
  cpu.open_bus = hi;
  return static_cast<uint16_t>(lo | (hi << 8));
}

// The first matching range wins. An SA-1 board's windows at $2200-$23FF and $3000-$37FF come
// before the MSU-1 at $2000-$2007, the PPU, the APU ports and $2180 as B-bus $80. Then come a
// VororFX board's $3000-$32FF, $4016/$4017, CPU registers $4200-$421F and DMA $4300-$437F.
// Anything else returns the given open bus value.
uint8_t io_read(uint16_t a, uint8_t open_bus) {
  Snes* s = snes;
  if (s == nullptr) return open_bus;  // no machine yet: nothing is mapped
  Cart* cart = s->cart;
  if (cart != nullptr && cart->type == cart_type_sa1 && cart->sa1 != nullptr && is_sa1_window(a)) {
    cart_sync(cart, cpu.master_clock);
    return sa1_snes_read(cart->sa1, 0, a, open_bus);
  }
  if (a >= 0x2000 && a < 0x2008) return msu1_active() ? msu1_read(a) : open_bus;
  if (a == 0x2137) {
    // The counter latch sees the beam where the CPU's clock has put it.
    snes_catch_up(s, cpu.master_clock);
    return ppu_read(s->ppu, 0x2137);
  }
  if (a < 0x3000) {
    if (a >= 0x2100 && a < 0x2140) return ppu_read(s->ppu, a);
    if (is_apu_port(a)) return snes_read(s, a);
    if (a == 0x2180) return snes_read_b(s, 0x80);
    return open_bus;
  }
  if (a < 0x3300) {
    if (cart != nullptr && cart->type == cart_type_vororfx) {
      cart_sync(cart, cpu.master_clock);
      return cart_read(cart, 0, a);
    }
    return open_bus;
  }
  if (a == 0x4016 || a == 0x4017) return snes_read_io(s, a);
  if (a >= 0x4200 && a < 0x4220) return cpu_io_read(a);
  if (a >= 0x4300 && a < 0x4380) return dma_read_register(s->dma, a);
  return open_bus;
}

void io_write(uint16_t a, uint8_t v) {
  Snes* s = snes;
  if (s == nullptr) return;
  Cart* cart = s->cart;
  if (cart != nullptr && cart->type == cart_type_sa1 && cart->sa1 != nullptr && is_sa1_window(a)) {
    cart_sync(cart, cpu.master_clock);
    cart_write(cart, 0, a, v);
    return;
  }
  if (a >= 0x2000 && a < 0x2008) {
    if (msu1_active()) msu1_write(a, v);
    return;
  }
  if (a < 0x3000) {
    if (a >= 0x2100 && a < 0x2140) {
      ppu_write(s->ppu, a, v);
    } else if (is_apu_port(a)) {
      apu_port_write(a, v);
    } else if (a >= 0x2180 && a < 0x2184) {
      snes_write_b(s, static_cast<uint8_t>(a), v);
    }
    return;
  }
  if (a < 0x3300) {
    if (cart != nullptr && cart->type == cart_type_vororfx) {
      cart_sync(cart, cpu.master_clock);
      cart_write(cart, 0, a, v);
    }
    return;
  }
  if (a == 0x4016 || (a >= 0x4200 && a < 0x4220)) {
    // $420C and the low bit of $420D are recorded in io_state before the CPU register write takes
    // them.
    if (a == 0x420C) io_state.hdma_enable_shadow = v;
    if (a == 0x420D) io_state.memsel_fast = v & 1;
    cpu_io_write(a, v);
    return;
  }
  if (a >= 0x4300 && a < 0x4380) dma_write_register(s->dma, a, v);
}

// $2118 goes to the PPU as one VRAM word; every other address is split into a low and a high byte
// write.
void io_write16(uint16_t a, uint16_t v) {
  const uint8_t lo = static_cast<uint8_t>(v);
  const uint8_t hi = static_cast<uint8_t>(v >> 8);
  const uint16_t next = static_cast<uint16_t>(a + 1);
  if (a == 0x2118 && snes != nullptr) {
    ppu_write_vram_word(snes->ppu, v);
  } else if (is_apu_port(a)) {
    // The lower port of the pair is written last.
    io_write(next, hi);
    io_write(a, lo);
  } else {
    io_write(a, lo);
    io_write(next, hi);
  }
}

#if defined(TORNIK_TEST_SEAMS)
namespace {
void (*port_read_observer)(uint16_t addr) = nullptr;
}  // namespace

void apu_port_read_observe(void (*observer)(uint16_t addr)) { port_read_observer = observer; }

void apu_port_read_seam(uint16_t addr) {
  if (port_read_observer != nullptr) port_read_observer(addr);
}

// Puts every process-wide global of the core back to its initial value. A touch_factor of -1 makes
// the next touch sync read the environment again.
void core_reset_process_state() {
  cpu = CpuState{};
  current_routine_name = "(none)";
  bus_state = BusState{};
  io_state = IoState{};
  dma_vram_observer = nullptr;
  port_read_observer = nullptr;
  touch_factor = -1.0;
  touch_started = false;
  touch_samples_seen = 0;
  touch_samples_changed_ms = 0;
  touch_prev_access_ms = 0;
}
#endif
