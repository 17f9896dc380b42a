"""Tools for looking inside pickles.

genops() walks the opcodes of a pickle, dis() prints them with their
arguments, marks and memo use, optimize() drops memo stores nothing reads.
The table `opcodes` describes every opcode of protocols 0 to 5.
"""

# How the pieces fit:
#   arguments    an opcode that carries an argument holds an _Arg saying
#                how the argument is delimited (_Fixed: a set number of
#                bytes; _Lines: text up to a newline; _Sized: a byte count,
#                then that many bytes) and how its raw bytes become a
#                value; the label of an _Arg names the encoding in errors
#   stack kinds  what dis() can tell about a stack entry without running
#                anything, as a _Kind: a str shown by its bare name
#                ("int", "list", "mark"), one object per name
#   effects      each row of the table writes its stack effect as
#                "before -> after", bottom first; _Effect turns that line
#                into what the tracker needs (see its docstring)
#   the table    _TABLE groups rows by protocol, each row being (code,
#                name, argument, effect, description) plus, for memo
#                opcodes, their part ("store" or "fetch"); the rows become
#                the OpcodeInfo objects of `opcodes`, by protocol and then
#                by code byte
# genops() reads a code byte and lets that opcode's _Arg read the rest;
# dis() feeds every step to a _Tracker, which applies the effects to a
# stack of _Kinds, fills the memo and keeps the offsets of the MARKs that
# are still open (for the indentation and the "(MARK at n)" notes).
# optimize() keeps the raw bytes of every opcode except unused memo stores
# and frames, renumbers the memo and frames the result again for protocol
# 4 and later.

import io
import struct
import sys

__all__ = ["dis", "genops", "optimize"]


# ---------------------------------------------------------------------------
# Arguments

def _exactly(f, size, label):
    data = f.read(size)
    if len(data) != size:
        raise ValueError("%s needs %d bytes, only %d left"
                         % (label, size, len(data)))
    return data


class _Arg:
    """The encoded argument that follows an opcode's code byte."""

    def __init__(self, label, convert):
        self.label = label
        self.convert = convert      # raw bytes -> the argument's value

    def __repr__(self):
        return "<%s argument>" % self.label


class _Fixed(_Arg):
    """An argument `width` bytes long."""

    def __init__(self, width, label, convert):
        super().__init__(label, convert)
        self.width = width

    def read(self, f):
        return self.convert(_exactly(f, self.width, self.label))


class _Sized(_Arg):
    """Data whose byte count comes first, read by the _Fixed `count`."""

    def __init__(self, count, label, convert):
        super().__init__(label, convert)
        self.count = count

    def read(self, f):
        size = self.count.read(f)
        if size < 0:
            raise ValueError("%s has a negative length %d"
                             % (self.label, size))
        return self.convert(_exactly(f, size, self.label))


class _Lines(_Arg):
    """Text ending at a newline; with `lines` above one, that many lines,
    each converted on its own and then joined by a space."""

    def __init__(self, label, convert, lines=1):
        super().__init__(label, convert)
        self.lines = lines

    def __repr__(self):
        if self.lines == 1:
            return super().__repr__()
        return "<%d x %s argument>" % (self.lines, self.label)

    def read(self, f):
        values = []
        while len(values) < self.lines:
            raw = f.readline()
            if not raw.endswith(b"\n"):
                raise ValueError("%s must end with a newline: %r"
                                 % (self.label, raw))
            values.append(self.convert(raw[:-1]))
        if self.lines == 1:
            return values[0]
        return " ".join(values)


def _little_unsigned(raw):
    return int.from_bytes(raw, "little")


def _little_signed(raw):
    return int.from_bytes(raw, "little", signed=True)


def _big_double(raw):
    return struct.unpack(">d", raw)[0]


def _utf8(raw):
    return raw.decode("utf-8", "surrogatepass")


def _latin1(raw):
    # Old string opcodes carry bytes; shown as text, one character a byte.
    return raw.decode("latin-1")


# Protocol 0 writes False and True as INT arguments 00 and 01.
_INT_FLAGS = {b"00": False, b"01": True}


