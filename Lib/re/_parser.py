"""Parser of regular expressions and replacement templates.

parse() turns a pattern into a tree of tuples that _compiler turns into
code words. Nodes (the first element names the kind):

    ('lit', c)                   one character with code point c
    ('nlit', c)                  any character but c
    ('any',)                     '.'
    ('set', negate, items)       a class; items are ('lit', c),
                                 ('range', lo, hi) and ('cat', letter)
    ('cat', letter)              \\d \\D \\s \\S \\w \\W
    ('at', what)                 '^' '$' 'A' 'Z' 'b' 'B'
    ('group', gid, on, off, seq) gid None for a non-capturing group; on and
                                 off are the flags the group turns on / off
                                 (off includes the character-set modes that
                                 a scoped (?a:...) (?u:...) (?L:...) drops)
    ('alt', [seq, ...])          alternatives
    ('rep', lo, hi, mode, seq)   repeat; hi None for no bound; mode is
                                 'greedy', 'lazy' or 'possessive'
    ('ref', gid, (lo, hi))       back reference, with the group's width
    ('cond', gid, yes, no)       (?(gid)yes|no); no may be None
    ('look', behind, negative, seq)
    ('atomic', seq)

A sequence is a list of nodes.
"""

from ._constants import (PatternError, MAXREPEAT, MAXGROUPS,
                         SRE_FLAG_IGNORECASE, SRE_FLAG_LOCALE,
                         SRE_FLAG_MULTILINE, SRE_FLAG_DOTALL,
                         SRE_FLAG_UNICODE, SRE_FLAG_VERBOSE,
                         SRE_FLAG_DEBUG, SRE_FLAG_ASCII)

error = PatternError

# What the scanner needs to know about a character is kept as bits in one
# table, so every test reads the same way: _trait(c) & WANTED.  Only ASCII
# characters carry traits; everything else has none.
_OCTAL = 1          # 0-7
_DECIMAL = 2        # 0-9
_HEXAD = 4          # 0-9, a-f, A-F
_LETTER = 8         # a-z, A-Z: an unknown escape of a letter is an error
_SKIPPED = 16       # layout that verbose mode ignores
_QUANT = 32         # the characters that start a repeat


def _build_traits():
    table = {}

    def mark(chars, bit):
        for ch in chars:
            table[ch] = table.get(ch, 0) | bit

    mark('01234567', _OCTAL)
    mark('0123456789', _DECIMAL | _HEXAD)
    mark('abcdefABCDEF', _HEXAD)
    for first, last in (('a', 'z'), ('A', 'Z')):
        mark(map(chr, range(ord(first), ord(last) + 1)), _LETTER)
    mark(' \t\n\r\v\f', _SKIPPED)
    mark('*+?{', _QUANT)
    return table


_TRAITS = _build_traits()


def _trait(c):
    return _TRAITS.get(c, 0)


def _run_end(text, i, stop, bit):
    """The index after the run of characters with trait bit that starts at
    i, looking no further than stop."""
    while i < stop and _TRAITS.get(text[i], 0) & bit:
        i += 1
    return i


def _named_char(name):
    """The code point \\N{name} stands for, or None when there is none.
    unicodedata.lookup() also answers names of character sequences; those
    are several characters, which one escape cannot stand for."""
    import unicodedata      # only patterns that use \N{...} load the tables
    try:
        found = unicodedata.lookup(name)
    except KeyError:
        return None
    return ord(found) if len(found) == 1 else None


# Escapes standing for one character, in patterns and in templates.
_CHAR_ESCAPES = {
    'a': 7, 'b': 8, 'f': 12, 'n': 10, 'r': 13, 't': 9, 'v': 11, '\\': 92,
}
_CATEGORY_LETTERS = frozenset('dDsSwW')
_AT_LETTERS = {'A': 'A', 'Z': 'Z', 'z': 'Z', 'b': 'b', 'B': 'B'}

