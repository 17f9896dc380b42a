"""Readable listings of bytecode: instructions, their arguments and lines."""

import sys
import collections

import _opcode
import _opcode_metadata
import opcode
from opcode import *

__all__ = ["code_info", "dis", "disassemble", "distb", "disco",
           "findlinestarts", "findlabels", "show_code",
           "get_instructions", "Instruction", "Bytecode",
           "Positions"] + opcode.__all__

COMPILER_FLAG_NAMES = {
    0x1: "OPTIMIZED",
    0x2: "NEWLOCALS",
    0x4: "VARARGS",
    0x8: "VARKEYWORDS",
    0x10: "NESTED",
    0x20: "GENERATOR",
    0x40: "NOFREE",
    0x80: "COROUTINE",
    0x100: "ITERABLE_COROUTINE",
    0x200: "ASYNC_GENERATOR",
    0x4000000: "HAS_DOCSTRING",
    0x8000000: "METHOD",
}


# ------------------------------------------------------------ opcode tables

def _instruction_forms():
    """(base_of, units_after) from the instruction rows.

    base_of maps each adaptive number (one standing in for another form
    below the instrumented range) to its base form's number.  units_after
    gives, for each number followed by an inline cache, the cache's size in
    code units: the size declared on the row of the base form itself.
    """
    rows = _opcode_metadata.INSTRUCTIONS
    adaptive_below = _opcode_metadata.MIN_INSTRUMENTED_OPCODE
    declared = {number: units for _name, number, stands_for, units in rows
                if stands_for is None and units}
    base_of = {number: opmap[stands_for] for _name, number, stands_for, _units in rows
               if stands_for is not None and number < adaptive_below}
    units_after = dict(declared)
    for number, base in base_of.items():
        if base in declared:
            units_after[number] = declared[base]
    return base_of, units_after


_BASE_OF, _UNITS_AFTER = _instruction_forms()

_JUMPS = frozenset(hasjump)
_CONSTS = frozenset(hasconst)
_NAMES = frozenset(hasname)
_LOCALS = frozenset(haslocal) | frozenset(hasfree)
_BACKWARD_NAMES = frozenset(n for n in opmap if "JUMP_BACKWARD" in n) | {"END_ASYNC_FOR"}
_PAIR_NAMES = frozenset(("LOAD_FAST_LOAD_FAST", "LOAD_FAST_BORROW_LOAD_FAST_BORROW",
                         "STORE_FAST_LOAD_FAST", "STORE_FAST_STORE_FAST"))
_EXTENDED = opmap["EXTENDED_ARG"]
_FUNCTION_ATTRS = ("defaults", "kwdefaults", "annotations", "closure", "annotate")
_COMMON_CONSTANTS = (AssertionError, NotImplementedError, tuple, all, any, list, set)


# Instructions whose argument indexes a fixed list: the texts shown for it.
_ARGUMENT_TEXTS = {
    "BINARY_OP": tuple(sign for _label, sign in _opcode.get_nb_ops()),
    "CALL_INTRINSIC_1": tuple(_opcode.get_intrinsic1_descs()),
    "CALL_INTRINSIC_2": tuple(_opcode.get_intrinsic2_descs()),
    "LOAD_SPECIAL": tuple(_opcode.get_special_method_names()),
    "CONVERT_VALUE": ("", "str", "repr", "ascii"),
}


def _caches_after(op):
    return _UNITS_AFTER.get(op, 0)


def _cache_fields(units):
    """The named parts of an inline cache of *units* code units: the
    adaptive counter in the first unit, the rest as one opaque field."""
    if units > 1:
        return (("counter", 1), ("cache", units - 1))
    return (("counter", 1),)


# ----------------------------------------------------------- code lookup

def _compile_text(source, name):
    try:
        return compile(source, name, "eval")
    except SyntaxError:
        return compile(source, name, "exec")


def _code_for(x):
    """The code object behind a function, method, generator, source text or code."""
    x = getattr(x, "__func__", x)
    x = getattr(x, "__code__", x)
    for attr in ("gi_code", "ag_code", "cr_code"):
        inner = getattr(x, attr, None)
        if inner is not None:
            x = inner
            break
    if isinstance(x, str):
        x = _compile_text(x, "<disassembly>")
    if hasattr(x, "co_code"):
        return x
    raise TypeError("don't know how to disassemble %s objects" % type(x).__name__)


