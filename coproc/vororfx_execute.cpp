// VororFX (GSU) instruction set: the prefixes, arithmetic, memory, jumps and the ROM and RAM buffers.
#include <cstdint>

#include "coproc/vororfx.h"

namespace {

// The master cycles before a queued RAM write lands: 5 with CLSR set, 6 otherwise.
inline uint32_t memory_cost(const VororFx* sfx) { return sfx->clsr ? 5 : 6; }

inline bool alt1(const VororFx* sfx) { return (sfx->sfr & gsu_sfr_alt1) != 0; }
inline bool alt2(const VororFx* sfx) { return (sfx->sfr & gsu_sfr_alt2) != 0; }
inline bool flag(const VororFx* sfx, uint16_t bit) { return (sfx->sfr & bit) != 0; }

inline void set_flag(VororFx* sfx, uint16_t bit, bool on) {
  sfx->sfr = static_cast<uint16_t>(on ? sfx->sfr | bit : sfx->sfr & ~bit);
}

// S comes from bit 15 and Z is set on 0. CY and OV are left alone.
inline void set_sz(VororFx* sfx, uint16_t result) {
  set_flag(sfx, gsu_sfr_s, (result & 0x8000) != 0);
  set_flag(sfx, gsu_sfr_z, result == 0);
}

inline uint16_t reg(const VororFx* sfx, uint32_t n) { return sfx->regs[n & 15].value; }

// Setting written makes a write to R15 count as a jump in vororfx_step, and a write to R14 start a
// ROM buffer read after the instruction.
inline void write_reg(VororFx* sfx, uint32_t n, uint16_t value) {
  GsuRegister& r = sfx->regs[n & 15];
  r.value = value;
  r.written = 1;
}

// Rs and Rd are chosen by the FROM, TO and WITH prefixes. After reset_prefix both are R0.
inline uint16_t rs(const VororFx* sfx) { return reg(sfx, sfx->sreg); }
inline void write_d(VororFx* sfx, uint16_t value) { write_reg(sfx, sfx->dreg, value); }

// The prefix state ends with every instruction that is not a prefix or a branch.
inline void reset_prefix(VororFx* sfx) {
  // Clearing sreg and dreg means the next instruction defaults to R0 as both source and
  // destination.
  sfx->sfr &= static_cast<uint16_t>(~(gsu_sfr_alt1 | gsu_sfr_alt2 | gsu_sfr_b));
  sfx->sreg = 0;
  sfx->dreg = 0;
}

// Spends exactly the cycles left, so the read completes and rom_buffer holds its byte. Nothing
// happens when no read is pending.
inline void wait_rom_buffer(VororFx* sfx) {
  if (sfx->rom_countdown != 0) vororfx_tick(sfx, sfx->rom_countdown);
}

inline void wait_ram_write(VororFx* sfx) {
  // Lets a pending RAM write land before a read or a new write, so the read sees it and the write
  // is not lost.
  if (sfx->ram_countdown != 0) vororfx_tick(sfx, sfx->ram_countdown);
}

// A RAM word is the byte at A (low) and the byte at A ^ 1 (high).
inline uint16_t load_word(VororFx* sfx, uint16_t address) {
  // Each byte read first waits for any pending write to land. For example, address $0101 takes the
  // low byte from $0101 and the high byte from $0100.
  const uint8_t lo = vororfx_ram_read(sfx, address);
  const uint8_t hi = vororfx_ram_read(sfx, address ^ 1);
  return static_cast<uint16_t>(lo | (hi << 8));
}

// LM and LMS read the high byte first.
inline uint16_t load_word_high_first(VororFx* sfx, uint16_t address) {
  const uint8_t hi = vororfx_ram_read(sfx, address ^ 1);
  const uint8_t lo = vororfx_ram_read(sfx, address);
  return static_cast<uint16_t>(lo | (hi << 8));
}

inline void store_word(VororFx* sfx, uint16_t address, uint16_t value) {
  // The low byte is queued first. Queuing the high byte waits for the low byte to land, so the
  // instruction ends with the high byte still pending.
  vororfx_ram_write(sfx, address, static_cast<uint8_t>(value));
  vororfx_ram_write(sfx, address ^ 1, static_cast<uint8_t>(value >> 8));
}

inline uint16_t fetch_word_operand(VororFx* sfx) {
  // The operand is little-endian. Each fetch advances R15 and refills the pipeline.
  const uint8_t lo = vororfx_fetch_operand(sfx);
  const uint8_t hi = vororfx_fetch_operand(sfx);
  return static_cast<uint16_t>(lo | (hi << 8));
}

void branch(VororFx* sfx, bool taken) {
  // The operand is sign-extended and fetched whether or not the branch is taken, so an untaken
  // branch still skips it. For example, a branch at $8000 with operand $FE leaves R15 at $8002
  // after the operand and targets $8000; the byte at $8002 is already in the pipeline and runs
  // first.
  const int8_t offset = static_cast<int8_t>(vororfx_fetch_operand(sfx));
  if (taken) write_reg(sfx, 15, static_cast<uint16_t>(reg(sfx, 15) + offset));
}

bool branch_taken(const VororFx* sfx, uint8_t opcode) {
  const bool s = flag(sfx, gsu_sfr_s);
  const bool ov = flag(sfx, gsu_sfr_ov);
  switch (opcode) {
    case 0x05: return true;                        // BRA
    case 0x06: return s == ov;                     // BGE
    case 0x07: return s != ov;                     // BLT
    case 0x08: return !flag(sfx, gsu_sfr_z);       // BNE
    case 0x09: return flag(sfx, gsu_sfr_z);        // BEQ
    case 0x0A: return !s;                          // BPL
    case 0x0B: return s;                           // BMI
    case 0x0C: return !flag(sfx, gsu_sfr_cy);      // BCC
    case 0x0D: return flag(sfx, gsu_sfr_cy);       // BCS
    case 0x0E: return !ov;                         // BVC
    default: return ov;                            // $0F BVS
  }
}

void add(VororFx* sfx, uint16_t operand, bool with_carry) {
  const uint16_t a = rs(sfx);
  // ADC (ALT1) adds CY as well. For example, $7FFF + $0001 gives $8000: the operands share bit 15
  // but the result does not, so OV is set. The sum stays under $10000, so CY is clear.
  const uint32_t sum = uint32_t{a} + operand + (with_carry && flag(sfx, gsu_sfr_cy) ? 1u : 0u);
  const uint16_t r = static_cast<uint16_t>(sum);
  set_flag(sfx, gsu_sfr_ov, (~(a ^ operand) & (a ^ r) & 0x8000) != 0);
  set_flag(sfx, gsu_sfr_cy, sum > 0xFFFF);
  set_sz(sfx, r);
  write_d(sfx, r);
}

// SUB, SBC and CMP; CMP writes no register.
void subtract(VororFx* sfx, uint16_t operand, bool with_borrow, bool store) {
  const uint16_t a = rs(sfx);
  // CY means no borrow, and SBC subtracts one more when CY is clear. For example, 0 - 1 gives
  // $FFFF with CY clear and S set; OV stays clear because (0 ^ $FFFF) & (0 ^ 1) has bit 15 clear.
  const int32_t diff = int32_t{a} - int32_t{operand} - (with_borrow && !flag(sfx, gsu_sfr_cy) ? 1 : 0);
  const uint16_t r = static_cast<uint16_t>(diff);
  set_flag(sfx, gsu_sfr_ov, ((a ^ r) & (a ^ operand) & 0x8000) != 0);
  set_flag(sfx, gsu_sfr_cy, diff >= 0);
  set_sz(sfx, r);
  if (store) write_d(sfx, r);
}

void logic(VororFx* sfx, uint16_t r) {
  set_sz(sfx, r);
  write_d(sfx, r);
}

// MULT and UMULT: 8 x 8 bits.
void multiply(VororFx* sfx, uint16_t operand, bool is_unsigned) {
  const uint16_t a = rs(sfx);
  uint16_t r;
  if (is_unsigned) {
    // Only the low bytes take part. For example, $00FF x $0002 gives $01FE unsigned and -1 x 2 =
    // $FFFE signed.
    r = static_cast<uint16_t>(uint32_t{static_cast<uint8_t>(a)} * static_cast<uint8_t>(operand));
  } else {
    r = static_cast<uint16_t>(int32_t{static_cast<int8_t>(a)} * static_cast<int8_t>(operand));
  }
  set_sz(sfx, r);
  write_d(sfx, r);
  // Without CFGR bit 5 (fast multiply), MULT costs 2 extra cycles on the slow clock and 1 on the
  // fast one.
  if ((sfx->cfgr & 0x20) == 0) vororfx_tick(sfx, sfx->clsr ? 1 : 2);
}

// FMULT and LMULT: 16 x 16 bits signed, the high half into D.
void fraction_multiply(VororFx* sfx, bool long_form) {
  // Rs is multiplied by R6. For example, $4000 x $4000 = $10000000: D gets $1000, LMULT puts $0000
  // into R4, and CY, taken from bit 15 of the product, is clear.
  const int32_t p = int32_t{static_cast<int16_t>(rs(sfx))} * int32_t{static_cast<int16_t>(reg(sfx, 6))};
  const uint32_t bits = static_cast<uint32_t>(p);
  const uint16_t high = static_cast<uint16_t>(bits >> 16);
  if (long_form) write_reg(sfx, 4, static_cast<uint16_t>(bits));
  write_d(sfx, high);
  set_flag(sfx, gsu_sfr_cy, (bits & 0x8000) != 0);
  set_sz(sfx, high);
  // The extra cost is 3 cycles with fast multiply and 7 without, doubled on the slow clock to 6 or
  // 14.
  uint32_t extra = (sfx->cfgr & 0x20) ? 3 : 7;
  if (sfx->clsr == 0) extra *= 2;
  vororfx_tick(sfx, extra);
}

void shift_right(VororFx* sfx, uint16_t r, uint16_t source) {
  // CY receives the bit shifted out of bit 0 of the source.
  set_flag(sfx, gsu_sfr_cy, (source & 1) != 0);
  set_sz(sfx, r);
  write_d(sfx, r);
}

}  // namespace

