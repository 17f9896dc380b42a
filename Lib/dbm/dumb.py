"""dbm.dumb: a small key/value database in two plain files, written in Python.

NAME.dat holds the values one after another; NAME.dir is the index, one
text line per key of the form  'key', (offset, size)  where the key is the
bytes decoded as Latin-1.  Slow, but needs nothing beyond the file system.
"""

# State of an open database (_DumbDb):
#   _slots   dict: key bytes -> (offset, size) of its value in NAME.dat
#   _data    the NAME.dat file object, kept open while the database is
#   _stale   True when _slots differs from what NAME.dir holds on disk
# A value that fits where the old one of its key was is written over it,
# otherwise it goes at the end of NAME.dat.  The index is written out by
# sync() and close() to a scratch file that then replaces NAME.dir, so a
# crash leaves either the old index or the new one.  reorganize() copies
# the live values into a fresh NAME.dat without the holes.

import ast
import builtins
import collections.abc
import os

__all__ = ["error", "open"]

error = OSError

_CLOSED = "DBM object has already been closed"
_READONLY = "The database is opened for reading only"


def _as_bytes(obj, what):
    if isinstance(obj, str):
        return obj.encode("utf-8")
    if isinstance(obj, (bytes, bytearray, memoryview)):
        return bytes(obj)
    raise TypeError("%s must be bytes or strings" % what)


def _make_file(path, mode, truncate):
    flags = os.O_RDWR | os.O_CREAT
    if truncate:
        flags |= os.O_TRUNC
    os.close(os.open(path, flags, mode))


def _read_index(path):
    slots = {}
    with builtins.open(path, "r", encoding="latin-1") as fh:
        for lineno, line in enumerate(fh, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            try:
                key, (offset, size) = ast.literal_eval(line)
            except (ValueError, SyntaxError, TypeError) as exc:
                raise error("malformed index line %d in %r" % (lineno, path)) \
                    from exc
            if not (isinstance(key, str) and type(offset) is int
                    and type(size) is int):
                raise error("malformed index line %d in %r" % (lineno, path))
            slots[key.encode("latin-1")] = (offset, size)
    return slots


class _DumbDb(collections.abc.MutableMapping):

    def __init__(self, base, flag, mode):
        self._base = base
        self._mode = mode
        self._dat_path = base + ".dat"
        self._dir_path = base + ".dir"
        self._readonly = flag == "r"
        self._data = None
        self._slots = {}
        self._stale = False
        if flag in ("c", "n"):
            _make_file(self._dat_path, mode, flag == "n")
            if flag == "n" or not os.path.exists(self._dir_path):
                _make_file(self._dir_path, mode, True)
        self._data = builtins.open(self._dat_path,
                                   "rb" if self._readonly else "r+b")
        try:
            self._slots = _read_index(self._dir_path)
        except BaseException:
            self._data.close()
            self._data = None
            raise

    # -- helpers ---------------------------------------------------------

    def _live(self):
        if self._data is None:
            raise error(_CLOSED)

    def _writable(self):
        if self._data is None:
            raise error(_CLOSED)
        if self._readonly:
            raise error(_READONLY)

    def _append(self, value):
        fh = self._data
        fh.seek(0, 2)
        offset = fh.tell()
        fh.write(value)
        return offset

    def _write_index(self):
        scratch = self._dir_path + ".new"
        lines = ["%r, %r\n" % (key.decode("latin-1"), slot)
                 for key, slot in self._slots.items()]
        fd = os.open(scratch, os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
                     self._mode)
        with builtins.open(fd, "w", encoding="latin-1") as fh:
            fh.writelines(lines)
        os.replace(scratch, self._dir_path)
        self._stale = False

    # -- mapping ---------------------------------------------------------

    def __getitem__(self, key):
        self._live()
        offset, size = self._slots[_as_bytes(key, "keys")]
        fh = self._data
        fh.seek(offset)
        return fh.read(size)

    def __setitem__(self, key, value):
        key = _as_bytes(key, "keys")
        value = _as_bytes(value, "values")
        self._writable()
        old = self._slots.get(key)
        if old is not None and len(value) <= old[1]:
            self._data.seek(old[0])
            self._data.write(value)
            slot = (old[0], len(value))
        else:
            slot = (self._append(value), len(value))
        if slot != old:
            self._slots[key] = slot
            self._stale = True

    def __delitem__(self, key):
        key = _as_bytes(key, "keys")
        self._writable()
        del self._slots[key]
        self._stale = True

    def __contains__(self, key):
        self._live()
        # Any hashable object may be asked about (and is simply absent);
        # an unhashable one raises TypeError, as a dict lookup does.
        if isinstance(key, str):
            key = key.encode("utf-8")
        return key in self._slots

    def __iter__(self):
        self._live()
        return iter(list(self._slots))

    def __len__(self):
        self._live()
        return len(self._slots)

    def keys(self):
        self._live()
        return list(self._slots)

    # -- file management -------------------------------------------------

    def sync(self):
        """Write the values and the index out to disk."""
        self._live()
        if not self._readonly:
            self._data.flush()
            if self._stale:
                self._write_index()

    def reorganize(self):
        """Rewrite NAME.dat without the space freed by deletions and growth."""
        self._writable()
        scratch = self._dat_path + ".new"
        fd = os.open(scratch, os.O_RDWR | os.O_CREAT | os.O_TRUNC, self._mode)
        fresh = builtins.open(fd, "r+b")
        try:
            old = self._data
            packed = {}
            for key, (offset, size) in self._slots.items():
                old.seek(offset)
                packed[key] = (fresh.tell(), size)
                fresh.write(old.read(size))
            fresh.flush()
        except BaseException:
            fresh.close()
            os.unlink(scratch)
            raise
        os.replace(scratch, self._dat_path)
        self._data.close()
        self._data = fresh
        self._slots = packed
        self._write_index()

    def close(self):
        """Write everything out and close the files; closing twice is harmless."""
        fh = self._data
        if fh is None:
            return
        try:
            self.sync()
        finally:
            self._data = None
            fh.close()

    def __del__(self):
        if self._data is not None:
            self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


def open(file, flag="c", mode=0o666):
    """Open the database whose files are FILE.dat and FILE.dir.

    flag: 'r' read only, 'w' read and write, 'c' create when missing (the
    default), 'n' always start empty.  mode (less the umask) applies to
    files that are created.
    """
    if flag not in ("r", "w", "c", "n"):
        raise ValueError("Flag must be one of 'r', 'w', 'c', or 'n'")
    return _DumbDb(os.fsdecode(file), flag, mode)
