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

# Separators inside a path and between paths, then the fixed names.
sep = "\\"
altsep = "/"
pathsep = ";"
curdir = "."
pardir = ".."
extsep = "."
devnull = "nul"
defpath = ".;C:\\bin"
supports_unicode_filenames = True


class _Symbols:
    __slots__ = ("sep", "alt", "seps", "colon", "dot", "dotdot", "empty",
                 "query", "unc")

    def __init__(self, convert):
        self.sep = convert("\\")
        self.alt = convert("/")
        self.seps = convert("\\/")
        self.colon = convert(":")
        self.dot = convert(".")
        self.dotdot = convert("..")
        self.empty = convert("")
        self.query = convert("?")
        self.unc = convert("UNC")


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
    flat = p.replace(sy.alt, sy.sep)
    if flat.startswith(sy.sep + sy.sep):
        # A share ("\\server\share") or a device ("\\.\pipe"): the drive
        # is the two names after the doubled separator, and the separator
        # after them (when there is one) is the root. A share reached
        # through the device namespace ("\\?\UNC\server\share") holds two
        # more names in its drive, "?" and "UNC" in any case.
        names = flat[2:].split(sy.sep, 4)
        wanted = 2
        if (len(names) > 2 and names[0] == sy.query
                and names[1].upper() == sy.unc):
            wanted = 4
        if len(names) <= wanted:
            return p, sy.empty, sy.empty
        size = 2 + sum(map(len, names[:wanted])) + wanted - 1
        return p[:size], p[size:size + 1], p[size + 1:]
    size = 2 if flat[1:2] == sy.colon else 0
    if flat[size:size + 1] == sy.sep:
        return p[:size], p[size:size + 1], p[size + 1:]
    return p[:size], sy.empty, p[size:]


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
    drive, root, _ = _cut(s, sy)
    if not drive:
        return False
    # "C:" alone or "C:name" depends on that drive's current directory;
    # a share or device is always absolute.
    return bool(root) or drive[1:2] != sy.colon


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


def _extend(tail, piece, sy):
    """tail followed by piece, with one separator between them."""
    if tail and tail[-1:] not in sy.seps:
        return tail + sy.sep + piece
    return tail + piece


def join(path, *paths):
    """Join components: one with a root restarts from its drive's root, one
    with another drive restarts altogether."""
    parts = _all_paths("join", (path, *paths))
    sy = _symbols(parts[0])
    drive, root, tail = _cut(parts[0], sy)
    for piece in parts[1:]:
        p_drive, p_root, p_tail = _cut(piece, sy)
        if p_drive:
            if p_drive.lower() != drive.lower():
                drive, root, tail = p_drive, p_root, p_tail
                continue
            drive = p_drive          # drive letters compare without case
        if p_root:
            root, tail = p_root, p_tail
        else:
            tail = _extend(tail, p_tail, sy)
    if tail and not root and drive[-1:] not in sy.seps + sy.colon:
        # A share without its root: the tail still starts below the share.
        root = sy.sep
    return drive + root + tail


def split(p):
    """Split p into (head, tail), tail being the last component."""
    p = os.fspath(p)
    sy = _symbols(p)
    drive, root, rest = _cut(p, sy)
    last = max(rest.rfind(sy.sep), rest.rfind(sy.alt)) + 1
    return drive + root + rest[:last].rstrip(sy.seps), rest[last:]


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


def _shared_count(name_lists):
    """How many leading names every list has in common, ignoring case."""
    count = 0
    for column in zip(*name_lists):
        if len({name.lower() for name in column}) != 1:
            break
        count += 1
    return count


def commonpath(paths):
    """The longest common sub-path of the given paths (compared without
    regard to case and slash direction)."""
    paths = tuple(paths)
    if not paths:
        raise ValueError("commonpath() arg is an empty sequence")
    paths = _all_paths("commonpath", paths)
    sy = _symbols(paths[0])
    split_up = []
    for p in paths:
        drive, root, rest = _cut(p.replace(sy.alt, sy.sep), sy)
        names = [n for n in rest.split(sy.sep) if n and n != sy.dot]
        split_up.append((drive, root, names))
    drive, root, names = split_up[0]
    if any(other[1] != root for other in split_up):
        raise ValueError("Can't mix absolute and relative paths")
    if any(other[0].lower() != drive.lower() for other in split_up):
        raise ValueError("Paths don't have the same drive")
    keep = _shared_count([other[2] for other in split_up])
    return drive + root + sy.sep.join(names[:keep])