uint8_t vororfx_fetch_operand(VororFx* sfx) {
  const uint8_t value = sfx->pipeline;
  // R15 advances directly without setting written, so vororfx_step still adds its own 1
  // afterwards. For example, IWT at $8000 runs with R15 $8001; its two operand fetches leave R15
  // at $8003, and the step moves it to $8004 while the pipeline holds the next opcode at $8003.
  sfx->regs[15].value = static_cast<uint16_t>(sfx->regs[15].value + 1);
  sfx->pipeline = vororfx_fetch(sfx, sfx->regs[15].value);
  return value;
}

uint8_t vororfx_ram_read(VororFx* sfx, uint16_t address) {
  wait_ram_write(sfx);
  // The bank is RAMBR + $70, that is $70 or $71, and the read happens only after any pending write
  // has landed.
  return vororfx_bus_read(sfx, ((uint32_t{sfx->rambr} + 0x70u) << 16) | address);
}

void vororfx_ram_write(VororFx* sfx, uint16_t address, uint8_t value) {
  // Only one write can be pending, so a second write waits here for the first to land.
  wait_ram_write(sfx);
  sfx->ram_write_address = address;
  sfx->ram_write_value = value;
  // The write lands when vororfx_tick runs this countdown to 0, using RAMBR as it stands then.
  sfx->ram_countdown = memory_cost(sfx);
}

