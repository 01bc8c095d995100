// uPD7725 interpreter of the DSP-1: OP, RT, JP and LD instructions, the ALU
// and its flags, the destinations and the status word.
#include "coproc/dsp1.h"

namespace {

inline uint8_t bit15(uint16_t v) { return static_cast<uint8_t>(v >> 15); }

// The internal-bus value of an OP's source field.
uint16_t read_source(Dsp1* dsp, uint8_t src) {
  switch (src) {
    case 0: return dsp->trb;
    case 1: return static_cast<uint16_t>(dsp->a);
    case 2: return static_cast<uint16_t>(dsp->b);
    case 3: return dsp->tr;
    case 4: return dsp->dp;
    case 5: return dsp->rp;
    case 6: return dsp->data_rom[dsp->rp & 0x3FF];
    // A saturation value chosen by accumulator A's s1: 0x7FFF while it is set, else 0x8000.
    case 7: return dsp->acc_flags_a.s1 ? 0x7FFF : 0x8000;
    // Source 8 also raises rqm; source 9 reads dr without touching it.
    case 8: dsp->rqm = 1; return dsp->dr;
    case 9: return dsp->dr;
    case 10: return upd7725_status_word(dsp);
    case 11:
    // Sources 11 and 12 both read si, and 15 reads RAM at dp.
    case 12: return dsp->si;
    case 13: return static_cast<uint16_t>(dsp->k);
    case 14: return static_cast<uint16_t>(dsp->l);
    default: return dsp->ram[dsp->dp & 0xFF];
  }
}

// Groups ALU operations by how they set the flags.
enum class AluKind : uint8_t { logic, shift, subtract, add };

// One ALU operation on accumulator q with flags f; cin is the other accumulator's carry.
uint16_t alu(uint8_t op, uint16_t q, uint16_t p, uint8_t cin, Upd7725Flags* f) {
  uint16_t r = 0;
  AluKind kind = AluKind::logic;
  uint8_t shift_carry = 0;
  switch (op) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = static_cast<uint16_t>(q - p); kind = AluKind::subtract; break;
    case 5: r = static_cast<uint16_t>(q + p); kind = AluKind::add; break;
    case 6: r = static_cast<uint16_t>(q - p - cin); kind = AluKind::subtract; break;
    case 7: r = static_cast<uint16_t>(q + p + cin); kind = AluKind::add; break;
    // p is set to 1 so the overflow and carry formulas see the real operand.
    case 8: p = 1; r = static_cast<uint16_t>(q - 1); kind = AluKind::subtract; break;
    case 9: p = 1; r = static_cast<uint16_t>(q + 1); kind = AluKind::add; break;
    case 10: r = static_cast<uint16_t>(~q); break;
    case 11:
      // The arithmetic shift right keeps the sign, and the bit shifted out becomes the carry.
      r = static_cast<uint16_t>((q >> 1) | (q & 0x8000));
      kind = AluKind::shift;
      shift_carry = q & 1;
      break;
    case 12:
      // Shift left takes the other accumulator's carry into bit 0.
      r = static_cast<uint16_t>((q << 1) | cin);
      kind = AluKind::shift;
      shift_carry = bit15(q);
      break;
    // The shifts by 2 and by 4 fill the vacated bits with ones.
    case 13: r = static_cast<uint16_t>((q << 2) | 3); break;
    case 14: r = static_cast<uint16_t>((q << 4) | 0xF); break;
    // The caller skips op 0, so this is op 15, a byte swap.
    default: r = static_cast<uint16_t>((q << 8) | (q >> 8)); break;
  }

