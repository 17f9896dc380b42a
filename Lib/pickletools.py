"""Tools for looking inside pickles.

genops() walks the opcodes of a pickle, dis() prints them with their
arguments, marks and memo use, optimize() drops memo stores nothing reads.
The table `opcodes` describes every opcode of protocols 0 to 5.
"""

# Three layers:
#   argument readers  read_* functions, one per way an opcode's argument is
#                     encoded, grouped by how the argument ends: a fixed
#                     width, a newline, or a length read first (one, four
#                     or eight bytes of it); each reader is followed by the
#                     ArgumentDescriptor that names it
#   stack kinds       StackObject values naming what an opcode takes from
#                     and leaves on the unpickling stack: the mark and
#                     slice placeholders first, then scalars, text and
#                     binary data, containers
#   the table         _OPS rows (name, code, argument, before, after,
#                     protocol, text) become OpcodeInfo objects in
#                     `opcodes`, ordered by protocol and then by code byte;
#                     _BY_CODE maps a code character to its OpcodeInfo
# genops() drives the readers over a file; dis() replays the stack effects
# with StackObjects (_Replay), keeping a list of open MARK positions for
# indentation; _ENDS_MARK, derived from the table, tells which opcodes end
# a mark and how deep under it they reach, and POP ends one it drops.
# optimize() keeps the raw bytes of every opcode except unused memo stores
# and frames, renumbers the memo and frames the result again for protocol
# 4 and later.

import io
import struct
import sys

__all__ = ["dis", "genops", "optimize"]


class ArgumentDescriptor:
    """How an opcode's argument is stored and read."""

    def __init__(self, name, n, reader, doc):
        self.name = name
        self.n = n
        self.reader = reader
        self.doc = doc

    def __repr__(self):
        return self.name


# Values of ArgumentDescriptor.n for arguments without a fixed size.
UP_TO_NEWLINE = -1
TAKEN_FROM_ARGUMENT1 = -2    # a one-byte unsigned length comes first
TAKEN_FROM_ARGUMENT4 = -3    # a four-byte signed length comes first
TAKEN_FROM_ARGUMENT4U = -4   # a four-byte unsigned length comes first
TAKEN_FROM_ARGUMENT8U = -5   # an eight-byte unsigned length comes first


def _arg(name, n, reader):
    return ArgumentDescriptor(name, n, reader, reader.__doc__)


def _take(f, n, what):
    data = f.read(n)
    if len(data) != n:
        raise ValueError("%s needs %d bytes, only %d left"
                         % (what, n, len(data)))
    return data


def _line(f, what):
    data = f.readline()
    if not data.endswith(b"\n"):
        raise ValueError("%s must end with a newline: %r" % (what, data))
    return data[:-1]


def _counted(f, n, what):
    if n < 0:
        raise ValueError("%s has a negative length %d" % (what, n))
    return _take(f, n, what)


def _utf8(data):
    return str(data, "utf-8", "surrogatepass")


def _from_twos(data):
    return int.from_bytes(data, "little", signed=True)


# ---------------------------------------------------------------------------
# Arguments of a fixed width

def read_uint1(f):
    """One unsigned byte."""
    return _take(f, 1, "uint1")[0]


uint1 = _arg("uint1", 1, read_uint1)


def read_uint2(f):
    """Two-byte little-endian unsigned int."""
    return int.from_bytes(_take(f, 2, "uint2"), "little")


uint2 = _arg("uint2", 2, read_uint2)


def read_uint4(f):
    """Four-byte little-endian unsigned int."""
    return int.from_bytes(_take(f, 4, "uint4"), "little")


uint4 = _arg("uint4", 4, read_uint4)


def read_uint8(f):
    """Eight-byte little-endian unsigned int."""
    return int.from_bytes(_take(f, 8, "uint8"), "little")


uint8 = _arg("uint8", 8, read_uint8)


def read_int4(f):
    """Four-byte little-endian signed int."""
    return int.from_bytes(_take(f, 4, "int4"), "little", signed=True)


int4 = _arg("int4", 4, read_int4)


def read_float8(f):
    """A big-endian IEEE double."""
    return struct.unpack(">d", _take(f, 8, "float8"))[0]


float8 = _arg("float8", 8, read_float8)


# ---------------------------------------------------------------------------
# Arguments that run to the end of a line

