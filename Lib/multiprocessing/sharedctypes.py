"""Values and arrays in shared memory, with or without a lock.

There is no ctypes here: a type is named by a typecode of the array module
('b', 'B', 'h', 'H', 'i', 'I', 'l', 'L', 'q', 'Q', 'f', 'd', 'u', 'w') or
'c' for a single byte.  Integers wrap around as C integers of their size
do.
"""

# Every object owns a Page (multiprocessing._handoff) viewed through a
# memoryview cast to the item format: RawValue objects (`SharedValue`) use
# item 0, RawArray objects (`SharedArray`, `SharedChars` for 'c') use all of
# them.  Characters ('u', 'w') are kept as 32-bit code points.  The
# wrappers (`_LockedView` and its subclasses) hold such an object and a
# lock; their locked attributes, named in the class statement (`locked=`),
# are `_Guarded` descriptors that take the lock around each read and write.

import struct

from multiprocessing import _handoff
from multiprocessing.context import method_of

__all__ = ['RawValue', 'RawArray', 'Value', 'Array', 'copy', 'synchronized',
           'Synchronized', 'SynchronizedArray', 'SynchronizedString']

# typecode -> (memoryview format, shown name of the C type), in the order
# the array module lists its typecodes, then the single byte
_CODES = {
    'b': ('b', 'c_byte'), 'B': ('B', 'c_ubyte'),
    'u': ('I', 'c_wchar'), 'w': ('I', 'c_wchar'),
    'h': ('h', 'c_short'), 'H': ('H', 'c_ushort'),
    'i': ('i', 'c_int'), 'I': ('I', 'c_uint'),
    'l': ('l', 'c_long'), 'L': ('L', 'c_ulong'),
    'q': ('q', 'c_longlong'), 'Q': ('Q', 'c_ulonglong'),
    'f': ('f', 'c_float'), 'd': ('d', 'c_double'),
    'c': ('c', 'c_char'),
}
_SIGNED = frozenset('bhilq')
_UNSIGNED = frozenset('BHILQ')


def _kind(typecode):
    if not isinstance(typecode, str) or typecode not in _CODES:
        raise TypeError('unsupported typecode %r: use one of %s'
                        % (typecode, ''.join(sorted(_CODES))))
    return typecode


class _Slots:
    """Shared storage for `count` items of one typecode."""

    def __init__(self, typecode, count, ctx):
        fmt = _CODES[typecode][0]
        size = struct.calcsize(fmt) * max(count, 1)
        self._page = _handoff.Page(size, _handoff.shared_by_name(method_of(ctx)))
        self._setup(typecode, count)

    def _setup(self, typecode, count):
        self._typecode = typecode
        self._count = count
        fmt = _CODES[typecode][0]
        self._view = memoryview(self._page.mem).cast(fmt)
        bits = struct.calcsize(fmt) * 8
        if typecode in _SIGNED:
            self._encode = _signed_wrapper(bits)
        elif typecode in _UNSIGNED:
            self._encode = _unsigned_wrapper(bits)
        elif typecode in ('u', 'w'):
            self._encode = _char_to_code
        elif typecode == 'c':
            self._encode = _one_byte
        else:
            self._encode = float

    def _decode(self, raw):
        if self._typecode in ('u', 'w'):
            return chr(raw)
        return raw

    def __getstate__(self):
        _handoff.check_handoff(type(self).__name__)
        return self._typecode, self._count, self._page

    def __setstate__(self, state):
        typecode, count, self._page = state
        self._setup(typecode, count)


def _signed_wrapper(bits):
    top = 1 << bits
    half = top >> 1

    def wrap(value):
        value = int(_index_of(value)) & (top - 1)
        return value - top if value >= half else value
    return wrap


def _unsigned_wrapper(bits):
    mask = (1 << bits) - 1

    def wrap(value):
        return int(_index_of(value)) & mask
    return wrap


def _index_of(value):
    if isinstance(value, float):
        raise TypeError('int expected instead of float')
    return value.__index__()


def _char_to_code(value):
    if not isinstance(value, str) or len(value) != 1:
        raise TypeError('unicode string expected instead of %s instance'
                        % type(value).__name__)
    return ord(value)


