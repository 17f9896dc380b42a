"""Disassembler of this interpreter's bytecode."""

import sys
import types
import collections
import io

import opcode
from opcode import (opname, opmap, cmp_op, hasarg, hasconst, hasname,
                    hasjump, hasjrel, hasjabs, hasfree, haslocal, hasexc,
                    hascompare, stack_effect, HAVE_ARGUMENT, EXTENDED_ARG,
                    _specializations, _specialized_opmap, _nb_ops,
                    _intrinsic1_descs, _intrinsic2_descs,
                    _special_method_names, _inline_cache_entries,
                    _cache_format)

__all__ = ["code_info", "dis", "disassemble", "distb", "disco",
           "findlinestarts", "findlabels", "show_code",
           "get_instructions", "Instruction", "Bytecode",
           "Positions"] + opcode.__all__

_have_code = (types.MethodType, types.FunctionType, types.CodeType,
              classmethod, staticmethod, type)

CONVERT_VALUE = opmap['CONVERT_VALUE']
SET_FUNCTION_ATTRIBUTE = opmap['SET_FUNCTION_ATTRIBUTE']
FUNCTION_ATTR_FLAGS = ('defaults', 'kwdefaults', 'annotations', 'closure',
                       'annotate')
LOAD_GLOBAL = opmap['LOAD_GLOBAL']
LOAD_ATTR = opmap['LOAD_ATTR']
LOAD_SUPER_ATTR = opmap['LOAD_SUPER_ATTR']
LOAD_SMALL_INT = opmap['LOAD_SMALL_INT']
BINARY_OP = opmap['BINARY_OP']
COMPARE_OP = opmap['COMPARE_OP']
CALL_INTRINSIC_1 = opmap['CALL_INTRINSIC_1']
CALL_INTRINSIC_2 = opmap['CALL_INTRINSIC_2']
LOAD_COMMON_CONSTANT = opmap['LOAD_COMMON_CONSTANT']
LOAD_SPECIAL = opmap['LOAD_SPECIAL']
LOAD_FAST_LOAD_FAST = opmap['LOAD_FAST_LOAD_FAST']
LOAD_FAST_BORROW_LOAD_FAST_BORROW = opmap['LOAD_FAST_BORROW_LOAD_FAST_BORROW']
STORE_FAST_LOAD_FAST = opmap['STORE_FAST_LOAD_FAST']
STORE_FAST_STORE_FAST = opmap['STORE_FAST_STORE_FAST']
_TWO_LOCALS = (LOAD_FAST_LOAD_FAST, LOAD_FAST_BORROW_LOAD_FAST_BORROW,
               STORE_FAST_LOAD_FAST, STORE_FAST_STORE_FAST)
CACHE = opmap['CACHE']

_common_constants = [AssertionError, NotImplementedError, tuple, all, any]

# Every opcode by number, specialised forms included.
_all_opname = list(opname)
_all_opmap = dict(opmap)
for _name, _op in _specialized_opmap.items():
    _all_opmap[_name] = _op
_deoptop_table = {}
for _base, _family in _specializations.items():
    for _name in _family:
        _deoptop_table[_specialized_opmap[_name]] = opmap[_base]
del _name, _op, _base, _family

_OPNAME_WIDTH = 20
_OPARG_WIDTH = 5
_NO_LINENO = '  --'

COMPILER_FLAG_NAMES = {
    1: "OPTIMIZED",
    2: "NEWLOCALS",
    4: "VARARGS",
    8: "VARKEYWORDS",
    16: "NESTED",
    32: "GENERATOR",
    64: "NOFREE",
    128: "COROUTINE",
    256: "ITERABLE_COROUTINE",
    512: "ASYNC_GENERATOR",
    0x4000000: "HAS_DOCSTRING",
    0x8000000: "METHOD",
}


def _deoptop(op):
    return _deoptop_table.get(op, op)


def _get_cache_size(name):
    return _inline_cache_entries.get(name, 0)


def _try_compile(source, name):
    try:
        return compile(source, name, 'eval')
    except SyntaxError:
        pass
    return compile(source, name, 'exec')


