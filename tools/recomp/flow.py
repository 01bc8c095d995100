"""Following a routine's code from its entry in a known M/X state: every
instruction it can reach, with the widths where it stands, the control form
of each (branch, jump, call, return, computed jump, tail jump), the block
heads and blocks, the widths it can return with, and the bytes it was made
from."""

from annotations import first
from errors import RecompError
from isa import BRANCHES, decode, parse_state, state_name

UNCARRIED = {
    'BRK': 'BRK enters the interrupt vector; a routine cannot carry it',
    'COP': 'COP enters the interrupt vector; a routine cannot carry it',
    'WAI': 'WAI waits for an interrupt; only the interpreter can wait',
    'STP': 'STP stops the processor; only the interpreter can stop',
}


class Step:
    """One instruction in one M/X state and what it does to the flow."""

    def __init__(self, ins, kind):
        self.ins = ins
        self.kind = kind          # next, branch, branch_out, goto, tail, call, call_computed,
                                  # return, rti, computed
        self.target = None        # pc24 of a branch, jump or call target
        self.target_ctx = None    # internal target (pc, m, x)
        self.fall = []            # contexts that follow in sequence (several after a call)
        self.jump = None          # the @jump annotation of a computed form
        self.table = []           # fixed targets of a @jump table form
        self.leave = None         # the check of a @leave_if after the instruction


class Leave:
    """A @leave_if check: the words it reads, in order, as (address, index
    'x', 'y' or None, value), and the pc24 it leaves for."""

    def __init__(self, conditions, target, note):
        self.conditions = conditions
        self.target = target
        self.note = note


class Block:
    def __init__(self, head):
        self.head = head          # (pc, m, x)
        self.steps = []
        self.cycles = 0
        self.fall = None          # the head this block runs into without a jump

    @property
    def pc(self):
        return self.head[0]


class Routine:
    def __init__(self, entry, state):
        self.entry = entry
        self.state = state
        self.steps = {}           # ctx -> Step
        self.heads = set()
        self.blocks = []
        self.exits = set()        # (m, x) at its returns, and its tail targets' returns
        self.ranges = []          # (pc24, length) of the bytes it was made from