def _one_byte(value):
    if isinstance(value, int):
        return bytes((value,))
    if isinstance(value, (bytes, bytearray)) and len(value) == 1:
        return bytes(value)
    raise TypeError('one character bytes, bytearray or integer expected')


class SharedValue(_Slots):
    """One value in shared memory (what RawValue returns)."""

    @property
    def value(self):
        return self._decode(self._view[0])

    @value.setter
    def value(self, new):
        self._view[0] = self._encode(new)

    def __repr__(self):
        return '%s(%r)' % (_CODES[self._typecode][1], self.value)


class SharedArray(_Slots):
    """A fixed-length array in shared memory (what RawArray returns)."""

    def __len__(self):
        return self._count

    def _position(self, i):
        i = i.__index__()
        if i < 0:
            i += self._count
        if not 0 <= i < self._count:
            raise IndexError('invalid index')
        return i

    def __getitem__(self, key):
        if isinstance(key, slice):
            items = [self._decode(self._view[i]) for i in range(*key.indices(self._count))]
            # Character arrays slice to a str, as C wchar arrays do.
            return ''.join(items) if self._typecode in ('u', 'w') else items
        return self._decode(self._view[self._position(key)])

    def __setitem__(self, key, value):
        if isinstance(key, slice):
            places = range(*key.indices(self._count))
            values = list(value)
            if len(values) != len(places):
                raise ValueError('Can only assign sequence of same size')
            encoded = [self._encode(v) for v in values]
            for i, v in zip(places, encoded):
                self._view[i] = v
            return
        self._view[self._position(key)] = self._encode(value)

    def __iter__(self):
        for i in range(self._count):
            yield self._decode(self._view[i])

    def __repr__(self):
        return '<%s_Array_%d object at %#x>' % (
            _CODES[self._typecode][1], self._count, id(self))


class SharedChars(SharedArray):
    """An array of single bytes; also readable as a string of bytes."""

    def __getitem__(self, key):
        if isinstance(key, slice):
            return b''.join(super().__getitem__(key))
        return super().__getitem__(key)

    def __setitem__(self, key, value):
        if isinstance(key, slice) and isinstance(value, (bytes, bytearray)):
            value = [value[i:i + 1] for i in range(len(value))]
        super().__setitem__(key, value)

    @property
    def raw(self):
        """All the bytes."""
        return self._view[:self._count].tobytes()

    @raw.setter
    def raw(self, data):
        if len(data) > self._count:
            raise ValueError('byte string too long')
        self._view[:len(data)] = memoryview(bytes(data)).cast('c')

    @property
    def value(self):
        """The bytes up to the first zero byte."""
        data = self.raw
        end = data.find(b'\0')
        return data if end < 0 else data[:end]

    @value.setter
    def value(self, data):
        if not isinstance(data, bytes):
            raise TypeError('bytes expected instead of %s instance' % type(data).__name__)
        if len(data) > self._count:
            raise ValueError('byte string too long')
        if len(data) < self._count:
            data += b'\0'
        self._view[:len(data)] = memoryview(data).cast('c')


def RawArray(typecode_or_type, size_or_initializer, *, ctx=None):
    """An array in shared memory, without a lock: of the given length
    (zero-filled) or holding the given values."""
    typecode = _kind(typecode_or_type)
    kind = SharedChars if typecode == 'c' else SharedArray
    if isinstance(size_or_initializer, int):
        if size_or_initializer < 0:
            raise ValueError('array size must not be negative')
        return kind(typecode, size_or_initializer, ctx)
    values = list(size_or_initializer)
    if typecode == 'c' and isinstance(size_or_initializer, (bytes, bytearray)):
        values = [size_or_initializer[i:i + 1] for i in range(len(size_or_initializer))]
    obj = kind(typecode, len(values), ctx)
    obj[:] = values
    return obj


def RawValue(typecode_or_type, *args, ctx=None):
    """A value in shared memory, without a lock."""
    if len(args) > 1:
        raise TypeError('RawValue() takes at most one initial value')
    obj = SharedValue(_kind(typecode_or_type), 1, ctx)
    for initial in args:
        obj.value = initial
    return obj


