// Helpers of the sound-driver tests: driver calls, port-write extraction, the
// scripted sound CPU, our own SPC700 sound program and the stand-ins.
#include "sound_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "audio/apu.h"
#include "audio/spc700.h"
#include "core/io.h"
#include "core/snes.h"
#include "game/recomp_image.h"
#include "game/wram.h"
#include "seams/test_seams.h"
#include "support/asm_blob.h"

// ---- calls ----------------------------------------------------------------

GameCall driver_call(uint32_t pc24, uint8_t m, uint8_t xf) {
  // Starts from game_call and overrides only what a JSR from bank $C4 implies: a two-byte return
  // address, the driver's direct page, DB = $C4 and the shared test stack.
  GameCall call = game_call(pc24, m, xf);
  call.call_site = driver_call_site;
  call.return_size = 2;
  call.d = static_cast<uint16_t>(wram::sound_work_page);
  call.db = 0xC4;
  call.s = test_stack;
  return call;
}

// Only the stack is set here; every other register and the call site stay as game_call leaves
// them.
GameCall game_side_call(uint32_t pc24, uint8_t m, uint8_t xf) {
  GameCall call = game_call(pc24, m, xf);
  call.s = test_stack;
  return call;
}

// ---- port writes ------------------------------------------------------------

std::vector<BusWrite> port_writes(const GameRun& run) {
  // Only the bank-$00 addresses $002140-$002143 match, so a port write through another bank's
  // mirror is not collected.
  std::vector<BusWrite> out;
  for (const BusWrite& w : run.writes)
    if (w.a24 >= 0x002140 && w.a24 <= 0x002143) out.push_back(w);
  return out;
}

std::vector<uint8_t> port_values(const GameRun& run, int port) {
  std::vector<uint8_t> out;
  for (const BusWrite& w : port_writes(run))
    if (w.a24 == 0x002140u + static_cast<uint32_t>(port)) out.push_back(w.value);
  return out;
}

std::vector<uint8_t> stand_in_marks(const GameRun& run) {
  std::vector<uint8_t> out;
  for (const BusWrite& w : run.writes)
    if (w.a24 == 0xC00000) out.push_back(w.value);
  return out;
}

// ---- scripted sound CPU -------------------------------------------------------

namespace {

// The APU's read observer takes a plain function, so the script that answers reads is reached
// through this pointer; start() sets it, and only one script answers at a time.
ScriptedSoundCpu* active_script = nullptr;

void script_read(uint16_t addr) {
  if (active_script != nullptr) active_script->on_read(addr);
}

}  // namespace

void ScriptedSoundCpu::install(GameMachine& gm) {
  gm.after_prepare = [this]() { start(); };
}

// Stopping the SPC700 leaves the script as the only thing that changes the output ports.
void ScriptedSoundCpu::start() {
  Apu* apu = snes->apu;
  apu->spc->stopped = 1;
  apu->port_out[0] = port0;
  apu->port_out[1] = port1;
  apu->port_out[2] = static_cast<uint8_t>(ports23);
  apu->port_out[3] = static_cast<uint8_t>(ports23 >> 8);
  if (port_in0 >= 0) apu->port_in[0] = static_cast<uint8_t>(port_in0);
  // Writes already in the queue are treated as seen, so only this run's port-0 writes start an
  // echo; pending_value covers echo_at_start, which echoes whatever input port 0 holds now.
  seen_writes = apu->queue_write;
  pending = echo_at_start;
  pending_value = apu->port_in[0];
  countdown = echo_delay;
  word_reads = 0;
  reads.clear();
  if (fast_rom) io_state.memsel_fast = 1;
  active_script = this;
  apu_port_read_observe(script_read);
}

void ScriptedSoundCpu::on_read(uint16_t addr) {
  Apu* apu = snes->apu;
  // writes_before is the queue count before this read's own catch-up, which reads_after() compares
  // against.
  reads.push_back(Read{addr, apu->queue_write});
  // The writes queued since the last read have all reached the input ports.
  for (; seen_writes != apu->queue_write; ++seen_writes) {
    // The queue index is masked, which relies on kApuPortQueueSize being a power of two; a newer
    // port-0 write replaces the pending value and restarts the countdown, so only the latest value
    // is echoed.
    const PortWrite& w = apu->port_queue[seen_writes & (kApuPortQueueSize - 1)];
    if (w.port != 0) continue;
    pending = true;
    pending_value = w.value;
    countdown = echo_delay;
  }
  // With echo_delay 2, the first two reads of $2140 count down 2 to 1 to 0 and the third puts the
  // echo on port 0, which that same read then sees.
  if (addr == 0x2140 && pending && echo) {
    if (countdown == 0) {
      apu->port_out[0] = pending_value;
      pending = false;
    } else {
      --countdown;
    }
  }
  // word_reads is zero-based, so word_delay 0 puts the word on ports 2-3 at the first read of
  // $2142; it keeps counting, so the word is posted once.
  if (addr == 0x2142 && word_delay >= 0) {
    if (word_reads == word_delay) {
      apu->port_out[2] = static_cast<uint8_t>(word);
      apu->port_out[3] = static_cast<uint8_t>(word >> 8);
    }
    ++word_reads;
  }
}