void vororfx_execute(VororFx* sfx, uint8_t opcode) {
  // n, the low nibble, names a register or serves as a 4-bit immediate.
  const uint32_t n = opcode & 15;
  switch (opcode >> 4) {
    case 0x0:
      if (opcode >= 0x05) {
        branch(sfx, branch_taken(sfx, opcode));
        // Returning skips reset_prefix, so ALT, B, sreg and dreg carry over to the next
        // instruction.
        return;  // branches keep the prefix state
      }
      switch (opcode) {
        case 0x00: {  // STOP
          // Clearing GO makes later steps idle 6 cycles each. The IRQ is raised unless CFGR bit 7
          // masks it.
          sfx->sfr &= static_cast<uint16_t>(~gsu_sfr_go);
          if ((sfx->cfgr & 0x80) == 0) {
            sfx->sfr |= gsu_sfr_irq;
            sfx->irq = 1;
          }
          // The next start executes this NOP first, while it fetches the byte at the new R15.
          sfx->pipeline = gsu_nop_opcode;
          // A capture armed at the start is consumed here, and the replay is requested only if
          // replay_mode is still 1.
          if (sfx->replay_armed) {
            sfx->replay_armed = 0;
            if (sfx->replay_mode == 1) sfx->replay_requested = 1;
          }
          break;
        }
        case 0x01:  // NOP
          break;
        case 0x02: {  // CACHE
          // R15 is the address after the CACHE opcode. For example, CACHE at $800F sets CBR to
          // $8010. An unchanged base keeps every line valid.
          const uint16_t base = static_cast<uint16_t>(reg(sfx, 15) & 0xFFF0);
          if (base != sfx->cbr) {
            sfx->cbr = base;
            for (uint8_t& valid : sfx->cache_valid) valid = 0;
          }
          break;
        }
        case 0x03: {  // LSR
          const uint16_t a = rs(sfx);
          shift_right(sfx, static_cast<uint16_t>(a >> 1), a);
          break;
        }
        default: {  // $04 ROL
          const uint16_t a = rs(sfx);
          // This rotates through the carry. For example, $8001 with CY clear gives $0002 with CY
          // set.
          const uint16_t r = static_cast<uint16_t>((a << 1) | (flag(sfx, gsu_sfr_cy) ? 1 : 0));
          set_flag(sfx, gsu_sfr_cy, (a & 0x8000) != 0);
          set_sz(sfx, r);
          write_d(sfx, r);
          break;
        }
      }
      break;

    case 0x1:  // TO Rn; MOVE Rn with B
      // With B set by WITH, this is MOVE: Rs is copied to Rn and the prefixes end. Otherwise TO
      // sets only the destination, and the return keeps the other prefixes.
      if (flag(sfx, gsu_sfr_b)) {
        write_reg(sfx, n, rs(sfx));
        break;
      }
      sfx->dreg = static_cast<uint8_t>(n);
      return;

    case 0x2:  // WITH Rn
      // WITH names both the source and the destination and sets B, so a following TO or FROM acts
      // as MOVE or MOVES.
      sfx->sreg = sfx->dreg = static_cast<uint8_t>(n);
      sfx->sfr |= gsu_sfr_b;
      return;

    case 0x3:
      if (n < 12) {  // STW (Rn), STB (Rn)
        // For n 0-11, the address comes from Rn. With ALT1 only the low byte of Rs is stored,
        // otherwise the whole word. ram_address is kept for SBK.
        const uint16_t address = reg(sfx, n);
        sfx->ram_address = address;
        if (alt1(sfx)) {
          vororfx_ram_write(sfx, address, static_cast<uint8_t>(rs(sfx)));
        } else {
          store_word(sfx, address, rs(sfx));
        }
        break;
      }
      if (n == 12) {  // LOOP
        // For example, R12 = 1 becomes 0 with Z set, and execution falls through. R12 = 0 wraps to
        // $FFFF and jumps to R13.
        const uint16_t count = static_cast<uint16_t>(reg(sfx, 12) - 1);
        write_reg(sfx, 12, count);
        set_sz(sfx, count);
        if (count != 0) write_reg(sfx, 15, reg(sfx, 13));
        break;
      }
      // ALT1, ALT2, ALT3 add their bits to whatever is set and end B.
      if (n == 13) sfx->sfr |= gsu_sfr_alt1;
      if (n == 14) sfx->sfr |= gsu_sfr_alt2;
      if (n == 15) sfx->sfr |= gsu_sfr_alt1 | gsu_sfr_alt2;
      sfx->sfr &= static_cast<uint16_t>(~gsu_sfr_b);
      // Returning keeps sreg and dreg, so a FROM or TO given before an ALT prefix still applies.
      return;

    case 0x4:
      if (n < 12) {  // LDW (Rn), LDB (Rn)
        const uint16_t address = reg(sfx, n);
        sfx->ram_address = address;
        // LDB (ALT1) zero-extends the byte to 16 bits.
        write_d(sfx, alt1(sfx) ? vororfx_ram_read(sfx, address) : load_word(sfx, address));
        break;
      }
      switch (n) {
        case 12:  // PLOT, RPIX
          if (alt1(sfx)) {
            vororfx_rpix(sfx);
          } else {
            vororfx_plot(sfx);
          }
          break;
        case 13: {  // SWAP
          const uint16_t a = rs(sfx);
          // For example, $1234 becomes $3412, with S taken from the new bit 15.
          const uint16_t r = static_cast<uint16_t>((a << 8) | (a >> 8));
          set_sz(sfx, r);
          write_d(sfx, r);
          break;
        }
        case 14:  // COLOR, CMODE
          if (alt1(sfx)) {
            // CMODE keeps the low 5 bits of Rs in POR.
            sfx->por = rs(sfx) & 0x1F;
          } else {
            vororfx_set_colour(sfx, static_cast<uint8_t>(rs(sfx)));
          }
          break;
        default:  // NOT
          logic(sfx, static_cast<uint16_t>(~rs(sfx)));
          break;
      }
      break;

    case 0x5: {  // ADD, ADC, ADD #n, ADC #n
      // With ALT2 the operand is n itself, 0-15. ALT1 adds the carry, and both together give ADC
      // #n.
      const uint16_t operand = alt2(sfx) ? static_cast<uint16_t>(n) : reg(sfx, n);
      add(sfx, operand, alt1(sfx));
      break;
    }

    case 0x6:  // SUB, SBC, SUB #n, CMP
      // ALT1 with ALT2 is CMP against Rn, storing nothing. ALT2 alone is SUB #n with no borrow.
      // Otherwise it is SUB, or SBC when ALT1 is set.
      if (alt1(sfx) && alt2(sfx)) {
        subtract(sfx, reg(sfx, n), false, false);
      } else if (alt2(sfx)) {
        subtract(sfx, static_cast<uint16_t>(n), false, true);
      } else {
        subtract(sfx, reg(sfx, n), alt1(sfx), true);
      }
      break;

    case 0x7:
      if (n == 0) {  // MERGE
        // For example, R7 $12xx and R8 $34xx give $1234. Then $1234 & $8080 = 0 clears S, & $C0C0
        // = 0 clears OV, & $E0E0 = $0020 sets CY, and & $F0F0 = $1030 sets Z.
        const uint16_t r = static_cast<uint16_t>((reg(sfx, 7) & 0xFF00) | (reg(sfx, 8) >> 8));
        set_flag(sfx, gsu_sfr_s, (r & 0x8080) != 0);
        set_flag(sfx, gsu_sfr_ov, (r & 0xC0C0) != 0);
        set_flag(sfx, gsu_sfr_cy, (r & 0xE0E0) != 0);
        set_flag(sfx, gsu_sfr_z, (r & 0xF0F0) != 0);
        write_d(sfx, r);
      } else {  // AND, BIC, AND #n, BIC #n
        // n 0 is MERGE, so AND and BIC take R1-R15 or #1-#15. BIC (ALT1) clears the operand's bits
        // in Rs.
        const uint16_t operand = alt2(sfx) ? static_cast<uint16_t>(n) : reg(sfx, n);
        logic(sfx, static_cast<uint16_t>(alt1(sfx) ? rs(sfx) & ~operand : rs(sfx) & operand));
      }
      break;

    case 0x8: {  // MULT, UMULT, MULT #n, UMULT #n
      const uint16_t operand = alt2(sfx) ? static_cast<uint16_t>(n) : reg(sfx, n);
      multiply(sfx, operand, alt1(sfx));
      break;
    }

    case 0x9:
      switch (n) {
        case 0x0:  // SBK
          // SBK stores Rs at ram_address, the address of the last RAM load or store.
          store_word(sfx, sfx->ram_address, rs(sfx));
          break;
        case 0x1:
        case 0x2:
        case 0x3:
        case 0x4:  // LINK #n
          // For example, LINK #4 at $8000 runs with R15 $8001, so R11 becomes $8005.
          write_reg(sfx, 11, static_cast<uint16_t>(reg(sfx, 15) + n));
          break;
        case 0x5: {  // SEX
          // This sign-extends the low byte. For example, $0080 becomes $FF80 with S set.
          const uint16_t r = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(rs(sfx))));
          logic(sfx, r);
          break;
        }
        case 0x6: {  // ASR, DIV2
          const uint16_t a = rs(sfx);
          // For example, $FFFF gives $FFFF under ASR but 0 under DIV2, while $FFFE gives $FFFF
          // under both. CY takes bit 0.
          uint16_t r = static_cast<uint16_t>(static_cast<int16_t>(a) >> 1);
          if (alt1(sfx) && a == 0xFFFF) r = 0;
          shift_right(sfx, r, a);
          break;
        }
        case 0x7: {  // ROR
          const uint16_t a = rs(sfx);
          // ROR moves CY into bit 15 and bit 0 into CY.
          shift_right(sfx, static_cast<uint16_t>((flag(sfx, gsu_sfr_cy) ? 0x8000 : 0) | (a >> 1)), a);
          break;
        }
        case 0xE: {  // LOB
          // The result is 0-255, so S reflects bit 7 rather than bit 15.
          const uint16_t r = rs(sfx) & 0xFF;
          set_flag(sfx, gsu_sfr_s, (r & 0x80) != 0);
          set_flag(sfx, gsu_sfr_z, r == 0);
          write_d(sfx, r);
          break;
        }
        case 0xF:  // FMULT, LMULT
          fraction_multiply(sfx, alt1(sfx));
          break;
        default:  // $98-$9D JMP Rn, LJMP Rn
          // These are $98-$9D, with n 8-13. LJMP takes the bank from Rn and the address from Rs,
          // then rebases the cache on the new R15 & $FFF0 and invalidates every line. In both
          // forms the byte already in the pipeline still runs next.
          if (alt1(sfx)) {
            sfx->pbr = reg(sfx, n) & 0x7F;
            write_reg(sfx, 15, rs(sfx));
            sfx->cbr = static_cast<uint16_t>(reg(sfx, 15) & 0xFFF0);
            for (uint8_t& valid : sfx->cache_valid) valid = 0;
          } else {
            write_reg(sfx, 15, reg(sfx, n));
          }
          break;
      }
      break;

    case 0xA:
      if (alt1(sfx)) {  // LMS Rn, (yy)
        // The operand byte is doubled into an even address from $000 to $1FE; for example, $10
        // gives $0020.
        const uint16_t address = static_cast<uint16_t>(vororfx_fetch_operand(sfx) << 1);
        sfx->ram_address = address;
        write_reg(sfx, n, load_word_high_first(sfx, address));
      } else if (alt2(sfx)) {  // SMS (yy), Rn
        const uint16_t address = static_cast<uint16_t>(vororfx_fetch_operand(sfx) << 1);
        sfx->ram_address = address;
        store_word(sfx, address, reg(sfx, n));
      } else {  // IBT Rn, #pp
        // The byte is sign-extended: $FF gives $FFFF and $7F gives $007F.
        write_reg(sfx, n, static_cast<uint16_t>(static_cast<int8_t>(vororfx_fetch_operand(sfx))));
      }
      break;

    case 0xB:  // FROM Rn; MOVES Rn with B
      if (flag(sfx, gsu_sfr_b)) {
        const uint16_t value = reg(sfx, n);
        write_d(sfx, value);
        // MOVES takes OV from bit 7 of the copied value, as well as S and Z.
        set_flag(sfx, gsu_sfr_ov, (value & 0x80) != 0);
        set_sz(sfx, value);
        break;
      }
      // FROM sets only the source register and returns so that the other prefixes stay.
      sfx->sreg = static_cast<uint8_t>(n);
      return;

    case 0xC:
      if (n == 0) {  // HIB
        // For example, $1234 gives $0012, with S from bit 7 of that byte.
        const uint16_t r = rs(sfx) >> 8;
        set_flag(sfx, gsu_sfr_s, (r & 0x80) != 0);
        set_flag(sfx, gsu_sfr_z, r == 0);
        write_d(sfx, r);
      } else {  // OR, XOR, OR #n, XOR #n
        // n 0 is HIB, so OR and XOR take R1-R15 or #1-#15. ALT1 selects XOR.
        const uint16_t operand = alt2(sfx) ? static_cast<uint16_t>(n) : reg(sfx, n);
        logic(sfx, static_cast<uint16_t>(alt1(sfx) ? rs(sfx) ^ operand : rs(sfx) | operand));
      }
      break;

    case 0xD:
      if (n < 15) {  // INC Rn
        // INC wraps $FFFF to 0 with Z set. CY and OV are untouched.
        const uint16_t r = static_cast<uint16_t>(reg(sfx, n) + 1);
        write_reg(sfx, n, r);
        set_sz(sfx, r);
      } else if (alt2(sfx) && !alt1(sfx)) {  // RAMB
        // $DF is RAMB with ALT2 alone, ROMB with both ALT bits, and GETC otherwise. RAMB waits
        // first, so a pending write lands in the old bank, since vororfx_tick uses RAMBR as it
        // stands at landing.
        wait_ram_write(sfx);
        sfx->rambr = rs(sfx) & 1;
      } else if (alt2(sfx)) {  // ROMB
        // The pending buffer read completes from the old ROMBR before the bank changes.
        wait_rom_buffer(sfx);
        sfx->rombr = rs(sfx) & 0x7F;
      } else {  // GETC
        wait_rom_buffer(sfx);
        vororfx_set_colour(sfx, sfx->rom_buffer);
      }
      break;

    case 0xE:
      if (n < 15) {  // DEC Rn
        const uint16_t r = static_cast<uint16_t>(reg(sfx, n) - 1);
        write_reg(sfx, n, r);
        set_sz(sfx, r);
      } else {  // GETB, GETBH, GETBL, GETBS
        // GETB waits first, so rom_buffer holds the byte read at ROMBR:R14.
        wait_rom_buffer(sfx);
        const uint8_t byte = sfx->rom_buffer;
        const uint16_t a = rs(sfx);
        uint16_t r;
        // For example, with Rs $1234 and byte $AB: GETBS gives $FFAB, GETBH $AB34, GETBL $12AB and
        // GETB $00AB.
        if (alt1(sfx) && alt2(sfx)) {
          r = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(byte)));
        } else if (alt1(sfx)) {
          r = static_cast<uint16_t>((a & 0x00FF) | (byte << 8));
        } else if (alt2(sfx)) {
          r = static_cast<uint16_t>((a & 0xFF00) | byte);
        } else {
          r = byte;
        }
        write_d(sfx, r);
      }
      break;

    default:  // $F0-$FF
      if (alt1(sfx)) {  // LM Rn, (xxxx)
        // LM and SM use an absolute 16-bit address from the two operand bytes. LM reads the high
        // byte first.
        const uint16_t address = fetch_word_operand(sfx);
        sfx->ram_address = address;
        write_reg(sfx, n, load_word_high_first(sfx, address));
      } else if (alt2(sfx)) {  // SM (xxxx), Rn
        const uint16_t address = fetch_word_operand(sfx);
        sfx->ram_address = address;
        store_word(sfx, address, reg(sfx, n));
      } else {  // IWT Rn, #xxxx
        write_reg(sfx, n, fetch_word_operand(sfx));
      }
      break;
  }
  // Every instruction that did not return early ends the prefix state here.
  reset_prefix(sfx);
}
