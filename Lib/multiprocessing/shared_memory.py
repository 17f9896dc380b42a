"""Blocks of memory shared by name between processes, and ShareableList,
a fixed-length list stored in one such block."""

# SharedMemory wraps one POSIX shared-memory object (_posixshmem.shm_open)
# mapped with mmap; the public name has no leading slash, the system name
# has one.  A block made with track=True is unlinked when the process that
# made it exits, unless unlink() ran first, when that process is the main
# process.  There is no separate tracker process: a block a child makes may
# be handed to its parent after the child ended, so children leave theirs
# to be unlinked by the program.
#
# ShareableList lays its block out as
#   header   count n, then n slot capacities, then n kind bytes (padded to 8)
#   slots    one per item, each `capacity` bytes long
# An int, float, bool or None fills an 8-byte slot; a str or bytes item
# stores its length in the slot's first 8 bytes and its bytes after it, so
# a slot keeps the capacity of the value it was built with.

import mmap
import os
import struct

import _posixshmem

from multiprocessing import _handoff

__all__ = ['SharedMemory', 'ShareableList']

_SHM_FLAGS_NEW = os.O_CREAT | os.O_EXCL | os.O_RDWR


class SharedMemory:
    """A named block of shared memory: create a new one or attach to an
    existing one by name."""

    def __init__(self, name=None, create=False, size=0, *, track=True):
        if size < 0:
            raise ValueError("'size' must be a positive integer")
        if create and size == 0:
            raise ValueError("'size' must be a positive number different from zero")
        if name is None and not create:
            raise ValueError("'name' can only be None if create=True")
        self._track = track
        self._mmap = None
        self._buf = None
        if create:
            while True:
                wanted = _handoff.fresh_name('dzsm_') if name is None else name
                try:
                    fd = _posixshmem.shm_open('/' + wanted, _SHM_FLAGS_NEW, mode=0o600)
                except FileExistsError:
                    if name is not None:
                        raise
                    continue
                break
            name = wanted
        else:
            fd = _posixshmem.shm_open('/' + name, os.O_RDWR, mode=0o600)
        self._name = name
        try:
            if create:
                os.ftruncate(fd, size)
            size = os.fstat(fd).st_size
            self._mmap = mmap.mmap(fd, size)
        except BaseException:
            os.close(fd)
            if create:
                _posixshmem.shm_unlink('/' + name)
            raise
        os.close(fd)
        self._size = size
        self._buf = memoryview(self._mmap)
        if create and track:
            from multiprocessing import process
            if process.parent_process() is None:
                _handoff.own_name('/' + name, _posixshmem.shm_unlink)

    def close(self):
        """Detach this object from the block (the block lives on)."""
        if self._buf is not None:
            self._buf.release()
            self._buf = None
        if self._mmap is not None:
            self._mmap.close()
            self._mmap = None

    def unlink(self):
        """Remove the block's name; it goes away once every process closed it."""
        _posixshmem.shm_unlink('/' + self._name)
        _handoff.disown_name('/' + self._name)

    @property
    def buf(self):
        """A memoryview of the block."""
        return self._buf

    @property
    def name(self):
        """The name other processes attach by."""
        return self._name

    @property
    def size(self):
        """The size of the block in bytes."""
        return self._size

    def __repr__(self):
        return '%s(%r, size=%d)' % (type(self).__name__, self._name, self._size)

    def __reduce__(self):
        # Unpickled, it attaches by name; the size is read from the block.
        return type(self), (self._name,)

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass



# --- ShareableList -------------------------------------------------------------------------

_INT, _FLOAT, _BOOL, _NONE, _STR, _BYTES = range(6)
_KIND_OF = {int: _INT, float: _FLOAT, bool: _BOOL, type(None): _NONE, str: _STR, bytes: _BYTES}
_FIXED = struct.Struct('q')
_REAL = struct.Struct('d')


def _round8(n):
    return (n + 7) & ~7


def _kind_and_bytes(value):
    kind = _KIND_OF.get(type(value))
    if kind is None:
        raise ValueError('ShareableList cannot hold values of type %r' % type(value).__name__)
    if kind == _STR:
        return kind, value.encode('utf-8')
    if kind == _BYTES:
        return kind, value
    return kind, None


