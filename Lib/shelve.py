"""Persistent dictionaries of picklable values over a dbm-style database.

A shelf maps str keys to any object pickle can store; open() puts one over
a dbm database file.
"""

# A Shelf is a thin codec over a mapping of bytes to bytes (Shelf.dict):
# _encode_key() turns a str key into bytes with keyencoding, and values
# travel as pickle.dumps() output at the shelf's protocol.  With
# writeback=True, Shelf.cache holds every value read or assigned, unpickled,
# so that changing a mutable value in place is seen; sync() and close()
# pickle the whole cache back.  The store is reached only through _open(),
# which refuses once close() has run.

import collections.abc
import dbm
import pickle

__all__ = ["Shelf", "DbfilenameShelf", "open"]


class Shelf(collections.abc.MutableMapping):
    """A persistent dictionary over the bytes-to-bytes mapping *dict*."""

    def __init__(self, dict, protocol=None, writeback=False,
                 keyencoding="utf-8"):
        self.dict = dict
        self.keyencoding = keyencoding
        self.writeback = writeback
        self.cache = {}
        self._pickle_level = (pickle.DEFAULT_PROTOCOL if protocol is None
                              else protocol)
        self._closed = False

    # -- life cycle ----------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        # A shelf whose __init__ never finished has nothing to close.
        if not vars(self).get("_closed", True):
            self.close()

    def close(self):
        """Sync and close the database; later operations raise ValueError."""
        if self._closed:
            return
        try:
            self.sync()
        finally:
            self._closed = True
            shut = getattr(self.dict, "close", None)
            if shut is not None:
                shut()

    def sync(self):
        """Write cached entries back (with writeback) and sync the database."""
        store = self._open()
        pending, self.cache = self.cache, {}
        for key, value in pending.items():
            self._put(store, key, value)
        flush = getattr(store, "sync", None)
        if flush is not None:
            flush()

    # -- the codec -----------------------------------------------------

    def _open(self):
        if self._closed:
            raise ValueError("invalid operation on closed shelf")
        return self.dict

    def _encode_key(self, key):
        return key.encode(self.keyencoding)

    def _put(self, store, key, value):
        store[self._encode_key(key)] = pickle.dumps(value, self._pickle_level)

    # -- mapping operations --------------------------------------------

    def __getitem__(self, key):
        store = self._open()
        try:
            return self.cache[key]
        except KeyError:
            pass
        value = pickle.loads(store[self._encode_key(key)])
        if self.writeback:
            self.cache[key] = value
        return value

    def __contains__(self, key):
        return self._encode_key(key) in self._open()

    def __len__(self):
        return len(self._open())

    def __iter__(self):
        # A generator, so a closed shelf complains at the first next().
        for raw in self._open().keys():
            yield raw.decode(self.keyencoding)

    def __setitem__(self, key, value):
        self._put(self._open(), key, value)
        if self.writeback:
            self.cache[key] = value

    def __delitem__(self, key):
        del self._open()[self._encode_key(key)]
        self.cache.pop(key, None)

    def clear(self):
        """Remove every entry (through the store's own clear())."""
        store = self._open()
        self.cache.clear()
        store.clear()


class DbfilenameShelf(Shelf):
    """A Shelf over the dbm database at *filename*, opened with dbm.open()."""

    def __init__(self, filename, flag="c", protocol=None, writeback=False):
        super().__init__(dbm.open(filename, flag), protocol, writeback)


def open(filename, flag="c", protocol=None, writeback=False):
    """Open the shelf stored in *filename* (a dbm database).

    flag is passed to dbm.open(); protocol is the pickle protocol (default
    pickle.DEFAULT_PROTOCOL); writeback=True caches every entry accessed and
    writes them all back on sync() and close().
    """
    return DbfilenameShelf(filename, flag, protocol, writeback)
