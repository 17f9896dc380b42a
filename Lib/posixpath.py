"""Path name operations for POSIX systems; `os.path` is this module.

Every function takes str, bytes or an os.PathLike object and answers in the
same type; str and bytes are never combined in one call.
"""

# Design
# ------
# Pure string work comes first (join, split, splitext, normpath, ...), then
# the functions that ask the system (abspath, realpath, ismount, the
# expansions).  The shared stat-based queries are taken from `genericpath`.
#
# The string functions need only `posix.fspath`.  The functions that ask
# the system go through `os` (its stat calls, getcwd, environment
# mappings).  `genericpath` and `os` are imported at the very end: `os`
# imports this module while it loads and takes names from it, so they must
# all be defined by then, whichever of the three modules a program imports
# first.  A program that imports posixpath before anything else (pathlib,
# fnmatch and friends do) thus gets `os` and `os.path` complete as well.
#
# Type handling: `_path_of` turns one argument into str or bytes with the
# error message of the calling function, and `_syntax` gives the separator,
# "." and ".." of the same type.  Functions that take several paths check
# that they agree through `_same_kind`.
#
# `realpath` resolves a path one component at a time on top of an
# already-real prefix; a symbolic link is expanded by resolving its target
# in a nested call (`_Resolver.follow`), with a cache of finished links and
# the set of links being expanded, which is how a loop is noticed.

import posix

__all__ = ["normcase", "isabs", "join", "splitdrive", "splitroot", "split",
           "splitext", "basename", "dirname", "commonprefix", "getsize",
           "getmtime", "getatime", "getctime", "islink", "exists", "lexists",
           "isdir", "isfile", "ismount", "expanduser", "expandvars",
           "normpath", "abspath", "samefile", "sameopenfile", "samestat",
           "curdir", "pardir", "sep", "pathsep", "defpath", "altsep",
           "extsep", "devnull", "realpath", "supports_unicode_filenames",
           "relpath", "commonpath", "isjunction", "isdevdrive",
           "ALLOW_MISSING"]

curdir = "."
pardir = ".."
extsep = "."
sep = "/"
pathsep = ":"
defpath = "/bin:/usr/bin"
altsep = None
devnull = "/dev/null"
supports_unicode_filenames = False

_fspath = posix.fspath
_TEXT = ("/", ".", "..")
_BYTES = (b"/", b".", b"..")
_MIXED = "Can't mix strings and bytes in path components"


def _syntax(p):
    """(separator, current dir, parent dir) in the type of p."""
    return _TEXT if isinstance(p, str) else _BYTES


def _path_of(funcname, obj):
    if isinstance(obj, (str, bytes)):
        return obj
    try:
        return _fspath(obj)
    except TypeError:
        raise TypeError("%s() argument must be str, bytes, or os.PathLike "
                        "object, not %r" % (funcname, type(obj).__name__)) from None


def _same_kind(funcname, items):
    """Convert every item; TypeError when str and bytes are mixed."""
    paths = [_path_of(funcname, item) for item in items]
    if paths:
        text = isinstance(paths[0], str)
        for p in paths:
            if isinstance(p, str) is not text:
                raise TypeError(_MIXED)
    return paths


# ---- pure string operations --------------------------------------------

def normcase(s):
    """Case and separators are significant on POSIX: s comes back unchanged."""
    return _fspath(s)


def isabs(s):
    """True when s starts at the root."""
    s = _fspath(s)
    return s.startswith(_syntax(s)[0])


def join(a, *p):
    """Join path components with "/"; a component starting with "/" restarts the path."""
    path = _path_of("join", a)
    text = isinstance(path, str)
    slash = "/" if text else b"/"
    for piece in p:
        piece = _path_of("join", piece)
        if isinstance(piece, str) is not text:
            raise TypeError(_MIXED)
        if piece.startswith(slash):
            path = piece
        elif not path or path.endswith(slash):
            path += piece
        else:
            path += slash + piece
    return path


def split(p):
    """Split p into (head, tail): tail is what follows the last "/"."""
    p = _fspath(p)
    slash = _syntax(p)[0]
    cut = p.rfind(slash) + 1
    head = p[:cut]
    # Drop the separators that end head, unless head is nothing but them.
    trimmed = head.rstrip(slash)
    return (trimmed or head), p[cut:]


def basename(p):
    """The final component of p (empty when p ends with "/")."""
    p = _fspath(p)
    return p[p.rfind(_syntax(p)[0]) + 1:]


