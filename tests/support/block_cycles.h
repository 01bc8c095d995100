#pragma once
// The static cycle charge of a recompiled block counted from its bytes
// alone, apart from the recompiler: the instructions are decoded here and
// charged by the routine form's rules, which are written here afresh from the
// 65816 data sheet (native mode, 8-bit registers, the low byte of D 0, no
// page crossing), not read from the opcode table the recompiler and the
// interpreter share:
//
//   - each instruction's base count by its operation and addressing mode;
//   - one more for each operand that is 16 bits wide by the widths where it
//     stands (immediates, memory reads and writes by M or X, pushes and pulls
//     of A, X and Y), two more for a 16-bit read-modify-write of memory, one
//     more for RTI (native mode).
//
// The widths are followed through the block from its entry widths by REP and
// SEP (and CLC; XCE, which keeps them). The bytes do not say what a PLP
// pulls: after one, an instruction whose cost or length depends on a width
// cannot be counted, and the count says so.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A byte of the code at a pc24, or -1 where none lies.
using CodeByte = std::function<int(uint32_t pc24)>;

// One instruction of a counted block.
struct CountedInstruction {
  uint32_t pc24;
  uint8_t opcode;
  const char* mode;  // its addressing mode as written: "abs,X", "(dp),Y", "#", ...
  uint32_t cycles;   // its part of the block's charge
};

struct BlockCount {
  bool ok = false;
  uint32_t cycles = 0;
  std::vector<CountedInstruction> instructions;
  std::string problem;  // why the bytes could not be counted (ok false)
};

// Counts the block whose first instruction lies at pc24, entered with the
// widths m and x (1 = 8-bit), and whose last instruction ends just before
// end_pc24 (in the same bank). A branch, jump, call or return may only be
// the block's last instruction.
BlockCount count_block_cycles(const CodeByte& byte, uint32_t pc24, uint8_t m, uint8_t x, uint32_t end_pc24);
