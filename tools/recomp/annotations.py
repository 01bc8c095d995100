"""Annotations: comments of the form `; @word arguments` in the game's
sources that tell the recompiler what the bytes alone do not say. Each
attaches to the instruction on its line, or, on a line without code, to the
next instruction below it in the same file."""

import re

from asm import SourceLine
from errors import RecompError
from isa import parse_state

KINDS = {
    'mx': 'the widths after this instruction: @mx M0X0 (M1X0, ...), or @mx entry: those the routine '
          'was entered with (a PLP that pulls the P its PHP pushed at the entry)',
    'head': 'a block starts at this instruction',
    'join': 'the code that runs into this instruction keeps its block (jumps here still start one)',
    'jump': 'a computed jump or call: @jump listed <targets>, @jump table <entries> or @jump unknown '
            '(a long list may go on over several "@jump listed" lines above the instruction)',
    'tail': 'this jump or branch leaves the routine (a tail jump) though its target is no routine entry',
    'inside': 'this jump or branch stays inside the routine though its target is another routine entry '
              '(@inside <labels>: only in the routines with those entry labels; a tail jump in the others)',
    'yield_at_entry': 'the routine yields at entry while a scheduled slice runs',
    'leave_if': 'a check the bytes do not hold: right after this instruction the body leaves the routine for a '
                'target when words of memory hold given values: @leave_if <word> = <value> '
                '[and <word> = <value>]... to <target>, a word being an absolute address, plain or indexed '
                '(name, name,x, name,y)',
    'operand_from_image': 'the immediate operand is read from the image at run time',
}

ANNOTATION = re.compile(r'(?:^|(?<=\s))@([A-Za-z_]+)([^@]*)')


class Annotation:
    def __init__(self, kind, args, line, text=''):
        self.kind = kind
        self.args = args
        self.line = line
        self.text = text          # the arguments as written
        self.conditions = []      # @leave_if: (address, index 'x', 'y' or None, value), names unresolved
        self.target = None        # @leave_if: the target as written


# @leave_if: conditions joined by "and", then "to" and the target. A word is
# an absolute address (a: may stand before it, as in the source), plain or
# indexed by X or Y; addresses, values and targets are names of the source
# or numbers ($hex or decimal).
TERM = r'(?:\$[0-9A-Fa-f]+|\d+|[A-Za-z_]\w*)'
CONDITION = re.compile(r'^(?:a:)?(' + TERM + r')(?:\s*,\s*([xXyY]))?\s*=\s*(' + TERM + r')$')
TARGET = re.compile(r'^(?:\$[0-9A-Fa-f]{6}|[A-Za-z_]\w*)$')


def _leave_if(a):
    body, sep, target = a.text.rpartition(' to ')
    target = target.strip()
    if not sep or not TARGET.match(target):
        raise RecompError('@leave_if ends with "to <target>": a label or a $-prefixed pc24', a.line)
    conditions = []
    for part in re.split(r'\s+and\s+', body.strip()):
        m = CONDITION.match(part.strip())
        if not m:
            raise RecompError('@leave_if takes "<word> = <value>" conditions joined by "and" (a word: name, '
                              'name,x or name,y), not "%s"' % part.strip(), a.line)
        index = m.group(2).lower() if m.group(2) else None
        conditions.append((m.group(1), index, m.group(3)))
    a.conditions = conditions
    a.target = target


def _comment(text):
    """The comment part of a ca65 line (after the first ';' outside quotes)."""
    quote = None
    for i, ch in enumerate(text):
        if quote:
            if ch == quote:
                quote = None
        elif ch in '"\'':
            quote = ch
        elif ch == ';':
            return text[i + 1:]
    return None


def _check(a):
    if a.kind not in KINDS:
        raise RecompError('unknown annotation @%s (known: %s)' % (a.kind, ', '.join('@' + k for k in KINDS)),
                          a.line)
    if a.kind == 'mx':
        if len(a.args) != 1 or (a.args[0] != 'entry' and parse_state(a.args[0]) is None):
            raise RecompError('@mx takes one state, M0X0, M0X1, M1X0 or M1X1, or entry', a.line)
    elif a.kind == 'jump':
        ok = (len(a.args) >= 2 and a.args[0] == 'listed') or \
             (len(a.args) == 2 and a.args[0] == 'table' and re.fullmatch(r'\d+', a.args[1])) or \
             (a.args == ['unknown'])
        if not ok:
            raise RecompError('@jump takes "listed <targets...>", "table <entries>" or "unknown"', a.line)
    elif a.kind == 'leave_if':
        _leave_if(a)
    elif a.kind == 'inside':
        bad = [t for t in a.args if not re.fullmatch(r'[A-Za-z_]\w*', t)]
        if bad:
            raise RecompError('@inside takes the entry labels of the routines it applies to, not %s' % bad[0],
                              a.line)
    elif a.args:
        raise RecompError('@%s takes no arguments' % a.kind, a.line)


def parse(asm):
    """pc24 -> [Annotation] for every annotation of the assembled sources."""
    found = {}
    for path, lines in asm.texts.items():
        spans_by_line = {}
        for (p, number), spans in asm.line_spans.items():
            if p == path:
                spans_by_line[number] = min(start for start, _ in spans)
        numbers = sorted(spans_by_line)
        for number, text in enumerate(lines, 1):
            comment = _comment(text)
            if comment is None or '@' not in comment:
                continue
            line = SourceLine(path, number)
            items = []
            for m in ANNOTATION.finditer(comment):
                args = [t for t in re.split(r'[\s,]+', m.group(2).strip()) if t]
                items.append(Annotation(m.group(1), args, line, ' '.join(m.group(2).split())))
            if not items:
                continue
            pc = spans_by_line.get(number)
            if pc is None:
                later = [n for n in numbers if n > number]
                if not later:
                    raise RecompError('@%s attaches to no instruction (no code below it)' % items[0].kind, line)
                pc = spans_by_line[later[0]]
            for a in items:
                _check(a)
                found.setdefault(pc, []).append(a)
    for items in found.values():
        _merge_jump_lists(items)
        checks = [a for a in items if a.kind == 'leave_if']
        if len(checks) > 1:
            raise RecompError('one @leave_if per instruction (join its conditions with "and")', checks[1].line)
    return found


def _merge_jump_lists(items):
    """Several @jump listed annotations of one instruction make one list, in
    source order; any other second @jump is an error."""
    jumps = [a for a in items if a.kind == 'jump']
    if len(jumps) < 2:
        return
    if any(a.args[0] != 'listed' for a in jumps):
        raise RecompError('one @jump per instruction (only "@jump listed" may go on over several lines)',
                          jumps[1].line)
    first_jump = jumps[0]
    for a in jumps[1:]:
        first_jump.args.extend(a.args[1:])
        items.remove(a)


def first(annotations, pc, kind):
    for a in annotations.get(pc, []):
        if a.kind == kind:
            return a
    return None
