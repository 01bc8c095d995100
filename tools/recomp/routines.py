"""The routine list (game/routine_list.h and lists of the same form): one
ROUTINE_ROW(pc24, label, M0X0, M0X1, M1X0, M1X1) a line, each state column
NO, LATER or BODY."""

import re

from asm import SourceLine
from errors import RecompError
from isa import STATES

ROW = re.compile(r'^\s*ROUTINE_ROW\(\s*0x([0-9A-Fa-f]{6})\s*,\s*([A-Za-z_]\w*)\s*,'
                 r'\s*(NO|LATER|BODY)\s*,\s*(NO|LATER|BODY)\s*,\s*(NO|LATER|BODY)\s*,\s*(NO|LATER|BODY)\s*\)')


class Row:
    def __init__(self, index, pc24, label, columns, line):
        self.index = index
        self.pc24 = pc24
        self.label = label
        self.columns = dict(zip(STATES, columns))
        self.line = line

    def bodies(self):
        return [s for s in STATES if self.columns[s] == 'BODY']

    def name(self, state):
        return '%s_%s' % (self.label, state)


def parse_list(path, shown):
    rows = []
    with open(path, encoding='utf-8') as f:
        for number, text in enumerate(f, 1):
            if not text.lstrip().startswith('ROUTINE_ROW('):
                continue
            m = ROW.match(text)
            if not m:
                raise RecompError('malformed routine row', SourceLine(shown, number))
            rows.append(Row(len(rows), int(m.group(1), 16), m.group(2), m.groups()[2:],
                            SourceLine(shown, number)))
    for a, b in zip(rows, rows[1:]):
        if b.pc24 <= a.pc24:
            raise RecompError('rows must be sorted by ascending pc24', b.line)
    return rows