def pretty_flags(flags):
    """The names of the code flags set in flags, joined by commas."""
    words = []
    left = flags
    for bit in range(32):
        mask = 1 << bit
        if flags & mask and mask in COMPILER_FLAG_NAMES:
            words.append(COMPILER_FLAG_NAMES[mask])
            left ^= mask
    if left or not words:
        words.append(hex(left))
    return ", ".join(words)


def _summary(co):
    rows = [("Name", co.co_name),
            ("Filename", co.co_filename),
            ("Argument count", co.co_argcount),
            ("Positional-only arguments", co.co_posonlyargcount),
            ("Kw-only arguments", co.co_kwonlyargcount),
            ("Number of locals", co.co_nlocals),
            ("Stack size", co.co_stacksize),
            ("Flags", pretty_flags(co.co_flags))]
    out = [(title + ":").ljust(18) + " " + str(value) for title, value in rows]
    for title, items, show in (("Constants", co.co_consts, repr),
                               ("Names", co.co_names, str),
                               ("Variable names", co.co_varnames, str),
                               ("Free variables", co.co_freevars, str),
                               ("Cell variables", co.co_cellvars, str)):
        if items:
            out.append(title + ":")
            out.extend("%4d: %s" % (i, show(v)) for i, v in enumerate(items))
    return "\n".join(out)


def code_info(x):
    """A multi-line description of the code object behind x."""
    return _summary(_code_for(x))


def show_code(co, *, file=None):
    """Print code_info(co) to file (standard output by default)."""
    print(code_info(co), file=file)


# ----------------------------------------------------------- instructions

Positions = collections.namedtuple(
    "Positions", ["lineno", "end_lineno", "col_offset", "end_col_offset"],
    defaults=[None] * 4)

_InstructionRecord = collections.namedtuple(
    "_InstructionRecord",
    ["opname", "opcode", "arg", "argval", "argrepr", "offset", "start_offset",
     "starts_line", "line_number", "label", "positions", "cache_info"],
    defaults=[None, None, None])


class Instruction(_InstructionRecord):
    """One bytecode instruction with its decoded argument and source place."""
    __slots__ = ()

    @classmethod
    def make(cls, opname, arg, argval, argrepr, offset, start_offset,
             starts_line, line_number, label=None, positions=None,
             cache_info=None):
        return cls(opname, opmap[opname], arg, argval, argrepr, offset,
                   start_offset, starts_line, line_number, label, positions,
                   cache_info)

    @property
    def oparg(self):
        return self.arg

    @property
    def baseopcode(self):
        return _BASE_OF.get(self.opcode, self.opcode)

    @property
    def baseopname(self):
        return opname[self.baseopcode]

    @property
    def cache_offset(self):
        return self.offset + 2

    @property
    def end_offset(self):
        return self.cache_offset + 2 * _caches_after(self.opcode)

    @property
    def jump_target(self):
        return self.argval if self.baseopcode in _JUMPS else None

    @property
    def is_jump_target(self):
        return self.label is not None

    def __str__(self):
        return _Layout(0, False, 0).line(self, False) + "\n"


_Handler = collections.namedtuple("_Handler", "start end target depth lasti")


def _handlers_of(co):
    """Decode the exception table into byte-offset ranges and their handlers."""
    table = getattr(co, "co_exceptiontable", b"")
    found = []
    pos = 0

    def number():
        nonlocal pos
        byte = table[pos]
        pos += 1
        value = byte & 0x3F
        while byte & 0x40:
            byte = table[pos]
            pos += 1
            value = (value << 6) | (byte & 0x3F)
        return value

    while pos < len(table):
        start = number() * 2
        end = start + number() * 2
        target = number() * 2
        packed = number()
        found.append(_Handler(start, end, target, packed >> 1, bool(packed & 1)))
    return found


def _decode(raw):
    """(start, offset, op, arg) for each instruction of raw code bytes.

    EXTENDED_ARG prefixes widen the argument of what follows them and start
    at their own offset; inline cache units are stepped over."""
    size = len(raw) - len(raw) % 2
    pos = 0
    widened = 0
    start = None
    while pos < size:
        op = raw[pos]
        arg = raw[pos + 1] | (widened << 8)
        if start is None:
            start = pos
        if op < HAVE_ARGUMENT:
            yield start, pos, op, None
        else:
            yield start, pos, op, arg
        if op == _EXTENDED:
            widened = arg
        else:
            widened = 0
            start = None
        pos += 2 + 2 * _caches_after(op)