class Analyzer:
    def __init__(self, asm, ops, rows, annotations):
        self.asm = asm
        self.ops = ops
        self.rows_by_pc = {r.pc24: r for r in rows}
        self.annotations = annotations
        self._routines = {}
        self._busy = set()

    # ---- helpers ----

    def _ann(self, pc, kind):
        return first(self.annotations, pc, kind)

    def _line(self, pc):
        return self.asm.line_of(pc)

    def _err(self, message, pc):
        raise RecompError(message, self._line(pc))

    def resolve(self, name, line):
        """A @jump target: a label or a $-prefixed pc24."""
        if name.startswith('$'):
            try:
                return int(name[1:].replace(':', ''), 16)
            except ValueError:
                raise RecompError('bad target %s' % name, line)
        for row in self.rows_by_pc.values():
            if row.label == name:
                return row.pc24
        if name in self.asm.ambiguous:
            raise RecompError('%s is a label of several sources: name the target by its pc24 ($C4757D)' % name,
                              line)
        if name in self.asm.symbols:
            return self.asm.symbols[name][0]
        raise RecompError('unknown target %s' % name, line)

    def _term(self, text, a):
        """A number or a name of the annotation's source."""
        if text.startswith('$'):
            return int(text[1:], 16)
        if text.isdigit():
            return int(text)
        value = self.asm.source_symbols.get(a.line.path, {}).get(text)
        if value is None:
            raise RecompError('@leave_if names %s, which %s does not define as a constant or label'
                              % (text, a.line.path), a.line)
        return value

    def _leave(self, a):
        conditions = []
        for address, index, value in a.conditions:
            where, v = self._term(address, a), self._term(value, a)
            if where > 0xFFFF:
                raise RecompError('@leave_if reads words at 16-bit addresses in the data bank: %s is $%X'
                                  % (address, where), a.line)
            if v > 0xFFFF:
                raise RecompError('@leave_if compares 16-bit words: %s is $%X' % (value, v), a.line)
            conditions.append((where, index, v))
        target = self.asm.source_symbols.get(a.line.path, {}).get(a.target)
        if target is None:
            target = self.resolve(a.target, a.line)
        return Leave(conditions, target, a)

    def exit_states(self, pc, state, origin):
        """The widths the code at pc, entered in state, returns with; empty
        when they cannot be known (no source there, or followed already)."""
        if self.asm.byte(pc) is None or (pc, state) in self._busy:
            return set()
        try:
            return self.routine(pc, state).exits
        except RecompError as e:
            if e.line is not None and origin is not None:
                e.message += ' (followed from the call or jump at %s)' % origin.where()
            raise

    # ---- the analysis ----

    def routine(self, entry, state):
        key = (entry, state)
        if key in self._routines:
            return self._routines[key]
        self._busy.add(key)
        try:
            r = self._follow(entry, state)
        finally:
            self._busy.discard(key)
        self._routines[key] = r
        return r

    def _leaves(self, r, ins, target):
        """True when a jump or branch to target is a tail jump."""
        if self._ann(ins.pc, 'tail'):
            return True
        inside = self._ann(ins.pc, 'inside')
        if inside is not None and self._inside_applies(r, inside):
            return False
        if target == r.entry:
            return False
        if target in self.rows_by_pc:
            return True
        return (target >> 16) != ins.bank

    @staticmethod
    def _mx_state(r, mx):
        """The widths an @mx annotation names, in routine r."""
        if mx.args[0] == 'entry':
            return r.state
        return parse_state(mx.args[0])

    def _inside_applies(self, r, inside):
        """@inside alone holds in every routine; with labels only in the
        routines whose entry rows carry one of them (a branch that stays in
        one routine may leave another that shares its code)."""
        if not inside.args:
            return True
        row = self.rows_by_pc.get(r.entry)
        return row is not None and row.label in inside.args

    def _after(self, r, ins):
        """Widths after an instruction that goes on in sequence."""
        m, x = ins.m, ins.x
        mx = self._ann(ins.pc, 'mx')
        if mx is not None:
            return self._mx_state(r, mx)
        if ins.mnemonic == 'REP':
            if ins.operand & 0x20:
                m = 0
            if ins.operand & 0x10:
                x = 0
        elif ins.mnemonic == 'SEP':
            if ins.operand & 0x20:
                m = 1
            if ins.operand & 0x10:
                x = 1
        elif ins.mnemonic == 'PLP':
            self._err('the widths after PLP are not known: annotate it with @mx (the state it pulls)',
                      ins.pc)
        return m, x

    def _decode(self, ctx, origin):
        pc, m, x = ctx
        ins = decode(self.ops, self.asm.byte, pc, m, x)
        if ins is None:
            where = origin if origin is not None else None
            raise RecompError('the code at $%06X is not in any source (reached from here)' % pc, where)
        sizes = self.asm.span_sizes_at(pc)
        if not sizes:
            self._err('the flow reaches $%06X, which is not the start of an instruction' % pc, pc)
        if ins.length not in sizes:
            self._err('reached with %s, the instruction at $%06X is %d bytes long, but its source line '
                      'assembles %d: the widths where it stands differ from those the assembler assumed '
                      '(check REP/SEP, .a8/.a16/.i8/.i16, or annotate the widths with @mx)'
                      % (state_name(m, x), pc, ins.length, max(sizes)), pc)
        return ins

    def _call_returns(self, r, ins, targets):
        mx = self._ann(ins.pc, 'mx')
        if mx is not None:
            return [self._mx_state(r, mx)]
        states = set()
        for t in targets:
            states |= self.exit_states(t, (ins.m, ins.x), self._line(ins.pc))
        if not states:
            states = {(ins.m, ins.x)}
        return sorted(states)

    def _table(self, ins, count):
        bank = ins.pc & 0xFF0000
        targets = []
        for i in range(count):
            a = bank | ((ins.operand + 2 * i) & 0xFFFF)
            lo, hi = self.asm.byte(a), self.asm.byte(bank | ((a + 1) & 0xFFFF))
            if lo is None or hi is None:
                self._err('entry %d of the jump table at $%06X is not in any source' % (i, bank | ins.operand),
                          ins.pc)
            targets.append(bank | lo | hi << 8)
        return targets

    def _computed(self, r, ins, step):
        a = self._ann(ins.pc, 'jump')
        if a is None:
            self._err('%s is a computed jump: annotate it with @jump listed <targets>, '
                      '@jump table <entries> or @jump unknown' % ins.mnemonic, ins.pc)
        step.jump = a
        if a.args[0] == 'table':
            if ins.mode != 'abs_x_ind':
                self._err('@jump table needs an indexed jump, JMP (abs,X) or JSR (abs,X)', ins.pc)
            step.table = self._table(ins, int(a.args[1]))
            return step.table
        if a.args[0] == 'listed':
            return [self.resolve(t, a.line) for t in a.args[1:]]
        return []

    def _follow(self, entry, state):
        r = Routine(entry, state)
        origin = {}
        work = [(entry, state[0], state[1])]
        next_preds = {}
        while work:
            ctx = work.pop()
            if ctx in r.steps:
                continue
            ins = self._decode(ctx, origin.get(ctx))
            mn = ins.mnemonic
            if mn in UNCARRIED:
                self._err(UNCARRIED[mn], ins.pc)
            if mn == 'PEA' and ins.operand == 0xC2AE:
                self._err('PEA $C2AE: the interpreter clears Y there and a routine would not', ins.pc)
            for kind in ('tail', 'inside'):
                if self._ann(ins.pc, kind) and mn not in BRANCHES | {'BRA', 'BRL', 'JMP', 'JML'}:
                    self._err('@%s belongs on a jump or branch' % kind, ins.pc)
            if self._ann(ins.pc, 'jump') and ins.mode not in ('abs_ind', 'abs_x_ind', 'abs_ind_long'):
                self._err('@jump belongs on a computed jump (JMP (abs), JMP (abs,X), JML [abs], '
                          'JSR (abs,X))', ins.pc)
            if self._ann(ins.pc, 'operand_from_image') and ins.mode not in ('imm_m', 'imm_x'):
                self._err('@operand_from_image needs an immediate operand', ins.pc)
            here = self._line(ins.pc)

            def go(nctx, pred=None):
                origin.setdefault(nctx, here)
                if pred is not None:
                    next_preds.setdefault(nctx, set()).add(pred)
                work.append(nctx)

            if mn in BRANCHES or mn in ('BRA', 'BRL') or (mn in ('JMP', 'JML') and ins.mode in ('abs', 'long')):
                target = ins.branch_target() if ins.mode in ('rel8', 'rel16') else \
                    (ins.operand if ins.mode == 'long' else (ins.pc & 0xFF0000) | ins.operand)
                conditional = mn in BRANCHES
                if self._leaves(r, ins, target):
                    step = Step(ins, 'branch_out' if conditional else 'tail')
                    step.target = target
                else:
                    step = Step(ins, 'branch' if conditional else 'goto')
                    step.target = target
                    step.target_ctx = (target, ins.m, ins.x)
                    go(step.target_ctx)
                if conditional:
                    step.fall = [(ins.next_pc(), ins.m, ins.x)]
                    go(step.fall[0])
            elif mn in ('JSR', 'JSL') and ins.mode in ('abs', 'long'):
                step = Step(ins, 'call')
                step.target = ins.operand if mn == 'JSL' else (ins.pc & 0xFF0000) | ins.operand
                for s in self._call_returns(r, ins, [step.target]):
                    step.fall.append((ins.next_pc(),) + s)
                for f in step.fall:
                    go(f)
            elif mn == 'JSR':   # JSR (abs,X)
                step = Step(ins, 'call_computed')
                targets = self._computed(r, ins, step)
                for s in self._call_returns(r, ins, targets):
                    step.fall.append((ins.next_pc(),) + s)
                for f in step.fall:
                    go(f)
            elif mn in ('JMP', 'JML'):   # (abs), (abs,X), [abs]
                step = Step(ins, 'computed')
                self._computed(r, ins, step)
            elif mn in ('RTS', 'RTL'):
                step = Step(ins, 'return')
            elif mn == 'RTI':
                step = Step(ins, 'rti')
            else:
                step = Step(ins, 'next')
                nxt = (ins.next_pc(),) + self._after(r, ins)
                step.fall = [nxt]
                go(nxt, ctx)
            leave = self._ann(ins.pc, 'leave_if')
            if leave is not None:
                if step.kind not in ('next', 'branch', 'branch_out'):
                    self._err('@leave_if belongs on an instruction the code goes on from in sequence (a '
                              'conditional branch checks where it is not taken), not on a jump, call or return',
                              ins.pc)
                step.leave = self._leave(leave)
            r.steps[ctx] = step

        inside = {c[0] for c in r.steps}
        for ctx, step in r.steps.items():
            if step.leave is not None and step.leave.target in inside:
                self._err('the target of @leave_if, $%06X, lies inside the routine: the check leaves it'
                          % step.leave.target, ctx[0])

        self._blocks(r, next_preds)
        self._exits(r)
        self._ranges(r)
        return r

    def _blocks(self, r, next_preds):
        heads = {(r.entry,) + r.state}
        for ctx, step in r.steps.items():
            if step.target_ctx is not None:
                heads.add(step.target_ctx)
            if step.kind in ('branch', 'branch_out', 'call', 'call_computed'):
                heads.update(step.fall)
            if self._ann(ctx[0], 'head'):
                heads.add(ctx)
        for ctx, preds in next_preds.items():
            if len(preds) > 1:
                heads.add(ctx)
        r.heads = heads
        entry = (r.entry,) + r.state
        for head in [entry] + sorted(h for h in heads if h != entry):
            b = Block(head)
            ctx = head
            passed = {head}
            while True:
                step = r.steps[ctx]
                b.steps.append(step)
                b.cycles += step.ins.static_cycles()
                if step.kind != 'next':
                    break
                nxt = step.fall[0]
                # A head marked @join is passed through by the code that runs
                # into it; only jumps and branches start its own block.
                if nxt in heads and (nxt in passed or not self._ann(nxt[0], 'join')):
                    b.fall = nxt
                    break
                passed.add(nxt)
                ctx = nxt
            r.blocks.append(b)
        for b in r.blocks:
            for i, step in enumerate(b.steps):
                if step.ins.mnemonic == 'XCE' and (i == 0 or b.steps[i - 1].ins.mnemonic != 'CLC'):
                    self._err('XCE is carried only right after CLC (the game stays in native mode)',
                              step.ins.pc)

    def _exits(self, r):
        for ctx, step in r.steps.items():
            ins = step.ins
            if step.leave is not None:
                after = step.fall[0]
                r.exits |= self.exit_states(step.leave.target, (after[1], after[2]), self._line(ins.pc))
            if step.kind == 'return':
                r.exits.add((ins.m, ins.x))
            elif step.kind in ('tail', 'branch_out'):
                r.exits |= self.exit_states(step.target, (ins.m, ins.x), self._line(ins.pc))
            elif step.kind == 'computed' and step.jump.args[0] != 'unknown':
                targets = step.table or [self.resolve(t, step.jump.line) for t in step.jump.args[1:]]
                for t in targets:
                    r.exits |= self.exit_states(t, (ins.m, ins.x), self._line(ins.pc))

    def _ranges(self, r):
        covered = set()
        for step in r.steps.values():
            ins = step.ins
            skip = set()
            if self._ann(ins.pc, 'operand_from_image'):
                skip = {(ins.pc & 0xFF0000) | ((ins.pc + 1 + i) & 0xFFFF) for i in range(ins.length - 1)}
            for i in range(ins.length):
                a = (ins.pc & 0xFF0000) | ((ins.pc + i) & 0xFFFF)
                if a not in skip:
                    covered.add(a)
            if step.table:
                bank = ins.pc & 0xFF0000
                for i in range(2 * len(step.table)):
                    covered.add(bank | ((ins.operand + i) & 0xFFFF))
        ranges = []
        for a in sorted(covered):
            if ranges and ranges[-1][0] + ranges[-1][1] == a:
                ranges[-1][1] += 1
            else:
                ranges.append([a, 1])
        r.ranges = [(a, n) for a, n in ranges]