# Inline flag letters come in two kinds.  The switches can be turned on and
# off, globally or for a group.  The character-set modes can only be turned
# on, and at most one of them holds at a time: choosing one in a scoped
# group drops the others for that group, so each mode also lists its
# rivals' bits.
_SWITCHES = {
    'i': SRE_FLAG_IGNORECASE,
    'm': SRE_FLAG_MULTILINE,
    's': SRE_FLAG_DOTALL,
    'x': SRE_FLAG_VERBOSE,
}
_CHARSET_MODES = {
    'a': SRE_FLAG_ASCII,
    'L': SRE_FLAG_LOCALE,
    'u': SRE_FLAG_UNICODE,
}
_RIVALS = {
    letter: sum(bit for other, bit in _CHARSET_MODES.items() if other != letter)
    for letter in _CHARSET_MODES
}


def _is_flag_letter(c):
    return c in _SWITCHES or c in _CHARSET_MODES


class ParseResult:
    """A parsed pattern: the tree, the final flags and the group tables."""

    def __init__(self, pattern, seq, flags, groups, groupdict, groupnames):
        self.pattern = pattern
        self.seq = seq
        self.flags = flags
        self.groups = groups            # number of capturing groups
        self.groupdict = groupdict      # name -> number
        self.groupnames = groupnames    # index -> name or None (index 0 None)


def width(seq):
    """(least, greatest) number of characters seq can match; greatest is
    capped at MAXREPEAT, which also stands for 'no bound'."""
    lo = hi = 0
    for node in seq:
        kind = node[0]
        if kind in ('lit', 'nlit', 'any', 'set', 'cat'):
            lo += 1
            hi += 1
        elif kind == 'group':
            l, h = width(node[4])
            lo += l
            hi += h
        elif kind == 'atomic':
            l, h = width(node[1])
            lo += l
            hi += h
        elif kind == 'alt':
            ws = [width(s) for s in node[1]]
            lo += min(w[0] for w in ws)
            hi += max(w[1] for w in ws)
        elif kind == 'rep':
            l, h = width(node[4])
            lo += l * node[1]
            if node[2] is None:
                hi += MAXREPEAT if h else 0
            else:
                hi += h * node[2]
        elif kind == 'ref':
            lo += node[2][0]
            hi += node[2][1]
        elif kind == 'cond':
            l, h = width(node[2])
            if node[3] is not None:
                l2, h2 = width(node[3])
            else:
                l2 = h2 = 0
            lo += min(l, l2)
            hi += max(h, h2)
        # 'at' and 'look' take no characters
    return min(lo, MAXREPEAT), min(hi, MAXREPEAT)


