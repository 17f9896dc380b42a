"""Path name operations for Windows paths, usable on any system.

The functions take str, bytes or an os.PathLike object and answer in the
same type. Backslash is the separator and forward slash is accepted as one
too; a path may start with a drive ("C:"), a UNC share
("\\\\server\\share") or a device ("\\\\?\\C:", "\\\\.\\pipe").
"""

# Design
# ------
# Every string function starts from _cut(p): the drive, root and tail of
# the path (splitroot), with the separators kept as written. The symbols a
# function compares against come from one of two _Symbols records, chosen
# by the type of the argument, so str and bytes share one body of code.
#
# This module describes Windows paths while running anywhere. The
# functions that ask the system (exists, getsize, ...) are genericpath's
# and act on the host's files; abspath and realpath join a relative path
# to the host's working directory and normalise it with Windows rules; the
# volume look-ups Windows offers (mount points, development drives, final
# path names) are not available, so ismount answers from the text alone
# and isdevdrive is always False.

import os
import genericpath
from genericpath import *

__all__ = ["normcase", "isabs", "join", "splitdrive", "splitroot", "split",
           "splitext", "basename", "dirname", "commonprefix", "getsize",
           "getmtime", "getatime", "getctime", "islink", "exists", "lexists",
           "isdir", "isfile", "ismount", "expanduser", "expandvars",
           "normpath", "abspath", "curdir", "pardir", "sep", "pathsep",
           "defpath", "altsep", "extsep", "devnull", "realpath",
           "supports_unicode_filenames", "relpath", "samefile",
           "sameopenfile", "samestat", "commonpath", "isjunction",
           "isdevdrive", "isreserved", "ALLOW_MISSING"]

curdir = "."
pardir = ".."
extsep = "."
sep = "\\"
pathsep = ";"
altsep = "/"
defpath = ".;C:\\bin"
devnull = "nul"
supports_unicode_filenames = True


class _Symbols:
    __slots__ = ("sep", "alt", "seps", "colon", "dot", "dotdot", "empty",
                 "unc_prefix")

    def __init__(self, convert):
        self.sep = convert("\\")
        self.alt = convert("/")
        self.seps = convert("\\/")
        self.colon = convert(":")
        self.dot = convert(".")
        self.dotdot = convert("..")
        self.empty = convert("")
        self.unc_prefix = convert("\\\\?\\UNC\\")


_TEXT = _Symbols(str)
_BYTES = _Symbols(lambda s: s.encode("ascii"))
_MIXED = "Can't mix strings and bytes in path components"


def _symbols(p):
    return _BYTES if isinstance(p, bytes) else _TEXT


def _as_path(funcname, obj):
    if isinstance(obj, (str, bytes)):
        return obj
    try:
        return os.fspath(obj)
    except TypeError:
        raise TypeError("%s() argument must be str, bytes, or os.PathLike "
                        "object, not %r" % (funcname, type(obj).__name__)) from None


def _all_paths(funcname, items):
    """Every item as str or bytes; TypeError when the two are mixed."""
    paths = [_as_path(funcname, item) for item in items]
    if paths:
        is_bytes = isinstance(paths[0], bytes)
        for p in paths:
            if isinstance(p, bytes) is not is_bytes:
                raise TypeError(_MIXED)
    return paths


def _cut(p, sy):
    """(drive, root, tail) of p, whose type sy describes."""
    sep = sy.sep
    flat = p.replace(sy.alt, sep)
    if flat[:1] == sep:
        if flat[1:2] != sep:
            return sy.empty, p[:1], p[1:]
        # Two separators: a share (\\server\share), a device (\\.\name or
        # \\?\name) or a share reached through a device (\\?\UNC\server\share).
        # The drive spans two components after its prefix; it ends before
        # the separator that follows them, which is the root.
        first = 8 if flat[:8].upper() == sy.unc_prefix else 2
        middle = flat.find(sep, first)
        end = flat.find(sep, middle + 1) if middle != -1 else -1
        if end == -1:
            return p, sy.empty, sy.empty
        return p[:end], p[end:end + 1], p[end + 1:]
    if flat[1:2] == sy.colon:
        if flat[2:3] == sep:
            return p[:2], p[2:3], p[3:]
        return p[:2], sy.empty, p[2:]
    return sy.empty, sy.empty, p


