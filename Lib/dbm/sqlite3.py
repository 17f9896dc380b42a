"""dbm.sqlite3: a dbm-style key/value store kept in one SQLite database file.

Keys and values are blobs in a single table; str keys and values are
stored as their UTF-8 bytes.  Every statement binds its keys and values as
parameters.
"""

# An open database holds one connection (_SqliteDb._db) in autocommit
# mode, so every assignment is on disk when it returns.  close() swaps the
# connection for _GONE, a stand-in whose execute() raises the "closed"
# error, so the methods need no closed test of their own.  Each method
# that talks to SQLite is wrapped by _reported(), which turns
# sqlite3.Error into this module's error.  The table is named Dict with
# the columns key and value, the layout other dbm.sqlite3 implementations
# read and write.

import collections.abc
import functools
import os
import sqlite3 as _sqlite

__all__ = ["error", "open"]


class error(OSError):
    """An error reported by dbm.sqlite3 (an OSError, as dbm.error expects)."""


_ACCESS = {"r": "ro", "w": "rw", "c": "rwc", "n": "rwc"}
_CLOSED_MESSAGE = "DBM object has already been closed"


def _reported(func):
    """Wrap *func* so that SQLite's exceptions leave it as error."""
    @functools.wraps(func)
    def call(*args):
        try:
            return func(*args)
        except _sqlite.Error as exc:
            raise error(str(exc)) from exc
    return call


class _Gone:
    """Stands in for the connection of a closed database."""

    def execute(self, *args):
        raise error(_CLOSED_MESSAGE)

    def close(self):
        pass


_GONE = _Gone()


def _as_blob(obj, what):
    if isinstance(obj, str):
        return obj.encode("utf-8")
    try:
        return bytes(memoryview(obj))
    except TypeError:
        raise TypeError("%s must be bytes or strings, not %s"
                        % (what, type(obj).__name__)) from None


def _file_uri(path, access):
    # Characters that end or escape the path part of a URI are quoted.
    for plain, quoted in (("%", "%25"), ("?", "%3f"), ("#", "%23")):
        path = path.replace(plain, quoted)
    return f"file:{path}?mode={access}"


@_reported
def _connect(path, flag):
    conn = _sqlite.connect(_file_uri(path, _ACCESS[flag]), uri=True,
                           autocommit=True)
    try:
        if flag != "r":
            conn.execute("CREATE TABLE IF NOT EXISTS Dict "
                         "(key BLOB UNIQUE NOT NULL, value BLOB NOT NULL)")
        if flag == "n":
            conn.execute("DELETE FROM Dict")
    except BaseException:
        conn.close()
        raise
    return conn


class _SqliteDb(collections.abc.MutableMapping):

    def __init__(self, path, flag, mode):
        self._db = _GONE
        if flag in ("c", "n") and not os.path.exists(path):
            # Made here so that *mode* (less the umask) applies; an empty
            # file is a valid empty SQLite database.
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT, mode))
        self._db = _connect(path, flag)

    def close(self):
        db, self._db = self._db, _GONE
        db.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        self.close()

    def sync(self):
        """Nothing to write: every change is committed as it is made."""
        if self._db is _GONE:
            raise error(_CLOSED_MESSAGE)

    @_reported
    def reorganize(self):
        """Give the space of removed entries back to the file system."""
        self._db.execute("VACUUM")

    @_reported
    def __setitem__(self, key, value):
        self._db.execute(
            "INSERT INTO Dict (key, value) VALUES (?, ?) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
            (_as_blob(key, "keys"), _as_blob(value, "values")))

    @_reported
    def __getitem__(self, key):
        for (value,) in self._db.execute(
                "SELECT value FROM Dict WHERE key = ?",
                (_as_blob(key, "keys"),)):
            return value
        raise KeyError(key)

    @_reported
    def __delitem__(self, key):
        gone = self._db.execute("DELETE FROM Dict WHERE key = ?",
                                (_as_blob(key, "keys"),))
        if not gone.rowcount:
            raise KeyError(key)

    @_reported
    def __contains__(self, key):
        try:
            blob = _as_blob(key, "keys")
        except TypeError:
            return False
        hit = self._db.execute("SELECT 1 FROM Dict WHERE key = ? LIMIT 1",
                               (blob,))
        return hit.fetchone() is not None

    @_reported
    def keys(self):
        return [key for (key,) in self._db.execute("SELECT key FROM Dict")]

    def __iter__(self):
        return iter(self.keys())

    @_reported
    def __len__(self):
        (count,) = self._db.execute("SELECT COUNT(*) FROM Dict").fetchone()
        return count

    @_reported
    def clear(self):
        self._db.execute("DELETE FROM Dict")


def open(filename, /, flag="r", mode=0o666):
    """Open the SQLite-backed database at *filename*.

    flag: 'r' read only (the default), 'w' read and write, 'c' create when
    missing, 'n' always start empty.
    """
    if flag not in _ACCESS:
        raise ValueError("Flag must be one of 'r', 'w', 'c', or 'n', not %r"
                         % (flag,))
    return _SqliteDb(os.fsdecode(filename), flag, mode)
