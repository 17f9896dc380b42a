"""Generic front end to the key/value database modules of the dbm family.

open() looks at an existing file with whichdb() and hands it to the module
that wrote it; a new database goes to the first module that imports here,
trying dbm.sqlite3, dbm.gnu, dbm.ndbm and dbm.dumb in that order.
"""

# Layout: _PREFERENCE names the backends, best first.  _backend(name)
# imports one on first use and remembers the module, or False when its
# import failed, in _tried; so opening an existing dumb database never
# imports sqlite3.  whichdb() looks at the files only: the magic number at
# the start of the named file first, then the companion files that the
# suffix-based formats (dumb's .dat/.dir, ndbm's .pag/.dir or .db) keep.

import builtins
import os
import struct

__all__ = ["open", "whichdb", "error"]


# The documented tuple: a class of dbm's own first (the one open() raises),
# then OSError, which every backend's exception derives from here.
error = (type("error", (Exception,), {"__module__": __name__,
                                      "__doc__": "A dbm open() failure."}),
         OSError)

_PREFERENCE = ("dbm.sqlite3", "dbm.gnu", "dbm.ndbm", "dbm.dumb")
_tried = {}


def _backend(name):
    mod = _tried.get(name)
    if mod is None:
        try:
            mod = __import__(name, fromlist=["open"])
        except ImportError:
            mod = False
        _tried[name] = mod
    return mod


def open(file, flag="r", mode=0o666):
    """Open (or with flag 'c'/'n' create) the database at *file*."""
    kind = None if "n" in flag else whichdb(file)
    if kind is None:
        if "c" not in flag and "n" not in flag:
            raise error[0]("db file doesn't exist; "
                           "use 'c' or 'n' flag to create a new db")
        for name in _PREFERENCE:
            chosen = _backend(name)
            if chosen:
                break
        else:
            raise ImportError("no dbm clone found; tried %s"
                              % list(_PREFERENCE))
    elif kind == "":
        raise error[0]("db type could not be determined")
    else:
        chosen = _backend(kind) if kind in _PREFERENCE else False
        if not chosen:
            raise error[0]("db type is {0}, but the module is not "
                           "available".format(kind))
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


def _word_in(data, at, values):
    """Whether the 32-bit word at *at* is one of *values*, in either order."""
    if len(data) < at + 4:
        return False
    return any(struct.unpack_from(order, data, at)[0] in values
               for order in ("<I", ">I"))


def whichdb(filename):
    """Guess which dbm module wrote *filename*.

    None: nothing readable there; '': a file of unknown format; otherwise
    the module's dotted name, such as 'dbm.dumb'.
    """
    filename = os.fsdecode(filename)
    head = _head(filename, 16)
    if head is not None:
        if head.startswith(b"SQLite format 3\0"):
            return "dbm.sqlite3"
        if _word_in(head, 0, _GNU_MAGICS):
            return "dbm.gnu"

    # dumb keeps NAME.dat and NAME.dir; its index is empty or starts with
    # the quote of its first entry.
    if _head(filename + ".dat", 0) is not None:
        index_head = _head(filename + ".dir", 1)
        if index_head is not None and index_head in (b"", b"'", b'"'):
            return "dbm.dumb"

    # ndbm keeps NAME.pag and NAME.dir, or (Berkeley DB's emulation) NAME.db.
    if _head(filename + ".pag", 0) is not None and \
            _head(filename + ".dir", 0) is not None:
        return "dbm.ndbm"
    if _word_in(_head(filename + ".db", 16) or b"", 12, _BERKELEY_MAGICS):
        return "dbm.ndbm"

    return None if head is None else ""
