"""Object-oriented file system paths: pure paths (string operations only)
for POSIX and Windows, and concrete paths that do I/O on this system."""

import io
import os
import re
import sys
import stat
import fnmatch
import posixpath
from itertools import chain
from types import SimpleNamespace as _SimpleNamespace

__all__ = [
    "UnsupportedOperation",
    "PurePath", "PurePosixPath", "PureWindowsPath",
    "Path", "PosixPath", "WindowsPath",
]


class UnsupportedOperation(NotImplementedError):
    """An operation this kind of path does not support on this system."""


# ---- Flavours: how a kind of path is split, joined and compared ----------------------

class _PosixFlavour:
    sep = '/'
    altsep = None
    case_sensitive = True

    @staticmethod
    def split_anchor(path):
        """(drive, root, rest) of one path string."""
        if path[:1] == '/':
            # Exactly two leading slashes are kept; more count as one.
            if path[:2] == '//' and path[2:3] != '/':
                return '', '//', path[2:]
            return '', '/', path.lstrip('/')
        return '', '', path

    @staticmethod
    def normcase(s):
        return s


class _WindowsFlavour:
    sep = '\\'
    altsep = '/'
    case_sensitive = False

    @staticmethod
    def split_anchor(path):
        path = path.replace('/', '\\')
        if path[:2] == '\\\\' and path[2:3] != '\\':
            # A UNC drive: \\server\share
            pieces = path[2:].split('\\', 2)
            if len(pieces) >= 2 and pieces[0] and pieces[1]:
                drv = '\\\\' + pieces[0] + '\\' + pieces[1]
                rest = pieces[2] if len(pieces) > 2 else ''
                return drv, '\\', rest
            return '', '\\', path.lstrip('\\')
        if len(path) >= 2 and path[1] == ':' and path[0].isalpha():
            drv, path = path[:2], path[2:]
        else:
            drv = ''
        if path[:1] == '\\':
            return drv, '\\', path.lstrip('\\')
        return drv, '', path

    @staticmethod
    def normcase(s):
        return s.lower()


def _parse(flavour, path):
    drv, root, rest = flavour.split_anchor(path)
    sep = flavour.sep
    if flavour.altsep:
        rest = rest.replace(flavour.altsep, sep)
    tail = [x for x in rest.split(sep) if x and x != '.']
    return drv, root, tail


def _join_parsed(flavour, paths):
    drv, root, tail = '', '', []
    for path in paths:
        pd, pr, pt = _parse(flavour, path)
        if pr:
            if not pd:
                pd = drv
            drv, root, tail = pd, pr, pt
        elif pd and flavour.normcase(pd) != flavour.normcase(drv):
            drv, root, tail = pd, pr, pt
        else:
            tail = tail + pt
    return drv, root, tail


# ---- Glob-style patterns ---------------------------------------------------------------

_WILDCARD = re.compile(r'[*?\[]')


def _segment_regex(segment):
    """A regular expression source for one path segment pattern: the shell
    pattern's translation, with wildcards that never match a separator."""
    return ''.join(fnmatch._translate(segment, '[^/]*', '[^/]'))


def _entries_or_none(path):
    """The entries of directory path, or None when it cannot be read."""
    try:
        with os.scandir(path) as it:
            return list(it)
    except OSError:
        return None


def _full_regex(segments, case_sensitive):
    parts = []
    last = len(segments) - 1
    for i, seg in enumerate(segments):
        if seg == '**':
            parts.append('.*' if i == last else '(?:.+/)?')
        else:
            parts.append(_segment_regex(seg) + ('' if i == last else '/'))
    flags = 0 if case_sensitive else re.IGNORECASE
    return re.compile('(?s:%s)\\Z' % ''.join(parts), flags)


# ---- Pure paths ------------------------------------------------------------------------

class _PathParents:
    """The ancestors of a path, nearest first; indexable and sliceable."""

    __slots__ = ('_path', '_drv', '_root', '_tail')

    def __init__(self, path):
        self._path = path
        self._drv = path.drive
        self._root = path.root
        self._tail = path._tail

    def __len__(self):
        return len(self._tail)

    def __getitem__(self, idx):
        if isinstance(idx, slice):
            return tuple(self[i] for i in range(*idx.indices(len(self))))
        if idx >= len(self) or idx < -len(self):
            raise IndexError(idx)
        if idx < 0:
            idx += len(self)
        return self._path._from_parsed_parts(self._drv, self._root,
                                             self._tail[:-idx - 1])

    def __repr__(self):
        return "<{}.parents>".format(type(self._path).__name__)


