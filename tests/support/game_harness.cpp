// The game-routine harness: synthetic image of the assembled sources,
// prepared work RAM, JSL-made calls, body and interpreter runs and their
// comparison.
#include "support/game_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/bus.h"
#include "core/cart.h"
#include "core/io.h"
#include "kit/name_stack.h"
#include "kit/routine.h"
#include "kit/routine_table.h"
#include "runtime/scheduler.h"
#include "core/snes.h"
#include "kit/watchdog.h"
#include "kit/yield_gate.h"
#include "runtime/runtime.h"
#include "seams/test_seams.h"
#include "game/routines.h"
#include "interp/bridge.h"
#include "interp/bridge_internal.h"
#include "cpu65816/interp_cpu.h"
#include "interp/yield.h"

namespace {

// The work RAM the harness's machine runs on.
alignas(64) uint8_t harness_wram[0x20000];

// Master clock at the start of every run: a deadline of 0 means "none", so
// the clock of the first block head must not be 0.
constexpr uint64_t start_clock = 1000;
// Interpreter steps before a run counts as runaway.
constexpr int step_limit = 20000000;

// The run being recorded.
GameRun* recording = nullptr;
// The call whose tick_pcs raise its tick_cell during the run (null: none).
const GameCall* ticking = nullptr;

// Raises the 16-bit little-endian tick_cell in work RAM when pc24 is one of the ticking call's
// tick_pcs, carrying into the high byte ($00FF becomes $0100). A visit gives one increment even if
// the address is listed twice. Body runs call this at each block head and the interpreter at each
// instruction, so both see the cell advance at the same addresses.
void tick_if_at(uint32_t pc24) {
  if (ticking == nullptr) return;
  for (const uint32_t at : ticking->tick_pcs)
    if (at == pc24) {
      uint8_t* lo = &harness_wram[GameWram::offset(ticking->tick_cell)];
      uint8_t* hi = &harness_wram[GameWram::offset(ticking->tick_cell + 1)];
      if (++*lo == 0) ++*hi;
      return;
    }
}

bool in_work_ram(uint8_t bank, uint16_t addr) {
  // Covers banks $7E and $7F, plus the low 8 KiB ($0000-$1FFF) of banks with bit 6 clear ($00-$3F,
  // $80-$BF). So $80:1FFF counts, but $40:0000 does not.
  return (bank & 0xFE) == 0x7E || ((bank & 0x40) == 0 && addr < 0x2000);
}

void record_write(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  if (recording == nullptr) return;
  // A 16-bit write becomes two BusWrite entries, with byte i taking bits 8i and up. The address
  // wraps within the bank, so a word at $00:FFFF records $00:FFFF and $00:0000. Work-RAM bytes go
  // to wram_writes and the rest to writes, which compare() checks in order.
  for (int i = 0; i < width; ++i) {
    const uint16_t a = static_cast<uint16_t>(addr + i);
    if (in_work_ram(bank, a)) {
      recording->wram_writes.push_back(BusWrite{static_cast<uint32_t>(bank) << 16 | a,
                                                static_cast<uint8_t>(value >> (8 * i))});
      continue;
    }
    recording->writes.push_back(BusWrite{static_cast<uint32_t>(bank) << 16 | a,
                                         static_cast<uint8_t>(value >> (8 * i))});
  }
}

void record_block(CpuState* c, uint32_t pc24, uint32_t cycles) {
  if (recording == nullptr) return;
  // The tick comes first, so the head's increment happens before the visit is logged. The logged
  // master clock is what run_body_yield_at later uses as the deadline for yielding at this head.
  tick_if_at(pc24);
  recording->blocks.push_back(BlockVisit{current_routine_name != nullptr ? current_routine_name : "",
                                         pc24, cycles, c->master_clock});
}

// Coverage files of interpreter runs go to a directory of this process.
void coverage_files_in_temp() {
  // The directory is a function-level static, so it lives until the process ends and every
  // interpreter run writes its coverage manifest there. The environment is set only on the first
  // call.
  static ScopedTempDir dir;
  static bool set = false;
  if (set) return;
  set = true;
  setenv("QUORIX_TIER2_MANIFEST", dir.file("coverage.json").c_str(), 1);
  unsetenv("QUORIX_TIER2_JOURNAL");
}

// The slice test of the runs that yield at a chosen block head.
bool no_main_slice() { return false; }

uint8_t harness_read8(void* user, uint32_t a24) {
  // Unpacks a 24-bit address into the bank and 16-bit offset the bus takes, with the user pointer
  // carrying the CpuState.
  return bus_read8(static_cast<CpuState*>(user), static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24));
}