def _decimal_or_flag(text):
    flag = _INT_FLAGS.get(text)
    return int(text) if flag is None else flag


def _decimal_long(text):
    return int(text[:-1] if text.endswith(b"L") else text)


# Backslash escapes of a bytes literal that stand for one fixed byte.
_ONE_BYTE_ESCAPES = {
    ord(k): ord(v) for k, v in (("\\", "\\"), ("'", "'"), ('"', '"'),
                                ("a", "\a"), ("b", "\b"), ("f", "\f"),
                                ("n", "\n"), ("r", "\r"), ("t", "\t"),
                                ("v", "\v"))
}
_HEX_DIGITS = frozenset(b"0123456789abcdefABCDEF")
_OCTAL_DIGITS = frozenset(b"01234567")


def _unescape(data):
    """Resolve the escapes of a bytes literal's body, as the unpickler does.

    Octal escapes take up to three digits (kept to the low eight bits),
    hex escapes exactly two; an unknown escape stays as written.
    """
    out = bytearray()
    pos = 0
    size = len(data)
    while True:
        slash = data.find(b"\\", pos)
        if slash < 0:
            out += data[pos:]
            return bytes(out)
        out += data[pos:slash]
        if slash + 1 == size:
            raise ValueError("Trailing \\ in string")
        code = data[slash + 1]
        pos = slash + 2
        if code in _ONE_BYTE_ESCAPES:
            out.append(_ONE_BYTE_ESCAPES[code])
        elif code == 0x78:                              # \xhh
            digits = data[pos:pos + 2]
            if len(digits) != 2 or not _HEX_DIGITS.issuperset(digits):
                raise ValueError("invalid \\x escape at position %d" % slash)
            out.append(int(digits, 16))
            pos += 2
        elif code in _OCTAL_DIGITS:
            start = pos - 1
            while pos < size and pos - start < 3 and data[pos] in _OCTAL_DIGITS:
                pos += 1
            out.append(int(data[start:pos], 8) & 0xFF)
        elif code != 0x0A:                              # not a line join
            out += data[slash:pos]


def _quoted(line):
    """The text of a line quoted with ' or " at both ends, unescaped."""
    quote = line[:1]
    if len(line) < 2 or quote not in (b"'", b'"') or not line.endswith(quote):
        raise ValueError("string argument is not quoted: %r" % (line,))
    return _latin1(_unescape(line[1:-1]))


def _plain_utf8(line):
    return line.decode("utf-8")


def _raw_unicode(line):
    return line.decode("raw-unicode-escape")


# Arguments several opcodes share; the little-endian integers also serve
# as the byte counts of _Sized data.
_BYTE = _Fixed(1, "unsigned 1-byte int", _little_unsigned)
_U16 = _Fixed(2, "unsigned 2-byte int", _little_unsigned)
_U32 = _Fixed(4, "unsigned 4-byte int", _little_unsigned)
_U64 = _Fixed(8, "unsigned 8-byte int", _little_unsigned)
_I32 = _Fixed(4, "signed 4-byte int", _little_signed)
_DECIMAL = _Lines("decimal line", _decimal_or_flag)
_QUOTED = _Lines("quoted line", _quoted)
_WORD = _Lines("plain line", _plain_utf8)
_MODULE_AND_NAME = _Lines("plain line", _plain_utf8, 2)


# ---------------------------------------------------------------------------
# Stack kinds and effects

class _Kind(str):
    """What dis() knows of one stack entry, shown by its bare name."""

    __slots__ = ()

    def __repr__(self):
        return str.__str__(self)


_KINDS = {}


def _kind(name):
    kind = _KINDS.get(name)
    if kind is None:
        kind = _KINDS[name] = _Kind(name)
    return kind


_MARK = _kind("mark")