class PurePath:
    """A path as a string with structure; no I/O. PurePath() gives the
    flavour of this system."""

    _flavour = _PosixFlavour
    parser = posixpath

    def __new__(cls, *args, **kwargs):
        if cls is PurePath:
            cls = PureWindowsPath if os.name == 'nt' else PurePosixPath
        return object.__new__(cls)

    def __init__(self, *args):
        paths = []
        for arg in args:
            if isinstance(arg, PurePath):
                if arg._flavour is _WindowsFlavour and self._flavour is _PosixFlavour:
                    paths.append(arg.as_posix())
                else:
                    paths.extend(arg._raw_paths)
            else:
                try:
                    path = os.fspath(arg)
                except TypeError:
                    path = arg
                if not isinstance(path, str):
                    raise TypeError(
                        "argument should be a str or an os.PathLike "
                        "object where __fspath__ returns a str, "
                        f"not {type(path).__name__!r}")
                paths.append(path)
        self._raw_paths = paths
        self._parsed = None
        self._str = None
        self._hash = None

    def with_segments(self, *pathsegments):
        """A new path of the same type from the segments (the hook
        subclasses use to pass on their own state)."""
        return type(self)(*pathsegments)

    def _from_parsed_parts(self, drv, root, tail):
        path = self.with_segments(self._format(drv, root, tail))
        path._parsed = (drv, root, list(tail))
        return path

    def _format(self, drv, root, tail):
        if drv or root:
            return drv + root + self._flavour.sep.join(tail)
        if tail and self._flavour is _WindowsFlavour and ':' in tail[0][:2] \
                and tail[0][:1].isalpha() and tail[0][1:2] == ':':
            return '.' + self._flavour.sep + self._flavour.sep.join(tail)
        return self._flavour.sep.join(tail)

    def _load(self):
        if self._parsed is None:
            self._parsed = _join_parsed(self._flavour, self._raw_paths)
        return self._parsed

    @property
    def drive(self):
        return self._load()[0]

    @property
    def root(self):
        return self._load()[1]

    @property
    def _tail(self):
        return self._load()[2]

    @property
    def anchor(self):
        drv, root, _ = self._load()
        return drv + root

    @property
    def parts(self):
        drv, root, tail = self._load()
        if drv or root:
            return (drv + root,) + tuple(tail)
        return tuple(tail)

    def __str__(self):
        if self._str is None:
            drv, root, tail = self._load()
            self._str = self._format(drv, root, tail) or '.'
        return self._str

    def __fspath__(self):
        return str(self)

    def as_posix(self):
        """The path with forward slashes."""
        return str(self).replace(self._flavour.sep, '/')

    def __bytes__(self):
        return os.fsencode(self)

    def __repr__(self):
        return "{}({!r})".format(self.__class__.__name__, self.as_posix())

    def __reduce__(self):
        return self.__class__, tuple(self._raw_paths)

    def as_uri(self):
        """The path as a 'file:' URI (absolute paths only)."""
        if not self.is_absolute():
            raise ValueError("relative path can't be expressed as a file URI")
        drive = self.drive
        if self._flavour is _WindowsFlavour:
            if len(drive) == 2 and drive[1] == ':':
                prefix = 'file:///' + drive
                path = self.as_posix()[2:]
            else:
                prefix = 'file:'
                path = self.as_posix()
        else:
            prefix = 'file://'
            path = str(self)
        return prefix + _quote(os.fsencode(path))

    # -- comparison

    @property
    def _str_normcase(self):
        return self._flavour.normcase(str(self))

    @property
    def _parts_normcase(self):
        return self._str_normcase.split(self._flavour.sep)

    def __eq__(self, other):
        if not isinstance(other, PurePath):
            return NotImplemented
        return self._str_normcase == other._str_normcase and self._flavour is other._flavour

    def __hash__(self):
        if self._hash is None:
            self._hash = hash(self._str_normcase)
        return self._hash

    def _cmp_check(self, other):
        return isinstance(other, PurePath) and self._flavour is other._flavour

    def __lt__(self, other):
        if not self._cmp_check(other):
            return NotImplemented
        return self._parts_normcase < other._parts_normcase

    def __le__(self, other):
        if not self._cmp_check(other):
            return NotImplemented
        return self._parts_normcase <= other._parts_normcase

    def __gt__(self, other):
        if not self._cmp_check(other):
            return NotImplemented
        return self._parts_normcase > other._parts_normcase

    def __ge__(self, other):
        if not self._cmp_check(other):
            return NotImplemented
        return self._parts_normcase >= other._parts_normcase

    # -- joining

    def joinpath(self, *pathsegments):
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

    # -- components

    @property
    def name(self):
        tail = self._tail
        return tail[-1] if tail else ''

    @property
    def suffix(self):
        name = self.name
        i = name.rfind('.')
        if 0 < i < len(name) - 1:
            return name[i:]
        return ''

    @property
    def suffixes(self):
        name = self.name
        if name.endswith('.'):
            return []
        name = name.lstrip('.')
        return ['.' + s for s in name.split('.')[1:]]

    @property
    def stem(self):
        name = self.name
        i = name.rfind('.')
        if 0 < i < len(name) - 1:
            return name[:i]
        return name

    @property
    def parent(self):
        drv, root, tail = self._load()
        if not tail:
            return self
        return self._from_parsed_parts(drv, root, tail[:-1])

    @property
    def parents(self):
        return _PathParents(self)

    def with_name(self, name):
        if not self.name:
            raise ValueError(f"{self!r} has an empty name")
        f = self._flavour
        if (not name or f.sep in name or (f.altsep and f.altsep in name)
                or name == '.'):
            raise ValueError(f"Invalid name {name!r}")
        drv, root, tail = self._load()
        return self._from_parsed_parts(drv, root, tail[:-1] + [name])

    def with_stem(self, stem):
        suffix = self.suffix
        if not suffix:
            return self.with_name(stem)
        if not stem:
            raise ValueError(f"{self!r} has a non-empty suffix")
        return self.with_name(stem + suffix)

    def with_suffix(self, suffix):
        stem = self.stem
        if not stem:
            raise ValueError(f"{self!r} has an empty name")
        if suffix and (not suffix.startswith('.') or suffix == '.'
                       or self._flavour.sep in suffix
                       or (self._flavour.altsep and self._flavour.altsep in suffix)):
            raise ValueError(f"Invalid suffix {suffix!r}")
        return self.with_name(stem + suffix)

    # -- relations

    def is_absolute(self):
        if self._flavour is _WindowsFlavour:
            return bool(self.drive and self.root)
        return bool(self.root)

    def is_reserved(self):
        """Whether the path is reserved under Windows (always false for
        POSIX paths). Deprecated."""
        import warnings
        warnings.warn("pathlib.PurePath.is_reserved() is deprecated and scheduled "
                      "for removal in Python 3.15. Use os.path.isreserved() to "
                      "detect reserved paths on Windows.", DeprecationWarning,
                      stacklevel=2)
        if self._flavour is not _WindowsFlavour or not self.name:
            return False
        base = self.name.partition('.')[0].rstrip(' ').upper()
        return base in _WIN_RESERVED

    def relative_to(self, other, *, walk_up=False):
        """This path relative to other; with walk_up, '..' entries may
        climb out of other."""
        if not isinstance(other, PurePath):
            other = self.with_segments(other)
        for step, path in enumerate(chain([other], other.parents)):
            if path == self or path in self.parents:
                break
            elif not walk_up:
                raise ValueError(f"{str(self)!r} is not in the subpath of {str(other)!r}")
            elif path.name == '..':
                raise ValueError(f"'..' segment in {str(other)!r} cannot be walked")
        else:
            raise ValueError(f"{str(self)!r} and {str(other)!r} have different anchors")
        parts = ['..'] * step + self._tail[len(path._tail):]
        return self._from_parsed_parts('', '', parts)

    def is_relative_to(self, other):
        if not isinstance(other, PurePath):
            other = self.with_segments(other)
        return other == self or other in self.parents

    def match(self, path_pattern, *, case_sensitive=None):
        """Whether the path matches the glob-style pattern, compared from
        the right for a relative pattern ('**' acts like '*')."""
        if not isinstance(path_pattern, PurePath):
            path_pattern = self.with_segments(path_pattern)
        if case_sensitive is None:
            case_sensitive = self._flavour.case_sensitive
        path_parts = self.parts
        pattern_parts = path_pattern.parts
        if not pattern_parts:
            raise ValueError("empty pattern")
        if len(path_parts) < len(pattern_parts):
            return False
        if len(path_parts) > len(pattern_parts) and path_pattern.anchor:
            return False
        flags = 0 if case_sensitive else re.IGNORECASE
        for path_part, pattern_part in zip(reversed(path_parts), reversed(pattern_parts)):
            if pattern_part == '**':
                pattern_part = '*'
            if not re.fullmatch(_segment_regex(pattern_part), path_part, flags):
                return False
        return True

    def full_match(self, pattern, *, case_sensitive=None):
        """Whether the whole path matches the glob-style pattern, in which
        '**' matches any number of segments."""
        if not isinstance(pattern, PurePath):
            pattern = self.with_segments(pattern)
        if case_sensitive is None:
            case_sensitive = self._flavour.case_sensitive
        segments = pattern.as_posix().split('/')
        if pattern.anchor:
            # The anchor itself is literal.
            anchor = pattern.anchor.replace('\\', '/')
            rest = pattern.as_posix()[len(anchor):]
            regex = re.escape(anchor) + (_full_regex(rest.split('/'), case_sensitive).pattern[4:-3]
                                         if rest else '')
            flags = 0 if case_sensitive else re.IGNORECASE
            return re.fullmatch(regex, self.as_posix(), flags | re.S) is not None
        return _full_regex(segments, case_sensitive).match(self.as_posix()) is not None