def relpath(path, start=None):
    """path written relative to start (the current directory by default);
    ValueError when they are on different drives."""
    path = os.fspath(path)
    sy = _symbols(path)
    if not path:
        raise ValueError("no path specified")
    path, start = _all_paths("relpath", (path, sy.dot if start is None else start))
    ends = []
    for p in (path, start):
        drive, _, rest = _cut(abspath(p), sy)
        ends.append((drive, [n for n in rest.split(sy.sep) if n]))
    (to_drive, to_names), (from_drive, from_names) = ends
    if to_drive.lower() != from_drive.lower():
        raise ValueError("path is on mount %r, start on mount %r"
                         % (to_drive, from_drive))
    keep = _shared_count((from_names, to_names))
    steps = [sy.dotdot] * (len(from_names) - keep) + to_names[keep:]
    return sy.sep.join(steps) if steps else sy.dot


# Device names Windows reserves in every directory, in any case and with
# or without an extension. They are filed by their first three letters,
# each with the endings that complete a device name from there; serial
# and parallel ports take a digit 1-9, superscript digits included.
_PORT_NUMBERS = tuple("123456789\u00b9\u00b2\u00b3")
_DEVICE_ENDINGS = {
    "AUX": ("",), "NUL": ("",), "PRN": ("",),
    "CON": ("", "IN$", "OUT$"),
    "COM": _PORT_NUMBERS, "LPT": _PORT_NUMBERS,
}

# Characters no file name may hold: the control characters and those the
# path syntax or the shell gives a meaning to. The two separators belong
# here too, but in a path they only ever stand between names.
_NOT_IN_NAMES = frozenset(map(chr, range(32))).union('<>:"|?*')


def _opens_device(name):
    """Whether name reaches a device: a device name in any case, then
    nothing but spaces up to the end or to a dot and an extension."""
    upper = name.upper()
    rest = upper[3:]
    for ending in _DEVICE_ENDINGS.get(upper[:3], ()):
        if rest.startswith(ending):
            after = rest[len(ending):].lstrip(" ")
            if not after or after[0] == ".":
                return True
    return False


def _reserved_name(name):
    if _opens_device(name) or not _NOT_IN_NAMES.isdisjoint(name):
        return True
    # Windows drops dots and spaces at the end of a name, so the file
    # would not get the name asked for; "." and ".." are steps, not names.
    return name[-1:] in (".", " ") and name not in (".", "..")


def isreserved(path):
    """True when some name in path (the drive and root aside) is one
    Windows keeps for itself or would not store as written: a device
    name, a name with a forbidden character, or one ending in a dot or a
    space."""
    p = os.fspath(path)
    sy = _symbols(p)
    _, _, tail = _cut(p, sy)
    names = tail.replace(sy.alt, sy.sep).split(sy.sep)
    return any(_reserved_name(os.fsdecode(name)) for name in names)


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
    drive, root, tail = _cut(abspath(path), sy)
    # Nothing may follow the mount point, which is a drive's root or a
    # share (whose drive begins with a separator) with or without one.
    is_share = drive[:1] in (sy.sep, sy.alt)
    return not tail and (is_share or bool(root))


def isdevdrive(path):
    """Development drives are a Windows volume feature: always False."""
    return False


def _home_directory():
    """The current user's home as the environment tells it, or None."""
    env = os.environ
    if "USERPROFILE" in env:
        return env["USERPROFILE"]
    if "HOMEPATH" in env:
        return join(env.get("HOMEDRIVE", ""), env["HOMEPATH"])
    return None


def expanduser(path):
    """Replace a leading ~ or ~user by the home directory named by
    USERPROFILE, or HOMEDRIVE and HOMEPATH; unchanged when neither is set."""
    path = os.fspath(path)
    sy = _symbols(path)
    if path[:1] not in ("~", b"~"):
        return path
    ends = [at for at in (path.find(sy.sep), path.find(sy.alt)) if at != -1]
    user_end = min(ends) if ends else len(path)
    home = _home_directory()
    if home is None:
        return path
    user = os.fsdecode(path[1:user_end])
    if user:
        # Another user's home is taken to be a sibling of ours, which only
        # works when ours carries our user name.
        me = os.environ.get("USERNAME")
        if user != me:
            if basename(home) != me:
                return path
            home = join(dirname(home), user)
    if isinstance(path, bytes):
        home = os.fsencode(home)
    return home + path[user_end:]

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
        if not is_bytes:
            return os.environ.get(name, written)
        # Names and values travel as the file system encoding's bytes.
        found = os.environ.get(os.fsdecode(name.encode("latin-1")))
        if found is None:
            return written
        return os.fsencode(found).decode("latin-1")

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