def read_decimalnl_short(f):
    """A decimal int on a line; 00 and 01 stand for False and True."""
    text = _line(f, "decimalnl_short")
    if text == b"00":
        return False
    if text == b"01":
        return True
    return int(text)


decimalnl_short = _arg("decimalnl_short", UP_TO_NEWLINE, read_decimalnl_short)


def read_decimalnl_long(f):
    """A decimal int on a line, possibly with a trailing L."""
    text = _line(f, "decimalnl_long")
    if text.endswith(b"L"):
        text = text[:-1]
    return int(text)


decimalnl_long = _arg("decimalnl_long", UP_TO_NEWLINE, read_decimalnl_long)


def read_floatnl(f):
    """A float in repr form on a line."""
    return float(_line(f, "floatnl"))


floatnl = _arg("floatnl", UP_TO_NEWLINE, read_floatnl)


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


def _strip_quotes(line):
    """The body of a line quoted with ' or " at both ends."""
    quote = line[:1]
    if len(line) >= 2 and quote in (b"'", b'"') and line.endswith(quote):
        return line[1:-1]
    raise ValueError("string argument is not quoted: %r" % (line,))


def read_stringnl(f):
    """A quoted, backslash-escaped string ending at a newline."""
    # The bytes stand for themselves, so the text holds one character
    # per byte.
    body = _strip_quotes(_line(f, "stringnl"))
    return _unescape(body).decode("latin-1")


stringnl = _arg("stringnl", UP_TO_NEWLINE, read_stringnl)


def read_stringnl_noescape(f):
    """A bare UTF-8 line, such as a module name."""
    return _line(f, "stringnl_noescape").decode("utf-8")


stringnl_noescape = _arg("stringnl_noescape", UP_TO_NEWLINE,
                         read_stringnl_noescape)


def read_stringnl_noescape_pair(f):
    """Two bare lines (module and name), joined by a space."""
    return "%s %s" % (read_stringnl_noescape(f), read_stringnl_noescape(f))


stringnl_noescape_pair = _arg("stringnl_noescape_pair", UP_TO_NEWLINE,
                              read_stringnl_noescape_pair)


def read_unicodestringnl(f):
    """Text in raw-unicode-escape form ending at a newline."""
    return str(_line(f, "unicodestringnl"), "raw-unicode-escape")


unicodestringnl = _arg("unicodestringnl", UP_TO_NEWLINE, read_unicodestringnl)


# ---------------------------------------------------------------------------
# Arguments counted by a one-byte length

def read_long1(f):
    """A little-endian two's-complement int counted by one byte."""
    return _from_twos(_counted(f, read_uint1(f), "long1"))


long1 = _arg("long1", TAKEN_FROM_ARGUMENT1, read_long1)


def read_string1(f):
    """Bytes counted by one byte, shown as Latin-1 text."""
    return _counted(f, read_uint1(f), "string1").decode("latin-1")


string1 = _arg("string1", TAKEN_FROM_ARGUMENT1, read_string1)


def read_bytes1(f):
    """Bytes counted by one byte."""
    return _counted(f, read_uint1(f), "bytes1")


bytes1 = _arg("bytes1", TAKEN_FROM_ARGUMENT1, read_bytes1)


def read_unicodestring1(f):
    """UTF-8 text counted by one byte."""
    return _utf8(_counted(f, read_uint1(f), "unicodestring1"))


unicodestring1 = _arg("unicodestring1", TAKEN_FROM_ARGUMENT1,
                      read_unicodestring1)


# ---------------------------------------------------------------------------
# Arguments counted by a four-byte length

def read_long4(f):
    """A little-endian two's-complement int counted by a four-byte int."""
    return _from_twos(_counted(f, read_int4(f), "long4"))


long4 = _arg("long4", TAKEN_FROM_ARGUMENT4, read_long4)


def read_string4(f):
    """Bytes counted by a signed four-byte int, shown as Latin-1 text."""
    return _counted(f, read_int4(f), "string4").decode("latin-1")


string4 = _arg("string4", TAKEN_FROM_ARGUMENT4, read_string4)


def read_bytes4(f):
    """Bytes counted by an unsigned four-byte int."""
    return _counted(f, read_uint4(f), "bytes4")


bytes4 = _arg("bytes4", TAKEN_FROM_ARGUMENT4U, read_bytes4)