class ShareableList:
    """A list of int, float, bool, str, bytes and None values kept in a
    SharedMemory block; its length and each item's room are fixed."""

    def __init__(self, sequence=None, *, name=None):
        if name is None or sequence is not None:
            items = list(sequence or ())
            encoded = [_kind_and_bytes(v) for v in items]
            rooms = [8 if data is None else 8 + max(_round8(len(data)), 8)
                     for _, data in encoded]
            n = len(items)
            self._layout(n)
            total = self._data_start + sum(rooms)
            self.shm = SharedMemory(name, create=True, size=max(total, 1))
            buf = self.shm.buf
            _FIXED.pack_into(buf, 0, n)
            offset = self._data_start
            self._offsets = []
            for i, room in enumerate(rooms):
                _FIXED.pack_into(buf, 8 + 8 * i, room)
                self._offsets.append(offset)
                offset += room
            for i, value in enumerate(items):
                self._store(i, value, encoded[i])
        else:
            self.shm = SharedMemory(name)
            buf = self.shm.buf
            n = _FIXED.unpack_from(buf, 0)[0]
            self._layout(n)
            self._offsets = []
            offset = self._data_start
            for i in range(n):
                self._offsets.append(offset)
                offset += _FIXED.unpack_from(buf, 8 + 8 * i)[0]

    def _layout(self, n):
        self._count = n
        self._kinds_at = 8 + 8 * n
        self._data_start = self._kinds_at + _round8(n)

    def _room(self, i):
        return _FIXED.unpack_from(self.shm.buf, 8 + 8 * i)[0]

    def _store(self, i, value, encoded=None):
        kind, data = encoded or _kind_and_bytes(value)
        buf = self.shm.buf
        at = self._offsets[i]
        if data is not None:
            if 8 + len(data) > self._room(i):
                raise ValueError('bytes/str item exceeds available storage')
            _FIXED.pack_into(buf, at, len(data))
            buf[at + 8:at + 8 + len(data)] = data
        elif kind == _FLOAT:
            _REAL.pack_into(buf, at, value)
        elif kind == _NONE:
            _FIXED.pack_into(buf, at, 0)
        else:
            _FIXED.pack_into(buf, at, int(value))
        buf[self._kinds_at + i] = kind

    def _index(self, position):
        if position < 0:
            position += self._count
        if not 0 <= position < self._count:
            raise IndexError('index out of range')
        return position

    def __getitem__(self, position):
        i = self._index(position)
        buf = self.shm.buf
        at = self._offsets[i]
        kind = buf[self._kinds_at + i]
        if kind == _INT:
            return _FIXED.unpack_from(buf, at)[0]
        if kind == _FLOAT:
            return _REAL.unpack_from(buf, at)[0]
        if kind == _BOOL:
            return bool(_FIXED.unpack_from(buf, at)[0])
        if kind == _NONE:
            return None
        size = _FIXED.unpack_from(buf, at)[0]
        data = bytes(buf[at + 8:at + 8 + size])
        return data.decode('utf-8') if kind == _STR else data

    def __setitem__(self, position, value):
        self._store(self._index(position), value)

    def __len__(self):
        return self._count

    def __iter__(self):
        for i in range(self._count):
            yield self[i]

    def __reduce__(self):
        return _attach_list, (self.shm.name,)

    def __repr__(self):
        return '%s(%r, name=%r)' % (type(self).__name__, list(self), self.shm.name)

    @property
    def format(self):
        """A struct format describing the values stored now."""
        parts = []
        for i in range(self._count):
            kind = self.shm.buf[self._kinds_at + i]
            if kind == _FLOAT:
                parts.append('d')
            elif kind == _BOOL:
                parts.append('?7x')
            elif kind == _NONE:
                parts.append('8x')
            elif kind == _INT:
                parts.append('q')
            else:
                parts.append('q%ds' % (self._room(i) - 8))
        return ''.join(parts)

    def count(self, value):
        """How many items equal value."""
        return sum(1 for item in self if item == value)

    def index(self, value):
        """The position of the first item equal to value."""
        for i, item in enumerate(self):
            if item == value:
                return i
        raise ValueError('%r not in this container' % (value,))

    __class_getitem__ = classmethod(__import__('types').GenericAlias)


def _attach_list(name):
    return ShareableList(name=name)