# ---- pure string operations ------------------------------------------------

def normcase(s):
    """Lower-case s and turn forward slashes into backslashes."""
    s = os.fspath(s)
    sy = _symbols(s)
    return s.replace(sy.alt, sy.sep).lower()


def isabs(s):
    """True when s names a drive and its root, or a UNC share. A path that
    starts with a single separator is relative to the current drive."""
    s = os.fspath(s)
    sy = _symbols(s)
    head = s[:3].replace(sy.alt, sy.sep)
    return head.startswith(sy.sep + sy.sep) or head[1:3] == sy.colon + sy.sep


def splitroot(p):
    """Split p into (drive, root, tail): drive letter or UNC share, the
    separator after it (or empty) and the rest."""
    p = os.fspath(p)
    return _cut(p, _symbols(p))


def splitdrive(p):
    """Split p into (drive, rest)."""
    p = os.fspath(p)
    drive, root, tail = _cut(p, _symbols(p))
    return drive, root + tail


def join(path, *paths):
    """Join components: one with a root restarts from its drive's root, one
    with another drive restarts altogether."""
    parts = _all_paths("join", (path, *paths))
    sy = _symbols(parts[0])
    drive, root, tail = _cut(parts[0], sy)
    for piece in parts[1:]:
        p_drive, p_root, p_tail = _cut(piece, sy)
        if p_root:
            if p_drive or not drive:
                drive = p_drive
            root, tail = p_root, p_tail
            continue
        if p_drive and p_drive != drive:
            if p_drive.lower() != drive.lower():
                drive, root, tail = p_drive, p_root, p_tail
                continue
            drive = p_drive      # the same drive spelled in another case
        if tail and tail[-1:] not in sy.seps:
            tail += sy.sep
        tail += p_tail
    # A UNC drive needs a separator before a relative tail.
    if tail and not root and drive and drive[-1:] not in sy.seps + sy.colon:
        return drive + sy.sep + tail
    return drive + root + tail


def split(p):
    """Split p into (head, tail), tail being the last component."""
    p = os.fspath(p)
    sy = _symbols(p)
    drive, root, rest = _cut(p, sy)
    cut = len(rest)
    while cut and rest[cut - 1:cut] not in sy.seps:
        cut -= 1
    return drive + root + rest[:cut].rstrip(sy.seps), rest[cut:]


def splitext(p):
    """Split off the extension: from the last dot of the final component,
    unless the component holds nothing but dots before it."""
    p = os.fspath(p)
    sy = _symbols(p)
    start = max(p.rfind(sy.sep), p.rfind(sy.alt)) + 1
    at = p.rfind(sy.dot)
    if at > start and p[start:at].lstrip(sy.dot):
        return p[:at], p[at:]
    return p, p[:0]


def basename(p):
    """The final component of p."""
    return split(p)[1]


def dirname(p):
    """Everything before the final component of p."""
    return split(p)[0]


def normpath(path):
    """Collapse separators, "." components and "name\\.." pairs; every
    separator becomes a backslash."""
    path = os.fspath(path)
    sy = _symbols(path)
    sep = sy.sep
    path = path.replace(sy.alt, sep)
    drive, root, rest = _cut(path, sy)
    kept = []
    for name in rest.split(sep):
        if not name or name == sy.dot:
            continue
        if name == sy.dotdot:
            if kept and kept[-1] != sy.dotdot:
                kept.pop()
                continue
            if root:
                continue          # ".." at the root stays at the root
        kept.append(name)
    if not drive and not root and not kept:
        return sy.dot
    return drive + root + sep.join(kept)