def dirname(p):
    """Everything before the final component of p."""
    p = _fspath(p)
    slash = _syntax(p)[0]
    head = p[:p.rfind(slash) + 1]
    return head.rstrip(slash) or head


def splitext(p):
    """Split off the extension: the last "." of the final component and
    what follows, unless that component has only dots before it."""
    p = _fspath(p)
    slash, dot, _ = _syntax(p)
    start = p.rfind(slash) + 1
    at = p.rfind(dot)
    if at > start and p[start:at].lstrip(dot):
        return p[:at], p[at:]
    return p, p[:0]


def splitdrive(p):
    """POSIX has no drives: ("", p)."""
    p = _fspath(p)
    return p[:0], p


def splitroot(p):
    """Split p into (drive, root, tail); root is "", "/" or exactly "//"."""
    p = _fspath(p)
    slash = _syntax(p)[0]
    empty = p[:0]
    if p[:1] != slash:
        return empty, empty, p
    # Two leading slashes are kept as they are (POSIX leaves their meaning
    # to the system); one, or three and more, mean the plain root.
    if p[1:2] == slash and p[2:3] != slash:
        return empty, p[:2], p[2:]
    return empty, slash, p[1:]


def normpath(path):
    """Collapse repeated separators, "." parts and "x/.." pairs; "" becomes "."."""
    path = _fspath(path)
    slash, dot, dotdot = _syntax(path)
    if not path:
        return dot
    _, root, rest = splitroot(path)
    kept = []
    for name in rest.split(slash):
        if not name or name == dot:
            continue
        if name == dotdot:
            if kept and kept[-1] != dotdot:
                kept.pop()
                continue
            if root:  # nothing lies above the root
                continue
        kept.append(name)
    return (root + slash.join(kept)) or dot


def _parts(path, slash, dot):
    return [name for name in path.split(slash) if name and name != dot]


def relpath(path, start=None):
    """A relative path that leads from start (the current directory by default) to path."""
    if start is None:
        path = _path_of("relpath", path)
        start = _syntax(path)[1]
    else:
        path, start = _same_kind("relpath", (path, start))
    if not path:
        raise ValueError("no path specified")
    slash, dot, dotdot = _syntax(path)
    target = _parts(abspath(path), slash, dot)
    origin = _parts(abspath(start), slash, dot)
    shared = 0
    limit = min(len(target), len(origin))
    while shared < limit and target[shared] == origin[shared]:
        shared += 1
    steps = [dotdot] * (len(origin) - shared) + target[shared:]
    return slash.join(steps) if steps else dot


def commonpath(paths):
    """The longest sub-path that every path of the sequence starts with."""
    paths = _same_kind("commonpath", tuple(paths))
    if not paths:
        raise ValueError("commonpath() arg is an empty iterable")
    slash, dot, _ = _syntax(paths[0])
    absolute = paths[0].startswith(slash)
    for p in paths:
        if p.startswith(slash) is not absolute:
            raise ValueError("Can't mix absolute and relative paths")
    shared = _parts(paths[0], slash, dot)
    for p in paths[1:]:
        names = _parts(p, slash, dot)
        size = min(len(shared), len(names))
        same = 0
        while same < size and shared[same] == names[same]:
            same += 1
        del shared[same:]
    return (slash if absolute else paths[0][:0]) + slash.join(shared)


# ---- operations that ask the system ------------------------------------

def abspath(path):
    """path made absolute (against the current directory) and normalised."""
    path = _fspath(path)
    if not isabs(path):
        here = os.getcwd() if isinstance(path, str) else os.getcwdb()
        path = join(here, path)
    return normpath(path)


def ismount(path):
    """True when path is a mount point: its parent lies on another device,
    or is the same directory (the root)."""
    try:
        own = os.lstat(path)
    except (OSError, ValueError):
        return False
    if own.st_mode & 0o170000 == 0o120000:  # a symbolic link is no mount point
        return False
    path = _fspath(path)
    try:
        parent = os.lstat(join(path, _syntax(path)[2]))
    except (OSError, ValueError):
        return False
    return own.st_dev != parent.st_dev or own.st_ino == parent.st_ino


def expanduser(path):
    """Replace a leading "~" or "~user" by that user's home directory.

    "~" alone uses $HOME when it is set, else the password database; an
    unknown user leaves path unchanged."""
    path = _fspath(path)
    text = isinstance(path, str)
    if path[:1] != ("~" if text else b"~"):
        return path
    slash = "/" if text else b"/"
    first, cut, rest = path.partition(slash)
    user = first[1:]
    home = os.environ.get("HOME") if not user else None
    if home is None:
        home = _home_from_passwd(user if text else user.decode(*_fs_codec()))
        if home is None:
            return path
    if not text:
        home = home.encode(*_fs_codec())
    # A home of "/" would give "//rest": drop its trailing separators, and
    # fall back to the root when nothing at all is left.
    return home.rstrip(slash) + cut + rest or slash


