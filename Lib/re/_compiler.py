"""Compiler from the parse tree of _parser to the code words of _sre."""

import _sre
from ._constants import *
from . import _parser
from ._casefix import EQUIVALENTS, SOURCES

_SINGLE = frozenset(('lit', 'nlit', 'any', 'set', 'cat'))

_ASCII_CATEGORIES = {
    'd': CATEGORY_DIGIT, 'D': CATEGORY_NOT_DIGIT,
    's': CATEGORY_SPACE, 'S': CATEGORY_NOT_SPACE,
    'w': CATEGORY_WORD, 'W': CATEGORY_NOT_WORD,
}
_UNI_CATEGORIES = {
    'd': CATEGORY_UNI_DIGIT, 'D': CATEGORY_UNI_NOT_DIGIT,
    's': CATEGORY_UNI_SPACE, 'S': CATEGORY_UNI_NOT_SPACE,
    'w': CATEGORY_UNI_WORD, 'W': CATEGORY_UNI_NOT_WORD,
}
_LOC_CATEGORIES = dict(_ASCII_CATEGORIES, w=CATEGORY_LOC_WORD,
                       W=CATEGORY_LOC_NOT_WORD)

_tolower = _sre.unicode_tolower
_iscased = _sre.unicode_iscased


def _upper(c):
    u = chr(c).upper()
    return ord(u) if len(u) == 1 else c


class _Mode:
    """What the flags of one scope mean for the code."""
    __slots__ = ('flags', 'ignore', 'uni', 'loc')

    def __init__(self, flags, isbytes):
        self.flags = flags
        self.ignore = bool(flags & SRE_FLAG_IGNORECASE)
        self.loc = bool(flags & SRE_FLAG_LOCALE)
        self.uni = (not isbytes and not flags & SRE_FLAG_ASCII and
                    not self.loc)


