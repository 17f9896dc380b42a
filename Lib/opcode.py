"""Opcode names and classes of this interpreter's bytecode, for dis and
other tools that read code objects."""

# Design
# - _opcode_metadata lists every instruction as a row (name, number, form it
#   stands in for, cache units); this module turns the rows into opmap and
#   opname, and the class lists come from _opcode's predicates.
# - For dis: _base_opcode maps each adaptive instruction's number to its
#   base form's number; _inline_units gives the cache units after a base
#   form, by name, and _inline_layout the named fields those units hold;
#   _binary_op_signs, _unary_intrinsics, _binary_intrinsics and
#   _special_loads name the arguments of BINARY_OP, CALL_INTRINSIC_1/2 and
#   LOAD_SPECIAL.

__all__ = ["cmp_op", "stack_effect", "hascompare", "opname", "opmap",
           "HAVE_ARGUMENT", "EXTENDED_ARG", "hasarg", "hasconst", "hasname",
           "hasjump", "hasjrel", "hasjabs", "hasfree", "haslocal", "hasexc"]

import _opcode
from _opcode import stack_effect

from _opcode_metadata import (INSTRUCTIONS as _ROWS,
                              PSEUDO_INSTRUCTIONS as _PSEUDO_ROWS,
                              HAVE_ARGUMENT, MIN_INSTRUMENTED_OPCODE)


def _adaptive(row):
    # An instruction the run loop swaps in for a base form while it runs;
    # instrumented forms above MIN_INSTRUMENTED_OPCODE are published ones.
    return row[2] is not None and row[1] < MIN_INSTRUMENTED_OPCODE


# Published real instructions by name, then the pseudo instructions by number.
opmap = {row[0]: row[1] for row in sorted(_ROWS) if not _adaptive(row)}
opmap.update(_PSEUDO_ROWS)

EXTENDED_ARG = opmap['EXTENDED_ARG']

opname = ['<%r>' % (number,) for number in range(max(opmap.values()) + 1)]
for _row in _ROWS:
    opname[_row[1]] = _row[0]
for _name, _number in _PSEUDO_ROWS:
    opname[_number] = _name

cmp_op = ('<', '<=', '==', '!=', '>', '>=')


def _having(predicate):
    return [number for number in range(len(opname)) if predicate(number)]


hasarg = _having(_opcode.has_arg)
hasconst = _having(_opcode.has_const)
hasname = _having(_opcode.has_name)
hasjump = _having(_opcode.has_jump)
hasjrel = hasjump  # every jump is relative; kept for compatibility
hasjabs = []
hasfree = _having(_opcode.has_free)
haslocal = _having(_opcode.has_local)
hasexc = _having(_opcode.has_exc)
hascompare = [opmap['COMPARE_OP']]

_base_opcode = {row[1]: opmap[row[2]] for row in _ROWS if _adaptive(row)}
_inline_units = {row[0]: row[3] for row in sorted(_ROWS)
                 if row[3] and row[2] is None and row[1] < MIN_INSTRUMENTED_OPCODE}
# The first unit of every cache is the adaptive counter; the rest is opaque.
_inline_layout = {name: (('counter', 1), ('cache', units - 1)) if units > 1
                  else (('counter', 1),)
                  for name, units in _inline_units.items()}

_binary_op_signs = tuple(sign for _label, sign in _opcode.get_nb_ops())
_unary_intrinsics = tuple(_opcode.get_intrinsic1_descs())
_binary_intrinsics = tuple(_opcode.get_intrinsic2_descs())
_special_loads = tuple(_opcode.get_special_method_names())

del _row, _name, _number
