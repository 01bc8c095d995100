"""Assembly of the game's sources with ca65/ld65: each source is assembled
on its own, the link places every segment named AT_<pc24> at that address,
and the link's debug file gives the labels and, for every byte, the source
line it came from."""

import os
import re
import subprocess

from errors import RecompError

SEGMENT_NAME = re.compile(r'^AT_([0-9A-F]{6})$')
LABEL_DEF = re.compile(r'^\s*([A-Za-z_][A-Za-z0-9_]*)\s*:(?![=:])')


class SourceLine:
    """A line of a source file: its file (as shown in messages) and number."""

    def __init__(self, path, number):
        self.path = path
        self.number = number

    def where(self):
        return '%s:%d' % (self.path, self.number)


class Assembly:
    def __init__(self):
        self.segments = []       # (start pc24, bytes, segment name, source path)
        self.symbols = {}        # label -> (value, SourceLine of its definition)
        self.ambiguous = set()   # labels that several sources define with different values
        self.spans_at = {}       # pc24 -> [(size, SourceLine, line type)]
        self.line_spans = {}     # (path, line) -> [(start pc24, size)]
        self.texts = {}          # path -> list of lines
        self.user_line = {}      # pc24 -> (span size, SourceLine) of the smallest user line
        self.source_symbols = {}  # source path -> {name: value} of its top-level labels and constants
        self._byte = {}

    def byte(self, pc):
        return self._byte.get(pc)

    def line_of(self, pc):
        """The source line a byte at pc is written on: the user's line (not a
        macro body) whose bytes contain pc, the smallest such."""
        hit = self.user_line.get(pc)
        return hit[1] if hit else None

    def span_sizes_at(self, pc):
        return [size for size, _, _ in self.spans_at.get(pc, [])]

    def text(self, line):
        lines = self.texts.get(line.path)
        if lines is None or not 1 <= line.number <= len(lines):
            return ''
        return lines[line.number - 1]


def _display(path, root):
    path = os.path.normpath(path)
    rel = os.path.relpath(path, root)
    return path if rel.startswith('..') else rel.replace(os.sep, '/')


def _run(cmd, what):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise RecompError('%s failed:\n%s' % (what, r.stdout.rstrip()))
    return r.stdout


def _segments_of(od65, obj):
    """(name, size) of each segment of an object file, from od65."""
    out = _run([od65, '--dump-segments', obj], 'od65 ' + obj)
    segs = []
    name = None
    for line in out.splitlines():
        m = re.match(r'\s*Name:\s*"(.*)"', line)
        if m:
            name = m.group(1)
            continue
        m = re.match(r'\s*Size:\s*(\d+)', line)
        if m and name is not None:
            segs.append((name, int(m.group(1))))
            name = None
    return segs


def _parse_fields(text):
    fields = {}
    for part in re.findall(r'(\w+)=("(?:[^"\\]|\\.)*"|[^,]*)', text):
        key, value = part
        fields[key] = value[1:-1] if value.startswith('"') else value
    return fields


