#pragma once
// The game-routine harness: a machine whose cartridge is a synthetic HiROM
// image made of the assembled routine sources (game/recomp_image.h) plus the
// tables a test plants by pc24, work RAM prepared by the test, and calls made
// the way a JSL makes them. It runs a routine's recompiled body, or the same
// bytes on the interpreter, or the body up to a yield at its N-th block head
// with the interpreter finishing the routine, and compares the outcomes.
//
//   GameMachine gm;                                   // the game's sources
//   gm.plant(0xC30870, {0x12, 0x34});                 // a table the routine reads
//   GameCall call = game_call(0xC61F13, 0, 0);        // random_TK_M0X0
//   call.x = 13;
//   call.wram.w16(wram::rng_seed, 0x1234);
//   GameRun run = gm.run_body(call);                  // registers, work RAM, I/O writes, blocks
//   EXPECT_TRUE(gm.differential(call));               // interpreter against body
//   EXPECT_TRUE(gm.yield_at_every_block(call));       // a yield at each head in turn
//
// Every run starts from the same state: the machine hard-reset, the
// prepared work RAM copied in, the call's machine set-up run (video
// memories, registers), the registers of the call, and all
// process-wide state of the runtime cleared (name stack, pending entry,
// yield and bridge state, deadline, watchdogs in frame 0). As at the
// runtime's start, a body whose code differs from the image (a test planted
// a stand-in over it) is set aside, and calls to it run the planted code on
// the interpreter. The interpreter runs (the harness's own loop over the
// interpreter's steps) never bounce into bodies and do not move the master
// clock.
//
// The yields at a chosen block head (run_body_yield_at, yield_at_every_block)
// leave the slice test of the routines that yield at their entry off, so
// that every block head a body visits can be the one that yields;
// run_body_in_slice runs a body as a main slice would, where those routines
// yield at their entry.
//
// The comparison is of A, X, Y, S, D, DB, PB, the flags, the whole work RAM
// (the stack included) and the ordered writes outside work RAM. One
// difference is named and accepted: a 16-bit read-modify-write (INC, DEC,
// shifts, TSB, TRB) writes its low byte first in a body and its high byte
// first on the interpreter; such a pair of writes counts as equal when it
// differs only in that order.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "game/recomp_image.h"
#include "support/cart_image.h"

struct Snes;

// Work RAM prepared for a call: 128 KiB, addressed as the game addresses it
// (below $2000 the bank-$00 mirror, else $7E:0000-$7F:FFFF).
class GameWram {
 public:
  GameWram() : bytes_(0x20000, 0) {}
  void w8(uint32_t addr, uint8_t v) { bytes_[offset(addr)] = v; }
  void w16(uint32_t addr, uint16_t v);
  void w24(uint32_t addr, uint32_t v);
  void fill(uint32_t addr, uint32_t count, uint8_t v);
  uint8_t r8(uint32_t addr) const { return bytes_[offset(addr)]; }
  uint16_t r16(uint32_t addr) const;
  uint32_t r24(uint32_t addr) const;
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  // Work-RAM offset of an address (fails the test for one outside work RAM).
  static uint32_t offset(uint32_t addr);

 private:
  std::vector<uint8_t> bytes_;
};

// How a run enters the body of a call.
enum class GameEntry {
  direct,    // called as a recompiled caller's JSL calls it
  dispatch,  // dispatch_from_interpreter at pc24 (may be a mirror address), as
             // the interpreter bridge bounces an interpreted call into it
  bounce,    // bounce_dispatch at pc24: host_return_valid 0, PB := pc24's bank
};

// A routine call made the way a JSL at call_site makes it: the return
// address (call_site + 3, bank first) pushed at s, PB := the routine's bank,
// host_return_valid 3; native mode with the given widths and registers.
// With return_size 2 the call is a JSR at call_site, which lies in the
// routine's bank: call_site + 2 pushed (high byte first), host_return_valid 2.
struct GameCall {
  uint32_t pc24 = 0;
  uint8_t m = 0;
  uint8_t xf = 0;
  uint16_t a = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t d = 0;
  uint16_t s = 0x01F0;
  uint8_t db = 0;
  uint8_t carry = 0;
  uint8_t zero = 0;
  uint8_t negative = 0;
  uint8_t overflow = 0;
  uint8_t irq_disable = 1;
  uint8_t decimal = 0;
  uint32_t call_site = 0xC08000;
  uint8_t return_size = 3;
  // Entered as an interrupt handler instead: the frame pushed is the bank,
  // the high and low byte of call_site + 4 and P (host_return_valid 0), and
  // the routine ends with RTI.
  bool interrupt = false;
  int stacked_p = -1;  // the P of that frame; -1: the call's own flags
  GameEntry entry = GameEntry::direct;
  // Run on the machine after its reset, before the call: the PPU memories,
  // registers and the like that the routine is to find.
  std::function<void(Snes*)> machine;
  GameWram wram;
  // A stand-in for the vblank handler's frame counter, for routines that
  // wait for it to change: the work-RAM word tick_cell is raised by one
  // each time the run arrives at one of tick_pcs (a block head in a body,
  // an instruction on the interpreter; the interpreter's resume at the head
  // where a body yielded is that same arrival). Empty: nothing is raised.
  std::vector<uint32_t> tick_pcs;
  uint32_t tick_cell = 0;
};

GameCall game_call(uint32_t pc24, uint8_t m, uint8_t xf);