  const uint8_t old_ov1 = f->ov1;
  f->s0 = bit15(r);
  f->z = r == 0;
  // s1 follows the new sign only while ov1 was clear before this operation, so after an overflow
  // it keeps the earlier sign, which source 7 uses to pick a saturation value.
  if (old_ov1 == 0) f->s1 = f->s0;
  switch (kind) {
    case AluKind::logic:
      f->ov0 = f->ov1 = 0;
      f->c = 0;
      break;
    case AluKind::shift:
      f->ov0 = f->ov1 = 0;
      f->c = shift_carry;
      break;
    case AluKind::subtract:
    case AluKind::add: {
      const uint16_t x = kind == AluKind::subtract ? q : r;
      // For add x is r, for subtract x is q; 0x7FFF + 1 = 0x8000 gives (r ^ q) & (r ^ p) = 0x8001,
      // so ov0 is set.
      f->ov0 = bit15(static_cast<uint16_t>((r ^ q) & (x ^ p)));
      // A second overflow while ov1 is set leaves ov1 set only when the new sign equals s1;
      // otherwise ov1 gathers ov0.
      if (f->ov0 && old_ov1)
        f->ov1 = f->s0 == f->s1;
      else
        f->ov1 = old_ov1 | f->ov0;
      // Bit 15 of r ^ q ^ p is the carry into bit 15, and xor with ov0 gives the carry out: 0xFFFF
      // + 1 gives r 0, bit 15 of 0xFFFE set and ov0 clear, so c is 1.
      f->c = bit15(static_cast<uint16_t>(r ^ q ^ p)) ^ f->ov0;
      break;
    }
  }
  return r;
}

// Sets every status bit field from a status word.
void set_status_bits(Dsp1* dsp, uint16_t s) {
  dsp->p0 = s & 1;
  dsp->p1 = (s >> 1) & 1;
  dsp->ei = (s >> 7) & 1;
  dsp->serial_in_bit = (s >> 8) & 1;
  dsp->serial_out_bit = (s >> 9) & 1;
  dsp->drc = (s >> 10) & 1;
  dsp->dma = (s >> 11) & 1;
  dsp->drs = (s >> 12) & 1;
  dsp->usf0 = (s >> 13) & 1;
  dsp->usf1 = (s >> 14) & 1;
  dsp->rqm = (s >> 15) & 1;
}

// Codes come in pairs testing a flag clear then set, A before B; 0x0B0-0x0B3 test the low nibble
// of dp, 0x100 and 0x101 always jump, and any other code never does.
bool jump_condition(const Dsp1* dsp, uint16_t cond) {
  const Upd7725Flags& fa = dsp->acc_flags_a;
  const Upd7725Flags& fb = dsp->acc_flags_b;
  switch (cond) {
    case 0x080: return !fa.c;
    case 0x082: return fa.c;
    case 0x084: return !fb.c;
    case 0x086: return fb.c;
    case 0x088: return !fa.z;
    case 0x08A: return fa.z;
    case 0x08C: return !fb.z;
    case 0x08E: return fb.z;
    case 0x090: return !fa.ov0;
    case 0x092: return fa.ov0;
    case 0x094: return !fb.ov0;
    case 0x096: return fb.ov0;
    case 0x098: return !fa.ov1;
    case 0x09A: return fa.ov1;
    case 0x09C: return !fb.ov1;
    case 0x09E: return fb.ov1;
    case 0x0A0: return !fa.s0;
    case 0x0A2: return fa.s0;
    case 0x0A4: return !fb.s0;
    case 0x0A6: return fb.s0;
    case 0x0A8: return !fa.s1;
    case 0x0AA: return fa.s1;
    case 0x0AC: return !fb.s1;
    case 0x0AE: return fb.s1;
    case 0x0B0: return (dsp->dp & 0xF) == 0;
    case 0x0B1: return (dsp->dp & 0xF) != 0;
    case 0x0B2: return (dsp->dp & 0xF) == 0xF;
    case 0x0B3: return (dsp->dp & 0xF) != 0xF;
    case 0x0B4: return !dsp->siack;
    case 0x0B6: return dsp->siack;
    case 0x0B8: return !dsp->soack;
    case 0x0BA: return dsp->soack;
    case 0x0BC: return !dsp->rqm;
    case 0x0BE: return dsp->rqm;
    case 0x100:
    case 0x101: return true;
    default: return false;
  }
}

}  // namespace