def _names_of(rest, sy):
    return [n for n in rest.split(sy.sep) if n and n != sy.dot]


def commonpath(paths):
    """The longest common sub-path of the given paths (compared without
    regard to case and slash direction)."""
    paths = tuple(paths)
    if not paths:
        raise ValueError("commonpath() arg is an empty sequence")
    paths = _all_paths("commonpath", paths)
    sy = _symbols(paths[0])
    cuts = [_cut(p.replace(sy.alt, sy.sep).lower(), sy) for p in paths]
    if len({root for _, root, _ in cuts}) != 1:
        raise ValueError("Can't mix absolute and relative paths")
    if len({drive for drive, _, _ in cuts}) != 1:
        raise ValueError("Paths don't have the same drive")
    drive, root, rest = _cut(paths[0].replace(sy.alt, sy.sep), sy)
    first = _names_of(rest, sy)
    folded = [_names_of(tail, sy) for _, _, tail in cuts]
    shortest, longest = min(folded), max(folded)
    same = 0
    for a, b in zip(shortest, longest):
        if a != b:
            break
        same += 1
    return drive + root + sy.sep.join(first[:same])


def relpath(path, start=None):
    """path written relative to start (the current directory by default);
    ValueError when they are on different drives."""
    path = os.fspath(path)
    sy = _symbols(path)
    if not path:
        raise ValueError("no path specified")
    if start is None:
        start = sy.dot
    path, start = _all_paths("relpath", (path, start))
    start_drive, _, start_rest = _cut(abspath(normpath(start)), sy)
    path_drive, _, path_rest = _cut(abspath(normpath(path)), sy)
    if normcase(start_drive) != normcase(path_drive):
        raise ValueError("path is on mount %r, start on mount %r"
                         % (path_drive, start_drive))
    from_names = [n for n in start_rest.split(sy.sep) if n]
    to_names = [n for n in path_rest.split(sy.sep) if n]
    same = 0
    for a, b in zip(from_names, to_names):
        if normcase(a) != normcase(b):
            break
        same += 1
    steps = [sy.dotdot] * (len(from_names) - same) + to_names[same:]
    if not steps:
        return sy.dot
    return join(*steps)


# Names Windows keeps for devices, whatever extension follows them.
_DEVICE_NAMES = frozenset(
    ["CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"]
    + [stem + digit for stem in ("COM", "LPT")
       for digit in "123456789\u00b9\u00b2\u00b3"])
# Characters no file name may hold: controls, wildcards, separators, the
# colon (it introduces a stream) and the pipe.
_FORBIDDEN = frozenset('*?"<>/\\:|' + "".join(map(chr, range(32))))


def _reserved_name(name):
    if name[-1:] in (".", " "):
        # Windows strips a trailing dot or space; "." and ".." are fine.
        return name not in (".", "..")
    if not _FORBIDDEN.isdisjoint(name):
        return True
    return name.partition(".")[0].rstrip(" ").upper() in _DEVICE_NAMES


def isreserved(path):
    """True when a component of path is a name Windows reserves or
    would change: a device name, a forbidden character, a trailing dot
    or space."""
    path = os.fsdecode(splitroot(path)[2]).replace("/", "\\")
    return any(_reserved_name(name) for name in reversed(path.split("\\")))


# ---- operations that consult the host ------------------------------------

def abspath(path):
    """path made absolute against the current directory, normalised."""
    path = os.fspath(path)
    if not isabs(path):
        here = os.getcwdb() if isinstance(path, bytes) else os.getcwd()
        path = join(here, path)
    return normpath(path)


def realpath(path, *, strict=False):
    """The absolute form of path; symbolic links are not resolved here,
    as Windows' final-path look-up is not available."""
    return abspath(path)