def read_unicodestring4(f):
    """UTF-8 text counted by an unsigned four-byte int."""
    return _utf8(_counted(f, read_uint4(f), "unicodestring4"))


unicodestring4 = _arg("unicodestring4", TAKEN_FROM_ARGUMENT4U,
                      read_unicodestring4)


# ---------------------------------------------------------------------------
# Arguments counted by an eight-byte length

def read_bytes8(f):
    """Bytes counted by an unsigned eight-byte int."""
    return _counted(f, read_uint8(f), "bytes8")


bytes8 = _arg("bytes8", TAKEN_FROM_ARGUMENT8U, read_bytes8)


def read_bytearray8(f):
    """A bytearray counted by an unsigned eight-byte int."""
    return bytearray(_counted(f, read_uint8(f), "bytearray8"))


bytearray8 = _arg("bytearray8", TAKEN_FROM_ARGUMENT8U, read_bytearray8)


def read_unicodestring8(f):
    """UTF-8 text counted by an unsigned eight-byte int."""
    return _utf8(_counted(f, read_uint8(f), "unicodestring8"))


unicodestring8 = _arg("unicodestring8", TAKEN_FROM_ARGUMENT8U,
                      read_unicodestring8)


# ---------------------------------------------------------------------------
# Stack kinds

class StackObject:
    """A kind of value on the unpickling stack."""

    def __init__(self, name, obtype, doc):
        self.name = name
        self.obtype = obtype
        self.doc = doc

    def __repr__(self):
        return self.name


# Placeholders: the mark itself, what lies above it, anything at all.
markobject = StackObject("mark", StackObject,
                         "Where MARK was pushed; later opcodes take the "
                         "items above it.")
stackslice = StackObject("stackslice", StackObject,
                         "Every item above the topmost mark.")
anyobject = StackObject("any", object, "Any object.")

# Scalars.
pynone = StackObject("None", type(None), "None.")
pybool = StackObject("bool", bool, "True or False.")
pyint = pylong = StackObject("int", int, "An int.")
pyinteger_or_bool = StackObject("int_or_bool", (int, bool),
                                "An int or a bool.")
pyfloat = StackObject("float", float, "A float.")

# Text and binary data.
pyunicode = StackObject("str", str, "A str.")
pybytes = StackObject("bytes", bytes, "A bytes object.")
pybytes_or_str = pystring = StackObject("bytes_or_str", (bytes, str),
                                        "bytes, or str when decoded.")
pybytearray = StackObject("bytearray", bytearray, "A bytearray.")
pybuffer = StackObject("buffer", object, "A buffer given out of band.")

# Containers.
pylist = StackObject("list", list, "A list.")
pytuple = StackObject("tuple", tuple, "A tuple.")
pydict = StackObject("dict", dict, "A dict.")
pyset = StackObject("set", set, "A set.")
pyfrozenset = StackObject("frozenset", frozenset, "A frozenset.")


# ---------------------------------------------------------------------------
# The opcode table

class OpcodeInfo:
    """One pickle opcode: its name, code, argument and stack effect."""

    def __init__(self, name, code, arg, stack_before, stack_after, proto,
                 doc):
        self.name = name
        self.code = code
        self.arg = arg
        self.stack_before = stack_before
        self.stack_after = stack_after
        self.proto = proto
        self.doc = doc

    def __repr__(self):
        return "<OpcodeInfo %s %r>" % (self.name, self.code)


_A = anyobject
_M = markobject
_S = stackslice