// drs appears only while drc is clear.
uint16_t upd7725_status_word(const Dsp1* dsp) {
  return static_cast<uint16_t>(
      (dsp->p0 ? 0x0001 : 0) | (dsp->p1 ? 0x0002 : 0) | (dsp->ei ? 0x0080 : 0) |
      (dsp->serial_in_bit ? 0x0100 : 0) | (dsp->serial_out_bit ? 0x0200 : 0) |
      (dsp->drc ? 0x0400 : 0) | (dsp->dma ? 0x0800 : 0) | (dsp->drs && !dsp->drc ? 0x1000 : 0) |
      (dsp->usf0 ? 0x2000 : 0) | (dsp->usf1 ? 0x4000 : 0) | (dsp->rqm ? 0x8000 : 0));
}

// Only the low four bits of dst count; dst 0 discards the value.
void upd7725_write_dst(Dsp1* dsp, uint8_t dst, uint16_t value) {
  switch (dst & 0xF) {
    case 0: break;
    case 1: dsp->a = static_cast<int16_t>(value); break;
    case 2: dsp->b = static_cast<int16_t>(value); break;
    case 3: dsp->tr = value; break;
    // dp keeps 8 bits and rp 10.
    case 4: dsp->dp = value & 0xFF; break;
    case 5: dsp->rp = value & 0x3FF; break;
    case 6:
      dsp->dr = value;
      // Writing dr raises rqm.
      dsp->rqm = 1;
      break;
    case 7: {
      // Only these bits are writable; drs and rqm keep what the word shows.
      constexpr uint16_t kWritable = 0x6F83;
      // Bits outside the mask, 12 and 15 among them, are copied from the current status word.
      const uint16_t s = static_cast<uint16_t>((upd7725_status_word(dsp) & ~kWritable) | (value & kWritable));
      set_status_bits(dsp, s);
      break;
    }
    case 8:
    case 9: dsp->so = value; break;
    case 10: dsp->k = static_cast<int16_t>(value); break;
    case 11:
      dsp->k = static_cast<int16_t>(value);
      // Loading k also loads l from data ROM at rp.
      dsp->l = static_cast<int16_t>(dsp->data_rom[dsp->rp & 0x3FF]);
      break;
    case 12:
      dsp->l = static_cast<int16_t>(value);
      // Loading l also loads k from RAM at dp with bit 6 forced on: dp 0x05 reads 0x45 and dp 0x85
      // reads 0xC5.
      dsp->k = static_cast<int16_t>(dsp->ram[(dsp->dp & 0xBF) | 0x40]);
      break;
    case 13: dsp->l = static_cast<int16_t>(value); break;
    case 14: dsp->trb = value; break;
    default: dsp->ram[dsp->dp & 0xFF] = value; break;
  }
}