void harness_write8(void* user, uint32_t a24, uint8_t v) {
  bus_write8(static_cast<CpuState*>(user), static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24), v);
}

// Same order as the ef and gf arrays in compare().
const char* flag_names[] = {"N", "V", "M", "Xf", "Df", "I", "Z", "C", "E"};

std::string hex(uint32_t v, int digits) {
  char buf[16];
  // Produces a dollar sign and upper-case hex zero-padded to digits: hex(0x7E0010, 6) gives
  // "$7E0010".
  std::snprintf(buf, sizeof buf, "$%0*X", digits, static_cast<unsigned>(v));
  return buf;
}

}  // namespace

// ---- prepared work RAM ----

uint32_t GameWram::offset(uint32_t addr) {
  const uint32_t bank = addr >> 16;
  // $7E:0000-$FFFF maps to 0-$FFFF and $7F:xxxx to $10000 and up. The low-RAM mirror, such as
  // $80:1234, maps to the same offset as $7E:1234.
  if (bank == 0x7E || bank == 0x7F) return addr - 0x7E0000;
  if (((bank & 0x40) == 0) && (addr & 0xFFFF) < 0x2000) return addr & 0xFFFF;
  // The failure is recorded and offset 0 returned, so the access lands on the first byte rather
  // than outside the array.
  ADD_FAILURE() << "not a work-RAM address: " << hex(addr, 6);
  return 0;
}

void GameWram::w16(uint32_t addr, uint16_t v) {
  // addr + 1 is a 24-bit add, so a word at $7E:FFFF continues into $7F:0000, while one at $00:1FFF
  // reaches $00:2000 and fails.
  w8(addr, static_cast<uint8_t>(v));
  w8(addr + 1, static_cast<uint8_t>(v >> 8));
}

void GameWram::w24(uint32_t addr, uint32_t v) {
  w16(addr, static_cast<uint16_t>(v));
  w8(addr + 2, static_cast<uint8_t>(v >> 16));
}

void GameWram::fill(uint32_t addr, uint32_t count, uint8_t v) {
  for (uint32_t i = 0; i < count; ++i) w8(addr + i, v);
}

uint16_t GameWram::r16(uint32_t addr) const { return static_cast<uint16_t>(r8(addr) | r8(addr + 1) << 8); }

uint32_t GameWram::r24(uint32_t addr) const { return r16(addr) | static_cast<uint32_t>(r8(addr + 2)) << 16; }

GameCall game_call(uint32_t pc24, uint8_t m, uint8_t xf) {
  // Every field not set here keeps its GameCall default.
  GameCall call;
  call.pc24 = pc24;
  call.m = m;
  call.xf = xf;
  return call;
}

// ---- process state ----

void game_harness_clear_process_state() {
  runtime_reset_process_state();
  // The observer and the ticking pointer are dropped so no later run calls into a finished run or
  // a GameCall that has gone out of scope.
  game_block_observer = nullptr;
  ticking = nullptr;
  // The machine stays: a cartridge it has loaded stays published to the bus.
  if (snes != nullptr && snes->cart != nullptr && snes->cart->rom != nullptr) bus_publish_cart(snes->cart);
}

// ---- the machine ----

