"""Filesystem paths as objects.

The pure classes compute on path text only; Path and its two flavours add
the operations that ask the operating system.
"""

# How this module is put together
# -------------------------------
# A pure path is three slots filled once, at construction:
#   _drive_part  the drive or UNC share (always '' for POSIX syntax)
#   _root_part   the separator that makes the path rooted, or ''
#   _names       a tuple of the components after the anchor, with '' and
#                '.' dropped
# Its text (_text) and the tuple it is compared and hashed by (_key) are
# computed on first use and kept.
#
# Everything that differs between POSIX and Windows spelling sits in one
# syntax object per flavour (_POSIX, _WINDOWS): how a string splits into
# anchor and rest, how a new piece merges into a path being built, how text
# is case-folded, which names Windows reserves.  The public `parser`
# attribute is the matching path module: posixpath for POSIX, ntpath for
# Windows, whose splitroot and isreserved the Windows syntax builds on.
#
# New paths made from an existing one (parent, joinpath, glob results ...)
# go through with_segments() as documented.  When a class overrides neither
# __init__ nor with_segments, _derive() fills the slots of the new object
# directly instead, which skips turning the parts into text and back.
#
# Wildcards are handled one component at a time: _component_test() turns a
# pattern component into a predicate on a single name.  match() lines the
# predicates up from the right, full_match() lets '**' take any run of
# components, and Path.glob() walks the directory tree step by step with
# the same predicates.

import io
import ntpath
import os
import posixpath
import stat as _st
from _collections_abc import Sequence

__all__ = ["UnsupportedOperation", "PurePath", "PurePosixPath",
           "PureWindowsPath", "Path", "PosixPath", "WindowsPath"]


class UnsupportedOperation(NotImplementedError):
    """Raised when a path operation is not available on this system."""


# ---------------------------------------------------------------------------
# Path syntax of each flavour

class _PosixSyntax:
    sep = "/"
    seps = "/"
    default_case_sensitive = True

    def split_text(self, text):
        """(drive, root, component list) of one string."""
        root = ""
        if text[:1] == "/":
            # Exactly two leading slashes are kept (POSIX leaves their
            # meaning to the implementation); one or three-plus become one.
            root = "//" if text[:2] == "//" and text[2:3] != "/" else "/"
        return "", root, [c for c in text.split("/") if c and c != "."]

    def absorb(self, acc, text):
        """Add the path written as text to acc = [drive, root, names-list]."""
        self.merge(acc, *self.split_text(text))

    def merge(self, acc, drive, root, names):
        """Add one piece to acc = [drive, root, names-list]."""
        if root:
            acc[1] = root
            acc[2] = list(names)
        else:
            acc[2].extend(names)

    def finish(self, acc):
        return acc[0], acc[1], tuple(acc[2])

    def fold(self, text):
        return text

    def has_drive_look(self, name):
        return False

    def reserved(self, names):
        return False


def _windows_anchor(p):
    r"""ntpath.splitroot of backslash-separated p, and whether its drive is
    a complete server share (\\server\share or \\?\UNC\server\share): such
    a drive is rooted even with nothing written after it, a device
    (\\.\pipe, \\?\c:) or an unfinished share is not."""
    drive, root, rest = ntpath.splitroot(p)
    share = False
    if drive[:2] == "\\\\":
        pieces = drive.split("\\")
        if pieces[2] in ("?", "."):
            share = (len(pieces) == 6 and pieces[2] == "?"
                     and pieces[3].upper() == "UNC")
        else:
            share = len(pieces) == 4
    return drive, root, rest, share


class _WindowsSyntax:
    sep = "\\"
    seps = "\\/"
    default_case_sensitive = False

    def split_text(self, text):
        drive, root, rest, _ = _windows_anchor(text.replace("/", "\\"))
        return drive, root, self._names_in(rest)

    def _names_in(self, rest):
        return [c for c in rest.split("\\") if c and c != "."]

    def absorb(self, acc, text):
        drive, root, rest, share = _windows_anchor(text.replace("/", "\\"))
        if share and not root and drive.lower() != acc[0].lower():
            # A share taken as a new anchor is rooted; repeating the
            # current share adds nothing and keeps the names so far.
            root = "\\"
        self.merge(acc, drive, root, self._names_in(rest))

    def merge(self, acc, drive, root, names):
        if drive:
            if drive.lower() != acc[0].lower():
                # Another drive: what came before no longer matters.
                acc[0], acc[1], acc[2] = drive, root, list(names)
                return
            acc[0] = drive
        if root:
            acc[1] = root
            acc[2] = list(names)
        elif names and not acc[1] and acc[0][:2] == "\\\\":
            # A name cannot follow a UNC or device drive without a
            # separator: read the drive and the names again as one text.
            glue = "" if acc[0][-1:] == "\\" else "\\"
            self.absorb(acc, acc[0] + glue + "\\".join(names))
        else:
            acc[2].extend(names)

    def finish(self, acc):
        return acc[0], acc[1], tuple(acc[2])

    def fold(self, text):
        return text.lower()

    def has_drive_look(self, name):
        return name[1:2] == ":"

    def reserved(self, names):
        return ntpath.isreserved("\\" + "\\".join(names))