def _get_code_object(x):
    if hasattr(x, '__func__'):
        x = x.__func__
    if hasattr(x, '__code__'):
        x = x.__code__
    elif hasattr(x, 'gi_code'):
        x = x.gi_code
    elif hasattr(x, 'ag_code'):
        x = x.ag_code
    elif hasattr(x, 'cr_code'):
        x = x.cr_code
    if isinstance(x, str):
        x = _try_compile(x, "<disassembly>")
    if hasattr(x, 'co_code'):
        return x
    raise TypeError("don't know how to disassemble %s objects" %
                    type(x).__name__)


def pretty_flags(flags):
    """Return pretty representation of code flags."""
    names = []
    for i in range(32):
        flag = 1 << i
        if flags & flag:
            names.append(COMPILER_FLAG_NAMES.get(flag, hex(flag)))
            flags ^= flag
            if not flags:
                break
    else:
        names.append(hex(flags))
    return ", ".join(names)


def code_info(x):
    """Formatted details of methods, functions, or code."""
    return _format_code_info(_get_code_object(x))


def _format_code_info(co):
    lines = []
    lines.append("Name:              %s" % co.co_name)
    lines.append("Filename:          %s" % co.co_filename)
    lines.append("Argument count:    %s" % co.co_argcount)
    lines.append("Positional-only arguments: %s" % co.co_posonlyargcount)
    lines.append("Kw-only arguments: %s" % co.co_kwonlyargcount)
    lines.append("Number of locals:  %s" % co.co_nlocals)
    lines.append("Stack size:        %s" % co.co_stacksize)
    lines.append("Flags:             %s" % pretty_flags(co.co_flags))
    if co.co_consts:
        lines.append("Constants:")
        for i_c in enumerate(co.co_consts):
            lines.append("%4d: %r" % i_c)
    if co.co_names:
        lines.append("Names:")
        for i_n in enumerate(co.co_names):
            lines.append("%4d: %s" % i_n)
    if co.co_varnames:
        lines.append("Variable names:")
        for i_n in enumerate(co.co_varnames):
            lines.append("%4d: %s" % i_n)
    if co.co_freevars:
        lines.append("Free variables:")
        for i_n in enumerate(co.co_freevars):
            lines.append("%4d: %s" % i_n)
    if co.co_cellvars:
        lines.append("Cell variables:")
        for i_n in enumerate(co.co_cellvars):
            lines.append("%4d: %s" % i_n)
    return "\n".join(lines)


def show_code(co, *, file=None):
    """Print details of methods, functions, or code to *file*."""
    print(code_info(co), file=file)


Positions = collections.namedtuple(
    'Positions', ['lineno', 'end_lineno', 'col_offset', 'end_col_offset'],
    defaults=[None] * 4)

_Instruction = collections.namedtuple(
    "_Instruction",
    ['opname', 'opcode', 'arg', 'argval', 'argrepr', 'offset',
     'start_offset', 'starts_line', 'line_number', 'label', 'positions',
     'cache_info'],
    defaults=[None, None, None])

_ExceptionTableEntryBase = collections.namedtuple(
    "_ExceptionTableEntryBase", "start end target depth lasti")


class _ExceptionTableEntry(_ExceptionTableEntryBase):
    pass