class _Effect:
    """One opcode's stack effect, parsed from "before -> after".

    Each side lists stack entries bottom first.  Before the arrow:
      name      an entry the opcode takes off the stack; a mark there is
                an error ("a MARK is in the way")
      mark...   last on the side: the topmost mark and every entry above
                it, all dropped; the names before it are entries taken
                from under that mark
      any|mark  an entry that may be a mark; when it is, the mark closes
      =name     an entry that must be there, not a mark, and stays
    After the arrow: the entries pushed.  A pushed "mark" opens a mark.
    """

    def __init__(self, text):
        before, _, after = text.partition("->")
        names = before.split()
        self.before = tuple(_kind(name) for name in names)
        self.after = tuple(_kind(name) for name in after.split())
        self.closes_mark = names[-1:] == ["mark..."]
        if self.closes_mark:
            names.pop()
        self.kept = sum(name.startswith("=") for name in names)
        self.taken = len(names) - self.kept
        self.closes_mark_on_top = "any|mark" in names
        self.opens_mark = any(kind is _MARK for kind in self.after)


# ---------------------------------------------------------------------------
# The opcode table

class OpcodeInfo:
    """One pickle opcode: its name, code, argument and stack effect."""

    def __init__(self, code, name, proto, arg, effect, doc, memo_role=None):
        self.code = code
        self.name = name
        self.proto = proto
        self.arg = arg
        self._effect = _Effect(effect)
        self.stack_before = self._effect.before
        self.stack_after = self._effect.after
        self.doc = doc
        self._memo_role = memo_role

    def __repr__(self):
        return "<OpcodeInfo %s %r>" % (self.name, self.code)