GameMachine::GameMachine(const RecompImage& image) : image_(image) {
  // Coverage output is redirected before any interpreter run can start.
  coverage_files_in_temp();
  runtime_link_layers();  // the kit reaches the interpreter floor, as after the runtime start
  game_harness_clear_process_state();
  cart_ = cart_image_make(CartMap::hirom, 524288, 0x00);
  // Every assembled segment is copied to its CPU address, and a segment outside ROM throws from
  // cart_image_put.
  for (uint32_t i = 0; i < image_.segment_count; ++i) {
    const RecompSegment& seg = image_.segments[i];
    cart_image_put(cart_, seg.pc24, std::vector<uint8_t>(seg.bytes, seg.bytes + seg.size));
  }
  snes = snes_create(harness_wram);
  // On failure snes stays null and the machine cannot run.
  if (snes == nullptr) {
    ADD_FAILURE() << "cannot create the machine";
    return;
  }
  // The cartridge reads its clock from the block start clock of the global cpu, which prepare()
  // sets to start_clock.
  cart_set_clock_source(snes->cart, &cpu.block_start_clock);
}

GameMachine::~GameMachine() {
  recording = nullptr;
  // Recording is cleared first so nothing writes into a run during teardown.
  if (snes != nullptr) snes_destroy(snes);
  snes = nullptr;
  game_harness_clear_process_state();
  cpu_power_on(&cpu, nullptr);
}

void GameMachine::plant(uint32_t pc24, std::initializer_list<uint8_t> bytes) {
  cart_image_put(cart_, pc24, bytes);
  // The change reaches the machine only at the next load, which prepare() triggers because loaded_
  // is now false.
  loaded_ = false;
}

void GameMachine::plant(uint32_t pc24, const std::vector<uint8_t>& bytes) {
  cart_image_put(cart_, pc24, bytes);
  loaded_ = false;
}

void GameMachine::plant_word(uint32_t pc24, uint16_t value) {
  cart_image_put_word(cart_, pc24, value);
  loaded_ = false;
}

uint32_t GameMachine::symbol(const std::string& name) const {
  // A linear search where the first symbol of that name wins. A missing name is recorded as a
  // failure and yields 0.
  for (uint32_t i = 0; i < image_.symbol_count; ++i)
    if (name == image_.symbols[i].name) return image_.symbols[i].value;
  ADD_FAILURE() << "no label " << name << " in the assembled sources";
  return 0;
}

void GameMachine::load_image() {
  rom_ = cart_image_rom(cart_);
  // On a failed load loaded_ stays false, so the next prepare() tries again.
  if (!cart_load(snes->cart, cart_type_hirom, rom_.data(), static_cast<uint32_t>(rom_.size()), 0)) {
    ADD_FAILURE() << "the synthetic image does not load";
    return;
  }
  bus_publish_cart(snes->cart);
  loaded_ = true;
  // The start-up check: bodies whose code a test replaced are set aside.
  routine_restore_bodies(image_.sources, image_.source_count);
  routine_check_image(image_.sources, image_.source_count);
  // set_aside_ marks each source whose entry or table slot is null after the check, so prepare()
  // can set it aside again after every restore.
  set_aside_.assign(image_.source_count, 0);
  for (uint32_t i = 0; i < image_.source_count; ++i) {
    const RoutineSource& s = image_.sources[i];
    set_aside_[i] = (s.entry_slot != nullptr && *s.entry_slot == nullptr) ||
                    (s.table_slot != nullptr && *s.table_slot == nullptr);
  }
}

