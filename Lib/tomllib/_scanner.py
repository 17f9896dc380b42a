"""The TOML reader: one pass over the text, building the result as it goes."""

# Design
#
# read_document() makes one _Scanner over the text (with "\r\n" already
# turned into "\n", so a lone "\r" is simply a bad character) and calls its
# document() method.  The scanner keeps the text in `src` and its place in
# `at`; every read_* method starts at `at`, consumes one piece of syntax and
# leaves `at` just past it.
#
# Containers are plain dicts and lists.  What TOML allows to happen to a
# table later depends on how it came to be, so the scanner keeps `origin`,
# a dict from id(container) to one of the _BY_* marks below (every container
# stays alive inside the result, so ids are never reused during a parse):
#   _BY_HEADER  table named by a [header]         (no second header, no
#                                                  dotted keys into it)
#   _BY_DOTS    table made by a dotted key         (no header for it later)
#   _SEALED     inline table or array value       (never extended)
#   _BY_ARRAY   array of tables from [[header]]   (headers go to its last
#                                                  element)
# A table created on the way to a deeper header has no mark: a header of
# its own may still define it once.
#
# Scalars: a string is matched whole by the pattern of its quoting form
# (_QUOTINGS, keyed by the opening quotes), which also settles where a
# block string ends; a basic string's escapes are then replaced in one
# re.sub over the matched text.  Numbers are taken as one run of number
# characters and then checked against the TOML grammar by number(); dates
# and times are recognised by their digit-dash / digit-colon shape and built
# by read_clock() and read_date_and_more().

import re
from datetime import date, datetime, time, timedelta, timezone

from tomllib._error import TOMLDecodeError

_BY_HEADER = 1
_BY_DOTS = 2
_SEALED = 3
_BY_ARRAY = 4

