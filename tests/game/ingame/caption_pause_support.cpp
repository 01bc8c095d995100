// Stand-ins, planted tables and logs of the caption, scene set-up and pause tests.
#include "caption_pause_support.h"

#include <cstdio>
#include <ostream>

#include "kit/routine_table.h"

namespace caption_pause {

void PrintTo(const DrawnPiece& p, std::ostream* os) {
  char text[48];
  std::snprintf(text, sizeof text, "(x $%04X, y $%04X, frames $%04X)", p.x, p.y, p.frames);
  *os << text;
}

std::vector<uint16_t> sound_requests(const GameRun& run) {
  std::vector<uint16_t> out;
  const uint16_t bytes = run.r16(sound_log);
  for (uint16_t i = 0; i < bytes && i < 0x100; i += 2) out.push_back(run.r16(sound_log + 2 + i));
  return out;
}

std::vector<DrawnPiece> drawn_pieces(const GameRun& run) {
  std::vector<DrawnPiece> out;
  const uint16_t bytes = run.r16(draw_log - 2);
  for (uint16_t i = 0; i + 6 <= bytes && i < 0x200; i += 6)
    out.push_back(DrawnPiece{run.r16(draw_log + i), run.r16(draw_log + i + 2), run.r16(draw_log + i + 4)});
  return out;
}

std::vector<DrawnPiece> caption_pieces(uint16_t x, uint16_t y, uint8_t level) {
  const auto at = [](uint16_t base, int add) { return static_cast<uint16_t>(base + add); };
  return {DrawnPiece{at(x, 0x08), at(y, 0x10), digit_frames(level >> 4)},
          DrawnPiece{at(x, 0x38), at(y, 0x10), frames_of(middle_script)},
          DrawnPiece{at(x, 0x68), at(y, 0x10), digit_frames(level & 0x0F)},
          DrawnPiece{at(x, 0x38), at(y, 0x40), frames_of(lower_script)}};
}

namespace {

// The sound driver's entries: the request logged by a shared tail, then A
// = 0, 16-bit registers, DB = $00, X and Y kept.
constexpr uint32_t sound_log_tail = 0xC3F000;
std::vector<uint8_t> sound_entry(uint8_t command) {
  return {
      0xC2, 0x30,                                 // rep #$30
      0xA9, 0x00, command,                        // lda #command << 8
      0x5C, 0x00, 0xF0, 0xC3,                     // jml sound_log_tail
  };
}
const std::vector<uint8_t> sound_tail = {
    0xDA,                    // phx
    0x48,                    // pha
    0xAF, 0x00, 0xF0, 0x7F,  // lda $7FF000
    0xAA,                    // tax
    0x98,                    // tya
    0x29, 0xFF, 0x00,        // and #$00FF
    0x03, 0x01,              // ora 1,s
    0x9F, 0x02, 0xF0, 0x7F,  // sta $7FF002,x
    0xE8, 0xE8,              // inx, inx
    0x8A,                    // txa
    0x8F, 0x00, 0xF0, 0x7F,  // sta $7FF000
    0x68,                    // pla
    0xFA,                    // plx
    0xF4, 0x00, 0x00,        // pea $0000
    0xAB, 0xAB,              // plb, plb
    0xA9, 0x00, 0x00,        // lda #$0000
    0x6B,                    // rtl
};

// The drawing of a started animation's first frame: the record's position
// and frame pointer logged (16-bit accumulator, DB = $00).
const std::vector<uint8_t> draw_stand_in = {
    0x5A,              // phy
    0xAC, 0xFE, 0x05,  // ldy $05FE
    0xB5, 0x11,        // lda $11,x
    0x99, 0x00, 0x06,  // sta $0600,y
    0xB5, 0x14,        // lda $14,x
    0x99, 0x02, 0x06,  // sta $0602,y
    0xB5, 0x08,        // lda $08,x
    0x99, 0x04, 0x06,  // sta $0604,y
    0x98,              // tya
    0x18,              // clc
    0x69, 0x06, 0x00,  // adc #$0006
    0x8D, 0xFE, 0x05,  // sta $05FE
    0x7A,              // ply
    0x6B,              // rtl
};

// An AnimationScript of one frame: count 1, frame data pointer, duration.
std::vector<uint8_t> one_frame_script(uint32_t data, uint8_t duration) {
  return {0x01, static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(data >> 16),
          duration};
}

}  // namespace

void plant_common(GameMachine& gm) {
  gm.plant(0xC3002C, sound_entry(0x13));
  gm.plant(0xC30042, sound_entry(0x14));
  gm.plant(sound_log_tail, sound_tail);
  gm.plant(0xC625D3, draw_stand_in);
  gm.plant(bare_return_pc, {0x6B});
  for (int d = 0; d < 16; ++d) {
    const uint32_t script = digit_script_base + 8 * static_cast<uint32_t>(d);
    gm.plant_word(digit_scripts + 2 * static_cast<uint32_t>(d), static_cast<uint16_t>(script));
    gm.plant(script, one_frame_script(0xC58000 + 0x10 * static_cast<uint32_t>(d), static_cast<uint8_t>(d + 1)));
  }
  gm.plant(middle_script, one_frame_script(0xC59000, 0x21));
  gm.plant(lower_script, one_frame_script(0xC59100, 0x22));
}

GameCall scene_call(uint32_t pc24) {
  GameCall call = game_call(pc24, 0, 0);
  call.x = scene;
  call.wram.w24(wram::scene_handler_ptr, pc24);
  return call;
}

GameCall call_after(const GameRun& run, uint32_t pc24, uint8_t m, uint8_t xf) {
  GameCall call = game_call(pc24, m, xf);
  call.wram.bytes() = run.wram;
  return call;
}

}  // namespace caption_pause