class _Parser:
    def __init__(self, pattern, flags):
        self.pattern = pattern
        self.isbytes = not isinstance(pattern, str)
        if self.isbytes:
            self.text = str(pattern, 'latin-1')
        else:
            self.text = pattern
        self.n = len(self.text)
        self.i = 0
        self.flags = flags
        self.groupdict = {}
        self.groupnames = [None]
        self.open_groups = set()
        self.group_widths = {}
        self.lookbehind_depth = 0
        self.forward_refs = []          # (gid, pos) checked at the end
        self.global_flags_allowed = True

    def error(self, msg, pos=None):
        if pos is None:
            pos = self.i
        return PatternError(msg, self.pattern, pos)

    # -- groups --------------------------------------------------------
    @property
    def groups(self):
        return len(self.groupnames) - 1

    def open_group(self, name, pos):
        gid = len(self.groupnames)
        if gid >= MAXGROUPS:
            raise self.error("too many groups", pos)
        if name is not None:
            old = self.groupdict.get(name)
            if old is not None:
                raise self.error("redefinition of group name %r as group %d; "
                                 "was group %d" % (name, gid, old), pos)
            self.groupdict[name] = gid
        self.groupnames.append(name)
        self.open_groups.add(gid)
        return gid

    def check_name(self, name, pos):
        if not name:
            raise self.error("missing group name", pos)
        if self.isbytes and not name.isascii():
            ok = False
        else:
            ok = name.isidentifier()
        if not ok:
            raise self.error("bad character in group name %r" % name, pos)

    def read_name(self, terminator, pos_missing_msg):
        """Read a group name up to terminator; the cursor ends after it."""
        start = self.i
        end = self.text.find(terminator, start)
        if end < 0:
            raise self.error(pos_missing_msg, start)
        self.i = end + 1
        return self.text[start:end], start

    def group_number(self, name, pos):
        """The group number a name or a decimal string denotes."""
        if name.isdecimal() and name.isascii():
            gid = int(name)
            if gid >= MAXGROUPS:
                raise self.error("invalid group reference %d" % gid, pos)
            return gid
        self.check_name(name, pos)
        gid = self.groupdict.get(name)
        if gid is None:
            raise self.error("unknown group name %r" % name, pos)
        return gid

    # -- the pattern ---------------------------------------------------
    def skip_verbose(self):
        text = self.text
        n = self.n
        i = self.i
        while i < n:
            c = text[i]
            if _TRAITS.get(c, 0) & _SKIPPED:
                i += 1
            elif c == '#':
                while i < n and text[i] != '\n':
                    i += 1
            else:
                break
        self.i = i

    def parse_alternation(self, verbose, depth):
        alternatives = [self.parse_sequence(verbose, depth)]
        while self.i < self.n and self.text[self.i] == '|':
            self.i += 1
            self.global_flags_allowed = False
            alternatives.append(self.parse_sequence(verbose, depth))
        if len(alternatives) == 1:
            return alternatives[0]
        return [('alt', alternatives)]

    def parse_sequence(self, verbose, depth):
        seq = []
        text = self.text
        n = self.n
        if depth == 0 and self.flags & SRE_FLAG_VERBOSE:
            verbose = True
        while True:
            if verbose:
                self.skip_verbose()
            if self.i >= n:
                break
            c = text[self.i]
            if c == '|' or c == ')':
                break
            start = self.i
            if _TRAITS.get(c, 0) & _QUANT:
                if c == '{':
                    bounds = self.read_bounds()
                    if bounds is None:
                        self.i += 1
                        seq.append(('lit', ord('{')))
                        self.global_flags_allowed = False
                        continue
                else:
                    self.i += 1
                    bounds = {'*': (0, None), '+': (1, None), '?': (0, 1)}[c]
                self.apply_repeat(seq, bounds, start, verbose)
                continue
            self.global_flags_allowed = (self.global_flags_allowed and
                                         c == '(' and depth == 0 and
                                         text.startswith('(?', start))
            if c == '.':
                self.i += 1
                seq.append(('any',))
            elif c == '^':
                self.i += 1
                seq.append(('at', '^'))
            elif c == '$':
                self.i += 1
                seq.append(('at', '$'))
            elif c == '[':
                seq.append(self.parse_class())
            elif c == '\\':
                seq.append(self.parse_escape())
            elif c == '(':
                node = self.parse_group(verbose, depth)
                if node is not None:
                    seq.append(node)
                    self.global_flags_allowed = False
                elif depth == 0 and self.flags & SRE_FLAG_VERBOSE:
                    verbose = True
            else:
                self.i += 1
                seq.append(('lit', ord(c)))
        return seq

    def read_bounds(self):
        """Read '{m,n}' at the cursor; None when the text is not a bound
        (then '{' is an ordinary character)."""
        text = self.text
        j = self.i + 1
        k = _run_end(text, j, self.n, _DECIMAL)
        lo_text = text[j:k]
        hi_text = lo_text
        if k < self.n and text[k] == ',':
            m = _run_end(text, k + 1, self.n, _DECIMAL)
            hi_text = text[k + 1:m]
            k = m
        if k >= self.n or text[k] != "}":
            return None
        if not lo_text and k == j:
            return None             # "{}" is two ordinary characters
        lo = int(lo_text) if lo_text else 0
        hi = int(hi_text) if hi_text else None
        if lo >= MAXREPEAT or (hi is not None and hi >= MAXREPEAT):
            raise OverflowError("the repetition number is too large")
        if hi is not None and hi < lo:
            raise self.error("min repeat greater than max repeat", j)
        self.i = k + 1
        return (lo, hi)

    def apply_repeat(self, seq, bounds, start, verbose):
        if not seq or seq[-1][0] == 'at':
            raise self.error("nothing to repeat", start)
        item = seq[-1]
        if item[0] == 'rep' and item[5]:
            raise self.error("multiple repeat", start)
        mode = 'greedy'
        if self.i < self.n:
            c = self.text[self.i]
            if c == '?':
                mode = 'lazy'
                self.i += 1
            elif c == '+':
                mode = 'possessive'
                self.i += 1
        # The sixth field marks a node made by a quantifier, so that a
        # quantifier straight after it is refused.
        seq[-1] = ('rep', bounds[0], bounds[1], mode, [item], True)
        self.global_flags_allowed = False

    def parse_group(self, verbose, depth):
        text = self.text
        open_pos = self.i
        self.i += 1
        if self.i < self.n and text[self.i] == '?':
            self.i += 1
            if self.i >= self.n:
                raise self.error("unexpected end of pattern")
            c = text[self.i]
            if c == ':':
                self.i += 1
                seq = self.parse_body(verbose, depth, open_pos)
                return ('group', None, 0, 0, seq)
            if c == 'P':
                self.i += 1
                if self.i >= self.n:
                    raise self.error("unexpected end of pattern")
                c = text[self.i]
                if c == '<':
                    self.i += 1
                    name, pos = self.read_name('>', "missing >, unterminated name")
                    self.check_name(name, pos)
                    gid = self.open_group(name, open_pos)
                    seq = self.parse_body(verbose, depth, open_pos)
                    self.open_groups.discard(gid)
                    self.group_widths[gid] = width(seq)
                    return ('group', gid, 0, 0, seq)
                if c == '=':
                    self.i += 1
                    name, pos = self.read_name(')', "missing ), unterminated name")
                    self.check_name(name, pos)
                    gid = self.groupdict.get(name)
                    if gid is None:
                        raise self.error("unknown group name %r" % name, pos)
                    if gid in self.open_groups:
                        raise self.error("cannot refer to an open group", pos)
                    return ('ref', gid, self.group_widths.get(gid, (0, MAXREPEAT)))
                raise self.error("unknown extension ?P" + c, open_pos + 1)
            if c == '=' or c == '!':
                self.i += 1
                seq = self.parse_body(verbose, depth, open_pos)
                return ('look', False, c == '!', seq)
            if c == '<':
                self.i += 1
                if self.i >= self.n:
                    raise self.error("unexpected end of pattern")
                c = text[self.i]
                if c != '=' and c != '!':
                    raise self.error("unknown extension ?<" + c, open_pos + 1)
                self.i += 1
                self.lookbehind_depth += 1
                seq = self.parse_body(verbose, depth, open_pos)
                self.lookbehind_depth -= 1
                lo, hi = width(seq)
                if lo != hi or hi >= MAXREPEAT:
                    raise self.error("look-behind requires fixed-width pattern",
                                     open_pos)
                return ('look', True, c == '!', seq)
            if c == '>':
                self.i += 1
                seq = self.parse_body(verbose, depth, open_pos)
                return ('atomic', seq)
            if c == '#':
                end = text.find(')', self.i)
                if end < 0:
                    raise self.error("missing ), unterminated comment", open_pos)
                self.i = end + 1
                return None
            if c == '(':
                return self.parse_conditional(verbose, depth, open_pos)
            if _is_flag_letter(c) or c == '-':
                return self.parse_flags(verbose, depth, open_pos)
            raise self.error("unknown extension ?" + c, open_pos + 1)
        gid = self.open_group(None, open_pos)
        seq = self.parse_body(verbose, depth, open_pos)
        self.open_groups.discard(gid)
        self.group_widths[gid] = width(seq)
        return ('group', gid, 0, 0, seq)

    def parse_body(self, verbose, depth, open_pos):
        seq = self.parse_alternation(verbose, depth + 1)
        if self.i >= self.n or self.text[self.i] != ')':
            raise self.error("missing ), unterminated subpattern", open_pos)
        self.i += 1
        return seq

    def parse_conditional(self, verbose, depth, open_pos):
        self.i += 1
        name, pos = self.read_name(')', "missing ), unterminated name")
        if not name:
            raise self.error("missing group name", pos)
        if name.isdecimal() and name.isascii():
            gid = int(name)
            if gid == 0:
                raise self.error("bad group number", pos)
            if gid >= MAXGROUPS:
                raise self.error("invalid group reference %d" % gid, pos)
            if gid > self.groups:
                self.forward_refs.append((gid, pos))
        else:
            gid = self.group_number(name, pos)
        alternatives = self.parse_alternation(verbose, depth + 1)
        if alternatives and alternatives[0][0] == 'alt' and len(alternatives) == 1:
            branches = alternatives[0][1]
        else:
            branches = [alternatives]
        if len(branches) > 2:
            raise self.error("conditional backref with more than two branches",
                             pos)
        if self.i >= self.n or self.text[self.i] != ')':
            raise self.error("missing ), unterminated subpattern", open_pos)
        self.i += 1
        no = branches[1] if len(branches) == 2 else None
        return ('cond', gid, branches[0], no)

    def parse_flags(self, verbose, depth, open_pos):
        text = self.text
        on, mode = self.read_flag_letters(True)
        off = 0
        if self.i < self.n and text[self.i] == '-':
            self.i += 1
            if self.i >= self.n or not _is_flag_letter(text[self.i]):
                if self.i >= self.n:
                    raise self.error("missing flag")
                if text[self.i].isalpha():
                    raise self.error("unknown flag")
                raise self.error("missing flag")
            off = self.read_flag_letters(False)[0]
            if off & on:
                raise self.error("bad inline flags: flag turned on and off")
        if self.i >= self.n:
            raise self.error("missing -, : or )")
        c = text[self.i]
        if c == ')':
            self.i += 1
            if off:
                raise self.error("missing :")
            if not self.global_flags_allowed:
                raise self.error("global flags not at the start of the "
                                 "expression", open_pos + 1)
            if mode is not None and self.flags & _RIVALS[mode]:
                raise self.error("bad inline flags: flags 'a', 'u' and 'L' "
                                 "are incompatible")
            self.flags |= on
            return None
        if c != ':':
            if c.isalpha():
                raise self.error("unknown flag")
            raise self.error("missing -, : or )")
        self.i += 1
        v = verbose
        if on & SRE_FLAG_VERBOSE:
            v = True
        if off & SRE_FLAG_VERBOSE:
            v = False
        if mode is not None:
            # The group's character-set mode replaces the outer one.
            off |= _RIVALS[mode]
        seq = self.parse_body(v, depth, open_pos)
        return ('group', None, on, off, seq)

    def read_flag_letters(self, turning_on):
        """Read a run of inline flag letters: (their bits, the letter of the
        character-set mode among them or None)."""
        text = self.text
        flags = 0
        mode = None
        while self.i < self.n:
            c = text[self.i]
            bit = _SWITCHES.get(c)
            if bit is None:
                bit = _CHARSET_MODES.get(c)
                if bit is None:
                    if c in '-:)':
                        break
                    if c.isalpha():
                        raise self.error("unknown flag")
                    raise self.error("missing -, : or )")
                if not turning_on:
                    raise self.error("bad inline flags: cannot turn off flags "
                                     "'a', 'u' and 'L'")
                if self.isbytes and c == 'u':
                    raise self.error("bad inline flags: cannot use 'u' flag "
                                     "with a bytes pattern")
                if not self.isbytes and c == 'L':
                    raise self.error("bad inline flags: cannot use 'L' flag "
                                     "with a str pattern")
                if mode is not None and mode != c:
                    raise self.error("bad inline flags: flags 'a', 'u' and 'L' "
                                     "are incompatible")
                mode = c
            flags |= bit
            self.i += 1
        return flags, mode

    # -- escapes -------------------------------------------------------
    def parse_escape(self):
        """An escape outside a class; the cursor is on the backslash."""
        text = self.text
        start = self.i
        if start + 1 >= self.n:
            raise self.error("bad escape (end of pattern)", start)
        c = text[start + 1]
        self.i = start + 2
        if c in _AT_LETTERS:
            return ('at', _AT_LETTERS[c])
        if c in _CATEGORY_LETTERS:
            return ('cat', c)
        if _trait(c) & _DECIMAL:
            if c == '0':
                return ('lit', self.read_octal(start, 2))
            # Three octal digits make a character; otherwise a group number.
            j = start + 1
            if _run_end(text, j, min(self.n, j + 3), _OCTAL) == j + 3:
                value = self.octal_char(j, j + 3, start)
                self.i = j + 3
                return ('lit', value)
            # A group number has one or two digits.
            k = _run_end(text, j, min(self.n, j + 2), _DECIMAL)
            gid = int(text[j:k])
            self.i = k
            if gid in self.open_groups:
                raise self.error("cannot refer to an open group", start)
            if gid > self.groups:
                raise self.error("invalid group reference %d" % gid, j)
            return ('ref', gid, self.group_widths.get(gid, (0, MAXREPEAT)))
        return ('lit', self.char_escape(c, start, False))

    def read_octal(self, start, more):
        """\\0 and up to `more` further octal digits."""
        text = self.text
        j = self.i
        k = _run_end(text, j, min(self.n, j + more), _OCTAL)
        self.i = k
        return int('0' + text[j:k], 8)

    def octal_char(self, j, k, start):
        """The character of the octal digits text[j:k].  Three digits can
        reach 0o777, but an octal escape means one byte's worth, in str and
        bytes patterns alike, inside a class or not."""
        value = int(self.text[j:k], 8)
        if value > 0o377:
            raise self.error("octal escape value \\%s outside of range "
                             "0-0o377" % self.text[j:k], start)
        return value

    def char_escape(self, c, start, in_class):
        """The character an escape stands for; c follows the backslash and
        the cursor is after c."""
        text = self.text
        if c == 'x':
            return self.read_hex(start, 2, 'x')
        if c == 'u' and not self.isbytes:
            return self.read_hex(start, 4, 'u')
        if c == 'U' and not self.isbytes:
            value = self.read_hex(start, 8, 'U')
            if value > 0x10FFFF:
                raise self.error("bad escape %s" % text[start:self.i], start)
            return value
        if c == 'N' and not self.isbytes:
            if self.i >= self.n or text[self.i] != '{':
                raise self.error("missing {", self.i)
            self.i += 1
            end = text.find('}', self.i)
            if end < 0:
                if self.i >= self.n:
                    raise self.error("missing character name", self.i)
                raise self.error("missing }, unterminated name", self.i)
            name = text[self.i:end]
            if not name:
                raise self.error("missing character name", self.i)
            self.i = end + 1
            code = _named_char(name)
            if code is None:
                raise self.error("undefined character name %r" % name, start)
            return code
        value = _CHAR_ESCAPES.get(c)
        if value is not None:
            return value
        if _trait(c) & _LETTER:
            raise self.error("bad escape %s" % text[start:start + 2], start)
        if in_class and _trait(c) & _DECIMAL:
            if not _trait(c) & _OCTAL:
                raise self.error("bad escape %s" % text[start:start + 2], start)
            # In a class there are no group references: a digit escape is
            # an octal character of one to three digits.
            j = start + 1
            self.i = _run_end(text, j, min(self.n, j + 3), _OCTAL)
            return self.octal_char(j, self.i, start)
        return ord(c)

    def read_hex(self, start, count, letter):
        text = self.text
        j = self.i
        k = _run_end(text, j, min(self.n, j + count), _HEXAD)
        if k - j < count:
            raise self.error("incomplete escape \\%s%s" % (letter, text[j:k]),
                             start)
        self.i = k
        return int(text[j:k], 16)

    # -- classes -------------------------------------------------------
    def parse_class(self):
        text = self.text
        open_pos = self.i
        self.i += 1
        negate = False
        if self.i < self.n and text[self.i] == '^':
            negate = True
            self.i += 1
        items = []
        first = True
        while True:
            if self.i >= self.n:
                raise self.error("unterminated character set", open_pos)
            item_pos = self.i
            c = text[self.i]
            if c == ']' and not first:
                self.i += 1
                break
            first = False
            if (c in '-&~|' and self.i + 1 < self.n and text[self.i + 1] == c):
                self.future_warning(
                    "Possible set %s at position %d" % (
                        {'-': 'difference', '&': 'intersection',
                         '~': 'symmetric difference', '|': 'union'}[c],
                        item_pos))
            elif c == '[' and item_pos == open_pos + 1 + negate:
                self.future_warning("Possible nested set at position %d"
                                    % item_pos)
            lo = self.class_atom()
            if (self.i + 1 < self.n and text[self.i] == '-' and
                    text[self.i + 1] != ']'):
                self.i += 1
                hi = self.class_atom()
                if lo[0] == 'cat' or hi[0] == 'cat':
                    raise self.error("bad character range %s"
                                     % text[item_pos:self.i], item_pos)
                if hi[1] < lo[1]:
                    raise self.error("bad character range %s"
                                     % text[item_pos:self.i], item_pos)
                if lo[1] == hi[1]:
                    items.append(('lit', lo[1]))
                else:
                    items.append(('range', lo[1], hi[1]))
            else:
                items.append(lo)
        if len(items) == 1:
            item = items[0]
            if item[0] == 'lit':
                return ('nlit', item[1]) if negate else item
            if item[0] == 'cat' and not negate:
                return item
        return ('set', negate, items)

    def future_warning(self, msg):
        # The warning names the first caller outside the re package.
        import sys
        import warnings
        level = 1
        frame = sys._getframe(0)
        while frame is not None:
            name = frame.f_globals.get("__name__", "")
            if name != "re" and not name.startswith("re."):
                break
            frame = frame.f_back
            level += 1
        warnings.warn(msg, FutureWarning, stacklevel=level)

    def class_atom(self):
        text = self.text
        if self.i >= self.n:
            raise self.error("unterminated character set", self.i)
        c = text[self.i]
        if c != '\\':
            self.i += 1
            return ('lit', ord(c))
        start = self.i
        if start + 1 >= self.n:
            raise self.error("unterminated character set", start)
        c = text[start + 1]
        self.i = start + 2
        if c in _CATEGORY_LETTERS:
            return ('cat', c)
        if c == '0':
            return ('lit', self.read_octal(start, 2))
        return ('lit', self.char_escape(c, start, True))


