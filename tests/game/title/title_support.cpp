// Helpers of the title-screen tests: service stand-ins, handler calls and
// the frame driver.
#include "title_support.h"

#include <cstdio>

namespace title {

namespace {

// Where the stand-ins' code lies (no source uses bank $C0).
constexpr uint32_t stand_in_area = 0xC0F000;

uint8_t lo(uint32_t v) { return static_cast<uint8_t>(v); }
uint8_t hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }

// The stand-in of service s: logs the call, then what its contract needs.
std::vector<uint8_t> stand_in(Service s) {
  // Each service owns 4 log bytes: count at +0, the caller's P at +1, the sequence number at +2.
  // Its X word sits separately; e.g. svc_play_sound (4) logs at $1E10 and its X at $1E88.
  const uint32_t entry = log_base + 4u * static_cast<uint32_t>(s);
  const uint32_t x_cell = log_x + 2u * static_cast<uint32_t>(s);
  // PHP comes before SEP so the pulled byte is the caller's own P, with its M bit. The 8-bit
  // accumulator makes each INC, LDA and STA touch a single byte. SEP #$20 leaves the index width
  // alone, so STX stores X at the width the caller had.
  std::vector<uint8_t> code = {
      0x08,                                       // PHP
      0xE2, 0x20,                                 // SEP #$20
      0x68,                                       // PLA            P at entry
      0x8D, lo(entry + 1), hi(entry + 1),         // STA entry+1
      0xEE, lo(entry), hi(entry),                 // INC entry      calls
      0xEE, lo(log_sequence), hi(log_sequence),   // INC sequence
      0xAD, lo(log_sequence), hi(log_sequence),   // LDA sequence
      0x8D, lo(entry + 2), hi(entry + 2),         // STA entry+2
      0x8E, lo(x_cell), hi(x_cell),               // STX x_cell     (16-bit)
  };
  // Services not named in this switch only log their calls.
  switch (s) {
    case svc_start_animation:
      // Copies the three bytes at direct page $50 to log_script, so logged_script can read back
      // the 24-bit pointer that was passed.
      for (uint32_t i = 0; i < 3; ++i) {
        code.insert(code.end(), {0xA5, static_cast<uint8_t>(wram::far_ptr_50 + i),  // LDA $50+i
                                 0x8D, lo(log_script + i), hi(log_script + i)});     // STA log+i
      }
      break;
    case svc_delete_object:
      // STZ dp,X with the 8-bit accumulator clears one byte each, so the four stores zero the
      // record's bytes +$00 to +$03, taking X as the record and D as 0.
      code.insert(code.end(), {0x74, 0x00, 0x74, 0x01, 0x74, 0x02, 0x74, 0x03});  // STZ $00-$03,X
      break;
    case svc_play_sound:
      // The stored Y is read back as a word by logged_sound.
      code.insert(code.end(), {0x8C, lo(log_sound), hi(log_sound)});  // STY log_sound (16-bit)
      break;
    default:
      break;
  }
  // REP #$20 restores the 16-bit accumulator that the exit contract promises. RTL returns straight
  // to the routine that JSL'd to the service entry, because the JML there pushed nothing.
  code.insert(code.end(), {0xC2, 0x20, 0x6B});  // REP #$20; RTL
  return code;
}

}  // namespace

// Reads back the cells that stand_in wrote. An image shorter than the $2000 low area, such as a
// failed run's, yields a zeroed log.
ServiceLog service_log(const std::vector<uint8_t>& wram, Service s) {
  const uint32_t entry = log_base + 4u * static_cast<uint32_t>(s);
  const uint32_t x_cell = log_x + 2u * static_cast<uint32_t>(s);
  ServiceLog l{};
  if (wram.size() < 0x2000) return l;
  l.count = wram[entry];
  // Bit $20 of the saved P is the M flag, so it is set when the caller had an 8-bit accumulator.
  l.m8 = (wram[entry + 1] & 0x20) != 0;
  l.sequence = wram[entry + 2];
  l.x = static_cast<uint16_t>(wram[x_cell] | wram[x_cell + 1] << 8);
  return l;
}

uint32_t logged_script(const GameRun& run) { return run.r24(log_script); }
uint16_t logged_sound(const GameRun& run) { return run.r16(log_sound); }