class _Compiler:
    def __init__(self, isbytes):
        self.isbytes = isbytes
        self.modes = {}

    def mode(self, flags):
        m = self.modes.get(flags)
        if m is None:
            m = self.modes[flags] = _Mode(flags, self.isbytes)
        return m

    # -- sequences -----------------------------------------------------
    def seq(self, seq, m, code):
        for node in seq:
            self.node(node, m, code)

    def node(self, node, m, code):
        kind = node[0]
        if kind == 'lit':
            self.literal(node[1], m, code, False)
        elif kind == 'nlit':
            self.literal(node[1], m, code, True)
        elif kind == 'any':
            code.append(ANY_ALL if m.flags & SRE_FLAG_DOTALL else ANY)
        elif kind == 'set':
            self.charset(node[1], node[2], m, code)
        elif kind == 'cat':
            code.extend((IN, 4, CATEGORY, self.category(node[1], m), FAILURE))
        elif kind == 'at':
            code.extend((AT, self.at_code(node[1], m)))
        elif kind == 'group':
            gid, on, off, body = node[1], node[2], node[3], node[4]
            if on or off:
                m = self.mode((m.flags | on) & ~off)
            if gid is not None:
                code.extend((MARK, 2 * gid - 2))
                self.seq(body, m, code)
                code.extend((MARK, 2 * gid - 1))
            else:
                self.seq(body, m, code)
        elif kind == 'alt':
            self.alternation(node[1], m, code)
        elif kind == 'rep':
            self.repeat(node, m, code)
        elif kind == 'ref':
            if not m.ignore:
                op = GROUPREF
            elif m.loc:
                op = GROUPREF_LOC_IGNORE
            elif m.uni:
                op = GROUPREF_UNI_IGNORE
            else:
                op = GROUPREF_IGNORE
            code.extend((op, node[1] - 1))
        elif kind == 'cond':
            p = len(code)
            code.extend((GROUPREF_EXISTS, node[1] - 1, 0))
            self.seq(node[2], m, code)
            if node[3] is not None:
                j = len(code)
                code.extend((JUMP, 0))
                code[p + 2] = len(code) - p - 1
                self.seq(node[3], m, code)
                code[j + 1] = len(code) - j - 1
            else:
                code[p + 2] = len(code) - p - 1
        elif kind == 'look':
            behind, negative, body = node[1], node[2], node[3]
            p = len(code)
            back = _parser.width(body)[0] if behind else 0
            code.extend((ASSERT_NOT if negative else ASSERT, 0, back))
            self.seq(body, m, code)
            code.append(SUCCESS)
            code[p + 1] = len(code) - p - 1
        elif kind == 'atomic':
            p = len(code)
            code.extend((ATOMIC_GROUP, 0))
            self.seq(node[1], m, code)
            code.append(SUCCESS)
            code[p + 1] = len(code) - p - 1
        else:
            raise PatternError("internal: unknown node %r" % (kind,))

    def category(self, letter, m):
        if m.uni:
            return _UNI_CATEGORIES[letter]
        if m.loc:
            return _LOC_CATEGORIES[letter]
        return _ASCII_CATEGORIES[letter]

    def at_code(self, what, m):
        if what == '^':
            return (AT_BEGINNING_LINE if m.flags & SRE_FLAG_MULTILINE
                    else AT_BEGINNING)
        if what == '$':
            return AT_END_LINE if m.flags & SRE_FLAG_MULTILINE else AT_END
        if what == 'A':
            return AT_BEGINNING_STRING
        if what == 'Z':
            return AT_END_STRING
        if what == 'b':
            if m.uni:
                return AT_UNI_BOUNDARY
            return AT_LOC_BOUNDARY if m.loc else AT_BOUNDARY
        if m.uni:
            return AT_UNI_NON_BOUNDARY
        return AT_LOC_NON_BOUNDARY if m.loc else AT_NON_BOUNDARY

    def literal(self, c, m, code, negated):
        if not m.ignore:
            code.extend((NOT_LITERAL if negated else LITERAL, c))
        elif m.loc:
            code.extend((NOT_LITERAL_LOC_IGNORE if negated
                         else LITERAL_LOC_IGNORE, c))
        elif m.uni:
            if not _iscased(c):
                code.extend((NOT_LITERAL if negated else LITERAL, c))
                return
            low = _tolower(c)
            others = EQUIVALENTS.get(low)
            if others is None:
                code.extend((NOT_LITERAL_UNI_IGNORE if negated
                             else LITERAL_UNI_IGNORE, low))
                return
            p = len(code)
            code.extend((IN_UNI_IGNORE, 0))
            if negated:
                code.append(NEGATE)
            code.extend((LITERAL, low))
            for o in others:
                code.extend((LITERAL, o))
            code.append(FAILURE)
            code[p + 1] = len(code) - p - 1
        else:
            if 65 <= c <= 90 or 97 <= c <= 122:
                code.extend((NOT_LITERAL_IGNORE if negated else LITERAL_IGNORE,
                             c | 0x20))
            else:
                code.extend((NOT_LITERAL if negated else LITERAL, c))

    # -- classes -------------------------------------------------------
    def charset(self, negate, items, m, code):
        op, program = self.set_program(negate, items, m)
        p = len(code)
        code.extend((op, 0))
        code.extend(program)
        code[p + 1] = len(code) - p - 1

    def set_program(self, negate, items, m):
        """(opcode, set program ending in FAILURE) for a class."""
        ranges = []         # (lo, hi) of characters, as the matcher tests them
        cats = []
        uni_ranges = []
        ignore = m.ignore
        cased = False
        for item in items:
            kind = item[0]
            if kind == 'cat':
                cats.append(self.category(item[1], m))
                continue
            if kind == 'lit':
                lo = hi = item[1]
            else:
                lo, hi = item[1], item[2]
            if not ignore or m.loc:
                ranges.append((lo, hi))
            elif m.uni:
                if hi - lo < 1024:
                    for c in range(lo, hi + 1):
                        if _iscased(c):
                            cased = True
                            low = _tolower(c)
                            ranges.append((low, low))
                            others = EQUIVALENTS.get(low)
                            if others:
                                for o in others:
                                    ranges.append((o, o))
                        else:
                            ranges.append((c, c))
                else:
                    cased = True
                    uni_ranges.append((lo, hi))
                    for low, others in EQUIVALENTS.items():
                        if (lo <= low <= hi or lo <= _upper(low) <= hi or
                                any(lo <= o <= hi for o in others)):
                            ranges.append((low, low))
                            for o in others:
                                ranges.append((o, o))
                    # Characters of the range whose lowercase form lies
                    # outside it and is not reached by uppercasing (the
                    # Kelvin sign for k).
                    for low, sources in SOURCES.items():
                        if any(lo <= s <= hi for s in sources):
                            ranges.append((low, low))
                            for o in EQUIVALENTS.get(low, ()):
                                ranges.append((o, o))
            else:
                ranges.append((lo, hi))
                # Upper-case ASCII letters of the range are matched through
                # their lower-case forms.
                a, b = max(lo, 65), min(hi, 90)
                if a <= b:
                    cased = True
                    ranges.append((a + 32, b + 32))
                if max(lo, 97) <= min(hi, 122):
                    cased = True
        if not ignore:
            op = IN
        elif m.loc:
            op = IN_LOC_IGNORE
        elif not cased:
            op = IN
        elif m.uni:
            op = IN_UNI_IGNORE
        else:
            op = IN_IGNORE
        program = []
        if negate:
            program.append(NEGATE)
        for k in cats:
            program.extend((CATEGORY, k))
        program.extend(_ranges_program(_merge(ranges)))
        for lo, hi in uni_ranges:
            program.extend((RANGE_UNI_IGNORE, lo, hi))
        program.append(FAILURE)
        return op, program

    # -- alternation and repeats ---------------------------------------
    def alternation(self, alternatives, m, code):
        if all(len(a) == 1 and a[0][0] in ('lit', 'cat', 'set')
               and not (a[0][0] == 'set' and a[0][1]) for a in alternatives):
            items = []
            for a in alternatives:
                node = a[0]
                if node[0] == 'set':
                    items.extend(node[2])
                else:
                    items.append(node)
            self.charset(False, items, m, code)
            return
        p = len(code)
        code.append(BRANCH)
        jumps = []
        for a in alternatives:
            q = len(code)
            code.append(0)
            self.seq(a, m, code)
            jumps.append(len(code))
            code.extend((JUMP, 0))
            code[q] = len(code) - q
        code.append(0)
        end = len(code)
        for j in jumps:
            code[j + 1] = end - j - 1

    def repeat(self, node, m, code):
        lo, hi, mode, body = node[1], node[2], node[3], node[4]
        if hi is None:
            hi = MAXREPEAT
        if hi == 0:
            return
        if lo == 1 and hi == 1:
            self.seq(body, m, code)
            return
        single = _single_item(body, m)
        if single is not None:
            item, m2 = single
            op = {'greedy': REPEAT_ONE, 'lazy': MIN_REPEAT_ONE,
                  'possessive': POSSESSIVE_REPEAT_ONE}[mode]
            p = len(code)
            code.extend((op, 0, lo, hi))
            self.node(item, m2, code)
            code.append(SUCCESS)
            code[p + 1] = len(code) - p - 1
            return
        p = len(code)
        if mode == 'possessive':
            code.extend((POSSESSIVE_REPEAT, 0, lo, hi))
            self.seq(body, m, code)
            code[p + 1] = len(code) - p - 1
            code.append(SUCCESS)
        else:
            code.extend((REPEAT, 0, lo, hi))
            self.seq(body, m, code)
            code[p + 1] = len(code) - p - 1
            code.append(MAX_UNTIL if mode == 'greedy' else MIN_UNTIL)


