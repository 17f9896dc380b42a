"""Path name operations of POSIX systems; os.path names this module."""

# Constants that os re-exports.
curdir = "."
pardir = ".."
extsep = "."
sep = "/"
pathsep = ":"
defpath = "/bin:/usr/bin"
altsep = None
devnull = "/dev/null"

import os
import stat
import genericpath
from genericpath import *

__all__ = ["normcase", "isabs", "join", "splitdrive", "splitroot", "split",
           "splitext", "basename", "dirname", "commonprefix", "getsize",
           "getmtime", "getatime", "getctime", "islink", "exists", "lexists",
           "isdir", "isfile", "ismount", "expanduser", "expandvars",
           "normpath", "abspath", "samefile", "sameopenfile", "samestat",
           "curdir", "pardir", "sep", "pathsep", "defpath", "altsep",
           "extsep", "devnull", "realpath", "supports_unicode_filenames",
           "relpath", "commonpath", "isjunction", "isdevdrive",
           "ALLOW_MISSING"]


def _get_sep(path):
    return b"/" if isinstance(path, bytes) else "/"


def normcase(s):
    """Normalise the case of a path name: nothing to do on POSIX."""
    return os.fspath(s)


def isabs(s):
    """Whether a path is absolute (starts with a slash)."""
    s = os.fspath(s)
    sep = _get_sep(s)
    return s.startswith(sep)


def join(a, *p):
    """Join path components, inserting "/" as needed. A component that is
    absolute drops everything before it; an empty last component makes the
    result end with a separator."""
    a = os.fspath(a)
    sep = _get_sep(a)
    path = a
    try:
        for b in p:
            b = os.fspath(b)
            if b.startswith(sep) or not path:
                path = b
            elif path.endswith(sep):
                path += b
            else:
                path += sep + b
    except (TypeError, AttributeError, BytesWarning):
        genericpath._check_arg_types("join", a, *p)
        raise
    return path


def split(p):
    """Split a path into (head, tail): tail is everything after the last
    slash, head everything before it, without trailing slashes unless head
    is the root."""
    p = os.fspath(p)
    sep = _get_sep(p)
    i = p.rfind(sep) + 1
    head, tail = p[:i], p[i:]
    if head and head != sep * len(head):
        head = head.rstrip(sep)
    return head, tail


def splitext(p):
    """Split the extension from a path: (root, ext), ext empty or starting
    with a dot; leading dots of the last component are not an extension."""
    p = os.fspath(p)
    if isinstance(p, bytes):
        return genericpath._splitext(p, b"/", None, b".")
    return genericpath._splitext(p, "/", None, ".")


splitext.__doc__ = genericpath._splitext.__doc__


def splitdrive(p):
    """Split a path into drive and path: the drive is always empty here."""
    p = os.fspath(p)
    return p[:0], p


def splitroot(p):
    """Split a path into (drive, root, tail): root is "" for a relative path,
    "/" for an absolute one and "//" for exactly two leading slashes."""
    p = os.fspath(p)
    if isinstance(p, bytes):
        sep = b"/"
        empty = b""
    else:
        sep = "/"
        empty = ""
    if p[:1] != sep:
        return empty, empty, p
    elif p[1:2] != sep or p[2:3] == sep:
        # One slash, or three or more: one root slash.
        return empty, sep, p[1:]
    else:
        # Exactly two leading slashes keep their own meaning.
        return empty, p[:2], p[2:]


def basename(p):
    """The final component of a path."""
    p = os.fspath(p)
    sep = _get_sep(p)
    i = p.rfind(sep) + 1
    return p[i:]


def dirname(p):
    """The directory component of a path."""
    p = os.fspath(p)
    sep = _get_sep(p)
    i = p.rfind(sep) + 1
    head = p[:i]
    if head and head != sep * len(head):
        head = head.rstrip(sep)
    return head


