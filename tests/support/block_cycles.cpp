/*
 * Counts the cycles of a straight run of 65816 code that lies in one bank, reading bytes through
 * the CodeByte callable, where a negative value means no byte. count_block_cycles decodes each
 * opcode into an operation and an addressing mode, sizes its operand by the M and X widths it
 * tracks, and adds base_cycles plus the extra cycles of a 16-bit access to the total. Each
 * instruction is recorded with its address, opcode, mode text and count. REP and SEP change the
 * tracked widths, while PLP and most XCEs make them unknown. Any byte that cannot be read, any
 * width that cannot be known, and any branch, jump, call or return before the end stop the count
 * with a problem text.
 */
#include "support/block_cycles.h"

#include <cstdio>

namespace {

// Operations grouped by how their cycles are counted. The name branch covers every conditional
// branch, and implied covers every one-byte instruction that is counted at a flat two cycles.
enum class Op : uint8_t {
  // Operations on the accumulator's or an index register's width of data.
  ora, and_, eor, adc, sta, lda, cmp, sbc, bit, stz, ldx, ldy, stx, sty, cpx, cpy,
  // Read-modify-writes (of memory, or of A in the accumulator mode).
  asl, lsr, rol, ror, inc, dec, tsb, trb,
  // Flow.
  branch, bra, brl, jmp, jml, jsr, jsl, rts, rtl, rti, brk, cop, wai, stp,
  // Stack.
  pha, phx, phy, php, phb, phk, phd, pla, plx, ply, plp, plb, pld, pea, pei, per,
  // The rest.
  rep, sep, clc, xce, xba, wdm, mvn, mvp, implied,
};

// The imm_m and imm_x modes take their operand size from M or X, while imm8 and imm16 have a fixed
// size. rel8 and rel16 are the two branch offset sizes, and block is the two-bank operand of MVN
// and MVP.
enum class Mode : uint8_t {
  imp, acc, imm_m, imm_x, imm8, imm16, dp, dp_x, dp_y, dp_ind, dp_x_ind, dp_ind_y, dp_ind_long,
  dp_ind_long_y, sr, sr_ind_y, abs, abs_x, abs_y, abs_ind, abs_x_ind, abs_ind_long, long_, long_x,
  rel8, rel16, block,
};

// Short text stored in each CountedInstruction. All immediate forms print "#", and both relative
// forms print "rel".
const char* mode_text(Mode mode) {
  switch (mode) {
    case Mode::imp: return "";
    case Mode::acc: return "A";
    case Mode::imm_m: case Mode::imm_x: case Mode::imm8: case Mode::imm16: return "#";
    case Mode::dp: return "dp";
    case Mode::dp_x: return "dp,X";
    case Mode::dp_y: return "dp,Y";
    case Mode::dp_ind: return "(dp)";
    case Mode::dp_x_ind: return "(dp,X)";
    case Mode::dp_ind_y: return "(dp),Y";
    case Mode::dp_ind_long: return "[dp]";
    case Mode::dp_ind_long_y: return "[dp],Y";
    case Mode::sr: return "sr,S";
    case Mode::sr_ind_y: return "(sr,S),Y";
    case Mode::abs: return "abs";
    case Mode::abs_x: return "abs,X";
    case Mode::abs_y: return "abs,Y";
    case Mode::abs_ind: return "(abs)";
    case Mode::abs_x_ind: return "(abs,X)";
    case Mode::abs_ind_long: return "[abs]";
    case Mode::long_: return "long";
    case Mode::long_x: return "long,X";
    case Mode::rel8: case Mode::rel16: return "rel";
    case Mode::block: return "src,dst";
  }
  // Only a value outside the enumerators gets here.
  return "?";
}

struct Decoded {
  Op op;
  Mode mode;
};

// The 65816's opcodes. The eight accumulator operations fill the odd columns
// (and column 2 of the odd rows) in a regular pattern, two rows each; the
// other columns are listed one opcode a row.
Decoded decode(uint8_t opcode) {
  // Each pair of rows shares one accumulator operation. For example, 0xB1 has row 11, which is odd
  // and gives operation 5 (LDA), and column 1 on an odd row gives (dp),Y, so the result is LDA
  // (dp),Y.
  static const Op accumulator_ops[8] = {Op::ora, Op::and_, Op::eor, Op::adc, Op::sta, Op::lda, Op::cmp, Op::sbc};
  const int row = opcode >> 4;
  const bool odd = (row & 1) != 0;
  const Op a_op = accumulator_ops[row >> 1];
  switch (opcode & 0x0F) {
    case 0x1: return {a_op, odd ? Mode::dp_ind_y : Mode::dp_x_ind};
    case 0x3: return {a_op, odd ? Mode::sr_ind_y : Mode::sr};
    case 0x5: return {a_op, odd ? Mode::dp_x : Mode::dp};
    case 0x7: return {a_op, odd ? Mode::dp_ind_long_y : Mode::dp_ind_long};
    case 0xD: return {a_op, odd ? Mode::abs_x : Mode::abs};
    case 0xF: return {a_op, odd ? Mode::long_x : Mode::long_};
    case 0x2:
      // Even rows of column 2 fall through to the column_2_even table below.
      if (odd) return {a_op, Mode::dp_ind};
      break;
    // Even rows of column 9 take an immediate operand sized by M.
    case 0x9:
      if (odd) return {a_op, Mode::abs_y};
      return {opcode == 0x89 ? Op::bit : a_op, Mode::imm_m};  // no STA #: BIT # in its place
    default: break;
  }
  // Indexed by row. Every odd row is a conditional branch with an 8-bit offset.
  static const Decoded column_0[16] = {
      {Op::brk, Mode::imm8},   {Op::branch, Mode::rel8}, {Op::jsr, Mode::abs},    {Op::branch, Mode::rel8},
      {Op::rti, Mode::imp},    {Op::branch, Mode::rel8}, {Op::rts, Mode::imp},    {Op::branch, Mode::rel8},
      {Op::bra, Mode::rel8},   {Op::branch, Mode::rel8}, {Op::ldy, Mode::imm_x},  {Op::branch, Mode::rel8},
      {Op::cpy, Mode::imm_x},  {Op::branch, Mode::rel8}, {Op::cpx, Mode::imm_x},  {Op::branch, Mode::rel8}};
  // Indexed by row >> 1, because this table covers only the even rows.
  static const Decoded column_2_even[8] = {
      {Op::cop, Mode::imm8}, {Op::jsl, Mode::long_}, {Op::wdm, Mode::imm8}, {Op::per, Mode::rel16},
      {Op::brl, Mode::rel16}, {Op::ldx, Mode::imm_x}, {Op::rep, Mode::imm8}, {Op::sep, Mode::imm8}};
  static const Decoded column_4[16] = {
      {Op::tsb, Mode::dp},   {Op::trb, Mode::dp},   {Op::bit, Mode::dp},   {Op::bit, Mode::dp_x},
      {Op::mvp, Mode::block}, {Op::mvn, Mode::block}, {Op::stz, Mode::dp},  {Op::stz, Mode::dp_x},
      {Op::sty, Mode::dp},   {Op::sty, Mode::dp_x}, {Op::ldy, Mode::dp},   {Op::ldy, Mode::dp_x},
      {Op::cpy, Mode::dp},   {Op::pei, Mode::dp},   {Op::cpx, Mode::dp},   {Op::pea, Mode::imm16}};
  // Shared by columns 6 and E and indexed by row >> 1. Each operation spans an even row (the
  // unindexed mode) and the odd row after it (the indexed mode).
  static const Op column_6_e[8] = {Op::asl, Op::rol, Op::lsr, Op::ror, Op::stx, Op::ldx, Op::dec, Op::inc};
  static const Op column_8[16] = {Op::php, Op::clc, Op::plp, Op::implied, Op::pha, Op::implied,
                                  Op::pla, Op::implied, Op::implied, Op::implied, Op::implied, Op::implied,
                                  Op::implied, Op::implied, Op::implied, Op::implied};
  // Rows 0 to 6 hold the accumulator-mode shifts, INC and DEC together with PHY and PLY. Most of
  // the rest count as implied.
  static const Decoded column_a[16] = {
      {Op::asl, Mode::acc},   {Op::inc, Mode::acc}, {Op::rol, Mode::acc},   {Op::dec, Mode::acc},
      {Op::lsr, Mode::acc},   {Op::phy, Mode::imp}, {Op::ror, Mode::acc},   {Op::ply, Mode::imp},
      {Op::implied, Mode::imp}, {Op::implied, Mode::imp}, {Op::implied, Mode::imp}, {Op::implied, Mode::imp},
      {Op::implied, Mode::imp}, {Op::phx, Mode::imp}, {Op::implied, Mode::imp}, {Op::plx, Mode::imp}};
  static const Op column_b[16] = {Op::phd, Op::implied, Op::pld, Op::implied, Op::phk, Op::implied,
                                  Op::rtl, Op::implied, Op::phb, Op::implied, Op::plb, Op::implied,
                                  Op::wai, Op::stp, Op::xba, Op::xce};
  static const Decoded column_c[16] = {
      {Op::tsb, Mode::abs},   {Op::trb, Mode::abs},   {Op::bit, Mode::abs},   {Op::bit, Mode::abs_x},
      {Op::jmp, Mode::abs},   {Op::jml, Mode::long_}, {Op::jmp, Mode::abs_ind}, {Op::jmp, Mode::abs_x_ind},
      {Op::sty, Mode::abs},   {Op::stz, Mode::abs},   {Op::ldy, Mode::abs},   {Op::ldy, Mode::abs_x},
      {Op::cpy, Mode::abs},   {Op::jml, Mode::abs_ind_long}, {Op::cpx, Mode::abs}, {Op::jsr, Mode::abs_x_ind}};
  switch (opcode & 0x0F) {
    case 0x0: return column_0[row];
    case 0x2: return column_2_even[row >> 1];  // the odd rows are (dp), above
    case 0x4: return column_4[row];
    // For example, 0x96 has row 9, which is odd and picks column_6_e[4], STX, so the result is STX
    // dp,Y. By the same rule 0x16 gives ASL dp,X.
    case 0x6: {
      // Shifts, STX/LDX and DEC/INC of dp (even rows) and dp,X (odd rows);
      // STX and LDX index by Y.
      const Op op = column_6_e[row >> 1];
      const bool by_y = op == Op::stx || op == Op::ldx;
      return {op, !odd ? Mode::dp : by_y ? Mode::dp_y : Mode::dp_x};
    }
    case 0xE: {
      // The same operations on abs and abs,X; STX has no abs,Y (STZ abs,X
      // stands there), LDX indexes by Y.
      if (opcode == 0x9E) return {Op::stz, Mode::abs_x};
      const Op op = column_6_e[row >> 1];
      // For example, 0xBE gives LDX abs,Y, and 0x1E gives ASL abs,X. 0x9E is handled above because
      // it would otherwise decode as STX abs,X.
      return {op, !odd ? Mode::abs : op == Op::ldx ? Mode::abs_y : Mode::abs_x};
    }
    case 0x8: return {column_8[row], Mode::imp};
    case 0xA: return column_a[row];
    case 0xB: return {column_b[row], Mode::imp};
    case 0xC: return column_c[row];
    default: return {Op::implied, Mode::imp};  // not reached: every column is above
  }
}

// Operations whose data width follows M, with BIT and STZ counted among them.
bool is_m_data(Op op) {
  switch (op) {
    case Op::ora: case Op::and_: case Op::eor: case Op::adc: case Op::sta: case Op::lda: case Op::cmp:
    case Op::sbc: case Op::bit: case Op::stz:
      return true;
    default:
      return false;
  }
}

// Operations whose data width follows X.
bool is_x_data(Op op) {
  switch (op) {
    case Op::ldx: case Op::ldy: case Op::stx: case Op::sty: case Op::cpx: case Op::cpy:
      return true;
    default:
      return false;
  }
}

// Read-modify-write operations, whether on memory or on A. Only the memory forms pay two extra
// cycles when M is 16-bit.
bool is_rmw(Op op) {
  switch (op) {
    case Op::asl: case Op::lsr: case Op::rol: case Op::ror: case Op::inc: case Op::dec: case Op::tsb:
    case Op::trb:
      return true;
    default:
      return false;
  }
}

// Operations that may only stand last in a block. WAI, STP, BRK and COP count among them alongside
// the branches, jumps, calls and returns.
bool ends_flow(Op op) {
  switch (op) {
    case Op::branch: case Op::bra: case Op::brl: case Op::jmp: case Op::jml: case Op::jsr: case Op::jsl:
    case Op::rts: case Op::rtl: case Op::rti: case Op::brk: case Op::cop: case Op::wai: case Op::stp:
      return true;
    default:
      return false;
  }
}

// The data sheet's count of a data access by its addressing mode: the
// opcode and operand fetches, the pointer reads of the indirect modes, the
// index addition of the direct-page indexed modes, one data byte.
uint32_t access_cycles(Mode mode) {
  switch (mode) {
    case Mode::imm_m: case Mode::imm_x: return 2;
    case Mode::dp: return 3;
    case Mode::dp_x: case Mode::dp_y: case Mode::sr: case Mode::abs: case Mode::abs_x: case Mode::abs_y: return 4;
    case Mode::long_: case Mode::long_x: case Mode::dp_ind: case Mode::dp_ind_y: return 5;
    case Mode::dp_x_ind: case Mode::dp_ind_long: case Mode::dp_ind_long_y: return 6;
    case Mode::sr_ind_y: return 7;
    default: return 0;
  }
}

// The base count: 8-bit registers, D's low byte 0, no page crossing.
uint32_t base_cycles(Op op, Mode mode) {
  if (is_m_data(op) || is_x_data(op)) {
    uint32_t n = access_cycles(mode);
    // A store through an indexed absolute or (dp),Y address always spends
    // the index addition's cycle; a read spends it only across a page.
    if ((op == Op::sta || op == Op::stz) && (mode == Mode::abs_x || mode == Mode::abs_y || mode == Mode::dp_ind_y))
      n += 1;
    return n;
  }
  if (is_rmw(op)) {
    // For example, ASL abs,X counts 7 here, and count_block_cycles adds 2 when M is 16-bit, which
    // gives 9.
    switch (mode) {
      case Mode::acc: return 2;
      case Mode::dp: return 5;
      case Mode::dp_x: case Mode::abs: return 6;
      case Mode::abs_x: return 7;
      default: return 0;
    }
  }
  switch (op) {
    case Op::branch: return 2;
    case Op::bra: return 3;
    case Op::brl: return 4;
    case Op::jmp: return mode == Mode::abs ? 3 : mode == Mode::abs_ind ? 5 : 6;  // (abs,X) 6
    case Op::jml: return mode == Mode::long_ ? 4 : 6;                            // [abs] 6
    case Op::jsr: return mode == Mode::abs ? 6 : 8;                              // (abs,X) 8
    case Op::jsl: return 8;
    case Op::rts: case Op::rtl: return 6;
    case Op::rti: return 7;  // native mode: the program bank is pulled too
    case Op::brk: case Op::cop: return 8;
    case Op::wai: case Op::stp: return 3;
    case Op::pha: case Op::phx: case Op::phy: case Op::php: case Op::phb: case Op::phk: return 3;
    case Op::phd: return 4;
    case Op::pla: case Op::plx: case Op::ply: case Op::plp: case Op::plb: return 4;
    case Op::pld: return 5;
    case Op::pea: return 5;
    case Op::pei: case Op::per: return 6;
    case Op::rep: case Op::sep: return 3;
    case Op::xba: return 3;
    case Op::mvn: case Op::mvp: return 7;  // the first byte; each further one at run time
    case Op::clc: case Op::xce: case Op::wdm: case Op::implied: return 2;
    default: return 0;
  }
}

// The caller has already rejected an unknown width, so m and x are 0 or 1, and 1 means 8-bit. For
// example, LDA # with m = 0 takes 2 operand bytes, so the instruction is 3 long. Every mode not
// listed, whether direct page, stack relative, rel8 or imm8, takes one operand byte.
uint32_t operand_bytes(Mode mode, int m, int x) {
  switch (mode) {
    case Mode::imp: case Mode::acc: return 0;
    case Mode::imm_m: return m == 1 ? 1 : 2;
    case Mode::imm_x: return x == 1 ? 1 : 2;
    case Mode::imm16: case Mode::abs: case Mode::abs_x: case Mode::abs_y: case Mode::abs_ind:
    case Mode::abs_x_ind: case Mode::abs_ind_long: case Mode::rel16: case Mode::block:
      return 2;
    case Mode::long_: case Mode::long_x: return 3;
    default: return 1;
  }
}

// Formats a 24-bit address as bank and offset, so 0x12ABCD becomes "$12:ABCD".
std::string at(uint32_t pc24) {
  char text[16];
  std::snprintf(text, sizeof text, "$%02X:%04X", static_cast<unsigned>(pc24 >> 16),
                static_cast<unsigned>(pc24 & 0xFFFF));
  return text;
}

}  // namespace

