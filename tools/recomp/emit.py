"""C++ for the routine kit: one function per routine body, one statement per
instruction with its address and source line beside it."""

from annotations import first
from errors import RecompError
from isa import BRANCHES, state_name

EA = {
    'dp': 'at_dp(rf, 0x%02X)', 'dp_x': 'at_dp_x(rf, 0x%02X)', 'dp_y': 'at_dp_y(rf, 0x%02X)',
    'dp_ind': 'at_dp_ind(rf, 0x%02X)', 'dp_x_ind': 'at_dp_x_ind(rf, 0x%02X)',
    'dp_ind_y': 'at_dp_ind_y(rf, 0x%02X)', 'dp_ind_long': 'at_dp_ind_long(rf, 0x%02X)',
    'dp_ind_long_y': 'at_dp_ind_long_y(rf, 0x%02X)',
    'abs': 'at_abs(rf, 0x%04X)', 'abs_x': 'at_abs_x(rf, 0x%04X)', 'abs_y': 'at_abs_y(rf, 0x%04X)',
    'long': 'at_long(rf, 0x%06X)', 'long_x': 'at_long_x(rf, 0x%06X)',
    'sr': 'at_sr(rf, 0x%02X)', 'sr_ind_y': 'at_sr_ind_y(rf, 0x%02X)',
}

MEMORY_OPS = {
    'LDA': 'lda', 'LDX': 'ldx', 'LDY': 'ldy', 'STA': 'sta', 'STX': 'stx', 'STY': 'sty',
    'STZ': 'stz', 'ADC': 'adc', 'SBC': 'sbc', 'CMP': 'cmp', 'CPX': 'cpx', 'CPY': 'cpy',
    'AND': 'and_', 'ORA': 'ora', 'EOR': 'eor', 'BIT': 'bit', 'ASL': 'asl', 'LSR': 'lsr',
    'ROL': 'rol', 'ROR': 'ror', 'INC': 'inc', 'DEC': 'dec', 'TSB': 'tsb', 'TRB': 'trb',
}

IMMEDIATE_OPS = {
    'LDA': 'lda_imm', 'LDX': 'ldx_imm', 'LDY': 'ldy_imm', 'ADC': 'adc_imm', 'SBC': 'sbc_imm',
    'CMP': 'cmp_imm', 'CPX': 'cpx_imm', 'CPY': 'cpy_imm', 'AND': 'and_imm', 'ORA': 'ora_imm',
    'EOR': 'eor_imm', 'BIT': 'bit_imm',
}

ACCUMULATOR_OPS = {'ASL': 'asl_a', 'LSR': 'lsr_a', 'ROL': 'rol_a', 'ROR': 'ror_a', 'INC': 'inc_a',
                   'DEC': 'dec_a'}

IMPLIED_OPS = {
    'INX': 'inx', 'INY': 'iny', 'DEX': 'dex', 'DEY': 'dey', 'TAX': 'tax', 'TAY': 'tay',
    'TXA': 'txa', 'TYA': 'tya', 'TXY': 'txy', 'TYX': 'tyx', 'TSX': 'tsx', 'TXS': 'txs',
    'TCS': 'tcs', 'TSC': 'tsc', 'TCD': 'tcd', 'TDC': 'tdc', 'XBA': 'xba', 'XCE': 'xce',
    'CLC': 'clc', 'SEC': 'sec', 'CLI': 'cli', 'SEI': 'sei', 'CLD': 'cld', 'SED': 'sed',
    'CLV': 'clv', 'PHA': 'pha', 'PHX': 'phx', 'PHY': 'phy', 'PHP': 'php', 'PHB': 'phb',
    'PHK': 'phk', 'PHD': 'phd', 'PLA': 'pla', 'PLX': 'plx', 'PLY': 'ply', 'PLP': 'plp',
    'PLB': 'plb', 'PLD': 'pld',
}

CONDITIONS = {
    'BEQ': 'rf.c->Z', 'BNE': '!rf.c->Z', 'BCS': 'rf.c->C', 'BCC': '!rf.c->C',
    'BMI': 'rf.c->N', 'BPL': '!rf.c->N', 'BVS': 'rf.c->V', 'BVC': '!rf.c->V',
}