# protocol: rows of (code, name, argument, stack effect, description
# [, memo role]), by code within a protocol
_TABLE = {
    0: (
        ("(", "MARK", None, "-> mark",
         "Push a mark for a later opcode that collects the items above it."),
        (".", "STOP", None, "result ->",
         "End of the pickle; the top of the stack is its value."),
        ("0", "POP", None, "any|mark ->",
         "Discard the top of the stack."),
        ("2", "DUP", None, "any -> any any",
         "Push a second reference to the top of the stack."),
        ("F", "FLOAT", _Lines("float line", float), "-> float",
         "Push a float written in decimal on a line."),
        ("I", "INT", _DECIMAL, "-> int_or_bool",
         "Push an int written in decimal (00/01 give False/True)."),
        ("L", "LONG", _Lines("long decimal line", _decimal_long), "-> int",
         "Push an int written in decimal with an optional L suffix."),
        ("N", "NONE", None, "-> None",
         "Push None."),
        ("P", "PERSID", _WORD, "-> any",
         "Push the object the persistent_load hook gives for a text id."),
        ("R", "REDUCE", None, "callable args -> any",
         "Call a callable with an argument tuple and push the result."),
        ("S", "STRING", _QUOTED, "-> bytes_or_str",
         "Push a quoted, escaped string from a line."),
        ("V", "UNICODE", _Lines("escaped text line", _raw_unicode), "-> str",
         "Push a str in raw-unicode-escape form from a line."),
        ("a", "APPEND", None, "list item -> list",
         "Append the top item to the list below it."),
        ("b", "BUILD", None, "obj state -> any",
         "Set the state of an object (via __setstate__ or its dict)."),
        ("c", "GLOBAL", _MODULE_AND_NAME, "-> any",
         "Push a module attribute named by two lines."),
        ("d", "DICT", None, "mark... -> dict",
         "Build a dict from the key/value pairs above the mark."),
        ("g", "GET", _DECIMAL, "-> any",
         "Push a memo entry whose index is written in decimal.", "fetch"),
        ("i", "INST", _MODULE_AND_NAME, "mark... -> any",
         "Make an instance of a named class from the items above the mark."),
        ("l", "LIST", None, "mark... -> list",
         "Build a list from the items above the mark."),
        ("p", "PUT", _DECIMAL, "->",
         "Store the top of the stack in the memo at a decimal index.",
         "store"),
        ("s", "SETITEM", None, "dict key value -> dict",
         "Set one key to a value in the dict below them."),
        ("t", "TUPLE", None, "mark... -> tuple",
         "Build a tuple from the items above the mark."),
    ),
    1: (
        (")", "EMPTY_TUPLE", None, "-> tuple",
         "Push an empty tuple."),
        ("1", "POP_MARK", None, "mark... ->",
         "Discard the topmost mark and everything above it."),
        ("G", "BINFLOAT", _Fixed(8, "big-endian 8-byte float", _big_double), "-> float",
         "Push a float stored as an eight-byte big-endian double."),
        ("J", "BININT", _I32, "-> int",
         "Push a four-byte signed int."),
        ("K", "BININT1", _BYTE, "-> int",
         "Push a one-byte unsigned int."),
        ("M", "BININT2", _U16, "-> int",
         "Push a two-byte unsigned int."),
        ("Q", "BINPERSID", None, "pid -> any",
         "Push the object the persistent_load hook gives for the id on the "
         "stack."),
        ("T", "BINSTRING", _Sized(_I32, "4-byte-counted string", _latin1), "-> bytes_or_str",
         "Push a string counted by a four-byte signed length."),
        ("U", "SHORT_BINSTRING", _Sized(_BYTE, "1-byte-counted string", _latin1),
         "-> bytes_or_str",
         "Push a string counted by a one-byte length."),
        ("X", "BINUNICODE", _Sized(_U32, "4-byte-counted UTF-8", _utf8), "-> str",
         "Push UTF-8 text counted by a four-byte length."),
        ("]", "EMPTY_LIST", None, "-> list",
         "Push an empty list."),
        ("e", "APPENDS", None, "list mark... -> list",
         "Extend the list below the mark by the items above it."),
        ("h", "BINGET", _BYTE, "-> any",
         "Push the memo entry at a one-byte index.", "fetch"),
        ("j", "LONG_BINGET", _U32, "-> any",
         "Push the memo entry at a four-byte index.", "fetch"),
        ("o", "OBJ", None, "mark... -> any",
         "Make an instance of the class just above the mark from the items "
         "after it."),
        ("q", "BINPUT", _BYTE, "->",
         "Store the top of the stack in the memo at a one-byte index.",
         "store"),
        ("r", "LONG_BINPUT", _U32, "->",
         "Store the top of the stack in the memo at a four-byte index.",
         "store"),
        ("u", "SETITEMS", None, "dict mark... -> dict",
         "Add the key/value pairs above the mark to the dict below it."),
        ("}", "EMPTY_DICT", None, "-> dict",
         "Push an empty dict."),
    ),
    2: (
        ("\x80", "PROTO", _BYTE, "->",
         "Name the protocol the pickle uses."),
        ("\x81", "NEWOBJ", None, "cls args -> any",
         "Call cls.__new__(cls, *args) and push the new object."),
        ("\x82", "EXT1", _BYTE, "-> any",
         "Push the object registered under a one-byte extension code."),
        ("\x83", "EXT2", _U16, "-> any",
         "Push the object registered under a two-byte extension code."),
        ("\x84", "EXT4", _I32, "-> any",
         "Push the object registered under a four-byte extension code."),
        ("\x85", "TUPLE1", None, "any -> tuple",
         "Wrap the top item in a 1-tuple."),
        ("\x86", "TUPLE2", None, "any any -> tuple",
         "Make a 2-tuple of the top two items."),
        ("\x87", "TUPLE3", None, "any any any -> tuple",
         "Make a 3-tuple of the top three items."),
        ("\x88", "NEWTRUE", None, "-> bool",
         "Push True."),
        ("\x89", "NEWFALSE", None, "-> bool",
         "Push False."),
        ("\x8a", "LONG1", _Sized(_BYTE, "1-byte-counted int", _little_signed), "-> int",
         "Push an int stored in up to 255 two's-complement bytes."),
        ("\x8b", "LONG4", _Sized(_I32, "4-byte-counted int", _little_signed), "-> int",
         "Push an int stored in two's-complement bytes counted by four "
         "bytes."),
    ),
    3: (
        ("B", "BINBYTES", _Sized(_U32, "4-byte-counted bytes", bytes), "-> bytes",
         "Push bytes counted by a four-byte length."),
        ("C", "SHORT_BINBYTES", _Sized(_BYTE, "1-byte-counted bytes", bytes), "-> bytes",
         "Push bytes counted by a one-byte length."),
    ),
    4: (
        ("\x8c", "SHORT_BINUNICODE", _Sized(_BYTE, "1-byte-counted UTF-8", _utf8),
         "-> str",
         "Push UTF-8 text counted by a one-byte length."),
        ("\x8d", "BINUNICODE8", _Sized(_U64, "8-byte-counted UTF-8", _utf8),
         "-> str",
         "Push UTF-8 text counted by an eight-byte length."),
        ("\x8e", "BINBYTES8", _Sized(_U64, "8-byte-counted bytes", bytes), "-> bytes",
         "Push bytes counted by an eight-byte length."),
        ("\x8f", "EMPTY_SET", None, "-> set",
         "Push an empty set."),
        ("\x90", "ADDITEMS", None, "set mark... -> set",
         "Add the items above the mark to the set below it."),
        ("\x91", "FROZENSET", None, "mark... -> frozenset",
         "Build a frozenset from the items above the mark."),
        ("\x92", "NEWOBJ_EX", None, "cls args kwargs -> any",
         "Call cls.__new__(cls, *args, **kwargs) and push the new object."),
        ("\x93", "STACK_GLOBAL", None, "module qualname -> any",
         "Push the attribute named by the two strs on the stack."),
        # With no index written, MEMOIZE reports a missing or marked top
        # entry as any opcode needing one does; the stores with an index
        # report it as a memo error.
        ("\x94", "MEMOIZE", None, "=any ->",
         "Store the top of the stack in the memo at the next free index.",
         "store"),
        ("\x95", "FRAME", _U64, "->",
         "Announce the byte length of the opcodes that follow as one "
         "frame."),
    ),
    5: (
        ("\x96", "BYTEARRAY8", _Sized(_U64, "8-byte-counted bytearray", bytearray),
         "-> bytearray",
         "Push a bytearray counted by an eight-byte length."),
        ("\x97", "NEXT_BUFFER", None, "-> buffer",
         "Push the next out-of-band buffer."),
        ("\x98", "READONLY_BUFFER", None, "buffer -> buffer",
         "Make the buffer on top of the stack read-only."),
    ),
}