def ismount(path):
    """Whether a path is a mount point: a directory on another device than
    its parent, or the same directory as its parent."""
    try:
        s1 = os.lstat(path)
    except (OSError, ValueError):
        return False
    else:
        if stat.S_ISLNK(s1.st_mode):
            return False
    path = os.fspath(path)
    if isinstance(path, bytes):
        parent = join(path, b"..")
    else:
        parent = join(path, "..")
    try:
        s2 = os.lstat(parent)
    except OSError:
        parent = realpath(parent)
        try:
            s2 = os.lstat(parent)
        except OSError:
            return False
    if s1.st_dev != s2.st_dev:
        return True
    if s1.st_ino == s2.st_ino:
        return True
    return False


def expanduser(path):
    """Replace a leading ~ or ~user by that user's home directory; the path
    is returned unchanged when it cannot be expanded."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        tilde = b"~"
    else:
        tilde = "~"
    if not path.startswith(tilde):
        return path
    sep = _get_sep(path)
    i = path.find(sep, 1)
    if i < 0:
        i = len(path)
    if i == 1:
        if "HOME" not in os.environ:
            try:
                import pwd
            except ImportError:
                return path
            try:
                userhome = pwd.getpwuid(os.getuid()).pw_dir
            except KeyError:
                return path
        else:
            userhome = os.environ["HOME"]
    else:
        try:
            import pwd
        except ImportError:
            return path
        name = path[1:i]
        if isinstance(name, bytes):
            name = os.fsdecode(name)
        try:
            pwent = pwd.getpwnam(name)
        except KeyError:
            return path
        userhome = pwent.pw_dir
    if isinstance(path, bytes):
        userhome = os.fsencode(userhome)
    userhome = userhome.rstrip(sep)
    return (userhome + path[i:]) or sep


def _varname_end(path, i, isbytes):
    # The end of a variable name made of ASCII letters, digits and "_".
    n = len(path)
    while i < n:
        c = path[i:i + 1]
        if isbytes:
            c = c.decode("latin-1")
        if not (c.isascii() and (c.isalnum() or c == "_")):
            break
        i += 1
    return i


def expandvars(path):
    """Replace $name and ${name} by the environment variable's value;
    unknown variables are left unchanged."""
    path = os.fspath(path)
    isbytes = isinstance(path, bytes)
    if isbytes:
        if b"$" not in path:
            return path
        dollar, lbrace, rbrace = b"$", b"{", b"}"
        environ = getattr(os, "environb", os.environ)
    else:
        if "$" not in path:
            return path
        dollar, lbrace, rbrace = "$", "{", "}"
        environ = os.environ
    out = []
    i = 0
    n = len(path)
    while i < n:
        j = path.find(dollar, i)
        if j < 0:
            out.append(path[i:])
            break
        out.append(path[i:j])
        if path[j + 1:j + 2] == lbrace:
            end = path.find(rbrace, j + 2)
            if end < 0:
                out.append(path[j:])
                break
            name = path[j + 2:end]
            after = end + 1
        else:
            end = _varname_end(path, j + 1, isbytes)
            name = path[j + 1:end]
            after = end
        if not name:
            out.append(dollar)
            i = j + 1
            continue
        try:
            if environ is os.environ and isbytes:
                value = os.fsencode(os.environ[os.fsdecode(name)])
            else:
                value = environ[name]
        except KeyError:
            out.append(path[j:after])
        else:
            out.append(value)
        i = after
    return path[:0].join(out)


def normpath(path):
    """Normalise a path: collapse redundant separators and "." components,
    resolve ".." against the component before it (which may change the
    meaning of a path through a symbolic link)."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        sep = b"/"
        dot = b"."
        dotdot = b".."
        empty = b""
    else:
        sep = "/"
        dot = "."
        dotdot = ".."
        empty = ""
    if path == empty:
        return dot
    _, initial_slashes, path = splitroot(path)
    comps = path.split(sep)
    new_comps = []
    for comp in comps:
        if comp in (empty, dot):
            continue
        if (comp != dotdot or (not initial_slashes and not new_comps) or
                (new_comps and new_comps[-1] == dotdot)):
            new_comps.append(comp)
        elif new_comps:
            new_comps.pop()
    comps = new_comps
    path = initial_slashes + sep.join(comps)
    return path or dot


