"""Opcode names and classes of this interpreter's bytecode, for dis and
other tools that read code objects."""

__all__ = ["cmp_op", "stack_effect", "hascompare", "opname", "opmap",
           "HAVE_ARGUMENT", "EXTENDED_ARG", "hasarg", "hasconst", "hasname",
           "hasjump", "hasjrel", "hasjabs", "hasfree", "haslocal", "hasexc"]

import _opcode
from _opcode import stack_effect

from _opcode_metadata import (_specializations, _specialized_opmap, opmap,
                              HAVE_ARGUMENT, MIN_INSTRUMENTED_OPCODE,
                              _cache_counts)

EXTENDED_ARG = opmap['EXTENDED_ARG']

opname = ['<%r>' % (op,) for op in range(max(opmap.values()) + 1)]
for _name, _op in opmap.items():
    opname[_op] = _name
for _name, _op in _specialized_opmap.items():
    opname[_op] = _name

cmp_op = ('<', '<=', '==', '!=', '>', '>=')

_all = range(267)
hasarg = [op for op in _all if _opcode.has_arg(op)]
hasconst = [op for op in _all if _opcode.has_const(op)]
hasname = [op for op in _all if _opcode.has_name(op)]
hasjump = [op for op in _all if _opcode.has_jump(op)]
hasjrel = hasjump  # every jump is relative; kept for compatibility
hasjabs = []
hasfree = [op for op in _all if _opcode.has_free(op)]
haslocal = [op for op in _all if _opcode.has_local(op)]
hasexc = [op for op in _all if _opcode.has_exc(op)]
hascompare = [opmap['COMPARE_OP']]
del _all, _name, _op

_intrinsic1_descs = _opcode.get_intrinsic1_descs()
_intrinsic2_descs = _opcode.get_intrinsic2_descs()
_special_method_names = _opcode.get_special_method_names()
_nb_ops = _opcode.get_nb_ops()

# Inline cache entries after each instruction, by base name.
_inline_cache_entries = dict(_cache_counts)
_cache_format = {name: {"counter": 1, "cache": n - 1} if n > 1 else {"counter": 1}
                 for name, n in _cache_counts.items()}