def slot_of(pc24, mult, bits):
    """The slot of a listed target: the top bits of pc24 x mult (32 bits),
    as JUMP_HASHED computes it."""
    return ((pc24 * mult) & 0xFFFFFFFF) >> (32 - bits)


def perfect_hash(targets):
    """(multiplier, bits) that give every target a slot of its own in a table
    of 2^bits slots: the table starts at the first power of two with at least
    four slots per target and doubles until one of a fixed sequence of odd
    multipliers works, so that the same list always gives the same table."""
    bits = max(2, (4 * len(targets) - 1).bit_length())
    while bits <= 16:
        x = 0x9E3779B9
        for _ in range(4096):
            mult = x | 1
            x = (x * 0x5851F42D + 0x14057B7F) & 0xFFFFFFFF
            if len({slot_of(t, mult, bits) for t in targets}) == len(targets):
                return mult, bits
        bits += 1
    raise RecompError('no slot table found for the listed targets')


def pc_text(pc):
    return '$%02X:%04X' % (pc >> 16, pc & 0xFFFF)


class RoutineWriter:
    """Writes one routine (one entry state) as C++ lines."""

    def __init__(self, analyzer, asm, annotations, entry_of, routine):
        self.an = analyzer
        self.asm = asm
        self.annotations = annotations
        self.entry_of = entry_of          # pc24 -> C++ expression of its RoutineEntry
        self.r = routine
        pcs = {}
        for ctx in routine.steps:
            pcs.setdefault(ctx[0], set()).add(ctx)
        self.shared_pc = {pc for pc, ctxs in pcs.items() if len(ctxs) > 1}
        self.labels = set()
        self.block_of = {b.head: b for b in routine.blocks}

    def label(self, ctx):
        self.labels.add(ctx)
        if ctx[0] in self.shared_pc:
            return 'b_%06X_%s' % (ctx[0], state_name(ctx[1], ctx[2]))
        return 'b_%06X' % ctx[0]

    def comment(self, ins):
        line = self.asm.line_of(ins.pc)
        text = ''
        where = ''
        if line is not None:
            text = self.asm.text(line).split(';', 1)[0].strip()
            text = ' '.join(text.split())
            where = '  [%s]' % line.where()
        return '// %s  %s%s' % (pc_text(ins.pc), text, where)

    def operand_expr(self, ins, wide):
        if first(self.annotations, ins.pc, 'operand_from_image'):
            return 'image_operand(rf, 0x%06X, %s)' % (ins.operand_pc(), 'true' if wide else 'false')
        return '0x%04X' % ins.operand if wide else '0x%02X' % ins.operand

    def statement(self, ins):
        mn, mode = ins.mnemonic, ins.mode
        if mode in ('imm_m', 'imm_x'):
            wide = not (ins.m if mode == 'imm_m' else ins.x)
            return '%s(rf, %s);' % (IMMEDIATE_OPS[mn], self.operand_expr(ins, wide))
        if mode == 'acc':
            return '%s(rf);' % ACCUMULATOR_OPS[mn]
        if mn in ('REP', 'SEP'):
            return '%s(rf, 0x%02X);' % (mn.lower(), ins.operand)
        if mn == 'PEA':
            return 'pea(rf, 0x%04X);' % ins.operand
        if mn == 'PER':
            return 'pea(rf, 0x%04X);  // the address PER pushes' % (ins.branch_target() & 0xFFFF)
        if mn == 'PEI':
            return 'pei(rf, 0x%02X);' % ins.operand
        if mn in ('MVN', 'MVP'):
            return '%s(rf, 0x%02X, 0x%02X);' % (mn.lower(), ins.operand & 0xFF, ins.operand >> 8)
        if mn in ('NOP', 'WDM'):
            return '// (no operation)'
        if mn in IMPLIED_OPS:
            return '%s(rf);' % IMPLIED_OPS[mn]
        if mn in MEMORY_OPS and mode in EA:
            return '%s(rf, %s);' % (MEMORY_OPS[mn], EA[mode] % ins.operand)
        raise AssertionError('no statement for %s %s' % (mn, mode))

    def goto_fall(self, out, ctx, next_head):
        if ctx != next_head:
            out.append('  goto %s;' % self.label(ctx))

    def call_returns(self, out, step, next_head):
        if len(step.fall) == 1:
            self.goto_fall(out, step.fall[0], next_head)
            return
        # The callee can return with more than one width: go on in the copy
        # of the return point made for the widths it returned with.
        out.append('  switch (routine_variant(rf.c)) {')
        for ctx in step.fall:
            out.append('    case %d: goto %s;' % (ctx[1] * 2 + ctx[2], self.label(ctx)))
        out.append('    default: goto %s;' % self.label(step.fall[0]))
        out.append('  }')

    def computed_target(self, ins):
        if ins.mode == 'abs_ind_long':
            return 'jump_target_long(rf, 0x%04X)' % ins.operand
        if ins.mode == 'abs_ind':
            return 'jump_target(rf, 0x%04X)' % ins.operand
        return 'jump_target_indexed(rf, 0x%04X)' % ins.operand

    def entry_pointer(self, out, t, name, n):
        """A pointer to the entry of target t, the n-th of list name: a code
        address inside a routine gets an entry of its own first."""
        e = self.entry_of(t)
        if e.startswith('code_at'):
            out.append('    static constexpr RoutineEntry %s_%d = %s;' % (name, n, e))
            return '&%s_%d' % (name, n)
        return '&' + e

    def target_list(self, out, targets, name):
        items = [self.entry_pointer(out, t, name, n) for n, t in enumerate(targets)]
        out.append('    static const RoutineEntry* const %s[] = {%s};' % (name, ', '.join(items)))

    def hashed_target_list(self, out, targets, line):
        """The slots of a listed computed jump: each target at the slot its
        pc24 hashes to, so that the jump finds its target (or learns that it
        is not listed) with one multiplication and one comparison, however
        long the list. Returns the multiplier and the shift."""
        if len(set(targets)) != len(targets):
            raise RecompError('@jump listed names a target twice', line)
        mult, bits = perfect_hash(targets)
        slots = ['nullptr'] * (1 << bits)
        for n, t in enumerate(targets):
            slots[slot_of(t, mult, bits)] = self.entry_pointer(out, t, 'targets', n)
        out.append('    static const RoutineEntry* const targets[%d] = {' % len(slots))
        for i in range(0, len(slots), 4):
            out.append('        ' + ' '.join(x + ',' for x in slots[i:i + 4]))
        out.append('    };')
        return mult, 32 - bits

    def leave_check(self, out, block, step):
        """The check a @leave_if adds after its instruction: each word read
        through the bus in the order written (charging nothing), and, when
        every one holds its value, the routine left for the target as a taken
        branch out of it leaves (one extra cycle, a tail jump whose site is
        the block's first pc24)."""
        leave = step.leave
        if leave is None:
            return
        note = leave.note
        out.append('  {  // %s  @leave_if %s  [%s]' % (pc_text(step.ins.pc), note.text, note.line.where()))
        at = {None: 'at_abs(rf, 0x%04X)', 'x': 'at_abs_x(rf, 0x%04X)', 'y': 'at_abs_y(rf, 0x%04X)'}
        for i, (address, index, _) in enumerate(leave.conditions):
            out.append('    const uint16_t word_%d = rd16(rf, %s);' % (i, at[index] % address))
        test = ' && '.join('word_%d == 0x%04X' % (i, value) for i, (_, _, value) in enumerate(leave.conditions))
        out.append('    BRANCH_OUT(%s, %s, 0x%06X);' % (test, self.entry_of(leave.target), block.pc))
        out.append('  }')

    def last(self, out, block, step, next_head):
        ins = step.ins
        kind = step.kind
        site = '0x%06X' % ins.pc
        block_site = '0x%06X' % block.pc
        if kind == 'next':
            out.append('  %-40s %s' % (self.statement(ins), self.comment(ins)))
            self.leave_check(out, block, step)
            self.goto_fall(out, block.fall, next_head)
        elif kind == 'branch':
            out.append('  %-40s %s' % ('%s(%s);' % (ins.mnemonic, self.label(step.target_ctx)),
                                        self.comment(ins)))
            self.leave_check(out, block, step)
            self.goto_fall(out, step.fall[0], next_head)
        elif kind == 'branch_out':
            out.append('  %-40s %s' % ('BRANCH_OUT(%s, %s, %s);' % (
                CONDITIONS[ins.mnemonic], self.entry_of(step.target), block_site), self.comment(ins)))
            self.leave_check(out, block, step)
            self.goto_fall(out, step.fall[0], next_head)
        elif kind == 'goto':
            out.append('  %-40s %s' % ('goto %s;' % self.label(step.target_ctx), self.comment(ins)))
        elif kind == 'tail':
            macro = 'JML' if ins.mnemonic == 'JML' else 'JMP'
            where = site if ins.mnemonic in ('JMP', 'JML') else block_site
            out.append('  %-40s %s' % ('%s(%s, %s);' % (macro, self.entry_of(step.target), where),
                                        self.comment(ins)))
        elif kind == 'call':
            out.append('  %-40s %s' % ('%s(%s, %s);' % (ins.mnemonic, self.entry_of(step.target), site),
                                        self.comment(ins)))
            self.call_returns(out, step, next_head)
        elif kind == 'call_computed':
            out.append('  {  %s' % self.comment(ins))
            form = step.jump.args[0]
            if form == 'table':
                out.append('    switch (rf.c->X / 2) {')
                for i, t in enumerate(step.table):
                    out.append('      case %d: JSR(%s, %s); break;' % (i, self.entry_of(t), site))
                out.append('      default: JSR(code_at(%s), %s); break;' % (self.computed_target(ins), site))
                out.append('    }')
            elif form == 'listed':
                self.target_list(out, [self.an.resolve(t, step.jump.line) for t in step.jump.args[1:]],
                                 'callees')
                out.append('    const uint32_t target = %s;' % self.computed_target(ins))
                out.append('    JSR_LISTED(target, callees, %s);' % site)
            else:
                out.append('    JSR(code_at(%s), %s);' % (self.computed_target(ins), site))
            out.append('  }')
            self.call_returns(out, step, next_head)
        elif kind == 'return':
            out.append('  %-40s %s' % ('%s(%s);' % (ins.mnemonic, site), self.comment(ins)))
        elif kind == 'rti':
            out.append('  %-40s %s' % ('RTI();', self.comment(ins)))
        elif kind == 'computed':
            form = step.jump.args[0]
            if form == 'unknown':
                out.append('  %-40s %s' % ('JUMP_UNKNOWN(%s);' % site, self.comment(ins)))
            else:
                out.append('  {  %s' % self.comment(ins))
                if form == 'table':
                    self.target_list(out, step.table, 'targets')
                    out.append('    JUMP_TABLE(rf.c->X, targets, %s);' % site)
                else:
                    targets = [self.an.resolve(t, step.jump.line) for t in step.jump.args[1:]]
                    mult, shift = self.hashed_target_list(out, targets, step.jump.line)
                    out.append('    const uint32_t target = %s;' % self.computed_target(ins))
                    out.append('    JUMP_HASHED(target, targets, 0x%08Xu, %d, %s);' % (mult, shift, site))
                out.append('  }')
        else:
            raise AssertionError(kind)

    def body(self):
        """The lines of the routine after its prologue."""
        blocks = self.r.blocks
        chunks = []
        for i, b in enumerate(blocks):
            next_head = blocks[i + 1].head if i + 1 < len(blocks) else None
            out = ['  GAME_BLOCK(0x%06X, %d);' % (b.pc, b.cycles)]
            for step in b.steps[:-1]:
                out.append('  %-40s %s' % (self.statement(step.ins), self.comment(step.ins)))
                self.leave_check(out, b, step)
            self.last(out, b, b.steps[-1], next_head)
            chunks.append((b.head, out))
        lines = []
        for head, out in chunks:
            if head in self.labels:
                lines.append('%s:' % self.label(head))
            lines.extend(out)
        return lines