int ScriptedSoundCpu::reads_of(uint16_t addr) const {
  int n = 0;
  for (const Read& r : reads) n += r.addr == addr ? 1 : 0;
  return n;
}

// A read counts when at least `writes` port bytes had been queued before it.
int ScriptedSoundCpu::reads_after(uint16_t addr, size_t writes) const {
  int n = 0;
  for (const Read& r : reads) n += (r.addr == addr && r.writes_before >= writes) ? 1 : 0;
  return n;
}

// ---- a sound program of our own -------------------------------------------------

namespace {

// A few lines of SPC700 code with labels: rel8 branches and absolute calls
// are filled in when the program is finished.
class SpcCode {
 public:
  // origin is the SPC700 address of the first byte, so labels and absolute calls resolve to APU
  // RAM addresses.
  explicit SpcCode(uint16_t origin) : origin_(origin) {}
  void op(std::initializer_list<uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes); }
  void label(const std::string& name) { labels_[name] = here(); }
  // A conditional or plain branch (opcode, rel8).
  void branch(uint8_t opcode, const std::string& target) {
    op({opcode});
    rel(target);
  }
  // BBS / BBC dp.bit (opcode, dp, rel8).
  void bit_branch(uint8_t opcode, uint8_t dp, const std::string& target) {
    op({opcode, dp});
    rel(target);
  }
  // CALL takes a two-byte absolute address, written little-endian by finish() once the label is
  // known.
  void call(const std::string& target) {
    op({0x3F});
    fixups_.push_back(Fixup{bytes_.size(), target, false});
    op({0, 0});
  }
  std::vector<uint8_t> finish() {
    for (const Fixup& f : fixups_) {
      const auto it = labels_.find(f.target);
      // A missing label or a branch out of rel8 range throws std::logic_error rather than emitting
      // wrong code.
      if (it == labels_.end()) throw std::logic_error("no label " + f.target);
      if (f.relative) {
        // The displacement counts from the byte after the rel8 operand: with origin $0400 and the
        // operand at offset 10, the next instruction is at $040B, and a branch back to $0400
        // stores -11 ($F5).
        const int disp = static_cast<int>(it->second) - static_cast<int>(origin_ + f.at + 1);
        if (disp < -128 || disp > 127) throw std::logic_error("branch out of reach: " + f.target);
        bytes_[f.at] = static_cast<uint8_t>(disp);
      } else {
        bytes_[f.at] = static_cast<uint8_t>(it->second);
        bytes_[f.at + 1] = static_cast<uint8_t>(it->second >> 8);
      }
    }
    return bytes_;
  }

 private:
  struct Fixup {
    size_t at;
    std::string target;
    bool relative;
  };
  uint16_t here() const { return static_cast<uint16_t>(origin_ + bytes_.size()); }
  void rel(const std::string& target) {
    fixups_.push_back(Fixup{bytes_.size(), target, true});
    op({0});
  }
  uint16_t origin_;
  std::vector<uint8_t> bytes_;
  // Defining a label twice keeps the later address.
  std::map<std::string, uint16_t> labels_;
  std::vector<Fixup> fixups_;
};

// SPC700 opcodes used below.
constexpr uint8_t MOV_A_DP = 0xE4, MOV_DP_A = 0xC4, MOV_DP_IMM = 0x8F, MOV_Y_IMM = 0x8D, MOV_IDY_A = 0xD7, CMP_A_DP = 0x64, CMP_A_IMM = 0x68, AND_A_IMM = 0x28,
                  INC_Y = 0xFC, INCW_DP = 0x3A, BNE = 0xD0, BEQ = 0xF0, BRA = 0x2F, BBC6 = 0xD3, RET = 0x6F;
// $F4-$F7 are the SPC700's four I/O port registers; the cells below are the direct-page cells that
// SoundProgram's constants name.
constexpr uint8_t PORT0 = 0xF4, PORT1 = 0xF5, PORT2 = 0xF6, PORT3 = 0xF7;
constexpr uint8_t SEEN0 = 0x00, SEEN1 = 0x01, MODE = 0x02, LOGP = 0x04, DEST = 0x06, WORD = 0x08, ACK = 0x10,
                  READY = 0x12;

}  // namespace