_POSIX = _PosixSyntax()
_WINDOWS = _WindowsSyntax()


# ---------------------------------------------------------------------------
# Wildcards

_MAGIC = frozenset("*?[")
_component_cache = {}


def _has_magic(text):
    return not _MAGIC.isdisjoint(text)


def _component_test(component, case_sensitive):
    """A predicate telling whether a name matches one pattern component."""
    key = (component, case_sensitive)
    test = _component_cache.get(key)
    if test is None:
        if not _has_magic(component):
            if case_sensitive:
                test = component.__eq__
            else:
                lowered = component.lower()
                test = lambda name: name.lower() == lowered
        else:
            import fnmatch
            import re
            flags = 0 if case_sensitive else re.IGNORECASE
            test = re.compile(fnmatch.translate(component), flags).match
        if len(_component_cache) > 512:
            _component_cache.clear()
        _component_cache[key] = test
    return test


def _text_of(arg, what="argument"):
    """The str a constructor argument stands for."""
    if isinstance(arg, str):
        return arg
    try:
        hook = type(arg).__fspath__
    except AttributeError:
        value = arg
    else:
        value = hook(arg)
    if not isinstance(value, str):
        raise TypeError("%s should be a str or an os.PathLike object where "
                        "__fspath__ returns a str, not %r"
                        % (what, type(value).__name__))
    return value


# ---------------------------------------------------------------------------
# Pure paths

class _Ancestry(Sequence):
    """The sequence behind PurePath.parents: nearest ancestor first."""
    __slots__ = ("_of",)

    def __init__(self, path):
        self._of = path

    def __len__(self):
        return len(self._of._names)

    def __getitem__(self, index):
        count = len(self._of._names)
        if isinstance(index, slice):
            return tuple(self[i] for i in range(*index.indices(count)))
        index = index.__index__()
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError(index)
        p = self._of
        return p._derive(p._drive_part, p._root_part,
                         p._names[:count - 1 - index])

    def __repr__(self):
        return "<%s.parents>" % type(self._of).__name__