def _single_item(body, m):
    """(node, mode) when body is one character-wide item, looking through
    non-capturing groups; else None."""
    while len(body) == 1:
        node = body[0]
        kind = node[0]
        if kind in _SINGLE:
            return node, m
        if kind != 'group' or node[1] is not None:
            return None
        if node[2] or node[3]:
            return None
        body = node[4]
    return None


def _merge(ranges):
    ranges.sort()
    out = []
    for lo, hi in ranges:
        if out and lo <= out[-1][1] + 1:
            if hi > out[-1][1]:
                out[-1] = (out[-1][0], hi)
        else:
            out.append((lo, hi))
    return out


def _ranges_program(ranges):
    """Set program items for merged, sorted ranges: a bitmap for the
    characters below 256 when that is shorter, a block bitmap for many
    ranges below 65536, LITERAL and RANGE items otherwise."""
    if not ranges:
        return []
    if len(ranges) > 8 and ranges[-1][1] < 65536:
        return _bigcharset(ranges)
    low = [r for r in ranges if r[0] < 256]
    rest = [r for r in ranges if r[0] >= 256]
    words = []
    if len(low) > 2:
        bitmap = [0] * 8
        for lo, hi in low:
            if hi > 255:
                rest.insert(0, (256, hi))
                hi = 255
            for c in range(lo, hi + 1):
                bitmap[c >> 5] |= 1 << (c & 31)
        words.append(CHARSET)
        words.extend(bitmap)
    else:
        rest = low + rest
    for lo, hi in rest:
        if lo == hi:
            words.extend((LITERAL, lo))
        else:
            words.extend((RANGE, lo, hi))
    return words