void GameMachine::prepare(const GameCall& call) {
  // The order matters here. Clearing resets ticking, so it comes first. The image is loaded before
  // bodies are restored. restore_bodies runs before the set-aside slots are nulled again, because
  // a restore would bring them back.
  game_harness_clear_process_state();
  ticking = &call;
  if (image_.table != routine_table) routine_table_override(image_.table, image_.table_count);
  if (!loaded_) load_image();
  routine_restore_bodies(image_.sources, image_.source_count);
  for (uint32_t i = 0; i < image_.source_count; ++i) {
    if (!set_aside_[i]) continue;
    const RoutineSource& s = image_.sources[i];
    if (s.entry_slot != nullptr) *s.entry_slot = nullptr;
    if (s.table_slot != nullptr) *s.table_slot = nullptr;
  }
  // The reset comes before the work-RAM copy so the run sees the call's prepared bytes.
  // call.machine then adjusts the machine after both.
  snes_reset(snes, true);
  std::memcpy(harness_wram, call.wram.bytes().data(), sizeof harness_wram);
  if (call.machine) call.machine(snes);
  io_state.guest_clock_mode = 1;
  cpu_power_on(&cpu, harness_wram);
  cpu.E = 0;
  cpu.M = call.m;
  cpu.Xf = call.xf;
  cpu.A = call.a;
  // With 8-bit index registers only the low bytes of the given X and Y are kept: x = $1234 with xf
  // = 1 gives $34.
  cpu.X = call.xf ? call.x & 0xFF : call.x;
  cpu.Y = call.xf ? call.y & 0xFF : call.y;
  cpu.D = call.d;
  cpu.DB = call.db;
  cpu.S = call.s;
  cpu.C = call.carry;
  cpu.Z = call.zero;
  cpu.N = call.negative;
  cpu.V = call.overflow;
  cpu.I = call.irq_disable;
  cpu.Df = call.decimal;
  // The flag fields are packed into P after all of them are set, so the P pushed for an interrupt
  // below reflects the call's flags.
  cpu_pack_p(&cpu);
  // Both clocks start at start_clock rather than 0, because a deadline of 0 means none.
  cpu.master_clock = start_clock;
  cpu.block_start_clock = start_clock;
  snes->catch_up_mark = cpu.master_clock;
  if (call.interrupt) {
    // An interrupt frame: PB, the return address itself, then P.
    const uint32_t back = call.call_site + 4;
    bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(call.call_site >> 16));
    bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(back >> 8));
    bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(back));
    bus_write8(&cpu, 0, cpu.S--, call.stacked_p >= 0 ? static_cast<uint8_t>(call.stacked_p) : cpu.P);
    cpu.host_return_valid = 0;
  } else {
    // The call's return address: for a JSL the bank, then the high and low
    // byte of the call's last byte; for a JSR the high and low byte.
    const uint32_t last = call.call_site + call.return_size;
    if (call.return_size == 3) bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(call.call_site >> 16));
    bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(last >> 8));
    bus_write8(&cpu, 0, cpu.S--, static_cast<uint8_t>(last));
    cpu.host_return_valid = call.return_size;
  }
  // Only PB is set, since each run enters at call.pc24 itself.
  cpu.PB = static_cast<uint8_t>(call.pc24 >> 16);
  if (after_prepare) after_prepare();
}

void GameMachine::finish(GameRun& run) {
  run.ok = true;
  run.cpu = cpu;
  // The copy's work-RAM pointer is cleared so the run keeps no pointer into harness_wram; the full
  // 128 KiB is copied instead.
  run.cpu.wram = nullptr;
  run.cycles = cpu.cycles;
  run.wram.assign(harness_wram, harness_wram + sizeof harness_wram);
}

void GameMachine::interpret(const GameCall& call, GameRun& run, uint32_t pc24) {
  // Runs the interpreter from pc24 with the CpuState's registers until the
  // routine returns to the caller's return point with S back.
  const uint32_t after_call = call.interrupt ? 4u : call.return_size + 1u;
  // The return point matches the frame prepare() wrote: call_site + 4 after an interrupt, or
  // call_site + return_size + 1 after a call. It stays in the call site's bank, with the offset
  // wrapping at 16 bits.
  const uint32_t return_pc = (call.call_site & 0xFF0000) | ((call.call_site + after_call) & 0xFFFF);
  InterpCpu ic{};
  ic.user = &cpu;
  ic.read8 = harness_read8;
  ic.write8 = harness_write8;
  ic.A = cpu.A;
  ic.X = cpu.X;
  ic.Y = cpu.Y;
  ic.SP = cpu.S;
  ic.D = cpu.D;
  ic.PB = static_cast<uint8_t>(pc24 >> 16);
  ic.PC = static_cast<uint16_t>(pc24);
  ic.DB = cpu.DB;
  ic.C = cpu.C ? 1 : 0;
  ic.Z = cpu.Z ? 1 : 0;
  ic.V = cpu.V ? 1 : 0;
  ic.N = cpu.N ? 1 : 0;
  ic.I = cpu.I ? 1 : 0;
  ic.Df = cpu.Df ? 1 : 0;
  ic.Xf = cpu.Xf ? 1 : 0;
  ic.M = cpu.M ? 1 : 0;
  ic.E = 0;
  ic.brk_noop = 1;
  // A body that yielded at a block head has counted its arrival there.
  bool arrived = !run.blocks.empty() && run.blocks.back().pc24 == pc24;
  for (int steps = 0;; ++steps) {
    const uint32_t pc = static_cast<uint32_t>(ic.PB) << 16 | ic.PC;
    // The stop needs both the return point and S back at call.s, so a nested pass through the same
    // address with a deeper stack keeps running.
    if (pc == return_pc && ic.SP == call.s) break;
    if (!arrived) tick_if_at(pc);
    arrived = false;
    if (steps >= step_limit) {
      run.failure = "the interpreter did not return within the step limit (at " + hex(pc, 6) + ")";
      return;
    }
    // A CPU halted by WAI or STP would never reach the return point, so the run ends with a
    // failure instead.
    if (ic.stopped || ic.waiting) {
      run.failure = "the interpreter stopped at a WAI or STP (" + hex(pc, 6) + ")";
      return;
    }
    // Each step's cycle count is added to cpu.cycles, which finish() reports.
    cpu.cycles += interp_cpu_step(&ic);
  }
  // The interpreter's registers go back into cpu before the snapshot.
  cpu_load_from_interp(&ic, &cpu);
  finish(run);
}