_WIN_RESERVED = ({'CON', 'PRN', 'AUX', 'NUL', 'CONIN$', 'CONOUT$'}
                 | {'COM%s' % c for c in '123456789\xb9\xb2\xb3'}
                 | {'LPT%s' % c for c in '123456789\xb9\xb2\xb3'})

_SAFE = frozenset(b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-~/')


def _quote(data):
    return ''.join(chr(b) if b in _SAFE else '%%%02X' % b for b in data)


def _unquote(text):
    if '%' not in text:
        return text
    raw = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == '%' and re.fullmatch('[0-9A-Fa-f]{2}', text[i + 1:i + 3]):
            raw.append(int(text[i + 1:i + 3], 16))
            i += 3
        else:
            raw.extend(c.encode('utf-8'))
            i += 1
    return os.fsdecode(bytes(raw))


class PurePosixPath(PurePath):
    """A pure path with POSIX semantics."""
    _flavour = _PosixFlavour
    parser = posixpath


class PureWindowsPath(PurePath):
    """A pure path with Windows semantics: drives, backslashes, and names
    compared without regard to case."""
    _flavour = _WindowsFlavour
    parser = _SimpleNamespace(sep='\\', altsep='/')


# ---- Concrete paths --------------------------------------------------------------------

def _ignore_missing(func):
    """Run func(); False when the path is missing or unreachable."""
    try:
        return func()
    except (OSError, ValueError):
        return False


class _PathInfo:
    """Cached file-type queries about one path."""

    __slots__ = ('_path', '_stat', '_lstat')

    def __init__(self, path):
        self._path = str(path)
        self._stat = None
        self._lstat = None

    def __repr__(self):
        return "<PathInfo for %r>" % self._path

    def _mode(self, follow_symlinks):
        attr = '_stat' if follow_symlinks else '_lstat'
        st = getattr(self, attr)
        if st is None:
            try:
                st = os.stat(self._path, follow_symlinks=follow_symlinks).st_mode
            except (OSError, ValueError):
                st = 0
            setattr(self, attr, st)
        return st

    def exists(self, *, follow_symlinks=True):
        return self._mode(follow_symlinks) != 0

    def is_dir(self, *, follow_symlinks=True):
        return stat.S_ISDIR(self._mode(follow_symlinks))

    def is_file(self, *, follow_symlinks=True):
        return stat.S_ISREG(self._mode(follow_symlinks))

    def is_symlink(self):
        return stat.S_ISLNK(self._mode(False))


class Path(PurePath):
    """A path of this system, with the operations that use the file
    system."""

    def __new__(cls, *args, **kwargs):
        if cls is Path:
            cls = WindowsPath if os.name == 'nt' else PosixPath
        return object.__new__(cls)

    # -- information

    @property
    def info(self):
        """A PathInfo for this path: file type queries whose answers are
        cached from the first look at the file system."""
        try:
            return self._info
        except AttributeError:
            self._info = _PathInfo(self)
            return self._info

    def stat(self, *, follow_symlinks=True):
        return os.stat(self, follow_symlinks=follow_symlinks)

    def lstat(self):
        return os.lstat(self)

    def exists(self, *, follow_symlinks=True):
        return _ignore_missing(lambda: self.stat(follow_symlinks=follow_symlinks) and True)

    def _mode_is(self, test, follow_symlinks=True):
        return _ignore_missing(
            lambda: test(self.stat(follow_symlinks=follow_symlinks).st_mode))

    def is_dir(self, *, follow_symlinks=True):
        return self._mode_is(stat.S_ISDIR, follow_symlinks)

    def is_file(self, *, follow_symlinks=True):
        return self._mode_is(stat.S_ISREG, follow_symlinks)

    def is_symlink(self):
        return self._mode_is(stat.S_ISLNK, False)

    def is_socket(self):
        return self._mode_is(stat.S_ISSOCK)

    def is_fifo(self):
        return self._mode_is(stat.S_ISFIFO)

    def is_block_device(self):
        return self._mode_is(stat.S_ISBLK)

    def is_char_device(self):
        return self._mode_is(stat.S_ISCHR)

    def is_junction(self):
        return False

    def is_mount(self):
        return os.path.ismount(self)

    def samefile(self, other_path):
        st = self.stat()
        try:
            other_st = other_path.stat()
        except AttributeError:
            other_st = self.with_segments(other_path).stat()
        return os.path.samestat(st, other_st)

    def owner(self, *, follow_symlinks=True):
        try:
            import pwd
        except ImportError:
            raise UnsupportedOperation("Path.owner() is unsupported on this system")
        return pwd.getpwuid(self.stat(follow_symlinks=follow_symlinks).st_uid).pw_name

    def group(self, *, follow_symlinks=True):
        try:
            import grp
        except ImportError:
            raise UnsupportedOperation("Path.group() is unsupported on this system")
        return grp.getgrgid(self.stat(follow_symlinks=follow_symlinks).st_gid).gr_name

    # -- reading and writing

    def open(self, mode='r', buffering=-1, encoding=None, errors=None, newline=None):
        if "b" not in mode:
            encoding = io.text_encoding(encoding)
        return io.open(self, mode, buffering, encoding, errors, newline)

    def read_bytes(self):
        with self.open(mode='rb', buffering=0) as f:
            return f.read()

    def read_text(self, encoding=None, errors=None, newline=None):
        encoding = io.text_encoding(encoding)
        with self.open(mode='r', encoding=encoding, errors=errors, newline=newline) as f:
            return f.read()

    def write_bytes(self, data):
        view = memoryview(data)
        with self.open(mode='wb') as f:
            return f.write(view)

    def write_text(self, data, encoding=None, errors=None, newline=None):
        if not isinstance(data, str):
            raise TypeError('data must be str, not %s' % data.__class__.__name__)
        encoding = io.text_encoding(encoding)
        with self.open(mode='w', encoding=encoding, errors=errors, newline=newline) as f:
            return f.write(data)

    # -- directories

    def _child(self, name):
        drv, root, tail = self._load()
        return self._from_parsed_parts(drv, root, tail + [name])

    def iterdir(self):
        """The paths of the directory's entries ('.' and '..' excluded)."""
        with os.scandir(self) as it:
            names = [entry.name for entry in it]
        return (self._child(name) for name in names)

    def glob(self, pattern, *, case_sensitive=None, recurse_symlinks=False):
        """The existing paths below this one that match the relative
        glob-style pattern ('**' is any number of directories; a pattern
        ending in a separator matches directories only)."""
        sys.audit("pathlib.Path.glob", self, pattern)
        if not isinstance(pattern, PurePath):
            pattern = os.fspath(pattern)
            if not pattern:
                raise ValueError("Unacceptable pattern: {!r}".format(pattern))
            raw = pattern
            pattern = self.with_segments(pattern)
        else:
            raw = str(pattern)
        if pattern.anchor:
            raise NotImplementedError("Non-relative patterns are unsupported")
        parts = list(pattern._tail)
        if not parts:
            raise ValueError("Unacceptable pattern: {!r}".format(raw))
        dir_only = raw.endswith(('/', self._flavour.sep))
        if case_sensitive is None:
            case_sensitive = self._flavour.case_sensitive
        return self._glob(parts, dir_only, case_sensitive, recurse_symlinks)

    def _glob(self, parts, dir_only, case_sensitive, recurse_symlinks):
        flags = 0 if case_sensitive else re.IGNORECASE
        exact = case_sensitive == self._flavour.case_sensitive
        current = [self]
        last = len(parts) - 1
        literal_last = False
        for i, part in enumerate(parts):
            final = i == last
            found = []
            if part == '**':
                for p in current:
                    found.append(p)
                    found.extend(self._descendants(p, dirs_only=not final,
                                                   follow=recurse_symlinks))
                literal_last = False
            elif part == '..' or (exact and not _WILDCARD.search(part)):
                found = [p._child(part) for p in current]
                literal_last = True
            else:
                regex = re.compile(_segment_regex(part), flags)
                for p in current:
                    entries = _entries_or_none(p)
                    if entries is None:
                        continue
                    for entry in entries:
                        if not regex.fullmatch(entry.name):
                            continue
                        if not final:
                            try:
                                if not entry.is_dir():
                                    continue
                            except OSError:
                                continue
                        found.append(p._child(entry.name))
                literal_last = False
            current = found
        seen = set()
        for p in current:
            if literal_last and not os.path.lexists(p):
                continue
            if dir_only and not p.is_dir():
                continue
            key = str(p)
            if key in seen:
                continue
            seen.add(key)
            yield p

    def _descendants(self, top, dirs_only, follow):
        result = []
        stack = [top]
        while stack:
            p = stack.pop()
            entries = _entries_or_none(p)
            if entries is None:
                continue
            for entry in entries:
                try:
                    is_dir = entry.is_dir(follow_symlinks=follow)
                except OSError:
                    is_dir = False
                child = p._child(entry.name)
                if is_dir:
                    result.append(child)
                    stack.append(child)
                elif not dirs_only:
                    result.append(child)
        return result

    def rglob(self, pattern, *, case_sensitive=None, recurse_symlinks=False):
        """glob() with '**/' before the pattern."""
        sys.audit("pathlib.Path.rglob", self, pattern)
        pattern = self.with_segments('**', pattern)
        raw = str(pattern)
        return self.glob(raw, case_sensitive=case_sensitive,
                         recurse_symlinks=recurse_symlinks)

    def walk(self, top_down=True, on_error=None, follow_symlinks=False):
        """(directory path, directory names, file names) for each directory
        of the tree, like os.walk()."""
        sys.audit("pathlib.Path.walk", self, on_error, follow_symlinks)
        paths = [self]
        while paths:
            path = paths.pop()
            if isinstance(path, tuple):
                yield path
                continue
            try:
                with os.scandir(path) as it:
                    entries = list(it)
            except OSError as error:
                if on_error is not None:
                    on_error(error)
                continue
            dirnames = []
            filenames = []
            for entry in entries:
                try:
                    is_dir = entry.is_dir(follow_symlinks=follow_symlinks)
                except OSError:
                    is_dir = False
                (dirnames if is_dir else filenames).append(entry.name)
            if top_down:
                yield path, dirnames, filenames
            else:
                paths.append((path, dirnames, filenames))
            paths += [path._child(d) for d in reversed(dirnames)]

    # -- resolving

    def absolute(self):
        if self.is_absolute():
            return self
        cwd = os.getcwd()
        if not self._tail and not self.drive:
            return self.with_segments(cwd)
        return self.with_segments(cwd, self)

    def resolve(self, strict=False):
        return self.with_segments(os.path.realpath(self, strict=strict))

    def readlink(self):
        return self.with_segments(os.readlink(self))

    def expanduser(self):
        drv, root, tail = self._load()
        if not (drv or root) and tail and tail[0][:1] == '~':
            homedir = os.path.expanduser(tail[0])
            if homedir[:1] == '~':
                raise RuntimeError("Could not determine home directory.")
            return self.with_segments(homedir, *tail[1:])
        return self

    @classmethod
    def cwd(cls):
        return cls(os.getcwd())

    @classmethod
    def home(cls):
        home = os.path.expanduser('~')
        if home == '~':
            raise RuntimeError("Could not determine home directory.")
        return cls(home)

    @classmethod
    def from_uri(cls, uri):
        """The path of a 'file:' URI."""
        if not uri.startswith('file:'):
            raise ValueError(f"URI does not start with 'file:': {uri!r}")
        path = uri[5:]
        if path[:3] == '///':
            path = path[2:]
        elif path[:12] == '//localhost/':
            path = path[11:]
        path = cls(_unquote(path))
        if not path.is_absolute():
            raise ValueError(f"URI is not absolute: {uri!r}")
        return path

    def as_uri(self):
        return PurePath.as_uri(self)

    # -- changing the file system

    def touch(self, mode=0o666, exist_ok=True):
        if exist_ok:
            try:
                os.utime(self, None)
            except OSError:
                pass
            else:
                return
        flags = os.O_CREAT | os.O_WRONLY
        if not exist_ok:
            flags |= os.O_EXCL
        fd = os.open(self, flags, mode)
        os.close(fd)

    def mkdir(self, mode=0o777, parents=False, exist_ok=False):
        try:
            os.mkdir(self, mode)
        except FileNotFoundError:
            if not parents or self.parent == self:
                raise
            self.parent.mkdir(parents=True, exist_ok=True)
            self.mkdir(mode, parents=False, exist_ok=exist_ok)
        except OSError:
            if not exist_ok or not self.is_dir():
                raise

    def chmod(self, mode, *, follow_symlinks=True):
        os.chmod(self, mode, follow_symlinks=follow_symlinks)

    def lchmod(self, mode):
        self.chmod(mode, follow_symlinks=False)

    def unlink(self, missing_ok=False):
        try:
            os.unlink(self)
        except FileNotFoundError:
            if not missing_ok:
                raise

    def rmdir(self):
        os.rmdir(self)

    def rename(self, target):
        os.rename(self, target)
        return self.with_segments(target)

    def replace(self, target):
        os.replace(self, target)
        return self.with_segments(target)

    def symlink_to(self, target, target_is_directory=False):
        os.symlink(target, self, target_is_directory)

    def hardlink_to(self, target):
        os.link(target, self)

    def copy(self, target, *, follow_symlinks=True, preserve_metadata=False):
        """Copy this file or tree to target; returns target as a path."""
        import shutil
        if not isinstance(target, PurePath):
            target = self.with_segments(target)
        copy_function = shutil.copy2 if preserve_metadata else shutil.copyfile
        if not follow_symlinks and self.is_symlink():
            os.symlink(os.readlink(self), target)
        elif self.is_dir():
            shutil.copytree(self, target, symlinks=not follow_symlinks,
                            copy_function=copy_function)
        else:
            copy_function(self, target, follow_symlinks=follow_symlinks)
        return target

    def _target_in(self, target_dir):
        """The path of the same name as this one in target_dir (for
        copy_into and move_into)."""
        name = self.name
        if not name:
            raise ValueError(f"{self!r} has an empty name")
        if isinstance(target_dir, PurePath):
            return target_dir / name
        return self.with_segments(target_dir, name)

    def copy_into(self, target_dir, *, follow_symlinks=True, preserve_metadata=False):
        target = self._target_in(target_dir)
        return self.copy(target, follow_symlinks=follow_symlinks,
                         preserve_metadata=preserve_metadata)

    def move(self, target):
        """Move this file or tree to target (replacing a file or an empty
        directory there); returns target as a path."""
        if not isinstance(target, PurePath):
            target = self.with_segments(target)
        try:
            os.replace(self, target)
        except OSError as e:
            import errno
            if e.errno != errno.EXDEV:
                raise
            import shutil
            self.copy(target, follow_symlinks=False, preserve_metadata=True)
            if self.is_dir() and not self.is_symlink():
                shutil.rmtree(self)
            else:
                self.unlink()
        return target

    def move_into(self, target_dir):
        target = self._target_in(target_dir)
        return self.move(target)


class PosixPath(Path, PurePosixPath):
    """A concrete path on a POSIX system."""

    if os.name == 'nt':
        def __new__(cls, *args, **kwargs):
            raise UnsupportedOperation(
                f"cannot instantiate {cls.__name__!r} on your system")


class WindowsPath(Path, PureWindowsPath):
    """A concrete path on Windows."""

    if os.name != 'nt':
        def __new__(cls, *args, **kwargs):
            raise UnsupportedOperation(
                f"cannot instantiate {cls.__name__!r} on your system")
