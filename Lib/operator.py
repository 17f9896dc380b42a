"""Python's operators as plain functions.

operator.add(x, y) computes x + y, operator.getitem(a, i) computes a[i],
and so on; attrgetter, itemgetter and methodcaller build callables that
fetch attributes, items or call methods. Most functions can also be
reached under their special-method spelling (operator.__add__).
"""

# The functions are native (_operator) apart from is_none, is_not_none and
# call. The special-method spellings are filled in at import from the
# public names: every name gets one except those in _NO_DUNDER, and a
# trailing underscore (and_, not_, or_) is dropped from the spelling.

__all__ = ['abs', 'add', 'and_', 'attrgetter', 'call', 'concat', 'contains', 'countOf',
           'delitem', 'eq', 'floordiv', 'ge', 'getitem', 'gt', 'iadd', 'iand',
           'iconcat', 'ifloordiv', 'ilshift', 'imatmul', 'imod', 'imul',
           'index', 'indexOf', 'inv', 'invert', 'ior', 'ipow', 'irshift',
           'is_', 'is_none', 'is_not', 'is_not_none', 'isub', 'itemgetter',
           'itruediv', 'ixor', 'le', 'length_hint', 'lshift', 'lt', 'matmul',
           'methodcaller', 'mod', 'mul', 'ne', 'neg', 'not_', 'or_', 'pos',
           'pow', 'rshift', 'setitem', 'sub', 'truediv', 'truth', 'xor']

from _operator import (
    lt, le, eq, ne, ge, gt, not_, truth, is_, is_not, abs, add, and_,
    floordiv, index, invert, lshift, mod, mul, matmul, neg, or_, pos, pow,
    rshift, sub, truediv, xor, concat, contains, countOf, delitem, getitem,
    indexOf, setitem, length_hint, iadd, iand, iconcat, ifloordiv, ilshift,
    imod, imul, imatmul, ior, ipow, irshift, isub, itruediv, ixor,
    attrgetter, itemgetter, methodcaller,
)


def is_none(a, /):
    "Same as a is None."
    return a is None


def is_not_none(a, /):
    "Same as a is not None."
    return a is not None


def call(obj, /, *args, **kwargs):
    """Same as obj(*args, **kwargs)."""
    return obj(*args, **kwargs)


inv = invert

# Public names with no special-method spelling: the identity and truth
# tests, the sequence searches, length_hint and the callable builders.
_NO_DUNDER = frozenset(('attrgetter', 'countOf', 'indexOf', 'is_', 'is_none',
                        'is_not', 'is_not_none', 'itemgetter', 'length_hint',
                        'methodcaller', 'truth'))
globals().update({'__%s__' % name.rstrip('_'): globals()[name]
                  for name in __all__ if name not in _NO_DUNDER})
del _NO_DUNDER