std::vector<uint8_t> SoundProgram::bytes() {
  // Its cells and stack are set up by load(); it starts at the loop.
  SpcCode s(origin);
  s.label("loop");
  // Port 0 is checked first, so when ports 0 and 1 both changed, the port-0 path runs and also
  // takes in the new port-1 value.
  s.op({MOV_A_DP, PORT0, CMP_A_DP, SEEN0});
  s.branch(BNE, "port0");
  s.op({MOV_A_DP, PORT1, CMP_A_DP, SEEN1});
  s.branch(BEQ, "loop");
  // A still holds the new port-1 value here.
  s.op({MOV_DP_A, SEEN1});  // a port-1 message: logged, not answered
  s.call("log");
  s.branch(BRA, "loop");

  // A new port-0 value: logged (which also keeps ports 2-3 as they were
  // when it came: the answer lets the S-CPU write the next word), handled,
  // answered.
  s.label("port0");
  // SEEN1 is refreshed too, so a port-1 value that arrived with this message is not logged again
  // as a message of its own.
  s.op({MOV_DP_A, SEEN0, MOV_A_DP, PORT1, MOV_DP_A, SEEN1});
  s.call("log");
  s.op({MOV_A_DP, MODE, CMP_A_IMM, 0x02});
  s.branch(BEQ, "upload_start");
  s.op({CMP_A_IMM, 0x01});
  s.branch(BEQ, "upload");
  // Messages: $3E asks for an upload.
  s.op({MOV_A_DP, SEEN0, AND_A_IMM, 0x7F, CMP_A_IMM, 0x3E});
  s.branch(BNE, "echo");
  s.op({MOV_DP_IMM, 0x02, MODE});
  s.op({MOV_A_DP, ACK, MOV_DP_A, PORT2, MOV_A_DP, ACK + 1, MOV_DP_A, PORT3});
  s.label("echo");
  s.op({MOV_A_DP, SEEN0, MOV_DP_A, PORT0});
  s.branch(BRA, "loop");

  // No echo here, so port 0 keeps showing the $3E message while the game waits.
  s.label("upload_start");  // the game's zero after the acknowledgement: no answer
  s.op({MOV_DP_IMM, 0x01, MODE});
  s.branch(BRA, "loop");

  s.label("upload");
  // Bit 6 set marks a header: $7E and $40 both set the destination from the word logged with them.
  s.bit_branch(BBC6, SEEN0, "not_header");
  s.op({MOV_A_DP, WORD, MOV_DP_A, DEST, MOV_A_DP, WORD + 1, MOV_DP_A, DEST + 1});
  s.branch(BRA, "echo");
  s.label("not_header");
  // Any of bits 0-5 set ends the upload, as $01 does; $80 and $00 are data.
  s.op({MOV_A_DP, SEEN0, AND_A_IMM, 0x3F});
  s.branch(BNE, "end");
  // The word goes low byte first through [DEST]+Y, and two INCW steps move DEST on by 2.
  s.op({MOV_Y_IMM, 0x00, MOV_A_DP, WORD, MOV_IDY_A, DEST, INC_Y, MOV_A_DP, WORD + 1, MOV_IDY_A, DEST});
  s.op({INCW_DP, DEST, INCW_DP, DEST});
  s.branch(BRA, "echo");
  // The ending value is not echoed; port 0 reads $00 instead.
  s.label("end");  // answered by port 0 := $00 and the ready word
  s.op({MOV_DP_IMM, 0x00, PORT0});
  s.op({MOV_A_DP, READY, MOV_DP_A, PORT2, MOV_A_DP, READY + 1, MOV_DP_A, PORT3});
  s.op({MOV_DP_IMM, 0x00, MODE});
  s.branch(BRA, "loop");

  // log: seen0, seen1 and ports 2-3, which it also keeps in WORD.
  s.label("log");
  // Each entry is four bytes through [LOGP]+Y with Y from 0 to 3, and LOGP then moves on by 4.
  s.op({MOV_A_DP, PORT2, MOV_DP_A, WORD, MOV_A_DP, PORT3, MOV_DP_A, WORD + 1});
  s.op({MOV_Y_IMM, 0x00, MOV_A_DP, SEEN0, MOV_IDY_A, LOGP, INC_Y});
  s.op({MOV_A_DP, SEEN1, MOV_IDY_A, LOGP, INC_Y});
  s.op({MOV_A_DP, WORD, MOV_IDY_A, LOGP, INC_Y});
  s.op({MOV_A_DP, WORD + 1, MOV_IDY_A, LOGP});
  s.op({INCW_DP, LOGP, INCW_DP, LOGP, INCW_DP, LOGP, INCW_DP, LOGP, RET});
  return s.finish();
}

