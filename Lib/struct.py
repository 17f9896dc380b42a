# The struct module is the native _struct module under its public name: the
# names below are re-exported as they are, and the module's help text is the
# one _struct carries (so struct.__doc__ is that text, not this comment).
# _clearcache is re-exported too, for programs that call it between tests.

from _struct import (__doc__, Struct, error, calcsize, pack, pack_into,
                     unpack, unpack_from, iter_unpack, unpack_iterator,
                     _clearcache)

__all__ = ['Struct', 'error', 'calcsize', 'pack', 'pack_into', 'unpack',
           'unpack_from', 'iter_unpack']
