#pragma once
// The emulated console's mainboard: the machine record that owns every
// component, the H/V beam position, the CPU's own I/O registers ($4016/$4017,
// $4200-$421F), the joypads, the work-RAM port and the A-bus and B-bus paths
// that the DMA engine uses.

#include <cstdint>

struct Apu;
struct Ppu;
struct Dma;
struct Cart;

// A register block in the interpreter's register order. Nothing reads it: the
// running register state is the CpuState.
struct CpuRegisterBlock {
  uint16_t A;
  uint16_t X;
  uint16_t Y;
  uint16_t SP;
  uint16_t PC;
  uint16_t D;
  uint8_t PB;
  uint8_t DB;
  uint8_t C;
  uint8_t Z;
  uint8_t V;
  uint8_t N;
  uint8_t I;
  uint8_t Df;
  uint8_t Xf;
  uint8_t M;
  uint8_t E;
};

struct Snes {
  CpuRegisterBlock* regs;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  // Controller 1 and 2 words: bit 0 B, then Y, Select, Start, Up, Down, Left,
  // Right, A, X, L, R in bits 1-11.
  uint16_t pad[2];
  uint8_t serial_strobe;
  uint8_t serial_pos[2];
  uint16_t serial_latch[2];
  uint32_t wram_port_addr;  // 17 bits
  uint8_t* wram;            // 128 KiB, banks $7E-$7F
  uint64_t catch_up_mark;   // master clock up to which hpos/vpos are advanced
  // A catch-up put off by the interpreter bridge (snes_catch_up_later):
  // while hv_pending is set, the H/V position is still to be brought to
  // hv_pending_time before anything looks at it.
  uint64_t hv_pending_time;
  bool hv_pending;
  uint16_t hpos;            // master cycles into the line, 0-1363
  uint16_t vpos;            // line, 0-261
  double apu_cycle_accumulator;
  uint8_t h_irq_enable;
  uint8_t v_irq_enable;
  uint8_t nmi_enable;
  uint16_t htime;
  uint16_t vtime;
  uint8_t nmi_flag;
  uint8_t irq_flag;  // also the H/V interrupt line
  uint8_t in_vblank;
  uint8_t auto_joypad_enable;
  uint16_t auto_joypad_busy;
  uint8_t wrio_bit7;
  uint8_t wrmpya;
  uint16_t rdmpy;
  uint16_t wrdiv;
  uint16_t rddiv;
  // Frames completed, counted by run_frame; every diagnostic's frame number.
  int32_t snes_frames;
  // master_clock at the start of the current frame, recorded by run_frame;
  // the base of the APU port timing.
  uint64_t frame_start_clock;
  // True while the interpreter steps the CPU instruction by instruction (the
  // H/V position then follows the clock), false while recompiled code runs.
  bool interp_stepping;
};

// Beam timing: 1364 master cycles a line, 262 lines a frame, vertical blank
// from line 225.
constexpr uint32_t kMasterCyclesPerLine = 1364;
constexpr uint32_t kLinesPerFrame = 262;
constexpr uint32_t kMasterCyclesPerFrame = kMasterCyclesPerLine * kLinesPerFrame;
constexpr uint32_t kFirstVblankLine = 225;

// The one machine of the process (null until runtime start creates it).
extern Snes* snes;

// The machine's frame count for diagnostics: 0 while there is no machine.
inline int32_t snes_frame_count() { return snes != nullptr ? snes->snes_frames : 0; }

CpuRegisterBlock* cpu_regs_create();
void cpu_regs_reset(CpuRegisterBlock* r);

// Creates the machine around the given 128 KiB work RAM with its register
// block, Apu, Dma, Ppu and Cart, and hands its Apu and frame counter to the
// audio layer (the sound output and the statistics' frame numbers). Returns
// null (with a message on standard error) when any allocation fails.
Snes* snes_create(uint8_t* wram);
// Releases a machine and its components (the work RAM is not its own) and
// takes back what it handed to the audio layer. The runtime never frees its
// machine; tests do.
void snes_destroy(Snes* s);
// Resets the cartridge, register block, APU, DMA, PPU and the record's own
// latches; a hard reset also clears the work RAM.
void snes_reset(Snes* s, bool hard);

// Moves the H/V position forward by that many master cycles (after a
// put-off catch-up); with irq_check the H/V timer may raise irq_flag.
void snes_advance_hv(Snes* s, uint32_t cycles, bool irq_check);
// Brings the H/V position to the master-clock time (IRQ check on), after a
// put-off catch-up.
void snes_catch_up(Snes* s, uint64_t time);

// Put-off catch-ups. The interpreter bridge brings the H/V position to the
// clock after every instruction; the position only matters where something
// looks at it: the counter latch ($2137, and the $4201 latch through the
// PPU), the CPU's I/O registers ($4200-$421F, $4016/$4017), the interrupt
// flag and the fields themselves. So the bridge records the time instead
// (snes_catch_up_later) while no H/V interrupt can fall before it, and
// everything that looks first brings the position there (snes_hv_sync, done
// by the register paths, snes_catch_up, snes_advance_hv, snes_reset and the
// bridge when it stops or hands over to other code). Catching up in one go
// or in steps gives the same position, flags and auto-joypad count.
void snes_hv_sync_pending(Snes* s);
inline void snes_hv_sync(Snes* s) {
  if (s->hv_pending) snes_hv_sync_pending(s);
}
// The latest master-clock time to which the position can be brought from
// where it stands (catch_up_mark) without reaching the H/V interrupt's
// position; UINT64_MAX when the H/V interrupt is off or can never match.
uint64_t snes_hv_quiet_until(const Snes* s);
// Records a catch-up to `time` without doing it. The caller has made sure
// that time is not before the position's mark or an earlier put-off time and
// not after snes_hv_quiet_until.
inline void snes_catch_up_later(Snes* s, uint64_t time) {
  s->hv_pending_time = time;
  s->hv_pending = true;
}

// CPU I/O registers $4016/$4017 and $4200-$421F.
uint8_t snes_read_io(Snes* s, uint16_t addr);
void snes_write_io(Snes* s, uint16_t addr, uint8_t value);
uint8_t cpu_io_read(uint16_t addr);
void cpu_io_write(uint16_t addr, uint8_t value);

// A-bus (24-bit address) and B-bus ($2100 + register) paths of the DMA engine.
// $2000-$2007 of banks $00-$3F/$80-$BF reach the MSU-1 while it is active,
// as the CPU's accesses do; otherwise the cartridge.
uint8_t snes_read(Snes* s, uint32_t addr);
void snes_write(Snes* s, uint32_t addr, uint8_t value);
uint8_t snes_read_b(Snes* s, uint8_t reg);
void snes_write_b(Snes* s, uint8_t reg, uint8_t value);

// Serial joypad ports ($4016/$4017) and the auto-joypad register view.
uint8_t joypad_serial_read(Snes* s, int port);
void joypad_strobe(Snes* s, uint8_t value);
uint8_t joypad_bit_reverse(uint16_t pad_word, uint16_t addr);