opcodes = [OpcodeInfo(row[0], row[1], proto, *row[2:])
           for proto, rows in _TABLE.items() for row in rows]
# Code byte (an int) -> OpcodeInfo.
_OPCODE_OF = {ord(op.code): op for op in opcodes}


# ---------------------------------------------------------------------------
# genops

def _as_file(pickle):
    if isinstance(pickle, (bytes, bytearray, memoryview)):
        return io.BytesIO(pickle)
    return pickle


def _walk(f):
    """Yield (OpcodeInfo, argument, position) up to and including STOP."""
    tell = getattr(f, "tell", None)
    if tell is not None:
        try:
            tell()
        except (OSError, ValueError):
            tell = None         # a pipe: positions are unknown
    while True:
        pos = tell() if tell is not None else None
        code = f.read(1)
        if not code:
            raise ValueError("pickle exhausted before seeing STOP")
        op = _OPCODE_OF.get(code[0])
        if op is None:
            where = "" if pos is None else "at position %d, " % pos
            raise ValueError("%sopcode %r unknown" % (where, code))
        arg = None if op.arg is None else op.arg.read(f)
        yield op, arg, pos
        if op.code == ".":
            return


def genops(pickle):
    """Iterate over (opcode, arg, pos) for each opcode in *pickle*.

    *pickle* is bytes or a binary file; opcode is an OpcodeInfo, arg the
    decoded argument (or None) and pos the offset of the opcode (None when
    the file cannot tell).
    """
    return _walk(_as_file(pickle))


# ---------------------------------------------------------------------------
# dis