// Fields: P select in bits 20-21, ALU op in 16-19, accumulator in 15, dp low and high modifiers in
// 13-14 and 9-12, rp decrement in 8, source in 4-7 and destination in 0-3.
void upd7725_exec_op(Dsp1* dsp, uint32_t op) {
  const uint8_t pselect = (op >> 20) & 3;
  const uint8_t alu_op = (op >> 16) & 0xF;
  const bool use_b = (op >> 15) & 1;
  const uint8_t dp_low = (op >> 13) & 3;
  const uint8_t dp_high_mask = (op >> 9) & 0xF;
  const bool rp_decrement = (op >> 8) & 1;
  const uint8_t src = (op >> 4) & 0xF;
  const uint8_t dst = op & 0xF;

  // The source is read once, before the ALU and the destination write, so a source of A gives A's
  // old value.
  const uint16_t value = read_source(dsp, src);

  if (alu_op != 0) {
    uint16_t p = 0;
    switch (pselect) {
      case 0: p = dsp->ram[dsp->dp & 0xFF]; break;
      case 1: p = value; break;
      case 2: p = static_cast<uint16_t>(dsp->m); break;
      default: p = static_cast<uint16_t>(dsp->n); break;
    }
    int16_t* acc = use_b ? &dsp->b : &dsp->a;
    Upd7725Flags* flags = use_b ? &dsp->acc_flags_b : &dsp->acc_flags_a;
    // Carry-in comes from the other accumulator's flags.
    const uint8_t cin = use_b ? dsp->acc_flags_a.c : dsp->acc_flags_b.c;
    *acc = static_cast<int16_t>(alu(alu_op, static_cast<uint16_t>(*acc), p, cin, flags));
  }

  // The destination write comes after the ALU, so a destination of the same accumulator overwrites
  // the ALU result.
  upd7725_write_dst(dsp, dst, value);

  // An explicit load of dp wins over the modifiers.
  if (dst != 4) {
    uint16_t low = dsp->dp & 0xF;
    switch (dp_low) {
      case 1: low = (low + 1) & 0xF; break;
      case 2: low = (low - 1) & 0xF; break;
      case 3: low = 0; break;
      default: break;
    }
    // dp_low 1 increments, 2 decrements and 3 clears the low nibble, wrapping within it; the high
    // nibble is then xored with the mask, so dp 0x3F with dp_low 1 and mask 1 becomes 0x20.
    dsp->dp = static_cast<uint16_t>(((dsp->dp & 0xF0) | low) ^ (dp_high_mask << 4)) & 0xFF;
  }
  // Likewise an explicit load of rp wins; rp wraps within 10 bits, so 0 steps to 0x3FF.
  if (dst != 5 && rp_decrement) dsp->rp = (dsp->rp - 1) & 0x3FF;
}

void upd7725_exec_jp(Dsp1* dsp, uint32_t op) {
  // The condition is 9 bits from bit 13 and the target 11 bits from bit 2.
  const uint16_t cond = (op >> 13) & 0x1FF;
  const uint16_t target = (op >> 2) & 0x7FF;
  if (cond == 0x000) {
    // Condition 0 jumps to the address in so.
    dsp->pc = dsp->so & 0x7FF;
    return;
  }
  if (cond == 0x140 || cond == 0x141) {
    // pc already points past this word, so that is the return address; the 16-entry stack wraps,
    // so a 17th call overwrites the oldest entry.
    dsp->stack[dsp->sp & 0xF] = dsp->pc;
    dsp->sp = (dsp->sp + 1) & 0xF;
    dsp->pc = target;
    return;
  }
  if (jump_condition(dsp, cond)) dsp->pc = target;
}

// Runs one instruction and then refreshes the multiplier outputs.
void upd7725_step(Dsp1* dsp) {
  const uint32_t op = dsp->program_rom[dsp->pc & 0x7FF];
  // pc advances before execution, so jumps and returns replace it and calls push the next address.
  dsp->pc = (dsp->pc + 1) & 0x7FF;
  // Bits 22-23 select OP, RT (an OP followed by a return), JP or LD.
  switch ((op >> 22) & 3) {
    case 0:
      upd7725_exec_op(dsp, op);
      break;
    case 1:
      upd7725_exec_op(dsp, op);
      // The return pops only after the OP has run.
      dsp->sp = (dsp->sp - 1) & 0xF;
      dsp->pc = dsp->stack[dsp->sp] & 0x7FF;
      break;
    case 2:
      upd7725_exec_jp(dsp, op);
      break;
    default:
      // LD writes bits 6-21 as an immediate to the destination in bits 0-3.
      upd7725_write_dst(dsp, op & 0xF, static_cast<uint16_t>(op >> 6));
      break;
  }
  ++dsp->dsp_cycles;
  // After each step m and n hold the product of k and l: m is the product shifted right by 15 and
  // n its low bits shifted left by 1, so k = l = 0x4000 gives m 0x2000 and n 0.
  const int32_t product = static_cast<int32_t>(dsp->k) * dsp->l;
  dsp->m = static_cast<int16_t>(product >> 15);
  dsp->n = static_cast<int16_t>(static_cast<uint32_t>(product) << 1);
}
