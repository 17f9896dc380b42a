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
# Scalars: strings are cut out of the text in slices between escapes;
# numbers are taken as one run of number characters and then checked
# against the TOML grammar by _number(); dates and times are recognised by
# their digit-dash / digit-colon shape and built by _moment().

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
# Characters refused in comments and strings (tab is allowed; newline is
# allowed where the caller says so).
_CONTROL = frozenset(chr(c) for c in range(0x20) if c != 9) | {"\x7f"}
_SIMPLE_ESCAPES = {
    "b": "\b", "t": "\t", "n": "\n", "f": "\f", "r": "\r",
    '"': '"', "\\": "\\",
}
_SPECIAL_FLOATS = frozenset(
    ("inf", "+inf", "-inf", "nan", "+nan", "-nan"))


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
            i = self.at
            ch = src[i] if i < n else ""
            if ch == '"':
                if src.startswith('"""', i):
                    self.fail("Multi-line strings cannot be keys")
                self.at = i + 1
                keys.append(self.read_basic(False))
            elif ch == "'":
                if src.startswith("'''", i):
                    self.fail("Multi-line strings cannot be keys")
                self.at = i + 1
                keys.append(self.read_literal(False))
            else:
                j = i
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
        src, i = self.src, self.at
        ch = src[i] if i < len(src) else ""
        if ch == '"':
            if src.startswith('"""', i):
                self.at = i + 3
                return self.read_basic(True)
            self.at = i + 1
            return self.read_basic(False)
        if ch == "'":
            if src.startswith("'''", i):
                self.at = i + 3
                return self.read_literal(True)
            self.at = i + 1
            return self.read_literal(False)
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

    def read_basic(self, multiline):
        """Read a "..." or \"\"\"...\"\"\" string whose opening quotes are
        consumed."""
        src, n = self.src, len(self.src)
        i = self.at
        if multiline and src.startswith("\n", i):
            i += 1
        pieces = []
        start = i
        while True:
            if i >= n:
                self.fail("Unterminated string", n)
            ch = src[i]
            if ch == '"':
                if not multiline:
                    pieces.append(src[start:i])
                    self.at = i + 1
                    return "".join(pieces)
                if src.startswith('"""', i):
                    return self.close_multiline(pieces, src, start, i, '"')
                i += 1
            elif ch == "\\":
                pieces.append(src[start:i])
                i = self.read_escape(i, multiline, pieces)
                start = i
            elif ch in _CONTROL and not (multiline and ch == "\n"):
                self.fail("Invalid character in string" if ch != "\n"
                          else "Newline in a single-line string", i)
            else:
                i += 1

    def close_multiline(self, pieces, src, start, i, quote):
        # Up to two quotes right before the closing three belong to the
        # string, so a run of four or five ends with the last three.
        end = i + 3
        extra = 0
        while extra < 2 and src.startswith(quote, end):
            end += 1
            extra += 1
        pieces.append(src[start:i + extra])
        self.at = end
        return "".join(pieces)

    def read_escape(self, i, multiline, pieces):
        """Decode the escape at src[i] == '\\'; return the index after it."""
        src = self.src
        code = src[i + 1:i + 2]
        plain = _SIMPLE_ESCAPES.get(code)
        if plain is not None:
            pieces.append(plain)
            return i + 2
        if code == "u" or code == "U":
            width = 4 if code == "u" else 8
            digits = src[i + 2:i + 2 + width]
            if len(digits) != width or not all(d in _HEX for d in digits):
                self.fail(f"\\{code} needs {width} hexadecimal digits", i)
            point = int(digits, 16)
            if point > 0x10FFFF or 0xD800 <= point <= 0xDFFF:
                self.fail("Escape is not a Unicode scalar value", i)
            pieces.append(chr(point))
            return i + 2 + width
        if multiline:
            # A backslash ending a line drops the line break and all
            # whitespace up to the next visible character.
            j = i + 1
            n = len(src)
            while j < n and src[j] in _BLANK:
                j += 1
            if j < n and src[j] == "\n":
                while j < n and src[j] in " \t\n":
                    j += 1
                return j
        self.fail("Invalid escape sequence", i)

    def read_literal(self, multiline):
        """Read a '...' or '''...''' string whose opening quotes are
        consumed."""
        src = self.src
        i = self.at
        if multiline:
            if src.startswith("\n", i):
                i += 1
            close = src.find("'''", i)
            if close < 0:
                self.fail("Unterminated string", len(src))
            self.check_plain(i, close, True)
            return self.close_multiline([], src, i, close, "'")
        close = src.find("'", i)
        line_end = src.find("\n", i)
        if close < 0 or 0 <= line_end < close:
            self.fail("Unterminated string",
                      line_end if line_end >= 0 else len(src))
        self.check_plain(i, close, False)
        self.at = close + 1
        return src[i:close]

    def check_plain(self, start, stop, newline_ok):
        src = self.src
        for k in range(start, stop):
            ch = src[k]
            if ch in _CONTROL and not (newline_ok and ch == "\n"):
                self.fail("Invalid character in string", k)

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