void plant_services(GameMachine& gm) {
  // The entries lie close together (play_sound and fade_out_music 22 bytes
  // apart): each holds a JML to its stand-in, out of the way in bank $C0.
  for (int s = 0; s < svc_count; ++s) {
    const uint32_t at = stand_in_area + 0x40u * static_cast<uint32_t>(s);
    // The entry itself only holds a 4-byte JML (opcode $5C plus a 24-bit address), which keeps
    // closely spaced entries from overrunning each other.
    gm.plant(service_pc[s], {0x5C, lo(at), hi(at), static_cast<uint8_t>(at >> 16)});
    gm.plant(at, stand_in(static_cast<Service>(s)));
  }
}

GameCall handler_call(uint32_t pc24, const GameWram& wram, uint16_t record) {
  // X carries the record and Y is given a fixed value. The caller's work RAM is copied into the
  // call.
  GameCall call = game_call(pc24, 0, 0);
  call.x = record;
  call.y = 0x5A5A;
  call.wram = wram;
  return call;
}

GameCall handler_call(const GameWram& wram, uint16_t record) {
  // Takes the handler address from the record's obj_handler field, read as a 24-bit value.
  return handler_call(wram.r24(record + wram::obj_handler), wram, record);
}

uint32_t handler_of(const std::vector<uint8_t>& wram, uint16_t record) {
  if (wram.size() < 0x2000) return 0;
  // Builds a little-endian 24-bit value from the record's first three bytes. A short image yields
  // 0.
  return static_cast<uint32_t>(wram[record] | wram[record + 1] << 8 | wram[record + 2] << 16);
}

GameWram wram_of(const GameRun& run) {
  GameWram w;
  // An image of the wrong size, for example from a failed run, is not copied and a default
  // GameWram is returned.
  if (run.wram.size() == w.bytes().size()) w.bytes() = run.wram;
  return w;
}

std::vector<FrameRun> ObjectLoop::frame(const std::vector<uint16_t>& records) {
  // The counter is raised before any handler runs, so the first frame is numbered 1 in messages.
  ++frame_;
  std::vector<FrameRun> out;
  out.reserve(records.size());
  for (uint16_t record : records) {
    FrameRun f;
    // The handler is read from wram_ as it stands now, so a record later in the list sees the
    // changes made by the handlers that ran before it in this frame.
    call_.pc24 = handler_of(wram_.bytes(), record);
    call_.x = record;
    call_.wram.bytes() = wram_.bytes();
    const GameCall& call = call_;
    f.handler = call.pc24;
    f.run = gm_.run_body(call);
    // A failure text starting with "no body" (rfind at position 0 tests the prefix) means the
    // trampoline would hand off to the interpreter, so the cartridge code is run instead.
    if (!f.run.ok && f.run.failure.rfind("no body", 0) == 0) {
      f.interpreted = true;
      f.run = gm_.run_interpreter(call);
    } else if (check_bodies) {
      // In differential mode, differences are collected in failures with the frame and handler as
      // a prefix, rather than failing the test at once.
      const std::string diff = GameMachine::compare(gm_.run_interpreter(call), f.run);
      if (!diff.empty()) {
        char where[64];
        std::snprintf(where, sizeof where, "frame %d, handler $%06X:", frame_, static_cast<unsigned>(call.pc24));
        failures += std::string(where) + diff + "\n";
      }
    }
    // A failed run is reported and leaves wram_ as it was. A successful run's image becomes the
    // state for the next record.
    if (!f.run.ok) {
      ADD_FAILURE() << "frame " << frame_ << ", record $" << std::hex << record << ": " << f.run.failure;
    } else if (f.run.wram.size() == wram_.bytes().size()) {
      wram_.bytes() = f.run.wram;
    }
    out.push_back(std::move(f));
  }
  return out;
}

void PrintTo(const PaletteRequest& r, std::ostream* os) {
  char text[48];
  // The 48-byte buffer holds the longest output: four two-digit fields plus an unsigned number of
  // at most three digits.
  std::snprintf(text, sizeof text, "{$%02X, $%02X, $%02X, %u}", r.palette, r.param, r.mark, r.state);
  *os << text;
}

PaletteRequest palette_request(const GameWram& wram, int slot) {
  // Records are palette_step_record_size bytes apart from palette_step_records. The layout test
  // puts 16 of them below $2000, so slots range from 0 to 15.
  const uint32_t r = wram::palette_step_records + wram::palette_step_record_size * static_cast<uint32_t>(slot);
  return PaletteRequest{wram.r8(r + wram::palette_step_palette), wram.r8(r + wram::palette_step_param),
                        wram.r8(r + wram::palette_step_mark), wram.r8(r + wram::palette_step_state)};
}

}  // namespace title