# name, code, argument, stack before, stack after, protocol, description
_OPS = (
    ("MARK", "(", None, [], [_M], 0, "Push a mark for a later opcode that "
     "collects the items above it."),
    ("STOP", ".", None, [_A], [], 0, "End of the pickle; the top of the "
     "stack is its value."),
    ("POP", "0", None, [_A], [], 0, "Discard the top of the stack."),
    ("DUP", "2", None, [_A], [_A, _A], 0, "Push a second reference to the "
     "top of the stack."),
    ("FLOAT", "F", floatnl, [], [pyfloat], 0, "Push a float written in "
     "decimal on a line."),
    ("INT", "I", decimalnl_short, [], [pyinteger_or_bool], 0, "Push an int "
     "written in decimal (00/01 give False/True)."),
    ("LONG", "L", decimalnl_long, [], [pyint], 0, "Push an int written in "
     "decimal with an optional L suffix."),
    ("NONE", "N", None, [], [pynone], 0, "Push None."),
    ("PERSID", "P", stringnl_noescape, [], [_A], 0, "Push the object the "
     "persistent_load hook gives for a text id."),
    ("REDUCE", "R", None, [_A, _A], [_A], 0, "Call a callable with an "
     "argument tuple and push the result."),
    ("STRING", "S", stringnl, [], [pybytes_or_str], 0, "Push a quoted, "
     "escaped string from a line."),
    ("UNICODE", "V", unicodestringnl, [], [pyunicode], 0, "Push a str in "
     "raw-unicode-escape form from a line."),
    ("APPEND", "a", None, [pylist, _A], [pylist], 0, "Append the top item "
     "to the list below it."),
    ("BUILD", "b", None, [_A, _A], [_A], 0, "Set the state of an object "
     "(via __setstate__ or its dict)."),
    ("GLOBAL", "c", stringnl_noescape_pair, [], [_A], 0, "Push a module "
     "attribute named by two lines."),
    ("DICT", "d", None, [_M, _S], [pydict], 0, "Build a dict from the "
     "key/value pairs above the mark."),
    ("GET", "g", decimalnl_short, [], [_A], 0, "Push a memo entry whose "
     "index is written in decimal."),
    ("INST", "i", stringnl_noescape_pair, [_M, _S], [_A], 0, "Make an "
     "instance of a named class from the items above the mark."),
    ("LIST", "l", None, [_M, _S], [pylist], 0, "Build a list from the items "
     "above the mark."),
    ("PUT", "p", decimalnl_short, [], [], 0, "Store the top of the stack "
     "in the memo at a decimal index."),
    ("SETITEM", "s", None, [pydict, _A, _A], [pydict], 0, "Set one key to "
     "a value in the dict below them."),
    ("TUPLE", "t", None, [_M, _S], [pytuple], 0, "Build a tuple from the "
     "items above the mark."),
    ("EMPTY_TUPLE", ")", None, [], [pytuple], 1, "Push an empty tuple."),
    ("POP_MARK", "1", None, [_M, _S], [], 1, "Discard the topmost mark and "
     "everything above it."),
    ("BINFLOAT", "G", float8, [], [pyfloat], 1, "Push a float stored as an "
     "eight-byte big-endian double."),
    ("BININT", "J", int4, [], [pyint], 1, "Push a four-byte signed int."),
    ("BININT1", "K", uint1, [], [pyint], 1, "Push a one-byte unsigned int."),
    ("BININT2", "M", uint2, [], [pyint], 1, "Push a two-byte unsigned int."),
    ("BINPERSID", "Q", None, [_A], [_A], 1, "Push the object the "
     "persistent_load hook gives for the id on the stack."),
    ("BINSTRING", "T", string4, [], [pybytes_or_str], 1, "Push a string "
     "counted by a four-byte signed length."),
    ("SHORT_BINSTRING", "U", string1, [], [pybytes_or_str], 1, "Push a "
     "string counted by a one-byte length."),
    ("BINUNICODE", "X", unicodestring4, [], [pyunicode], 1, "Push UTF-8 "
     "text counted by a four-byte length."),
    ("EMPTY_LIST", "]", None, [], [pylist], 1, "Push an empty list."),
    ("APPENDS", "e", None, [pylist, _M, _S], [pylist], 1, "Extend the list "
     "below the mark by the items above it."),
    ("BINGET", "h", uint1, [], [_A], 1, "Push the memo entry at a one-byte "
     "index."),
    ("LONG_BINGET", "j", uint4, [], [_A], 1, "Push the memo entry at a "
     "four-byte index."),
    ("OBJ", "o", None, [_M, _A, _S], [_A], 1, "Make an instance of the "
     "class just above the mark from the items after it."),
    ("BINPUT", "q", uint1, [], [], 1, "Store the top of the stack in the "
     "memo at a one-byte index."),
    ("LONG_BINPUT", "r", uint4, [], [], 1, "Store the top of the stack in "
     "the memo at a four-byte index."),
    ("SETITEMS", "u", None, [pydict, _M, _S], [pydict], 1, "Add the "
     "key/value pairs above the mark to the dict below it."),
    ("EMPTY_DICT", "}", None, [], [pydict], 1, "Push an empty dict."),
    ("PROTO", "\x80", uint1, [], [], 2, "Name the protocol the pickle "
     "uses."),
    ("NEWOBJ", "\x81", None, [_A, _A], [_A], 2, "Call cls.__new__(cls, "
     "*args) and push the new object."),
    ("EXT1", "\x82", uint1, [], [_A], 2, "Push the object registered under "
     "a one-byte extension code."),
    ("EXT2", "\x83", uint2, [], [_A], 2, "Push the object registered under "
     "a two-byte extension code."),
    ("EXT4", "\x84", int4, [], [_A], 2, "Push the object registered under "
     "a four-byte extension code."),
    ("TUPLE1", "\x85", None, [_A], [pytuple], 2, "Wrap the top item in a "
     "1-tuple."),
    ("TUPLE2", "\x86", None, [_A, _A], [pytuple], 2, "Make a 2-tuple of "
     "the top two items."),
    ("TUPLE3", "\x87", None, [_A, _A, _A], [pytuple], 2, "Make a 3-tuple "
     "of the top three items."),
    ("NEWTRUE", "\x88", None, [], [pybool], 2, "Push True."),
    ("NEWFALSE", "\x89", None, [], [pybool], 2, "Push False."),
    ("LONG1", "\x8a", long1, [], [pyint], 2, "Push an int stored in up to "
     "255 two's-complement bytes."),
    ("LONG4", "\x8b", long4, [], [pyint], 2, "Push an int stored in "
     "two's-complement bytes counted by four bytes."),
    ("BINBYTES", "B", bytes4, [], [pybytes], 3, "Push bytes counted by a "
     "four-byte length."),
    ("SHORT_BINBYTES", "C", bytes1, [], [pybytes], 3, "Push bytes counted "
     "by a one-byte length."),
    ("SHORT_BINUNICODE", "\x8c", unicodestring1, [], [pyunicode], 4, "Push "
     "UTF-8 text counted by a one-byte length."),
    ("BINUNICODE8", "\x8d", unicodestring8, [], [pyunicode], 4, "Push "
     "UTF-8 text counted by an eight-byte length."),
    ("BINBYTES8", "\x8e", bytes8, [], [pybytes], 4, "Push bytes counted by "
     "an eight-byte length."),
    ("EMPTY_SET", "\x8f", None, [], [pyset], 4, "Push an empty set."),
    ("ADDITEMS", "\x90", None, [pyset, _M, _S], [pyset], 4, "Add the items "
     "above the mark to the set below it."),
    ("FROZENSET", "\x91", None, [_M, _S], [pyfrozenset], 4, "Build a "
     "frozenset from the items above the mark."),
    ("NEWOBJ_EX", "\x92", None, [_A, _A, _A], [_A], 4, "Call "
     "cls.__new__(cls, *args, **kwargs) and push the new object."),
    ("STACK_GLOBAL", "\x93", None, [pyunicode, pyunicode], [_A], 4, "Push "
     "the attribute named by the two strs on the stack."),
    ("MEMOIZE", "\x94", None, [_A], [_A], 4, "Store the top of the stack in "
     "the memo at the next free index."),
    ("FRAME", "\x95", uint8, [], [], 4, "Announce the byte length of the "
     "opcodes that follow as one frame."),
    ("BYTEARRAY8", "\x96", bytearray8, [], [pybytearray], 5, "Push a "
     "bytearray counted by an eight-byte length."),
    ("NEXT_BUFFER", "\x97", None, [], [pybuffer], 5, "Push the next "
     "out-of-band buffer."),
    ("READONLY_BUFFER", "\x98", None, [pybuffer], [pybuffer], 5, "Make the "
     "buffer on top of the stack read-only."),
)