class _Tracker:
    """Applies opcodes' stack effects and memo use to a stack of _Kinds.

    apply() returns (note, problem): text to show after the opcode's
    line, and the error that ends the disassembly, each possibly None.
    """

    def __init__(self, memo):
        self.stack = []
        self.open_marks = []     # offsets of the MARKs not closed yet
        self.memo = memo

    def apply(self, op, arg, pos):
        effect = op._effect
        stack = self.stack
        if effect.closes_mark:
            note, problem = self._close_mark(effect.taken)
        elif effect.closes_mark_on_top and stack and stack[-1] is _MARK:
            note, problem = self._close_mark(0)
        else:
            note, problem = None, self._take(op.name, effect)
        if problem:
            return note, problem
        if op._memo_role == "store":
            return self._store(arg)
        if op._memo_role == "fetch":
            if arg not in self.memo:
                return note, "memo key %r has never been stored into" % (arg,)
            stack.append(self.memo[arg])
        else:
            stack.extend(effect.after)
            if effect.opens_mark:
                self.open_marks.append(pos)
        return note, None

    def _take(self, name, effect):
        """Check the entries *effect* needs on top and remove the ones it
        takes; return the problem, if any."""
        stack = self.stack
        needed = effect.taken + effect.kept
        if len(stack) < needed:
            return ("tries to pop %d items from stack with only %d items"
                    % (needed, len(stack)))
        first = len(stack) - needed
        for entry in stack[first:]:
            if entry is _MARK:
                return "a MARK is in the way of %s" % name
        del stack[first:first + effect.taken]
        return None

    def _close_mark(self, under):
        """Remove the topmost mark, everything above it and *under*
        entries below it; return (note, problem)."""
        if not self.open_marks:
            return None, "no MARK exists on stack"
        opened_at = self.open_marks.pop()
        note = "(MARK)" if opened_at is None else "(MARK at %d)" % opened_at
        stack = self.stack
        at = len(stack)
        while at:
            at -= 1
            if stack[at] is _MARK:
                break
        else:
            # An earlier opcode took this mark as one of the entries under
            # another mark.
            return note, "no MARK exists on stack"
        if at < under:
            return note, ("tries to pop %d items from stack with only %d "
                          "items" % (under, at))
        del stack[at - under:]
        return note, None

    def _store(self, index):
        note = None
        if index is None:
            # MEMOIZE: the next index is the memo's size.
            index = len(self.memo)
            note = "(as %d)" % index
        if not self.stack:
            return note, "stack is empty -- can't store into memo"
        top = self.stack[-1]
        if top is _MARK:
            return note, "can't store markobject in the memo"
        if index in self.memo:
            return note, "memo key %r already defined" % (index,)
        self.memo[index] = top
        return note, None


def dis(pickle, out=None, memo=None, indentlevel=4, annotate=0):
    """Print a disassembly of *pickle* to *out* (default sys.stdout).

    memo: a dict kept across calls, for pickles written by one pickler.
    indentlevel: spaces of indentation per open MARK.  annotate: when not
    zero, add a short description of each opcode, starting at about that
    column.  Raises ValueError for a pickle that is not well formed.
    """
    if out is None:
        out = sys.stdout
    tracker = _Tracker({} if memo is None else memo)
    indent = " " * indentlevel
    highest = 0
    for op, arg, pos in genops(pickle):
        highest = max(highest, op.proto)
        open_before = len(tracker.open_marks)
        note, problem = tracker.apply(op, arg, pos)
        level = min(open_before, len(tracker.open_marks))
        text = "%5d: " % pos if pos is not None else ""
        text += "%-4s %s%s" % (repr(op.code)[1:-1], indent * level, op.name)
        if arg is not None or note:
            text += " " * (10 - len(op.name))
            if arg is not None:
                text += " " + repr(arg)
            if note:
                text += " " + note
        if annotate:
            text = text.ljust(annotate) + " " + op.doc
        print(text, file=out)
        if problem:
            raise ValueError(problem)
    if tracker.stack:
        raise ValueError("stack not empty after STOP: %r" % tracker.stack)
    print("highest protocol among opcodes = %d" % highest, file=out)

# ---------------------------------------------------------------------------
# optimize

def _store_bytes(index, proto):
    if proto >= 4:
        return b"\x94"
    if proto >= 1:
        if index < 256:
            return b"q" + bytes([index])
        return b"r" + index.to_bytes(4, "little")
    return b"p%d\n" % index


def _fetch_bytes(index, proto):
    if proto >= 1:
        if index < 256:
            return b"h" + bytes([index])
        return b"j" + index.to_bytes(4, "little")
    return b"g%d\n" % index