class PurePath:
    """A path computed on as text, without asking the filesystem.

    Instantiating PurePath itself gives the flavour of the running system.
    """

    __slots__ = ("_drive_part", "_root_part", "_names", "_text", "_key",
                 "__weakref__")
    _syntax = _POSIX
    parser = posixpath
    _fills_directly = True

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        cls._fills_directly = (cls.__init__ is PurePath.__init__
                               and cls.with_segments is PurePath.with_segments)

    def __new__(cls, *args, **kwargs):
        if cls is PurePath:
            cls = PureWindowsPath if os.name == "nt" else PurePosixPath
        return object.__new__(cls)

    def __init__(self, *args):
        syntax = self._syntax
        acc = ["", "", []]
        for arg in args:
            if isinstance(arg, PurePath):
                if arg._syntax is syntax:
                    syntax.merge(acc, arg._drive_part, arg._root_part, arg._names)
                    continue
                text = str(arg)
                if syntax is _POSIX:
                    text = text.replace("\\", "/")
            else:
                text = _text_of(arg)
            syntax.absorb(acc, text)
        self._drive_part, self._root_part, self._names = syntax.finish(acc)
        self._text = self._key = None

    def with_segments(self, *pathsegments):
        """Make a path of the same type from pathsegments; every derived
        path is built through this method, so subclasses may pass state on."""
        return type(self)(*pathsegments)

    def _derive(self, drive, root, names):
        cls = type(self)
        if cls._fills_directly:
            p = object.__new__(cls)
            p._drive_part = drive
            p._root_part = root
            p._names = names
            p._text = p._key = None
            return p
        return self.with_segments(self._compose(drive, root, names))

    def _compose(self, drive, root, names):
        syntax = self._syntax
        body = syntax.sep.join(names)
        if drive or root:
            return drive + root + body
        if not names:
            return "."
        if syntax.has_drive_look(names[0]):
            # Keep a first name such as 'c:x' from reading as a drive.
            return "." + syntax.sep + body
        return body

    # -- text forms -------------------------------------------------------

    def __str__(self):
        text = self._text
        if text is None:
            text = self._text = self._compose(self._drive_part, self._root_part,
                                              self._names)
        return text

    def __fspath__(self):
        return str(self)

    def __bytes__(self):
        return os.fsencode(str(self))

    def as_posix(self):
        """The path's text with forward slashes."""
        text = str(self)
        if self._syntax.sep != "/":
            text = text.replace(self._syntax.sep, "/")
        return text

    def __repr__(self):
        return "%s(%r)" % (type(self).__name__, self.as_posix())

    def __reduce__(self):
        return type(self), self.parts

    def as_uri(self):
        """The path as a 'file:' URI (it must be absolute)."""
        if not isinstance(self, Path):
            import warnings
            warnings.warn("'pathlib.PurePath.as_uri' is deprecated and slated for "
                          "removal in Python 3.19", DeprecationWarning, stacklevel=2)
        return self._uri()

    def _uri(self):
        if not self.is_absolute():
            raise ValueError("relative path can't be expressed as a file URI")
        from urllib.parse import quote_from_bytes
        drive = self._drive_part
        if self._syntax is _POSIX:
            return "file://" + quote_from_bytes(os.fsencode(str(self)))
        rest = "/".join(self._names)
        if drive[1:2] == ":":
            return "file:///" + drive + "/" + quote_from_bytes(rest.encode("utf-8"))
        # A UNC share: the server becomes the URI's host.
        return "file:" + quote_from_bytes(self.as_posix().encode("utf-8"))

    # -- comparison -------------------------------------------------------

    def _sort_key(self):
        """The folded components of the path's text, built from its parts.

        One tuple serves equality, hashing and ordering.  It lists what the
        text shows between separators: a rooted path starts with '' (so
        '/b' sorts before 'a'), a drive written without root carries the
        first name ('c:x'), and an empty relative path is ('.',)."""
        key = self._key
        if key is None:
            syntax = self._syntax
            fold = syntax.fold
            names = self._names
            anchor = self._drive_part + self._root_part
            if anchor:
                pieces = fold(anchor).split(syntax.sep)
            elif not names:
                pieces = ["."]
            elif syntax.has_drive_look(names[0]):
                pieces = [".", ""]
            else:
                pieces = [""]
            if names:
                pieces[-1] += fold(names[0])
                pieces.extend(fold(n) for n in names[1:])
            key = self._key = tuple(pieces)
        return key

    def __eq__(self, other):
        if not isinstance(other, PurePath):
            return NotImplemented
        return self._syntax is other._syntax and self._sort_key() == other._sort_key()

    def __hash__(self):
        return hash(self._sort_key())

    def _ordered_by(name):
        # Paths of one flavour order as their keys do; anything else is
        # left to the other operand.
        compare = getattr(tuple, name)

        def method(self, other):
            if isinstance(other, PurePath) and other._syntax is self._syntax:
                return compare(self._sort_key(), other._sort_key())
            return NotImplemented
        method.__name__ = name
        method.__qualname__ = "PurePath." + name
        return method

    __lt__ = _ordered_by("__lt__")
    __le__ = _ordered_by("__le__")
    __gt__ = _ordered_by("__gt__")
    __ge__ = _ordered_by("__ge__")
    del _ordered_by

    # -- components -------------------------------------------------------

    @property
    def drive(self):
        """The drive letter or UNC share, if any."""
        return self._drive_part

    @property
    def root(self):
        """The root separator, if any."""
        return self._root_part

    @property
    def anchor(self):
        """Drive and root together."""
        return self._drive_part + self._root_part

    @property
    def parts(self):
        """A tuple of the path's components, the anchor first."""
        anchor = self._drive_part + self._root_part
        if anchor:
            return (anchor,) + self._names
        return self._names

    @property
    def parent(self):
        """The logical parent (a path without components is its own)."""
        names = self._names
        if not names:
            return self
        return self._derive(self._drive_part, self._root_part, names[:-1])

    @property
    def parents(self):
        """A sequence of the path's logical ancestors."""
        return _Ancestry(self)

    @property
    def name(self):
        """The final component, or '' when there is none."""
        names = self._names
        return names[-1] if names else ""

    @property
    def suffix(self):
        """The final component's last dot-suffix, or ''."""
        name = self.name
        dot = name.rfind(".")
        return name[dot:] if dot > 0 else ""

    @property
    def suffixes(self):
        """Every dot-suffix of the final component, in order."""
        body = self.name.lstrip(".")    # leading dots belong to the stem
        first = body.find(".")
        if first < 0:
            return []
        return ["." + piece for piece in body[first + 1:].split(".")]

    @property
    def stem(self):
        """The final component without its last suffix."""
        name = self.name
        dot = name.rfind(".")
        return name[:dot] if dot > 0 else name

    def _check_name(self, name):
        syntax = self._syntax
        bad = (not name or name == "."
               or any(s in name for s in syntax.seps)
               or syntax.has_drive_look(name))
        if bad:
            raise ValueError("Invalid name %r" % (name,))

    def with_name(self, name):
        """This path with its final component replaced by name."""
        if not self._names:
            raise ValueError("%r has an empty name" % (self,))
        self._check_name(name)
        return self._derive(self._drive_part, self._root_part,
                            self._names[:-1] + (name,))

    def _respell(self, stem, suffix):
        # The final name rebuilt from a stem and a suffix.
        if not self._names:
            raise ValueError("%r has an empty name" % (self,))
        if suffix and not stem:
            raise ValueError("%r has a non-empty suffix" % (self,))
        return self.with_name(stem + suffix)

    def with_stem(self, stem):
        """This path with the stem of its final component replaced."""
        return self._respell(stem, self.suffix)

    def with_suffix(self, suffix):
        """This path with its last suffix replaced ('' removes it)."""
        if suffix and (suffix[0] != "."
                       or any(s in suffix for s in self._syntax.seps)):
            raise ValueError("Invalid suffix %r" % (suffix,))
        return self._respell(self.stem, suffix)

    # -- combining and relating -------------------------------------------

    def joinpath(self, *pathsegments):
        """This path with each argument joined on in turn."""
        return self.with_segments(self, *pathsegments)

    def __truediv__(self, key):
        try:
            return self.with_segments(self, key)
        except TypeError:
            return NotImplemented

    def __rtruediv__(self, key):
        try:
            return self.with_segments(key, self)
        except TypeError:
            return NotImplemented

    def _same_kind(self, other):
        if isinstance(other, PurePath) and other._syntax is self._syntax:
            return other
        return self.with_segments(other)

    def _folded_anchor_names(self):
        fold = self._syntax.fold
        return (fold(self._drive_part + self._root_part),
                [fold(n) for n in self._names])

    def relative_to(self, other, *, walk_up=False):
        """This path expressed relative to other.

        With walk_up, '..' components climb out of other as needed.
        """
        other = self._same_kind(other)
        mine_anchor, mine = self._folded_anchor_names()
        their_anchor, theirs = other._folded_anchor_names()
        if mine_anchor == their_anchor:
            shared = 0
            limit = min(len(mine), len(theirs))
            while shared < limit and mine[shared] == theirs[shared]:
                shared += 1
            climb = other._names[shared:]
        else:
            shared = None
            climb = other._names
        if (climb or shared is None) and not walk_up:
            raise ValueError("%r is not in the subpath of %r"
                             % (str(self), str(other)))
        if ".." in climb:
            raise ValueError("'..' segment in %r cannot be walked"
                             % (str(other),))
        if shared is None:
            raise ValueError("%r and %r have different anchors"
                             % (str(self), str(other)))
        names = ("..",) * len(climb) + self._names[shared:]
        return self._derive("", "", names)

    def is_relative_to(self, other):
        """Whether other is this path or one of its ancestors."""
        other = self._same_kind(other)
        mine_anchor, mine = self._folded_anchor_names()
        their_anchor, theirs = other._folded_anchor_names()
        return (mine_anchor == their_anchor and len(theirs) <= len(mine)
                and mine[:len(theirs)] == theirs)

    def is_absolute(self):
        """Whether the path has a root (and, on Windows, a drive)."""
        if self._syntax is _POSIX:
            return bool(self._root_part)
        return bool(self._drive_part and self._root_part)

    def is_reserved(self):
        """Whether Windows reserves this path (deprecated)."""
        import warnings
        warnings.warn(
            "'pathlib.PurePath.is_reserved' is deprecated and slated for "
            "removal in Python 3.15. Use os.path.isreserved() to detect "
            "reserved paths on Windows.", DeprecationWarning, stacklevel=2)
        return self._syntax.reserved(self._names)

    # -- wildcard matching ------------------------------------------------

    def _case_rule(self, case_sensitive):
        if case_sensitive is None:
            return self._syntax.default_case_sensitive
        return case_sensitive

    def _anchors_agree(self, pattern, case_sensitive):
        a = self._drive_part + self._root_part
        b = pattern._drive_part + pattern._root_part
        if case_sensitive:
            return a == b
        return a.lower() == b.lower()

    def match(self, path_pattern, *, case_sensitive=None):
        """Whether the path matches a wildcard pattern, compared from the
        right when the pattern is relative; '**' acts like '*' here."""
        pattern = self._same_kind(path_pattern)
        if not pattern._names and not (pattern._drive_part or pattern._root_part):
            raise ValueError("empty pattern")
        sensitive = self._case_rule(case_sensitive)
        names, wanted = self._names, pattern._names
        if pattern._drive_part or pattern._root_part:
            if len(wanted) != len(names) or not self._anchors_agree(pattern, sensitive):
                return False
        elif len(wanted) > len(names):
            return False
        offset = len(names) - len(wanted)
        for i, component in enumerate(wanted):
            if not _component_test(component, sensitive)(names[offset + i]):
                return False
        return True

    def full_match(self, pattern, *, case_sensitive=None):
        """Whether the whole path matches a wildcard pattern in which '**'
        stands for any number of components."""
        pattern = self._same_kind(pattern)
        sensitive = self._case_rule(case_sensitive)
        # Both sides become token lists; an anchor is one token that only
        # the same anchor (or a '**') can match.
        items = list(self._names)
        tokens = [component if component == "**"
                  else _component_test(component, sensitive)
                  for component in pattern._names]
        if self._drive_part or self._root_part:
            items.insert(0, None)
        if pattern._drive_part or pattern._root_part:
            tokens.insert(0, None)
        anchor_ok = None
        count, width = len(items), len(tokens)
        i = j = 0
        back_j = back_i = -1
        while i < count:
            ok = False
            if j < width:
                tok = tokens[j]
                if tok == "**":
                    back_j, back_i = j, i
                    j += 1
                    continue
                item = items[i]
                if tok is None or item is None:
                    if tok is None and item is None:
                        if anchor_ok is None:
                            anchor_ok = self._anchors_agree(pattern, sensitive)
                        ok = anchor_ok
                else:
                    ok = bool(tok(item))
            if ok:
                i += 1
                j += 1
            elif back_j >= 0:
                back_i += 1
                i, j = back_i, back_j + 1
            else:
                return False
        while j < width and tokens[j] == "**":
            j += 1
        return j == width