def ismount(path):
    """True for the root of a drive or of a UNC share (read from the
    text; volume mount points cannot be detected here)."""
    path = os.fspath(path)
    sy = _symbols(path)
    drive, root, rest = _cut(abspath(path), sy)
    if drive[:1] in (sy.sep, sy.alt):
        return not rest
    return bool(root) and not rest


def isdevdrive(path):
    """Development drives are a Windows volume feature: always False."""
    return False


def expanduser(path):
    """Replace a leading ~ or ~user by the home directory named by
    USERPROFILE, or HOMEDRIVE and HOMEPATH; unchanged when neither is set."""
    path = os.fspath(path)
    sy = _symbols(path)
    tilde = b"~" if sy is _BYTES else "~"
    if not path.startswith(tilde):
        return path
    end = 1
    while end < len(path) and path[end:end + 1] not in sy.seps:
        end += 1
    env = os.environ
    if "USERPROFILE" in env:
        home = env["USERPROFILE"]
    elif "HOMEPATH" in env:
        home = join(env.get("HOMEDRIVE", ""), env["HOMEPATH"])
    else:
        return path
    if end != 1:
        # ~user: a sibling of the current user's home, when the current
        # user's home is named after them.
        wanted = path[1:end]
        if isinstance(wanted, bytes):
            wanted = os.fsdecode(wanted)
        current = env.get("USERNAME")
        if wanted != current:
            if current != basename(home):
                return path
            home = join(dirname(home), wanted)
    if isinstance(path, bytes):
        home = os.fsencode(home)
    return home + path[end:]


def _lookup(name, is_bytes):
    """The environment's value of name (in the caller's type), or None."""
    if is_bytes:
        table = getattr(os, "environb", None)
        if table is None:
            value = os.environ.get(os.fsdecode(name))
            return None if value is None else os.fsencode(value)
        return table.get(name)
    return os.environ.get(name)


_NAME_CHARS = frozenset("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                        "0123456789_-")


def expandvars(path):
    """Replace $name, ${name} and %name% by environment values. Unknown
    names and text in single quotes stay; $$ and %% stand for one $ or %."""
    path = os.fspath(path)
    is_bytes = isinstance(path, bytes)
    if is_bytes:
        if b"$" not in path and b"%" not in path:
            return path
        text = path.decode("latin-1")
    else:
        if "$" not in path and "%" not in path:
            return path
        text = path

    def value_of(name, written):
        key = name.encode("latin-1") if is_bytes else name
        found = _lookup(key, is_bytes)
        if found is None:
            return written
        return found.decode("latin-1") if is_bytes else found

    out = []
    at, size = 0, len(text)
    while at < size:
        ch = text[at]
        if ch == "'":
            close = text.find("'", at + 1)
            if close == -1:
                out.append(text[at:])
                break
            out.append(text[at:close + 1])
            at = close + 1
        elif ch == "%":
            if text[at + 1:at + 2] == "%":
                out.append("%")
                at += 2
                continue
            close = text.find("%", at + 1)
            if close == -1:
                out.append(text[at:])
                break
            name = text[at + 1:close]
            out.append(value_of(name, text[at:close + 1]))
            at = close + 1
        elif ch == "$":
            nxt = text[at + 1:at + 2]
            if nxt == "$":
                out.append("$")
                at += 2
            elif nxt == "{":
                close = text.find("}", at + 2)
                if close == -1:
                    out.append(text[at:])
                    break
                out.append(value_of(text[at + 2:close], text[at:close + 1]))
                at = close + 1
            else:
                end = at + 1
                while end < size and text[end] in _NAME_CHARS:
                    end += 1
                if end == at + 1:
                    out.append("$")
                else:
                    out.append(value_of(text[at + 1:end], text[at:end]))
                at = end
        else:
            stop = at + 1
            while stop < size and text[stop] not in "'%$":
                stop += 1
            out.append(text[at:stop])
            at = stop
    result = "".join(out)
    return result.encode("latin-1") if is_bytes else result


ALLOW_MISSING = genericpath.ALLOW_MISSING