void SoundProgram::load(uint16_t ack_word, uint16_t ready_word, uint8_t mode) {
  Apu* apu = snes->apu;
  const std::vector<uint8_t> code = bytes();
  std::memcpy(apu->ram + origin, code.data(), code.size());
  // The seen cells start from the current input ports, so values already there are not taken as
  // new messages.
  apu->ram[seen0_cell] = apu->port_in[0];
  apu->ram[seen0_cell + 1] = apu->port_in[1];
  apu->ram[mode_cell] = mode;
  // Resetting the pointer restarts the log on every load; older entries stay in RAM, but log()
  // stops at the pointer.
  apu->ram[log_ptr_cell] = program_log & 0xFF;
  apu->ram[log_ptr_cell + 1] = program_log >> 8;
  apu->port_out[0] = 0;
  apu->spc->sp = 0xEF;
  apu->ram[ack_cell] = static_cast<uint8_t>(ack_word);
  apu->ram[ack_cell + 1] = static_cast<uint8_t>(ack_word >> 8);
  apu->ram[ready_cell] = static_cast<uint8_t>(ready_word);
  apu->ram[ready_cell + 1] = static_cast<uint8_t>(ready_word >> 8);
  apu->spc->pc = origin;
  apu->spc->stopped = 0;
}

void SoundProgram::run_on(uint32_t clocks) { apu_run_cycles(snes->apu, clocks); }

std::vector<SoundProgram::Entry> SoundProgram::log() {
  const Apu* apu = snes->apu;
  const uint16_t end = static_cast<uint16_t>(apu->ram[log_ptr_cell] | apu->ram[log_ptr_cell + 1] << 8);
  std::vector<Entry> out;
  // Only whole entries are returned, so a pointer of $1008 gives the entries at $1000 and $1004;
  // the a >= program_log test stops the loop if the 16-bit address wraps.
  for (uint16_t a = program_log; a + 3 < end && a >= program_log; a = static_cast<uint16_t>(a + 4)) {
    Entry e{};
    std::memcpy(e.p, apu->ram + a, 4);
    out.push_back(e);
  }
  return out;
}

// ---- stand-ins ---------------------------------------------------------------

namespace {

// PHP; SEP #$20; LDA #mark; STA $C00000; PLP; RTS
std::vector<uint8_t> near_stand_in(uint8_t mark) {
  return {0x08, 0xE2, 0x20, 0xA9, mark, 0x8F, 0x00, 0x00, 0xC0, 0x28, 0x60};
}

}  // namespace

void plant_driver_stand_ins(GameMachine& gm) {
  gm.plant(0xC482C4, near_stand_in(mark_init_pointers));
  gm.plant(0xC4829C, near_stand_in(mark_load_bank));
  gm.plant(0xC4840E, near_stand_in(mark_boot));
  // PLX; PHP; SEP #$20; LDA #mark; STA $C00000; PLP; JML $C4802A
  gm.plant(0xC480DE, {0xFA, 0x08, 0xE2, 0x20, 0xA9, mark_play_music, 0x8F, 0x00, 0x00, 0xC0, 0x28, 0x5C,
                      0x2A, 0x80, 0xC4});
}

CartImage sound_image_with_main(const char* blob) {
  // A 512 KiB image filled with zeros, with each recompiled segment copied to its own address.
  CartImage image = cart_image_make(CartMap::hirom, 524288, 0x00);
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& seg = game_recomp_image.segments[i];
    cart_image_put(image, seg.pc24, std::vector<uint8_t>(seg.bytes, seg.bytes + seg.size));
  }
  const std::vector<uint8_t> main_program = asm_blob_load(blob);
  // An empty image tells the caller the blob was not assembled; the test checks this through the
  // empty rom.
  if (main_program.empty()) return CartImage{};
  cart_image_put(image, 0xC4F000, main_program);
  // The JML operand is the 24-bit address little-endian, bank last.
  cart_image_put(image, 0x00FF81, {0x5C, 0x00, 0xF0, 0xC4});  // JML $C4F000 (main)
  cart_image_put(image, 0x00FF88, {0x40});                    // RTI (IRQ)
  cart_image_put(image, 0x00FF8C, {0x40});                    // RTI (NMI)
  return image;
}