def _check_flags(pattern, flags):
    """The flags a pattern compiles with, after the checks of the type
    flags."""
    if isinstance(pattern, str):
        if flags & SRE_FLAG_LOCALE:
            raise ValueError("cannot use LOCALE flag with a str pattern")
        if not flags & SRE_FLAG_ASCII:
            flags |= SRE_FLAG_UNICODE
        elif flags & SRE_FLAG_UNICODE:
            raise ValueError("ASCII and UNICODE flags are incompatible")
    else:
        if flags & SRE_FLAG_UNICODE:
            raise ValueError("cannot use UNICODE flag with a bytes pattern")
        if flags & SRE_FLAG_LOCALE and flags & SRE_FLAG_ASCII:
            raise ValueError("ASCII and LOCALE flags are incompatible")
    return flags


def parse(pattern, flags=0):
    """Parse a pattern (str or bytes) into a ParseResult."""
    p = _Parser(pattern, flags)
    seq = p.parse_alternation(bool(flags & SRE_FLAG_VERBOSE), 0)
    if p.i < p.n:
        # Only a ')' stops the top level early.
        raise p.error("unbalanced parenthesis", p.i)
    for gid, pos in p.forward_refs:
        if gid > p.groups:
            raise p.error("invalid group reference %d" % gid, pos)
    final = p.flags
    if final & SRE_FLAG_UNICODE and final & SRE_FLAG_ASCII:
        raise ValueError("ASCII and UNICODE flags are incompatible")
    final = _check_flags(pattern, final)
    return ParseResult(pattern, seq, final, p.groups, p.groupdict,
                       p.groupnames)


