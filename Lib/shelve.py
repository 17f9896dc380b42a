"""Persistent dictionaries of picklable values over a dbm-style database.

A shelf maps str keys to any object pickle can store; open() puts one over
a dbm database file.
"""

# A Shelf wraps a mapping of bytes to bytes (Shelf.dict): keys go in as
# str encoded with keyencoding, values as pickles.  With writeback=True
# every value read or assigned is also kept, unpickled, in Shelf.cache, so
# changing a mutable value in place is seen; sync() and close() pickle the
# whole cache back.  A closed shelf swaps its mapping for _ClosedStore,
# whose every operation raises ValueError.

import collections.abc
import io
from pickle import DEFAULT_PROTOCOL, Pickler, Unpickler

__all__ = ["Shelf", "DbfilenameShelf", "open"]


class _ClosedStore(collections.abc.MutableMapping):
    """Stands in for the database of a closed shelf."""

    def _refuse(self, *args):
        raise ValueError("invalid operation on closed shelf")

    __getitem__ = __setitem__ = __delitem__ = __iter__ = __len__ = _refuse
    close = sync = _refuse

    def __repr__(self):
        return "<closed shelf store>"


_CLOSED = _ClosedStore()


class Shelf(collections.abc.MutableMapping):
    """A persistent dictionary over the bytes-to-bytes mapping *dict*."""

    def __init__(self, dict, protocol=None, writeback=False,
                 keyencoding="utf-8"):
        self.dict = dict
        self._protocol = DEFAULT_PROTOCOL if protocol is None else protocol
        self.writeback = writeback
        self.cache = {}
        self.keyencoding = keyencoding

    def _pickled(self, value):
        buf = io.BytesIO()
        Pickler(buf, self._protocol).dump(value)
        return buf.getvalue()

    def __iter__(self):
        for raw in self.dict.keys():
            yield raw.decode(self.keyencoding)

    def __len__(self):
        return len(self.dict)

    def __contains__(self, key):
        return key.encode(self.keyencoding) in self.dict

    def get(self, key, default=None):
        if key.encode(self.keyencoding) in self.dict:
            return self[key]
        return default

    def __getitem__(self, key):
        try:
            return self.cache[key]
        except KeyError:
            pass
        raw = self.dict[key.encode(self.keyencoding)]
        value = Unpickler(io.BytesIO(raw)).load()
        if self.writeback:
            self.cache[key] = value
        return value

    def __setitem__(self, key, value):
        if self.writeback:
            self.cache[key] = value
        self.dict[key.encode(self.keyencoding)] = self._pickled(value)

    def __delitem__(self, key):
        del self.dict[key.encode(self.keyencoding)]
        self.cache.pop(key, None)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def sync(self):
        """Write cached entries back (with writeback) and sync the database."""
        if self.writeback and self.cache:
            self.writeback = False
            try:
                for key, value in self.cache.items():
                    self[key] = value
            finally:
                self.writeback = True
            self.cache = {}
        sync = getattr(self.dict, "sync", None)
        if sync is not None:
            sync()

    def close(self):
        """Sync and close the database; later operations raise ValueError."""
        store = self.dict
        if store is _CLOSED:
            return
        try:
            self.sync()
            closer = getattr(store, "close", None)
            if closer is not None:
                closer()
        finally:
            self.dict = _CLOSED

    def __del__(self):
        if not hasattr(self, "writeback"):
            # __init__ never finished; there is nothing to write.
            return
        self.close()


class DbfilenameShelf(Shelf):
    """A Shelf over the dbm database at *filename*, opened with dbm.open()."""

    def __init__(self, filename, flag="c", protocol=None, writeback=False):
        import dbm
        Shelf.__init__(self, dbm.open(filename, flag), protocol, writeback)

    def clear(self):
        """Remove every entry, using the database's own clear when it has one."""
        self.cache.clear()
        self.dict.clear()


def open(filename, flag="c", protocol=None, writeback=False):
    """Open the shelf stored in *filename* (a dbm database).

    flag is passed to dbm.open(); protocol is the pickle protocol (default
    pickle.DEFAULT_PROTOCOL); writeback=True caches every entry accessed and
    writes them all back on sync() and close().
    """
    return DbfilenameShelf(filename, flag, protocol, writeback)
