"""The 65816 instruction set as the recompiler sees it: the shared opcode
table (cpu65816/opcodes_65816.def), instruction decoding in a known M/X state
and the static cycle count of each instruction."""

import re
from dataclasses import dataclass

OPERAND_BYTES = {
    'imp': 0, 'acc': 0, 'imm8': 1, 'sig': 1, 'imm16': 2,
    'dp': 1, 'dp_x': 1, 'dp_y': 1, 'dp_ind': 1, 'dp_x_ind': 1, 'dp_ind_y': 1,
    'dp_ind_long': 1, 'dp_ind_long_y': 1, 'sr': 1, 'sr_ind_y': 1,
    'abs': 2, 'abs_x': 2, 'abs_y': 2, 'abs_ind': 2, 'abs_x_ind': 2, 'abs_ind_long': 2,
    'long': 3, 'long_x': 3, 'rel8': 1, 'rel16': 2, 'block': 2,
}

# Operations whose memory or immediate operand follows the accumulator width,
# those that follow the index width, and the read-modify-writes.
M_DATA = {'ORA', 'AND', 'EOR', 'ADC', 'STA', 'LDA', 'CMP', 'SBC', 'BIT', 'STZ'}
X_DATA = {'LDX', 'LDY', 'STX', 'STY', 'CPX', 'CPY'}
RMW = {'ASL', 'LSR', 'ROL', 'ROR', 'INC', 'DEC', 'TSB', 'TRB'}
BRANCHES = {'BPL', 'BMI', 'BVC', 'BVS', 'BCC', 'BCS', 'BNE', 'BEQ'}


@dataclass(frozen=True)
class OpInfo:
    code: int
    mnemonic: str
    mode: str
    cycles: int


def load_opcodes(path):
    """The 256 rows of the shared table, indexed by opcode."""
    table = [None] * 256
    pattern = re.compile(r'^OP\(0x([0-9A-Fa-f]{2}),\s*(\w+),\s*(\w+),\s*(\d+)\)\s*$')
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = pattern.match(line.strip())
            if not m:
                continue
            code = int(m.group(1), 16)
            mode = m.group(3)
            if mode not in OPERAND_BYTES and mode not in ('imm_m', 'imm_x'):
                raise ValueError('%s: unknown addressing mode %s' % (path, mode))
            table[code] = OpInfo(code, m.group(2), mode, int(m.group(4)))
    missing = [i for i in range(256) if table[i] is None]
    if missing:
        raise ValueError('%s: opcodes missing from the table: %s' % (path, missing[:8]))
    return table


def operand_size(mode, m, x):
    if mode == 'imm_m':
        return 1 if m else 2
    if mode == 'imm_x':
        return 1 if x else 2
    return OPERAND_BYTES[mode]


@dataclass
class Instr:
    pc: int          # pc24 of the opcode
    op: OpInfo
    m: int           # accumulator width flag where the instruction stands (1 = 8-bit)
    x: int           # index width flag
    length: int
    operand: int     # the operand bytes as a little-endian number (0 when none)

    @property
    def mnemonic(self):
        return self.op.mnemonic

    @property
    def mode(self):
        return self.op.mode

    @property
    def bank(self):
        return self.pc >> 16

    def next_pc(self):
        return (self.pc & 0xFF0000) | ((self.pc + self.length) & 0xFFFF)

    def operand_pc(self):
        """pc24 of the first operand byte."""
        return (self.pc & 0xFF0000) | ((self.pc + 1) & 0xFFFF)

    def branch_target(self):
        """Target of a relative branch (BRL and PER included), in the code's bank."""
        if self.mode == 'rel8':
            disp = self.operand - 0x100 if self.operand & 0x80 else self.operand
        else:
            disp = self.operand - 0x10000 if self.operand & 0x8000 else self.operand
        return (self.pc & 0xFF0000) | ((self.pc + self.length + disp) & 0xFFFF)

    def static_cycles(self):
        """The cycles this instruction adds to its block's static charge: the
        table's base count, +1 for each 16-bit operand by the widths where it
        stands, +2 for a 16-bit read-modify-write, +1 for RTI in native mode.
        Run-time extras (direct page with D's low byte set, page crossing,
        taken branches, further bytes of a block move) are not included."""
        n = self.op.cycles
        mn, mode = self.mnemonic, self.mode
        if mode == 'imm_m' and not self.m:
            n += 1
        elif mode == 'imm_x' and not self.x:
            n += 1
        elif mn in M_DATA and mode != 'imm_m' and not self.m:
            n += 1
        elif mn in X_DATA and mode != 'imm_x' and not self.x:
            n += 1
        elif mn in RMW and mode != 'acc' and not self.m:
            n += 2
        elif mn in ('PHA', 'PLA') and not self.m:
            n += 1
        elif mn in ('PHX', 'PHY', 'PLX', 'PLY') and not self.x:
            n += 1
        elif mn in ('RTI', 'COP'):
            n += 1
        return n


def decode(ops, read, pc, m, x):
    """Decodes the instruction at pc in state (m, x); read(pc24) gives a byte
    or None. Returns None when a byte of it is missing."""
    code = read(pc)
    if code is None:
        return None
    op = ops[code]
    size = operand_size(op.mode, m, x)
    operand = 0
    for i in range(size):
        b = read((pc & 0xFF0000) | ((pc + 1 + i) & 0xFFFF))
        if b is None:
            return None
        operand |= b << (8 * i)
    return Instr(pc, op, m, x, 1 + size, operand)


def state_name(m, x):
    return 'M%dX%d' % (m, x)


def parse_state(text):
    m = re.fullmatch(r'M([01])X([01])', text)
    if not m:
        return None
    return int(m.group(1)), int(m.group(2))


STATES = ['M0X0', 'M0X1', 'M1X0', 'M1X1']   # variant order of a routine row