def abspath(path):
    """The absolute version of a path, normalised."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        if not path.startswith(b"/"):
            path = join(os.getcwdb(), path)
    else:
        if not path.startswith("/"):
            path = join(os.getcwd(), path)
    return normpath(path)


def realpath(filename, *, strict=False):
    """The canonical path of a file: symbolic links resolved, "." and ".."
    removed. With strict true, a missing component or a loop raises OSError;
    with ALLOW_MISSING, only missing components are allowed."""
    filename = os.fspath(filename)
    if isinstance(filename, bytes):
        sep = b"/"
        curdir = b"."
        pardir = b".."
        getcwd = os.getcwdb
    else:
        sep = "/"
        curdir = "."
        pardir = ".."
        getcwd = os.getcwd
    if strict is ALLOW_MISSING:
        ignored_error = FileNotFoundError
        strict = True
    elif strict:
        ignored_error = ()
    else:
        ignored_error = OSError

    rest = [c for c in filename.split(sep)[::-1] if c]
    if isabs(filename):
        path = sep
    else:
        path = getcwd()
    seen = {}
    link_count = 0
    maxlinks = 40
    while rest:
        name = rest.pop()
        if name is None:
            # Marker: the link whose target has just been resolved.
            seen[rest.pop()] = path
            continue
        if name == curdir:
            continue
        if name == pardir:
            path = path[:path.rindex(sep)] or sep
            continue
        if path == sep:
            newpath = path + name
        else:
            newpath = path + sep + name
        try:
            st = os.lstat(newpath)
            if not stat.S_ISLNK(st.st_mode):
                if strict and rest and not stat.S_ISDIR(st.st_mode):
                    raise OSError(20, os.strerror(20), newpath)
                path = newpath
                continue
            elif newpath in seen:
                # Seen this link before: resolved already, or a loop.
                path = seen[newpath]
                if path is not None:
                    continue
                if strict:
                    os.stat(newpath)
                path = newpath
                continue
            link_count += 1
            if link_count > maxlinks:
                if strict:
                    raise OSError(40, os.strerror(40), newpath)
                path = newpath
                continue
            target = os.readlink(newpath)
        except ignored_error:
            if strict:
                # Allowed missing component: take the rest literally.
                pass
            path = newpath
            continue
        seen[newpath] = None
        if target.startswith(sep):
            path = sep
        rest.append(newpath)
        rest.append(None)
        rest.extend(c for c in target.split(sep)[::-1] if c)
    return path


supports_unicode_filenames = False


def relpath(path, start=None):
    """A relative path to path from start (the current directory by
    default)."""
    path = os.fspath(path)
    if not path:
        raise ValueError("no path specified")
    if isinstance(path, bytes):
        curdir = b"."
        sep = b"/"
        pardir = b".."
    else:
        curdir = "."
        sep = "/"
        pardir = ".."
    if start is None:
        start = curdir
    else:
        start = os.fspath(start)
    try:
        start_list = [x for x in abspath(start).split(sep) if x]
        path_list = [x for x in abspath(path).split(sep) if x]
        i = len(commonprefix([start_list, path_list]))
        rel_list = [pardir] * (len(start_list) - i) + path_list[i:]
        if not rel_list:
            return curdir
        return sep.join(rel_list)
    except (TypeError, AttributeError, BytesWarning, DeprecationWarning):
        genericpath._check_arg_types("relpath", path, start)
        raise


def commonpath(paths):
    """The longest common sub-path of the paths (whole components); all
    absolute or all relative, else ValueError."""
    paths = tuple(map(os.fspath, paths))
    if not paths:
        raise ValueError("commonpath() arg is an empty iterable")
    if isinstance(paths[0], bytes):
        sep = b"/"
        curdir = b"."
    else:
        sep = "/"
        curdir = "."
    try:
        split_paths = [path.split(sep) for path in paths]
        try:
            isabs, = set(p[:1] == sep for p in paths)
        except ValueError:
            raise ValueError("Can't mix absolute and relative paths") from None
        split_paths = [[c for c in s if c and c != curdir] for s in split_paths]
        s1 = min(split_paths)
        s2 = max(split_paths)
        common = s1
        for i, c in enumerate(s1):
            if c != s2[i]:
                common = s1[:i]
                break
        prefix = sep if isabs else sep[:0]
        return prefix + sep.join(common)
    except (TypeError, AttributeError):
        genericpath._check_arg_types("commonpath", *paths)
        raise
