"""Generic front end to the key/value database modules of the dbm family.

open() looks at an existing file with whichdb() and hands it to the module
that wrote it; a new database goes to the first module that imports here,
trying dbm.sqlite3, dbm.gnu, dbm.ndbm and dbm.dumb in that order.
"""

# open() asks _choose() for a backend module: the one whichdb() names for
# an existing file, else (creating) the first of _NEW_DB_ORDER that
# imports.  _import_or_none() loads a backend only when it is needed, so
# opening an existing dumb database never imports sqlite3; the import
# system's own module cache makes later loads cheap.  whichdb() looks at
# the files only: the magic number at the start of the named file first,
# then the companion files that the suffix-based formats (dumb's .dat and
# .dir, ndbm's .pag and .dir or .db) keep.

import builtins
import importlib
import os
import struct

__all__ = ["open", "whichdb", "error"]


# The documented tuple: a class of dbm's own first (the one open() raises),
# then OSError, which every backend's exception derives from here.
error = (type("error", (Exception,), {"__module__": __name__,
                                      "__doc__": "A dbm open() failure."}),
         OSError)

# Backends for a new database, best first.
_NEW_DB_ORDER = ("dbm.sqlite3", "dbm.gnu", "dbm.ndbm", "dbm.dumb")


def _import_or_none(dotted):
    try:
        return importlib.import_module(dotted)
    except ImportError:
        return None


def _choose(file, flag):
    """The backend module that should open *file* with *flag*."""
    if "n" not in flag:
        found = whichdb(file)
        if found == "":
            raise error[0]("db type could not be determined")
        if found is not None:
            module = _import_or_none(found)
            if module is None:
                raise error[0](f"db type is {found}, "
                               "but the module is not available")
            return module
        if "c" not in flag:
            raise error[0]("db file doesn't exist; "
                           "use 'c' or 'n' flag to create a new db")
    for dotted in _NEW_DB_ORDER:
        module = _import_or_none(dotted)
        if module is not None:
            return module
    raise ImportError(f"no dbm clone found; tried {list(_NEW_DB_ORDER)}")


def open(file, flag="r", mode=0o666):
    """Open (or with flag 'c'/'n' create) the database at *file*."""
    return _choose(file, flag).open(file, flag, mode)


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
