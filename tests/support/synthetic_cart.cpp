// The synthetic cartridge: its 65816 program, sound program and entries.
#include "support/synthetic_cart.h"

#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "game/recomp_image.h"

namespace {

// Places instruction bytes at consecutive addresses from an origin and
// resolves backward branches to addresses already placed.
class Emitter {
 public:
  explicit Emitter(uint32_t origin) : origin_(origin) {}
  uint32_t here() const { return origin_ + static_cast<uint32_t>(bytes_.size()); }
  void emit(std::initializer_list<uint8_t> b) { bytes_.insert(bytes_.end(), b); }
  void emit(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  // A two-byte relative branch (65816 Bcc/BRA, SPC700 BNE/BRA) to `target`.
  void branch(uint8_t opcode, uint32_t target) {
    const int64_t d = static_cast<int64_t>(target) - static_cast<int64_t>(here() + 2);
    if (d < -128 || d > 127) throw std::invalid_argument("synthetic_cart: branch out of range");
    emit({opcode, static_cast<uint8_t>(d)});
  }
  // Fills with `fill` up to `address`.
  void pad_to(uint32_t address, uint8_t fill = 0x00) {
    if (address < here()) throw std::invalid_argument("synthetic_cart: code overlaps the next block");
    bytes_.resize(address - origin_, fill);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Checks that the block ends at or before `limit`.
  void fits_below(uint32_t limit) const {
    if (here() > limit) throw std::invalid_argument("synthetic_cart: code does not fit its region");
  }

 private:
  uint32_t origin_;
  std::vector<uint8_t> bytes_;
};

uint8_t lo(uint32_t v) { return static_cast<uint8_t>(v); }
uint8_t hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t bank(uint32_t v) { return static_cast<uint8_t>(v >> 16); }

// 65816 opcodes with a comparison on the result flags.
constexpr uint8_t op_bne = 0xD0;
constexpr uint8_t op_bra = 0x80;
// SPC700.
constexpr uint8_t spc_bra = 0x2F;

// The sound program's block as it is uploaded to APU RAM at $0200: the
// sample directory, one looping BRR block, and the program that sets up the
// S-DSP and keys on voice 0.
std::vector<uint8_t> spc_block() {
  Emitter spc(synthetic_spc_load);
  spc.emit({0x04, 0x02, 0x04, 0x02});  // directory entry 0: start $0204, loop $0204
  spc.emit({0xC3,                      // BRR header: range 12, filter 0, loop, end
            0x77, 0x77, 0x77, 0x77,    // eight samples of +7
            0x88, 0x88, 0x88, 0x88});  // eight samples of -8: a square wave
  spc.pad_to(synthetic_spc_entry);
  // MOV $F2,#reg / MOV $F3,#value for each S-DSP register.
  const uint8_t dsp_writes[][2] = {
      {0x6C, 0x20},  // FLG: not muted, no soft reset, echo writes off
      {0x0C, 0x7F},  // MVOL (L)
      {0x1C, 0x7F},  // MVOL (R)
      {0x2C, 0x00},  // EVOL (L)
      {0x3C, 0x00},  // EVOL (R)
      {0x5D, 0x02},  // DIR: sample directory at $0200
      {0x00, 0x7F},  // voice 0 VOL (L)
      {0x01, 0x7F},  // voice 0 VOL (R)
      {0x02, 0x00},  // voice 0 pitch, low byte
      {0x03, 0x10},  // voice 0 pitch, high byte: $1000, one sample per output sample
      {0x04, 0x00},  // voice 0 source 0
      {0x05, 0x00},  // voice 0 ADSR1: envelope from GAIN
      {0x07, 0x7F},  // voice 0 GAIN: direct, full
      {0x4D, 0x00},  // EON: no echo
      {0x5C, 0x00},  // KOFF
      {0x4C, 0x01},  // KON voice 0
  };
  for (const auto& w : dsp_writes) {
    spc.emit({0x8F, w[0], 0xF2});  // MOV $F2,#register
    spc.emit({0x8F, w[1], 0xF3});  // MOV $F3,#value
  }
  const uint32_t forever = spc.here();
  spc.branch(spc_bra, forever);  // BRA * : the S-DSP plays on
  return spc.bytes();
}

std::vector<uint8_t> main_code(SyntheticCart kind, uint32_t spc_length) {
  Emitter m(synthetic_main_code);
  m.emit({0xC2, 0x30});        // REP #$30      16-bit A, X, Y
  m.emit({0xA2, 0xFF, 0x1F});  // LDX #$1FFF
  m.emit({0x9A});              // TXS           stack at the top of low work RAM
  m.emit({0xA9, 0x00, 0x00});  // LDA #$0000
  m.emit({0x5B});              // TCD           direct page 0
  m.emit({0xE2, 0x20});        // SEP #$20      8-bit A
  m.emit({0xA9, 0x80});        // LDA #$80
  m.emit({0x8D, 0x00, 0x21});  // STA $2100     forced blank while setting up
  m.emit({0x9C, 0x21, 0x21});  // STZ $2121     CGRAM address 0: the backdrop
  m.emit({0xA9, 0x1F});        // LDA #$1F
  m.emit({0x8D, 0x22, 0x21});  // STA $2122     colour low byte: red 31
  m.emit({0x9C, 0x22, 0x21});  // STZ $2122     colour high byte
  const uint8_t display = kind == SyntheticCart::dark ? 0x80 : 0x0F;
  m.emit({0xA9, display});     // LDA #display  $0F screen on at full brightness ($80 dark: blank)
  m.emit({0x8D, 0x00, 0x21});  // STA $2100
  m.emit({0x8D, lo(synthetic_display_byte), hi(synthetic_display_byte)});  // STA $031A
  m.emit({0xA9, 0x12});        // LDA #$12
  m.emit({0x8D, 0x00, 0x0D});  // STA $0D00     scene handler bytes $56:3412
  m.emit({0xA9, 0x34});        // LDA #$34
  m.emit({0x8D, 0x01, 0x0D});  // STA $0D01
  m.emit({0xA9, 0x56});        // LDA #$56
  m.emit({0x8D, 0x02, 0x0D});  // STA $0D02
  m.emit({0xA9, 0x81});        // LDA #$81
  m.emit({0x8D, 0x00, 0x42});  // STA $4200     NMI and auto-joypad on

  // Upload the sound program through the APU's boot ROM.
  const uint32_t ipl_wait = m.here();
  m.emit({0xAD, 0x40, 0x21});  // LDA $2140
  m.emit({0xC9, 0xAA});        // CMP #$AA      boot ROM ready?
  m.branch(op_bne, ipl_wait);  // BNE ipl_wait
  m.emit({0xAD, 0x41, 0x21});  // LDA $2141
  m.emit({0xC9, 0xBB});        // CMP #$BB
  m.branch(op_bne, ipl_wait);  // BNE ipl_wait
  m.emit({0xA2, lo(synthetic_spc_load), hi(synthetic_spc_load)});  // LDX #$0200
  m.emit({0x8E, 0x42, 0x21});  // STX $2142     destination in ports 2-3
  m.emit({0xA9, 0x01});        // LDA #$01
  m.emit({0x8D, 0x41, 0x21});  // STA $2141     non-zero: a transfer follows
  m.emit({0xA9, 0xCC});        // LDA #$CC
  m.emit({0x8D, 0x40, 0x21});  // STA $2140     start
  const uint32_t cc_wait = m.here();
  m.emit({0xCD, 0x40, 0x21});  // CMP $2140     echoed?
  m.branch(op_bne, cc_wait);   // BNE cc_wait
  m.emit({0xA2, 0x00, 0x00});  // LDX #$0000    byte index
  const uint32_t send = m.here();
  m.emit({0xBD, lo(synthetic_spc_data), hi(synthetic_spc_data)});  // LDA spc_data,X
  m.emit({0x8D, 0x41, 0x21});  // STA $2141     data byte
  m.emit({0x8A});              // TXA           index, low byte
  m.emit({0x8D, 0x40, 0x21});  // STA $2140
  const uint32_t ack = m.here();
  m.emit({0xCD, 0x40, 0x21});  // CMP $2140     index echoed?
  m.branch(op_bne, ack);       // BNE ack
  m.emit({0xE8});              // INX
  m.emit({0xE0, lo(spc_length), hi(spc_length)});  // CPX #length
  m.branch(op_bne, send);      // BNE send
  m.emit({0xA0, lo(synthetic_spc_entry), hi(synthetic_spc_entry)});  // LDY #$0210
  m.emit({0x8C, 0x42, 0x21});  // STY $2142     entry point
  m.emit({0x9C, 0x41, 0x21});  // STZ $2141     zero: run it
  m.emit({0x1A});              // INC A
  m.emit({0x1A});              // INC A         last index + 2
  m.emit({0x8D, 0x40, 0x21});  // STA $2140
  const uint32_t kick = m.here();
  m.emit({0xCD, 0x40, 0x21});  // CMP $2140     echoed: the program runs
  m.branch(op_bne, kick);      // BNE kick

  // Each frame, after the NMI: the joypad word, the count of frames with a
  // button held and the frame count in save RAM.
  const uint32_t idle = m.here();
  m.emit({0xCB});              // WAI           until the next frame
  m.emit({0xC2, 0x20});        // REP #$20
  m.emit({0xAD, 0x18, 0x42});  // LDA $4218     joypad 1
  m.emit({0x8D, lo(synthetic_joypad_word), hi(synthetic_joypad_word)});      // STA $0312
  m.emit({0xF0, 0x03});        // BEQ +3        no button held
  m.emit({0xEE, lo(synthetic_pressed_frames), hi(synthetic_pressed_frames)});  // INC $0302
  m.emit({0xAD, lo(synthetic_frame_counter), hi(synthetic_frame_counter)});  // LDA $0300
  m.emit({0x8F, 0x00, 0x60, 0x00});  // STA $006000  frame count into save RAM
  m.emit({0xE2, 0x20});        // SEP #$20
  m.branch(op_bra, idle);      // BRA idle
  m.fits_below(synthetic_main_end);
  return m.bytes();
}

std::vector<uint8_t> irq_code() {
  Emitter q(synthetic_irq_code);
  q.emit({0xE2, 0x20});        // SEP #$20
  q.emit({0x2C, 0x11, 0x42});  // BIT $4211     acknowledge the IRQ, A kept
  q.emit({0x40});              // RTI
  q.fits_below(synthetic_irq_end);
  return q.bytes();
}

// The fixed entries at $00:FF81 (main), $00:FF88 (IRQ) and $00:FF8C (NMI),
// byte for byte the game's own.
std::vector<uint8_t> entries() {
  Emitter e(0x00FF81);
  e.emit({0x78});              // SEI
  e.emit({0x18});              // CLC
  e.emit({0xFB});              // XCE           native mode
  e.emit({0x5C, lo(synthetic_main_code), hi(synthetic_main_code), bank(synthetic_main_code)});  // JML main
  e.emit({0x5C, lo(synthetic_irq_code), hi(synthetic_irq_code), bank(synthetic_irq_code)});     // JML irq
  e.emit({0x5C, lo(synthetic_nmi_code), hi(synthetic_nmi_code), bank(synthetic_nmi_code)});     // JML nmi
  e.fits_below(0x00FFC0);
  return e.bytes();
}

}  // namespace

CartImage synthetic_cart_image(SyntheticCart kind) {
  CartImage img = cart_image_make(CartMap::hirom);
  cart_image_set_title(img, "TORNIK SYNTHETIC");
  // ROM, save RAM and battery; the board kind names a NEC DSP chip instead.
  cart_image_set_chip(img, kind == SyntheticCart::board ? 0x03 : 0x02);
  cart_image_set_ram_size_byte(img, 0x03);  // 8 KiB of save RAM at $6000-$7FFF
  // The game's routine code where the cartridge has it, so that the start-up
  // check keeps every recompiled body; the program below goes over it.
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& seg = game_recomp_image.segments[i];
    cart_image_put(img, seg.pc24, std::vector<uint8_t>(seg.bytes, seg.bytes + seg.size));
  }
  const std::vector<uint8_t> spc = spc_block();
  cart_image_put(img, 0x00FF81, entries());
  cart_image_put(img, synthetic_main_code, main_code(kind, static_cast<uint32_t>(spc.size())));
  cart_image_put(img, synthetic_irq_code, irq_code());
  cart_image_put(img, synthetic_spc_data, spc);
  cart_image_set_vector(img, CartVector::reset, 0xFF81);
  cart_image_set_vector(img, CartVector::native_nmi, 0xFF8C);
  cart_image_set_vector(img, CartVector::native_irq, 0xFF88);
  return img;
}

bool synthetic_cart_kind_from_name(const std::string& name, SyntheticCart* out) {
  if (name == "lit") {
    *out = SyntheticCart::lit;
    return true;
  }
  if (name == "dark") {
    *out = SyntheticCart::dark;
    return true;
  }
  if (name == "board") {
    *out = SyntheticCart::board;
    return true;
  }
  return false;
}
