"""Functions to convert between Python values and C structs.

Python bytes objects are used to hold the data representing the C struct
and also as format strings to describe the layout of data in the C struct.
"""

__all__ = [
    # Functions
    'calcsize', 'pack', 'pack_into', 'unpack', 'unpack_from',
    'iter_unpack',

    # Classes
    'Struct',

    # Exceptions
    'error'
    ]

from _struct import *
from _struct import _clearcache
from _struct import __doc__