class PurePosixPath(PurePath):
    """A pure path in POSIX syntax."""
    __slots__ = ()
    _syntax = _POSIX
    parser = posixpath


class PureWindowsPath(PurePath):
    """A pure path in Windows syntax: drives, UNC shares, either slash."""
    __slots__ = ()
    _syntax = _WINDOWS
    parser = ntpath


# ---------------------------------------------------------------------------
# Concrete paths

class _FileFacts:
    """Path.info: what the filesystem says about one path, asked lazily
    and remembered (a failed query is remembered as None)."""
    __slots__ = ("_target", "_followed", "_own")

    def __init__(self, target):
        self._target = target
        self._followed = False      # False: not asked yet
        self._own = False

    def _mode(self, follow_symlinks):
        if follow_symlinks:
            if self._followed is False:
                self._followed = _mode_of(self._target, True)
            return self._followed
        if self._own is False:
            self._own = _mode_of(self._target, False)
        return self._own

    def exists(self, *, follow_symlinks=True):
        return self._mode(follow_symlinks) is not None

    def is_dir(self, *, follow_symlinks=True):
        mode = self._mode(follow_symlinks)
        return mode is not None and _st.S_ISDIR(mode)

    def is_file(self, *, follow_symlinks=True):
        mode = self._mode(follow_symlinks)
        return mode is not None and _st.S_ISREG(mode)

    def is_symlink(self):
        mode = self._mode(False)
        return mode is not None and _st.S_ISLNK(mode)

    def __repr__(self):
        return "<%s.info>" % type(self._target).__name__