_BLANK = " \t"
_DIGITS = frozenset("0123456789")
_HEX = frozenset("0123456789abcdefABCDEF")
_BARE_KEY = frozenset(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-")
_NUMBER_TEXT = _BARE_KEY | frozenset("+.")
# Characters refused in comments (tab is allowed).
_CONTROL = frozenset(chr(c) for c in range(0x20) if c != 9) | {"\x7f"}
_SPECIAL_FLOATS = frozenset(
    ("inf", "+inf", "-inf", "nan", "+nan", "-nan"))

# Strings.  Each of the four quoting forms has a body pattern that matches
# exactly what TOML allows between its quotes; group 1 is the text.  The
# form's closer then has to match where the body stopped, otherwise the
# character there tells what is wrong (see _Scanner.string_fault).  An
# escape is accepted by a body pattern only when it is well formed and
# names a Unicode scalar value, so decoding it later cannot fail.
_GOOD_ESCAPE = (r'\\(?:[btnfr"\\]'
                r'|u(?![dD][89a-fA-F])[0-9a-fA-F]{4}'
                r'|U(?:0000(?![dD][89a-fA-F])|000[1-9a-fA-F]|0010)'
                r'[0-9a-fA-F]{4})')
# Backslash at the end of a line (trailing blanks allowed): the line break
# and every blank or newline after it vanish.
_LINE_JOIN = r'\\[ \t]*\n[ \t\n]*'
# Forbidden in every string: control characters other than tab.  Multi-line
# forms let "\n" through, single-line ones stop on it.
_CTL_LINE = r'\x00-\x08\x0a-\x1f\x7f'
_CTL_BLOCK = r'\x00-\x08\x0b-\x1f\x7f'


class _Quoting:
    """One way of quoting a string: its opener, how its body and closing
    quotes look, whether it has escapes, and what a bare newline in its
    body means."""

    __slots__ = ("opener", "body", "closer", "escapes", "spans_lines",
                 "on_newline")

    def __init__(self, opener, body, closer, escapes, on_newline):
        self.opener = opener
        self.spans_lines = len(opener) == 3
        # A newline right after the opening quotes is not part of the text.
        self.body = re.compile((r"\n?(" if self.spans_lines else "(")
                               + body + ")")
        self.closer = re.compile(closer)
        self.escapes = escapes
        self.on_newline = on_newline


_QUOTINGS = {q.opener: q for q in (
    _Quoting('"', '(?:[^"\\\\' + _CTL_LINE + ']+|' + _GOOD_ESCAPE + ')*',
             '()"', True, "Newline in a single-line string"),
    # Inside a block, runs of one or two quotes are text; a longer run
    # closes it, and the closer hands back up to two of its quotes, so
    # four or five in a row leave one or two in the text.
    _Quoting('"""', '(?:[^"\\\\' + _CTL_BLOCK + ']+|"{1,2}(?!")|'
             + _GOOD_ESCAPE + '|' + _LINE_JOIN + ')*',
             '("{0,2})"""', True, None),
    _Quoting("'", "[^'" + _CTL_LINE + "]*", "()'", False,
             "Unterminated string"),
    _Quoting("'''", "(?:[^'" + _CTL_BLOCK + "]+|'{1,2}(?!'))*",
             "('{0,2})'''", False, None),
)}
# Longest first, so three quotes are never read as an empty string.
_OPENING = re.compile("\"\"\"|'''|\"|'")

_HEX_ESCAPE = re.compile(r"\\(?:u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8})")
_HEX_WIDTH = {"u": 4, "U": 8}
_ESCAPE = re.compile(r"\\(?:u(.{4})|U(.{8})|[ \t\n]+|(.))")
_ESCAPED = dict(zip('btnfr"\\', '\b\t\n\f\r"\\'))


def _decode_escape(found):
    """Replacement for one escape that a body pattern has let through."""
    letter = found.group(3)
    if letter is not None:
        return _ESCAPED[letter]
    digits = found.group(1) or found.group(2)
    return chr(int(digits, 16)) if digits else ""


def read_document(text, parse_float):
    return _Scanner(text.replace("\r\n", "\n"), parse_float).document()


def _run_ok(run, allowed):
    """True when run is digits from allowed with single '_' between them."""
    if not run or run[0] not in allowed or run[-1] not in allowed:
        return False
    if "__" in run:
        return False
    for ch in run:
        if ch not in allowed and ch != "_":
            return False
    return True


class _Scanner:
    __slots__ = ("src", "at", "origin", "float_of")

    def __init__(self, src, parse_float):
        self.src = src
        self.at = 0
        self.origin = {}
        self.float_of = parse_float

    # -- errors and small moves ---------------------------------------------

    def fail(self, msg, pos=None):
        raise TOMLDecodeError(msg, self.src, self.at if pos is None else pos)

    def skip_blank(self):
        src, i, n = self.src, self.at, len(self.src)
        while i < n and src[i] in _BLANK:
            i += 1
        self.at = i

    def skip_comment(self):
        """Skip from '#' to the end of the line (the newline stays)."""
        src = self.src
        end = src.find("\n", self.at)
        if end < 0:
            end = len(src)
        for k in range(self.at + 1, end):
            if src[k] in _CONTROL:
                self.fail("Invalid control character in comment", k)
        self.at = end

    def skip_gaps(self):
        """Skip blanks, newlines and comments (inside arrays)."""
        src, n = self.src, len(self.src)
        while True:
            self.skip_blank()
            if self.at >= n:
                return
            ch = src[self.at]
            if ch == "\n":
                self.at += 1
            elif ch == "#":
                self.skip_comment()
            else:
                return

    def finish_line(self):
        self.skip_blank()
        src = self.src
        if self.at < len(src) and src[self.at] == "#":
            self.skip_comment()
        if self.at < len(src):
            if src[self.at] != "\n":
                self.fail("Expected newline or end of document after a "
                          "statement")
            self.at += 1

    def expect(self, ch, what):
        if self.at >= len(self.src) or self.src[self.at] != ch:
            self.fail(f"Expected {what}")
        self.at += 1

    # -- document structure --------------------------------------------------

    def document(self):
        src, n = self.src, len(self.src)
        root = {}
        table = root
        while True:
            self.skip_blank()
            if self.at >= n:
                return root
            ch = src[self.at]
            if ch == "\n":
                self.at += 1
                continue
            if ch == "#":
                self.skip_comment()
                continue
            if ch == "[":
                if src.startswith("[[", self.at):
                    table = self.array_header(root)
                else:
                    table = self.table_header(root)
            else:
                self.key_value(table)
            self.finish_line()

    def header_path(self, brackets):
        """Read the key of a header after its opening brackets."""
        self.at += brackets
        self.skip_blank()
        keys = self.read_key()
        for _ in range(brackets):
            self.expect("]", "']' to close the header" if brackets == 1
                        else "']]' to close the array of tables header")
        return keys

    def walk_to_parent(self, root, keys, pos):
        """Go (creating tables as needed) to the table holding keys[-1]."""
        origin = self.origin
        table = root
        for key in keys[:-1]:
            inner = table.get(key)
            if inner is None:
                inner = table[key] = {}
            else:
                mark = origin.get(id(inner))
                if mark == _BY_ARRAY:
                    inner = inner[-1]
                elif mark == _SEALED or type(inner) is not dict:
                    self.fail(f"Cannot extend {key!r}: it is not an open "
                              f"table", pos)
            table = inner
        return table

    def table_header(self, root):
        pos = self.at
        keys = self.header_path(1)
        parent = self.walk_to_parent(root, keys, pos)
        last = keys[-1]
        table = parent.get(last)
        if table is None:
            table = parent[last] = {}
        elif type(table) is not dict or self.origin.get(id(table)) is not None:
            self.fail(f"Cannot define table {'.'.join(keys)!r} again", pos)
        self.origin[id(table)] = _BY_HEADER
        return table

    def array_header(self, root):
        pos = self.at
        keys = self.header_path(2)
        parent = self.walk_to_parent(root, keys, pos)
        last = keys[-1]
        element = {}
        # Each element is a table named by its own header.
        self.origin[id(element)] = _BY_HEADER
        tables = parent.get(last)
        if tables is None:
            tables = parent[last] = [element]
            self.origin[id(tables)] = _BY_ARRAY
        elif self.origin.get(id(tables)) == _BY_ARRAY:
            tables.append(element)
        else:
            self.fail(f"Cannot make {'.'.join(keys)!r} an array of tables: "
                      f"it is already defined", pos)
        return element

    def key_value(self, table):
        pos = self.at
        keys = self.read_key()
        self.expect("=", "'=' after a key")
        self.skip_blank()
        value = self.read_value()
        self.store(table, keys, value, pos)

    def store(self, table, keys, value, pos):
        """Put value at the dotted key path keys below table."""
        origin = self.origin
        for key in keys[:-1]:
            inner = table.get(key)
            if inner is None:
                inner = table[key] = {}
                origin[id(inner)] = _BY_DOTS
            elif type(inner) is not dict:
                self.fail(f"Cannot use {key!r} as a table: it holds a "
                          f"value", pos)
            else:
                mark = origin.get(id(inner))
                if mark == _BY_HEADER or mark == _SEALED:
                    self.fail(f"Cannot add keys to table {key!r} from "
                              f"here", pos)
            table = inner
        last = keys[-1]
        if last in table:
            self.fail(f"Cannot overwrite key {last!r}", pos)
        table[last] = value

    # -- keys ----------------------------------------------------------------

    def read_key(self):
        """Read a (possibly dotted) key and the blanks after it."""
        src, n = self.src, len(self.src)
        keys = []
        while True:
            quoting = self.quoting_here()
            if quoting is not None:
                if quoting.spans_lines:
                    self.fail("Multi-line strings cannot be keys")
                keys.append(self.read_string(quoting))
            else:
                i = j = self.at
                while j < n and src[j] in _BARE_KEY:
                    j += 1
                if j == i:
                    self.fail("Expected a key")
                keys.append(src[i:j])
                self.at = j
            self.skip_blank()
            if self.at < n and src[self.at] == ".":
                self.at += 1
                self.skip_blank()
            else:
                return keys

    # -- values --------------------------------------------------------------

    def read_value(self):
        quoting = self.quoting_here()
        if quoting is not None:
            return self.read_string(quoting)
        src, i = self.src, self.at
        ch = src[i] if i < len(src) else ""
        if ch == "[":
            return self.read_array()
        if ch == "{":
            return self.read_inline_table()
        if ch == "t" and src.startswith("true", i):
            self.at = i + 4
            return True
        if ch == "f" and src.startswith("false", i):
            self.at = i + 5
            return False
        if ch in _DIGITS:
            if (src[i + 1:i + 2] in _DIGITS and src[i + 2:i + 3] == ":"):
                return self.read_clock()
            if (src[i + 4:i + 5] == "-" and src[i + 1:i + 2] in _DIGITS
                    and src[i + 2:i + 3] in _DIGITS
                    and src[i + 3:i + 4] in _DIGITS):
                return self.read_date_and_more()
        if ch and ch in "+-0123456789in":
            return self.read_number()
        self.fail("Invalid value")

    def read_array(self):
        self.at += 1
        items = []
        self.origin[id(items)] = _SEALED
        src = self.src
        while True:
            self.skip_gaps()
            if src.startswith("]", self.at):
                self.at += 1
                return items
            items.append(self.read_value())
            self.skip_gaps()
            if src.startswith(",", self.at):
                self.at += 1
            elif src.startswith("]", self.at):
                self.at += 1
                return items
            else:
                self.fail("Expected ',' or ']' in array")

    def read_inline_table(self):
        self.at += 1
        table = {}
        src = self.src
        self.skip_blank()
        if src.startswith("}", self.at):
            self.at += 1
            self.origin[id(table)] = _SEALED
            return table
        while True:
            pos = self.at
            keys = self.read_key()
            self.expect("=", "'=' after a key")
            self.skip_blank()
            self.store(table, keys, self.read_value(), pos)
            self.skip_blank()
            if src.startswith(",", self.at):
                self.at += 1
                self.skip_blank()
            elif src.startswith("}", self.at):
                self.at += 1
                # Sealed only now: dotted keys above could still add to it.
                self.origin[id(table)] = _SEALED
                return table
            else:
                self.fail("Expected ',' or '}' in inline table")

    # -- strings -------------------------------------------------------------

    def quoting_here(self):
        """The _Quoting whose opening quotes start at `at`, or None."""
        opened = _OPENING.match(self.src, self.at)
        return _QUOTINGS[opened.group()] if opened else None

    def read_string(self, quoting):
        src = self.src
        body = quoting.body.match(src, self.at + len(quoting.opener))
        closed = quoting.closer.match(src, body.end())
        if closed is None:
            self.string_fault(quoting, body.end())
        # Group 1 of the closer holds the quotes that still belong to the
        # text, so the text runs on to its end.
        text = src[body.start(1):closed.end(1)]
        self.at = closed.end()
        if quoting.escapes and "\\" in text:
            return _ESCAPE.sub(_decode_escape, text)
        return text

    def string_fault(self, quoting, at):
        """Report why the body pattern of quoting stopped at src[at]."""
        src = self.src
        if at >= len(src):
            self.fail("Unterminated string", at)
        ch = src[at]
        if ch == "\n":
            why = quoting.on_newline
        elif ch != "\\":
            why = "Invalid character in string"
        elif _HEX_ESCAPE.match(src, at):
            why = "Escape is not a Unicode scalar value"
        else:
            letter = src[at + 1:at + 2]
            width = _HEX_WIDTH.get(letter)
            why = ("Invalid escape sequence" if width is None else
                   f"\\{letter} needs {width} hexadecimal digits")
        self.fail(why, at)

    # -- numbers -------------------------------------------------------------

    def read_number(self):
        src, n = self.src, len(self.src)
        start = i = self.at
        while i < n and src[i] in _NUMBER_TEXT:
            i += 1
        word = src[start:i]
        value = self.number(word, start)
        self.at = i
        return value

    def number(self, word, pos):
        if word in _SPECIAL_FLOATS:
            return self.make_float(word, pos)
        if len(word) > 2 and word[0] == "0" and word[1] in "xob":
            base = {"x": 16, "o": 8, "b": 2}[word[1]]
            digits = word[2:]
            allowed = (_HEX if base == 16 else
                       frozenset("01234567") if base == 8 else
                       frozenset("01"))
            if not _run_ok(digits, allowed):
                self.fail("Invalid number", pos)
            return int(digits.replace("_", ""), base)
        body = word[1:] if word[:1] in ("+", "-") else word
        whole, dot, rest = body.partition(".")
        exponent = None
        if dot:
            fraction = rest
            for mark in "eE":
                if mark in fraction:
                    fraction, _, exponent = fraction.partition(mark)
                    break
            if not _run_ok(fraction, _DIGITS):
                self.fail("Invalid number", pos)
        else:
            for mark in "eE":
                if mark in whole:
                    whole, _, exponent = whole.partition(mark)
                    break
        if not _run_ok(whole, _DIGITS) or (
                whole[0] == "0" and len(whole) > 1):
            self.fail("Invalid number", pos)
        if exponent is not None:
            if exponent[:1] in ("+", "-"):
                exponent = exponent[1:]
            if not _run_ok(exponent, _DIGITS):
                self.fail("Invalid number", pos)
        elif not dot:
            return int(word.replace("_", ""))
        return self.make_float(word.replace("_", ""), pos)

    def make_float(self, text, pos):
        value = self.float_of(text)
        if isinstance(value, (dict, list)):
            raise ValueError("parse_float must not return dicts or lists")
        return value

    # -- dates and times -----------------------------------------------------

    def take_digits(self, count, what):
        src, i = self.src, self.at
        piece = src[i:i + count]
        if len(piece) != count or not all(d in _DIGITS for d in piece):
            self.fail(f"Invalid {what}")
        self.at = i + count
        return int(piece)

    def take_mark(self, ch, what):
        if not self.src.startswith(ch, self.at):
            self.fail(f"Invalid {what}")
        self.at += 1

    def read_clock(self):
        """Read HH:MM:SS[.fraction] and return a time (without zone)."""
        pos = self.at
        hour = self.take_digits(2, "time")
        self.take_mark(":", "time")
        minute = self.take_digits(2, "time")
        self.take_mark(":", "time")
        second = self.take_digits(2, "time")
        micro = 0
        src, n = self.src, len(self.src)
        if self.at < n and src[self.at] == ".":
            i = j = self.at + 1
            while j < n and src[j] in _DIGITS:
                j += 1
            if j == i:
                self.fail("Invalid time: no digits after '.'")
            # Digits past microseconds are dropped, not rounded.
            micro = int(src[i:min(j, i + 6)].ljust(6, "0"))
            self.at = j
        try:
            return time(hour, minute, second, micro)
        except ValueError:
            self.fail("Invalid time", pos)

    def read_date_and_more(self):
        pos = self.at
        year = self.take_digits(4, "date")
        self.take_mark("-", "date")
        month = self.take_digits(2, "date")
        self.take_mark("-", "date")
        day = self.take_digits(2, "date")
        try:
            day_value = date(year, month, day)
        except ValueError:
            self.fail("Invalid date", pos)
        src, i = self.src, self.at
        sep = src[i:i + 1]
        if sep in ("T", "t") or (sep == " " and src[i + 1:i + 2] in _DIGITS):
            self.at = i + 1
        else:
            return day_value
        clock = self.read_clock()
        zone = None
        i = self.at
        mark = src[i:i + 1]
        if mark in ("Z", "z"):
            zone = timezone.utc
            self.at = i + 1
        elif mark in ("+", "-"):
            self.at = i + 1
            hours = self.take_digits(2, "time zone offset")
            self.take_mark(":", "time zone offset")
            minutes = self.take_digits(2, "time zone offset")
            if hours > 23 or minutes > 59:
                self.fail("Invalid time zone offset", i)
            shift = timedelta(hours=hours, minutes=minutes)
            zone = timezone(-shift if mark == "-" else shift)
        return datetime(year, month, day, clock.hour, clock.minute,
                        clock.second, clock.microsecond, tzinfo=zone)