def _bigcharset(ranges):
    blocks = {}
    block_list = []
    index = bytearray(256)
    for high in range(256):
        base = high << 8
        bits = [0] * 8
        for lo, hi in ranges:
            if hi < base or lo > base + 255:
                continue
            a = max(lo, base) - base
            b = min(hi, base + 255) - base
            for c in range(a, b + 1):
                bits[c >> 5] |= 1 << (c & 31)
        key = tuple(bits)
        n = blocks.get(key)
        if n is None:
            n = blocks[key] = len(block_list)
            block_list.append(key)
        index[high] = n
    words = [BIGCHARSET, len(block_list)]
    for i in range(0, 256, 4):
        words.append(index[i] | index[i + 1] << 8 | index[i + 2] << 16 |
                     index[i + 3] << 24)
    for key in block_list:
        words.extend(key)
    return words


# -- the INFO block --------------------------------------------------------

def _literal_prefix(seq, m):
    """(prefix, prefix_skip, whole) for the literal characters a match must
    begin with; whole is true when the prefix is the entire pattern."""
    prefix = []
    skip = None
    for i, node in enumerate(seq):
        kind = node[0]
        if kind == 'lit':
            prefix.append(node[1])
            continue
        if skip is None:
            skip = len(prefix)
        if kind == 'group' and not node[2] and not node[3]:
            inner = _literal_prefix(node[4], m)[0]
            prefix.extend(inner)
        return prefix, skip, False
    return prefix, len(prefix), True


def _first_set(seq, c, m):
    """Set program items (without FAILURE) that hold for the first
    character of every match, or None when none can be given."""
    for node in seq:
        kind = node[0]
        if kind in ('at', 'look'):
            continue
        if kind == "lit":
            if not m.ignore:
                return [LITERAL, node[1]]
            if m.loc:
                return None
            items = []
            for v in _variants(node[1], m):
                items.extend((LITERAL, v))
            return items
        if kind == "set" or kind == "nlit":
            if kind == "nlit":
                if m.ignore:
                    return None
                return [NEGATE, LITERAL, node[1]]
            op, program = c.set_program(node[1], node[2], m)
            if op != IN:
                return None
            return program[:-1]
        if kind == 'cat':
            return [CATEGORY, c.category(node[1], m)]
        if kind == 'group':
            if node[2] or node[3] or _parser.width(node[4])[0] == 0:
                return None
            return _first_set(node[4], c, m)
        if kind == 'atomic':
            if _parser.width(node[1])[0] == 0:
                return None
            return _first_set(node[1], c, m)
        if kind == 'rep':
            if node[1] == 0 or _parser.width(node[4])[0] == 0:
                return None
            return _first_set(node[4], c, m)
        if kind == 'alt':
            out = []
            for a in node[1]:
                if _parser.width(a)[0] == 0:
                    return None
                s = _first_set(a, c, m)
                if s is None or (s and s[0] == NEGATE):
                    return None
                out.extend(s)
            return out
        return None
    return None