def _guarded(raw, lock, ctx):
    # What Value() and Array() return for their `lock` argument: the raw
    # object for False, else a wrapper around a new RLock (True) or around
    # the lock object given; anything else, None included, is refused.
    if lock is False:
        return raw
    if lock is True:
        from multiprocessing.synchronize import RLock
        lock = RLock(ctx=ctx)
    else:
        _check_lock(lock)
    return synchronized(raw, lock, ctx)


def _check_lock(lock):
    for needed in ('acquire', 'release'):
        if not callable(getattr(lock, needed, None)):
            raise AttributeError('%r cannot serve as a lock: it has no %s() method'
                                 % (lock, needed))


def Array(typecode_or_type, size_or_initializer, *, lock=True, ctx=None):
    """An array in shared memory, by default behind a new recursive lock."""
    return _guarded(RawArray(typecode_or_type, size_or_initializer, ctx=ctx), lock, ctx)


def Value(typecode_or_type, *args, lock=True, ctx=None):
    """A value in shared memory, by default behind a new recursive lock."""
    return _guarded(RawValue(typecode_or_type, *args, ctx=ctx), lock, ctx)


def copy(obj):
    """A new shared object holding a copy of obj's contents."""
    if isinstance(obj, SharedArray):
        return RawArray(obj._typecode, list(obj))
    fresh = SharedValue(obj._typecode, 1, None)
    fresh.value = obj.value
    return fresh


def synchronized(obj, lock=None, ctx=None):
    """A wrapper that takes `lock` (a new RLock when None) around every
    access to obj.  A wrapper given as obj is replaced by one around the
    object it wraps."""
    if isinstance(obj, _LockedView):
        obj = obj.get_obj()
    if lock is None:
        from multiprocessing.synchronize import RLock
        lock = RLock(ctx=ctx)
    else:
        _check_lock(lock)
    if isinstance(obj, SharedChars):
        return SynchronizedString(obj, lock)
    if isinstance(obj, SharedArray):
        return SynchronizedArray(obj, lock)
    return Synchronized(obj, lock)


class _Guarded:
    """Reads and writes one attribute of a wrapper's shared object while
    the wrapper's lock is held."""

    def __init__(self, name, doc):
        self._field = name
        self.__doc__ = doc

    def __get__(self, wrapper, owner=None):
        if wrapper is None:
            return self
        with wrapper._guard:
            return getattr(wrapper._target, self._field)

    def __set__(self, wrapper, new):
        with wrapper._guard:
            setattr(wrapper._target, self._field, new)


class _LockedView:
    """A shared object seen through a lock; the lock itself is reachable
    with get_lock() and the object with get_obj()."""

    def __init_subclass__(cls, locked=(), **kwargs):
        # `locked` maps attribute names of the wrapped object to the
        # docstrings of the properties that reach them under the lock.
        super().__init_subclass__(**kwargs)
        for name, doc in dict(locked).items():
            setattr(cls, name, _Guarded(name, doc))

    def __init__(self, obj, lock):
        self._target = obj
        self._guard = lock

    def get_obj(self):
        """The unsynchronized shared object."""
        return self._target

    def get_lock(self):
        """The lock that guards the object."""
        return self._guard

    def acquire(self, *args, **kwds):
        return self._guard.acquire(*args, **kwds)

    def release(self):
        self._guard.release()

    def __enter__(self):
        return self._guard.acquire()

    def __exit__(self, exc_type, exc_value, exc_tb):
        self._guard.release()

    def __reduce__(self):
        _handoff.check_handoff(type(self).__name__)
        return type(self), (self._target, self._guard)

    def __repr__(self):
        return '<%s wrapper for %s>' % (type(self).__name__, self._target)


class Synchronized(_LockedView,
                   locked={'value': 'The value, read or written under the lock.'}):
    """A shared value whose .value is read and written under its lock."""


class SynchronizedArray(_LockedView):
    """A shared array whose items are read and written under its lock."""

    def __len__(self):
        return len(self._target)

    def __getitem__(self, key):
        with self._guard:
            return self._target[key]

    def __setitem__(self, key, value):
        with self._guard:
            self._target[key] = value

    def __iter__(self):
        with self._guard:
            return iter(self._target[:])


class SynchronizedString(SynchronizedArray,
                         locked={'value': 'The bytes up to the first zero byte, under the lock.',
                                 'raw': 'All the bytes, under the lock.'}):
    """A shared byte array with locked .value and .raw."""