GameRun GameMachine::run_interpreter(const GameCall& call) {
  GameRun run;
  prepare(call);
  // The write tap is installed after prepare(), so the stack frame prepare() pushed is not
  // recorded. No block observer is set, so an interpreter run records no blocks.
  recording = &run;
  bus_state.bus_write_tap = record_write;
  interpret(call, run, call.pc24);
  recording = nullptr;
  bus_state.bus_write_tap = nullptr;
  game_harness_clear_process_state();
  return run;
}

GameRun GameMachine::run_body_yield_at(const GameCall& call, int n) {
  // An n of 0 or less is a plain body run with no deadline.
  if (n <= 0) return run_slice(call, 0, 0);
  const std::vector<BlockVisit> heads = block_trace(call);
  if (n > static_cast<int>(heads.size())) {
    GameRun run;
    run.failure = "the body visits only " + std::to_string(heads.size()) + " block heads";
    return run;
  }
  // A first run traces the heads. The rerun's deadline is the master clock logged at head n, so n
  // = 3 uses heads[2].clock and the body yields on reaching that head.
  return run_slice(call, heads[static_cast<size_t>(n - 1)].clock, n);
}

// A deadline of all ones puts the body in a bounced slice that its clock never reaches.
GameRun GameMachine::run_body_in_slice(const GameCall& call) { return run_slice(call, ~0ull, -1); }

GameRun GameMachine::run_body_bounded(const GameCall& call, uint64_t master_cycles) {
  // stop_at_yield_ makes run_slice return at the yield instead of interpreting the rest, and it is
  // cleared again after the run.
  stop_at_yield_ = true;
  GameRun run = run_slice(call, start_clock + master_cycles, -1);
  stop_at_yield_ = false;
  return run;
}

