"""Generic front end to the key/value database modules of the dbm family.

open() looks at an existing file with whichdb() and hands it to the module
that wrote it; a new database goes to the first module that imports here
(dbm.sqlite3, then dbm.gnu, dbm.ndbm, dbm.dumb).
"""

# Layout: the backends are named in _BACKENDS, in order of preference, and
# imported lazily the first time open() needs one; _loaded maps a backend's
# dotted name to its module and is filled once.  whichdb() inspects the
# files on disk only (magic numbers and file-name suffixes), never imports.

import builtins
import os
import struct

__all__ = ["open", "whichdb", "error"]


# The documented tuple: a class of dbm's own first (the one open() raises),
# then OSError, which every backend's exception derives from here.
error = (type("error", (Exception,), {"__module__": __name__,
                                      "__doc__": "A dbm open() failure."}),
         OSError)

_BACKENDS = ("dbm.sqlite3", "dbm.gnu", "dbm.ndbm", "dbm.dumb")
_loaded = None


def _available():
    global _loaded
    if _loaded is None:
        found = {}
        for dotted in _BACKENDS:
            try:
                mod = __import__(dotted, fromlist=["open"])
            except ImportError:
                continue
            found[dotted] = mod
        _loaded = found
    return _loaded


def open(file, flag="r", mode=0o666):
    """Open (or with flag 'c'/'n' create) the database at *file*."""
    backends = _available()
    if not backends:
        raise ImportError("no dbm clone found; tried %s" % list(_BACKENDS))
    kind = None if "n" in flag else whichdb(file)
    if kind is None:
        if "c" in flag or "n" in flag:
            chosen = next(iter(backends.values()))
        else:
            raise error[0]("db file doesn't exist; "
                           "use 'c' or 'n' flag to create a new db")
    elif kind == "":
        raise error[0]("db type could not be determined")
    elif kind not in backends:
        raise error[0]("db type is {0}, but the module is not "
                       "available".format(kind))
    else:
        chosen = backends[kind]
    return chosen.open(file, flag, mode)


def _head(path, size):
    """The first *size* bytes of *path*, or None when it cannot be read."""
    try:
        with builtins.open(path, "rb") as fh:
            return fh.read(size)
    except OSError:
        return None


_GNU_MAGICS = (0x13579ACE, 0x13579ACD, 0x13579ACF)
_BERKELEY_MAGICS = (0x00061561, 0x00053162)


def whichdb(filename):
    """Guess which dbm module wrote *filename*.

    None: nothing readable there; '': a file of unknown format; otherwise
    the module's dotted name, such as 'dbm.dumb'.
    """
    filename = os.fsdecode(filename)

    # ndbm keeps two files, NAME.pag and NAME.dir (or one NAME.db).
    if _head(filename + ".pag", 0) is not None and \
            _head(filename + ".dir", 0) is not None:
        return "dbm.ndbm"
    db_head = _head(filename + ".db", 16)
    if db_head is not None and len(db_head) == 16:
        for order in "<>":
            if struct.unpack(order + "I", db_head[12:16])[0] in _BERKELEY_MAGICS:
                return "dbm.ndbm"

    # dumb keeps NAME.dat and NAME.dir; the index is empty or starts with
    # the quote of its first entry.
    if _head(filename + ".dat", 0) is not None:
        index_head = _head(filename + ".dir", 1)
        if index_head is not None and index_head in (b"", b"'", b'"'):
            return "dbm.dumb"

    head = _head(filename, 16)
    if head is None:
        return None
    if head.startswith(b"SQLite format 3\0"):
        return "dbm.sqlite3"
    if len(head) < 4:
        return ""
    for order in "<>":
        if struct.unpack(order + "I", head[:4])[0] in _GNU_MAGICS:
            return "dbm.gnu"
    return ""