def _jump_destination(op, offset, arg):
    after = offset + 2 + 2 * _caches_after(op)
    if opname[_BASE_OF.get(op, op)] in _BACKWARD_NAMES:
        return after - 2 * arg
    return after + 2 * arg


def findlabels(code):
    """The offsets that jump instructions in the raw code bytes lead to."""
    found = set()
    for _, offset, op, arg in _decode(code):
        if arg is not None and _BASE_OF.get(op, op) in _JUMPS:
            found.add(_jump_destination(op, offset, arg))
    return sorted(found)


def findlinestarts(code):
    """(offset, line) where a new source line starts; the line may be None."""
    previous = object()
    for start, end, line in code.co_lines():
        if start == end:
            continue
        if line != previous:
            previous = line
            yield start, line


class _Context:
    """What turning a code object's bytes into Instructions needs."""

    def __init__(self, co, raw, line_shift, handlers):
        self.co = co
        self.raw = raw
        self.line_shift = line_shift
        self.handlers = handlers
        marks = set(findlabels(raw))
        for h in handlers:
            marks.update((h.start, h.end, h.target))
        self.labels = {off: n for n, off in enumerate(sorted(marks), 1)}

    def label_text(self, offset):
        n = self.labels.get(offset)
        return "L%d" % n if n is not None else str(offset)

    def local_name(self, index):
        co = self.co
        if co is None:
            return None
        return co._varname_from_oparg(index)

    def argument(self, op, offset, arg):
        """(argval, argrepr) for an instruction's argument."""
        if arg is None:
            return None, ""
        base = _BASE_OF.get(op, op)
        name = opname[base]
        co = self.co
        if base in _JUMPS:
            target = _jump_destination(op, offset, arg)
            return target, "to " + self.label_text(target)
        if co is not None:
            if base in _CONSTS:
                value = co.co_consts[arg]
                return value, repr(value)
            if base in _NAMES:
                if name == "LOAD_GLOBAL":
                    value = co.co_names[arg >> 1]
                    return value, value + (" + NULL" if arg & 1 else "")
                if name == "LOAD_ATTR":
                    value = co.co_names[arg >> 1]
                    return value, value + (" + NULL|self" if arg & 1 else "")
                if name == "LOAD_SUPER_ATTR":
                    value = co.co_names[arg >> 2]
                    return value, value + (" + NULL|self" if arg & 1 else "")
                value = co.co_names[arg]
                return value, value
            if name in _PAIR_NAMES:
                pair = (self.local_name(arg >> 4), self.local_name(arg & 15))
                return pair, "%s, %s" % pair
            if base in _LOCALS:
                value = self.local_name(arg)
                return value, value
        if name == "COMPARE_OP":
            text = cmp_op[arg >> 5]
            if arg & 16:
                text = "bool(%s)" % text
            return text, text
        texts = _ARGUMENT_TEXTS.get(name)
        if texts is not None:
            return arg, texts[arg]
        if name == "LOAD_COMMON_CONSTANT":
            value = _COMMON_CONSTANTS[arg]
            return value, value.__name__
        if name == "SET_FUNCTION_ATTRIBUTE":
            return arg, ", ".join(a for bit, a in enumerate(_FUNCTION_ATTRS) if arg & (1 << bit))
        return arg, ""

    def instructions(self):
        co = self.co
        starts = {}
        places = []
        if co is not None:
            starts = dict(findlinestarts(co))
            places = list(co.co_positions())
        shift = self.line_shift
        line = None
        raw = self.raw
        for start, offset, op, arg in _decode(raw):
            begins = offset in starts
            if begins:
                line = starts[offset]
                if line is not None:
                    line += shift
            argval, argrepr = self.argument(op, offset, arg)
            unit = offset // 2
            where = Positions(*places[unit]) if unit < len(places) else None
            caches = _caches_after(op)
            info = None
            if caches:
                info = []
                at = offset + 2
                for entry, units in _cache_fields(caches):
                    info.append((entry, units, bytes(raw[at:at + 2 * units])))
                    at += 2 * units
            yield Instruction(opname[op], op, arg, argval, argrepr, offset, start,
                              begins, line, self.labels.get(start), where, info)


def _context_for(co, line_shift=0, adaptive=False):
    raw = co._co_code_adaptive if adaptive else co.co_code
    return _Context(co, raw, line_shift, _handlers_of(co))


# ------------------------------------------------------------- listings

def _place_fields(p):
    return tuple("?" if v is None else v
                 for v in (p.lineno, p.col_offset, p.end_lineno, p.end_col_offset))