GameRun GameMachine::run_slice(const GameCall& call, uint64_t deadline, int n) {
  GameRun run;
  prepare(call);
  RoutineFn fn = nullptr;
  for (uint32_t i = 0; i < image_.table_count; ++i)
    if (image_.table[i].pc24 == call.pc24) fn = image_.table[i].variant[(call.m & 1) * 2 + (call.xf & 1)];
  // A direct entry needs a body for these widths in the image's table, while the other entries ask
  // the routine lookup instead.
  const bool found = call.entry == GameEntry::direct ? fn != nullptr : routine_has_body(&cpu, call.pc24);
  if (!found) {
    run.failure = "no body at " + hex(call.pc24, 6) + " for M" + std::to_string(call.m) + "X" +
                  std::to_string(call.xf);
    return run;
  }
  // A deadline of 0 skips this set-up, and the body runs with no slice.
  if (deadline != 0) {
    // As if a scheduled run had bounced into the routine: the slice
    // deadline makes the block head at that clock yield.
    scheduler_depth = 1;
    bridge_state.bridge_depth = 1;
    bounce_depth = 1;
    bridge_state.bounce_mark = 0;
    bridge_state.lle_active = true;
    bridge_state.bridge_entry_s = call.s;
    lle_set_deadline(deadline);
  }
  // A yield at a chosen block head: the slice test at the entry of the
  // routines that yield there is left off, so that every head the body
  // visits on its own is reachable.
  if (n > 0) routine_interp.scheduler_active = no_main_slice;
  recording = &run;
  bus_state.bus_write_tap = record_write;
  game_block_observer = record_block;
  switch (call.entry) {
    case GameEntry::direct:
      run.result = fn(&cpu);
      break;
    case GameEntry::dispatch:
      run.result = dispatch_from_interpreter(&cpu, call.pc24, cpu.host_return_valid);
      break;
    case GameEntry::bounce:
      run.result = bounce_dispatch(&cpu, call.pc24, cpu.S, call.call_site);
      break;
  }
  game_block_observer = nullptr;
  cpu.PB = static_cast<uint8_t>(call.call_site >> 16);  // the JSL puts PB back
  if (bridge_state.yield_pending) {
    run.yielded = true;
    run.resume_pc = bridge_state.yield_resume_pc;
    run.yield_cpu = cpu;
    run.yield_cpu.wram = nullptr;
    // The yield snapshot keeps the registers, the number of writes so far and the work RAM at the
    // moment of the yield.
    run.yield_writes = run.writes.size();
    run.yield_wram.assign(harness_wram, harness_wram + sizeof harness_wram);
    // The bridge is reset and the deadline cleared before the rest runs on the interpreter from
    // resume_pc. The yielded run then ends where a reference run would, so compare() can check it.
    interp_bridge_reset();
    lle_set_deadline(0);
    if (stop_at_yield_) {
      run.cpu = cpu;
      run.cpu.wram = nullptr;
      run.cycles = cpu.cycles;
      run.wram.assign(harness_wram, harness_wram + sizeof harness_wram);
      // The failure text leaves ok false, so compare() reports the run as failed.
      run.failure = "stopped at the bound";
    } else {
      interpret(call, run, run.resume_pc);
    }
  } else if (run.result != 0) {
    // A non-zero result with no pending yield is treated as a failure, not a finished run.
    run.failure = "the body returned " + std::to_string(run.result) + " without a yield";
  } else if (n > 0) {
    run.failure = "the body did not yield at block head " + std::to_string(n);
  } else {
    finish(run);
  }
  recording = nullptr;
  bus_state.bus_write_tap = nullptr;
  game_harness_clear_process_state();
  return run;
}

// Deadline 0 and n 0 mean no slice and no chosen yield.
GameRun GameMachine::run_body(const GameCall& call) { return run_slice(call, 0, 0); }

// The trace is a full body run's recorded block heads, each with the master clock at which it was
// reached.
std::vector<BlockVisit> GameMachine::block_trace(const GameCall& call) { return run_body(call).blocks; }