def _mode_of(path, follow):
    """st_mode of path, or None when it cannot be had."""
    try:
        return os.stat(path, follow_symlinks=follow).st_mode
    except (OSError, ValueError):
        return None


class Path(PurePath):
    """A path with filesystem operations.  Instantiating Path itself gives
    the flavour of the running system."""

    __slots__ = ("_facts",)
    _syntax = _WINDOWS if os.name == "nt" else _POSIX
    parser = os.path
    _only_on = None     # os.name a concrete flavour requires

    def __new__(cls, *args, **kwargs):
        if cls is Path:
            cls = WindowsPath if os.name == "nt" else PosixPath
        elif cls._only_on is not None and cls._only_on != os.name:
            raise UnsupportedOperation("cannot instantiate %r on your system"
                                       % (cls.__name__,))
        return object.__new__(cls)

    # -- querying ---------------------------------------------------------

    @property
    def info(self):
        """A PathInfo object that caches file-type queries on this path."""
        try:
            facts = self._facts
        except AttributeError:
            facts = None
        if facts is None:
            facts = self._facts = _FileFacts(self)
        return facts

    def stat(self, *, follow_symlinks=True):
        """os.stat() of the path."""
        return os.stat(self, follow_symlinks=follow_symlinks)

    def lstat(self):
        """os.lstat() of the path (a symlink is not followed)."""
        return os.lstat(self)

    def exists(self, *, follow_symlinks=True):
        """Whether the path exists (a broken symlink does not, unless
        follow_symlinks is false)."""
        return _mode_of(self, follow_symlinks) is not None

    def _kind_is(self, check, follow_symlinks):
        mode = _mode_of(self, follow_symlinks)
        return mode is not None and check(mode)

    def is_dir(self, *, follow_symlinks=True):
        return self._kind_is(_st.S_ISDIR, follow_symlinks)

    def is_file(self, *, follow_symlinks=True):
        return self._kind_is(_st.S_ISREG, follow_symlinks)

    def is_symlink(self):
        return self._kind_is(_st.S_ISLNK, False)

    def is_fifo(self):
        return self._kind_is(_st.S_ISFIFO, True)

    def is_socket(self):
        return self._kind_is(_st.S_ISSOCK, True)

    def is_block_device(self):
        return self._kind_is(_st.S_ISBLK, True)

    def is_char_device(self):
        return self._kind_is(_st.S_ISCHR, True)

    def is_mount(self):
        """Whether the path is a mount point."""
        return os.path.ismount(self)

    def is_junction(self):
        """Whether the path is a Windows junction (never, elsewhere)."""
        return os.path.isjunction(self)

    def samefile(self, other_path):
        """Whether this path and other_path name the same file."""
        return os.path.samefile(self, other_path)

    def owner(self, *, follow_symlinks=True):
        """The name of the user owning the file."""
        try:
            import pwd
        except ImportError:
            raise UnsupportedOperation("owner() is unsupported on this system") from None
        uid = self.stat(follow_symlinks=follow_symlinks).st_uid
        return pwd.getpwuid(uid).pw_name

    def group(self, *, follow_symlinks=True):
        """The name of the group owning the file."""
        try:
            import grp
        except ImportError:
            raise UnsupportedOperation("group() is unsupported on this system") from None
        gid = self.stat(follow_symlinks=follow_symlinks).st_gid
        return grp.getgrgid(gid).gr_name

    # -- reading and writing ------------------------------------------------

    def open(self, mode="r", buffering=-1, encoding=None, errors=None,
             newline=None):
        """Open the file, as the built-in open() does."""
        if "b" not in mode:
            encoding = io.text_encoding(encoding)
        return io.open(self, mode, buffering, encoding, errors, newline)

    def read_bytes(self):
        """The whole file as bytes."""
        with io.open(self, "rb") as stream:
            return stream.read()

    def read_text(self, encoding=None, errors=None, newline=None):
        """The whole file decoded as text."""
        encoding = io.text_encoding(encoding)
        with io.open(self, "r", -1, encoding, errors, newline) as stream:
            return stream.read()

    def write_bytes(self, data):
        """Replace the file's contents with data; returns the byte count."""
        payload = memoryview(data)
        with io.open(self, "wb") as stream:
            return stream.write(payload)

    def write_text(self, data, encoding=None, errors=None, newline=None):
        """Replace the file's contents with the str data; returns the
        number of characters written."""
        if not isinstance(data, str):
            raise TypeError("data must be str, not %s" % type(data).__name__)
        encoding = io.text_encoding(encoding)
        with io.open(self, "w", -1, encoding, errors, newline) as stream:
            return stream.write(data)

    # -- directories --------------------------------------------------------

    def _child(self, name):
        return self._derive(self._drive_part, self._root_part,
                            self._names + (name,))

    def iterdir(self):
        """The entries of this directory as paths ('.' and '..' left out).
        The directory is read when iterdir() is called."""
        listing = os.listdir(self)
        return (self._child(name) for name in listing)

    def walk(self, top_down=True, on_error=None, follow_symlinks=False):
        """Yield (dirpath, dirnames, filenames) for this directory and each
        directory below it, as os.walk() does."""
        def read(path):
            # A frame: [path, dirnames, filenames, index of next subdir].
            try:
                scanner = os.scandir(path)
            except OSError as exc:
                if on_error is not None:
                    on_error(exc)
                return None
            dirnames, filenames = [], []
            with scanner:
                for entry in scanner:
                    if _entry_is_dir(entry, follow_symlinks):
                        dirnames.append(entry.name)
                    else:
                        filenames.append(entry.name)
            return [path, dirnames, filenames, 0]

        frame = read(self)
        if frame is None:
            return
        if top_down:
            # The caller may prune dirnames in place before we descend.
            yield frame[0], frame[1], frame[2]
        frames = [frame]
        while frames:
            frame = frames[-1]
            subdirs = frame[1]
            if frame[3] < len(subdirs):
                name = subdirs[frame[3]]
                frame[3] += 1
                child = read(frame[0]._child(name))
                if child is not None:
                    if top_down:
                        yield child[0], child[1], child[2]
                    frames.append(child)
            else:
                frames.pop()
                if not top_down:
                    yield frame[0], subdirs, frame[2]

    def glob(self, pattern, *, case_sensitive=None, recurse_symlinks=False):
        """Yield the paths below this one that match a relative wildcard
        pattern; a '**' component matches any depth of directories."""
        if isinstance(pattern, PurePath):
            text = str(pattern)
        else:
            text = _text_of(pattern, "pattern")
        if not text:
            raise ValueError("Unacceptable pattern: %r" % (pattern,))
        syntax = self._syntax
        drive, root, components = syntax.split_text(text)
        if drive or root:
            raise NotImplementedError("Non-relative patterns are unsupported")
        dirs_only = text[-1] in syntax.seps
        # Adjacent '**' components mean the same as one.
        steps = []
        for component in components:
            if component == "**" and steps and steps[-1] == "**":
                continue
            steps.append(component)
        sensitive = self._case_rule(case_sensitive)
        walker = _GlobWalk(steps, sensitive, recurse_symlinks, dirs_only,
                           syntax.sep)
        base_names = self._names
        start = str(self)
        for rel in walker.run(start, 0, ()):
            yield self._derive(self._drive_part, self._root_part,
                               base_names + rel)

    def rglob(self, pattern, *, case_sensitive=None, recurse_symlinks=False):
        """glob() with '**/' put before pattern."""
        if isinstance(pattern, PurePath):
            pattern = str(pattern)
        else:
            pattern = _text_of(pattern, "pattern")
        return self.glob("**" + self._syntax.sep + pattern,
                         case_sensitive=case_sensitive,
                         recurse_symlinks=recurse_symlinks)

    # -- changing the filesystem -------------------------------------------

    def touch(self, mode=0o666, exist_ok=True):
        """Create the file, or with exist_ok refresh its times."""
        # Non-blocking so that touching an existing FIFO cannot hang.
        flags = (os.O_CREAT | os.O_WRONLY | getattr(os, "O_NONBLOCK", 0)
                 | getattr(os, "O_NOCTTY", 0))
        if not exist_ok:
            flags |= os.O_EXCL
        try:
            os.close(os.open(self, flags, mode))
        except OSError:
            # A directory, or a file we may not write, can still have its
            # times refreshed when it exists.
            if not exist_ok or not os.path.lexists(self):
                raise
        if exist_ok:
            # Opening an existing file does not change its times.
            os.utime(self)

    def mkdir(self, mode=0o777, parents=False, exist_ok=False):
        """Create the directory; with parents, missing ancestors too."""
        try:
            os.mkdir(self, mode)
            return
        except FileNotFoundError:
            if not parents:
                raise
        except OSError:
            if exist_ok and os.path.isdir(self):
                return
            raise
        # Find the ancestors that are missing, then make them top-down with
        # default permissions (as 'mkdir -p' does).
        missing = []
        for ancestor in self.parents:
            if os.path.isdir(ancestor):
                break
            missing.append(ancestor)
        for ancestor in reversed(missing):
            try:
                os.mkdir(ancestor)
            except FileExistsError:
                if not os.path.isdir(ancestor):
                    raise
        try:
            os.mkdir(self, mode)
        except OSError:
            if exist_ok and os.path.isdir(self):
                return
            raise

    def chmod(self, mode, *, follow_symlinks=True):
        """Change the permission bits."""
        os.chmod(self, mode, follow_symlinks=follow_symlinks)

    def lchmod(self, mode):
        """chmod() without following a symlink."""
        os.chmod(self, mode, follow_symlinks=False)

    def unlink(self, missing_ok=False):
        """Remove the file or symlink."""
        try:
            os.unlink(self)
        except FileNotFoundError:
            if not missing_ok:
                raise

    def rmdir(self):
        """Remove the (empty) directory."""
        os.rmdir(self)

    def rename(self, target):
        """Rename to target; returns the path of the target."""
        os.rename(self, target)
        return self.with_segments(target)

    def replace(self, target):
        """Rename to target, replacing what is there; returns target."""
        os.replace(self, target)
        return self.with_segments(target)

    def symlink_to(self, target, target_is_directory=False):
        """Make this path a symbolic link to target."""
        os.symlink(target, self, target_is_directory)

    def hardlink_to(self, target):
        """Make this path a hard link to target."""
        os.link(target, self)

    def readlink(self):
        """The path a symbolic link points to."""
        return self.with_segments(os.readlink(self))

    # -- copying and moving --------------------------------------------------

    def _as_target(self, target):
        if isinstance(target, PurePath):
            return target
        return self.with_segments(target)

    def copy(self, target, *, follow_symlinks=True, preserve_metadata=False):
        """Copy this file or directory tree to target; returns target."""
        import shutil
        target = self._as_target(target)
        copier = shutil.copy2 if preserve_metadata else shutil.copyfile
        if not follow_symlinks and os.path.islink(self):
            os.symlink(os.readlink(self), target)
            if preserve_metadata:
                shutil.copystat(self, target, follow_symlinks=False)
        elif os.path.isdir(self):
            here = os.path.realpath(self)
            there = os.path.realpath(target)
            if there == here or there.startswith(here + os.sep):
                raise OSError("Cannot copy %r inside itself: %r"
                              % (str(self), str(target)))
            shutil.copytree(self, target, symlinks=not follow_symlinks,
                            copy_function=copier)
        else:
            copier(self, target, follow_symlinks=follow_symlinks)
        return target

    def _into(self, target_dir):
        name = self.name
        if not name:
            raise ValueError("%r has an empty name" % (self,))
        if isinstance(target_dir, PurePath):
            return target_dir / name
        return self.with_segments(target_dir, name)

    def copy_into(self, target_dir, *, follow_symlinks=True,
                  preserve_metadata=False):
        """Copy this file or tree into the directory target_dir."""
        return self.copy(self._into(target_dir), follow_symlinks=follow_symlinks,
                         preserve_metadata=preserve_metadata)

    def move(self, target):
        """Move this file or directory tree to target; returns target."""
        import errno
        target = self._as_target(target)
        try:
            mine = os.lstat(self)
            theirs = os.lstat(target)
        except OSError:
            pass
        else:
            if os.path.samestat(mine, theirs):
                raise OSError(errno.EINVAL, "Source and target are the same file",
                              str(self))
        try:
            os.replace(self, target)
            return target
        except OSError as exc:
            if exc.errno != errno.EXDEV:
                raise
        # Another filesystem: copy everything, links as links, then remove.
        self.copy(target, follow_symlinks=False, preserve_metadata=True)
        if os.path.isdir(self) and not os.path.islink(self):
            import shutil
            shutil.rmtree(self)
        else:
            os.unlink(self)
        return target

    def move_into(self, target_dir):
        """Move this file or tree into the directory target_dir."""
        return self.move(self._into(target_dir))

    # -- whole-path transformations ----------------------------------------

    def absolute(self):
        """This path made absolute against the working directory, without
        resolving symlinks or '..'."""
        if self.is_absolute():
            return self
        return self.with_segments(os.getcwd(), self)

    def resolve(self, strict=False):
        """The absolute path with symlinks and '..' resolved."""
        return self.with_segments(os.path.realpath(self, strict=strict))

    def expanduser(self):
        """Replace a leading '~' or '~user' by that home directory."""
        names = self._names
        if (self._drive_part or self._root_part or not names
                or names[0][:1] != "~"):
            return self
        home = os.path.expanduser(names[0])
        if home[:1] == "~":
            raise RuntimeError("Could not determine home directory.")
        return self.with_segments(home, *names[1:])

    @classmethod
    def cwd(cls):
        """The current working directory as a path."""
        return cls(os.getcwd())

    @classmethod
    def home(cls):
        """The user's home directory as a path."""
        home = os.path.expanduser("~")
        if home[:1] == "~":
            raise RuntimeError("Could not determine home directory.")
        return cls(home)

    def as_uri(self):
        """The path as a 'file:' URI (it must be absolute)."""
        return self._uri()

    @classmethod
    def from_uri(cls, uri):
        """The path named by a 'file:' URI."""
        if not uri.startswith("file:"):
            raise ValueError("URI does not start with 'file:': %r" % (uri,))
        host, path = _file_uri_pieces(uri.partition(":")[2])
        lead = _URI_HOST_LEADS.get(host)
        if lead is None:
            # Another machine: its name leads the path (a UNC server on
            # Windows).
            lead = "//" + host
        else:
            path = _uri_drive_path(path)
        from urllib.parse import unquote
        result = cls(unquote(lead + path))
        if not result.is_absolute():
            raise ValueError("URI is not absolute: %r" % (uri,))
        return result