class Instruction(_Instruction):
    """Details for a bytecode operation.

       opname - human readable name for operation
       opcode - numeric code for operation
       arg - numeric argument to operation (if any), otherwise None
       argval - resolved arg value (if known), otherwise same as arg
       argrepr - human readable description of operation argument
       offset - start index of operation within bytecode sequence
       start_offset - start index of operation within bytecode sequence,
         including extended args if present
       starts_line - True if this opcode starts a source line
       line_number - source line number associated with this opcode
       label - a label if this instruction is a jump target, otherwise None
       positions - Optional dis.Positions object holding the span of source
         code covered by this instruction
       cache_info - information about the format and content of the
         instruction's inline cache entries
    """

    __slots__ = ()

    @staticmethod
    def make(opname, arg, argval, argrepr, offset, start_offset, starts_line,
             line_number, label=None, positions=None, cache_info=None):
        return Instruction(opname, _all_opmap[opname], arg, argval, argrepr,
                           offset, start_offset, starts_line, line_number,
                           label, positions, cache_info)

    @property
    def oparg(self):
        """Alias for Instruction.arg."""
        return self.arg

    @property
    def baseopcode(self):
        """Numeric code for the base operation if operation is specialized."""
        return _deoptop(self.opcode)

    @property
    def baseopname(self):
        """Human readable name for the base operation if specialized."""
        return opname[self.baseopcode]

    @property
    def cache_offset(self):
        """Start index of the cache entries following the operation."""
        return self.offset + 2

    @property
    def end_offset(self):
        """End index of the cache entries following the operation."""
        return self.cache_offset + _get_cache_size(_all_opname[self.opcode]) * 2

    @property
    def jump_target(self):
        """Bytecode index of the jump target if this is a jump operation."""
        return _get_jump_target(self.opcode, self.arg, self.offset)

    @property
    def is_jump_target(self):
        """True if other code jumps to here, otherwise False."""
        return self.label is not None

    def __str__(self):
        output = io.StringIO()
        formatter = Formatter(file=output)
        formatter.print_instruction(self, False)
        return output.getvalue()


class Formatter:

    def __init__(self, file=None, lineno_width=0, offset_width=0,
                 label_width=0, line_offset=0, show_caches=False,
                 show_positions=False):
        """Create a Formatter

        *file* where to write the output
        *lineno_width* sets the width of the source location field (0 omits
        it). Should be large enough for a line number or full positions.
        *offset_width* sets the width of the instruction offset field
        *label_width* sets the width of the label field
        *show_positions* whether to show full source positions
        """
        self.file = file
        self.lineno_width = lineno_width
        self.offset_width = offset_width
        self.label_width = label_width
        self.show_caches = show_caches
        self.show_positions = show_positions

    def print_instruction(self, instr, mark_as_current=False):
        self.print_instruction_line(instr, mark_as_current)

    def print_instruction_line(self, instr, mark_as_current):
        """Format instruction details for inclusion in disassembly output."""
        lineno_width = self.lineno_width
        offset_width = self.offset_width
        label_width = self.label_width

        new_source_line = (lineno_width > 0 and
                           instr.starts_line and
                           instr.offset > 0)
        if new_source_line:
            print(file=self.file)

        fields = []
        # Column: source location
        if lineno_width:
            if self.show_positions:
                if instr.starts_line or instr.positions is not None:
                    ps = instr.positions
                    text = '%s:%s-%s:%s' % tuple(
                        '?' if v is None else v
                        for v in (ps.lineno, ps.col_offset,
                                  ps.end_lineno, ps.end_col_offset))
                    fields.append(f'{text:{lineno_width}}')
                else:
                    fields.append(' ' * lineno_width)
            elif instr.starts_line:
                if instr.line_number is None:
                    fields.append(('%%%ds' % lineno_width) % _NO_LINENO)
                else:
                    fields.append(('%%%dd' % lineno_width) % instr.line_number)
            else:
                fields.append(' ' * lineno_width)
        # Column: label
        if instr.label is not None:
            lbl = f"L{instr.label}:"
            fields.append(f"{lbl:>{label_width}}")
        else:
            fields.append(' ' * label_width)
        # Column: offset within the code
        if offset_width > 0:
            fields.append(f"{repr(instr.offset):>{offset_width}}  ")
        # Column: current instruction marker
        fields.append('-->' if mark_as_current else '   ')
        # Column: opcode name
        fields.append(instr.opname.ljust(_OPNAME_WIDTH))
        # Column: argument, let a long name take room from it
        if instr.arg is not None:
            excess = max(0, len(instr.opname) - _OPNAME_WIDTH)
            fields.append(repr(instr.arg).rjust(_OPARG_WIDTH - excess))
            if instr.argrepr:
                fields.append('(' + instr.argrepr + ')')
        print(' '.join(fields).rstrip(), file=self.file)

    def print_exception_table(self, exception_entries):
        file = self.file
        if exception_entries:
            print("ExceptionTable:", file=file)
            for entry in exception_entries:
                lasti = " lasti" if entry.lasti else ""
                start = entry.start_label
                end = entry.end_label
                target = entry.target_label
                print(f"  L{start} to L{end} -> L{target} [{entry.depth}]{lasti}",
                      file=file)