std::string GameMachine::compare(const GameRun& expected, const GameRun& got) {
  // A failed run stops the comparison. Otherwise register, flag, work-RAM and write differences
  // are appended as "name expected/got".
  if (!expected.ok) return "the reference run failed: " + expected.failure;
  if (!got.ok) return got.failure;
  std::string diff;
  const CpuState& e = expected.cpu;
  const CpuState& g = got.cpu;
  const struct {
    const char* name;
    uint32_t a, b;
    int digits;
  } regs[] = {{"A", e.A, g.A, 4}, {"X", e.X, g.X, 4}, {"Y", e.Y, g.Y, 4}, {"S", e.S, g.S, 4},
              {"D", e.D, g.D, 4}, {"DB", e.DB, g.DB, 2}, {"PB", e.PB, g.PB, 2}};
  for (const auto& r : regs)
    if (r.a != r.b) diff += std::string(" ") + r.name + " " + hex(r.a, r.digits) + "/" + hex(r.b, r.digits);
  const uint8_t ef[] = {e.N, e.V, e.M, e.Xf, e.Df, e.I, e.Z, e.C, e.E};
  const uint8_t gf[] = {g.N, g.V, g.M, g.Xf, g.Df, g.I, g.Z, g.C, g.E};
  // Flags are compared as booleans, so any non-zero value counts as set.
  for (int i = 0; i < 9; ++i)
    if ((ef[i] != 0) != (gf[i] != 0))
      diff += std::string(" ") + flag_names[i] + " " + std::to_string(ef[i] != 0) + "/" + std::to_string(gf[i] != 0);
  int shown = 0;
  for (size_t i = 0; i < expected.wram.size() && i < got.wram.size(); ++i) {
    if (expected.wram[i] == got.wram[i]) continue;
    // Only the first 8 differing bytes are listed. shown keeps counting, and the total is added
    // when more than 8 differ.
    if (shown++ < 8)
      diff += " wram[" + hex(static_cast<uint32_t>(i), 5) + "] " + hex(expected.wram[i], 2) + "/" + hex(got.wram[i], 2);
  }
  if (shown > 8) diff += " (" + std::to_string(shown) + " work-RAM bytes differ)";
  // Ordered writes outside work RAM; a 16-bit read-modify-write writes high
  // then low on the interpreter and low then high in a body.
  const std::vector<BusWrite>& ew = expected.writes;
  const std::vector<BusWrite>& gw = got.writes;
  size_t i = 0;
  size_t k = 0;
  while (i < ew.size() && k < gw.size()) {
    if (ew[i] == gw[k]) {
      ++i;
      ++k;
      continue;
    }
    // The swap is accepted only for two adjacent writes in the same bank whose second address is
    // one below the first. For example, interpreter $00:2119 then $00:2118 matches body $00:2118
    // then $00:2119, since ($2119 + $FFFF) & $FFFF is $2118.
    if (i + 1 < ew.size() && k + 1 < gw.size() && ew[i] == gw[k + 1] && ew[i + 1] == gw[k] &&
        ((ew[i].a24 + 0xFFFF) & 0xFFFF) == (ew[i + 1].a24 & 0xFFFF) &&
        (ew[i].a24 >> 16) == (ew[i + 1].a24 >> 16)) {
      i += 2;  // the named difference: high byte first against low byte first
      k += 2;
      continue;
    }
    break;
  }
  // Work-RAM writes are left out here because the whole work RAM is compared above. A mismatch
  // names the index of the first differing write, both totals and the differing entries.
  if (i != ew.size() || k != gw.size()) {
    diff += " writes differ at write " + std::to_string(i) + " (interpreter " + std::to_string(ew.size()) +
            " writes, body " + std::to_string(gw.size()) + ")";
    if (i < ew.size()) diff += " expected " + hex(ew[i].a24, 6) + "=" + hex(ew[i].value, 2);
    if (k < gw.size()) diff += " got " + hex(gw[k].a24, 6) + "=" + hex(gw[k].value, 2);
  }
  return diff;
}

::testing::AssertionResult GameMachine::differential(const GameCall& call) {
  // Each run calls prepare(), so both start from the same machine, registers and work RAM.
  const GameRun ref = run_interpreter(call);
  const GameRun body = run_body(call);
  const std::string diff = compare(ref, body);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "interpreter/body at " << hex(call.pc24, 6) << ":" << diff;
}

::testing::AssertionResult GameMachine::yield_at_every_block(const GameCall& call) {
  const GameRun ref = run_interpreter(call);
  // One reference run is checked against heads.size() yielded reruns, and each rerun traces the
  // heads again.
  const std::vector<BlockVisit> heads = block_trace(call);
  if (heads.empty()) return ::testing::AssertionFailure() << "the body visits no block head";
  for (size_t n = 1; n <= heads.size(); ++n) {
    const GameRun run = run_body_yield_at(call, static_cast<int>(n));
    if (!run.yielded)
      return ::testing::AssertionFailure() << "no yield at block head " << n << " (" << hex(heads[n - 1].pc24, 6)
                                           << "): " << run.failure;
    // A yield must resume at the head it was cut at, and the yielded run, finished on the
    // interpreter, must then match the reference.
    if (run.resume_pc != heads[n - 1].pc24)
      return ::testing::AssertionFailure() << "the yield at block head " << n << " resumes at "
                                           << hex(run.resume_pc, 6) << ", not " << hex(heads[n - 1].pc24, 6);
    const std::string diff = compare(ref, run);
    if (!diff.empty())
      return ::testing::AssertionFailure() << "yield at block head " << n << " (" << hex(heads[n - 1].pc24, 6)
                                           << "), interpreter alone/yielded run:" << diff;
  }
  return ::testing::AssertionSuccess();
}

