"""Opcode names and classes of this interpreter's bytecode, for dis and
other tools that read code objects."""

# Design
# - _opcode_metadata lists every instruction as a row (name, number, the
#   form it stands in for, cache units) and the compiler's pseudo
#   instructions as (name, number).  _name_tables makes one pass over the
#   rows: every number gets its name for opname, and opmap gets the rows a
#   program may meet by name (all but the adaptive forms, which stand in for
#   a base form below MIN_INSTRUMENTED_OPCODE), sorted, then the pseudo ones.
# - The class lists come from one sweep of _opcode's predicates over every
#   number opname covers.
# - Only public tables live here; dis reads what else it needs from
#   _opcode and _opcode_metadata itself.

import _opcode
import _opcode_metadata as _table

stack_effect = _opcode.stack_effect
HAVE_ARGUMENT = _table.HAVE_ARGUMENT
MIN_INSTRUMENTED_OPCODE = _table.MIN_INSTRUMENTED_OPCODE

# The comparisons COMPARE_OP selects by the high bits of its argument.
cmp_op = ('<', '<=', '==', '!=', '>', '>=')


def _name_tables():
    """(opname, opmap) built from the instruction rows."""
    name_of = {}
    by_name = []
    for name, number, stands_for, _units in _table.INSTRUCTIONS:
        name_of[number] = name
        if stands_for is None or number >= MIN_INSTRUMENTED_OPCODE:
            by_name.append((name, number))
    by_name.sort()
    for name, number in _table.PSEUDO_INSTRUCTIONS:
        name_of[number] = name
        by_name.append((name, number))
    # A number no instruction uses is shown as '<number>'.
    names = [name_of.get(number) or '<%d>' % number
             for number in range(max(name_of) + 1)]
    return names, dict(by_name)


def _sweep(*predicates):
    """For each predicate, the numbers of opname for which it holds."""
    found = tuple([] for _ in predicates)
    for number in range(len(opname)):
        for holds, members in zip(predicates, found):
            if holds(number):
                members.append(number)
    return found


opname, opmap = _name_tables()
EXTENDED_ARG = opmap['EXTENDED_ARG']

(hasarg, hasconst, hasexc, hasfree, hasjump, haslocal, hasname) = _sweep(
    _opcode.has_arg, _opcode.has_const, _opcode.has_exc, _opcode.has_free,
    _opcode.has_jump, _opcode.has_local, _opcode.has_name)
hascompare = [opmap['COMPARE_OP']]

# Every jump takes a relative offset now: the relative list is the jump list
# itself, and nothing takes an absolute target.
hasjrel, hasjabs = hasjump, []

__all__ = ["cmp_op", "stack_effect", "hascompare", "opname", "opmap",
           "HAVE_ARGUMENT", "EXTENDED_ARG", "hasarg", "hasconst", "hasname",
           "hasjump", "hasjrel", "hasjabs", "hasfree", "haslocal", "hasexc"]