// A write that left work RAM (I/O registers, cartridge), one byte each.
struct BusWrite {
  uint32_t a24;
  uint8_t value;
  bool operator==(const BusWrite& o) const { return a24 == o.a24 && value == o.value; }
};

// A block head a body reached: its routine, first pc24, static cycles and the
// master clock before its charge.
struct BlockVisit {
  std::string routine;
  uint32_t pc24;
  uint32_t cycles;
  uint64_t clock;
};

struct GameRun {
  bool ok = false;          // the run got back to the caller
  std::string failure;      // why not
  int result = 0;           // the body's result (before a yield was finished)
  bool yielded = false;
  uint32_t resume_pc = 0;   // where the yield resumed
  CpuState yield_cpu{};     // registers when the body handed over (wram null)
  size_t yield_writes = 0;  // writes the body had made by then
  std::vector<uint8_t> yield_wram;  // work RAM by then
  CpuState cpu{};           // registers at the caller's return point (wram null)
  std::vector<uint8_t> wram;
  std::vector<BusWrite> writes;
  std::vector<BusWrite> wram_writes;  // the writes into work RAM, one byte each
  std::vector<BlockVisit> blocks;
  uint64_t cycles = 0;      // CPU cycles the run charged

  // Work RAM after the run, addressed as GameWram addresses it.
  uint8_t r8(uint32_t addr) const { return wram.empty() ? 0 : wram[GameWram::offset(addr)]; }
  uint16_t r16(uint32_t addr) const { return static_cast<uint16_t>(r8(addr) | r8(addr + 1) << 8); }
  uint32_t r24(uint32_t addr) const { return r16(addr) | static_cast<uint32_t>(r8(addr + 2)) << 16; }
};

class GameMachine {
 public:
  explicit GameMachine(const RecompImage& image = game_recomp_image);
  ~GameMachine();
  GameMachine(const GameMachine&) = delete;
  GameMachine& operator=(const GameMachine&) = delete;

  // Bytes (tables, code without a source) placed in the image by pc24.
  void plant(uint32_t pc24, std::initializer_list<uint8_t> bytes);
  void plant(uint32_t pc24, const std::vector<uint8_t>& bytes);
  void plant_word(uint32_t pc24, uint16_t value);
  // The image's value of a label of the sources (fails the test when none).
  uint32_t symbol(const std::string& name) const;

  // The recompiled body of the call's entry and widths.
  GameRun run_body(const GameCall& call);
  // The same bytes on the interpreter, from the same state.
  GameRun run_interpreter(const GameCall& call);
  // The body until the n-th block head (1 = the entry) yields at the slice
  // deadline, then the interpreter from the yield's resume address.
  GameRun run_body_yield_at(const GameCall& call, int n);
  // The body as if a scheduled slice had bounced into it, its deadline far
  // away: only the routines that yield at entry while the scheduler runs
  // yield (then the interpreter finishes).
  GameRun run_body_in_slice(const GameCall& call);
  // The body with a slice deadline that many master cycles after the start,
  // for routines that do not end on the input given: a yield at the deadline
  // ends the run there (ok false, yielded, resume_pc, the registers and work
  // RAM as the yield left them), without the interpreter.
  GameRun run_body_bounded(const GameCall& call, uint64_t master_cycles);

  // The blocks a body visits: pc24 and static cycles (the body's own and
  // those of the bodies it calls).
  std::vector<BlockVisit> block_trace(const GameCall& call);

  // Interpreter against body; and, for every block head the body visits, a
  // yield there finished by the interpreter against the interpreter alone.
  ::testing::AssertionResult differential(const GameCall& call);
  ::testing::AssertionResult yield_at_every_block(const GameCall& call);

  // Interpreted game code calls the routine: a JSL to call.pc24 and an RTL,
  // planted at call.call_site, run by the interpreter bridge, which bounces
  // into the body when the routine has one for the call's widths. The run
  // ends at that RTL; S and PB are then given back as the JSL's return
  // leaves them, so the outcome compares with run_body's.
  GameRun run_bounced(const GameCall& call);
  // The body alone, for at most master_cycles of the master clock: when the
  // body is still running at that time it yields at a block head and the run
  // stops there (ok false, yielded, resume_pc; registers and work RAM as at
  // the yield). For routines that never end on some inputs.
  GameRun run_body_for(const GameCall& call, uint64_t master_cycles);

  // How two runs differ ("" when they agree), with the accepted write order
  // of 16-bit read-modify-writes.
  static std::string compare(const GameRun& expected, const GameRun& got);

  // Called in every run once the machine is reset and the call's registers
  // and work RAM are in place, before the first instruction (a test sets up
  // the APU there, say).
  std::function<void()> after_prepare;

 private:
  void load_image();
  void prepare(const GameCall& call);
  GameRun run_slice(const GameCall& call, uint64_t deadline, int n);
  void finish(GameRun& run);
  void interpret(const GameCall& call, GameRun& run, uint32_t pc24);

  const RecompImage& image_;
  bool stop_at_yield_ = false;
  CartImage cart_;
  std::vector<uint8_t> rom_;
  bool loaded_ = false;
  std::vector<uint8_t> set_aside_;  // per body of the image: its code differs from the image
};

// Puts the process back as a fresh one starts (runtime_reset_process_state)
// with the harness's own observers off, between cases and between runs of
// one case; a machine that stays keeps its cartridge published to the bus.
void game_harness_clear_process_state();