// ---- interpreted callers and bounded runs ----

GameRun GameMachine::run_bounced(const GameCall& call) {
  GameRun run;
  const uint32_t site = call.call_site;
  // Planting clears loaded_, so prepare() below reloads the image with this caller in it.
  plant(site, {0x22, static_cast<uint8_t>(call.pc24), static_cast<uint8_t>(call.pc24 >> 8),
               static_cast<uint8_t>(call.pc24 >> 16),  // JSL pc24
               0x6B});                                  // RTL
  prepare(call);
  // The interpreted JSL pushes the return address that prepare() wrote.
  cpu.S = call.s;
  cpu.PB = static_cast<uint8_t>(site >> 16);
  cpu.host_return_valid = 0;
  recording = &run;
  bus_state.bus_write_tap = record_write;
  game_block_observer = record_block;
  uint32_t return_pc = 0;
  // The run starts at the planted JSL. The routine's RTL brings S back to call.s, and the planted
  // RTL then pops three more bytes, which the S = call.s + 3 check below requires.
  const int r = bridge_start_run(&cpu, site, cpu.S, nullptr, &return_pc, bridge_mode_interrupt, false);
  game_block_observer = nullptr;
  if (r != 1)
    run.failure = "the interpreter run from " + hex(site, 6) + " ended with " + std::to_string(r);
  else if (cpu.S != static_cast<uint16_t>(call.s + 3))
    run.failure = "the caller's RTL left S = " + hex(cpu.S, 4);
  else {
    // S and PB are put back to the values a direct call leaves, so the result compares with the
    // other run kinds.
    cpu.S = call.s;
    cpu.PB = static_cast<uint8_t>(site >> 16);
    finish(run);
  }
  recording = nullptr;
  bus_state.bus_write_tap = nullptr;
  game_harness_clear_process_state();
  return run;
}

GameRun GameMachine::run_body_for(const GameCall& call, uint64_t master_cycles) {
  GameRun run;
  prepare(call);
  RoutineFn fn = nullptr;
  for (uint32_t i = 0; i < image_.table_count; ++i)
    if (image_.table[i].pc24 == call.pc24) fn = image_.table[i].variant[(call.m & 1) * 2 + (call.xf & 1)];
  if (fn == nullptr) {
    run.failure = "no body at " + hex(call.pc24, 6);
    return run;
  }
  // As if a scheduled run had bounced into the routine, with the slice
  // deadline master_cycles ahead.
  scheduler_depth = 1;
  bridge_state.bridge_depth = 1;
  bounce_depth = 1;
  bridge_state.bounce_mark = 0;
  bridge_state.lle_active = true;
  bridge_state.bridge_entry_s = call.s;
  // The deadline counts from the master clock prepare() set, start_clock, so master_cycles is the
  // budget for the body alone.
  lle_set_deadline(cpu.master_clock + master_cycles);
  recording = &run;
  bus_state.bus_write_tap = record_write;
  game_block_observer = record_block;
  run.result = fn(&cpu);
  game_block_observer = nullptr;
  cpu.PB = static_cast<uint8_t>(call.call_site >> 16);
  // A yield here means the body had not finished by the deadline. Its state at the yield is kept,
  // and the rest is not run.
  if (bridge_state.yield_pending) {
    run.yielded = true;
    run.resume_pc = bridge_state.yield_resume_pc;
    run.failure = "still running at the deadline (at " + hex(bridge_state.yield_resume_pc, 6) + ")";
    run.cpu = cpu;
    run.cpu.wram = nullptr;
    run.cycles = cpu.cycles;
    run.wram.assign(harness_wram, harness_wram + sizeof harness_wram);
  } else if (run.result != 0) {
    run.failure = "the body returned " + std::to_string(run.result) + " without a yield";
  } else {
    finish(run);
  }
  recording = nullptr;
  bus_state.bus_write_tap = nullptr;
  game_harness_clear_process_state();
  return run;
}