def _anchored(seq, m):
    """True when every match must start at the beginning of the subject;
    the search then tries one position and needs no first-character set."""
    if not seq:
        return False
    node = seq[0]
    if node[0] != "at":
        return False
    if node[1] == "A":
        return True
    return node[1] == "^" and not m.flags & SRE_FLAG_MULTILINE


def _overlap(prefix):
    table = [0] * len(prefix)
    k = 0
    for i in range(1, len(prefix)):
        while k and prefix[i] != prefix[k]:
            k = table[k - 1]
        if prefix[i] == prefix[k]:
            k += 1
        table[i] = k
    return table


def _info(tree, c, m):
    lo, hi = _parser.width(tree.seq)
    flags = 0
    block = []
    if not m.ignore:
        prefix, skip, whole = _literal_prefix(tree.seq, m)
        if prefix:
            flags = SRE_INFO_PREFIX
            if whole:
                flags |= SRE_INFO_LITERAL
            block = [len(prefix), skip] + prefix + _overlap(prefix)
    if not flags and not _anchored(tree.seq, m):
        first = _first_set(tree.seq, c, m)
        if first:
            first = _compact(first)
            flags = SRE_INFO_CHARSET
            block = first + [FAILURE]
    words = [INFO, 0, flags, lo, hi] + block
    words[1] = len(words) - 1
    return words


def compile(p, flags=0):
    """Compile a pattern (str or bytes) into a re.Pattern."""
    pattern = p
    tree = _parser.parse(pattern, flags)
    c = _Compiler(not isinstance(pattern, str))
    m = c.mode(tree.flags)
    code = _info(tree, c, m)
    c.seq(tree.seq, m, code)
    code.append(SUCCESS)
    if tree.flags & SRE_FLAG_DEBUG:
        _dump(tree.seq, 0)
        print(code)
    return _sre.compile(pattern, tree.flags, code, tree.groups,
                        tree.groupdict, tuple(tree.groupnames))


def _dump(seq, level):
    for node in seq:
        kind = node[0]
        pad = '  ' * level
        if kind in ('lit', 'nlit'):
            print(pad + kind, node[1])
        elif kind == 'group':
            print(pad + 'group', node[1], node[2], node[3])
            _dump(node[4], level + 1)
        elif kind == 'alt':
            print(pad + 'alt')
            for a in node[1]:
                _dump(a, level + 1)
                print(pad + 'or')
        elif kind == 'rep':
            print(pad + 'repeat', node[1], node[2], node[3])
            _dump(node[4], level + 1)
        elif kind == 'cond':
            print(pad + 'cond', node[1])
            _dump(node[2], level + 1)
            if node[3] is not None:
                print(pad + 'else')
                _dump(node[3], level + 1)
        elif kind == 'look':
            print(pad + ('lookbehind' if node[1] else 'lookahead'),
                  'not' if node[2] else '')
            _dump(node[3], level + 1)
        elif kind == 'atomic':
            print(pad + 'atomic')
            _dump(node[1], level + 1)
        else:
            print(pad + ' '.join(str(x) for x in node))


def _variants(c, m):
    """Every character equal to c ignoring case (ASCII rules or Unicode
    rules by the mode)."""
    if not m.uni:
        if 65 <= c <= 90 or 97 <= c <= 122:
            return [c | 0x20, c & ~0x20]
        return [c]
    if not _iscased(c):
        return [c]
    low = _tolower(c)
    out = set()
    for x in (low,) + EQUIVALENTS.get(low, ()):
        out.add(x)
        sources = SOURCES.get(x)
        if sources is None:
            u = _upper(x)
            if u != x and _tolower(u) == x:
                out.add(u)
        else:
            out.update(sources)
    return sorted(out)


def _compact(items):
    """A set program made of LITERAL and RANGE items only, rewritten with
    merged ranges (a bitmap where that is shorter); others unchanged."""
    ranges = []
    i = 0
    while i < len(items):
        op = items[i]
        if op == LITERAL:
            ranges.append((items[i + 1], items[i + 1]))
            i += 2
        elif op == RANGE:
            ranges.append((items[i + 1], items[i + 2]))
            i += 3
        else:
            return items
    return _ranges_program(_merge(ranges))
