"""Path queries that do not depend on the path syntax of the system.

`posixpath` re-exports every function here, so `os.path.exists` and
`genericpath.exists` are the same object.
"""

# Design
# ------
# The queries go through `os` (os.stat, os.lstat, ...), looked up when they
# run.  `os` is imported at the very end of this module: loading `os` loads
# posixpath, which takes every name from here, so they must all exist by
# then; this way importing genericpath first also brings in `os` and
# `os.path` complete.  Each file-type predicate is one stat call: a path that
# cannot be examined (missing, unreadable, holding a NUL, ...) simply answers
# False.  The mode tests compare the file-type bits inline instead of
# importing `stat`, which keeps `import os` cheap.
#
# `ALLOW_MISSING` is the one instance of `_MissingOk`, the third value that
# `realpath(strict=...)` accepts.  It pickles and copies as itself, through
# `__reduce__` naming the module-level attribute.

__all__ = ["ALLOW_MISSING", "commonprefix", "exists", "getatime", "getctime",
           "getmtime", "getsize", "isdevdrive", "isdir", "isfile",
           "isjunction", "islink", "lexists", "samefile", "sameopenfile",
           "samestat"]


# File-type bits of st_mode.
_TYPE_MASK = 0o170000
_DIR_BITS = 0o040000
_REG_BITS = 0o100000
_LNK_BITS = 0o120000


def exists(path):
    """True when path names an existing file (links followed); an open descriptor counts."""
    try:
        os.stat(path)
    except (OSError, ValueError):
        return False
    return True


def lexists(path):
    """True when path exists, counting a dangling symbolic link as existing."""
    try:
        os.lstat(path)
    except (OSError, ValueError):
        return False
    return True


def isfile(path):
    """True when path is a regular file (links followed)."""
    try:
        mode = os.stat(path).st_mode
    except (OSError, ValueError):
        return False
    return mode & _TYPE_MASK == _REG_BITS


def isdir(path):
    """True when path is a directory (links followed)."""
    try:
        mode = os.stat(path).st_mode
    except (OSError, ValueError):
        return False
    return mode & _TYPE_MASK == _DIR_BITS


def islink(path):
    """True when path is a symbolic link, whether or not its target exists."""
    try:
        mode = os.lstat(path).st_mode
    except (OSError, ValueError):
        return False
    return mode & _TYPE_MASK == _LNK_BITS


def isjunction(path):
    """Junctions exist only on Windows: always False once path is checked."""
    os.fspath(path)
    return False


def isdevdrive(path):
    """Dev Drives exist only on Windows: always False once path is checked."""
    os.fspath(path)
    return False


def getsize(filename):
    """Size of the file in bytes; OSError when it cannot be examined."""
    return os.stat(filename).st_size


def getmtime(filename):
    """Time of last modification, in seconds since the epoch."""
    return os.stat(filename).st_mtime


def getatime(filename):
    """Time of last access, in seconds since the epoch."""
    return os.stat(filename).st_atime


def getctime(filename):
    """Time of the last metadata change, in seconds since the epoch."""
    return os.stat(filename).st_ctime


def samestat(s1, s2):
    """True when two stat results describe the same file."""
    return s1.st_ino == s2.st_ino and s1.st_dev == s2.st_dev


def samefile(f1, f2):
    """True when both paths lead to the same file or directory."""
    return samestat(os.stat(f1), os.stat(f2))


def sameopenfile(fp1, fp2):
    """True when both file descriptors are open on the same file."""
    return samestat(os.fstat(fp1), os.fstat(fp2))


def commonprefix(m):
    """The longest leading run of items (characters) shared by every element of m."""
    if not m:
        return ""
    if not isinstance(m[0], (list, tuple)):
        m = [os.fspath(item) for item in m]
    shortest = m[0]
    size = len(shortest)
    for other in m:
        if len(other) < size:
            size = len(other)
        # Shrink `size` until both agree on their first `size` items.
        same = 0
        while same < size and other[same] == shortest[same]:
            same += 1
        size = same
        if not size:
            break
    return shortest[:size]


class _MissingOk:
    """The type of os.path.ALLOW_MISSING."""

    __slots__ = ()

    def __repr__(self):
        return "os.path.ALLOW_MISSING"

    def __reduce__(self):
        # Pickle and copy by the module attribute that holds the one instance.
        return "ALLOW_MISSING"


ALLOW_MISSING = _MissingOk()


import os  # last: see the note at the top
