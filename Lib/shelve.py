"""Persistent dictionaries of picklable values over a dbm-style database.

A shelf maps str keys to any object pickle can store; open() puts one over
a dbm database file.
"""

# A Shelf wraps a mapping of bytes to bytes (Shelf.dict): keys go in as
# str encoded with keyencoding, values as pickles.  With writeback=True
# every value read or assigned is also kept, unpickled, in Shelf.cache, so
# changing a mutable value in place is seen; sync() and close() pickle the
# whole cache back into the store.  Every operation reaches the store
# through _live(), which refuses once close() has run (_shut is set).

import collections.abc
import io
from pickle import DEFAULT_PROTOCOL, Pickler, Unpickler

__all__ = ["Shelf", "DbfilenameShelf", "open"]


class Shelf(collections.abc.MutableMapping):
    """A persistent dictionary over the bytes-to-bytes mapping *dict*."""

    # Class-level defaults, so that a shelf whose __init__ failed part way
    # still closes (and is collected) quietly.
    _shut = True
    writeback = False
    cache = {}

    def __init__(self, dict, protocol=None, writeback=False,
                 keyencoding="utf-8"):
        self.dict = dict
        self._protocol = DEFAULT_PROTOCOL if protocol is None else protocol
        self.writeback = writeback
        self.cache = {}
        self.keyencoding = keyencoding
        self._shut = False

    def _live(self):
        if self._shut:
            raise ValueError("invalid operation on closed shelf")
        return self.dict

    def _store(self, store, key, value):
        buf = io.BytesIO()
        Pickler(buf, self._protocol).dump(value)
        store[key.encode(self.keyencoding)] = buf.getvalue()

    def __iter__(self):
        encoding = self.keyencoding
        for raw in self._live().keys():
            yield raw.decode(encoding)

    def __len__(self):
        return len(self._live())

    def __contains__(self, key):
        return key.encode(self.keyencoding) in self._live()

    def get(self, key, default=None):
        try:
            return self[key]
        except KeyError:
            return default

    def __getitem__(self, key):
        store = self._live()
        if key in self.cache:
            return self.cache[key]
        value = Unpickler(io.BytesIO(store[key.encode(self.keyencoding)])).load()
        if self.writeback:
            self.cache[key] = value
        return value

    def __setitem__(self, key, value):
        self._store(self._live(), key, value)
        if self.writeback:
            self.cache[key] = value

    def __delitem__(self, key):
        del self._live()[key.encode(self.keyencoding)]
        self.cache.pop(key, None)

    def clear(self):
        """Remove every entry (through the store's own clear())."""
        store = self._live()
        self.cache.clear()
        store.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def sync(self):
        """Write cached entries back (with writeback) and sync the database."""
        store = self._live()
        if self.cache:
            pending, self.cache = self.cache, {}
            for key, value in pending.items():
                self._store(store, key, value)
        flush = getattr(store, "sync", None)
        if flush is not None:
            flush()

    def close(self):
        """Sync and close the database; later operations raise ValueError."""
        if self._shut:
            return
        store = self.dict
        try:
            self.sync()
        finally:
            self._shut = True
            closer = getattr(store, "close", None)
            if closer is not None:
                closer()

    def __del__(self):
        self.close()


class DbfilenameShelf(Shelf):
    """A Shelf over the dbm database at *filename*, opened with dbm.open()."""

    def __init__(self, filename, flag="c", protocol=None, writeback=False):
        import dbm
        Shelf.__init__(self, dbm.open(filename, flag), protocol, writeback)


def open(filename, flag="c", protocol=None, writeback=False):
    """Open the shelf stored in *filename* (a dbm database).

    flag is passed to dbm.open(); protocol is the pickle protocol (default
    pickle.DEFAULT_PROTOCOL); writeback=True caches every entry accessed and
    writes them all back on sync() and close().
    """
    return DbfilenameShelf(filename, flag, protocol, writeback)