opcodes = [OpcodeInfo(*row) for row in _OPS]
_BY_CODE = {op.code: op for op in opcodes}
del _A, _M, _S

# Opcodes that store into or read from the memo.
_STORES = frozenset(("PUT", "BINPUT", "LONG_BINPUT", "MEMOIZE"))
_FETCHES = frozenset(("GET", "BINGET", "LONG_BINGET"))

# Opcodes that end the topmost mark, each with the number of items under
# that mark it takes as well (the list, dict or set being extended).
_ENDS_MARK = {op.name: op.stack_before.index(markobject)
              for op in opcodes if markobject in op.stack_before}
# Opcodes that throw the top item away unexamined; when that item is a
# mark, the mark ends there.
_DISCARDS_TOP = frozenset(("POP",))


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
        op = _BY_CODE.get(code.decode("latin-1"))
        if op is None:
            where = "" if pos is None else "at position %d, " % pos
            raise ValueError("%sopcode %r unknown" % (where, code))
        arg = None if op.arg is None else op.arg.reader(f)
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

class _Replay:
    """The stack and memo effects of opcodes, replayed with StackObjects."""

    def __init__(self, memo):
        self.stack = []
        self.marks = []          # positions of the MARKs still open
        self.memo = memo
        self.top_proto = 0

    def _depth_taken(self, op):
        """How many items under the topmost mark *op* consumes when it
        ends that mark, or None when it leaves the marks alone."""
        depth = _ENDS_MARK.get(op.name)
        if depth is None and op.name in _DISCARDS_TOP:
            # Dropping the top item drops a mark as well, if one is there.
            top = self.stack[-1] if self.stack else None
            if top is markobject:
                depth = 0
        return depth

    def _end_mark(self, depth):
        """Close the topmost mark: remove it, everything above it and
        *depth* items under it.  Return (note, error)."""
        if not self.marks:
            return None, "no MARK exists on stack"
        opened_at = self.marks.pop()
        note = "(MARK)" if opened_at is None else "(MARK at %d)" % opened_at
        stack = self.stack
        for cut in range(len(stack) - 1, -1, -1):
            if stack[cut] is markobject:
                break
        else:
            return note, "no MARK exists on stack"
        cut -= depth
        if cut < 0:
            return note, ("tries to pop %d items from stack with only %d "
                          "items" % (depth, cut + depth))
        del stack[cut:]
        return note, None

    def step(self, op, arg, pos):
        """Apply *op*; return (note, error) to show after its line."""
        note = None
        stack = self.stack
        popped = []
        depth = self._depth_taken(op)
        if depth is not None:
            note, error = self._end_mark(depth)
            if error:
                return note, error
        elif op.stack_before:
            count = len(op.stack_before)
            if len(stack) < count:
                return None, ("tries to pop %d items from stack with only "
                              "%d items" % (count, len(stack)))
            popped = stack[-count:]
            if markobject in popped:
                return None, "a MARK is in the way of %s" % op.name
            del stack[-count:]
        name = op.name
        after = op.stack_after
        if name in _STORES:
            if name == "MEMOIZE":
                # MEMOIZE takes the top item and leaves it in place.
                arg = len(self.memo)
                note = "(as %d)" % arg
                value = popped[-1]
                after = popped
            elif not stack:
                return note, "stack is empty -- can't store into memo"
            else:
                value = stack[-1]
            if value is markobject:
                return note, "can't store markobject in the memo"
            if arg in self.memo:
                return note, "memo key %r already defined" % (arg,)
            self.memo[arg] = value
        elif name in _FETCHES:
            if arg not in self.memo:
                return note, "memo key %r has never been stored into" % (arg,)
            after = [self.memo[arg]]
        stack.extend(after)
        if markobject in after:
            self.marks.append(pos)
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
    replay = _Replay({} if memo is None else memo)
    pad = " " * indentlevel
    for op, arg, pos in genops(pickle):
        replay.top_proto = max(replay.top_proto, op.proto)
        depth_before = len(replay.marks)
        note, error = replay.step(op, arg, pos)
        depth = min(depth_before, len(replay.marks))
        text = "%5d: " % pos if pos is not None else ""
        text += "%-4s %s%s" % (repr(op.code)[1:-1], pad * depth, op.name)
        if arg is not None or note:
            text += " " * (10 - len(op.name))
            if arg is not None:
                text += " " + repr(arg)
            if note:
                text += " " + note
        if annotate:
            text = text.ljust(annotate) + " " + op.doc
        print(text, file=out)
        if error:
            raise ValueError(error)
    if replay.stack:
        raise ValueError("stack not empty after STOP: %r" % replay.stack)
    print("highest protocol among opcodes = %d" % replay.top_proto, file=out)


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
        if op.name == "MEMOIZE":
            stored_at.append(next_auto)
            next_auto += 1
        elif op.name in _STORES:
            stored_at.append(arg)
            next_auto = max(next_auto, arg + 1)
        else:
            stored_at.append(None)
            if op.name in _FETCHES:
                needed.add(arg)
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
        elif op.name in _FETCHES:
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