# The authority of a 'file:' URI that means this machine: absent, empty or
# 'localhost'.  Each puts nothing in front of the path.
_URI_HOST_LEADS = {None: "", "": "", "localhost": ""}

# A local URI path may start with a drive letter, with or without a slash
# before it, marked by ':' or by '|'; both are written ':' in the path.
_URI_DRIVE_MARKS = {":": ":", "|": ":"}


def _file_uri_pieces(text):
    """(authority or None, path) of the text after 'file:'."""
    if text[:2] != "//":
        return None, text
    host, slash, path = text[2:].partition("/")
    return host, slash + path


def _uri_drive_path(path):
    body = path[1:] if path[:1] == "/" else path
    mark = _URI_DRIVE_MARKS.get(body[1:2])
    if mark is None or not body[:1].isalpha():
        return path
    return body[:1] + mark + body[2:]


class PosixPath(Path, PurePosixPath):
    """A concrete path on a POSIX system."""
    __slots__ = ()
    _syntax = _POSIX
    parser = posixpath
    _only_on = "posix"


class WindowsPath(Path, PureWindowsPath):
    """A concrete path on Windows."""
    __slots__ = ()
    _syntax = _WINDOWS
    parser = ntpath
    _only_on = "nt"


class _GlobWalk:
    """One run of Path.glob: the pattern's components (steps) applied in
    turn to directory listings.  Yields tuples of names relative to the
    starting directory."""

    def __init__(self, steps, case_sensitive, recurse_symlinks, dirs_only, sep):
        self.steps = steps
        self.sensitive = case_sensitive
        self.follow = recurse_symlinks
        self.dirs_only = dirs_only
        self.sep = sep
        # A literal component can be joined on without reading the directory
        # when names compare the way the filesystem does.
        self.literal_ok = case_sensitive == (os.name != "nt")

    def _join(self, where, name):
        if where == ".":
            return name
        if where.endswith(self.sep):
            return where + name
        return where + self.sep + name

    def _entries(self, where):
        try:
            with os.scandir(where) as scanner:
                return list(scanner)
        except OSError:
            return []

    def _wanted_at_end(self, entry_or_path, known_dir=None):
        if not self.dirs_only:
            return True
        if known_dir is not None:
            return known_dir
        return os.path.isdir(entry_or_path)

    def run(self, where, index, rel):
        steps = self.steps
        if index == len(steps):
            if self._wanted_at_end(where):
                yield rel
            return
        step = steps[index]
        last = index + 1 == len(steps)
        if step == "**":
            yield from self._below(where, index, rel, last)
        elif step == ".." or (self.literal_ok and not _has_magic(step)):
            there = self._join(where, step)
            if last:
                if os.path.lexists(there) and self._wanted_at_end(there):
                    yield rel + (step,)
            else:
                yield from self.run(there, index + 1, rel + (step,))
        else:
            test = _component_test(step, self.sensitive)
            for entry in self._entries(where):
                name = entry.name
                if not test(name):
                    continue
                if last:
                    if not self.dirs_only or _entry_is_dir(entry, True):
                        yield rel + (name,)
                elif _entry_is_dir(entry, True):
                    yield from self.run(self._join(where, name), index + 1,
                                        rel + (name,))

    def _below(self, where, index, rel, last):
        # '**' stands for this directory and every directory under it; as
        # the final step it also takes in the files (unless dirs_only).
        todo = [(where, rel)]
        while todo:
            here, here_rel = todo.pop()
            if last:
                yield here_rel
            else:
                yield from self.run(here, index + 1, here_rel)
            subdirs = []
            for entry in self._entries(here):
                child_rel = here_rel + (entry.name,)
                if _entry_is_dir(entry, self.follow):
                    subdirs.append((self._join(here, entry.name), child_rel))
                elif last and not self.dirs_only:
                    yield child_rel
            todo.extend(reversed(subdirs))


def _entry_is_dir(entry, follow):
    try:
        return entry.is_dir(follow_symlinks=follow)
    except OSError:
        return False