class ArgResolver:
    def __init__(self, co_consts=None, names=None, varname_from_oparg=None,
                 labels_map=None):
        self.co_consts = co_consts
        self.names = names
        self.varname_from_oparg = varname_from_oparg
        self.labels_map = labels_map or {}

    def offset_from_jump_arg(self, op, arg, offset):
        deop = _deoptop(op)
        if deop in hasjump:
            if _is_backward_jump(deop):
                arg = -arg
            caches = _get_cache_size(_all_opname[deop])
            return offset + 2 + arg * 2 + 2 * caches
        return None

    def get_label_for_offset(self, offset):
        return self.labels_map.get(offset, None)

    def get_argval_argrepr(self, op, arg, offset):
        get_name = None if self.names is None else self.names.__getitem__
        argval = None
        argrepr = ''
        deop = _deoptop(op)
        if arg is None:
            return None, ''
        argval = arg
        if deop in hasconst:
            if self.co_consts is not None:
                argval = self.co_consts[arg]
                argrepr = repr(argval)
        elif deop in hasname:
            if deop == LOAD_GLOBAL:
                argval, argrepr = _get_name_info(arg // 2, get_name)
                if (arg & 1) and argrepr:
                    argrepr = f"{argrepr} + NULL"
            elif deop == LOAD_ATTR:
                argval, argrepr = _get_name_info(arg // 2, get_name)
                if (arg & 1) and argrepr:
                    argrepr = f"{argrepr} + NULL|self"
            elif deop == LOAD_SUPER_ATTR:
                argval, argrepr = _get_name_info(arg // 4, get_name)
                if (arg & 1) and argrepr:
                    argrepr = f"{argrepr} + NULL|self"
            else:
                argval, argrepr = _get_name_info(arg, get_name)
        elif deop in hasjump or deop in hasexc:
            argval = self.offset_from_jump_arg(op, arg, offset)
            lbl = self.get_label_for_offset(argval)
            if lbl is not None:
                argrepr = f"to L{lbl}"
        elif deop in _TWO_LOCALS:
            arg1 = arg >> 4
            arg2 = arg & 15
            val1, argrepr1 = _get_name_info(arg1, self.varname_from_oparg)
            val2, argrepr2 = _get_name_info(arg2, self.varname_from_oparg)
            argrepr = argrepr1 + ", " + argrepr2
            argval = val1, val2
        elif deop in haslocal or deop in hasfree:
            argval, argrepr = _get_name_info(arg, self.varname_from_oparg)
        elif deop == CONVERT_VALUE:
            argval = (None, str, repr, ascii)[arg]
            argrepr = ('', 'str', 'repr', 'ascii')[arg]
        elif deop == SET_FUNCTION_ATTRIBUTE:
            argrepr = ', '.join(s for i, s in enumerate(FUNCTION_ATTR_FLAGS)
                                if arg & (1 << i))
        elif deop == BINARY_OP:
            _, argrepr = _nb_ops[arg]
        elif deop == COMPARE_OP:
            argval = cmp_op[arg >> 5]
            argrepr = argval
            if arg & 16:
                argrepr = f"bool({argrepr})"
        elif deop == CALL_INTRINSIC_1:
            argrepr = _intrinsic1_descs[arg]
        elif deop == CALL_INTRINSIC_2:
            argrepr = _intrinsic2_descs[arg]
        elif deop == LOAD_COMMON_CONSTANT:
            obj = _common_constants[arg]
            argval = obj
            argrepr = obj.__name__ if isinstance(obj, type) else repr(obj)
        elif deop == LOAD_SPECIAL:
            argrepr = _special_method_names[arg]
        return argval, argrepr


def _get_name_info(name_index, get_name, **extrainfo):
    """Helper to get optional details about named references."""
    if get_name is not None:
        argval = get_name(name_index, **extrainfo)
        return argval, argval
    return name_index, ''


def _is_backward_jump(op):
    return opname[op] in ('JUMP_BACKWARD', 'JUMP_BACKWARD_NO_INTERRUPT',
                          'END_ASYNC_FOR')


def _get_jump_target(op, arg, offset):
    """Gets the bytecode offset of the jump target if this is a jump
    instruction, otherwise None."""
    if arg is None:
        return None
    deop = _deoptop(op)
    if deop in hasjump:
        if _is_backward_jump(deop):
            arg = -arg
        caches = _get_cache_size(_all_opname[deop])
        return offset + 2 + arg * 2 + 2 * caches
    return None


def _parse_varint(iterator):
    b = next(iterator)
    val = b & 63
    while b & 64:
        val <<= 6
        b = next(iterator)
        val |= b & 63
    return val


def _parse_exception_table(code):
    iterator = iter(code.co_exceptiontable)
    entries = []
    try:
        while True:
            start = _parse_varint(iterator) * 2
            length = _parse_varint(iterator) * 2
            end = start + length
            target = _parse_varint(iterator) * 2
            dl = _parse_varint(iterator)
            entries.append(_ExceptionTableEntry(start, end, target, dl >> 1,
                                                bool(dl & 1)))
    except StopIteration:
        return entries


def _unpack_opargs(code):
    """Yields (offset, start_offset, opcode, arg) for each instruction,
    folding EXTENDED_ARG prefixes into the argument and skipping caches."""
    extended_arg = 0
    start_offset = None
    caches = 0
    for i in range(0, len(code), 2):
        if caches:
            caches -= 1
            continue
        if start_offset is None:
            start_offset = i
        op = code[i]
        deop = _deoptop(op)
        caches = _get_cache_size(_all_opname[deop])
        if deop in hasarg:
            arg = code[i + 1] | extended_arg
            extended_arg = (arg << 8) if deop == EXTENDED_ARG else 0
        else:
            arg = None
            extended_arg = 0
        yield (i, start_offset, op, arg)
        if deop != EXTENDED_ARG:
            start_offset = None


def findlabels(code):
    """Detect all offsets in a byte code which are jump targets.

    Return the list of offsets.
    """
    labels = []
    for offset, _, op, arg in _unpack_opargs(code):
        if arg is not None:
            label = _get_jump_target(op, arg, offset)
            if label is None:
                continue
            if label not in labels:
                labels.append(label)
    return labels


def findlinestarts(code):
    """Find the offsets in a byte code which are start of lines in the source.

    Generate pairs (offset, lineno)
    lineno will be an integer or None the offset does not have a source line.
    """
    lastline = False  # None is a valid line number
    for start, end, line in code.co_lines():
        if line is not lastline:
            lastline = line
            yield start, line


def _make_labels_map(original_code, exception_entries=()):
    labels = set(findlabels(original_code))
    for start, end, target, _, _ in exception_entries:
        labels.add(start)
        labels.add(end)
        labels.add(target)
    labels = sorted(labels)
    labels_map = {offset: i + 1 for (i, offset) in enumerate(labels)}
    for e in exception_entries:
        e.start_label = labels_map[e.start]
        e.end_label = labels_map[e.end]
        e.target_label = labels_map[e.target]
    return labels_map


def _get_instructions_bytes(code, linestarts=None, line_offset=0,
                            co_positions=None, original_code=None,
                            arg_resolver=None):
    """Iterate over the instructions in a bytecode string."""
    co_positions = co_positions or iter(())
    if original_code is None:
        original_code = code
    starts_line = False
    local_line_number = None
    line_number = None
    positions_by_offset = {}
    for offset, start_offset, op, arg in _unpack_opargs(original_code):
        if linestarts is not None:
            starts_line = offset in linestarts
            if starts_line:
                local_line_number = linestarts[offset]
            if local_line_number is not None:
                line_number = local_line_number + line_offset
            else:
                line_number = None
        positions = Positions(*next(co_positions, ()))
        # Skip the positions of this instruction's inline caches.
        for _ in range(_get_cache_size(_all_opname[_deoptop(op)])):
            next(co_positions, ())
        deop = _deoptop(op)
        if arg_resolver:
            argval, argrepr = arg_resolver.get_argval_argrepr(op, arg, offset)
            label = arg_resolver.get_label_for_offset(offset)
        else:
            argval, argrepr = arg, repr(arg) if arg is not None else ''
            label = None
        yield Instruction(_all_opname[op], op, arg, argval, argrepr,
                          offset, start_offset, starts_line, line_number,
                          label, positions)


def get_instructions(x, *, first_line=None, show_caches=None, adaptive=False):
    """Iterator for the opcodes in methods, functions or code

    Generates a series of Instruction named tuples giving the details of
    each operations in the supplied code.

    If *first_line* is not None, it indicates the line number that should
    be reported for the first source line in the disassembled code.
    Otherwise, the source line information (if any) is taken directly from
    the disassembled code object.
    """
    co = _get_code_object(x)
    linestarts = dict(findlinestarts(co))
    if first_line is not None:
        line_offset = first_line - co.co_firstlineno
    else:
        line_offset = 0
    original_code = co.co_code
    exception_entries = _parse_exception_table(co)
    labels_map = _make_labels_map(original_code, exception_entries)
    arg_resolver = ArgResolver(co_consts=co.co_consts,
                               names=co.co_names,
                               varname_from_oparg=co._varname_from_oparg,
                               labels_map=labels_map)
    return _get_instructions_bytes(original_code, linestarts, line_offset,
                                   co.co_positions(), original_code,
                                   arg_resolver)


def _get_lineno_width(linestarts):
    if linestarts is None:
        return 0
    maxlineno = max(filter(None, linestarts.values()), default=-1)
    if maxlineno == -1:
        # No line number information: omit the column.
        return 0
    lineno_width = max(3, len(str(maxlineno)))
    if lineno_width < len(_NO_LINENO) and None in linestarts.values():
        lineno_width = len(_NO_LINENO)
    return lineno_width


def _get_positions_width(code):
    # Positions are formatted as 'LINE:COL-ENDLINE:ENDCOL' ('?' for unknown).
    width = len(_NO_LINENO)
    for positions in code.co_positions():
        width = max(width, len('%s:%s-%s:%s' % tuple(
            '?' if v is None else v for v in positions)))
    return width


def disassemble(co, lasti=-1, *, file=None, show_caches=False, adaptive=False,
                show_offsets=False, show_positions=False):
    """Disassemble a code object."""
    linestarts = dict(findlinestarts(co))
    exception_entries = _parse_exception_table(co)
    if show_positions:
        lineno_width = _get_positions_width(co)
    else:
        lineno_width = _get_lineno_width(linestarts)
    labels_map = _make_labels_map(co.co_code, exception_entries)
    label_width = 4 + len(str(len(labels_map)))
    offset_width = len(str(max(len(co.co_code) - 2, 9999))) if show_offsets else 0
    formatter = Formatter(file=file, lineno_width=lineno_width,
                          offset_width=offset_width, label_width=label_width,
                          show_caches=show_caches,
                          show_positions=show_positions)
    arg_resolver = ArgResolver(co_consts=co.co_consts, names=co.co_names,
                               varname_from_oparg=co._varname_from_oparg,
                               labels_map=labels_map)
    _disassemble_bytes(co.co_code, lasti, linestarts=linestarts,
                       exception_entries=exception_entries,
                       co_positions=co.co_positions(),
                       original_code=co.co_code, arg_resolver=arg_resolver,
                       formatter=formatter)


def _disassemble_bytes(code, lasti=-1, linestarts=None, *, line_offset=0,
                       exception_entries=(), co_positions=None,
                       original_code=None, arg_resolver=None, formatter=None):
    instrs = _get_instructions_bytes(code, linestarts=linestarts,
                                     line_offset=line_offset,
                                     co_positions=co_positions,
                                     original_code=original_code,
                                     arg_resolver=arg_resolver)
    for instr in instrs:
        is_current_instr = instr.offset == lasti
        formatter.print_instruction(instr, is_current_instr)
    formatter.print_exception_table(exception_entries)


def _disassemble_recursive(co, *, file=None, depth=None, show_caches=False,
                           adaptive=False, show_offsets=False,
                           show_positions=False):
    disassemble(co, file=file, show_caches=show_caches, adaptive=adaptive,
                show_offsets=show_offsets, show_positions=show_positions)
    if depth is None or depth > 0:
        if depth is not None:
            depth = depth - 1
        for x in co.co_consts:
            if hasattr(x, 'co_code'):
                print(file=file)
                print("Disassembly of %r:" % (x,), file=file)
                _disassemble_recursive(x, file=file, depth=depth,
                                       show_caches=show_caches,
                                       adaptive=adaptive,
                                       show_offsets=show_offsets,
                                       show_positions=show_positions)


def _disassemble_str(source, **kwargs):
    """Compile the source string, then disassemble the code object."""
    _disassemble_recursive(_try_compile(source, '<dis>'), **kwargs)


disco = disassemble  # XXX For backwards compatibility


def dis(x=None, *, file=None, depth=None, show_caches=False, adaptive=False,
        show_offsets=False, show_positions=False):
    """Disassemble classes, methods, functions, and other compiled objects.

    With no argument, disassemble the last traceback.

    Compiled objects currently include generator objects, async generator
    objects, and coroutine objects, all of which store their code object
    in a special attribute.
    """
    kw = dict(file=file, depth=depth, show_caches=show_caches,
              adaptive=adaptive, show_offsets=show_offsets,
              show_positions=show_positions)
    if x is None:
        distb(file=file, show_caches=show_caches, adaptive=adaptive,
              show_offsets=show_offsets, show_positions=show_positions)
        return
    # Extract functions from methods.
    if hasattr(x, '__func__'):
        x = x.__func__
    # Extract compiled code objects from...
    if hasattr(x, '__code__'):  # ...a function, or
        x = x.__code__
    elif hasattr(x, 'gi_code'):  # ...a generator object, or
        x = x.gi_code
    elif hasattr(x, 'ag_code'):  # ...an asynchronous generator object, or
        x = x.ag_code
    elif hasattr(x, 'cr_code'):  # ...a coroutine.
        x = x.cr_code
    # Perform the disassembly.
    if hasattr(x, '__dict__'):  # Class or module
        items = sorted(x.__dict__.items())
        for name, x1 in items:
            if isinstance(x1, _have_code):
                print("Disassembly of %s:" % name, file=file)
                try:
                    dis(x1, **kw)
                except TypeError as msg:
                    print("Sorry:", msg, file=file)
                print(file=file)
    elif hasattr(x, 'co_code'):  # Code object
        _disassemble_recursive(x, **kw)
    elif isinstance(x, (bytes, bytearray)):  # Raw bytecode
        labels_map = _make_labels_map(x)
        label_width = 4 + len(str(len(labels_map)))
        formatter = Formatter(file=file,
                              offset_width=len(str(max(len(x) - 2, 9999))) if show_offsets else 0,
                              label_width=label_width,
                              show_caches=show_caches)
        arg_resolver = ArgResolver(labels_map=labels_map)
        _disassemble_bytes(x, arg_resolver=arg_resolver, formatter=formatter)
    elif isinstance(x, str):  # Source code
        _disassemble_str(x, **kw)
    else:
        raise TypeError("don't know how to disassemble %s objects" %
                        type(x).__name__)


def distb(tb=None, *, file=None, show_caches=False, adaptive=False,
          show_offsets=False, show_positions=False):
    """Disassemble a traceback (default: last traceback)."""
    if tb is None:
        try:
            if hasattr(sys, 'last_exc'):
                tb = sys.last_exc.__traceback__
            else:
                tb = sys.last_traceback
        except AttributeError:
            raise RuntimeError("no last traceback to disassemble") from None
        while tb.tb_next:
            tb = tb.tb_next
    disassemble(tb.tb_frame.f_code, tb.tb_lasti, file=file,
                show_caches=show_caches, adaptive=adaptive,
                show_offsets=show_offsets, show_positions=show_positions)


class Bytecode:
    """The bytecode operations of a piece of code

    Instantiate this with a function, method, other compiled object, string of
    code, or a code object (as returned by compile()).

    Iterating over this yields the bytecode operations as Instruction instances.
    """

    def __init__(self, x, *, first_line=None, current_offset=None,
                 show_caches=False, adaptive=False, show_offsets=False,
                 show_positions=False):
        self.codeobj = co = _get_code_object(x)
        if first_line is None:
            self.first_line = co.co_firstlineno
            self._line_offset = 0
        else:
            self.first_line = first_line
            self._line_offset = first_line - co.co_firstlineno
        self._linestarts = dict(findlinestarts(co))
        self._original_object = x
        self.current_offset = current_offset
        self.exception_entries = _parse_exception_table(co)
        self.show_caches = show_caches
        self.adaptive = adaptive
        self.show_offsets = show_offsets
        self.show_positions = show_positions

    def __iter__(self):
        co = self.codeobj
        labels_map = _make_labels_map(co.co_code, self.exception_entries)
        arg_resolver = ArgResolver(co_consts=co.co_consts,
                                   names=co.co_names,
                                   varname_from_oparg=co._varname_from_oparg,
                                   labels_map=labels_map)
        return _get_instructions_bytes(co.co_code,
                                       linestarts=self._linestarts,
                                       line_offset=self._line_offset,
                                       co_positions=co.co_positions(),
                                       original_code=co.co_code,
                                       arg_resolver=arg_resolver)

    def __repr__(self):
        return "{}({!r})".format(self.__class__.__name__,
                                 self._original_object)

    @classmethod
    def from_traceback(cls, tb, *, show_caches=False, adaptive=False):
        """ Construct a Bytecode from the given traceback """
        while tb.tb_next:
            tb = tb.tb_next
        return cls(tb.tb_frame.f_code, current_offset=tb.tb_lasti,
                   show_caches=show_caches, adaptive=adaptive)

    def info(self):
        """Return formatted information about the code object."""
        return _format_code_info(self.codeobj)

    def dis(self):
        """Return a formatted view of the bytecode operations."""
        co = self.codeobj
        if self.current_offset is not None:
            offset = self.current_offset
        else:
            offset = -1
        with io.StringIO() as output:
            if self.show_positions:
                lineno_width = _get_positions_width(co)
            else:
                lineno_width = _get_lineno_width(self._linestarts)
            labels_map = _make_labels_map(co.co_code, self.exception_entries)
            label_width = 4 + len(str(len(labels_map)))
            offset_width = (len(str(max(len(co.co_code) - 2, 9999)))
                            if self.show_offsets else 0)
            formatter = Formatter(file=output, lineno_width=lineno_width,
                                  offset_width=offset_width,
                                  label_width=label_width,
                                  line_offset=self._line_offset,
                                  show_caches=self.show_caches,
                                  show_positions=self.show_positions)
            arg_resolver = ArgResolver(co_consts=co.co_consts,
                                       names=co.co_names,
                                       varname_from_oparg=co._varname_from_oparg,
                                       labels_map=labels_map)
            _disassemble_bytes(co.co_code, lasti=offset,
                               linestarts=self._linestarts,
                               line_offset=self._line_offset,
                               exception_entries=self.exception_entries,
                               co_positions=co.co_positions(),
                               original_code=co.co_code,
                               arg_resolver=arg_resolver,
                               formatter=formatter)
            return output.getvalue()


def main(args=None):
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument('-C', '--show-caches', action='store_true')
    parser.add_argument('-O', '--show-offsets', action='store_true')
    parser.add_argument('-P', '--show-positions', action='store_true')
    parser.add_argument('-S', '--specialized', action='store_true')
    parser.add_argument('infile', nargs='?', default='-')
    args = parser.parse_args(args=args)
    if args.infile == '-':
        name = '<stdin>'
        source = sys.stdin.buffer.read()
    else:
        name = args.infile
        with open(args.infile, 'rb') as infile:
            source = infile.read()
    code = compile(source, name, "exec")
    dis(code, show_caches=args.show_caches, adaptive=args.specialized,
        show_offsets=args.show_offsets, show_positions=args.show_positions)


if __name__ == "__main__":
    main()