def assemble(sources, row_labels, work_dir, root, tools, include_dirs):
    """Assembles and links the sources (paths); row_labels are the labels of
    the routine list, exported from whichever source defines them."""
    asm = Assembly()
    os.makedirs(work_dir, exist_ok=True)
    objects = []
    module_paths = {}   # object file name -> source path
    placed = {}   # segment name -> source path
    sizes = {}
    for index, src in enumerate(sources):
        shown = _display(src, root)
        with open(src, encoding='utf-8') as f:
            text = f.read().splitlines()
        defined = []
        for number, line in enumerate(text, 1):
            m = LABEL_DEF.match(line.split(';', 1)[0])
            if m and m.group(1) in row_labels:
                defined.append(m.group(1))
        wrapper = os.path.join(work_dir, 'src%03d.s' % index)
        with open(wrapper, 'w', encoding='utf-8') as f:
            # ca65 looks for an include beside the including file: name the
            # source by its path from there.
            f.write('.include "%s"\n' % os.path.relpath(os.path.abspath(src), work_dir).replace('\\', '/'))
            for label in defined:
                f.write('.export %s\n' % label)
        obj = os.path.join(work_dir, 'src%03d.o' % index)
        cmd = [tools['ca65'], '--cpu', '65816', '-g', '-U']
        for d in include_dirs:
            cmd += ['-I', d]
        cmd += ['-o', obj, wrapper]
        _run(cmd, 'ca65 ' + shown)
        objects.append(obj)
        module_paths[os.path.basename(obj)] = shown
        for name, size in _segments_of(tools['od65'], obj):
            if size == 0:
                continue
            m = SEGMENT_NAME.match(name)
            if not m:
                raise RecompError('%s: code or data in segment "%s": every byte of a game source '
                                  'goes into a segment named AT_<pc24> (.segment "AT_C62436")'
                                  % (shown, name))
            if name in placed and placed[name] != shown:
                raise RecompError('%s: segment %s is also used by %s; each address is placed by one source'
                                  % (shown, name, placed[name]))
            placed[name] = shown
            sizes[name] = sizes.get(name, 0) + size

    # Placement: one memory area per bank, segments in address order.
    by_bank = {}
    for name, size in sizes.items():
        start = int(SEGMENT_NAME.match(name).group(1), 16)
        bank, addr = start >> 16, start & 0xFFFF
        if bank in (0x7E, 0x7F) or (not (bank & 0x40) and addr < 0x8000):
            raise RecompError('%s: segment %s does not lie in cartridge ROM' % (placed[name], name))
        if addr + size > 0x10000:
            raise RecompError('%s: segment %s (%d bytes) runs past the end of bank $%02X'
                              % (placed[name], name, size, bank))
        by_bank.setdefault(bank, []).append((start, size, name))
    for bank, segs in by_bank.items():
        segs.sort()
        for (s1, z1, n1), (s2, _, n2) in zip(segs, segs[1:]):
            if s1 + z1 > s2:
                raise RecompError('%s: segment %s (%d bytes) overlaps segment %s of %s'
                                  % (placed[n1], n1, z1, n2, placed[n2]))
    cfg = os.path.join(work_dir, 'link.cfg')
    with open(cfg, 'w', encoding='utf-8') as f:
        f.write('MEMORY {\n')
        for bank in sorted(by_bank):
            f.write('  B%02X: start=$%02X0000, size=$10000, file="%s";\n'
                    % (bank, bank, os.path.join(work_dir, 'bank_%02X.bin' % bank).replace('\\', '/')))
        f.write('}\nSEGMENTS {\n')
        for bank in sorted(by_bank):
            for start, _, name in by_bank[bank]:
                f.write('  %s: load=B%02X, type=ro, start=$%06X;\n' % (name, bank, start))
        f.write('}\n')
    dbg = os.path.join(work_dir, 'link.dbg')
    if objects:
        _run([tools['ld65'], '-C', cfg, '-o', os.path.join(work_dir, 'link.out'),
              '--dbgfile', dbg] + objects, 'ld65')
    bank_bytes = {}
    for bank in by_bank:
        with open(os.path.join(work_dir, 'bank_%02X.bin' % bank), 'rb') as f:
            bank_bytes[bank] = f.read()
    for bank, segs in by_bank.items():
        data = bank_bytes[bank]
        for start, size, name in segs:
            off = start & 0xFFFF
            chunk = data[off:off + size]
            if len(chunk) != size:
                raise RecompError('ld65 did not place segment %s' % name)
            asm.segments.append((start, chunk, name, placed[name]))
            for i, b in enumerate(chunk):
                asm._byte[start + i] = b
    asm.segments.sort()
    if objects:
        _read_debug_info(asm, dbg, root, module_paths)
    for path in set(p for p, _ in asm.line_spans) | set(line.path for _, line in asm.symbols.values()):
        full = path if os.path.isabs(path) else os.path.join(root, path)
        try:
            with open(full, encoding='utf-8') as f:
                asm.texts[path] = f.read().splitlines()
        except OSError:
            asm.texts[path] = []
    return asm


def _read_debug_info(asm, dbg, root, module_paths):
    files, segs, spans, lines = {}, {}, {}, {}
    modules, top_scopes = {}, {}
    syms = []
    with open(dbg, encoding='utf-8') as f:
        for raw in f:
            kind, _, rest = raw.rstrip('\n').partition('\t')
            fields = _parse_fields(rest)
            if kind == 'file':
                files[fields['id']] = _display(fields['name'], root)
            elif kind == 'seg':
                segs[fields['id']] = int(fields['start'], 16)
            elif kind == 'span':
                spans[fields['id']] = (fields['seg'], int(fields['start']), int(fields['size']))
            elif kind == 'line':
                lines[fields['id']] = fields
            elif kind == 'sym':
                syms.append(fields)
            elif kind == 'mod':
                modules[fields['id']] = module_paths.get(fields['name'])
            elif kind == 'scope' and fields.get('name') == '':
                top_scopes[fields['id']] = fields['mod']
    span_lines = {}
    for fields in lines.values():
        if 'span' not in fields:
            continue
        line = SourceLine(files[fields['file']], int(fields['line']))
        kind = int(fields.get('type', '0'))
        for sid in fields['span'].split('+'):
            seg, start, size = spans[sid]
            pc = segs[seg] + start
            asm.spans_at.setdefault(pc, []).append((size, line, kind))
            if kind == 0:
                asm.line_spans.setdefault((line.path, line.number), []).append((pc, size))
                for a in range(pc, pc + size):
                    old = asm.user_line.get(a)
                    if old is None or size < old[0]:
                        asm.user_line[a] = (size, line)
            span_lines[sid] = line
    for fields in syms:
        # The labels and constants of each source, for the annotations that
        # name them.
        if fields.get('type') in ('lab', 'equ') and 'val' in fields and fields.get('scope') in top_scopes:
            path = modules.get(top_scopes[fields['scope']])
            if path is not None:
                asm.source_symbols.setdefault(path, {})[fields['name']] = int(fields['val'], 16)
        if fields.get('type') != 'lab' or 'val' not in fields:
            continue
        name = fields['name']
        value = int(fields['val'], 16)
        where = None
        for lid in fields.get('def', '').split('+'):
            if lid in lines:
                lf = lines[lid]
                where = SourceLine(files[lf['file']], int(lf['line']))
                break
        if name in asm.symbols and asm.symbols[name][0] != value:
            # Labels local to two sources may share a name: the name alone
            # does not say which.
            asm.ambiguous.add(name)
            continue
        asm.symbols.setdefault(name, (value, where))