def _home_from_passwd(user):
    """The home directory of user (this process's user when empty) from the
    password database, or None when it has no entry or there is none."""
    try:
        import pwd
        entry = pwd.getpwnam(user) if user else pwd.getpwuid(os.getuid())
    except (ImportError, KeyError):
        return None
    return entry.pw_dir


def _fs_codec():
    import sys
    return sys.getfilesystemencoding(), sys.getfilesystemencodeerrors()


_NAME_CHARS = frozenset("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")


def expandvars(path):
    """Replace $name and ${name} by environment variables; references to
    unset variables and malformed ones are left as they are."""
    path = _fspath(path)
    if isinstance(path, str):
        if "$" not in path:
            return path
        return _substitute(path, os.environ.get)
    if b"$" not in path:
        return path
    # Bytes are scanned as Latin-1 text so one scanner serves both types;
    # names and values go back to bytes for the lookup.
    lookup = os.environb.get

    def get(name):
        value = lookup(name.encode("latin-1"))
        return None if value is None else value.decode("latin-1")
    return _substitute(path.decode("latin-1"), get).encode("latin-1")


def _substitute(text, get):
    out = []
    done = 0          # text[:done] is already in out
    size = len(text)
    at = text.find("$")
    while at >= 0:
        if text.startswith("{", at + 1):
            close = text.find("}", at + 2)
            if close < 0:
                at = text.find("$", at + 1)
                continue
            name = text[at + 2:close]
            end = close + 1
        else:
            end = at + 1
            while end < size and text[end] in _NAME_CHARS:
                end += 1
            name = text[at + 1:end]
        value = get(name) if name else None
        if value is not None:
            out.append(text[done:at])
            out.append(value)
            done = end
        at = text.find("$", max(end, at + 1))
    if not out:
        return text
    out.append(text[done:])
    return "".join(out)


class _Resolver:
    """One realpath() call: the strictness, and the links met so far."""

    __slots__ = ("strict", "missing_ok", "finished", "active", "slash", "dot", "dotdot")

    def __init__(self, strict, syntax):
        self.strict = bool(strict)
        self.missing_ok = strict is ALLOW_MISSING
        self.finished = {}   # link path -> the real path it leads to
        self.active = set()  # links whose targets are being resolved now
        self.slash, self.dot, self.dotdot = syntax

    def walk(self, base, rest):
        """Apply the relative path rest on top of the real path base."""
        slash = self.slash
        for name in rest.split(slash):
            if not name or name == self.dot:
                continue
            if name == self.dotdot:
                # base is already real, so its parent is found lexically.
                parent = base[:base.rfind(slash)]
                base = parent or slash
                continue
            here = base + name if base.endswith(slash) else base + slash + name
            base = self.follow(here, base)
        return base

    def follow(self, here, parent):
        """The real path of here, whose directory is the real path parent."""
        known = self.finished.get(here)
        if known is not None:
            return known
        if here in self.active:
            if self.strict:
                import errno
                raise OSError(errno.ELOOP, os.strerror(errno.ELOOP), here)
            return here  # a loop: keep the link itself, unresolved
        try:
            mode = os.lstat(here).st_mode
        except OSError as e:
            if self.strict and not (self.missing_ok and isinstance(e, FileNotFoundError)):
                raise
            return here
        if mode & 0o170000 != 0o120000:
            return here
        target = os.readlink(here)
        self.active.add(here)
        try:
            start = self.slash if target.startswith(self.slash) else parent
            real = self.walk(start, target)
        finally:
            self.active.discard(here)
        self.finished[here] = real
        return real


def realpath(filename, *, strict=False):
    """The canonical path of filename, with every symbolic link resolved.

    With strict false, missing parts are kept as they are; with strict true
    any error (a missing file, a link loop) raises OSError; with
    ALLOW_MISSING only a missing file is tolerated."""
    path = _fspath(filename)
    syntax = _syntax(path)
    if not path.startswith(syntax[0]):
        here = os.getcwd() if syntax is _TEXT else os.getcwdb()
        path = join(here, path)
    return _Resolver(strict, syntax).walk(syntax[0], path)


# Last, for the reason given at the top: genericpath, like this module,
# imports os at its end.
from genericpath import *
import os
