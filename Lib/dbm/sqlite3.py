"""dbm.sqlite3: a dbm-style key/value store kept in one SQLite database file.

Keys and values are blobs in a single table; str keys and values are
stored as their UTF-8 bytes.  Every statement binds its keys and values as
parameters.
"""

# One connection per open database (_SqliteDb._conn, None once closed),
# in autocommit mode so every assignment is on disk when it returns.  The
# table is named Dict with the columns key and value, the layout other
# dbm.sqlite3 implementations read and write.  The statements are
# module-level constants; _run() executes one and turns any sqlite3.Error
# into this module's error.

import collections.abc
import os
import sqlite3 as _sqlite

__all__ = ["error", "open"]


class error(OSError):
    """An error reported by dbm.sqlite3 (an OSError, as dbm.error expects)."""


_MAKE_TABLE = ("CREATE TABLE IF NOT EXISTS Dict "
               "(key BLOB UNIQUE NOT NULL, value BLOB NOT NULL)")
_FETCH = "SELECT value FROM Dict WHERE key = ?"
_STORE = ("INSERT INTO Dict (key, value) VALUES (?, ?) "
          "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
_REMOVE = "DELETE FROM Dict WHERE key = ?"
_COUNT = "SELECT COUNT(*) FROM Dict"
_ALL_KEYS = "SELECT key FROM Dict"
_EMPTY = "DELETE FROM Dict"
_HAS = "SELECT 1 FROM Dict WHERE key = ?"

_URI_MODES = {"r": "ro", "w": "rw", "c": "rwc", "n": "rwc"}


def _as_blob(obj, what):
    if isinstance(obj, str):
        return obj.encode("utf-8")
    try:
        return bytes(memoryview(obj))
    except TypeError:
        raise TypeError("%s must be bytes or strings, not %s"
                        % (what, type(obj).__name__)) from None


def _uri(path, access):
    # Characters that end or escape the path part of a URI are quoted.
    quoted = path.replace("%", "%25").replace("?", "%3f").replace("#", "%23")
    return "file:%s?mode=%s" % (quoted, access)


class _SqliteDb(collections.abc.MutableMapping):

    def __init__(self, path, flag, mode):
        self._conn = None
        if flag in ("c", "n") and not os.path.exists(path):
            # Made here so that *mode* (less the umask) applies; an empty
            # file is a valid empty SQLite database.
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT, mode))
        try:
            conn = _sqlite.connect(_uri(path, _URI_MODES[flag]), uri=True,
                                   autocommit=True)
        except _sqlite.Error as exc:
            raise error(str(exc)) from exc
        self._conn = conn
        try:
            if flag != "r":
                conn.execute(_MAKE_TABLE)
            if flag == "n":
                conn.execute(_EMPTY)
        except _sqlite.Error as exc:
            conn.close()
            self._conn = None
            raise error(str(exc)) from exc

    def _run(self, statement, params=()):
        conn = self._conn
        if conn is None:
            raise error("DBM object has already been closed")
        try:
            return conn.execute(statement, params)
        except _sqlite.Error as exc:
            raise error(str(exc)) from exc

    def __getitem__(self, key):
        row = self._run(_FETCH, (_as_blob(key, "keys"),)).fetchone()
        if row is None:
            raise KeyError(key)
        return row[0]

    def __setitem__(self, key, value):
        self._run(_STORE, (_as_blob(key, "keys"), _as_blob(value, "values")))

    def __delitem__(self, key):
        if self._run(_REMOVE, (_as_blob(key, "keys"),)).rowcount == 0:
            raise KeyError(key)

    def __contains__(self, key):
        try:
            blob = _as_blob(key, "keys")
        except TypeError:
            return False
        return self._run(_HAS, (blob,)).fetchone() is not None

    def __len__(self):
        return self._run(_COUNT).fetchone()[0]

    def __iter__(self):
        return iter([row[0] for row in self._run(_ALL_KEYS)])

    def keys(self):
        return [row[0] for row in self._run(_ALL_KEYS)]

    def clear(self):
        self._run(_EMPTY)

    def reorganize(self):
        """Give the space of removed entries back to the file system."""
        self._run("VACUUM")

    def sync(self):
        """Nothing to do: every change is committed as it is made."""
        if self._conn is None:
            raise error("DBM object has already been closed")

    def close(self):
        conn = self._conn
        if conn is not None:
            self._conn = None
            conn.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        self.close()


def open(filename, /, flag="r", mode=0o666):
    """Open the SQLite-backed database at *filename*.

    flag: 'r' read only (the default), 'w' read and write, 'c' create when
    missing, 'n' always start empty.
    """
    if flag not in _URI_MODES:
        raise ValueError("Flag must be one of 'r', 'w', 'c', or 'n', not %r"
                         % (flag,))
    return _SqliteDb(os.fsdecode(filename), flag, mode)