// end_pc24 is exclusive, and on success out.ok is set and out.cycles holds the sum of the
// per-instruction counts. On any problem the function returns at once with ok left unset and the
// instructions counted so far kept.
BlockCount count_block_cycles(const CodeByte& byte, uint32_t pc24, uint8_t m_in, uint8_t x_in, uint32_t end_pc24) {
  BlockCount out;
  const uint32_t bank = pc24 & 0xFF0000;
  if ((end_pc24 & 0xFF0000) != bank) {
    out.problem = "the block's end " + at(end_pc24) + " lies in another bank than its start " + at(pc24);
    return out;
  }
  // The offset difference is masked to 16 bits so that a block can wrap inside its bank. For
  // example, a block from $00:FFFE to $00:0002 has a span of 4.
  const uint32_t span = (end_pc24 - pc24) & 0xFFFF;
  if (span == 0) {
    out.problem = "the block at " + at(pc24) + " holds no instruction";
    return out;
  }
  // Only bit 0 of each input is used: 1 means 8-bit and 0 means 16-bit.
  int m = m_in & 1, x = x_in & 1;  // -1: not known from the bytes (after PLP)
  uint32_t unknown_at = 0;         // the PLP (or XCE) that made them so
  const char* unknown_by = "";
  // Set only when the instruction just before was CLC. The pair CLC, XCE keeps the tracked widths.
  bool after_clc = false;
  uint32_t done = 0;
  while (done < span) {
    const uint32_t pc = bank | ((pc24 + done) & 0xFFFF);
    const int opcode = byte(pc);
    if (opcode < 0) {
      out.problem = "no byte at " + at(pc);
      return out;
    }
    const Decoded d = decode(static_cast<uint8_t>(opcode));
    // Accumulator-mode shifts, INC and DEC need no width and always count 2, so they pass even
    // while M is unknown.
    const bool needs_m = d.mode == Mode::imm_m || is_m_data(d.op) || (is_rmw(d.op) && d.mode != Mode::acc) ||
                         d.op == Op::pha || d.op == Op::pla;
    const bool needs_x = d.mode == Mode::imm_x || is_x_data(d.op) || d.op == Op::phx || d.op == Op::phy ||
                         d.op == Op::plx || d.op == Op::ply;
    // Names the PLP or XCE that last made a width unknown.
    if ((needs_m && m < 0) || (needs_x && x < 0)) {
      out.problem = "the instruction at " + at(pc) + " depends on a width that the bytes do not give after the " +
                    unknown_by + " at " + at(unknown_at);
      return out;
    }
    // Operand bytes are read from addresses that wrap inside the bank, and they are put together
    // low byte first. For example, the bytes $34 $12 give 0x1234.
    const uint32_t length = 1 + operand_bytes(d.mode, m, x);
    uint32_t operand = 0;
    for (uint32_t i = 1; i < length; ++i) {
      const int b = byte(bank | ((pc + i) & 0xFFFF));
      if (b < 0) {
        out.problem = "the instruction at " + at(pc) + " runs past the bytes";
        return out;
      }
      operand |= static_cast<uint32_t>(b) << (8 * (i - 1));
    }
    uint32_t n = base_cycles(d.op, d.mode);
    // A 16-bit M adds 1 cycle to a data access, a push or a pull, and 2 to a memory
    // read-modify-write. For example, INC abs with m = 0 counts 6 + 2 = 8, and LDX # with x = 0
    // counts 2 + 1 = 3.
    if (needs_m && m == 0) n += (is_rmw(d.op) && d.mode != Mode::acc) ? 2 : 1;
    if (needs_x && x == 0) n += 1;
    out.cycles += n;
    out.instructions.push_back(CountedInstruction{pc, static_cast<uint8_t>(opcode), mode_text(d.mode), n});
    done += length;
    // A flow operation that ends exactly at end_pc24 is accepted.
    if (ends_flow(d.op) && done < span) {
      out.problem = "the block goes on past the branch, jump, call or return at " + at(pc);
      return out;
    }
    // The widths after the instruction.
    if (d.op == Op::rep || d.op == Op::sep) {
      const int v = d.op == Op::rep ? 0 : 1;
      if (operand & 0x20) m = v;
      if (operand & 0x10) x = v;
    } else if (d.op == Op::plp) {
      m = x = -1;
      unknown_at = pc;
      unknown_by = "PLP";
    } else if (d.op == Op::xce && !after_clc) {
      m = x = -1;  // into emulation mode, or out of it: not the routine form's
      unknown_at = pc;
      unknown_by = "XCE";
    }
    // Cleared by every other instruction, so only a CLC that sits directly before an XCE counts.
    after_clc = d.op == Op::clc;
  }
  // The last instruction ran over the end. For example, a span of 2 holding LDA # with a 16-bit M
  // ends with done at 3.
  if (done != span) {
    out.problem = "the instructions from " + at(pc24) + " run past the block's end " + at(end_pc24);
    return out;
  }
  out.ok = true;
  return out;
}