class _Layout:
    """Column widths of a listing, and the text of one instruction line."""

    def __init__(self, line_width, show_offsets, positions_width):
        self.line_width = line_width
        self.show_offsets = show_offsets
        self.positions_width = positions_width

    def line(self, ins, current):
        text = ""
        if self.positions_width:
            p = ins.positions
            if p is None:
                shown = ""
            else:
                shown = "%s:%s-%s:%s" % _place_fields(p)
            text = shown.ljust(self.positions_width)
            area = 11
        elif self.line_width:
            if not ins.starts_line:
                shown = ""
            elif ins.line_number is None:
                shown = "--"
            else:
                shown = str(ins.line_number)
            text = shown.rjust(self.line_width)
            area = 11
        else:
            area = 5
        if self.show_offsets:
            text += " " + str(ins.offset).rjust(10)
            area = 7
        tag = "-->" if current else "   "
        if ins.label is not None:
            tag += "L%d:" % ins.label
        text += tag.ljust(area) if len(tag) < area else tag + " "
        text += ins.opname
        if ins.arg is not None:
            number = str(ins.arg)
            text += " " * max(1, 26 - len(ins.opname) - len(number)) + number
            if ins.argrepr:
                text += " (" + ins.argrepr + ")"
        return text


def _print_listing(ctx, file, lasti=-1, show_caches=False, show_offsets=False,
                   show_positions=False):
    rows = list(ctx.instructions())
    if ctx.co is None:
        width = 0
    else:
        numbers = [i.line_number for i in rows if i.line_number is not None]
        width = max([3] + [len(str(n)) for n in numbers])
        if any(i.starts_line and i.line_number is None for i in rows):
            width = max(width, 4)
    places = 0
    if show_positions:
        for i in rows:
            if i.positions is not None:
                places = max(places, len("%s:%s-%s:%s" % _place_fields(i.positions)))
        places = max(places, 1)
    layout = _Layout(width, show_offsets, places)
    first = True
    for ins in rows:
        if ins.starts_line and not first:
            print(file=file)
        first = False
        print(layout.line(ins, ins.offset == lasti), file=file)
        if show_caches and ins.cache_info:
            for entry, units, data in ins.cache_info:
                value = int.from_bytes(data, sys.byteorder)
                row = Instruction("CACHE", opmap["CACHE"], 0, 0, "%s: %d" % (entry, value),
                                  ins.offset, ins.offset, False, ins.line_number)
                print(layout.line(row, False), file=file)
    if ctx.handlers:
        print("ExceptionTable:", file=file)
        for h in ctx.handlers:
            text = "  %s to %s -> %s [%d]" % (ctx.label_text(h.start), ctx.label_text(h.end),
                                              ctx.label_text(h.target), h.depth)
            if h.lasti:
                text += " lasti"
            print(text, file=file)


def disassemble(co, lasti=-1, *, file=None, show_caches=False, adaptive=False,
                show_offsets=False, show_positions=False):
    """Print the listing of one code object, marking the instruction at lasti."""
    _print_listing(_context_for(co, 0, adaptive), file, lasti, show_caches,
                   show_offsets, show_positions)


disco = disassemble


def _listing_with_nested(co, depth, file, options):
    _print_listing(_context_for(co, 0, options["adaptive"]), file, -1,
                   options["show_caches"], options["show_offsets"],
                   options["show_positions"])
    if depth is not None:
        if depth <= 0:
            return
        depth -= 1
    for const in co.co_consts:
        if hasattr(const, "co_code"):
            print(file=file)
            print("Disassembly of %r:" % (const,), file=file)
            _listing_with_nested(const, depth, file, options)


def _has_code(value):
    if isinstance(value, (classmethod, staticmethod)):
        return True
    return (isinstance(value, type) or hasattr(value, "__code__")
            or hasattr(value, "co_code") or hasattr(value, "__func__"))