# optimize() frames its output as pickle.dumps does, so that an optimized
# pickle and a fresh dump of the same data have the same frame layout: a
# frame is closed once its body reaches 64 KiB, and a body under 4 bytes
# goes out bare (a 9-byte header would outweigh it), as the native pickler
# writes its last frame.
_FRAME_FULL = 1 << 16
_FRAME_WORTHWHILE = 4


def _frame_bodies(pieces):
    """Join consecutive opcode pieces into frame bodies."""
    body = bytearray()
    for piece in pieces:
        body += piece
        if len(body) >= _FRAME_FULL:
            yield bytes(body)
            body = bytearray()
    if body:
        yield bytes(body)


def _framed(head, pieces):
    """PROTO header, then the opcodes in frames."""
    out = bytearray(head)
    for body in _frame_bodies(pieces):
        if len(body) >= _FRAME_WORTHWHILE:
            out += b"\x95" + len(body).to_bytes(8, "little")
        out += body
    return bytes(out)


def optimize(p):
    """Return *p* without the memo stores that no memo fetch uses.

    The memo is renumbered from 0 and, for protocol 4 and later, the
    opcodes are framed afresh.
    """
    data = bytes(p)
    steps = list(_walk(io.BytesIO(data)))
    ends = [pos for _, _, pos in steps[1:]] + [len(data)]
    proto = 0
    head = b""
    needed = set()
    next_auto = 0
    stored_at = []          # per step: the memo index a store writes
    for op, arg, pos in steps:
        proto = max(proto, op.proto)
        index = None
        if op._memo_role == "store":
            # A store without an index of its own takes the one after the
            # highest so far.
            index = next_auto if op.arg is None else arg
            next_auto = max(next_auto, index + 1)
        elif op._memo_role == "fetch":
            needed.add(arg)
        stored_at.append(index)
    renumber = {}
    pieces = []
    for (op, arg, pos), end, index in zip(steps, ends, stored_at):
        if op.name == "PROTO":
            head = data[pos:end]
        elif op.name == "FRAME":
            continue
        elif index is not None:
            if index in needed and index not in renumber:
                renumber[index] = len(renumber)
                pieces.append(_store_bytes(renumber[index], proto))
        elif op._memo_role == "fetch":
            pieces.append(_fetch_bytes(renumber[arg], proto))
        else:
            pieces.append(data[pos:end])
    if proto >= 4:
        return _framed(head, pieces)
    return head + b"".join(pieces)


# ---------------------------------------------------------------------------
# command line

# Where -a starts the opcode descriptions.
_NOTE_COLUMN = 30


def _main(argv=None):
    import argparse
    parser = argparse.ArgumentParser(
        prog="python -m pickletools",
        description="disassemble one or more pickle files")
    parser.add_argument("pickle_file", nargs="+",
                        help="the pickle file")
    parser.add_argument("-o", "--output",
                        help="the file where the output should be written")
    parser.add_argument("-m", "--memo", action="store_true",
                        help="preserve memo between disassemblies")
    parser.add_argument("-l", "--indentlevel", default=4, type=int,
                        help="the number of blanks by which to indent a new "
                             "MARK level")
    parser.add_argument("-a", "--annotate", action="store_const",
                        const=_NOTE_COLUMN, default=0,
                        help="annotate each line with a short opcode "
                             "description")
    parser.add_argument("-p", "--preamble", default="==> {name} <==",
                        help="if more than one pickle file is specified, "
                             "print this before each disassembly")
    args = parser.parse_args(argv)
    out = sys.stdout if args.output is None \
        else open(args.output, "w", encoding="utf-8")
    try:
        kept = {} if args.memo else None
        several = len(args.pickle_file) > 1
        for name in args.pickle_file:
            if several:
                print(args.preamble.format(name=name), file=out)
            if name == "-":
                dis(sys.stdin.buffer, out, kept, args.indentlevel, args.annotate)
            else:
                with open(name, "rb") as fh:
                    dis(fh, out, kept, args.indentlevel, args.annotate)
    finally:
        if out is not sys.stdout:
            out.close()


if __name__ == "__main__":
    _main()
