#!/usr/bin/env python3
"""Writes the C++ form of the game's work-RAM definitions (game/wram.inc):

    wram_header.py game/wram.inc <out>/game/wram.h

Each `name = value ; comment` line becomes `inline constexpr uint32_t name =
value;` in namespace wram, with its comment; section comments are kept."""

import re
import sys

LINE = re.compile(r'^\s*([A-Za-z_]\w*)\s*=\s*(\$[0-9A-Fa-f]+|\d+)\s*(?:;(.*))?$')


def convert(lines, source):
    out = ['#pragma once', '// Generated from %s by tools/recomp/wram_header.py; do not edit.' % source,
           '// The game\'s work-RAM cells, records and buffers, as the game\'s sources name them.',
           '', '#include <cstdint>', '', 'namespace wram {', '']
    for n, text in enumerate(lines, 1):
        stripped = text.strip()
        if not stripped:
            continue
        if stripped.startswith(';'):
            if stripped.startswith('; ----'):
                if out[-1] != '':
                    out.append('')
                out.append('//' + stripped[1:])
            continue
        m = LINE.match(text)
        if not m:
            raise ValueError('%s:%d: not a `name = value` line' % (source, n))
        value = m.group(2)
        value = '0x' + value[1:].upper() if value.startswith('$') else value
        comment = (m.group(3) or '').strip()
        out.append('inline constexpr uint32_t %s = %s;%s' % (m.group(1), value,
                                                            '  // ' + comment if comment else ''))
    out += ['', '}  // namespace wram', '']
    return '\n'.join(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: wram_header.py <wram.inc> <wram.h>\n')
        return 2
    with open(argv[0], encoding='utf-8') as f:
        lines = f.read().splitlines()
    try:
        text = convert(lines, argv[0].replace('\\', '/'))
    except ValueError as e:
        sys.stderr.write('error: %s\n' % e)
        return 1
    with open(argv[1], 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