def dis(x=None, *, file=None, depth=None, show_caches=False, adaptive=False,
        show_offsets=False, show_positions=False):
    """Print the listing of x: a function, method, class, module, code object,
    generator, source text or raw code bytes; the last traceback if None."""
    options = {"show_caches": show_caches, "adaptive": adaptive,
               "show_offsets": show_offsets, "show_positions": show_positions}
    if x is None:
        distb(file=file, **options)
        return
    x = getattr(x, "__func__", x)
    x = getattr(x, "__code__", x)
    for attr in ("gi_code", "ag_code", "cr_code"):
        inner = getattr(x, attr, None)
        if inner is not None:
            x = inner
            break
    if hasattr(x, "co_code"):
        _listing_with_nested(x, depth, file, options)
    elif isinstance(x, (bytes, bytearray)):
        _print_listing(_Context(None, x, 0, ()), file, -1, show_caches,
                       show_offsets, show_positions)
    elif isinstance(x, str):
        _listing_with_nested(_compile_text(x, "<dis>"), depth, file, options)
    elif hasattr(x, "__dict__"):
        for name, value in sorted(x.__dict__.items()):
            if not _has_code(value):
                continue
            print("Disassembly of %s:" % name, file=file)
            try:
                dis(value, file=file, depth=depth, **options)
            except TypeError as problem:
                print("Sorry:", problem, file=file)
            print(file=file)
    else:
        raise TypeError("don't know how to disassemble %s objects" % type(x).__name__)


def _last_frame_of(tb):
    while tb.tb_next is not None:
        tb = tb.tb_next
    return tb


def distb(tb=None, *, file=None, show_caches=False, adaptive=False,
          show_offsets=False, show_positions=False):
    """Print the listing of the innermost frame of a traceback, marking where
    it stopped; the last traceback shown by the interpreter if tb is None."""
    if tb is None:
        last = getattr(sys, "last_exc", None)
        tb = last.__traceback__ if last is not None else getattr(sys, "last_traceback", None)
        if tb is None:
            raise RuntimeError("no last traceback to disassemble")
    tb = _last_frame_of(tb)
    disassemble(tb.tb_frame.f_code, tb.tb_lasti, file=file, show_caches=show_caches,
                adaptive=adaptive, show_offsets=show_offsets,
                show_positions=show_positions)


def get_instructions(x, *, first_line=None, show_caches=None, adaptive=False):
    """An iterator of the Instructions of the code behind x."""
    return iter(Bytecode(x, first_line=first_line, adaptive=adaptive))


class Bytecode:
    """The instructions of a code object, iterable and printable."""

    def __init__(self, x, *, first_line=None, current_offset=None,
                 show_caches=False, adaptive=False, show_offsets=False,
                 show_positions=False):
        co = _code_for(x)
        self.codeobj = co
        if first_line is None:
            self.first_line = co.co_firstlineno
            self._shift = 0
        else:
            self.first_line = first_line
            self._shift = first_line - co.co_firstlineno
        self._given = x
        self.current_offset = current_offset
        self.show_caches = show_caches
        self.adaptive = adaptive
        self.show_offsets = show_offsets
        self.show_positions = show_positions
        self.exception_entries = _handlers_of(co)

    def __iter__(self):
        return _context_for(self.codeobj, self._shift, self.adaptive).instructions()

    def __repr__(self):
        return "%s(%r)" % (type(self).__name__, self._given)

    @classmethod
    def from_traceback(cls, tb, *, show_caches=False, adaptive=False):
        tb = _last_frame_of(tb)
        return cls(tb.tb_frame.f_code, current_offset=tb.tb_lasti,
                   show_caches=show_caches, adaptive=adaptive)

    def info(self):
        return _summary(self.codeobj)

    def dis(self):
        import io
        out = io.StringIO()
        lasti = -1 if self.current_offset is None else self.current_offset
        _print_listing(_context_for(self.codeobj, self._shift, self.adaptive), out,
                       lasti, self.show_caches, self.show_offsets, self.show_positions)
        return out.getvalue()


def main(args=None):
    import argparse
    parser = argparse.ArgumentParser(prog="dis")
    parser.add_argument("-C", "--show-caches", action="store_true",
                        help="show inline caches")
    parser.add_argument("-O", "--show-offsets", action="store_true",
                        help="show instruction offsets")
    parser.add_argument("-P", "--show-positions", action="store_true",
                        help="show instruction positions")
    parser.add_argument("-S", "--specialized", action="store_true",
                        help="show specialized bytecode")
    parser.add_argument("infile", nargs="?", default="-")
    options = parser.parse_args(args)
    if options.infile == "-":
        name = "<stdin>"
        source = sys.stdin.buffer.read()
    else:
        name = options.infile
        with open(name, "rb") as stream:
            source = stream.read()
    co = compile(source, name, "exec")
    dis(co, show_caches=options.show_caches, adaptive=options.specialized,
        show_offsets=options.show_offsets, show_positions=options.show_positions)


if __name__ == "__main__":
    main()