# -- replacement templates ----------------------------------------------

def parse_template(source, pattern):
    """Parse a replacement template into [literal, group, literal, ...,
    group, literal] for _sre.template. Literals have the type of source."""
    isbytes = not isinstance(source, str)
    text = str(source, 'latin-1') if isbytes else source
    groups = pattern.groups
    groupindex = pattern.groupindex
    result = []
    pieces = []
    n = len(text)
    i = 0

    def fail(msg, pos):
        return PatternError(msg, source, pos)

    def add_group(gid, pos):
        if gid > groups:
            raise fail("invalid group reference %d" % gid, pos)
        result.append(''.join(pieces))
        result.append(gid)
        pieces.clear()

    while True:
        j = text.find('\\', i)
        if j < 0:
            pieces.append(text[i:])
            break
        if j > i:
            pieces.append(text[i:j])
        if j + 1 >= n:
            raise fail("bad escape (end of pattern)", j)
        c = text[j + 1]
        i = j + 2
        if c == 'g':
            if i >= n or text[i] != '<':
                raise fail("missing <", i)
            end = text.find('>', i + 1)
            if end < 0:
                raise fail("missing >, unterminated name", i + 1)
            name = text[i + 1:end]
            if not name:
                raise fail("missing group name", i + 1)
            if name.isdecimal() and name.isascii():
                gid = int(name)
                if gid >= MAXGROUPS:
                    raise fail("invalid group reference %d" % gid, i + 1)
            else:
                if not name.isidentifier() or (isbytes and not name.isascii()):
                    raise fail("bad character in group name %r" % name, i + 1)
                gid = groupindex.get(name)
                if gid is None:
                    raise IndexError("unknown group name %r" % name)
            add_group(gid, i + 1)
            i = end + 1
        elif c == '0':
            k = _run_end(text, i, min(n, i + 2), _OCTAL)
            pieces.append(chr(int('0' + text[i:k], 8)))
            i = k
        elif _trait(c) & _DECIMAL:
            if _run_end(text, j + 1, min(n, j + 4), _OCTAL) == j + 4:
                value = int(text[j + 1:j + 4], 8)
                if value > 0o377:
                    raise fail("octal escape value \\%s outside of range "
                               "0-0o377" % text[j + 1:j + 4], j)
                pieces.append(chr(value))
                i = j + 4
            else:
                k = _run_end(text, j + 1, min(n, j + 3), _DECIMAL)
                add_group(int(text[j + 1:k]), j + 1)
                i = k
        else:
            value = _CHAR_ESCAPES.get(c)
            if value is not None:
                pieces.append(chr(value))
            elif _trait(c) & _LETTER:
                raise fail("bad escape \\%s" % c, j)
            else:
                pieces.append(text[j:j + 2])
    result.append(''.join(pieces))
    if isbytes:
        result = [x.encode('latin-1') if isinstance(x, str) else x
                  for x in result]
    return result
